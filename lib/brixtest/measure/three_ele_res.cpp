// Test 5, three-element resistance: a general resistance measurement with
// automatic drive from the high battery, and, when that run saw a saturated
// current (or a thermal fault) at normal gain, a second stage with the very
// low resistance measurement, which takes over the resistances when its
// result is in range.
#include "found_line_state.h"
#include "linetest/brix_blocks.h"
#include "resistance_rules.h"
#include "test_frame.h"
#include "three_ele_res_scratch.h"

using namespace brix;

namespace {

using Scratch = Qxtl3ElementResistanceScratchType;
using Results = Qxtl3ElementResistanceResultsType;

enum : uint16_t {
    kEvMasks = 0,
    kGeneral = 1,
    kChoice = 2,
    kLoopCond = 3,
    kLowRes = 4,
    kErrorEnding = 5,
    kErrorConclude = 6,
    kFinish = 8,
    kNestedDone = 9,
    kDone = 10,
    kErrorConcludeAgain = 11,  // the error ending's conclude sent once more
};

// Device test statuses of its own steps after which the test goes on.
constexpr uint32_t kAcceptedStatuses = StatusSet({QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_ABORTED});

enum : uint32_t { kChildGeneral = 2, kChildLowRes = 3 };
constexpr NestedChild kChildRows[] = {
    {kRunSetEvMasks, QxtlSetEvMasksHandler},
    {kChildGeneral, QxtlGenResistanceHandler},
    {kChildLowRes, QxtlVeryLowResistanceHandler},
};
constexpr NestedChildren kChildren{kChildRows};

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

constexpr TestFrame kFrame = [] {
    TestFrame f =
        FrameOf(QXTL_TID_3ELE_RES, CopiesResults<Scratch, &Scratch::image>, kDone, kNestedDone);
    f.states.ErrorEnding(kErrorEnding, kErrorConclude, kErrorConcludeAgain);
    // Its stages conclude their own failures; the test concludes only the
    // test mode it prepared itself, at top level, with the event mask put
    // back first.
    f.errorConclude = ErrorConclude::kAtTopLevelWhenPrepared;
    f.restoresMaskBeforeConclude = true;
    return f;
}();

// Takes what the second stage gives once a child has ended.
void TakeChildResults(BrixTestContext *ctx, Scratch &s, uint32_t child) {
    Results &img = s.image;
    if (child == kChildGeneral) {
        const auto &g = TestResults<QxtlGenResistanceResultsType>(ctx->pResults);
        img.rtg = g.rtg, img.rrg = g.rrg, img.rtr = g.rtr, img.rGnd = g.rGnd;
        img.vTip = g.vTip, img.vRing = g.vRing;
        img.iTip = g.iTip, img.iRing = g.iRing, img.iDiff = g.iDiff;
        img.thermalFaultDetected = g.thermalFaultDetected;
        s.cmSatA = g.cmSaturationDetectedA;
        s.cmSatB = g.cmSaturationDetectedB;
        s.diffSat = g.diffSaturationDetected;
    } else if (child == kChildLowRes) {
        const auto &v = TestResults<QxtlVeryLowResistanceResultsType>(ctx->pResults);
        img.thermalFaultDetected = v.newThermalFaultDetected;
        img.vTip = v.vTipCalc;
        img.vRing = v.vRingCalc;
        if (v.outOfRange == 0) {
            img.rtg = v.rtg, img.rrg = v.rrg, img.rtr = v.rtr, img.rGnd = v.rGnd;
            img.iTip = v.iTip, img.iRing = v.iRing, img.iDiff = v.iDiff;
        }
    }
}

// A stage that failed with QXTL_STATUS_ERROR_QX_TEST: its error detail is
// kept for the test's own error ending.
void KeepStageError(BrixTestContext *ctx, Scratch &s) {
    s.savedErrorCode = ctx->pResults->area.error.errorCode;
    s.image.thermalFaultDetected = ctx->pResults->area.error.thermalFaultDetected;
    s.state = kErrorEnding;
}

// Starts a stage with the event in hand (s.state already names where the
// test goes on once it has ended). True with *status when the handler
// returns that; false when the test goes on at once.
bool StartStage(BrixTestContext *ctx, TestEventArg *arg, Scratch &s, uint32_t which,
                QxtlStatusType setup, QxtlStatusType *status) {
    return kChildren.StartTaking(
        ctx, arg, s.child, which, setup, [&] { TakeChildResults(ctx, s, which); },
        [&] { KeepStageError(ctx, s); }, status);
}

}  // namespace

namespace brix {

// The line state the test found: the very low resistance stage
// drives the line in the testing state and ends with it disconnected.
RestoreSources ThreeElementResSavedValues(BrixTestContext *ctx) {
    return FoundLineStateOnly(ScratchOf(ctx).foundLineState);
}

}  // namespace brix

extern "C" {

QxtlStatusType Qxtl3ElementResistanceVariableInit(BrixTestContext *pCtx, uint8_t impedance,
                                                  uint8_t frgnVi) {
    Scratch &s = ScratchOf(pCtx);
    s.impedance = impedance;
    s.frgnVi = frgnVi;
    Results &r = s.image;
    std::memset(&r, 0, sizeof r);
    for (float *f :
         {&r.rtg, &r.rrg, &r.rtr, &r.rGnd, &r.vTip, &r.vRing, &r.iTip, &r.iRing, &r.iDiff})
        *f = kNotMeasured;
    s.savedErrorCode = 0;
    s.cmSatA = s.cmSatB = s.diffSat = 0;
    pCtx->pHeap->thermalFaultDelivery = 1;
    const QxtlStatusType relays = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL);
    if (relays != QXTL_STATUS_RUNNING) return relays;
    s.child = 0;
    s.state = kEvMasks;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType Qxtl3ElementResistanceInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const Qxtl3ElementResistanceInputType *>(pCtx->pInputs);
    const QxtlStatusType setup =
        Qxtl3ElementResistanceVariableInit(pCtx, in->impedance, in->frgnVi);
    return StartAtTopLevel(pCtx, ReadFoundLineState(pCtx, setup, &ScratchOf(pCtx).foundLineState),
                           QXTL_TID_3ELE_RES);
}

QxtlStatusType Qxtl3ElementResistanceHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    BrixTestHeap *heap = pCtx->pHeap;
    FrameRun frame(kFrame, pCtx, pArg, s.state, &s.savedErrorCode, &s.image.thermalFaultDetected);

    NestedStep step = kChildren.ForwardTaking(
        pCtx, pArg, s.child, [&](uint32_t which) { TakeChildResults(pCtx, s, which); },
        [&](uint32_t) { KeepStageError(pCtx, s); });
    if (step.Returns()) return step.Status();
    const ThermalFault thermal = ThermalFaultOf(pArg);
    if (step.NoChild() && thermal != ThermalFault::kNone) {
        if (thermal == ThermalFault::kCleared) return QXTL_STATUS_RUNNING;
        heap->thermalFaultDelivery = 0;
        if (s.state > kGeneral) return QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT);
        const QxtlStatusType st = QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT);
        if (st != QXTL_STATUS_RUNNING) return st;
        s.image.thermalFaultDetected = 1;
        s.state = kLoopCond;
        return QXTL_STATUS_RUNNING;
    }
    if (step.NoChild()) frame.KeepsRefusedStep(kAcceptedStatuses);

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    for (;;) {
        switch (s.state) {
            case kEvMasks:
                s.state = kGeneral;
                step = kChildren.StartSetEvMasks(pCtx, pArg, s.child, kRunSetEvMasks,
                                                 frame.TopLevel());
                if (step.Returns()) return step.Status();
                continue;
            case kGeneral: {
                const uint8_t g = s.impedance != 0 ? QXTL_GAIN_HIGH : QXTL_GAIN_NORM;
                const QxtlStatusType setup =
                    QxtlGenResVariableInit(pCtx, 0.0f, 0.0f, 0.0f, QXTL_VOLTAGE_MODE_AUTO, g, 0.1f,
                                           0.06f, QXTL_BATT_HIGH, s.frgnVi, g, 0, 0);
                s.state = kChoice;
                if (StartStage(pCtx, pArg, s, kChildGeneral, setup, &st)) return st;
                continue;
            }
            case kChoice: {
                const bool anySat = s.cmSatA || s.cmSatB || s.diffSat;
                const bool thermal = s.image.thermalFaultDetected == 1;
                const bool second =
                    !(s.impedance == 1 && !thermal && anySat) && (anySat || thermal);
                s.state = second ? kLoopCond : kFinish;
                continue;
            }
            case kLoopCond:
                s.state = kLowRes;
                return QxGetLoopCondWrapper(pCtx);
            case kLowRes: {
                if (!EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_LOOP))
                    return QXTL_STATUS_RUNNING;
                const QxtlStatusType setup = QxtlVeryLowResistanceVariableInit(
                    pCtx, 0, 1, s.image.thermalFaultDetected, s.cmSatA, s.cmSatB, s.diffSat, 0,
                    QXTL_VOLTAGE_NOT_MEASURED, QXTL_VOLTAGE_NOT_MEASURED, 0.1f);
                s.state = kFinish;
                if (StartStage(pCtx, pArg, s, kChildLowRes, setup, &st)) return st;
                continue;
            }
            case kFinish:
                return frame.Finish();
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
