// Reading step argument records and writing measurement codes, for the
// step models.
#ifndef PLATFORM_DEVCTL_SRC_STEPS_CODES_H
#define PLATFORM_DEVCTL_SRC_STEPS_CODES_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace devsim {

inline uint32_t Le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint16_t Le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// The code of a value on a channel of the given full scale; sets *sat when
// it does not fit.
inline int16_t ToCode(double v, double scale, bool *sat) {
    const double c = std::nearbyint(v * 32768.0 / scale);
    // A value beyond the channel, or none at all (a line model whose
    // elements are too large to compute with), saturates the channel.
    if (!(c <= 32767.0 && c >= -32768.0)) {
        *sat = true;
        return std::isnan(c) ? 0 : c > 0 ? 32767 : -32768;
    }
    return int16_t(c);
}

inline void PutI16(std::vector<uint8_t> &d, size_t at, int16_t v) {
    std::memcpy(&d[at], &v, sizeof v);
}

// A 16-bit unsigned code, rounded and held to its range.
inline void PutU16(std::vector<uint8_t> &d, size_t at, double v) {
    const double r = std::nearbyint(v);
    const uint16_t w = uint16_t(r < 0 ? 0 : r > 65535 ? 65535 : r);
    d[at] = uint8_t(w);
    d[at + 1] = uint8_t(w >> 8);
}

// The peak code of a tone's level in dBm0: full scale 32768 is +3.17 dBm0.
inline double PeakCodeOfLevel(double dBm0) {
    return 32768.0 * std::pow(10.0, (dBm0 - 3.17) / 20.0);
}

// Volts of a drive code (full scale 150 V).
inline double DriveVolts(int16_t code) { return code * 150.0 / 32768.0; }

// A step's time: its settling and integration samples at 8 kHz plus 5 ms.
inline uint64_t SampledUs(uint32_t settleSamples, uint32_t measSamples) {
    return 5000 + (uint64_t(settleSamples) + measSamples + 1) * 125;
}

}  // namespace devsim

#endif
