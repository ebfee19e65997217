// The AC model of the line and the board that the capacitance and
// susceptance measurements share: the device's filter corrections, the
// rotation of phasors onto a reference, and the three complex admittances
// of the line solved from a common-mode and a differential step.
#ifndef BRIXTEST_MEASURE_AC_LINE_MODEL_H
#define BRIXTEST_MEASURE_AC_LINE_MODEL_H

#include <cstdint>

#include "linetest/brixtest.h"

// A code of a general step's channel: the real part (the average, RMS or
// cosine term) and the imaginary (sine) part.
struct CapCodePair {
    int16_t re, im;
};

namespace brix {

constexpr double kPi = 3.141592653589793;

// The series of 2(1 - cos w)/w^2 to the w^8 term: the powers of w^2 in
// single precision, the sum in double.
double Sinc(float w);

// Gain correction of the device's high-pass filter at f hertz,
// 1 + (10/f)^4 (double precision, stored single).
float HighPassCorrection(float freq);

// The angular frequency 2 pi f, computed in double precision and stored
// single.
float AngularFrequency(float freq);

// z x (cos a - j sin a), with single-precision cosine and sine.
BrixComplex RotatePhasor(BrixComplex z, float angle);

// Multiplies a phasor by a real factor.
inline BrixComplex Scale(BrixComplex z, double k) { return {z.re * k, z.im * k}; }

// The phasors of a common-mode (c) and a differential (d) step: the leads'
// currents and sense voltages, corrected for the sense path and rotated
// onto the lead-A voltage of their step.
struct StepPhasors {
    BrixComplex iA, iB, vA, vB;
};

// The line's admittances tip-ground, ring-ground and tip-ring.
struct LineAdmittances {
    BrixComplex tg, rg, tr;
};

// The board between the drivers and the line: 18 ohm behind each driver,
// where the board's own admittance of the lead (1/rTip + j w cTEmi, and
// the ring's) draws current; the sense points, with the board's admittance
// between them (1/28.57 Mohm + j w cAB); the series impedance to the line
// (rConnect + rInject + j w (lInject + lSplitter)) with the splitter's
// mutual inductance. The drive amplitudes are vCm on both leads and
// +vDiff/2, -vDiff/2, as phase references of their steps.
LineAdmittances SolveLineAdmittances(const BrixTopology &topology, const BrixCalCoeffs &cal,
                                     float omega, float vCm, float vDiff, const StepPhasors &c,
                                     const StepPhasors &d);

// The capacitances of the sense dividers and of the board's tip-ring path,
// which the earlier topology layout does not count.
float SenseCapacitanceA(const BrixTopology &t);
float SenseCapacitanceB(const BrixTopology &t);
float TipRingBoardCapacitance(const BrixTopology &t);

}  // namespace brix

#endif  // BRIXTEST_MEASURE_AC_LINE_MODEL_H
