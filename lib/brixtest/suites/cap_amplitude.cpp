// The arithmetic on a three-element capacitance step's answer.
#include "cap_amplitude.h"

#include <cfloat>
#include <cmath>

namespace brix {

CapStepCodes CapCodesOf(const TestEventArg *arg) {
    CapStepCodes codes{};
    // The codes lie two bytes apart, so c[5] comes from byte 18.
    for (unsigned i = 0; i < 6; ++i) codes.c[i] = ResultI16(arg, 8 + 2 * i);
    return codes;
}

float CapCurrent(int16_t code, CapGain gain) {
    // 819200 is 25 x 32768: code 16384 gives 0.05 A at 0 dB and 0.002 A at 28 dB.
    const double divisor = gain == CapGain::k28dB ? 819200.0 : 32768.0;
    return static_cast<float>(static_cast<double>(code) * 0.1 / divisor);
}

float LeadAmplitude(float x, float y, float k) {
    // Compares the amplitudes, not their squares, which keeps the root real for non-negative x and
    // y.
    if (y > x) return 0.0f;
    const float d = x * x - y * y;
    return static_cast<float>(std::sqrt(static_cast<double>(d)) * static_cast<double>(k));
}

float FilteredAmplitude(float x, float y, float k, float g) {
    const float d = x * x - y * y;
    // Tests the squares' difference, so the signs of x and y don't matter.
    if (d < 0.0f) return 0.0f;
    return k * std::sqrt(d) / g;
}

float FeedCapacitorFactor(float cVFeed, float omega) {
    const float p =
        static_cast<float>(static_cast<double>(omega) * 200.0 * static_cast<double>(cVFeed));
    // omega 1000 with 5 uF makes p 1 and the factor about 1.414; no capacitance gives 1.
    const float square = p * p;
    return static_cast<float>(std::sqrt(1.0 + static_cast<double>(square)));
}

float ImpedanceFromAmplitude(float v, float a, float z) {
    if (a == 0.0f) return FLT_MAX;
    // v 1, a 0.001 and z 1 give about 707.
    return static_cast<float>(static_cast<double>(v) /
                              (static_cast<double>(a) * std::sqrt(2.0) * static_cast<double>(z)));
}

}  // namespace brix
