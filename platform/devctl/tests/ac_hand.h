// The default board's AC path worked out by hand, for the tests of the
// steps that drive or read AC: the device's sense paths to ground, what a
// drive code's volts become on their way to the driver (the drive's filter
// of 200 ohms and cvfeed, its hold of 8 kHz samples interpolated at
// 128 kHz), and the gain of every AC reading (the sampling's, and the
// high-pass filter's).
#ifndef PLATFORM_DEVCTL_TESTS_AC_HAND_H
#define PLATFORM_DEVCTL_TESTS_AC_HAND_H

#include <cmath>
#include <complex>

namespace boardtest {

// The sense paths of tip and ring to ground: 3.24 Mohm with the 11.44 and
// 6.45 Mohm paths the library's default calibration takes out.
const double kLeakA = 1.0 / (1.0 / 3240000.0 - 8.741258741258741e-08);
const double kLeakB = 1.0 / (1.0 / 3240000.0 - 1.5503875968992249e-07);

// 2 (1 - cos x) / x^2, the hold's and the sampling's sinc(x / 2)^2.
inline double Sinc2(double x) { return 2 * (1 - std::cos(x)) / (x * x); }

// What reaches a driver of a drive code's volts at f hertz.
inline std::complex<double> DriveOf(double hz, double cvfeed = 1e-7) {
    const double w = 2 * 3.141592653589793 * hz, u = w / 128000;
    return Sinc2(w / 8000) / ((1 - u * u / 12) * std::complex<double>(1, w * 200 * cvfeed));
}

// The gain of the device's AC readings at f hertz.
inline double Reading(double hz, bool highPass) {
    const double q = 10 / hz;
    return std::pow(Sinc2(2 * 3.141592653589793 * hz / 8000), 1.5) /
           (highPass ? 1 + q * q * q * q : 1.0);
}

}  // namespace boardtest

#endif
