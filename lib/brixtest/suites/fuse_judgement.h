// The judgements of the fuse test (test 202), one per stage that may give
// the verdict: the ringer block's charge, the three resistances, the
// general capacitance block's leg capacitances and induced currents, and
// last the test's own capacitance step at 28 dB. Each writes the verdict
// bytes it names into the results as they are built and tells how the test
// goes on; each keeps the precision the fuse thresholds were set with.
#ifndef BRIXTEST_SUITES_FUSE_JUDGEMENT_H
#define BRIXTEST_SUITES_FUSE_JUDGEMENT_H

#include <cstdint>

#include "cap_amplitude.h"
#include "linetest/brix_capacitance.h"
#include "linetest/brix_diagnostics.h"
#include "linetest/brix_records.h"

namespace brix {

// How the test goes on after a judgement.
enum class FuseGoOn {
    kConclude,     // the verdict stands: the normal ending
    kErrorEnding,  // no verdict can be made: the error ending
    kMeasure,      // no verdict yet: the next stage measures
};

// A line whose charge the ringer block measured above 50 nF is connected
// through both fuses (compared in double).
bool FuseRingerShowsLine(float renCap);

// Whether the line's termination configuration word has any of the bits
// 0x69 (a termination with thresholds of its own).
bool FuseTerminationBits(uint32_t configWord);

// The three resistances against 1 Mohm (2 Mohm with the termination bits):
// a low one gives both fuses fine; a hard fault beside an open leg gives no
// verdict, a resistance the block could not measure or a thermal fault the
// error ending; otherwise the capacitances decide.
FuseGoOn FuseJudgeResistances(float rtg, float rrg, float rtr, bool terminationBits,
                              QxtlFuseTestResultsType &work);

// The general capacitance block's results: induced currents above 0.5 mA
// or both leg capacitances above 50 nF give both fuses fine; one leg above
// 200 nF with the other below 2.5 % of it, that leg's fuse open; a thermal
// fault the block reports, the error ending; otherwise the test's own step.
FuseGoOn FuseJudgeCapGen(const Qxtl3ElementCapGenResultsType &c, QxtlFuseTestResultsType &work);

// What the judgement of the test's own step reads besides its codes.
struct FuseHighGainInputs {
    CapStepCodes codes;
    float vLevel;      // V: the level the step drove
    float vScaleDiff;  // V: full scale of the tip-ring voltage code
    float cVFeed;      // F: the topology's feed capacitor
    float rtg, rrg, rtr;
    bool terminationBits;
    float rTip, rRing;        // ohm: the board's own legs (calibration record in use)
    float cTEmi, cREmi, cAB;  // F: the board's own capacitances (calibration record in use)
};

// The capacitances the step's judgement found (farads; ctr QXTL_CAP_NA
// without a tip-ring voltage), after the board's own are taken off.
struct FuseCapacitances {
    float ctg, crg, ctr;
};

// The test's own step at 28 dB: lead currents the line's foreign sources
// drive on both leads (above 25 uA) show a connected line; otherwise each
// leg's and the tip-ring capacitance from the lead amplitudes, and the
// fuses from which of them are below the threshold (2 nF, 0.1 nF with the
// termination bits). Always concludes normally.
FuseCapacitances FuseJudgeHighGain(const FuseHighGainInputs &in, QxtlFuseTestResultsType &work);

}  // namespace brix

#endif  // BRIXTEST_SUITES_FUSE_JUDGEMENT_H
