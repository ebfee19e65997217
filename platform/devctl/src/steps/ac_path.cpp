// The AC path as the device has it.
#include "ac_path.h"

#include <cmath>

namespace devsim {

namespace {

constexpr double kPi = 3.141592653589793;

// The series of 2 (1 - cos x) / x^2 to its x^8 term.
double SincSeries(double x) {
    const double x2 = x * x;
    return 1 - x2 / 12 + x2 * x2 / 360 - x2 * x2 * x2 / 20160 + x2 * x2 * x2 * x2 / 1814400;
}

}  // namespace

// The drive's RC filter and its sample-and-hold at 8 kHz with the
// interpolator at 128 kHz.
Complex DriveGain(const LineModel &m, double hz) {
    const double w = 2 * kPi * hz, u = w / 128000.0;
    const double hold = (1 - u * u / 12) / SincSeries(w / 8000.0);
    return 1.0 / (Complex(1.0, w * kDriveFilterOhms * m.cDriveFilter) * hold);
}

double ReadingGain(double hz, bool highPass) {
    const double w = 2 * kPi * hz;
    double gain = std::pow(SincSeries(w / 8000.0), 1.5);
    if (highPass) {
        const double q = 10.0 / hz;
        gain /= 1 + q * q * q * q;
    }
    return gain;
}

Response ReadAc(const LineModel &m, Response r, double hz, bool highPass) {
    const double w = 2 * kPi * hz;
    const double gain = ReadingGain(hz, highPass);
    r.a.voltage /= Complex(1.0, w * m.senseRA * 0.25 * m.cSenseA);
    r.b.voltage /= Complex(1.0, w * m.senseRB * 0.25 * m.cSenseB);
    for (Complex *c : {&r.a.current, &r.a.voltage, &r.b.current, &r.b.voltage}) {
        *c *= gain;
    }
    return r;
}

}  // namespace devsim
