// The line-test runner: opens the extension's line, prepares the records of
// the test, reserves PCM timeslots for the tests that need them, starts the
// test and feeds it the device's events until it ends. The timeslots, the
// abort and the signal handler are the routines both line-test programs
// share (apps/common), over this program's record.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "brixcli.h"
#include "clicommon.h"
#include "line_runner.h"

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

QxDeviceContext *gDevCtxList[1] = {&gDevCtx};

QxtlStatusType AbortBrixTest() { return QxtlAbortTest(&gContext); }
QxtlStatusType HandleBrixEvent(TestEventArg *pair) { return QxtlEventHandler(&gContext, pair); }

// What the runner routines that the line-test programs share need of this
// one.
const linerun::LineTestProgram kBrixProgram = {
    "BRIXCLI",        // top tag
    &gOut,            // output
    &gRun,            // run state
    &gLineCtx,        // the test's line
    gDevCtxList,      // and its device
    &gDevObj,         // whose object selects the PCM bus
    AbortBrixTest,    // QxtlAbortTest
    HandleBrixEvent,  // QxtlEventHandler
    PrintStatus,      // status lines
    true,             // an abort never reports success
    0,                // timeslots from 0
    127,              // to 127
    false,            // the library is called only for a running test
};

constexpr uint16_t kFaultInjectionWord = 6068;

const char *EventName(const QxEvent &event) {
    static const LutRow *const kByCategory[] = {QxFaultTypeLut, QxSignallingTypeLut,
                                                QxResponseTypeLut, QxTestTypeLut, QxProcessTypeLut};
    const char *name = "(unknown)";
    if (event.eventCategory < sizeof kByCategory / sizeof kByCategory[0])
        LutGetText(kByCategory[event.eventCategory], &name, event.eventId, "(unknown)");
    return name ? name : "(unknown)";
}

// Stack probe (-m): paints the stack below the runner's frame before the
// test and finds afterwards how deep the test went.
volatile uint32_t *gStackArea = nullptr;

}  // namespace

__attribute__((no_sanitize_address)) uint32_t StackBytesUsed(const volatile uint32_t *area) {
    // From the deep end upward, from the ninth word: the first word the test
    // overwrote; every word from there up counts as used. An area that still
    // holds the pattern throughout counts whole.
    uint32_t n = 8;
    while (n < kStackProbeWords && area[n] == kStackPattern) ++n;
    return n == kStackProbeWords ? 4 * kStackProbeWords : 4 * (kStackProbeWords - n);
}

__attribute__((noinline, no_sanitize_address)) void StackPaint() {
    // The area ends a little below this frame, which lies just below the
    // runner's.
    uintptr_t frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    frame &= ~static_cast<uintptr_t>(3);
    gStackArea = reinterpret_cast<volatile uint32_t *>(frame) - kStackProbeWords - 64;
    for (uint32_t i = 0; i < kStackProbeWords; ++i) gStackArea[i] = kStackPattern;
}

__attribute__((noinline, no_sanitize_address)) void StackReport() {
    const uint32_t used = StackBytesUsed(gStackArea);
    printf("Stack Size is about %d bytes\n", static_cast<int>(used));
}

namespace {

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
// (status then holds the abort's result). From the taking of the event to
// its handing over the runner holds it: an abort meanwhile (the time-out
// below, a signal at the prompt) feeds it to the restore first.
bool EventPass(const timeval &start, timeval *lastEvent, int *status, bool *injected,
               const QxDeviceInfo &devInfo, const QxLineInfo &lineInfo) {
    const QxEvent *event = linerun::TakeNextEvent(kBrixProgram, gSettings.timeoutMs * 1000u);
    if (!event) {
        CliAddError(&gOut, "timed out waiting for event");
        *status = AbortRunningTest();
        return false;
    }

    timeval now;
    CliNow(&now);
    // A time-out of 0 means no limit, here as in the event wait.
    uint32_t idle = static_cast<uint32_t>(ElapsedMs(&now, lastEvent));
    if (gSettings.timeoutMs != 0 && idle > gSettings.timeoutMs) {
        CliAddError(&gOut, "Timed out after %d sec, waiting for event specific to this line.",
                    static_cast<int>(idle / 1000));
        timeval end;
        CliNow(&end);
        CliXAddNameValueData(&gOut, "elapseTime", "%li ms",
                             static_cast<long>(ElapsedMs(&end, &start)));
        *status = AbortRunningTest();
        return false;
    }
    if (gSettings.lineFilter &&
        (event->deviceId != devInfo.deviceId || event->channelId != lineInfo.channelId)) {
        linerun::DropHeldEvent(kBrixProgram);
        return true;
    }
    if (gSettings.singleStep) {
        // The prompt must show before the program waits. It is written with one
        // system call, past stdio: a signal that arrives while it is on its way
        // runs the abort, which prints through stdout and exits, and must not
        // find the prompt still in a stdio buffer and print it a second time.
        fflush(stdout);
        char prompt[128];
        int n = snprintf(prompt, sizeof prompt,
                         "Ready to call QxtlEventHandler() with %s event.  Press ENTER.\n",
                         EventName(*event));
        if (n > 0)
            WriteAll(STDOUT_FILENO, prompt, std::min(static_cast<size_t>(n), sizeof prompt - 1));
        getchar();
    }
    TestEventArg *pair = linerun::HandOverHeldEvent(kBrixProgram);
    *status = static_cast<int>(QxtlEventHandler(&gContext, pair));
    *lastEvent = now;
    if (gSettings.debugWord == kFaultInjectionWord && *status != QXTL_STATUS_RUNNING &&
        !*injected) {
        *injected = true;
        puts("BRIXCLI CLI: Injecting bug: dropping return code from HTL");
        QxtlEventHandler(&gContext, pair);
        puts("BRIXCLI CLI: Injecting bug: dropping return code from HTL second time");
        QxtlEventHandler(&gContext, pair);
        puts("BRIXCLI CLI: Injecting bug: dropping return code from HTL third and final time");
        *status = static_cast<int>(QxtlEventHandler(&gContext, pair));
    }
    return true;
}

}  // namespace

bool ReadLineInfo(QxLineInfo *info) {
    memset(info, 0, sizeof *info);
    info->pLineCtx = &gLineCtx;
    QxStatusType status = QxGetLineInfo(info);
    if (status == QX_STATUS_SUCCESS) return true;
    CliAddError(&gOut, "QxGetLineInfo failed. status=%d", static_cast<int>(status));
    return false;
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

int RunLineTest(uint32_t testId, unsigned timeslots) {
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
        CliAddError(&gOut, "invalid test topology");
        return -1;
    }

    QxDeviceInfo devInfo;
    memset(&devInfo, 0, sizeof devInfo);
    devInfo.pLineCtx = &gLineCtx;
    QxGetDeviceInfo(&devInfo);
    const unsigned slots = devInfo.deviceType == QX_DEV_TOVO_SERIES ? 0 : timeslots;
    gRun.timeslotsReserved = false;
    if (slots != 0 && linerun::ReserveTimeslots(kBrixProgram, slots, gSettings.paramHandle,
                                                gSettings.timeoutMs) != 0) {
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
    linerun::TestStarting(kBrixProgram);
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

void ReleaseTimeslots() { linerun::ReleaseTimeslots(kBrixProgram); }

int AbortRunningTest() { return linerun::AbortRunningTest(kBrixProgram); }

void InstallSignalHandlers() { linerun::InstallSignalHandlers(kBrixProgram); }

}  // namespace brixcli
