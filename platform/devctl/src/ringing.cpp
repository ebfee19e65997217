// The device's ringing generator.
#include "ringing.h"

#include "feed.h"

#include <cmath>

namespace devsim {

namespace {

constexpr double kPi = 3.141592653589793;

// A register's words, or none when it is shorter.
const std::vector<uint16_t> *Page(const devstub::LineSettings &s, uint8_t code, size_t words) {
    const auto it = s.pages.find(code);
    return it != s.pages.end() && it->second.size() >= words ? &it->second : nullptr;
}

}  // namespace

const uint16_t kFreshRingingFrequency[2] = {0x0000, 0xA3D7};  // 41943 / 2^21 kHz
const uint16_t kFreshRingingConfig[6] = {
    8738,                      // 40 V peak
    uint16_t(int16_t(-874)),   // -4 V
    uint16_t(int16_t(-9612)),  // -44 V
    0,
    0,
    3277,  // 10 mA of 0.1 A
};

bool RingingOn(const LineModel &m, const devstub::LineSettings &s, RingingSignal *out) {
    if (!m.ringing || (s.lineState != QX_LINE_RINGING && s.lineState != QX_LINE_RINGING_POLREV))
        return false;
    const std::vector<uint16_t> *config = Page(s, 0x24, 1);
    const std::vector<uint16_t> *frequency = Page(s, 0x22, 2);
    if (config == nullptr || frequency == nullptr) return false;
    const uint32_t f = (uint32_t((*frequency)[0] & 0xFFu) << 16) | (*frequency)[1];
    out->peakVolts = std::fabs(int16_t((*config)[0]) * 150.0 / 32768.0);
    out->hz = f * 1000.0 / 2097152.0;
    return out->peakVolts > 0 && out->hz > 0;
}

Response RingingResponse(const LineModel &m, const devstub::LineSettings &s,
                         const RingingSignal &ringing) {
    // The feed's current limit holds its DC, not the generator's sine.
    FeedCircuit c = SolveRingingFeed(m, s);
    c.tip.driven = c.ring.driven = true;
    c.tip.rDriver = c.ring.rDriver = m.rFeed + kDriverOhms;
    c.tip.voltage = ringing.peakVolts / 2;
    c.ring.voltage = -ringing.peakVolts / 2;
    return SolveAc(m, c.tip, c.ring, 2 * kPi * ringing.hz, c.op);
}

}  // namespace devsim
