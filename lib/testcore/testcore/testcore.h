// Pieces that the two line-test libraries share because both define them
// the same way: rounding floats to device codes, the dBm0 level cores, the
// pause, the match of an event with a line, the one-call failure rule of
// the device wrappers, and little-endian words of result data and argument
// records. Each library compiles them in from this object library; they
// are hidden, so neither library exports them, and each library's exported
// functions of the same meaning call them.
#ifndef LIB_TESTCORE_TESTCORE_H
#define LIB_TESTCORE_TESTCORE_H

#include <cstdint>

#include "devctl/devctl.h"

#pragma GCC visibility push(hidden)

namespace testcore {

// ---- conversions --------------------------------------------------------

// x rounded half away from zero (the half added in single precision) and
// truncated, saturated to -32768 ... 32767; a NaN, which has no code, gives 0.
int16_t RoundToInt16(float x);
// x + 0.5 truncated, saturated to 0 ... 65535 (negative inputs give 0).
uint16_t RoundToUint16(float x);

// The digital full scale: a peak code of 32768 is +3.17 dBm0.
inline constexpr double kFullScaleDbm0 = 3.17;
inline constexpr float kNoSignalDbm0 = -120.0f;

// A level in dBm0 as a peak linear level (full scale 32768): levels above
// +3.17 dBm0 saturate; the power in double precision, rounded once.
float DbmToLinearLevel(float dBm0);
// A peak linear level in dBm0: 0 gives -120 (no signal).
float LinearLevelToDbm(float level);

// ---- pauses -------------------------------------------------------------

// Holds the caller for ticks x 125 microseconds: the one place where the
// libraries' fixed pauses meet the system's clock.
int PauseTicks(uint32_t ticks);

// ---- events -------------------------------------------------------------

// The event comes from the line: its channel and device IDs are the line's
// (an ID whose query fails is not compared).
bool EventIsFromLine(QxLineContext *line, const QxEvent &ev);

// ---- device wrappers ------------------------------------------------------

// The failure rule of a wrapper that makes its device call once: success
// gives 0; a failing status is stored in *errorCode and gives status 6
// (a device-API call failed).
inline uint32_t DeviceCallStatus(QxStatusType status, uint32_t *errorCode) {
    if (status == QX_STATUS_SUCCESS) return 0;
    *errorCode = status;
    return 6;
}

// ---- little-endian words --------------------------------------------------

inline uint16_t Get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Get32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void Put16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Word i of an event's result data, read without assuming alignment.
inline uint32_t ResultWord(const void *data, unsigned index) {
    return Get32(static_cast<const uint8_t *>(data) + 4u * index);
}

}  // namespace testcore

#pragma GCC visibility pop

#endif  // LIB_TESTCORE_TESTCORE_H
