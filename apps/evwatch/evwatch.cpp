// evwatch: waits for device events on the line of an extension. resync
// recovers the device of a line that reports a sync fault through the
// board's pbx and api commands; script runs the user's command line on each
// arrival of a named event. Both wait again until the event wait fails.
#include "evwatch.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <devctl/devctl.h>
#include <devctl/telecom.h>

#include "clicommon.h"
#include "cmdkit.h"
#include "namtab.h"

namespace {

const char kProgram[] = "evwatch";
constexpr unsigned kOptionRecords = 5;
constexpr uint32_t kEventBufferBytes = 10240;
constexpr unsigned kMaxAffected = 8;
constexpr size_t kScriptLineBytes = 256;
const char kPbx[] = "/qorm/pbx";
const char kApi[] = "/qorm/api";

// The state that both commands share, with one instance per process. The options fill the first
// members, OpenBoard and OpenWatchedLine the handles and the summary, and the wait loops then
// reuse them on every round.
struct Watch {
    uint32_t verbosity = 1;
    const char *profileFile = nullptr;
    bool noBootImage = false;
    uint16_t extension = 0;
    QxDeviceContext devCtx;
    QxDeviceObject devObj;
    QxLineContext lineCtx;
    QxLineObject lineObj;
    QxEvent event;
    KWrapDevLineSummary summary;
    uint16_t affected[kMaxAffected];
    unsigned affectedCount = 0;
    int telecom = -1;
};

Watch gWatch;
CliXHandle gOut;

// One message as a block of its own, printed at once: progress on standard
// output, errors on standard error. name: a value line's name, or null.
void Block(bool error, const char *name, const char *text) {
    // Each message replaces whatever the handle held. Printing it at once matters because the next
    // step may block for an unlimited time in the event wait.
    CliXReset(&gOut);
    CliXOpenTag(&gOut, error ? "EVWATCH_ERROR" : "EVWATCH", nullptr);
    // The text goes in as an argument of "%s", so a percent sign in a user's command line is not
    // read as a format.
    CliXAddNameValueData(&gOut, name, "%s", text);
    CliXCloseTag(&gOut, error ? "EVWATCH_ERROR" : "EVWATCH");
    CliXPrint(&gOut, error ? stderr : stdout);
}

void Message(bool error, const char *format, va_list args) {
    char text[512];
    // A message longer than 511 characters is cut here, not refused.
    vsnprintf(text, sizeof text, format, args);
    Block(error, nullptr, text);
}

void Error(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Error(const char *format, ...) {
    va_list args;
    va_start(args, format);
    Message(true, format, args);
    va_end(args);
}

void Progress(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Progress(const char *format, ...) {
    // Verbosity 0 silences progress only; Error does not look at it.
    if (gWatch.verbosity < 1) return;
    va_list args;
    va_start(args, format);
    Message(false, format, args);
    va_end(args);
}

void ShowCommand(const std::string &line) {
    if (gWatch.verbosity >= 2) Block(false, "cmd", line.c_str());
}

// Starts the program with its arguments as separate words, no shell
// between, and waits for it; its exit status is not looked at.
void RunAndWait(const std::vector<const char *> &words) {
    // The joined line is only for showing. The program itself gets the separate words, so a word
    // with blanks or shell characters such as "$HOME;x" arrives unchanged.
    std::string line;
    for (const char *w : words) line += (line.empty() ? "" : " ") + std::string(w);
    ShowCommand(line);
    std::vector<char *> argv;
    for (const char *w : words) argv.push_back(const_cast<char *>(w));
    argv.push_back(nullptr);
    // Text still buffered is written before the fork, so that it stands ahead of the output of the
    // started program when both go to the same file or pipe.
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        Error("Unable to start %s.", words[0]);
        return;
    }
    if (pid == 0) {
        // execv does not search PATH, so the first word has to be the path of the program.
        execv(argv[0], argv.data());
        // _exit leaves the child without running the parent's exit handlers or flushing its copied
        // stdio buffers.
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait. Without the retry, the next command of the sequence could
    // start while this one is still running.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

// The steps build on each other: the extension leads to its device and channel, opening the device
// fills devCtx, and opening the line needs that context. Returns 0, or -1 at the first step that
// fails.
int OpenWatchedLine(const char *extnText) {
    uint32_t extension = 0;
    // The range check makes the cast to 16 bits below lossless.
    if (!CliGetValueU("extn", extnText, &extension, 0, 65535)) return -1;
    gWatch.extension = static_cast<uint16_t>(extension);
    KWrapLineIdInfo info;
    memset(&info, 0, sizeof info);
    const QxStatusType found = KWrapGetLineIdInfo(gWatch.extension, &info);
    // Result 3 alone is reported as an unknown extension; other nonzero results are reported as no
    // access to the driver.
    if (found == 3) {
        Error("Extension %i not found in the qxapi driver.", gWatch.extension);
        return -1;
    }
    if (found != 0) {
        Error("Unable to access qxapi driver.");
        return -1;
    }
    if (KWrapOpenDevice(info.deviceId, info.deviceType, kEventBufferBytes, 0, &gWatch.devCtx,
                        &gWatch.devObj) != 0) {
        Error("Unable to open device associated with extn %i.", gWatch.extension);
        return -1;
    }
    if (KWrapOpenLine(info.termType, info.channelId, gWatch.extension, &gWatch.lineCtx,
                      &gWatch.lineObj, &gWatch.devCtx) != 0) {
        Error("Unable to open line associated with extn %i.", gWatch.extension);
        return -1;
    }
    return 0;
}

// Waits for the next event of the category with one of the mask's bits and
// hands back its line's extension. Every event taken has its results
// dropped, so that the next wait finds none pending.
int WaitForLineEvent(uint32_t category, uint32_t mask, uint16_t *extension) {
    QxDeviceContext *devices[1] = {&gWatch.devCtx};
    for (;;) {
        // A failed wait is what ends the endless loops of both commands, through the -1 returned
        // here.
        if (!KWrapGetEventBlocking(0, 0, &gWatch.event, 1, devices)) {
            Error("KWrapGetEventBlocking() returned FALSE.");
            return -1;
        }
        if (gWatch.event.hasResults) QxClearResults(&gWatch.devCtx);
        // An event id is a bit within its category, so the mask alone would not tell events of two
        // categories apart. The extension is not compared here; the callers decide whether it
        // matters.
        if (gWatch.event.eventCategory == category && (gWatch.event.eventId & mask) != 0) {
            *extension = gWatch.event.lineId;
            return 0;
        }
    }
}

// The start of both commands: the telecom node and the line summary.
int OpenBoard() {
    gWatch.telecom = TelecomOpen();  // read-write; no request is sent
    if (gWatch.telecom < 0) {
        Error("Unable to open telecom driver, fd \"%s\".", TELECOM_DEVICE_PATH);
        return -1;
    }
    // The summary is read once at the start, and every later fault is matched against this copy.
    if (KWrapGetDevLineSummary(&gWatch.summary) != 0) {
        Error("Unable to determine driver resources.");
        return -1;
    }
    return 0;
}

// The lines of E's channel group: from E's entry on, the entries of its
// device whose channel is below E's channel + 8, at most eight of them.
void FindAffectedExtensions(uint16_t e) {
    // Both start at 255, so entries of other devices listed before e's entry do not match. With
    // extensions 4 to 7 on channels 0 to 3 of one device, e = 5 sets the base channel to 1 and
    // collects 5, 6 and 7, while e = 7 collects only itself.
    uint32_t groupDevice = 255;
    int baseChannel = 255;
    gWatch.affectedCount = 0;
    // The reported count is limited to the size of the array before it is used as a loop bound.
    const unsigned lines = gWatch.summary.numLines < KWRAP_MAX_SUMMARY_LINES
                               ? gWatch.summary.numLines
                               : KWRAP_MAX_SUMMARY_LINES;
    for (unsigned i = 0; i < lines; ++i) {
        const KWrapLineSummaryEntry &entry = gWatch.summary.lines[i];
        // This comes before the group test below, so e's own entry passes that test and is the
        // first in the list.
        if (entry.extension == e) {
            groupDevice = entry.deviceId & 0xFF;
            baseChannel = entry.channelId;
        }
        // There is no lower limit on the channel: an entry listed after e on the same device joins
        // even with a smaller channel. Once the list is full, further entries are passed over.
        if (entry.deviceId == groupDevice && entry.channelId < baseChannel + 8 &&
            gWatch.affectedCount < kMaxAffected) {
            gWatch.affected[gWatch.affectedCount++] = entry.extension;
        }
    }
}

int ResyncCommand(int argc, char *argv[], const CliCmdRow *row) {
    // Six words are the command name, the extension and four profiles, the least that works with
    // -I.
    if (argc < 6) return CliCmdUsage(row);
    if (OpenBoard() != 0 || OpenWatchedLine(argv[1]) != 0) return -1;
    const char *image = nullptr;
    int firstProfile = 2;
    if (!gWatch.noBootImage) {
        // With a boot image, seven words are needed. "resync 5 DEV AC DC RING" has six, so it
        // passes the first check and is refused here, where the message can mention -I.
        if (argc - 3 < 4) {
            Error("You must either include the bootImage argument or specify the -I option.");
            return CliCmdUsage(row);
        }
        image = argv[2];
        firstProfile = 3;
    }
    const bool tagged = gOut.tagged != 0;
    for (;;) {
        Progress("Waiting for SYNC_FLT event (base extension = %d)...", gWatch.extension);
        uint16_t e = 0;
        if (WaitForLineEvent(QX_EVCAT_FAULT, QX_LINE_EVID_SYNC_FLT, &e) != 0) return -1;
        Progress("Got SYNC_FLT event on extension %d.", e);
        // The recovery follows the extension of the event, not the one on the command line: the
        // watched device reports faults on its other lines too. With base extension 5, a fault on
        // 7 reboots and reinitializes through 7.
        FindAffectedExtensions(e);
        char eText[8];
        snprintf(eText, sizeof eText, "%u", static_cast<unsigned>(e));
        // Eight bytes hold "65535" and its end. The word lists keep pointers into these arrays,
        // which therefore have to outlive all four commands of the round.
        char extTexts[kMaxAffected][8];
        std::vector<const char *> extensions;
        for (unsigned i = 0; i < gWatch.affectedCount; ++i) {
            snprintf(extTexts[i], sizeof extTexts[i], "%u", static_cast<unsigned>(gWatch.affected[i]));
            extensions.push_back(extTexts[i]);
        }
        // The -x stands directly after the verb, ahead of the operands that are added later, so
        // the board's commands answer in the same tagged form.
        auto command = [tagged](const char *program, const char *verb) {
            std::vector<const char *> words = {program, verb};
            if (tagged) words.push_back("-x");
            return words;
        };

        Progress("Suspending PBX operation for the affected channels...");
        // The order matters: the PBX lets go of the lines before their device is rebooted, and
        // gets them back only after it is initialized again. Suspend and reset name the whole
        // group, bs and is just the faulted extension.
        std::vector<const char *> words = command(kPbx, "suspend");
        words.insert(words.end(), extensions.begin(), extensions.end());
        RunAndWait(words);

        Progress("Rebooting the affected Pelk...");
        words = command(kApi, "bs");
        if (gWatch.noBootImage) words.push_back("-I");
        words.push_back(eText);
        if (image) words.push_back(image);
        RunAndWait(words);

        Progress("Reinitializing the affected Pelk...");
        words = command(kApi, "is");
        if (gWatch.profileFile) {
            words.push_back("-f");
            words.push_back(gWatch.profileFile);
        }
        words.push_back(eText);
        // Everything from the first profile on is passed along, including words beyond the four
        // required ones.
        for (int i = firstProfile; i < argc; ++i) words.push_back(argv[i]);
        RunAndWait(words);

        Progress("Resuming PBX operation for the affected channels...");
        words = command(kPbx, "reset");
        words.insert(words.end(), extensions.begin(), extensions.end());
        RunAndWait(words);
    }
}

// The seven event tables in category order, joined for the lookup.
const LutRow *const kEventTables[] = {QxFaultTypeLut,   QxSignallingTypeLut, QxResponseTypeLut,
                                      QxTestTypeLut,    QxProcessTypeLut,    QxFxoTypeLut,
                                      QxPacketTypeLut};
// Each table closes with an end row, so seven are subtracted. The joined table needs one end row
// of its own, which is the + 1 in the assertion.
constexpr size_t kEventRows =
    (sizeof QxFaultTypeLut + sizeof QxSignallingTypeLut + sizeof QxResponseTypeLut +
     sizeof QxTestTypeLut + sizeof QxProcessTypeLut + sizeof QxFxoTypeLut +
     sizeof QxPacketTypeLut) / sizeof(LutRow) - 7;
LutRow gAllEvents[112];
static_assert(kEventRows + 1 <= sizeof gAllEvents / sizeof gAllEvents[0],
              "the joined event table has room for every row");

int ScriptCommand(int argc, char *argv[], const CliCmdRow *row) {
    if (argc < 4) return CliCmdUsage(row);
    if (OpenBoard() != 0 || OpenWatchedLine(argv[1]) != 0) return -1;
    // In the joined table, the user can name an event without giving its category.
    LutConcat(gAllEvents, 7, QxFaultTypeLut, QxSignallingTypeLut, QxResponseTypeLut, QxTestTypeLut,
              QxProcessTypeLut, QxFxoTypeLut, QxPacketTypeLut);
    int32_t bit = 0;
    if (!LutGetVal(gAllEvents, argv[2], &bit, "eventId")) return -1;
    const char *name = nullptr;
    // The full name replaces the user's spelling, so "hook_off" becomes QX_LINE_EVID_HOOK_OFF in
    // the messages and in the search below.
    LutGetCanonicalText(gAllEvents, argv[2], &name);
    // The index of the first table that holds the name is the category number, so the order of
    // kEventTables must match the numbers in the events. HOOK_OFF is not among the faults at 0 but
    // is found at 1.
    uint32_t category = 0;
    while (category < 7 && !LutGetVal(kEventTables[category], name, nullptr, nullptr)) ++category;

    // The words after the event name, each followed by one blank. A line
    // too long for its buffer is refused: a cut one could run another
    // command than the one given.
    char line[kScriptLineBytes];
    size_t used = 0;
    for (int i = 3; i < argc; ++i) {
        const size_t length = strlen(argv[i]);
        // The word, its blank and the end of the string must all fit in 256 bytes. A single word
        // of 254 characters makes 255 with its blank and is taken; one of 255 makes 256 and is
        // refused.
        if (used + length + 1 > sizeof line - 1) {
            Error("The command line is longer than %u characters.",
                  static_cast<unsigned>(sizeof line - 1));
            return -1;
        }
        memcpy(line + used, argv[i], length);
        line[used + length] = ' ';
        used += length + 1;
    }
    line[used] = '\0';

    for (;;) {
        Progress("Waiting for %s event on extension %d...", name, gWatch.extension);
        uint16_t e = 0;
        if (WaitForLineEvent(category, static_cast<uint32_t>(bit), &e) != 0) return -1;
        // An event on another line of the device runs nothing, but the loop starts over and prints
        // the waiting message again.
        if (e != gWatch.extension) continue;
        Progress("Got %s event on extension %d.", name, gWatch.extension);
        Progress("Executing shell command...");
        ShowCommand(line);
        fflush(stdout);
        fflush(stderr);
        const pid_t pid = fork();
        if (pid == 0) {
            // Unlike RunAndWait, this hands the line to a shell, so that redirections such as
            // ">>/tmp/ran" work.
            execl("/bin/sh", "sh", "-c", line, static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        // The pid is tested because waitpid with -1, the result of a failed fork, would wait for
        // any child.
        while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }
}

// A colon after an option letter means that it takes a value. The row of nulls ends the table.
const CliCmdRow kCommands[] = {
    {"resync", "hxkv:f:I", "extn [bootImage] DevPro AcPro DcPro RingPro", ResyncCommand},
    {"script", "hxkv:", "extn eventId command", ScriptCommand},
    {nullptr, nullptr, nullptr, nullptr},
};

bool Option(const CliOptRec recs[], char letter, const char **value) {
    return CliLibGetOptIdx(recs, kOptionRecords, letter, value) >= 0;
}

// Applies the options before the command runs. False refuses the command line, so a bad value is
// found before any device is opened.
bool TakeOptions(const CliOptRec recs[]) {
    const char *value = nullptr;
    if (Option(recs, 'k', &value)) {
        // -k turns on both flags: the one-line form is a variant of the tagged one.
        gOut.tagged = 1;
        gOut.oneLine = 1;
    }
    if (Option(recs, 'f', &value)) {
        if (CliGetFilePath(value ? value : "") != 0) return false;
        gWatch.profileFile = value;
    }
    if (Option(recs, 'v', &value) &&
        !CliGetValueU("option -v (verbosity) value", value, &gWatch.verbosity, 0, 2)) {
        return false;
    }
    if (Option(recs, 'I', &value)) gWatch.noBootImage = true;
    return true;
}

}  // namespace

int EvwatchMain(int argc, char *argv[]) {
    CliOptRec recs[kOptionRecords];
    int status = 0;
    // The call takes argc and argv by address and leaves the command name in argv[0], which is why
    // the commands find the extension in argv[1]. A null row means that there is nothing left to
    // run, and status holds the result.
    const CliCmdRow *row =
        CliStartCommand(kProgram, kCommands, &argc, &argv, &gOut, recs, kOptionRecords,
                        TakeOptions, &status);
    if (!row) return status;
    const int result = CliExecCmd(kProgram, kCommands, argc, argv);
    // After a failure the handle is not printed, since Block has already printed its messages.
    if (result >= 0) CliXPrint(&gOut, stdout);
    return result;
}
