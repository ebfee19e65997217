// The foreign AC voltage of the leads that nothing drives, as the AC
// voltage steps read it.
#ifndef PLATFORM_DEVCTL_SRC_STEPS_AC_VOLTAGE_H
#define PLATFORM_DEVCTL_SRC_STEPS_AC_VOLTAGE_H

#include "../board_paths.h"
#include "../circuit.h"
#include "../steps.h"

#include <cmath>

namespace devsim {

// The peak phasors of the foreign AC at the two sense points, read through
// the board's lead voltage paths (gains only): codes of the lead's scale,
// three times coarser at 10 dB loss.
struct AcCodes {
    Complex tip, ring;
};

inline AcCodes OpenAcCodes(const StepCall &call) {
    const LineModel &m = call.model;
    const OperatingPoint op = SolveDc(m, LeadDrive{}, LeadDrive{}, TestPaths());
    const Response f = ForeignAc(m, LeadDrive{}, LeadDrive{}, op);
    const Scales sc = ScalesOf(m);
    const SenseRange range = RangeOf(call.settings);
    const double loss = range == SenseRange::kLow ? 3.0 : 1.0;
    const auto code = [&](SensePath p, Complex v, double scale) {
        const double perVolt = SensedCode(m, call.settings, p, range, 1.0, scale * loss, false);
        return v * perVolt;
    };
    return {code(SensePath::kVoltageA, f.a.voltage, sc.vA),
            code(SensePath::kVoltageB, f.b.voltage, sc.vB)};
}

// The RMS code of a peak phasor of codes: the RMS of the sine, which
// saturates the device's channel when its peak is beyond the top code.
inline uint16_t RmsCode(Complex peak, bool *sat) {
    const double p = std::abs(peak);
    if (p > 32767.0) {
        *sat = true;
        return uint16_t(std::nearbyint(32767.0 / std::sqrt(2.0)));
    }
    return uint16_t(std::nearbyint(p / std::sqrt(2.0)));
}

}  // namespace devsim

#endif
