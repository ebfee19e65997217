// The charge of a step between the leads (step_charge.h).
#include "step_charge.h"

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

}  // namespace

StepCharge MetallicStepCharge(const LineModel &m, LeadDrive a, LeadDrive b,
                              const DevicePaths &paths, double v, double t) {
    const OperatingPoint op = SolveDc(m, a, b, paths);
    StepCharge out;
    out.bias = (0.5 * (op.r.a.current - op.r.b.current)).real();
    a.voltage = v / 2;
    b.voltage = -v / 2;
    // The metallic current's response to the drivers at the complex
    // frequency s (0: the steady current).
    const auto metallic = [&](double s) {
        const Response r = SolveLaplace(m, a, b, s, op);
        return (0.5 * (r.a.current - r.b.current)).real();
    };
    out.steady = metallic(0.0);
    const double ln2 = std::log(2.0);
    double charge = 0;
    for (int k = 1; k <= kStehfestTerms; ++k) {
        const double s = k * ln2 / t;
        charge += StehfestWeight(k) * (metallic(s) - out.steady) / (s * s);
    }
    out.charge = charge * ln2 / t;
    return out;
}

}  // namespace devsim
