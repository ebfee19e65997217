// Monitor IV (test 13, also the MonitorIv block that other tests nest): one
// reading of a voltage or current of the line circuit in the feed state the
// line is in, when that state allows it. Line voltages (test 306): the line
// set to standby, the DC drive voltage of each lead read with the block.
#include <cstring>

#include "found_line_state.h"
#include "linetest/brix_blocks.h"
#include "monitor_iv_scratch.h"
#include "test_frame.h"

using namespace brix;

namespace {

using Monitor = QxtlMonitorIvTestScratchType;

enum : uint16_t {
    kLineState = 0,
    kRingConfig = 1,
    kRingConfigRead = 2,
    kPrepare = 3,
    kMonitor = 4,
    kReading = 5,
    kEnd = 6,
    kErrorEnding = 7,
    kErrorConclude = 8,
    kErrorConcludeAgain = 9,
    kErrorPrepared = 10,
    kReport = 11,
    kNestedDone = 12,
    kDone = 13,
    kDoneAgain = 14,  // the normal conclude sent once more after a refusal
};

Monitor &MonitorOf(BrixTestContext *ctx) { return TestScratch<Monitor>(ctx->pHeap); }

// Statuses of the monitor step after which the reading stands.
constexpr uint32_t kAccepted = StatusSet({QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_LINE_NOT_READY,
                                          QX_TEST_STATUS_VOUT_OOR, QX_TEST_STATUS_ABORTED});

bool IsAc(uint32_t type) { return type == QXTL_TYPE_AC || type == QXTL_TYPE_AC_NOFILT; }
bool IsVoltage(uint32_t meas) { return meas <= QXTL_MEAS_VAB; }

QxtlStatusType MonitorWithResults(BrixTestContext *ctx, QxtlStatusType status) {
    const Monitor &m = MonitorOf(ctx);
    QxtlMonitorIvTestResultsType &r = TestResults<QxtlMonitorIvTestResultsType>(ctx->pResults);
    r.vOut = m.vOut;
    r.iOut = m.iOut;
    r.saturationDetected = m.saturationDetected;
    r.invalidLineState = m.invalidLineState;
    return status;
}

// At top level it prepares (argument 0) and concludes the device's test
// mode itself; it only reads the event mask, so there is none to put back.
// Nested, after its error ending it prepares the device again for its
// parent with the argument its parent gave it. The normal conclude's answer
// is taken as the monitor step's.
constexpr TestFrame kMonitorFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_MONITOR_IV, MonitorWithResults, kDone, kNestedDone);
    f.states.doneAgain = kDoneAgain;
    f.concludeRule = AcceptedAsSteps(kAccepted);
    f.states.ErrorEnding(kErrorEnding, kErrorConclude, kErrorConcludeAgain, kErrorPrepared);
    f.restoresEventMask = false;
    f.nestedAfterError = NestedAfterError::kPreparesAgainKeepsMaskThenReports;
    return f;
}();

// Where the line state sends the reading: on, to the ringing configuration
// (a current in a ringing state), or nowhere.
enum class Gate { kMeasure, kRingConfig, kInvalid };

Gate GateOf(uint32_t meas, uint32_t lineState) {
    const bool ringing = lineState == QX_LINE_RINGING || lineState == QX_LINE_RINGING_POLREV;
    if (IsVoltage(meas)) return lineState == QX_LINE_DISABLED ? Gate::kInvalid : Gate::kMeasure;
    if (ringing) return Gate::kRingConfig;
    const bool invalid = meas == QXTL_MEAS_IMT
                             ? IsOneOf(lineState, {QX_LINE_DISCONNECT, QX_LINE_DISABLED,
                                                   QX_LINE_TIP_OPEN, QX_LINE_RING_OPEN})
                             : IsOneOf(lineState, {QX_LINE_DISCONNECT, QX_LINE_DISABLED});
    return invalid ? Gate::kInvalid : Gate::kMeasure;
}

QxtlStatusType SendMonitorStep(BrixTestContext *ctx, const Monitor &m) {
    QxTestMonitorIvArgsType a{};
    a.noFilter = (m.type == QXTL_TYPE_DC_NOFILT || m.type == QXTL_TYPE_AC_NOFILT) ? 1 : 0;
    // Samples at 2000 per second.
    a.measSamples =
        ConvertFloatToUint16(static_cast<float>(static_cast<double>(m.intTime) * 2000.0 - 1.0));
    a.settleSamples = ConvertFloatToUint16(m.stlTime * 2000.0f);
    a.type = IsAc(m.type) ? QX_TEST_TYPE_AC : QX_TEST_TYPE_DC;
    a.measurement = m.meas;
    return SendMonitorIv(ctx, a);
}

void TakeReading(const BrixTestHeap *heap, Monitor &m, const TestEventArg *arg) {
    int32_t x = ResultI16(arg, QX_TEST_MONITOR_IV_CODE_OFFSET);
    // An AC reading is an unsigned RMS code.
    if (IsAc(m.type) && x < 0) x += 65536;
    if (CompletionStatus(arg) == QX_TEST_STATUS_VOUT_OOR) {
        m.saturationDetected = 1;
        return;
    }
    const float code = static_cast<float>(x);
    switch (m.meas) {
        case QXTL_MEAS_VA:
            m.vOut = code * heap->vScaleA / 32768.0f;
            break;
        case QXTL_MEAS_VB:
            m.vOut = code * heap->vScaleB / 32768.0f;
            break;
        case QXTL_MEAS_VAB:
            m.vOut = code * heap->vScaleDiff / 32768.0f;
            break;
        case QXTL_MEAS_IMT:
            m.iOut = code * heap->iScaleImt / 32768.0f;
            break;
        default:
            m.iOut = static_cast<float>(x * 0.1 / 32768.0);
            break;
    }
}

bool InMonitorStep(uint16_t state) { return state >= kMonitor && state <= kEnd; }

}  // namespace

extern "C" {

QxtlStatusType QxtlMonitorIvTestVariableInit(BrixTestContext *pCtx, float stlTime, float intTime,
                                             uint32_t type, uint32_t meas, uint8_t prepareArg) {
    const auto inTime = [](float t) { return t >= 0.0f && t <= 8.0f; };
    if (!inTime(stlTime) || !inTime(intTime) || type > QXTL_TYPE_AC_NOFILT || meas > QXTL_MEAS_ILG)
        return QXTL_STATUS_ERROR_INVALID_ARG;
    Monitor &m = MonitorOf(pCtx);
    std::memset(&m, 0, sizeof m);
    m.stlTime = stlTime;
    m.intTime = intTime;
    m.type = type;
    m.meas = meas;
    m.prepareArg = prepareArg;
    m.vOut = QXTL_VOLTAGE_NOT_MEASURED;
    m.iOut = QXTL_CURRENT_NOT_MEASURED;
    m.state = kLineState;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxtlMonitorIvTestInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const QxtlMonitorIvTestInputType *>(pCtx->pInputs);
    const QxtlStatusType setup =
        QxtlMonitorIvTestVariableInit(pCtx, in->stlTime, in->intTime, in->type, in->meas, 0);
    if (setup != QXTL_STATUS_RUNNING) return setup;
    pCtx->pHeap->runningTestId = QXTL_TID_MONITOR_IV;
    // The answer starts the handler.
    return GetEventMaskWrapper(pCtx, 1);
}

QxtlStatusType QxtlMonitorIvTestHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Monitor &m = MonitorOf(pCtx);
    BrixTestHeap *heap = pCtx->pHeap;
    FrameRun frame(kMonitorFrame, pCtx, pArg, m.state, &m.errorStatus, &m.thermalFault,
                   &m.prepareArg);

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    const ThermalFault thermal = ThermalFaultOf(pArg);
    if (thermal == ThermalFault::kCleared) return QXTL_STATUS_RUNNING;
    if (thermal == ThermalFault::kRaised) {
        m.thermalFault = 1;
        if (!InMonitorStep(m.state)) {
            m.state = kReport;
            return QXTL_STATUS_RUNNING;
        }
        m.state = kErrorEnding;
    } else if (IsStepCompletion(pArg)) {
        if (CompletionStopsHere(heap, pArg, &st)) return st;
        const uint32_t status = CompletionStatus(pArg);
        if (!frame.JudgesTheAnswer() && !StatusIn(status, kAccepted)) {
            m.errorStatus = status;
            m.state = InMonitorStep(m.state) ? kErrorEnding : kReport;
        }
    }

    for (;;) {
        switch (m.state) {
            case kLineState: {
                uint32_t lineState = 0;
                if ((st = QxGetLineStateWrapper(pCtx, &lineState)) != QXTL_STATUS_RUNNING)
                    return st;
                const Gate g = GateOf(m.meas, lineState);
                if (g == Gate::kInvalid) m.invalidLineState = 1;
                m.state = g == Gate::kInvalid ? kEnd : g == Gate::kMeasure ? kPrepare : kRingConfig;
                continue;
            }
            case kRingConfig:
                m.state = kRingConfigRead;
                return ReadRingConfigWrapper(pCtx);
            case kRingConfigRead: {
                const uint8_t *config = AnswerData(pArg);
                if (config == nullptr) return QXTL_STATUS_RUNNING;
                // Byte 6 of the ringing configuration, bit 0.
                if (config[6] & 1u) {
                    m.invalidLineState = 1;
                    m.state = kEnd;
                } else {
                    m.state = kPrepare;
                }
                continue;
            }
            case kPrepare:
                m.state = kMonitor;
                if (frame.TopLevel()) return SendPrepare(pCtx, 0);
                continue;
            case kMonitor:
                m.state = kReading;
                return SendMonitorStep(pCtx, m);
            case kReading:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                TakeReading(heap, m, pArg);
                m.state = kEnd;
                continue;
            case kEnd:
                // A run at top level that never prepared the device has
                // nothing to conclude.
                if (frame.TopLevel() && (heap->restoreFlags & RESTORE_TEST_PREPARED) == 0) {
                    m.state = kDone;
                    return MonitorWithResults(pCtx, QXTL_STATUS_DONE);
                }
                return frame.Finish();
            case kReport:
                return KeptOrAbortedError(pCtx, m.errorStatus, m.thermalFault);
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"

// ---- test 306 -------------------------------------------------------------------

namespace {

using LineV = QxtlGetLineVoltageScratchType;

enum : uint16_t {
    kLvEvMasks = 0,
    kLvRelays = 1,
    kLvStandby = 2,
    kLvMeasureA = 3,
    kLvTakeA = 4,
    kLvMeasureB = 5,
    kLvTakeB = 6,
    kLvDiff = 7,
    kLvConclude = 8,
    kLvErrorEnding = 9,
    kLvErrorConclude = 10,
    kLvReport = 11,
    kLvNestedDone = 12,
    kLvDone = 13,
    kLvDoneAgain = 14,          // the normal conclude sent once more after a refusal
    kLvErrorConcludeAgain = 15  // the error ending's conclude sent once more
};

enum : uint32_t { kChildMonitor = 2 };
constexpr NestedChild kChildRows[] = {
    {kRunSetEvMasks, QxtlSetEvMasksHandler},
    {kChildMonitor, QxtlMonitorIvTestHandler},
};
constexpr NestedChildren kChildren{kChildRows};

LineV &LineVOf(BrixTestContext *ctx) { return TestScratch<LineV>(ctx->pHeap); }

QxtlStatusType LineVWithResults(BrixTestContext *ctx, QxtlStatusType status) {
    TestResults<QxtlGetLineVoltageResultsType>(ctx->pResults) = LineVOf(ctx).results;
    return status;
}

// At top level the mask is put back and the test mode concluded, at the
// end and before its error ending's conclude; nested, its parent does both.
// It looks at no conclude's status: the completion ends the wait.
constexpr TestFrame kLineVFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_LINE_VOLTAGES, LineVWithResults, kLvDone, kLvNestedDone);
    f.states.doneAgain = kLvDoneAgain;
    f.states.ErrorEnding(kLvErrorEnding, kLvErrorConclude, kLvErrorConcludeAgain);
    f.concludeRule = kAnyConcludeAnswer;
    f.errorConcludeRule = kAnyConcludeAnswer;
    f.errorConclude = ErrorConclude::kAtTopLevel;
    f.restoresMaskBeforeConclude = true;
    return f;
}();

}  // namespace

namespace brix {

// The line state the test found: it reads the line voltages in standby.
RestoreSources LineVoltageSavedValues(BrixTestContext *ctx) {
    return FoundLineStateOnly(LineVOf(ctx).foundLineState);
}

}  // namespace brix

extern "C" {

QxtlStatusType QxtlGetLineVoltageVariableInit(BrixTestContext *pCtx) {
    LineV &t = LineVOf(pCtx);
    std::memset(&t.results, 0, sizeof t.results);
    t.results.vADrive = t.results.vBDrive = t.results.vABDrive = QXTL_VOLTAGE_NOT_MEASURED;
    t.state = kLvEvMasks;
    t.child = 0;
    t.savedError = 0;
    t.savedThermal = 0;
    pCtx->pHeap->thermalFaultDelivery = 1;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxtlGetLineVoltageInit(BrixTestContext *pCtx) {
    const QxtlStatusType setup = QxtlGetLineVoltageVariableInit(pCtx);
    return StartAtTopLevel(pCtx, ReadFoundLineState(pCtx, setup, &LineVOf(pCtx).foundLineState),
                           QXTL_TID_LINE_VOLTAGES, 0);
}

QxtlStatusType QxtlGetLineVoltageHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    LineV &t = LineVOf(pCtx);
    QxtlGetLineVoltageResultsType &r = t.results;
    FrameRun frame(kLineVFrame, pCtx, pArg, t.state, &t.savedError, &t.savedThermal);

    const uint32_t running = t.child;
    NestedStep step = kChildren.Forward(pCtx, pArg, t.child);
    // A failing MonitorIv run hands its error to this test's error ending.
    const auto keepMonitorError = [&] {
        t.savedError = pCtx->pResults->area.error.errorCode;
        t.savedThermal = pCtx->pResults->area.error.thermalFaultDetected;
        t.state = kLvErrorEnding;
    };
    if (step.Returns()) {
        if (running != kChildMonitor || step.Status() != QXTL_STATUS_ERROR_QX_TEST)
            return step.Status();
        keepMonitorError();
    } else if (step.NoChild()) {
        const ThermalFault thermal = ThermalFaultOf(pArg);
        if (thermal == ThermalFault::kCleared) return QXTL_STATUS_RUNNING;
        if (thermal == ThermalFault::kRaised) {
            // Reported as the other tests report one: status aborted, the
            // thermal fault detected.
            t.savedThermal = 1;
            if (t.state > kLvDiff) {
                t.state = kLvReport;
                return QXTL_STATUS_RUNNING;
            }
            t.state = kLvErrorEnding;
        }
    }

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    const auto measure = [&](uint32_t meas, uint16_t next) -> bool {
        t.state = next;
        step = kChildren.Start(
            pCtx, pArg, t.child, kChildMonitor,
            QxtlMonitorIvTestVariableInit(pCtx, 0.05f, 0.1f, QXTL_TYPE_DC, meas, 0));
        if (!step.Returns()) return false;
        if (step.Status() == QXTL_STATUS_ERROR_QX_TEST) {
            keepMonitorError();
            return false;
        }
        st = step.Status();
        return true;
    };
    const QxtlMonitorIvTestResultsType &monitor =
        TestResults<QxtlMonitorIvTestResultsType>(pCtx->pResults);

    for (;;) {
        switch (t.state) {
            case kLvEvMasks:
                t.state = kLvRelays;
                step = kChildren.StartSetEvMasks(pCtx, pArg, t.child, kRunSetEvMasks,
                                                 frame.TopLevel());
                if (step.Returns()) return step.Status();
                continue;
            case kLvRelays:
                if ((st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL)) != QXTL_STATUS_RUNNING)
                    return st;
                r.loopDisconnectedForTest = 0;
                t.state = kLvStandby;
                continue;
            case kLvStandby:
                if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_STANDBY)) != QXTL_STATUS_RUNNING)
                    return st;
                t.state = kLvMeasureA;
                continue;
            case kLvMeasureA:
                if (measure(QXTL_MEAS_VA, kLvTakeA)) return st;
                continue;
            case kLvTakeA:
                r.vADrive = monitor.vOut;
                if (monitor.saturationDetected) r.saturationDetectedA = 1;
                t.state = kLvMeasureB;
                continue;
            case kLvMeasureB:
                if (measure(QXTL_MEAS_VB, kLvTakeB)) return st;
                continue;
            case kLvTakeB:
                r.vBDrive = monitor.vOut;
                if (monitor.saturationDetected) r.saturationDetectedB = 1;
                t.state = kLvDiff;
                continue;
            case kLvDiff:
                r.vABDrive = (r.saturationDetectedA || r.saturationDetectedB)
                                 ? QXTL_VOLTAGE_NOT_MEASURED
                                 : r.vADrive - r.vBDrive;
                t.state = kLvConclude;
                continue;
            case kLvConclude:
                return frame.Finish();
            case kLvReport:
                return KeptOrAbortedError(pCtx, t.savedError, t.savedThermal);
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
