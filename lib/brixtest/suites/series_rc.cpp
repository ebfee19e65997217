// The series resistance and capacitance of an admittance.
#include "series_rc.h"

#include <cmath>

#include "linetest/brix_records.h"

namespace brix {

// Forms the squared magnitude once, derives both values from it, and returns the markers with
// found false when an input or result is unusable.
SeriesRc SeriesRcFromAdmittance(float g, float b, float freq) {
    constexpr double kPi = 3.14159265358979323846;
    const SeriesRc none{QXTL_IMPEDANCE_NOT_MEASURED, QXTL_CAP_NA, false};
    const float y = g * g + b * b;
    // Also catches values so small that their squares underflow to zero.
    if (y == 0.0f || b == 0.0f || freq == 0.0f || !std::isfinite(y)) return none;
    const float r = g / y;
    const float c =
        static_cast<float>(static_cast<double>(y) / (2.0 * static_cast<double>(b) * kPi * freq));
    if (!std::isfinite(r) || !std::isfinite(c)) return none;
    return {r, c, true};
}

}  // namespace brix
