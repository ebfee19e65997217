// Test 1000, six-element resistance with input voltages. Each lead has a
// path to ground and one to a battery (the high battery, the source of any
// foreign DC voltage), besides the tip-ring and ring-tip paths. The test
// measures the three-element network (or, reversed, the four-element one
// at 150 V), takes the leads' open-circuit DC voltages from the caller or
// measures them, derives the source voltage behind each lead's resistance
// to ground and splits that resistance into its ground and battery parts.
#include "found_line_state.h"
#include "linetest/brix_blocks.h"
#include "resistance_rules.h"
#include "six_ele_res_scratch.h"
#include "test_frame.h"

using namespace brix;

namespace {

using Scratch = QxtlSixElementResVinScratchType;
using Results = QxtlSixElementResVinResultsType;

enum : uint16_t {
    kEvMasks = 0,
    kNetwork = 1,
    kThreeElement = 5,
    kFourElement = 6,
    kVoltages = 7,
    kSources = 8,
    kSplit = 9,
    kErrorEnding = 11,
    kErrorConclude = 12,
    kEarlyEnd = 14,
    kNestedDone = 15,
    kDone = 16,
    kErrorConcludeAgain = 17,  // the error ending's conclude sent once more
    kDoneAgain = 18,           // the normal conclude sent once more
};

enum : uint32_t { kChildThree = 2, kChildFour = 3, kChildVoltages = 4 };
constexpr NestedChild kChildRows[] = {
    {kRunSetEvMasks, QxtlSetEvMasksHandler},
    {kChildThree, Qxtl3ElementResistanceHandler},
    {kChildFour, Qxtl4ElementResCtlHandler},
    {kChildVoltages, QxtlOpenDcVCtlTestHandler},
};
constexpr NestedChildren kChildren{kChildRows};

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

constexpr TestFrame kFrame = [] {
    TestFrame f =
        FrameOf(QXTL_TID_6ELE_RES_VIN, CopiesResults<Scratch, &Scratch::image>, kDone, kNestedDone);
    f.states.ErrorEnding(kErrorEnding, kErrorConclude, kErrorConcludeAgain);
    // It looks at the status of neither conclude's answer: the completion
    // ends the wait.
    f.states.doneAgain = kDoneAgain;
    f.concludeRule = kAnyConcludeAnswer;
    f.errorConcludeRule = kAnyConcludeAnswer;
    // Its stages conclude their own failures; at top level the test
    // concludes and puts the event mask back once that is answered.
    f.errorConclude = ErrorConclude::kAtTopLevel;
    f.restoresMaskAfterConclude = true;
    f.restoresMaskOnRefusal = true;
    return f;
}();

// A tip-ring resistance through which no source current can be worked out.
bool TipRingUnusable(float r) { return r == 0.0f || IsHardFault(r) || IsNotMeasured(r); }

// A lead voltage that is a value: neither the not-measured marker nor a
// reading beyond the range (the largest float, either sign).
bool VoltageKnown(float v) {
    return !IsNotMeasured(v) && v > -QXTL_OPEN_CIRCUIT && v < QXTL_OPEN_CIRCUIT;
}

// The Thevenin source behind a lead's resistance r to ground, from the
// lead's open-circuit voltage v and the current i the device's sense path
// drew while it was read. An unknown voltage gives no source.
float SixElementSourceVoltage(float i, float v, float r) {
    if (IsNotMeasured(r)) return kNotMeasured;
    if (IsOpen(r)) return kOpen;
    if (!VoltageKnown(v)) return kNotMeasured;
    if (static_cast<double>(v) < -0.8) return v + (i - 2.5e-5f) * r;
    if (v <= 0.0f) return 0.0f;
    return v + i * r;
}

float SixElementClampResistance(float r) {
    if (IsResistanceMarker(r)) return r;
    return r > 20000000.0f ? kOpen : r;
}

// Splits a lead's resistance r to ground, behind which the source x sits,
// into its ground and battery parts against the high battery vb.
void Split(float x, float r, float vb, float *ground, float *battery) {
    if (IsNotMeasured(x)) {
        *battery = kNotMeasured, *ground = r;
    } else if (IsOpen(x) || x >= 0.0f) {
        *battery = kOpen, *ground = r;
    } else if (x <= vb) {
        *ground = kOpen, *battery = r;
    } else if (IsOpen(r)) {
        *ground = *battery = kOpen;
    } else {
        *battery = r * (vb / x);
        *ground = r * (vb / (vb - x));
    }
    *ground = SixElementClampResistance(*ground);
    *battery = SixElementClampResistance(*battery);
}

// Ends at once with the network's lead values to ground and no battery
// paths.
void ReportWithoutSplit(Scratch &s, float rtg, float rrg) {
    s.image.rtGnd = rtg;
    s.image.rrGnd = rrg;
    s.image.rtBat = s.image.rrBat = kNotMeasured;
    s.state = kEarlyEnd;
}

void TakeThreeElement(BrixTestContext *ctx, Scratch &s) {
    const auto &t = TestResults<Qxtl3ElementResistanceResultsType>(ctx->pResults);
    Results &img = s.image;
    img.thermalFaultDetected = t.thermalFaultDetected;
    if (!IsNotMeasured(t.rGnd) && IsNotMeasured(t.rtg) && IsNotMeasured(t.rrg)) {
        s.rtgEff = s.rrgEff = IsOpen(t.rGnd) ? kOpen : 2.0f * t.rGnd;
        img.rGndReportedOnR = 1;
    } else {
        s.rtgEff = t.rtg, s.rrgEff = t.rrg;
        img.rGndReportedOnR = 0;
    }
    img.rtr = t.rtr;
    if (TipRingUnusable(t.rtr) || img.thermalFaultDetected == 1)
        ReportWithoutSplit(s, t.rtg, t.rrg);
}

void TakeFourElement(BrixTestContext *ctx, Scratch &s) {
    const auto &f = TestResults<Qxtl4ElementResCtlResultsType>(ctx->pResults);
    Results &img = s.image;
    img.thermalFaultDetected = f.thermalFaultDetected;
    img.rtr = f.rtr, img.rrt = f.rrt;
    img.rGndReportedOnR = f.rGndReportedOnR;
    if (img.thermalFaultDetected == 1) {
        ReportWithoutSplit(s, f.rtg, f.rrg);
        return;
    }
    s.rtgEff = f.rtg, s.rrgEff = f.rrg;
}

void TakeChild(BrixTestContext *ctx, Scratch &s, uint32_t child) {
    if (child == kChildThree) TakeThreeElement(ctx, s);
    if (child == kChildFour) TakeFourElement(ctx, s);
    if (child == kChildVoltages) {
        const auto &o = TestResults<QxtlOpenDcVCtlOutputType>(ctx->pResults);
        s.vTipIn = o.vTip;
        s.vRingIn = o.vRing;
    }
}

void KeepStageError(BrixTestContext *ctx, Scratch &s) {
    KeepErrorDetail(ctx, s.savedErrorCode, s.image.thermalFaultDetected);
    s.state = kErrorEnding;
}

// Starts a stage with the event in hand (s.state names where the test
// goes on); true with *status when the Handler returns that.
bool StartStage(BrixTestContext *ctx, TestEventArg *arg, Scratch &s, uint32_t which,
                QxtlStatusType setup, QxtlStatusType *status) {
    return kChildren.StartTaking(
        ctx, arg, s.child, which, setup, [&] { TakeChild(ctx, s, which); },
        [&] { KeepStageError(ctx, s); }, status);
}

// The sources behind the leads' resistances to ground, from the currents
// the device's sense load drew while the voltages were read: through rSA
// (rSB) to 1.5 V, 5 uA into the lead, and through the tip-ring path R to
// the other lead. False when R leaves the sources unknown.
bool SourceVoltages(BrixTestContext *ctx, Scratch &s) {
    const BrixTopology *t = ctx->pTopology;
    const float vT = s.vTipIn, vR = s.vRingIn;
    const float R = (vT < vR && s.reverse == 1) ? s.image.rrt : s.image.rtr;
    if (TipRingUnusable(R)) return false;
    const bool tipRingCurrent = !IsOpen(R);
    if (tipRingCurrent && (!VoltageKnown(vT) || !VoltageKnown(vR))) {
        // The current between the leads needs both voltages.
        s.vTipSrc = s.vRingSrc = kNotMeasured;
        return true;
    }
    const float dR = tipRingCurrent ? (vT - vR) / R : 0.0f;
    const float iT = static_cast<float>((vT - 1.5) / t->rSA + dR + 5.0e-6);
    const float iR = static_cast<float>((vR - 1.5) / t->rSB - dR + 5.0e-6);
    s.vTipSrc = SixElementSourceVoltage(iT, vT, s.rtgEff);
    s.vRingSrc = SixElementSourceVoltage(iR, vR, s.rrgEff);
    return true;
}

void SplitLeads(BrixTestContext *ctx, Scratch &s) {
    const float vb =
        BatteryVolts(static_cast<int16_t>(ctx->pHeap->regSnapshot[1]), ctx->pHeap->vScaleBat);
    Results &img = s.image;
    Split(s.vTipSrc, s.rtgEff, vb, &img.rtGnd, &img.rtBat);
    Split(s.vRingSrc, s.rrgEff, vb, &img.rrGnd, &img.rrBat);
}

}  // namespace

namespace brix {

// What tests 1000, 203 and 209 saved for the restore machine: the channel
// mask register as the open-circuit DC voltage block found it, and the line
// state the test found (the block ends with the line disconnected).
RestoreSources SixElementResVinSavedValues(BrixTestContext *ctx) {
    RestoreSources src;
    src.chMask1 = &ScratchOf(ctx).stages.voltages.savedChMask1;
    NameFoundLineState(&src, ScratchOf(ctx).foundLineState);
    return src;
}

}  // namespace brix

extern "C" {

QxtlStatusType QxtlSixElementResVinVariableInit(BrixTestContext *pCtx, uint8_t foreignDcVtest,
                                                uint8_t impedance, uint8_t reverse,
                                                const BrixTestResults *pVoltageResults) {
    Scratch &s = ScratchOf(pCtx);
    s.vTipIn = s.vRingIn = kNotMeasured;
    s.haveInputVoltages = 0;
    if (foreignDcVtest == QXTL_FOREIGN_DC_ACC && pVoltageResults != nullptr) {
        const auto &v = *reinterpret_cast<const QxtlOpenDcVoltageTestResultsType *>(
            pVoltageResults->area.bytes);
        const auto inRange = [](float x) { return x >= -1000.0f && x <= 1000.0f; };
        if (pVoltageResults->testId != QXTL_TID_OPEN_DC_VOLTAGE || !inRange(v.vTip) ||
            !inRange(v.vRing))
            return QXTL_STATUS_ERROR_INVALID_ARG;
        s.vTipIn = v.vTip;
        s.vRingIn = v.vRing;
        s.haveInputVoltages = 1;
    }
    pCtx->pHeap->thermalFaultDelivery = 1;
    s.foreignDcVtest = foreignDcVtest;
    s.impedance = impedance;
    s.reverse = reverse;
    s.child = 0;
    s.savedErrorCode = 0;
    s.rtgEff = s.rrgEff = s.vTipSrc = s.vRingSrc = kNotMeasured;
    Results &r = s.image;
    std::memset(&r, 0, sizeof r);
    for (float *f : {&r.rtGnd, &r.rtBat, &r.rrGnd, &r.rrBat, &r.rtr, &r.rrt}) *f = kNotMeasured;
    s.state = kEvMasks;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxtlSixElementResVinInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const QxtlSixElementResVinInputType *>(pCtx->pInputs);
    const QxtlStatusType setup = QxtlSixElementResVinVariableInit(
        pCtx, in->foreignDcVtest, in->impedance, in->reverse, in->pVoltageResults);
    return StartAtTopLevel(pCtx, ReadFoundLineState(pCtx, setup, &ScratchOf(pCtx).foundLineState),
                           QXTL_TID_6ELE_RES_VIN);
}

QxtlStatusType QxtlSixElementResVinHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    FrameRun frame(kFrame, pCtx, pArg, s.state, &s.savedErrorCode, &s.image.thermalFaultDetected);

    NestedStep step = kChildren.ForwardTaking(
        pCtx, pArg, s.child, [&](uint32_t which) { TakeChild(pCtx, s, which); },
        [&](uint32_t) { KeepStageError(pCtx, s); });
    if (step.Returns()) return step.Status();
    if (const ThermalFault thermal = ThermalFaultOf(pArg);
        step.NoChild() && thermal != ThermalFault::kNone) {
        if (thermal == ThermalFault::kCleared) return QXTL_STATUS_RUNNING;
        return QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT);
    }

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    for (;;) {
        switch (s.state) {
            case kEvMasks:
                s.state = kNetwork;
                step = kChildren.StartSetEvMasks(pCtx, pArg, s.child, kRunSetEvMasks,
                                                 frame.TopLevel());
                if (step.Returns()) return step.Status();
                continue;
            case kNetwork:
                s.state = s.reverse ? kFourElement : kThreeElement;
                continue;
            case kThreeElement:
                s.state = kVoltages;
                if (StartStage(pCtx, pArg, s, kChildThree,
                               Qxtl3ElementResistanceVariableInit(pCtx, s.impedance, 0), &st))
                    return st;
                continue;
            case kFourElement:
                s.state = kVoltages;
                if (StartStage(pCtx, pArg, s, kChildFour,
                               Qxtl4ElementResCtlVariableInit(pCtx, 150.0f, 0), &st))
                    return st;
                continue;
            case kVoltages:
                if (TipRingUnusable(s.image.rtr)) {
                    s.state = kSplit;
                    continue;
                }
                s.state = kSources;
                if (s.haveInputVoltages == 1) continue;
                if (StartStage(pCtx, pArg, s, kChildVoltages,
                               QxtlOpenDcVCtlVariableInit(pCtx, QXTL_OPEN_DC_LINE_ACTIVE_DRIVE,
                                                          0.1f, 1600, 400, 799),
                               &st))
                    return st;
                continue;
            case kSources:
                if (!SourceVoltages(pCtx, s)) {
                    ReportWithoutSplit(s, s.rtgEff, s.rrgEff);
                    continue;
                }
                s.state = kSplit;
                continue;
            case kSplit:
                SplitLeads(pCtx, s);
                return frame.Finish();
            case kEarlyEnd:
                return frame.Finish();
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
