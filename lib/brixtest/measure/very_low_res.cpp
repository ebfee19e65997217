// Test 1001, very low resistance. It centres both leads on the foreign DC
// voltage already on the line, so that only a drive of plus and minus 2 V
// around it is forced through the low resistance, runs four general test
// steps (two common-mode, a forward and optionally a reversed differential
// one) and solves the resistor network from the differences between them.
// The three-element resistance test and others run it after a general
// resistance measurement that saturated.
#include "found_line_state.h"
#include "linetest/brix_blocks.h"
#include "resistance_rules.h"
#include "test_frame.h"
#include "very_low_res_scratch.h"

using namespace brix;

namespace {

using Scratch = QxtlVeryLowResistanceScratchType;
using Results = QxtlVeryLowResistanceResultsType;

enum : uint16_t {
    kCentre = 0,
    kAwaitCompletion = 1,
    kTipForBoth = 2,
    kTipForBothRead = 3,
    kRingForBoth = 4,
    kRingForBothRead = 5,
    kTipAlone = 6,
    kTipAloneRead = 7,
    kRingAlone = 8,
    kRingAloneRead = 9,
    kReadBatt = 10,
    kBatteryWindow = 11,
    kProbeChoice = 12,
    kProbeBiases = 13,
    kProbeStep = 14,
    kProbeRead = 15,
    kBiases = 16,
    kForward = 17,
    kKeepForward = 18,
    kReversed = 19,
    kKeepReversed = 20,
    kCmHigh = 21,
    kKeepCmHigh = 22,
    kCmLow = 23,
    kKeepCmLow = 24,
    kBatteriesOff = 25,
    kSolve = 26,
    kEnd = 27,
    kThermalEnding = 28,
    kThermalConclude = 29,
    kThermalConcludeAgain = 30,
    kThermalPrepared = 32,
    kNestedDone = 33,
    kDone = 34,
    kDoneAgain = 35,  // the conclude sent once more after a refusal
};

// Device test statuses after which the measurement goes on; any other ends
// it at once.
constexpr uint32_t kAcceptedStatuses = StatusSet(
    {QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_TESTING, QX_TEST_STATUS_VOUT_OOR, QX_TEST_STATUS_IA_OOR,
     QX_TEST_STATUS_IB_OOR, QX_TEST_STATUS_ABORTED, QX_TEST_STATUS_INTERNAL_ERROR});
// The answers to the conclude and to the prepare for a parent that the
// test takes: those of a measuring step but a lead current out of range.
constexpr uint32_t kEndingAccepted =
    kAcceptedStatuses & ~StatusSet({QX_TEST_STATUS_IA_OOR, QX_TEST_STATUS_IB_OOR});

constexpr uint16_t kVdcSettle = 200;
constexpr uint16_t kStepSettle = 480;
constexpr uint16_t kProbeSettle = 80;
constexpr float kDelta = 2.0f;

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

QxtlStatusType WithResults(BrixTestContext *ctx, QxtlStatusType status) {
    TestResults<Results>(ctx->pResults) = ScratchOf(ctx).results;
    ctx->pHeap->thermalFaultDelivery = 0;
    return status;
}

// Only a thermal fault during the measuring steps takes the error ending:
// a refused step ends the test at once with its status.
constexpr TestFrame kFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_3ELE_LOW_RES, WithResults, kDone, kNestedDone);
    f.states.ErrorEnding(kThermalEnding, kThermalConclude, kThermalConcludeAgain, kThermalPrepared);
    // A conclude it refuses, a lead current out of range included, is sent
    // once more; refused again, the test ends with that status.
    f.states.doneAgain = kDoneAgain;
    f.concludeRule = {kEndingAccepted, kEndingAccepted};
    // The line is disconnected before the conclude whatever the device
    // answers to that.
    f.lineBeforeConclude = LineOnError::kDisconnectedUnchecked;
    // Nested, it prepares the device again for its parent and ends as
    // done, with newThermalFaultDetected in its results.
    f.nestedAfterError = NestedAfterError::kPreparesAgainAsDone;
    f.acceptedStatuses = kEndingAccepted;
    // At top level too it disconnects the line once more before DONE.
    f.afterThermalFault = AfterThermalFault::kReportsResultsDisconnected;
    return f;
}();

QxtlStatusType VeryLowResGenArgs(BrixTestContext *ctx, const Scratch &s, uint16_t settle) {
    return SendGenTest(
        ctx,
        DcAverageArgs(s.biasTipCode, s.biasRingCode, s.measSamples, settle, QX_TEST_MEAS_NORM_GAIN,
                      s.senseV == 1 ? QX_TEST_MEAS_NORM_GAIN : QX_TEST_MEAS_SKIP));
}

QxtlStatusType MeasuringStep(BrixTestContext *ctx, Scratch &s, float tip, float ring) {
    s.biasTipCode = DriveCode(tip);
    s.biasRingCode = DriveCode(ring);
    return VeryLowResGenArgs(ctx, s, kStepSettle);
}

QxtlStatusType WriteBiases(BrixTestContext *ctx, Scratch &s, float tip, float ring) {
    s.biasTipCode = DriveCode(tip);
    s.biasRingCode = DriveCode(ring);
    return WriteIntrTbaTbbWrapper(
        ctx, static_cast<uint16_t>(s.biasTipCode) |
                 (static_cast<uint32_t>(static_cast<uint16_t>(s.biasRingCode)) << 16));
}

// True when the leads' voltages leave the battery window.
bool OutOfBatteryWindow(BrixTestContext *ctx, Scratch &s, uint32_t *battMode) {
    const BrixTestHeap *heap = ctx->pHeap;
    s.vTipUsed = IsNotMeasured(s.vTip) ? s.tipDcCode * heap->vScaleA / 32768.0f : s.vTip;
    s.vRingUsed = IsNotMeasured(s.vRing) ? s.ringDcCode * heap->vScaleB / 32768.0f : s.vRing;
    s.vDelta = kDelta;
    const int16_t w1 = static_cast<int16_t>(heap->regSnapshot[1]);
    const int16_t w3 = static_cast<int16_t>(heap->regSnapshot[3]);
    const int16_t w10 = static_cast<int16_t>(heap->regSnapshot[10]);
    const float vHigh = BatteryVolts(w1, heap->vScaleBat);
    const float vFloor = BatteryVolts(w1 + w10, heap->vScaleBat);
    const float vPos = BatteryVolts(w3, heap->vScaleBat);
    float upper, headroom;
    if (vPos < 2.0f) {
        upper = 0.0f;
        headroom = MinTestHr(3.0f, -vHigh);
        *battMode = QX_BATT_MODE_DIS;
    } else {
        upper = vPos;
        headroom = MinTestHr(5.0f, vPos > -vHigh ? vPos : -vHigh);
        *battMode = QX_BATT_MODE_EN;
    }
    return s.vTipUsed - 2.0f - headroom < vFloor || s.vRingUsed - 2.0f - headroom < vFloor ||
           s.vTipUsed + 2.0f + headroom > upper || s.vRingUsed + 2.0f + headroom > upper;
}

// Current, lead and line voltage of one lead in one step.
struct LeadValues {
    float i, vl, v;
};

struct StepValues {
    LeadValues tip, ring;
};

void Solve(BrixTestContext *ctx, Scratch &s) {
    const BrixTestHeap *heap = ctx->pHeap;
    const BrixCalCoeffs *cal = ctx->pCalCoeffs;
    Results &r = s.results;
    const LeadCodes &L = s.cmLowCodes, &H = s.cmHighCodes, &F = s.diffFwdCodes, &R = s.diffRevCodes;
    const bool reverse = s.reverse == 1, sense = s.senseV == 1;
    const auto mag = [](int16_t c) { return std::abs(static_cast<int>(c)); };

    // 1. Saturation.
    const bool cmWithin =
        mag(L.iA) <= 29490 && mag(L.iB) <= 29490 && mag(H.iA) <= 29490 && mag(H.iB) <= 29490;
    if ((mag(F.iA) > 26214 || mag(F.iB) > 26214) && cmWithin) r.rtr = kHardFault;
    if (reverse && (mag(R.iA) > 26214 || mag(R.iB) > 26214) && cmWithin) r.rrt = kHardFault;
    if (mag(L.iA) > 29491 || mag(H.iA) > 29491) r.rtr = kNotMeasured, r.rtg = kHardFault;
    if (mag(L.iB) > 29491 || mag(H.iB) > 29491) r.rtr = kNotMeasured, r.rrg = kHardFault;
    if ((IsHardFault(r.rtr) && (IsHardFault(r.rtg) || IsHardFault(r.rrg))) ||
        (IsHardFault(r.rtg) && IsHardFault(r.rrg)))
        return;

    // 2. Current offsets (zero-volt codes).
    const auto offset = [&](int16_t high, int16_t low) {
        const float p = (s.vMid + s.vDelta) * static_cast<float>(high - low);
        return static_cast<float>(high - static_cast<double>(p) / (2.0 * s.vDelta));
    };
    const float offT = offset(H.iA, L.iA), offR = offset(H.iB, L.iB);

    // 3. Currents, lead and line voltages of each step.
    const float rSer = SeriesResistance(ctx->pTopology);
    const float high = s.vMid + s.vDelta, low = s.vMid - s.vDelta;
    const auto lead = [&](int16_t iCode, int16_t vCode, float off, float drive) {
        LeadValues x;
        x.i = (iCode - off) * 0.1f / 32768.0f;
        x.vl = sense ? vCode * heap->vScaleDiff / 32768.0f : drive - heap->rFeedTotal * x.i;
        x.v = x.vl - rSer * x.i;
        return x;
    };
    const auto step = [&](const LeadCodes &c, float tipDrive, float ringDrive) {
        return StepValues{lead(c.iA, c.vA, offT, tipDrive), lead(c.iB, c.vB, offR, ringDrive)};
    };
    const StepValues sL = step(L, low, low), sH = step(H, high, high), sF = step(F, high, low);
    const StepValues sR = reverse ? step(R, low, high) : StepValues{};

    // 4. Resistances.
    const auto ratio = [](float num, float den) { return den == 0.0f ? kOpen : num / den; };
    const auto divisorUsable = [](float x) {
        return x != 0.0f && !IsHardFault(x) && !IsNotMeasured(x);
    };
    const float dTL = sL.tip.v - sH.tip.v, dRL = sL.ring.v - sH.ring.v;
    const float trF = sF.tip.v - sF.ring.v, trH = sH.tip.v - sH.ring.v;
    if (!IsHardFault(r.rtg)) {
        const float kDen = trF - trH;
        if (kDen != 0.0f) {
            const float k = (dTL - dRL) / kDen;
            r.rtg = ratio(dTL - k * (sF.tip.v - sH.tip.v),
                          (sL.tip.i - sH.tip.i) - k * (sF.tip.i - sH.tip.i));
        }
    }
    if (!IsHardFault(r.rtr)) {
        if (IsOpen(r.rtg))
            r.rtr = ratio(trF - trH, sF.tip.i - sH.tip.i);
        else if (divisorUsable(r.rtg))
            r.rtr = ratio(trF - trH, (sF.tip.i - sH.tip.i) - (sF.tip.v - sH.tip.v) / r.rtg);
        else
            r.rtr = kNotMeasured;
    }
    if (!IsHardFault(r.rrg)) {
        if (IsOpen(r.rtr))
            r.rrg = ratio(dRL, sL.ring.i - sH.ring.i);
        else if (divisorUsable(r.rtr))
            r.rrg = ratio(dRL, (sL.ring.i - sH.ring.i) + (dTL - dRL) / r.rtr);
        else
            r.rrg = kNotMeasured;
    }
    if (reverse && !IsHardFault(r.rrt)) {
        const float num = (sR.tip.v - sR.ring.v) - trH;
        if (IsOpen(r.rrg))
            r.rrt = ratio(num, sH.ring.i - sR.ring.i);
        else if (divisorUsable(r.rrg))
            r.rrt = ratio(num, (sH.ring.i - sR.ring.i) + (sR.ring.v - sH.ring.v) / r.rrg);
        else
            r.rrt = kNotMeasured;
    }

    // 5. The board's own parallel paths.
    r.rtg = WithoutParallel(r.rtg, 1.0 / cal->rTip);
    r.rrg = WithoutParallel(r.rrg, 1.0 / cal->rRing);
    r.rtr = WithoutParallel(r.rtr, 1.0 / 42230000.0);
    if (reverse) r.rrt = WithoutParallel(r.rrt, 1.0 / 21590000.0);

    // 6. Ground resistance of shorted leads (an open tip-ring path keeps it
    // not measured).
    r.rGnd = GroundOfShortedLeads(r.rtg, r.rrg, r.rtr);

    // 7. Range.
    r.rtg = ClampResistance(r.rtg, 4000000.0f);
    r.rrg = ClampResistance(r.rrg, 4000000.0f);
    r.rtr = ClampResistance(r.rtr, 4000000.0f);
    r.rGnd = ClampResistance(r.rGnd, 4000000.0f);
    if (reverse) r.rrt = ClampResistance(r.rrt, 4000000.0f);

    // 8. Ratio checks: against a reference of 1 ohm or more by the factor,
    // against a smaller positive reference by a fixed limit.
    ForEachRatioRule(
        r.rtg, r.rrg, r.rtr, r.rrt, r.rGnd, [](float ref, float tested, double factor) {
            return ref >= 1.0f &&
                   std::fabs(static_cast<double>(tested)) > static_cast<double>(ref) * factor;
        });
    ForEachRatioRule(r.rtg, r.rrg, r.rtr, r.rrt, r.rGnd,
                     [](float ref, float tested, double factor) {
                         const float limit = factor == 500 ? 500.0f : 100.0f;
                         return ref > 0.0f && ref < 1.0f && (tested < -limit || tested > limit);
                     });

    // 9. Voltages, from the raw current codes.
    const auto raw = [&](int16_t iCode, int16_t vCode, float scale, float drive) {
        LeadValues x;
        x.i = static_cast<float>(iCode * 0.1 / 32768.0);
        x.vl = sense ? vCode * scale / 32768.0f : drive - heap->rFeedTotal * x.i;
        x.v = x.vl - rSer * x.i;
        return x;
    };
    const LeadValues tL = raw(L.iA, L.vA, heap->vScaleA, low),
                     rL = raw(L.iB, L.vB, heap->vScaleB, low);
    const LeadValues tH = raw(H.iA, H.vA, heap->vScaleA, high),
                     rH = raw(H.iB, H.vB, heap->vScaleB, high);
    const LeadValues tF = raw(F.iA, F.vA, heap->vScaleA, high),
                     rF = raw(F.iB, F.vB, heap->vScaleB, low);
    r.vTcm = tH.v - tL.v;
    r.vRcm = rH.v - rL.v;
    r.vTRfwd = tF.v - rF.v;
    if (reverse) {
        const LeadValues tR = raw(R.iA, R.vA, heap->vScaleDiff, low),
                         rR = raw(R.iB, R.vB, heap->vScaleDiff, high);
        r.vTRrev = tR.v - rR.v;
    }

    // 10. Foreign voltages and currents behind the legs.
    float rT, rR;
    if (IsNotMeasured(r.rGnd))
        rT = r.rtg, rR = r.rrg;
    else if (IsOpen(r.rGnd) || IsHardFault(r.rGnd))
        rT = rR = r.rGnd;
    else
        rT = rR = 2.0f * r.rGnd;
    const float dv = tH.v - rH.v;
    float iTR = 0.0f;
    if (dv != 0.0f) {
        // With no tip-ring resistance at hand the tip-ring current is not
        // known either.
        const float path = (dv > 0.0f || !reverse) ? r.rtr : (IsNotMeasured(r.rrt) ? r.rtr : r.rrt);
        iTR = IsHardFault(path)     ? kHardFault
              : IsOpen(path)        ? 0.0f
              : IsNotMeasured(path) ? kNotMeasured
                                    : dv / path;
    }
    const float rTip = cal->rTip, rRing = cal->rRing;
    const auto calc = [&](float rLeg, float v, float i, float vl, float rSense, float viaTr) {
        if (IsHardFault(iTR)) return kHardFault;
        if (IsNotMeasured(iTR) || IsHardFault(rLeg) || IsNotMeasured(rLeg)) return kNotMeasured;
        if (IsOpen(rLeg)) return kOpen;
        return v - (i - vl / rSense + viaTr) * rLeg;
    };
    r.vTipCalc = calc(rT, tH.v, tH.i, sH.tip.vl, rTip, -iTR);
    r.vRingCalc = calc(rR, rH.v, rH.i, sH.ring.vl, rRing, iTR);
    // A shorted or unmeasured leg gives its marker whatever the tip-ring
    // current; a leg that could carry a foreign current needs that current.
    const auto foreign = [&](float rLeg, float i, float senseCurrent, float v) {
        if (IsNotMeasured(iTR) && rLeg != 0.0f && !IsHardFault(rLeg) && !IsNotMeasured(rLeg))
            return kNotMeasured;
        return LeadForeignCurrent(rLeg, i, senseCurrent, v);
    };
    r.iTip = foreign(rT, tH.i - iTR, sH.tip.vl / rTip, tH.v);
    r.iRing = foreign(rR, rH.i + iTR, sH.ring.vl / rRing, rH.v);
    if (IsHardFault(r.iTip) || IsNotMeasured(r.iTip) || IsHardFault(r.iRing) ||
        IsNotMeasured(r.iRing))
        r.iDiff = kNotMeasured;
    else
        r.iDiff = CombineLeads(r.iTip, r.iRing, rT, rR);
    r.iFwd = MetallicCurrent(r.rtr, sF.tip.i, sF.ring.i, sF.tip.vl, sF.ring.vl, sF.tip.v, sF.ring.v,
                             rT, rR, rTip, rRing);
    r.iRev = reverse ? MetallicCurrent(r.rrt, sR.tip.i, sR.ring.i, sR.tip.vl, sR.ring.vl, sR.tip.v,
                                       sR.ring.v, rT, rR, rTip, rRing)
                     : kNotMeasured;
    r.vTip = s.vTipUsed;
    r.vRing = s.vRingUsed;
}

bool ExpectsCompletion(const BrixTestHeap *heap) {
    const ExpectedEvent &e = heap->expectedEvents[0];
    return e.category == QX_EVCAT_TEST && e.eventId == QX_LINE_EVID_TEST_CMP;
}

// The states after a measuring step set the line to testing, in which a
// step's answer may come.
bool LineIsTesting(uint16_t state) { return state >= kProbeRead && state <= kKeepCmLow; }

bool VdcStatusOutOfRange(const TestEventArg *arg) {
    return CompletionStatus(arg) == QX_TEST_STATUS_VOUT_OOR;
}

}  // namespace

namespace brix {

// The line state the test found: the very low resistance measurement
// drives the line in the testing state and ends with it disconnected.
RestoreSources VeryLowResistanceSavedValues(BrixTestContext *ctx) {
    return FoundLineStateOnly(ScratchOf(ctx).foundLineState);
}

}  // namespace brix

extern "C" {

QxtlStatusType QxtlVeryLowResistanceVariableInit(BrixTestContext *pCtx, uint8_t reverse,
                                                 uint8_t senseV, uint8_t thermFlt, uint8_t cmSatA,
                                                 uint8_t cmSatB, uint8_t diffSat, uint8_t revSat,
                                                 float vTip, float vRing, float measTime) {
    Scratch &s = ScratchOf(pCtx);
    std::memset(&s, 0, sizeof s);
    s.reverse = reverse, s.senseV = senseV, s.thermFlt = thermFlt;
    s.cmSatA = cmSatA, s.cmSatB = cmSatB, s.diffSat = diffSat, s.revSat = revSat;
    s.vTip = vTip, s.vRing = vRing, s.measTime = measTime;
    Results &r = s.results;
    for (float *f :
         {&r.rtg, &r.rrg, &r.rtr, &r.rrt, &r.rGnd, &r.vTcm, &r.vRcm, &r.vTRfwd, &r.vTRrev, &r.vTip,
          &r.vRing, &r.vTipCalc, &r.vRingCalc, &r.iTip, &r.iRing, &r.iDiff, &r.iFwd, &r.iRev})
        *f = kNotMeasured;
    if (IsOpen(vTip) || IsOpen(vRing) || measTime < 0.0f || measTime > 8.0f || measTime != measTime)
        return QXTL_STATUS_ERROR_INVALID_ARG;
    s.measSamples = MeasureSamples(measTime);
    const QxtlStatusType relays = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL);
    if (relays != QXTL_STATUS_RUNNING) return relays;
    pCtx->pHeap->thermalFaultDelivery = 1;
    s.child = 0;
    s.state = kCentre;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxtlVeryLowResistanceInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const QxtlVeryLowResistanceInputType *>(pCtx->pInputs);
    const QxtlStatusType status = QxtlVeryLowResistanceVariableInit(
        pCtx, in->reverse, in->senseV, in->thermFlt, in->cmSatA, in->cmSatB, in->diffSat,
        in->revSat, in->vTip, in->vRing, in->measTime);
    return StartAtTopLevel(pCtx, ReadFoundLineState(pCtx, status, &ScratchOf(pCtx).foundLineState),
                           QXTL_TID_3ELE_LOW_RES);
}

QxtlStatusType QxtlVeryLowResistanceHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    BrixTestHeap *heap = pCtx->pHeap;
    Results &r = s.results;
    FrameRun frame(kFrame, pCtx, pArg, s.state, nullptr, &r.newThermalFaultDetected);

    NestedStep nested = kOpeningBlocks.Forward(pCtx, pArg, s.child);
    if (nested.Returns()) return nested.Status();

    const ThermalFault thermal = ThermalFaultOf(pArg);
    if (nested.NoChild() && thermal != ThermalFault::kNone) {
        if (thermal == ThermalFault::kCleared || r.newThermalFaultDetected == 1)
            return QXTL_STATUS_RUNNING;
        QxtlStatusType st = QXTL_STATUS_RUNNING;
        if (s.state <= kProbeStep) {
            if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT)) != QXTL_STATUS_RUNNING)
                return st;
            if (s.thermFlt == 1) return QXTL_STATUS_RUNNING;
            s.thermFlt = 1;
            s.state = ExpectsCompletion(heap) ? kAwaitCompletion : kCentre;
        } else if (ExpectsStep(heap, QX_TEST_ID_GEN_TEST)) {
            r.newThermalFaultDetected = 1;
            s.state = kThermalEnding;
        } else if (s.state <= kBatteriesOff) {
            if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT)) != QXTL_STATUS_RUNNING)
                return st;
            r.newThermalFaultDetected = 1;
            s.state = kEnd;
            return QXTL_STATUS_RUNNING;
        } else {
            return QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT);
        }
    } else if (IsStepCompletion(pArg)) {
        const uint32_t status = CompletionStatus(pArg);
        if (!StatusIn(status, kAcceptedStatuses)) return TestStepError(pCtx, status, 0);
        if ((status == QX_TEST_STATUS_IA_OOR || status == QX_TEST_STATUS_IB_OOR) &&
            !frame.JudgesTheAnswer()) {
            // A lead current out of range ends the measurement unsolved; once
            // the measuring steps have set the line to testing, the line is
            // disconnected and the batteries switched back first.
            r.outOfRange = 1;
            s.state = LineIsTesting(s.state) ? kBatteriesOff : kEnd;
        }
    }

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    uint32_t battMode = QX_BATT_MODE_DIS;
    for (;;) {
        switch (s.state) {
            case kCentre: {
                const bool a = s.cmSatA != 0, b = s.cmSatB != 0, thermal = s.thermFlt != 0;
                if (!a && !b && !thermal) {
                    s.tipDcCode = s.ringDcCode = 0;
                    s.state = kReadBatt;
                } else if ((a && b) || thermal) {
                    s.state = kTipAlone;
                } else if (a) {
                    if (IsNotMeasured(s.vTip)) {
                        s.state = kTipForBoth;
                    } else {
                        s.vRing = s.vTip;
                        s.state = kReadBatt;
                    }
                } else {
                    if (IsNotMeasured(s.vRing)) {
                        s.state = kRingForBoth;
                    } else {
                        s.vTip = s.vRing;
                        s.state = kReadBatt;
                    }
                }
                continue;
            }
            case kAwaitCompletion:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                s.state = kCentre;
                continue;
            case kTipForBoth:
                s.state = kTipForBothRead;
                return SendOpenVdc(pCtx, QX_TEST_TIP, s.measSamples, kVdcSettle);
            case kRingForBoth:
                s.state = kRingForBothRead;
                return SendOpenVdc(pCtx, QX_TEST_RING, s.measSamples, kVdcSettle);
            case kTipForBothRead:
            case kRingForBothRead:
            case kTipAloneRead:
            case kRingAloneRead: {
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                // A lead beyond the voltage range ends the measurement with
                // nothing measured.
                if (VdcStatusOutOfRange(pArg)) {
                    s.state = kEnd;
                    continue;
                }
                const int16_t code = ResultI16(pArg, QX_TEST_OPEN_VDC_CODE_OFFSET);
                if (s.state != kRingAloneRead) s.tipDcCode = code;
                if (s.state != kTipAloneRead) s.ringDcCode = code;
                s.state = s.state == kTipAloneRead ? kRingAlone : kReadBatt;
                continue;
            }
            case kTipAlone:
                if (!IsNotMeasured(s.vTip)) {
                    s.state = kRingAlone;
                    continue;
                }
                s.state = kTipAloneRead;
                return SendOpenVdc(pCtx, QX_TEST_TIP, s.measSamples, kVdcSettle);
            case kRingAlone:
                if (!IsNotMeasured(s.vRing)) {
                    s.state = kReadBatt;
                    continue;
                }
                s.state = kRingAloneRead;
                // The ring right after a tip reading of this test settles no more.
                return SendOpenVdc(pCtx, QX_TEST_RING, s.measSamples,
                                   IsNotMeasured(s.vTip) ? 0 : kVdcSettle);
            case kReadBatt:
                s.state = kBatteryWindow;
                nested = kOpeningBlocks.StartReadBatt(pCtx, pArg, s.child, kRunReadBatt);
                if (nested.Returns()) return nested.Status();
                continue;
            case kBatteryWindow:
                if (OutOfBatteryWindow(pCtx, s, &battMode)) {
                    r.outOfRange = 1;
                    s.state = kEnd;
                    continue;
                }
                s.state = kProbeChoice;
                return SendSetBatteries(pCtx, battMode, QX_BS_HIGH);
            case kProbeChoice:
                s.state = s.thermFlt == 1 ? kProbeBiases : kBiases;
                continue;
            case kProbeBiases: {
                const float d = s.vTipUsed > s.vRingUsed ? 2.0f : -2.0f;
                s.state = kProbeStep;
                return WriteBiases(pCtx, s, s.vTipUsed + d, s.vRingUsed - d);
            }
            case kProbeStep:
                if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_TESTING)) != QXTL_STATUS_RUNNING)
                    return st;
                s.state = kProbeRead;
                return VeryLowResGenArgs(pCtx, s, kProbeSettle);
            case kProbeRead: {
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                const LeadCodes c = GenStepCodes(pArg);
                s.probeTipCode = c.iA;
                s.probeRingCode = c.iB;
                // A lead that draws almost no current takes the other lead's voltage.
                if (std::abs(static_cast<int>(s.probeRingCode)) < 1024) s.vRingUsed = s.vTipUsed;
                if (std::abs(static_cast<int>(s.probeTipCode)) < 1024) s.vTipUsed = s.vRingUsed;
                s.state = kBiases;
                return WriteIntrBselFxsWrapper(pCtx);
            }
            case kBiases:
                s.vMid = (s.vTipUsed + s.vRingUsed) * 0.5f;
                s.state = kForward;
                return WriteBiases(pCtx, s, s.vMid + 2.0f, s.vMid - 2.0f);
            case kForward:
                if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_TESTING)) != QXTL_STATUS_RUNNING)
                    return st;
                s.state = kKeepForward;
                return MeasuringStep(pCtx, s, s.vMid + 2.0f, s.vMid - 2.0f);
            case kKeepForward:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                s.diffFwdCodes = GenStepCodes(pArg);
                s.state = s.reverse == 1 ? kReversed : kCmHigh;
                continue;
            case kReversed:
                s.state = kKeepReversed;
                return MeasuringStep(pCtx, s, s.vMid - 2.0f, s.vMid + 2.0f);
            case kKeepReversed:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                s.diffRevCodes = GenStepCodes(pArg);
                s.state = kCmHigh;
                continue;
            case kCmHigh:
                s.state = kKeepCmHigh;
                return MeasuringStep(pCtx, s, s.vMid + 2.0f, s.vMid + 2.0f);
            case kKeepCmHigh:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                s.cmHighCodes = GenStepCodes(pArg);
                s.state = kCmLow;
                continue;
            case kCmLow:
                s.state = kKeepCmLow;
                return MeasuringStep(pCtx, s, s.vMid - 2.0f, s.vMid - 2.0f);
            case kKeepCmLow:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                s.cmLowCodes = GenStepCodes(pArg);
                s.state = kBatteriesOff;
                continue;
            case kBatteriesOff:
                // A refused disconnect leaves the line driven in testing: the
                // error hands it to the restore machine, which puts the line
                // state found back, rather than ending done on a driven line.
                if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT)) != QXTL_STATUS_RUNNING)
                    return st;
                s.state = kSolve;
                return SendSetBatteries(pCtx, QX_BATT_MODE_DIS, QX_BS_HIGH);
            case kSolve:
                // Nothing is solved after a lead current out of range.
                if (r.outOfRange == 0) Solve(pCtx, s);
                s.state = kEnd;
                continue;
            case kEnd:
                return frame.Finish();
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
