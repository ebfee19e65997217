// The arithmetic that the composite tests share on the answer of a
// three-element capacitance step (QX_TEST_ID_3ELE_CAP): its six codes c0
// to c5 (tip-ring, tip and ring current, the tip and ring codes that come
// off them, a voltage), the AC amplitude of a lead's current once the part
// that does not flow through the line's capacitance is taken off, the
// feed capacitor's share of the drive, and the impedance an amplitude
// gives. Each function keeps the precision its tests were calibrated with.
#ifndef BRIXTEST_SUITES_CAP_AMPLITUDE_H
#define BRIXTEST_SUITES_CAP_AMPLITUDE_H

#include <cstdint>

#include "step_records.h"

namespace brix {

// The six codes from byte 8 of the step's result data.
struct CapStepCodes {
    int16_t c[6];
};
CapStepCodes CapCodesOf(const TestEventArg *arg);

// A current code in amperes: 0.1 A full scale, divided by the sense gain
// (25 at 28 dB: 0.1 / 819200 per code); double, rounded to single.
enum class CapGain { k0dB, k28dB };
float CapCurrent(int16_t code, CapGain gain);

// The amplitude of the current x less the current y, by the root of the
// difference of squares, times the filter correction k; 0 when y exceeds
// x. The squares and the difference in single, the root and the product in
// double, rounded to single.
float LeadAmplitude(float x, float y, float k);

// The same in single precision throughout, divided by the drive's gain g;
// 0 when the difference of squares is negative.
float FilteredAmplitude(float x, float y, float k, float g);

// sqrt(1 + (omega 200 cVFeed)^2): the feed capacitor in series with the
// board's 200 ohm. The product in double rounded to single, its square in
// single, the rest in double rounded to single.
float FeedCapacitorFactor(float cVFeed, float omega);

// The impedance that drives the amplitude a from the level v:
// v / (a sqrt 2 z) in double, rounded to single; open (the largest float)
// when a is 0.
float ImpedanceFromAmplitude(float v, float a, float z);

}  // namespace brix

#endif  // BRIXTEST_SUITES_CAP_AMPLITUDE_H
