// The arithmetic of the multi test's capacitance phase: the drive levels
// and the step's argument record, the range checks of the step's codes at
// 28 dB and at 0 dB, the solver that turns the current amplitudes and the
// resistances found before into the three capacitances (with the retest at
// 10 Hz of large values and the refinement above 10 uF), and the final
// corrections for the board's own capacitances with the degraded-accuracy
// judgement. Pure functions over plain values, so that each rule can be
// checked bit for bit; the phase's states put them together.
//
// Single precision unless a function says otherwise: every value stored
// between states is single precision, and each double-precision step is
// named where it is taken.
#ifndef BRIXTEST_SUITES_MULTI_CAP_SOLVER_H
#define BRIXTEST_SUITES_MULTI_CAP_SOLVER_H

#include <cstdint>

#include "cap_amplitude.h"
#include "multi_test_scratch.h"
#include "resistance_rules.h"

namespace brix {

// Code thresholds: 0.7, 0.9 and 0.8 of full scale over sqrt 2, and the
// scale of the tip and ring codes that come off the lead currents.
constexpr float kMultiHighGainLimit = 16219.33f;
constexpr float kMultiLeadLimit = 20853.43f;
constexpr float kMultiTipRingLimit = 18536.38f;
constexpr float kMultiInducedScale = 1.0007716f;

// The two measuring frequencies, and the largest drive level of the first
// measurement.
constexpr float kMultiCapFreq = 70.0f;
constexpr float kMultiCapRetestFreq = 10.0f;
constexpr float kMultiCapMaxLevel = 10.0f;

// Sense gain divisors of the amplitudes: 28 dB and 0 dB.
constexpr float kMultiCapGainHigh = 25.0f;
constexpr float kMultiCapGainLow = 1.0f;

// What the phase reads of the board: the topology, the calibration record
// in use and the constants derived from the topology.
struct MultiCapBoard {
    float rS;          // series resistance of a lead to the line (0 in the earlier layout)
    float rFeedTotal;  // the drive's feed resistance
    float cVFeed;      // the drive filter's capacitor
    float cIVD;        // the IVD path's capacitance (0 in the earlier layout)
    float vScaleDiff;  // volts of a tip-ring voltage code at full scale
    float rTip, rRing;
    float cTEmi, cREmi, cAB;
};
MultiCapBoard MultiCapBoardOf(const BrixTestContext *ctx);

// The drive filter's correction k = 1 + (10/f)^4 and the angular frequency
// of the measuring frequency (both in double, stored single).
struct MultiCapFrequency {
    float k, omega;
};
MultiCapFrequency MultiCapFrequencyOf(float capFreq);

// The drive levels of the step: the common-mode level (at most 10 V at the
// first measurement), twice it, and their codes.
struct MultiCapLevels {
    float vLevel, vLevel2;
    int16_t levelCode, level2Code;
};
// The first measurement's levels from the resistance phase's drive level.
MultiCapLevels MultiCapDriveLevels(float vLevel);
// The retest's: 4 V when a lead current was beyond range (tRgOver), 8 V for
// the tip-ring level when the tip-ring current was (trOver); both after a
// thermal fault. The other level stays.
MultiCapLevels MultiCapRetestLevels(const MultiCapLevels &levels, bool tRgOver, bool trOver,
                                    bool thermalFault);

// The step's argument record at the levels and frequency given: integration
// over 0.1 s and settling over 0.06 s at 8000 samples a second.
QxTest3EleCapArgsType MultiCapStepArgs(const MultiCapLevels &levels, float capFreq);

// The check of a 28 dB measurement. Without retest the codes beyond range
// mark their capacitances (faultBits) and the solver runs on; with retest
// any code beyond range asks for the measurement at 0 dB (overRange) and
// nothing is marked.
struct MultiHighGainVerdict {
    uint32_t faultBits;
    bool overRange;
};
MultiHighGainVerdict MultiHighGainRangeCheck(const CapStepCodes &codes, float k, bool capRetest);

// The check of a 0 dB measurement: a tip or ring code of induced current
// above 0.9 of full scale (induction: nothing can be measured), a lead
// current above 0.9 (tRgOver) and the tip-ring current above 0.8 of full
// scale (trOver).
struct MultiLowGainVerdict {
    bool induction;
    bool tRgOver, trOver;
};
MultiLowGainVerdict MultiLowGainRangeCheck(const CapStepCodes &codes, float k);

// The capacitance to ground of a lead whose measured impedance is z, with
// the resistance r to ground in parallel (the board's sense path in it):
// 0 when z is open or above r, QXTL_CAP_NA when it cannot be solved.
float MultiCapToGround(const MultiCapBoard &board, float omega, float z, float r);

// The tip-ring capacitance from the tip-ring amplitude a and voltage v,
// with half the tip's capacitance to ground cg taken off and the
// resistance r between the wires; QXTL_CAP_NA when it cannot be solved.
float MultiCapTipRing(const MultiCapBoard &board, float omega, float a, float v, float cg, float r);

// The resistance between the wires as the two directions give it to the
// AC drive: rtr alone when rrt was not measured, open when both are, twice
// the other when one is, else the mean of their conductances,
// 2 / (1/rtr + 1/rrt) (double).
float MultiCombinedTipRing(float rtr, float rrt);

// A value above 12 uF (compared in double) at 70 Hz: the drive is too fast
// for the line, measure again at 10 Hz, whose result stands.
bool MultiCapNeedsLowerFrequency(float capFreq, float ctg, float crg, float ctr);

// What the solver takes of the resistance phase.
struct MultiCapLine {
    float rtg, rrg, rtr, rrt;
    uint32_t fltMask;
};

// What the solver gives: the working values kept for the final
// corrections, and the capacitances.
struct MultiCapSolved {
    QxtlMultiCapWorkType work;
    float ctg, crg, ctr;
    // A value above 12 uF at 70 Hz: measure again at 10 Hz (the values
    // above are then not to be kept).
    bool retestAt10Hz;
};

// Solves the capacitances from the codes of the last measurement, taken at
// capFreq with the amplitudes divided by capGain and the drive level vLevel.
MultiCapSolved MultiCapSolve(const MultiCapBoard &board, const CapStepCodes &codes, float capFreq,
                             float capGain, float vLevel, const MultiCapLine &line);

// The capacitances less the board's own (tip and ring EMI capacitances, the
// tip-ring capacitance and the IVD path's), never below 0, and whether a
// resistance lies so far below the impedance of its capacitance that the
// capacitance is not measured to the usual accuracy.
struct MultiCapCorrected {
    float ctg, crg, ctr;
    bool degraded;
};
MultiCapCorrected MultiCapFinalCorrections(const MultiCapBoard &board, float omega, float ctg,
                                           float crg, float ctr, float rtrComb, float rtg,
                                           float rrg);

}  // namespace brix

#endif  // BRIXTEST_SUITES_MULTI_CAP_SOLVER_H
