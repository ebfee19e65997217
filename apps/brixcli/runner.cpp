// The line-test runner: opens the extension's line, prepares the records of
// the test, reserves PCM timeslots for the tests that need them, starts the
// test and feeds it the device's events until it ends; the abort path and
// the signal handler.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "brixcli.h"
#include "clicommon.h"
#include "devctl/telecom.h"

namespace brixcli {

BrixRunState gRun;
QxDeviceContext gDevCtx;
QxDeviceObject gDevObj;
QxLineContext gLineCtx;
QxLineObject gLineObj;
BrixInputArea gInputs;
BrixTestResults gResults;
BrixTestHeap gHeap;
BrixTestContext gContext;

namespace {

constexpr uint32_t kAbortEventWaitUs = 1500000;
constexpr uint16_t kFaultInjectionWord = 6068;
constexpr uint32_t kStackProbeWords = 16384;
constexpr uint32_t kStackPattern = 0xA5A5A5A5u;

QxDeviceContext *gDevCtxList[1] = {&gDevCtx};
// Set once the abort of the running test has begun, so that a further signal
// neither aborts nor releases a second time.
volatile sig_atomic_t gAbortStarted = 0;
// A signal that arrived while an abort was under way: the abort finishes
// first (the line is restored), then the program ends as for that signal.
volatile sig_atomic_t gPendingSignal = 0;

uint32_t PcmBus() {
    // Bit 4 of the device object's first byte selects the second PCM bus.
    static const uint32_t kBus[2] = {0, 5};
    uint8_t first;
    memcpy(&first, &gDevObj, 1);
    return kBus[(first >> 4) & 1];
}

bool WaitEvent(uint32_t timeoutUs, QxEvent *event) {
    return KWrapGetEventBlocking(0, timeoutUs, event, 1, gDevCtxList);
}

// Fetches the event's result data into buffer; the pair for the library.
TestEventArg MakePair(QxEvent *event, uint8_t *buffer) {
    TestEventArg pair{event, nullptr};
    if (event->hasResults) {
        QxGetResults(event, buffer);
        pair.pResultData = buffer;
    }
    return pair;
}

const char *EventName(const QxEvent &event) {
    static const LutRow *const kByCategory[] = {QxFaultTypeLut, QxSignallingTypeLut,
                                                QxResponseTypeLut, QxTestTypeLut, QxProcessTypeLut};
    const char *name = "(unknown)";
    if (event.eventCategory < sizeof kByCategory / sizeof kByCategory[0])
        LutGetText(kByCategory[event.eventCategory], &name, event.eventId, "(unknown)");
    return name ? name : "(unknown)";
}

// Reads the line's timeslot option, reserves count timeslots and sets the
// new option. -1 after an error (its tag added).
int ReserveTimeslots(unsigned count) {
    const uint16_t handle = gSettings.paramHandle;
    QxStatusType status = QxGetOption(&gLineCtx, nullptr, QX_OPTION_ID_TIMESLOT, handle);
    if (status != QX_STATUS_SUCCESS) {
        AddError("QxGetOption(QX_OPTION_ID_TIMESLOT) returned %d", static_cast<int>(status));
        return -1;
    }
    QxEvent event;
    for (;;) {
        if (!WaitEvent(gSettings.timeoutMs * 1000u, &event)) {
            AddError("timed out waiting for timeslot GetOption response");
            return -1;
        }
        if (event.eventCategory == QX_EVCAT_RESPONSE && event.eventId == QX_LINE_EVID_RD_OPTION &&
            event.parmHandle == handle)
            break;
        // The device API wants the results of every event taken before the
        // next wait; those of a dropped event are cleared.
        if (event.hasResults) QxClearResults(&gDevCtx);
    }
    if (event.status != 0) {
        if (event.hasResults) QxClearResults(&gDevCtx);
        AddError("RD_OPTION event status %d", static_cast<int>(event.status));
        return -1;
    }
    if (!event.hasResults) {
        AddError("RD_OPTION event has no results");
        return -1;
    }
    uint8_t results[QX_MAX_RESULT_BYTES];
    status = QxGetResults(&event, results);
    if (status != QX_STATUS_SUCCESS) {
        AddError("QxGetResults(RD_OPTION timeslot) returned %d", static_cast<int>(status));
        return -1;
    }
    memcpy(&gRun.savedTimeslotOption, results, sizeof gRun.savedTimeslotOption);

    // The descriptor stays open to the end of the process.
    int telecom = TelecomOpen();
    if (telecom < 0) {
        AddError("unable to open telecom driver");
        return -1;
    }
    TelecomTimeslotReserve request;
    memset(&request, 0, sizeof request);
    request.pcmBus = PcmBus();
    request.firstSlot = 0;
    request.lastSlot = 127;
    request.count = static_cast<uint8_t>(count);
    int slot = TelecomIoctl(telecom, TELECOM_IOC_RESERVE_TS, &request);
    gRun.reservedTimeslot = slot;
    if (slot < 0) {
        AddError("unable to reserve timeslots (%d)", slot);
        return -1;
    }
    gRun.timeslotsReserved = true;
    QxOptionTimeslotType option;
    memset(&option, 0, sizeof option);
    option.txSlot = static_cast<uint8_t>(slot);
    option.rxSlot = static_cast<uint8_t>(slot);
    status = QxSetOption(&gLineCtx, nullptr, QX_OPTION_ID_TIMESLOT, &option);
    if (status != QX_STATUS_SUCCESS) {
        AddError("QxSetOption(new TIMESLOT) returned %d", static_cast<int>(status));
        return -1;
    }
    return 0;
}

// Stack probe (-m): paints the stack below the runner's frame before the
// test and finds afterwards how deep the test went.
volatile uint32_t *gStackArea = nullptr;

__attribute__((noinline, no_sanitize_address)) void StackPaint() {
    // The area ends a little below this frame, which lies just below the
    // runner's.
    uintptr_t frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    frame &= ~static_cast<uintptr_t>(3);
    gStackArea = reinterpret_cast<volatile uint32_t *>(frame) - kStackProbeWords - 64;
    for (uint32_t i = 0; i < kStackProbeWords; ++i) gStackArea[i] = kStackPattern;
}

__attribute__((noinline, no_sanitize_address)) void StackReport() {
    // From the deep end upward, from the ninth word: the first word the test
    // overwrote.
    uint32_t n = 8;
    while (n < kStackProbeWords && gStackArea[n] == kStackPattern) ++n;
    printf("Stack Size is about %d bytes\n", static_cast<int>(4 * (kStackProbeWords - n)));
}

// Writes the whole text to a file descriptor, going on after a partial write
// or an interrupted call.
void WriteAll(int fd, const char *text, size_t size) {
    while (size > 0) {
        ssize_t done = write(fd, text, size);
        if (done < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text += done;
        size -= static_cast<size_t>(done);
    }
}

// One pass of the event loop: waits for an event and hands it to the test.
// Returns true with the new status, false when the pass ended the run
// (status then holds the abort's result).
bool EventPass(const timeval &start, timeval *lastEvent, int *status, bool *injected,
               const QxDeviceInfo &devInfo, const QxLineInfo &lineInfo) {
    QxEvent event;
    if (!WaitEvent(gSettings.timeoutMs * 1000u, &event)) {
        AddError("timed out waiting for event");
        *status = AbortRunningTest();
        return false;
    }
    uint8_t results[QX_MAX_RESULT_BYTES];
    TestEventArg pair = MakePair(&event, results);

    timeval now;
    CliNow(&now);
    // A time-out of 0 means no limit, here as in the event wait.
    uint32_t idle = static_cast<uint32_t>(ElapsedMs(&now, lastEvent));
    if (gSettings.timeoutMs != 0 && idle > gSettings.timeoutMs) {
        AddError("Timed out after %d sec, waiting for event specific to this line.",
                 static_cast<int>(idle / 1000));
        timeval end;
        CliNow(&end);
        CliXAddNameValueData(&gOut, "elapseTime", "%li ms",
                             static_cast<long>(ElapsedMs(&end, &start)));
        *status = AbortRunningTest();
        return false;
    }
    if (gSettings.lineFilter &&
        (event.deviceId != devInfo.deviceId || event.channelId != lineInfo.channelId))
        return true;
    if (gSettings.singleStep) {
        // The prompt must show before the program waits. It is written with one
        // system call, past stdio: a signal that arrives while it is on its way
        // runs the abort, which prints through stdout and exits, and must not
        // find the prompt still in a stdio buffer and print it a second time.
        fflush(stdout);
        char prompt[128];
        int n = snprintf(prompt, sizeof prompt,
                         "Ready to call QxtlEventHandler() with %s event.  Press ENTER.\n",
                         EventName(event));
        if (n > 0)
            WriteAll(STDOUT_FILENO, prompt, std::min(static_cast<size_t>(n), sizeof prompt - 1));
        getchar();
    }
    *status = static_cast<int>(QxtlEventHandler(&gContext, &pair));
    *lastEvent = now;
    if (gSettings.debugWord == kFaultInjectionWord && *status != QXTL_STATUS_RUNNING &&
        !*injected) {
        *injected = true;
        puts("BRIXCLI CLI: Injecting bug: dropping return code from HTL");
        QxtlEventHandler(&gContext, &pair);
        puts("BRIXCLI CLI: Injecting bug: dropping return code from HTL second time");
        QxtlEventHandler(&gContext, &pair);
        puts("BRIXCLI CLI: Injecting bug: dropping return code from HTL third and final time");
        *status = static_cast<int>(QxtlEventHandler(&gContext, &pair));
    }
    return true;
}

void OnSignalEntry(int signal) {
    if (gRun.testRunning && gAbortStarted) {
        gPendingSignal = signal;
        return;
    }
    OnSignal(signal);
}

// The end of a run that a signal interrupted while its abort was under way:
// the abort's status in a fresh top tag, then the exit with the signal.
[[noreturn]] void EndAfterSignal(int signal, int status) {
    CliXReset(&gOut);
    printf("Aborting test (signal %d)...\n", signal);
    fflush(stdout);
    CliXOpenTag(&gOut, "BRIXCLI", nullptr);
    CliXAddNameValueData(&gOut, nullptr, "%s", "Test Aborted");
    PrintStatus(status);
    CliXCloseTag(&gOut, "BRIXCLI");
    CliXPrint(&gOut, stdout);
    exit(signal);
}

}  // namespace

bool ReadLineInfo(QxLineInfo *info) {
    memset(info, 0, sizeof *info);
    info->pLineCtx = &gLineCtx;
    QxStatusType status = QxGetLineInfo(info);
    if (status == QX_STATUS_SUCCESS) return true;
    AddError("QxGetLineInfo failed. status=%d", static_cast<int>(status));
    return false;
}

unsigned TimeslotsFor(uint32_t testId, const BrixInputArea &inputs) {
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&inputs);
    switch (testId) {
        case QXTL_TID_REN_PHASE:
        case QXTL_TID_TRANS_HYBRID_LOSS:
        case QXTL_TID_TRANSMISSION_SELF_TEST:
        case QXTL_TID_DTMF_PULSE_MSRMNT:
        case QXTL_TID_ARB_TONE:
        case QXTL_TID_SNR_QNTZ_DIST:
            return 2;
        case QXTL_TID_NOISE: {
            // The filter is the word after the power; the 15 kHz filter needs 8.
            uint32_t filter;
            memcpy(&filter, bytes + sizeof(float), sizeof filter);
            return filter == 3 ? 8 : 2;
        }
        case QXTL_TID_DRAW_BREAK_DIALTONE:
            return bytes[0] == 0 ? 1 : 2;  // self mode uses one
        default:
            return 0;
    }
}

bool FindExtension(uint16_t extension, KWrapLineIdInfo *info) {
    memset(info, 0, sizeof *info);
    QxStatusType status = KWrapGetLineIdInfo(extension, info);
    if (status == QX_STATUS_INVALID_ARG) {
        fprintf(stderr, "  extension %i not found in the qxapi driver\n",
                static_cast<int>(extension));
        return false;
    }
    if (status != QX_STATUS_SUCCESS) {
        fprintf(stderr, "  unable to access qxapi driver\n");
        return false;
    }
    return true;
}

int OpenLineByExtn(const char *text, uint16_t *extension, QxDeviceContext *devCtx,
                   QxDeviceObject *devObj, QxLineContext *lineCtx, QxLineObject *lineObj) {
    uint32_t value = 0;
    if (!CliGetValueU("extn", text, &value, 0, 65535)) return -1;
    *extension = static_cast<uint16_t>(value);
    KWrapLineIdInfo info;
    if (!FindExtension(*extension, &info)) return -1;
    uint16_t fifoBytes = static_cast<uint16_t>((gSettings.eventFifoUnits % 32u) * 2048u);
    if (KWrapOpenDevice(info.deviceId, info.deviceType, fifoBytes, 0, devCtx, devObj) != 0) {
        fprintf(stderr, "  unable to open device associated with extn %i\n",
                static_cast<int>(*extension));
        return -1;
    }
    if (KWrapOpenLine(info.termType, info.channelId, *extension, lineCtx, lineObj, devCtx) != 0) {
        fprintf(stderr, "  unable to open line associated with extn %i\n",
                static_cast<int>(*extension));
        return -1;
    }
    return 0;
}

int RunLineTest(uint32_t testId) {
    const bool calTest = testId == QXTL_TID_CALIBRATE || testId == QXTL_TID_APPLY_CALIBRATION;
    QxMemSet(&gResults, gSettings.fillByte, sizeof gResults);
    QxMemSet(&gHeap, gSettings.fillByte, sizeof gHeap);
    QxMemSet(&gContext, gSettings.fillByte, sizeof gContext);
    if (!calTest) {
        QxMemSet(&gCalCoeffs, gSettings.fillByte, sizeof gCalCoeffs);
        if (gSettings.calSource == CalSourceKind::kNone)
            gCalCoeffs.calibrated = 0;
        else if (ReadCalFile(false) != 0)
            return -1;
    }
    BrixCalCoeffs *calibration =
        testId == QXTL_TID_CALIBRATE || gCalCoeffs.calibrated != 0 ? &gCalCoeffs : nullptr;
    const BrixTopology *topology = SelectTopology();
    if (!topology) {
        AddError("invalid test topology");
        return -1;
    }

    QxDeviceInfo devInfo;
    memset(&devInfo, 0, sizeof devInfo);
    devInfo.pLineCtx = &gLineCtx;
    QxGetDeviceInfo(&devInfo);
    unsigned slots = devInfo.deviceType == QX_DEV_TOVO_SERIES ? 0 : TimeslotsFor(testId, gInputs);
    gRun.timeslotsReserved = false;
    if (slots != 0 && ReserveTimeslots(slots) != 0) {
        ReleaseTimeslots();
        return -1;
    }

    QxLineInfo lineInfo;
    if (!ReadLineInfo(&lineInfo)) {
        ReleaseTimeslots();
        return -1;
    }
    if (gSettings.stackProbe) StackPaint();

    timeval start, lastEvent;
    CliNow(&start);
    lastEvent = start;
    gAbortStarted = 0;
    gPendingSignal = 0;
    gRun.testRunning = true;
    int status = static_cast<int>(QxtlRunTest(&gLineCtx, testId, gSettings.paramHandle, topology,
                                              &gInputs, calibration, &gResults, &gHeap, &gContext));
    bool injected = false;
    while (status == QXTL_STATUS_RUNNING || status == QXTL_STATUS_RESULTS_AVAILABLE) {
        if (!EventPass(start, &lastEvent, &status, &injected, devInfo, lineInfo)) return status;
    }
    gRun.testRunning = false;
    timeval end;
    CliNow(&end);
    ReleaseTimeslots();
    CliXAddNameValueData(&gOut, "elapseTime", "%li ms", static_cast<long>(ElapsedMs(&end, &start)));
    if (gSettings.stackProbe) StackReport();
    return status;
}

void ReleaseTimeslots() {
    if (!gRun.timeslotsReserved) return;
    // Released once: a later call (a signal after the abort) finds nothing.
    gRun.timeslotsReserved = false;
    int telecom = TelecomOpen();
    if (telecom < 0) {
        AddError("unable to open telecom driver to release timeslots");
    } else {
        TelecomTimeslotRelease request;
        memset(&request, 0, sizeof request);
        request.pcmBus = PcmBus();
        request.slot = static_cast<uint8_t>(gRun.reservedTimeslot);
        int result = TelecomIoctl(telecom, TELECOM_IOC_RELEASE_TS, &request);
        if (result < 0) AddError("failed to release timeslots, ioctl returned %d", result);
    }
    QxStatusType status =
        QxSetOption(&gLineCtx, nullptr, QX_OPTION_ID_TIMESLOT, &gRun.savedTimeslotOption);
    if (status != QX_STATUS_SUCCESS)
        AddError("QxSetOption(old TIMESLOT) returned %d", static_cast<int>(status));
}

int AbortRunningTest() {
    if (!gRun.testRunning || gAbortStarted) {
        ReleaseTimeslots();
        CliXAddNameValueData(&gOut, nullptr, "%s", "Test Aborted");
        return QXTL_STATUS_ABORTED;
    }
    gAbortStarted = 1;
    int status = static_cast<int>(QxtlAbortTest(&gContext));
    while (status == QXTL_STATUS_RUNNING) {
        QxEvent event;
        if (!WaitEvent(kAbortEventWaitUs, &event)) {
            AddError("timed out waiting for event during abort");
            gRun.testRunning = false;
            ReleaseTimeslots();
            if (gPendingSignal) EndAfterSignal(gPendingSignal, -1);
            return -1;
        }
        uint8_t results[QX_MAX_RESULT_BYTES];
        TestEventArg pair = MakePair(&event, results);
        status = static_cast<int>(QxtlEventHandler(&gContext, &pair));
    }
    gRun.testRunning = false;
    ReleaseTimeslots();
    // An aborted test never reports success, even when its restore ended
    // normally.
    if (status == QXTL_STATUS_DONE || status == QXTL_STATUS_RESULTS_AVAILABLE)
        status = QXTL_STATUS_ABORTED;
    if (gPendingSignal) EndAfterSignal(gPendingSignal, status);
    CliXAddNameValueData(&gOut, nullptr, "%s", "Test Aborted");
    return status;
}

void OnSignal(int signal) {
    CliXReset(&gOut);
    if (!gRun.testRunning || gAbortStarted) {
        // Timeslots taken for a test that has not started yet go back too.
        ReleaseTimeslots();
        exit(signal);
    }
    printf("Aborting test (signal %d)...\n", signal);
    fflush(stdout);
    CliXOpenTag(&gOut, "BRIXCLI", nullptr);
    PrintStatus(AbortRunningTest());
    CliXCloseTag(&gOut, "BRIXCLI");
    CliXPrint(&gOut, stdout);
    exit(signal);
}

void InstallSignalHandlers() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnSignalEntry;
    // No second signal interrupts the abort that the first one runs.
    sigfillset(&action.sa_mask);
    for (int sig = 1; sig <= 30; ++sig) {
        if (sig >= 17 && sig <= 23) continue;  // job control and children keep theirs
        if (sig == SIGKILL) continue;
        sigaction(sig, &action, nullptr);
    }
}

}  // namespace brixcli
