// The line-test runner: opens the extension's line, takes the calibration
// record and the built-in topology of the line's termination, reserves two
// PCM timeslots for the tests that need them, starts the test and feeds it
// the device's events until it ends. The timeslots, the abort and the
// signal handler are the routines both line-test programs share
// (apps/common), over this program's record.
#include <stdio.h>
#include <string.h>

#include "arnocli.h"

namespace arnocli {

linerun::RunState gRun;
QxDeviceContext gDevCtx;
QxDeviceObject gDevObj;
QxLineContext gLineCtx;
QxLineObject gLineObj;
ArnoInputArea gInputs;
ArnoTestResults gResults;
ArnoTestHeap gHeap;
ArnoTestContext gContext;

// Elements 0 to 8; the last two are the f32 nearest to 15 nF.
const ArnoTopology ArnoTopologyDefault = {
    {5022.8125f, 3010.0f, 75000.0f, 6040.0f, 150000.0f, 200000.0f, 200000.0f, 1.5e-08f, 1.5e-08f}};
const ArnoTopology ArnoTopologyTestBus = ArnoTopologyDefault;

namespace {

constexpr uint16_t kEventFifoBytes = 2048;
constexpr unsigned kTimeslots = 2;

QxDeviceContext *gDevCtxList[1] = {&gDevCtx};

QxtlStatusType AbortArnoTest() { return QxtlAbortTest(&gContext); }
QxtlStatusType HandleArnoEvent(TestEventArg *pair) { return QxtlEventHandler(&gContext, pair); }

// What the runner routines that the line-test programs share need of this
// one.
const linerun::LineTestProgram kArnoProgram = {
    "ARNOCLI",        // top tag
    &gOut,            // output
    &gRun,            // run state
    &gLineCtx,        // the test's line
    gDevCtxList,      // and its device
    &gDevObj,         // whose object selects the PCM bus
    AbortArnoTest,    // QxtlAbortTest
    HandleArnoEvent,  // QxtlEventHandler
    PrintTestStatus,  // status lines
    false,            // an abort reports the status the library gave
    48,               // timeslots from 48
    51,               // to 51
    true,             // the library is asked to abort in every case
};

// The tests that need PCM timeslots: noise, trans-hybrid loss, the
// transmission and dialing self tests, the digit measurement, the howler,
// the tone generation, the dial tone's draw and break, the arbitrary tone
// and the signal-to-noise ratio.
constexpr uint32_t kTimeslotTests[] = {
    QXTL_ARNO_TID_NOISE,
    QXTL_ARNO_TID_TRANS_HYBRID_LOSS,
    QXTL_ARNO_TID_TRANSMISSION_SELF_TEST,
    QXTL_ARNO_TID_DIALING_SELF_TEST,
    QXTL_ARNO_TID_DTMF_PULSE_MSRMNT,
    QXTL_ARNO_TID_HOWLER_TEST,
    QXTL_ARNO_TID_TONE_GEN,
    QXTL_ARNO_TID_DRAW_BREAK_DIALTONE,
    QXTL_ARNO_TID_ARB_TONE,
    QXTL_ARNO_TID_SNR_QNTZ_DIST,
};

// The built-in topology of the line's termination; null after the error.
const ArnoTopology *SelectTopology() {
    QxLineInfo info;
    memset(&info, 0, sizeof info);
    info.pLineCtx = &gLineCtx;
    const QxStatusType status = QxGetLineInfo(&info);
    if (status != QX_STATUS_SUCCESS) {
        CliAddError(&gOut, "QxGetLineInfo failed. status=%d", static_cast<int>(status));
        return nullptr;
    }
    switch (info.termType) {
        case QX_TERM_FXS_GENERIC:
        case QX_TERM_FXS_CO_TL:
        case QX_TERM_FXS_RR:
        case QX_TERM_FXS_TO_TL:
            return &ArnoTopologyDefault;
        case QX_TERM_FXS_MOSK:
            return &ArnoTopologyTestBus;
        default:
            CliAddError(&gOut, "Invalid line termination type %d", static_cast<int>(info.termType));
            return nullptr;
    }
}

}  // namespace

int OpenLineByExtn(const char *text, uint16_t *extension, QxDeviceContext *devCtx,
                   QxDeviceObject *devObj, QxLineContext *lineCtx, QxLineObject *lineObj) {
    uint32_t value = 0;
    if (!CliGetValueU("extn", text, &value, 0, 65535)) return -1;
    *extension = static_cast<uint16_t>(value);
    KWrapLineIdInfo info;
    memset(&info, 0, sizeof info);
    const QxStatusType status = KWrapGetLineIdInfo(*extension, &info);
    if (status == QX_STATUS_INVALID_ARG) {
        fprintf(stderr, "  extension %i not found in the qxapi driver\n",
                static_cast<int>(*extension));
        return -1;
    }
    if (status != QX_STATUS_SUCCESS) {
        fprintf(stderr, "  unable to access qxapi driver\n");
        return -1;
    }
    if (KWrapOpenDevice(info.deviceId, info.deviceType, kEventFifoBytes, 0, devCtx, devObj) != 0) {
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

bool NeedsTimeslots(uint32_t testId) {
    for (uint32_t id : kTimeslotTests)
        if (id == testId) return true;
    return false;
}

int RunLineTest(uint32_t testId) {
    const bool calTest = testId == QXTL_ARNO_TID_CALIBRATE;
    if (!calTest) {
        if (gSettings.calSource == CalSourceKind::kNone)
            gCalCoeffs.calibrated = 0;
        else if (ReadCalFile(false) != 0)
            return -1;
    }
    ArnoCalCoeffs *calibration = calTest || gCalCoeffs.calibrated != 0 ? &gCalCoeffs : nullptr;
    const ArnoTopology *topology = SelectTopology();
    if (!topology) {
        CliAddError(&gOut, "invalid test topology");
        return -1;
    }

    gRun.timeslotsReserved = false;
    if (NeedsTimeslots(testId) &&
        linerun::ReserveTimeslots(kArnoProgram, kTimeslots, gSettings.paramHandle,
                                  gSettings.timeoutMs) != 0) {
        // What was taken goes back on this path too.
        ReleaseTimeslots();
        return -1;
    }

    timeval start;
    CliNow(&start);
    linerun::TestStarting(kArnoProgram);
    int status = static_cast<int>(QxtlRunTest(&gLineCtx, testId, gSettings.paramHandle, topology,
                                              &gInputs, calibration, &gResults, &gHeap, &gContext));
    // Every event goes to the library: there is no line filter.
    while (status == QXTL_STATUS_RUNNING || status == QXTL_STATUS_RESULTS_AVAILABLE) {
        if (!linerun::TakeNextEvent(kArnoProgram, gSettings.timeoutMs * 1000u)) {
            CliAddError(&gOut, "timed out waiting for event");
            return AbortRunningTest();
        }
        status =
            static_cast<int>(QxtlEventHandler(&gContext, linerun::HandOverHeldEvent(kArnoProgram)));
    }
    gRun.testRunning = false;
    timeval end;
    CliNow(&end);
    ReleaseTimeslots();
    CliXAddNameValueData(&gOut, "elapseTime", "%li ms", static_cast<long>(ElapsedMs(&end, &start)));
    return status;
}

int AbortRunningTest() { return linerun::AbortRunningTest(kArnoProgram); }

void ReleaseTimeslots() { linerun::ReleaseTimeslots(kArnoProgram); }

void InstallSignalHandlers() { linerun::InstallSignalHandlers(kArnoProgram); }

void PrintTestStatus(int status) {
    if (status == -1) return;
    PrintLutValue("qxtlStatus", ArnoStatusTypeLut, status);
    if (status == QXTL_STATUS_ERROR_QX_GENERAL)
        PrintLutValue("qxStatus", QxStatusTypeLut, static_cast<int32_t>(gResults.area.errorCode));
    else if (status == QXTL_STATUS_ERROR_QX_TEST)
        PrintLutValue("qxTestStatus", QxTestStatusTypeLut,
                      static_cast<int32_t>(gResults.area.errorCode));
}

}  // namespace arnocli
