// Test 212, the CPE splitter and IAD detection: a customer-premises
// splitter or integrated access device shows across tip and ring as a
// zener-like element (nominal 6.2 V or 6.8 V) with a resistance and a
// capacitance behind it. In the susceptance mode two nested susceptance
// runs at 12.5 Hz, 5 V and 20 V between the leads, give the change of the
// tip-ring admittance that the element makes once it conducts: its series
// resistance and capacitance. In the slope mode, on a line found on hook,
// the non-linear termination block's ramp gives the knee voltage, the
// capacitance and the resistance. It runs at top level only.
#include "found_line_state.h"
#include "knee_detection.h"
#include "linetest/brix_capacitance.h"
#include "non_linear_term_scratch.h"
#include "resistance_rules.h"
#include "series_rc.h"
#include "susceptance_scratch.h"
#include "test_frame.h"

using namespace brix;

namespace {

enum : uint16_t {
    kLowSusceptance = 1,
    kHighSusceptance = 2,
    kSignature = 3,
    kHookStatus = 4,
    kOnHook = 5,
    kEventMask = 6,
    kEventsEnabled = 7,
    kSettle = 8,
    kNonLinear = 9,
    kEnd = 10,
    kErrorEnding = 11,
    kErrorConclude = 12,
    kDone = 15,
    kDoneAgain = 16,           // the frame's: the normal conclude sent once more
    kErrorConcludeAgain = 17,  // the frame's: the abort conclude sent once more
};

enum : uint32_t { kRunSusceptance = 3, kRunNonLinear = 4 };

constexpr NestedChild kChildRows[] = {
    {kRunSusceptance, QxtlSusceptanceHandler},
    {kRunNonLinear, QxtlNonLinearTermHandler},
};
constexpr NestedChildren kChildren{kChildRows};

constexpr float kFrequency = 12.5f;

struct QxtlCpeSplitterIadDetScratchType {
    union {
        QxtlSusceptanceScratchType susceptance;
        QxtlNonLinearTermScratchType nonLinear;
    } children;  // at the start of the area, one at a time
    uint16_t state;
    uint32_t zener, mode;
    int16_t *captureBuf;
    uint32_t child;
    QxtlCpeSplitterIadDetResultsType image;
    float gtr5, btr5, gtr20, btr20;
    uint32_t savedErrorCode;
    uint32_t foundLineState;  // for the restore machine
};
using Scratch = QxtlCpeSplitterIadDetScratchType;

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

// The steps' statuses after which the test goes on.
constexpr uint32_t kAccepted = StatusSet({QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_TESTING,
                                          QX_TEST_STATUS_ABORTED, QX_TEST_STATUS_INTERNAL_ERROR});

constexpr TestFrame kFrame = [] {
    TestFrame f =
        FrameOf(QXTL_TID_CPE_SPLITTER_IAD, CopiesResults<Scratch, &Scratch::image>, kDone);
    // The normal conclude's answer is taken as the steps'.
    f.states.doneAgain = kDoneAgain;
    f.concludeRule = AcceptedAsSteps(kAccepted);
    f.states.ErrorEnding(kErrorEnding, kErrorConclude, kErrorConcludeAgain);
    f.restoresMaskBeforeConclude = true;
    // A nested block that failed with no device status to report (its
    // thermal-fault ending): DONE with what was found.
    f.afterThermalFault = AfterThermalFault::kReportsResults;
    return f;
}();

// The ramp of each nominal knee.
struct Ramp {
    float vSearch, vRamp, rampTime, holdTime;
};
constexpr Ramp k6p2Ramp{5.2f, 30.0f, 0.5f, 0.3f};
constexpr Ramp k6p8Ramp{5.8f, 22.0f, 0.3f, 0.1f};

QxtlStatusType StartSusceptance(BrixTestContext *ctx, float vDiff) {
    return QxtlSusceptanceInitNested(ctx, 20.0f, vDiff, 0.08f, kFrequency, 0);
}

// A susceptance run's end: its flags end the measuring.
void TakeSusceptance(BrixTestContext *ctx, Scratch &s) {
    const auto &r = TestResults<QxtlSusceptanceResultsType>(ctx->pResults);
    s.image.thermalFaultDetected = r.thermalFaultDetected;
    if (r.saturationDetected) s.image.invalidSignature = 1;
    if (r.invalidVoltageRange) s.image.invalidVoltageRange = 1;
    if (r.saturationDetected || r.invalidVoltageRange || r.thermalFaultDetected) s.state = kEnd;
}

void StoreSusceptance(BrixTestContext *ctx, Scratch &s, bool high) {
    const auto &r = TestResults<QxtlSusceptanceResultsType>(ctx->pResults);
    (high ? s.gtr20 : s.gtr5) = r.gtr;
    (high ? s.btr20 : s.btr5) = r.btr;
}

// The element's series resistance and capacitance from the change of the
// tip-ring admittance between the runs.
void Signature(Scratch &s) {
    s.image.zenerVoltage = QXTL_IMPEDANCE_NOT_MEASURED;
    s.image.rab = QXTL_IMPEDANCE_NOT_MEASURED;
    s.image.cab = QXTL_CAP_NA;
    for (float x : {s.gtr5, s.btr5, s.gtr20, s.btr20})
        if (IsNotMeasured(x)) return;
    const SeriesRc rc = SeriesRcFromAdmittance(s.gtr20 - s.gtr5, s.btr20 - s.btr5, kFrequency);
    s.image.rab = rc.r;
    s.image.cab = rc.c;
}

QxtlStatusType StartNonLinear(BrixTestContext *ctx, const Scratch &s) {
    const Ramp &r = s.zener == QXTL_ZENER_6P2V ? k6p2Ramp : k6p8Ramp;
    return QxtlNonLinearTermVariableInit(ctx, r.vSearch, QXTL_BATT_HIGH, 1, r.vRamp, r.rampTime,
                                         r.holdTime, QX_TEST_SPEED_LOW, 2.0f, 10, s.captureBuf);
}

void TakeNonLinear(BrixTestContext *ctx, Scratch &s) { TakeKneeFindings(ctx->pResults, s.image); }

void TakeChild(BrixTestContext *ctx, Scratch &s, uint32_t which) {
    if (which == kRunSusceptance) TakeSusceptance(ctx, s);
    if (which == kRunNonLinear) TakeNonLinear(ctx, s);
}

void KeepChildError(BrixTestContext *ctx, Scratch &s) {
    KeepErrorDetail(ctx, s.savedErrorCode, s.image.thermalFaultDetected);
    s.state = kErrorEnding;
}

}  // namespace

extern "C" {

QxtlStatusType QxtlCpeSplitterIadDetVariableInit(BrixTestContext *pCtx, uint32_t zener,
                                                 uint32_t mode, int16_t *captureBuf) {
    Scratch &s = ScratchOf(pCtx);
    s.image = QxtlCpeSplitterIadDetResultsType{};
    s.image.rab = s.image.zenerVoltage = QXTL_IMPEDANCE_NOT_MEASURED;
    s.image.cab = QXTL_CAP_NA;
    s.gtr5 = s.btr5 = s.gtr20 = s.btr20 = QXTL_IMPEDANCE_NOT_MEASURED;
    s.savedErrorCode = 0;
    s.child = 0;
    if ((mode != QXTL_CPE_MODE_SUSCEPTANCE && mode != QXTL_CPE_MODE_SLOPE) ||
        (zener != QXTL_ZENER_6P2V && zener != QXTL_ZENER_6P8V))
        return QXTL_STATUS_ERROR_INVALID_ARG;
    s.state = mode == QXTL_CPE_MODE_SUSCEPTANCE ? kLowSusceptance : kHookStatus;
    pCtx->pHeap->thermalFaultDelivery = 1;
    s.zener = zener;
    s.mode = mode;
    // Not checked here: the non-linear termination block refuses a null
    // buffer in the slope mode.
    s.captureBuf = captureBuf;
    return QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL);
}

}  // extern "C"

namespace brix {

// The line state the test found: the slope mode sets the line up for the
// non-linear termination block.
RestoreSources CpeSplitterIadDetSavedValues(BrixTestContext *ctx) {
    return FoundLineStateOnly(ScratchOf(ctx).foundLineState);
}

}  // namespace brix

extern "C" {

QxtlStatusType QxtlCpeSplitterIadDetInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const QxtlCpeSplitterIadDetInputType *>(pCtx->pInputs);
    const QxtlStatusType setup =
        QxtlCpeSplitterIadDetVariableInit(pCtx, in->zener, in->mode, in->captureBuf);
    return StartAtTopLevel(pCtx, ReadFoundLineState(pCtx, setup, &ScratchOf(pCtx).foundLineState),
                           QXTL_TID_CPE_SPLITTER_IAD);
}

QxtlStatusType QxtlCpeSplitterIadDetHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    BrixTestHeap *heap = pCtx->pHeap;
    FrameRun frame(kFrame, pCtx, pArg, s.state, &s.savedErrorCode, &s.image.thermalFaultDetected);
    QxtlStatusType st = QXTL_STATUS_RUNNING;

    const NestedStep step = kChildren.ForwardTaking(
        pCtx, pArg, s.child, [&](uint32_t which) { TakeChild(pCtx, s, which); },
        [&](uint32_t) { KeepChildError(pCtx, s); });
    if (step.Returns()) return step.Status();
    if (step.NoChild()) {
        if (IsStepCompletion(pArg)) {
            if (CompletionStopsHere(heap, pArg, &st)) return st;
            const uint32_t status = CompletionStatus(pArg);
            if (!frame.JudgesTheAnswer() && !StatusIn(status, kAccepted))
                return TestStepError(pCtx, status, 0);
        } else if (const ThermalFault t = ThermalFaultOf(pArg); t != ThermalFault::kNone) {
            if (t == ThermalFault::kCleared || s.image.thermalFaultDetected == 1)
                return QXTL_STATUS_RUNNING;
            st = QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT);
            if ((heap->restoreFlags & RESTORE_TEST_PREPARED) == 0 || st != QXTL_STATUS_RUNNING)
                return st;
            s.image.thermalFaultDetected = 1;
            s.state = kEnd;
            return QXTL_STATUS_RUNNING;
        }
    }

    const auto start = [&](uint32_t which, QxtlStatusType setup) {
        return kChildren.StartTaking(
            pCtx, pArg, s.child, which, setup, [&] { TakeChild(pCtx, s, which); },
            [&] { KeepChildError(pCtx, s); }, &st);
    };
    for (;;) {
        switch (s.state) {
            case kLowSusceptance:
                s.state = kHighSusceptance;
                if (start(kRunSusceptance, StartSusceptance(pCtx, 5.0f))) return st;
                continue;
            case kHighSusceptance:
                StoreSusceptance(pCtx, s, false);
                s.state = kSignature;
                if (start(kRunSusceptance, StartSusceptance(pCtx, 20.0f))) return st;
                continue;
            case kSignature:
                StoreSusceptance(pCtx, s, true);
                Signature(s);
                s.state = kEnd;
                continue;
            case kHookStatus:
                s.state = kOnHook;
                return SendHookCheck(pCtx);
            case kOnHook:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                if (AnswersOffHook(pArg)) {
                    s.image.invalidSignature = 1;
                    s.state = kEnd;
                    continue;
                }
                s.state = kEventMask;
                continue;
            case kEventMask:
                s.state = kEventsEnabled;
                return GetEventMaskWrapper(pCtx, 1);
            case kEventsEnabled:
                if (!EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION))
                    return QXTL_STATUS_RUNNING;
                if ((st = QxEventEnableWrapper(pCtx, pArg)) != QXTL_STATUS_RUNNING) return st;
                s.state = kSettle;
                continue;
            case kSettle:
                s.state = kNonLinear;
                return QxTimerWrapper(pCtx, 200);
            case kNonLinear:
                s.state = kEnd;
                if (start(kRunNonLinear, StartNonLinear(pCtx, s))) return st;
                continue;
            case kEnd:
                return frame.Finish();
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
