// QX_TEST_ID_ALT_REN: a metallic voltage step of the step's amplitude code
// (of 150 V), half on each lead's driver in opposite directions about the
// centre, behind rFeed + 18 ohms and through the test paths, held for
// T = (measSamples + 1) / 8000 s. The device reads, through the metallic
// current sense path, the mean metallic current over the pulse (first code)
// and the current it settles to (second code), both with the metallic
// current of the centre's bias: their difference is the
// charge the line took beyond its steady current, over T. The charge comes
// from the line's transient response (the Laplace transform of the charge,
// V (Y(s) - Y(0)) / s^2, turned back at T by the Stehfest sum). The step
// takes twice the pulse plus 5 ms.
#include "../board_paths.h"
#include "../circuit.h"
#include "../steps.h"
#include "calibration_refs.h"
#include "codes.h"

#include <cmath>

namespace devsim {

namespace {

constexpr int kStehfestTerms = 14;

double Factorial(int n) {
    double f = 1;
    for (int i = 2; i <= n; ++i) {
        f *= i;
    }
    return f;
}

// The weights of the Stehfest sum.
double StehfestWeight(int k) {
    const int half = kStehfestTerms / 2;
    double sum = 0;
    for (int j = (k + 1) / 2; j <= (k < half ? k : half); ++j) {
        sum += std::pow(double(j), half) * Factorial(2 * j) /
               (Factorial(half - j) * Factorial(j) * Factorial(j - 1) * Factorial(k - j) *
                Factorial(2 * j - k));
    }
    return ((k + half) % 2 == 0 ? 1.0 : -1.0) * sum;
}

void Answer(const StepCall &call, StepAnswer *out) {
    const LineModel &m = call.model;
    const double t = (Le16(call.args) + 1) / 8000.0;
    const double v = DriveVolts(int16_t(Le16(call.args + 2)));
    LeadDrive a, b;
    a.driven = b.driven = true;
    a.rDriver = b.rDriver = m.rFeed + kDriverOhms;
    a.voltage = b.voltage = DriveCentreVolts(m, call.settings);
    const OperatingPoint op = SolveDc(m, a, b, TestPaths());
    const double bias = (0.5 * (op.r.a.current - op.r.b.current)).real();
    a.voltage = v / 2;
    b.voltage = -v / 2;
    // The metallic current's response to the drivers at the complex
    // frequency s (0: the steady current).
    const auto metallic = [&](double s) {
        const Response r = SolveLaplace(m, a, b, s, op);
        return (0.5 * (r.a.current - r.b.current)).real();
    };
    const double steady = metallic(0.0);
    const double ln2 = std::log(2.0);
    double charge = 0;
    for (int k = 1; k <= kStehfestTerms; ++k) {
        const double s = k * ln2 / t;
        charge += StehfestWeight(k) * (metallic(s) - steady) / (s * s);
    }
    charge *= ln2 / t;
    const Scales sc = ScalesOf(m);
    bool sat = false;
    const auto code = [&](double i) {
        return SensedToCode(SensedCode(m, call.settings, SensePath::kMetallic, SenseRange::kNormal,
                                       i, sc.iImt, true),
                            &sat);
    };
    out->data.assign(8, 0);
    PutI16(out->data, 0, code(bias + charge / t + steady));
    PutI16(out->data, 2, code(bias + steady));
    out->status = sat ? QX_TEST_STATUS_IMT_OOR : QX_TEST_STATUS_SUCCESS;
    out->durationUs = 5000 + uint64_t(2 * t * 1e6);
}

}  // namespace

extern const StepModel kAltRenStep = {QX_TEST_ID_ALT_REN, 4, Answer, nullptr};

}  // namespace devsim
