// Start-up, the extension's line and the test runner: the event loop with
// its time-out, and the abort that a signal or a time-out starts.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "clicommon.h"
#include "cxscli.h"

namespace cxscli {

Program gProgram;

namespace {

QxDeviceContext *gDevices[1] = {&gProgram.devCtx};
static_assert(sizeof gProgram.eventResults >= QX_MAX_RESULT_BYTES, "an event's results fit");

// A wait of the signal handler's abort for each of its events.
constexpr uint32_t kSignalAbortWaitUs = 1000;
// The bound of each wait of the abort after a time-out.
constexpr uint32_t kTimeoutAbortWaitUs = 1500000;

// Set from just before the test starts until its event loop ended.
volatile sig_atomic_t gTestRunning = 0;
// Set once an abort began (a signal's or a time-out's).
volatile sig_atomic_t gAbortStarted = 0;
// Set while the main flow is inside the library, and from the moment it has
// taken an event until the library has it: a signal then only notes
// itself, and the loop runs the abort when the call returns. (An abort in
// between would wait for further events before the taken one's results
// were fetched, and the restore would never see that event.)
volatile sig_atomic_t gInLibrary = 0;
volatile sig_atomic_t gPendingSignal = 0;

// The next event of the test's device, with its result data when it has
// any; false when none came in time. The event loop's (forLibrary) belongs
// to the library from the moment it is taken.
bool NextEvent(uint32_t timeoutUs, QxEvent *event, TestEventArg *pair, bool forLibrary = false) {
    if (!KWrapGetEventBlocking(0, timeoutUs, event, 1, gDevices)) return false;
    if (forLibrary) gInLibrary = 1;
    pair->pEvent = event;
    pair->pResultData = nullptr;
    if (event->hasResults) {
        QxGetResults(event, gProgram.eventResults);
        pair->pResultData = gProgram.eventResults;
    }
    return true;
}

// The abort of a signal: the library's abort, its events with a short wait
// each, then the status and the exit with the signal's number. When an
// event does not come in time the abort gives up here and the program goes
// on where it was: its event loop feeds the rest of the abort.
void SignalAbort(int signal) {
    gAbortStarted = 1;
    uint32_t status = LtAbortTest(&gProgram.context);
    while (status != LT_STATUS_ABORTED) {
        QxEvent event;
        TestEventArg pair;
        if (!NextEvent(kSignalAbortWaitUs, &event, &pair)) {
            printf("timed out waiting for event");
            return;
        }
        status = LtEventHandler(&gProgram.context, &pair);
    }
    PrintLtStatus(gProgram.result, LT_STATUS_ABORTED);
    CliXCloseTag(&gProgram.out, kTopTag);
    fflush(stdout);
    CliXPrint(&gProgram.out, stdout);
    exit(signal);
}

// After each call into the library: the abort of a signal that came during
// it.
void TakePendingSignal() {
    const int signal = gPendingSignal;
    if (!signal) return;
    gPendingSignal = 0;
    SignalAbort(signal);
}

// The abort after a time-out, so that the line is not left in test mode:
// the library's abort and its events, each wait bounded.
void TimeoutAbort() {
    gAbortStarted = 1;
    gInLibrary = 1;
    uint32_t status = LtAbortTest(&gProgram.context);
    while (status != LT_STATUS_ABORTED) {
        QxEvent event;
        TestEventArg pair;
        if (!NextEvent(kTimeoutAbortWaitUs, &event, &pair)) break;
        status = LtEventHandler(&gProgram.context, &pair);
    }
    gInLibrary = 0;
    gTestRunning = 0;
}

bool FindExtension(uint16_t extension, KWrapLineIdInfo *info) {
    memset(info, 0, sizeof *info);
    const QxStatusType status = KWrapGetLineIdInfo(extension, info);
    if (status == QX_STATUS_INVALID_ARG) {
        fprintf(stderr, "  extension %i not found in the qxapi driver\n", static_cast<int>(extension));
        return false;
    }
    if (status != QX_STATUS_SUCCESS) {
        fprintf(stderr, "  unable to access qxapi driver\n");
        return false;
    }
    return true;
}

}  // namespace

int OpenTestLine(const char *extnText) {
    uint32_t value = 0;
    if (!CliGetValueU("extn", extnText, &value, 0, 65535)) return -1;
    gProgram.extension = static_cast<uint16_t>(value);
    KWrapLineIdInfo info;
    if (!FindExtension(gProgram.extension, &info)) return -1;
    if (KWrapOpenDevice(info.deviceId, info.deviceType, 2048, 0, &gProgram.devCtx, &gProgram.devObj) !=
        QX_STATUS_SUCCESS) {
        fprintf(stderr, "  unable to open device associated with extn %i\n", static_cast<int>(value));
        return -1;
    }
    if (KWrapOpenLine(info.termType, info.channelId, gProgram.extension, &gProgram.lineCtx,
                      &gProgram.lineObj, &gProgram.devCtx) != QX_STATUS_SUCCESS) {
        fprintf(stderr, "  unable to open line associated with extn %i\n", static_cast<int>(value));
        return -1;
    }
    return 0;
}

int RunLtTest(uint32_t testId) {
    timeval start, end;
    CliNow(&start);
    gProgram.attributes.reserved1 = 0;
    gProgram.attributes.debugMask = gProgram.debugWord;
    gAbortStarted = 0;
    gPendingSignal = 0;
    gInLibrary = 1;
    gTestRunning = 1;
    uint32_t status = LtStartTest(&gProgram.lineCtx, testId, gProgram.paramHandle,
                                  &gProgram.attributes, &gProgram.temp, &gProgram.result,
                                  &gProgram.context);
    gInLibrary = 0;
    TakePendingSignal();
    // -t 0: every wait ends at once (a wait of 0 would have no limit).
    const uint32_t waitUs = gProgram.timeoutMs ? gProgram.timeoutMs * 1000u : 1u;
    while (status == LT_STATUS_RUNNING) {
        QxEvent event;
        TestEventArg pair;
        if (!NextEvent(waitUs, &event, &pair, true)) {
            printf("timed out waiting for event");
            TimeoutAbort();
            return 0;
        }
        status = LtEventHandler(&gProgram.context, &pair);
        gInLibrary = 0;
        TakePendingSignal();
    }
    gTestRunning = 0;
    CliNow(&end);
    PrintResultLines(testId);
    PrintLtStatus(gProgram.result, status);
    CliXAddNameValueData(&gProgram.out, "elapseTime", "%li ms", static_cast<long>(ElapsedMs(&end, &start)));
    return 0;
}

void OnLtSignal(int signal) {
    if (!gTestRunning) exit(signal);
    if (gAbortStarted || gInLibrary) {
        if (CliIsFaultSignal(signal)) CliDieBySignal(signal);
        // During an abort a signal is ignored; inside the library it waits
        // for the call to return.
        if (!gAbortStarted && !gPendingSignal) gPendingSignal = signal;
        return;
    }
    SignalAbort(signal);
}

void InstallSignalHandlers() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnLtSignal;
    sigemptyset(&action.sa_mask);
    // A fault in the handler's own abort reaches it again, to end the
    // program by its default action.
    action.sa_flags = SA_NODEFER;
    for (int signal = 1; signal <= 30; ++signal) {
        if (signal == SIGKILL || signal == SIGSTOP) continue;
        sigaction(signal, &action, nullptr);
    }
}

// ---- start-up ------------------------------------------------------------------

namespace {

bool Present(const CliOptRec *recs, char letter, const char **value) {
    return CliLibGetOptIdx(recs, kOptionRecords, letter, value) >= 0;
}

template <typename T>
bool NumericOption(const CliOptRec *recs, char letter, const char *item, uint32_t max, T *dest) {
    const char *value = nullptr;
    if (!Present(recs, letter, &value)) return true;
    uint32_t parsed = 0;
    if (!CliGetValueU(item, value, &parsed, 0, max)) return false;
    *dest = static_cast<T>(parsed);
    return true;
}

bool DebugOption(const CliOptRec *recs) {
    const char *value = nullptr;
    if (!Present(recs, 'd', &value)) return true;
    const char item[] = "option -d (debug) value";
    if (!value || (value[0] >= '0' && value[0] <= '9')) {
        uint32_t parsed = 0;
        if (!CliGetValueU(item, value, &parsed, 0, 65535)) return false;
        gProgram.debugWord = static_cast<uint16_t>(parsed);
        return true;
    }
    int32_t named = 0;
    if (!LutGetVal(kDebugLut, value, &named, item)) return false;
    gProgram.debugWord = static_cast<uint16_t>(named);
    return true;
}

bool ReadOptions(const CliCmdRow *row, const CliOptRec *recs) {
    const char *value = nullptr;
    if (Present(recs, 'h', &value)) {
        CliCmdPrintHelp(kProgram, row);
        exit(0);
    }
    if (Present(recs, 'x', &value)) gProgram.out.tagged = 1;
    if (Present(recs, 'f', &value)) {
        if (CliGetFilePath(value ? value : "") != 0) return false;
        gProgram.profilePath = value;
    }
    return NumericOption(recs, 'p', "option -p (paramHandle) value", 65535, &gProgram.paramHandle) &&
           NumericOption(recs, 't', "option -t (timeout (ms)) value", 32768, &gProgram.timeoutMs) &&
           (gProgram.oFlag = Present(recs, 'o', &value), DebugOption(recs));
}

}  // namespace

int CxsMain(int argc, char *argv[]) {
    CliFormatArgs(kProgram, &argc, &argv);
    if (argc < 1 || strcmp(argv[0], "-h") == 0) return CliUsage(kCommandTable);
    CliXReset(&gProgram.out);
    gProgram.out.tagged = 0;
    gProgram.out.oneLine = 0;
    const CliCmdRow *row = CliGetCmdInfo(kProgram, kCommandTable, argc, argv);
    if (!row) return -1;
    CliOptRec recs[kOptionRecords];
    if (CliLibParseOpts(argc, argv, row->options, recs, kOptionRecords) != 0) {
        CliCmdUsage(row);
        return -1;
    }
    if (!ReadOptions(row, recs)) return -1;
    CliLibRmvOptsFromArgs(&argc, argv, row->options);
    InstallSignalHandlers();
    CliXOpenTag(&gProgram.out, kTopTag, "%s %s", argv[0], argc > 1 && argv[1] ? argv[1] : "(null)");
    const int result = CliExecCmd(kProgram, kCommandTable, argc, argv);
    CliXCloseTag(&gProgram.out, kTopTag);
    fflush(stdout);
    if (result >= 0) CliXPrint(&gProgram.out, stdout);
    return result;
}

}  // namespace cxscli
