// What the extended and the fast group test share around their decision
// trees: the foreign voltages' limits and the drive levels from the
// register snapshot, the foreign DC block's mode for the line's condition,
// a resistance measurement's common path to ground reported on the leads,
// the flags of the runs the trees decide on, where a thermal fault between
// the runs leads, the values they keep between the runs (levels, the run
// kept apart, the 300 Hz repetition's EMI capacitances) with the choices
// of the repetitions, and the values they copy from the nested tests.
#ifndef BRIXTEST_SUITES_GROUP_TREE_H
#define BRIXTEST_SUITES_GROUP_TREE_H

#include <cstdint>

#include "engine_internal.h"
#include "found_line_state.h"
#include "linetest/brix_acvoltage.h"
#include "linetest/brix_capacitance.h"
#include "linetest/brix_dcmeas.h"
#include "linetest/brix_networks.h"
#include "linetest/brix_records.h"
#include "open_ac_voltage_scratch.h"
#include "open_dc_voltage_scratch.h"
#include "test_frame.h"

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
    // After the capacitances at high gain: an excessive induction or a
    // saturation without a thermal fault repeats the resistances at normal
    // gain.
    bool RepeatsResistances() const {
        return (capExcessAcInduction || capCmSat || capDiffSat) && !capThermal;
    }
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

// A tree's states that a thermal fault between the runs leads to.
struct TreeThermalStates {
    uint16_t lowResistance;  // where the very low resistance test starts
    uint16_t reducedLevels;  // the capacitances' repetition at reduced levels
    uint16_t end;
};
// A thermal fault while no nested test runs, where TreeThermalSplit sends
// it (before the repetition at reduced levels: a state below its own): the
// flag of the run it came in set and the line disconnected, or at the end
// the thermal bit set in mask. The state is set and the tree waits for the
// next event: the Handler returns the status (the disconnect's, or RUNNING).
QxtlStatusType TreeThermalFault(BrixTestContext *ctx, GroupTreeFlags &f, uint16_t &state,
                                const TreeThermalStates &to, uint32_t &mask, uint32_t thermalBit);

// The EMI capacitances a 300 Hz capacitance step takes out (the 300 Hz
// calibration's when it has both), to be replaced by those of the
// frequency the other steps ran at.
void EmiOf300HzStep(const BrixCalCoeffs &cal, float *tip, float *ring);

// What the extended and the fast tree keep between their runs, reset at
// their start.
struct GroupTreeRun {
    uint32_t gain;  // of the capacitance steps
    float cmCap, diffCap, cmSus, diffSus;
    Qxtl4ElementResistanceResultsType second;  // a general resistance run kept apart
    float savedEmiT, savedEmiR;                // what the 300 Hz step takes out
    GroupTreeFlags flags;

    void TakeLevels(const GroupLimits &g) {
        cmCap = g.cmCap, diffCap = g.diffCap, cmSus = g.cmSus, diffSus = g.diffSus;
    }
    // A general resistance run kept apart, the common ground path on the
    // legs where only it was measured.
    void KeepSecond(const QxtlGenResistanceResultsType &r);
    // The resistances the capacitances at normal gain run on: those
    // reported after an excessive induction, else the run kept apart.
    const Qxtl4ElementResistanceResultsType &AtNormalGain(
        const Qxtl4ElementResistanceResultsType &reported) const {
        return flags.capExcessAcInduction == 1 ? reported : second;
    }
    // The levels of the repetition after a saturation or a thermal fault of
    // the capacitances: 4 V common mode, 8 V between the leads.
    void ReduceLevels() {
        if (flags.capCmSat || flags.capThermal) cmCap = 4.0f;
        if (flags.capDiffSat || flags.capThermal) diffCap = 8.0f;
    }
    void SaveEmiOf300HzStep(const BrixCalCoeffs &cal) {
        EmiOf300HzStep(cal, &savedEmiT, &savedEmiR);
    }
    // After the 300 Hz step: the lead capacitances with the EMI
    // capacitances of the other steps' frequency in place of its own.
    template <class R>
    void EmiBack(const BrixCalCoeffs &cal, R &img) const {
        img.ctg += cal.cTEmi - savedEmiT;
        img.crg += cal.cREmi - savedEmiR;
    }
};

// The resistances a results record reports, for the capacitance steps.
template <class R>
Qxtl4ElementResistanceResultsType ReportedResistances(const R &img) {
    Qxtl4ElementResistanceResultsType r{};
    r.rtg = img.rtg, r.rrg = img.rrg, r.rtr = img.rtr, r.rrt = img.rrt;
    return r;
}

// A capacitance above 10 uF: the tree repeats the capacitances at 10 Hz.
template <class R>
bool LargeCapacitance(const R &img) {
    return img.ctg > 1e-5f || img.crg > 1e-5f || img.ctr > 1e-5f;
}

// The susceptance test's admittances into a results record.
template <class R>
void TakeAdmittances(const QxtlSusceptanceResultsType &r, R &img) {
    img.gtg = r.gtg, img.grg = r.grg, img.gtr = r.gtr;
    img.btg = r.btg, img.brg = r.brg, img.btr = r.btr;
}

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

// The statuses of a tree's own steps (the concludes' among them) after
// which it goes on; any other ends the tree with what it has, the status
// in nestedErrorCode.
inline constexpr uint32_t kGroupTreeAccepted =
    StatusSet({QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_LINE_NOT_READY, QX_TEST_STATUS_TESTING,
               QX_TEST_STATUS_ABORTED});

// The extended and the fast tree's frame, in the test's states: after a
// nested test's error the abort conclude, the event mask back, then the
// results so far (the error in nestedErrorCode); after a thermal fault too
// the results. A tree never ends with the device's status as its error: a
// conclude it refuses goes into nestedErrorCode (the kept status of the
// tree's FrameRun), is sent once more, and the tree ends DONE.
constexpr TestFrame GroupTreeFrame(uint32_t testId,
                                   QxtlStatusType (*withResults)(BrixTestContext *, QxtlStatusType),
                                   uint16_t done, uint16_t doneAgain, uint16_t errorEnding,
                                   uint16_t errorConclude, uint16_t errorConcludeAgain) {
    TestFrame f = FrameOf(testId, withResults, done);
    f.states.doneAgain = doneAgain;
    f.states.ErrorEnding(errorEnding, errorConclude, errorConcludeAgain);
    f.concludeRule = AcceptedAsSteps(kGroupTreeAccepted, true);
    f.errorConcludeRule = AcceptedAsSteps(kGroupTreeAccepted, true);
    f.keptStatus = KeptStatus::kInResults;
    f.restoresMaskAfterConclude = true;
    f.restoresMaskOnRefusal = true;
    f.afterThermalFault = AfterThermalFault::kReportsResults;
    return f;
}

// For the restore machine: the channel mask register as the foreign DC or
// AC block that runs, or ran last, found it (selector: the parent's), so
// that a block that failed is still put back.
RestoreSources ForeignBlockSaved(uint32_t selector, uint32_t dcChild,
                                 const QxtlOpenDcVCtlScratchType &dc, uint32_t acChild,
                                 const QxtlOpenAcVCtlScratchType &ac);

}  // namespace brix

#endif  // BRIXTEST_SUITES_GROUP_TREE_H
