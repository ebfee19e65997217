// What the extended and the fast group test share around their decision
// trees: the foreign voltages' limits and the drive levels from the
// register snapshot, the foreign DC block's mode for the line's condition,
// a resistance measurement's common path to ground reported on the leads,
// the flags of the runs the trees decide on, where a thermal fault between
// the runs leads, and the EMI capacitances of the 300 Hz repetition.
#ifndef BRIXTEST_SUITES_GROUP_TREE_H
#define BRIXTEST_SUITES_GROUP_TREE_H

#include <cstdint>

#include "engine_internal.h"
#include "linetest/brix_acvoltage.h"
#include "linetest/brix_capacitance.h"
#include "linetest/brix_dcmeas.h"
#include "linetest/brix_records.h"
#include "open_ac_voltage_scratch.h"
#include "open_dc_voltage_scratch.h"

namespace brix {

// The foreign voltages found beyond the batteries, and the drive levels of
// the capacitance and susceptance steps.
struct GroupLimits {
    bool tipDc, ringDc, tipAc, ringAc;  // beyond their limits
    float cmCap, diffCap, cmSus, diffSus;
};

// From the snapshot's high (word 1) and positive (word 3) batteries: the
// DC window 5 V wider than the batteries on each side, the AC limit 3.5 V
// above the RMS of a sine that fills the window between them; the
// capacitance drive below the high battery, the susceptance drive beside
// the boosted battery where there is a positive battery of 2 V or more,
// each at most the caller's levels.
GroupLimits GroupTreeLimits(const BrixTestHeap *heap, float vTipDc, float vRingDc, float vTipAc,
                            float vRingAc, float vCm, float vDiff);

// The foreign DC voltage block's mode and settling for the line's
// condition (QXTL_MULTI_TEST_ value).
struct ForeignDcMode {
    uint32_t mode;
    uint16_t settleSamples;
};
ForeignDcMode ForeignDcModeOf(uint32_t testType);

// A measurement that gives only the common path rGnd of the leads (both
// legs not measured): each lead reported as twice it (as it is when open
// or a hard fault). True when the legs were replaced.
bool ReportGroundOnLegs(float rGnd, float *rtg, float *rrg);

// The input checks the two tests share; measTimeMin is the shortest
// integration (0 for one above 0).
bool GroupTreeInputValid(uint32_t testType, float vCm, float vDiff, float freq, float measTime,
                         float measTimeMin);

// The flags the trees keep of their resistance and capacitance runs.
struct GroupTreeFlags {
    uint8_t resStarted, capStarted;
    uint8_t resThermal, resCmSatA, resCmSatB, resDiffSat, resRevSat;
    uint8_t capDegraded, capExcessAcInduction, capThermal, capCmSat, capDiffSat;

    bool AnyResistanceSaturation() const {
        return resCmSatA || resCmSatB || resDiffSat || resRevSat;
    }
    bool AnyResistanceFlag() const { return resThermal || AnyResistanceSaturation(); }
    bool AnyCapacitanceFlag() const { return capThermal || capCmSat || capDiffSat; }
    // A general resistance run's thermal fault and saturations.
    void TakeResistance(const QxtlGenResistanceResultsType &r);
    // A capacitance run's accuracy and induction; its thermal fault and
    // saturations as the capacitance's own, or, for a repetition, as the
    // resistances' (thermal fault and differential saturation).
    void TakeCapacitance(const Qxtl3ElementCapGenResultsType &r, bool repetition);
};

// Where a thermal fault that comes while no nested test runs sends the
// tree: before the resistances nowhere, during them to the very low
// resistance test, during the capacitances (up to the reduced-level
// repetition) to that repetition, later to the end.
enum class TreeThermal { kIgnored, kToLowResistance, kToReducedLevels, kToEnd };
TreeThermal TreeThermalSplit(const GroupTreeFlags &f, bool beforeReducedLevels);

// The EMI capacitances a 300 Hz capacitance step takes out (the 300 Hz
// calibration's when it has both), to be replaced by those of the
// frequency the other steps ran at.
void EmiOf300HzStep(const BrixCalCoeffs &cal, float *tip, float *ring);

// What the foreign voltage blocks leave, into a results record with the
// trees' field names. True when the DC block's readings converged.
template <class R>
bool TakeForeignDc(const QxtlOpenDcVCtlOutputType &o, R &img) {
    img.vTipDc = o.vTip, img.vRingDc = o.vRing, img.vDiffDc = o.vDiff;
    return o.testPassed != 0;
}
template <class R>
void TakeForeignAc(const QxtlOpenAcVCtlOutputType &o, R &img) {
    img.vTipAc = o.vTip, img.vRingAc = o.vRing, img.vDiffAc = o.vDiff;
    img.freqTip = o.freqTip, img.freqRing = o.freqRing, img.freqDiff = o.freqDiff;
}

// The legs a resistance run reports, with the common ground path on both
// when only that was measured; the flag tells how the legs now reported
// were found.
template <class R>
void ReportLegs(R &img, float rtg, float rrg, float rtr, float rrt, float rGnd) {
    img.rGndReportedOnR = ReportGroundOnLegs(rGnd, &rtg, &rrg) ? 1 : 0;
    img.rtg = rtg, img.rrg = rrg, img.rtr = rtr, img.rrt = rrt;
}

// For the restore machine: the channel mask register as the running
// foreign DC or AC block found it (running: the parent's selector).
RestoreSources ForeignBlockSaved(uint32_t running, uint32_t dcChild,
                                 const QxtlOpenDcVCtlScratchType &dc, uint32_t acChild,
                                 const QxtlOpenAcVCtlScratchType &ac);

}  // namespace brix

#endif  // BRIXTEST_SUITES_GROUP_TREE_H
