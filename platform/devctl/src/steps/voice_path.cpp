// The voice path's impedance and echo (voice_path.h).
#include "voice_path.h"

#include "../feed.h"
#include "codes.h"

#include <cmath>

namespace devsim {

namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

Complex SenseAdmittance(const LineModel &m, const devstub::LineSettings &s, double hz) {
    // A current forced into tip's sense point and out of ring's, the
    // drivers' AC terminations left out: what the codec's hybrid sees.
    const OperatingPoint op = SolveFeedCircuit(m, s).op;
    LeadDrive a, b;
    a.forced = 1.0;
    b.forced = -1.0;
    const Response r = SolveAc(m, a, b, 2 * kPi * hz, op);
    const Complex v = r.a.voltage - r.b.voltage;
    return std::abs(v) > 0 ? 1.0 / v : Complex(0.0);
}

double EchoRatio(const LineModel &m, const devstub::LineSettings &s, double hz) {
    // In admittance form, so that an open line (Y = 0) returns the tone.
    const Complex y = SenseAdmittance(m, s, hz > 0 ? hz : 1e-3);
    const Complex zb(m.zBalance, m.zBalanceReactance);
    return std::abs(1.0 - y * zb) / std::abs(1.0 + y * zb);
}

double TransmissionRatio(const LineModel &m, const devstub::LineSettings &s, double hz) {
    const Complex y = SenseAdmittance(m, s, hz > 0 ? hz : 1e-3);
    const Complex zb(m.zBalance, m.zBalanceReactance);
    return 2.0 / std::abs(1.0 + y * zb);
}

void AnswerTone(const StepCall &call, StepAnswer *out, ToneRatio ratio) {
    const double hz = Le16(call.args + 2);
    const int16_t peak = int16_t(Le16(call.args + 4));
    out->data.assign(8, 0);
    out->durationUs = SampledUs(0, Le16(call.args));
    PutI16(out->data, 0, int16_t(RmsCodeOfPeak(peak * ratio(call.model, call.settings, hz))));
}

uint16_t RmsCodeOfPeak(double peakCode) {
    const double c = std::nearbyint(std::fabs(peakCode) / std::sqrt(2.0));
    return uint16_t(c > 65535.0 ? 65535.0 : c);
}

uint16_t NoiseCode(const LineModel &m, double peakCode) {
    const double idle = 32768.0 * std::pow(10.0, (m.idleNoise - 3.17) / 20.0);
    const double distortion = std::fabs(peakCode) * std::pow(10.0, -m.signalToDistortion / 20.0);
    return RmsCodeOfPeak(std::hypot(idle, distortion));
}

}  // namespace devsim
