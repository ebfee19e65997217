// The test command frame, and the rows and handlers of the listing and file
// utilities and of the line-condition commands.
#include <float.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "brixcli.h"
#include "clicommon.h"

namespace brixcli {

// A need computed from the input takes precedence over the fixed count. As byInput reads gInputs,
// call this only after the command's parser has filled them.
unsigned TimeslotsOf(const BrixCommand &command) {
    const TimeslotNeed &need = command.timeslots;
    return need.byInput ? need.byInput(gInputs) : need.count;
}

namespace {

// The raw sample dump of a run, when its command writes one: prepared
// before the line is opened, filled when the test has ended normally, and
// closed in either case, so that its content is whole however the program
// ends afterwards.
class DumpOfRun {
  public:
    explicit DumpOfRun(const BrixCommand &command) : dump_(command.rawDump) {}
    // A copy would hold the same FILE pointer, and the two destructors would close it twice.
    DumpOfRun(const DumpOfRun &) = delete;
    DumpOfRun &operator=(const DumpOfRun &) = delete;
    ~DumpOfRun() {
        if (file_) fclose(file_);
    }

    // False after the message, when the file cannot be prepared.
    bool Prepare() {
        // A null file_ with a true result means that this run writes no dump. The raw mode is
        // looked up in gInputs, so the words must have been parsed before this call.
        if (!dump_ || !dump_->inRawMode(gInputs)) return true;
        file_ = OpenRawDump();
        return file_ != nullptr;
    }
    // After the results: the count at the command's level, then the samples.
    void Fill() {
        // Also covers runs without a dump, so the caller need not ask whether there is one.
        if (!file_) return;
        // A nonzero samplesOneALine selects the line format, which prints no captureLen. Otherwise
        // the count is taken from captureLen() now, after the test, and the same number is used
        // for the printed value and for the samples written.
        if (dump_->samplesOneALine != 0) {
            WriteRawDumpLines(file_, dump_->samples, dump_->samplesOneALine);
            return;
        }
        const uint16_t count = dump_->captureLen();
        CliXAddNameValueData(&gOut, "captureLen", "%d", count);
        WriteRawDump(file_, dump_->samples, count);
    }

  private:
    const RawDump *dump_;
    FILE *file_ = nullptr;
};

}  // namespace

// Each step can end the run: the word count, the parser, the dump file, the line, then the test
// itself. The result is 0 only after a test that ended with QXTL_STATUS_DONE, unless CliCmdUsage
// itself returns 0; any other test status is handed on as it is.
int RunTestCommand(const BrixCommand &command, int argc, char *argv[], const CliCmdRow *row) {
    // The 1 stands for the command name in argv[0], so minWords counts extn as the first word. It
    // must be at least 1, because openLine reads argv[1].
    if (argc < 1 + command.minWords) return CliCmdUsage(row);
    const auto openLine = [&] {
        return OpenLineByExtn(argv[1], &gSettings.extension, &gDevCtx, &gDevObj, &gLineCtx,
                              &gLineObj) >= 0;
    };
    // One of the two calls to openLine is made per run. This one lets the parser and the dump work
    // with the line already open; the later one leaves the line unopened when a word is refused or
    // the dump cannot be prepared.
    if (command.opensLineFirst && !openLine()) return -1;
    if (command.parse && !command.parse(argc, argv, row)) return -1;
    // Constructed before the remaining early returns, so its destructor closes the file on each of
    // them.
    DumpOfRun dump(command);
    if (!dump.Prepare()) return -1;
    if (!command.opensLineFirst && !openLine()) return -1;
    if (command.waitsForTheSubscriber) gSettings.timeoutMs = 0;
    CliXAddNameValueData(&gOut, nullptr, "%s", command.title);
    // TimeslotsOf is asked only now because its answer may depend on the parsed input.
    int status = RunLineTest(command.testId, TimeslotsOf(command));
    PrintStatus(status);
    // After any other status neither results nor samples are written, but the destructor of dump
    // still closes a prepared file.
    if (status != QXTL_STATUS_DONE) return status;
    if (command.printResults) {
        CliXOpenTag(&gOut, "results", nullptr);
        command.printResults();
        CliXCloseTag(&gOut, "results");
    }
    dump.Fill();
    return 0;
}

int TestCommandFrame(int argc, char *argv[], const CliCmdRow *row) {
    const BrixCommand *command = CommandOf(row);
    return command ? RunTestCommand(*command, argc, argv, row) : -1;
}

namespace {

// The topology's values in the order of topset's synopsis, with each one's
// printing format ("%f" for resistances, "%g" for capacitances and
// inductances).
struct TopologyField {
    // A member pointer lets one table serve both directions: TopSetCommand stores through it and
    // PrintTopology reads through it.
    const char *name;
    const char *tabbedName;  // topread's line name
    float BrixTopology::*field;
    bool general;  // "%g"
};

// The order is part of the command line: row i takes its value from argv[2 + i], so rImt is
// argv[2] and lSplitter, the twentieth row, is argv[21]. A row added or moved here changes what
// topset expects, and its synopsis has to follow.
constexpr TopologyField kTopologyFields[] = {
    {"rImt", "rImt\t", &BrixTopology::rImt, false},
    {"rBat", "rBat\t", &BrixTopology::rBat, false},
    {"rSA", "rSA\t\t", &BrixTopology::rSA, false},
    {"rSB", "rSB\t\t", &BrixTopology::rSB, false},
    {"cTip", "cTip\t", &BrixTopology::cTip, true},
    {"cRing", "cRing\t", &BrixTopology::cRing, true},
    {"rLoad", "rLoad\t", &BrixTopology::rLoad, false},
    {"rFeed", "rFeed\t", &BrixTopology::rFeed, false},
    {"rFilter", "rFilter\t", &BrixTopology::rFilter, false},
    {"cFilter", "cFilter\t", &BrixTopology::cFilter, true},
    {"cVFeed", "cVFeed\t", &BrixTopology::cVFeed, true},
    {"cMeter", "cMeter\t", &BrixTopology::cMeter, true},
    {"rConnect", "rConnect\t", &BrixTopology::rConnect, false},
    {"rInject", "rInject\t", &BrixTopology::rInject, false},
    {"cSplitter", "cSplitter\t", &BrixTopology::cSplitter, true},
    {"cIVD", "cIVD\t", &BrixTopology::cIVD, true},
    {"cSA", "cSA\t\t", &BrixTopology::cSA, true},
    {"cSB", "cSB\t\t", &BrixTopology::cSB, true},
    {"lInject", "lInject\t", &BrixTopology::lInject, true},
    {"lSplitter", "lSplitter\t", &BrixTopology::lSplitter, true},
};
constexpr int kTopologyValues = sizeof kTopologyFields / sizeof kTopologyFields[0];

void PrintTopology(const BrixTopology &topology, bool tabbed) {
    for (const auto &f : kTopologyFields) {
        const char *name = tabbed ? f.tabbedName : f.name;
        // Small values need "%g": 1e-7 would print as 0.000000 with "%f", but as 1e-07 with "%g".
        CliXAddNameValueData(&gOut, name, f.general ? "%g" : "%f",
                             static_cast<double>(topology.*f.field));
    }
    CliXAddNameValueData(&gOut, tabbed ? "versionID\t" : "versionID", "0x%08lX",
                         static_cast<unsigned long>(topology.versionID));
}

using LoopBat = QxtlRdLoopAndBatCondResultsType;

using RefV = QxtlGetRefVoltageResultsType;
constexpr RecordField<RefV> kRefVResults[] = {
    field::Voltage("vRing", &RefV::vRing, "V"),
};

}  // namespace

int TidmapCommand(int argc, char *argv[], const CliCmdRow *) {
    // QXTL_TID_END serves as "no test selected" and makes both loops below list everything.
    int32_t selected = QXTL_TID_END;
    if (argc > 1 && !LutGetVal(BrixTestIdLut, argv[1], &selected, "testId")) return -1;
    // Goes by command word, so a test with several words gets a line for each, and one whose id
    // has no name is shown as "?".
    for (const LutRow *row = BrixCommandLut; row->text; ++row) {
        if (selected != QXTL_TID_END && selected != row->value) continue;
        const char *name = nullptr;
        LutGetText(BrixTestIdLut, &name, row->value, "?");
        CliXAddNameValueData(&gOut, name, "%s", row->text);
    }
    // Adds the tests that have no command word, with "?" in its place. This happens only in the
    // full listing; asking for one such test prints nothing.
    if (selected == QXTL_TID_END) {
        for (const LutRow *row = BrixTestIdLut; row->text; ++row) {
            const char *word = nullptr;
            if (!LutGetText(BrixCommandLut, &word, row->value, nullptr))
                CliXAddNameValueData(&gOut, row->text, "%s", "?");
        }
    }
    return 0;
}

// The state is only checked to be within 0 to 7. A refused word gives -1, while a valid one leads
// to the message and a result of 0.
int RelayTestCommand(int argc, char *argv[], const CliCmdRow *row) {
    if (argc < 2) return CliCmdUsage(row);
    uint32_t state = 0;
    if (!CliGetValueU("state", argv[1], &state, 0, 7)) return -1;
    CliXAddNameValueData(&gOut, nullptr, "%s",
                         "RelayTest:  Error - Test Library does not support "
                         "QxtlSysSetTestBusRelay()");
    return 0;
}

int PmdCommand(int, char *[], const CliCmdRow *) { return 0; }

int TopSetCommand(int argc, char *argv[], const CliCmdRow *row) {
    // Twenty values plus the command name and the file name make an argc of at least 22.
    if (argc < 2 + kTopologyValues) return CliCmdUsage(row);
    BrixTopology topology;
    // Clears any padding too, so that the bytes written to the file from the whole struct are all
    // defined.
    memset(&topology, 0, sizeof topology);
    for (int i = 0; i < kTopologyValues; ++i) {
        double value = 0;
        // The upper limit keeps the cast to float in range, and negative values are refused. All
        // values are checked before the directory or the file is touched.
        if (!CliGetValueD(kTopologyFields[i].name, argv[2 + i], &value, 0, FLT_MAX)) return -1;
        topology.*kTopologyFields[i].field = static_cast<float>(value);
    }
    topology.versionID = BRIX_TOPOLOGY_VERSION;
    CliXAddNameValueData(&gOut, nullptr, "%s", "Set Custom Topology");

    const char *path = argv[1];
    const char *slash = strrchr(path, '/');
    bool ok = true;
    if (slash) {
        // Only the last level of the directory is created.
        std::string dir(path, static_cast<size_t>(slash - path) + 1);
        if (dir.size() > 255) {
            CliAddError(&gOut, "Directory of topology file %s is too long.", path);
            ok = false;
        } else {
            // The result is not looked at, since mkdir also fails when the directory exists
            // already. For "a/b/t" it is given "a/b/", which needs "a" to exist. Whether topset
            // succeeds is decided by the write below.
            mkdir(dir.c_str(), CLI_DIR_MODE);
        }
    }
    if (ok) ok = WriteRecordFile("topology", path, &topology, sizeof topology) == 0;
    CliXOpenTag(&gOut, "results", nullptr);
    if (ok) PrintTopology(topology, false);
    CliXAddNameValueData(&gOut, "result", "%s", ok ? "success" : "failure");
    CliXCloseTag(&gOut, "results");
    return 0;
}

int TopReadCommand(int argc, char *argv[], const CliCmdRow *row) {
    if (argc < 2) return CliCmdUsage(row);
    if (DefaultWord(argv[1])) return 0;  // names no file
    uint32_t extension = 0;
    const BrixTopology *topology = nullptr;
    BrixTopology fromFile;
    // A number up to 65535, the range of the uint16_t extension, is taken as an extension, and any
    // other word as a file name. A file with a purely numeric name in that range therefore cannot
    // be named by the bare number.
    if (CliGetValueU(nullptr, argv[1], &extension, 0, 65535)) {
        gSettings.extension = static_cast<uint16_t>(extension);
        KWrapLineIdInfo info;
        if (!FindExtension(gSettings.extension, &info)) return -1;
        PrintLutValue("termType", BrixTermTypeLut, static_cast<int32_t>(info.termType));
        if (OpenLineByExtn(argv[1], &gSettings.extension, &gDevCtx, &gDevObj, &gLineCtx,
                           &gLineObj) < 0)
            return -1;
        topology = SelectTopology();
        if (!topology) {
            CliAddError(&gOut, "invalid test topology");
            return -1;
        }
    } else {
        if (ReadTopologyFile(&fromFile, argv[1]) != 0) return 0;
        // Points to the local record, which lives until the function returns, so both branches can
        // share the printing below.
        topology = &fromFile;
    }
    CliXAddNameValueData(&gOut, nullptr, "%s", "Read Custom Topology File");
    CliXOpenTag(&gOut, "results", nullptr);
    PrintTopology(*topology, true);
    CliXCloseTag(&gOut, "results");
    return 0;
}

// Has its own handler instead of TestCommandFrame, so the members that only the frame uses, such
// as test id and parser, are left at their defaults.
extern const BrixCommand kTopSetCommand = {
    "topset", "hx",
    "filename rImt rBat rSA rSB cTip cRing rLoad rFeed" BRIX_NL
    "rFilter cFilter cVFeed cMeter rConnect rInject" BRIX_NL
    "cSplitter cIVD cSA cSB lInject lSplitter",
    TopSetCommand};

extern const BrixCommand kTopReadCommand = {"topread", "hx", "extn|filename", TopReadCommand};

extern const BrixCommand kRelayTestCommand = {"relaytest", "hx", "state", RelayTestCommand};

extern const BrixCommand kTidmapCommand = {"tidmap", "hx", "[testId]", TidmapCommand};

// The test library has no such test (its row answers that it does not
// support it), so the command keeps its usage and does nothing.
extern const BrixCommand kPmdCommand = {"pmd", kTestOptions,
                                        "extn dslLine mClass [...] peakV acFreq pitFreq" BRIX_NL
                                        "maxAcV minAcV maxDcV minDcV",
                                        PmdCommand};

// The null parser makes the frame go straight on after the word count, as extn is the only word.
// The field list is a template over the record type, so LoopBat must have the members that the
// list names.
extern const BrixCommand kLoopBatCommand = {
    "loopbat",
    kTestOptions,
    "extn",
    TestCommandFrame,
    QXTL_TID_RD_LOOP_BAT_COND_TEST,
    "Read Loop and Battery Conditions",
    1,
    nullptr,
    PrintResultFields<clifields::kLoopBatFields<LoopBat>>,
};

extern const BrixCommand kRefVCommand = {
    "refv",
    kTestOptions,
    "extn",
    TestCommandFrame,
    QXTL_TID_REF_VOLTAGE,
    "Get Reference Voltage",
    1,
    nullptr,
    PrintResultFields<kRefVResults>,
};

}  // namespace brixcli
