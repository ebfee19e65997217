// The group trees' limits, drive levels and shared rules.
#include "group_tree.h"

#include <cmath>

#include "drive_level.h"
#include "linetest/brix_dcmeas.h"
#include "linetest/brix_groups.h"
#include "nested.h"
#include "resistance_rules.h"

namespace brix {

// The two outer battery codes of the register snapshot set both halves of the result: the window
// the foreign voltages are judged against, and the highest levels the later drives may use. The
// caller's amplitudes only ever lower a level; cmCap alone ignores them.
GroupLimits GroupTreeLimits(const BrixTestHeap *heap, float vTipDc, float vRingDc, float vTipAc,
                            float vRingAc, float vCm, float vDiff) {
    const float vb1 = BatteryVolts(static_cast<int16_t>(heap->regSnapshot[1]), heap->vScaleBat);
    const float vb3 = BatteryVolts(static_cast<int16_t>(heap->regSnapshot[3]), heap->vScaleBat);
    GroupLimits g{};
    // With vb1 at -50 V and vb3 at 0 V, DC readings from -55 V to 5 V pass, both ends included.
    const float low = vb1 - 5.0f, high = vb3 + 5.0f;
    g.tipDc = vTipDc < low || vTipDc > high;
    g.ringDc = vRingDc < low || vRingDc > high;
    // RMS of a sine whose peak is half the battery span, plus 3.5 V: a 50 V span gives 25 / 1.414
    // + 3.5, about 21.2 V.
    const double acLimit = ((vb3 - vb1) * 0.5) / 1.4142135623730951 + 3.5;
    g.tipAc = vTipAc > acLimit;
    g.ringAc = vRingAc > acLimit;

    const float x = LevelBelowHighBattery(heap, LevelMargin::k20mV);
    g.cmCap = x;
    // With x at 40 V the cap is 80 V: a vDiff of 100 V is cut to 80 V, one of 60 V stays.
    g.diffCap = 2.0f * x < vDiff ? 2.0f * x : vDiff;
    // Below 2 V, vb3 gives no headroom worth using, so the susceptance levels come from the high
    // battery too.
    if (vb3 < 2.0f) {
        g.diffSus = g.diffCap;
        g.cmSus = x < vCm ? x : vCm;
    } else {
        const float y = LevelBesideBoostedBattery(heap);
        g.cmSus = y < vCm ? y : vCm;
        g.diffSus = 2.0f * y < vDiff ? 2.0f * y : vDiff;
    }
    return g;
}

ForeignDcMode ForeignDcModeOf(uint32_t testType) {
    switch (testType) {
        case QXTL_MULTI_TEST_LINE_ACTIVE_DRIVE:
            return {QXTL_OPEN_DC_LINE_ACTIVE_DRIVE, 800};
        case QXTL_MULTI_TEST_LINE_NO_ACTIVE_DRIVE:
            return {QXTL_OPEN_DC_LINE_NO_ACTIVE_DRIVE, 800};
        case QXTL_MULTI_TEST_LINE_IN_DISC_FOR_LONG:
            return {QXTL_OPEN_DC_LINE_IN_DISC_FOR_LONG, 200};
        default:
            return {QXTL_OPEN_DC_WO_AUTO_DISCONNECT, 800};
    }
}

// Fills the legs only when neither was measured and rGnd was; otherwise both stay untouched. Two
// equal legs in parallel make half of one, so 5000 ohms becomes 10000 on each, while an open or
// hard-fault value is copied undoubled.
bool ReportGroundOnLegs(float rGnd, float *rtg, float *rrg) {
    if (!IsNotMeasured(*rtg) || !IsNotMeasured(*rrg) || IsNotMeasured(rGnd)) return false;
    *rtg = *rrg = (IsOpen(rGnd) || IsHardFault(rGnd)) ? rGnd : 2.0f * rGnd;
    return true;
}

bool GroupTreeInputValid(uint32_t testType, float vCm, float vDiff, float freq, float measTime,
                         float measTimeMin) {
    if (testType > QXTL_MULTI_TEST_NO_AUTO_DISCONNECT) return false;
    const auto amplitude = [](float v) { return v >= 0.0f && v <= 150.0f; };
    if (!amplitude(vCm) || !amplitude(vDiff)) return false;
    // Written as a negated range so that a NaN is refused as well.
    if (!(freq >= 10.0f && freq <= 3400.0f)) return false;
    const bool longEnough = measTimeMin > 0.0f ? measTime >= measTimeMin : measTime > 0.0f;
    if (!longEnough || !(static_cast<double>(measTime) <= 0.128)) return false;
    // A whole number of cycles, not none.
    const double cycles = freq * measTime;
    // 1000 Hz over 0.1 s is 100 cycles and passes; 50 Hz over 0.05 s is 2.5 and is refused.
    return cycles != 0.0 && cycles == std::nearbyint(cycles);
}

void GroupTreeFlags::TakeResistance(const QxtlGenResistanceResultsType &r) {
    resThermal = r.thermalFaultDetected;
    resCmSatA = r.cmSaturationDetectedA, resCmSatB = r.cmSaturationDetectedB;
    resDiffSat = r.diffSaturationDetected, resRevSat = r.revSaturationDetected;
}

// A repetition overwrites the resistance flags for thermal fault and differential saturation, so
// the first run's capacitance ones survive it.
void GroupTreeFlags::TakeCapacitance(const Qxtl3ElementCapGenResultsType &r, bool repetition) {
    capDegraded = r.degradedAccuracy;
    capExcessAcInduction = r.excessiveAcInduction;
    if (repetition) {
        resThermal = r.thermalFaultDetected;
        resDiffSat = r.diffSaturationDetected;
    } else {
        capThermal = r.thermalFaultDetected;
        capCmSat = r.cmSaturationDetected, capDiffSat = r.diffSaturationDetected;
    }
}

TreeThermal TreeThermalSplit(const GroupTreeFlags &f, bool beforeReducedLevels) {
    if (f.resStarted == 0) return TreeThermal::kIgnored;
    if (f.capStarted == 0) return TreeThermal::kToLowResistance;
    return beforeReducedLevels ? TreeThermal::kToReducedLevels : TreeThermal::kToEnd;
}

QxtlStatusType TreeThermalFault(BrixTestContext *ctx, GroupTreeFlags &f, uint16_t &state,
                                const TreeThermalStates &to, uint32_t &mask, uint32_t thermalBit) {
    // The comparison needs state numbers that rise in the order the tree runs.
    switch (TreeThermalSplit(f, state < to.reducedLevels)) {
        case TreeThermal::kIgnored:
            return QXTL_STATUS_RUNNING;
        case TreeThermal::kToLowResistance:
            state = to.lowResistance, f.resThermal = 1;
            break;
        case TreeThermal::kToReducedLevels:
            state = to.reducedLevels, f.capThermal = 1;
            break;
        case TreeThermal::kToEnd:
            mask |= thermalBit;
            state = to.end;
            return QXTL_STATUS_RUNNING;
    }
    // The state has already moved on, so the next event resumes at the new stage.
    return QxSetLineStateWrapper(ctx, QX_LINE_DISCONNECT);
}

void GroupTreeRun::KeepSecond(const QxtlGenResistanceResultsType &r) {
    float rtg = r.rtg, rrg = r.rrg;
    (void)ReportGroundOnLegs(r.rGnd, &rtg, &rrg);
    second.rtg = rtg, second.rrg = rrg, second.rtr = r.rtr, second.rrt = r.rrt;
}

void EmiOf300HzStep(const BrixCalCoeffs &cal, float *tip, float *ring) {
    // Both coefficients must be nonzero, otherwise the pair falls back together.
    const bool at300 = cal.cTEmi300 != 0.0f && cal.cREmi300 != 0.0f;
    *tip = at300 ? cal.cTEmi300 : cal.cTEmi;
    *ring = at300 ? cal.cREmi300 : cal.cREmi;
}

RestoreSources ForeignBlockSaved(uint32_t selector, uint32_t dcChild,
                                 const QxtlOpenDcVCtlScratchType &dc, uint32_t acChild,
                                 const QxtlOpenAcVCtlScratchType &ac) {
    RestoreSources src;
    const uint32_t last = LastChild(selector);
    // Only the last nested test's record is trusted: in the group test the records share a union.
    // The result points into that record, so it must outlive the restore.
    if (last == dcChild) src.chMask1 = &dc.savedChMask1;
    if (last == acChild) src.chMask1 = &ac.savedChMask1;
    return src;
}

}  // namespace brix
