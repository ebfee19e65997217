// The series resistance and capacitance of a branch from its admittance
// g + jb at the frequency f it was measured at:
//
//   R = g / (g^2 + b^2),  C = (g^2 + b^2) / (2 pi f b)
//
// (the branch is taken as a resistor in series with a capacitor). The CPE
// splitter signature reads it from the change of the tip-ring admittance
// between two drive levels, the fast group test from the tip-ring
// admittance where the electronic ringer detection found no knee.
//
// An admittance of zero, no susceptance, no frequency or a value that
// overflows gives no branch: R the not-measured marker, C QXTL_CAP_NA,
// never a NaN or an infinity.
#ifndef BRIXTEST_SUITES_SERIES_RC_H
#define BRIXTEST_SUITES_SERIES_RC_H

namespace brix {

struct SeriesRc {
    float r;  // ohms, or QXTL_IMPEDANCE_NOT_MEASURED
    float c;  // farads, or QXTL_CAP_NA
    bool found;
};

// g^2 + b^2 and R in single precision; C's denominator and quotient in
// double, rounded to single.
SeriesRc SeriesRcFromAdmittance(float g, float b, float freq);

}  // namespace brix

#endif  // BRIXTEST_SUITES_SERIES_RC_H
