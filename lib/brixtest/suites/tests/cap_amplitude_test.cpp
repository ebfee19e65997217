// The arithmetic on a three-element capacitance step's answer, worked out
// by hand in the precision each function keeps.
#include "cap_amplitude.h"

#include <cfloat>
#include <cstring>

#include <gtest/gtest.h>

#include "float_bits.h"

namespace {

using brixtest_tests::Bits;

TEST(CapAmplitude, CodesFollowTheStepAndStatusWords) {
    // The codes start at byte 8 as six int16_t, filling the 20 bytes exactly; the 10 in byte 0
    // would turn up in c[0] if the leading words were not skipped.
    uint8_t data[20] = {10, 0, 0, 0, 0, 0, 0, 0};
    const int16_t codes[6] = {-1, 2, -300, 4000, -32768, 32767};
    std::memcpy(data + 8, codes, sizeof codes);
    TestEventArg arg{};
    arg.pResultData = data;
    const brix::CapStepCodes c = brix::CapCodesOf(&arg);
    for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(c.c[i], codes[i]) << i;
}

TEST(CapAmplitude, CurrentsOfBothSenseGains) {
    // 12000 x 0.1 / 32768 = 0.03662109375 A, and the 28 dB gain divides that by exactly 25.
    EXPECT_EQ(brix::CapCurrent(12000, brix::CapGain::k28dB), 0.00146484375f);
    EXPECT_EQ(brix::CapCurrent(8000, brix::CapGain::k0dB), 0.0244140625f);
    EXPECT_EQ(brix::CapCurrent(-32768, brix::CapGain::k0dB), -0.1f);
}

TEST(CapAmplitude, LeadAmplitudeRootInDouble) {
    // Results are compared bit for bit, so rounding in another precision can fail the test.
    const float k = 1.001092791557312f;  // 1 + (10 / 55)^4
    // sqrt(0.00146484375^2 - 0.0003662109375^2) x k.
    EXPECT_EQ(Bits(brix::LeadAmplitude(0.00146484375f, 0.0003662109375f, k)), 0x3aba1b3au);
    // A second argument at or above the first leaves nothing under the root: the result is 0, not
    // a NaN.
    EXPECT_EQ(brix::LeadAmplitude(0.001f, 0.002f, k), 0.0f);
    EXPECT_EQ(brix::LeadAmplitude(0.001f, 0.001f, k), 0.0f);
}

TEST(CapAmplitude, FilteredAmplitudeSinglePrecisionOverTheGain) {
    const float k = 1.0004165172576904f;  // 1 + (10 / 70)^4
    const float x = 0.0244140625f, y = 0.006103515625f;
    EXPECT_EQ(Bits(brix::FilteredAmplitude(x, y, k, 1.0f)), 0x3cc1bad6u);
    // Halving is exact in binary floating point, so equality holds without a tolerance.
    EXPECT_EQ(brix::FilteredAmplitude(x, y, k, 2.0f), brix::FilteredAmplitude(x, y, k, 1.0f) / 2);
    EXPECT_EQ(brix::FilteredAmplitude(y, x, k, 1.0f), 0.0f);
}

TEST(CapAmplitude, FeedCapacitorAndImpedance) {
    const float omega = 345.5751953125f;  // 2 pi 55
    const float zc = brix::FeedCapacitorFactor(4.7e-7f, omega);
    // 345.575 x 4.7e-7 x 200 = 0.03248, and sqrt(1 + 0.03248^2) = 1.0005275.
    EXPECT_EQ(Bits(zc), 0x3f801149u);  // 1.0005275
    EXPECT_EQ(brix::FeedCapacitorFactor(0.0f, omega), 1.0f);
    // 33.010742 V / (0.0014198788 A x sqrt 2 x 1.0005275).
    EXPECT_EQ(Bits(brix::ImpedanceFromAmplitude(33.0107421875f, 0.0014198787976056337f, zc)),
              0x46805db2u);
    // No current gives the largest finite float, not an infinity.
    EXPECT_EQ(brix::ImpedanceFromAmplitude(33.0f, 0.0f, zc), FLT_MAX);
}

}  // namespace
