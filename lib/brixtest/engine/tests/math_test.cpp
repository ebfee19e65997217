// Conversions, complex arithmetic, the marker test and the snapshot
// checksum against values worked out by hand from their definitions
// (single-precision results compared bit for bit).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "float_bits.h"
#include "linetest/brixtest.h"

namespace {

using brixtest_tests::Bits;
using brixtest_tests::FromBits;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(BrixConvert, RoundsHalfAwayFromZeroAndSaturates) {
    const struct {
        float x;
        int16_t i16;
        uint16_t u16;
        int32_t f24;
    } cases[] = {
        {-0.5f, -1, 0, -1},
        {0.49f, 0, 0, 0},
        {0.5f, 1, 1, 1},
        {-1.5f, -2, 0, -2},
        {2.5f, 3, 3, 3},
        {-3.0f, -3, 0, -3},
        {-10.0f, -10, 0, -10},
        {32767.4f, 32767, 32767, 32767},
        {-32768.4f, -32768, 0, -32768},
        {40000.0f, 32767, 40000, 40000},
        {-40000.0f, -32768, 0, -40000},
        {65534.6f, 32767, 65535, 65535},
        {70000.0f, 32767, 65535, 70000},
        {9000000.0f, 32767, 65535, 8388607},
        {-9000000.0f, -32768, 0, -8388608},
        // A NaN has no code; it gives 0 rather than an undefined conversion.
        {kNaN, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(ConvertFloatToInt16(c.x), c.i16);
        EXPECT_EQ(ConvertFloatToUint16(c.x), c.u16);
        EXPECT_EQ(ConvertFloatToFreq24(c.x), c.f24);
    }
}

TEST(BrixConvert, LevelsToAmplitudeCodes) {
    // The rms code is the linear level over the square root of 2, rounded: 2274.84 / 1.41421 =
    // 1608.55 gives 1609. At 4.0 it stays at 23170, so the level itself is held at full scale,
    // well before the unsigned range ends.
    const struct {
        float dBm0;
        int16_t peak;
        uint16_t rms;
    } cases[] = {
        {3.17f, 32767, 23170},                   // the float nearest 3.17 lies above it: full scale
        {4.0f, 32767, 23170},  {-120.0f, 0, 0},  // silence; its rms code is that of the tiny level
        {-20.0f, 2275, 1609},                    // 10^(-23.17/20) x 32768 = 2274.84
        {-6.0f, 11401, 8062},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dBm0);
        EXPECT_EQ(PowerdBm0ToQxPeakAmplitude(c.dBm0), c.peak);
        EXPECT_EQ(PowerdBm0ToQxRmsAmplitude(c.dBm0), c.rms);
    }
    // The linear level is a float and reaches the full 32768, one more than the largest peak code.
    EXPECT_EQ(PowerdBm0ToLinearLevel(3.17f), 32768.0f);
}

TEST(BrixConvert, AmplitudeCodesToLevels) {
    EXPECT_EQ(Bits(LinearLevelToPowerdBm0(32768.0f)), Bits(3.17f));
    // Zero has no logarithm; the result is the floor of -120 instead of minus infinity.
    EXPECT_EQ(LinearLevelToPowerdBm0(0.0f), -120.0f);
    EXPECT_EQ(Bits(LinearLevelToPowerdBm0(16384.0f)), 0xc036703bu);  // 3.17 - 6.0206
    EXPECT_EQ(Bits(QxPeakAmplitudeToPowerdBm0(16384.0f)), 0xc036703bu);
    // 23170 x 1.41421 = 32767.33, slightly under 32768, hence a level about 0.0002 below 3.17.
    EXPECT_EQ(Bits(QxRmsAmplitudeToPowerdBm0(23170.0f)), 0x404ade5du);  // just below 3.17
    EXPECT_EQ(QxRmsAmplitudeToPowerdBm0(0.0f), -120.0f);
}

TEST(BrixConvert, HeadroomInDoublePrecision) {
    // Both cases fit the first argument plus 5 percent of the second: 5 + 2.415 = 7.415 and 3 + 5
    // = 8.
    EXPECT_EQ(Bits(MinTestHr(5.0f, 48.3f)), 0x40ed47aeu);  // 7.415
    EXPECT_EQ(MinTestHr(3.0f, 100.0f), 8.0f);
}

TEST(BrixComplex, ArithmeticAndTheZeroDivisor) {
    const BrixComplex a{1.0, 2.0}, b{3.0, 4.0};
    const BrixComplex sum = AddComplex(a, b), diff = SubtractComplex(a, b);
    const BrixComplex prod = MultiplyComplex(a, b), quot = DivideComplex(a, b);
    EXPECT_EQ(sum.re, 4.0);
    EXPECT_EQ(sum.im, 6.0);
    EXPECT_EQ(diff.re, -2.0);
    EXPECT_EQ(diff.im, -2.0);
    EXPECT_EQ(prod.re, -5.0);
    EXPECT_EQ(prod.im, 10.0);
    // The numerators come from multiplying by the divisor's conjugate: (1 + 2i)(3 - 4i) = 11 + 2i,
    // over 3 x 3 + 4 x 4 = 25.
    EXPECT_EQ(quot.re, 0.44);  // 11 / 25
    EXPECT_EQ(quot.im, 0.08);  // 2 / 25
    const BrixComplex byZero = DivideComplex(a, BrixComplex{0.0, 0.0});
    // A zero divisor gives a finite result, the negated smallest normal float in both parts,
    // rather than an infinity or a NaN.
    EXPECT_EQ(byZero.re, -1.1754943508222875e-38);
    EXPECT_EQ(byZero.im, -1.1754943508222875e-38);
}

// Zero of either sign counts as not valid while a NaN counts as valid, so callers cannot use
// IsFloatValid to screen out NaNs.
TEST(BrixConvert, FloatValidityTellsMeasuredValuesFromMarkers) {
    const struct {
        float x;
        bool valid;
    } cases[] = {
        {QXTL_HARD_FAULT, false},
        {QXTL_OPEN_CIRCUIT, false},
        {-QXTL_OPEN_CIRCUIT, false},
        {QXTL_IMPEDANCE_NOT_MEASURED, false},
        {QXTL_CAP_NA, false},
        {0.0f, false},
        {-0.0f, false},
        {1e-39f, true},  // a subnormal
        {FromBits(0x7efffffe), true},
        {-3.5f, true},
        {kNaN, true},
    };
    for (const auto &c : cases) {
        // Traced as bits, which keeps 0.0 and -0.0 apart in a failure message.
        SCOPED_TRACE(Bits(c.x));
        EXPECT_EQ(IsFloatValid(c.x), c.valid);
    }
}

TEST(BrixChecksum, AddsWordsAndRestartsAtBit27) {
    const uint16_t zeros[12] = {};
    // The sum starts from 0x00FFFFFF, so zero words, a count of 0 and a negative count all return
    // that start value.
    EXPECT_EQ(SavedPelkCalcCRC(zeros, 12), 0x00FFFFFFu);
    EXPECT_EQ(SavedPelkCalcCRC(zeros, 0), 0x00FFFFFFu);
    EXPECT_EQ(SavedPelkCalcCRC(zeros, -1), 0x00FFFFFFu);
    const uint16_t one[12] = {0xFFFF};
    // 0x00FFFFFF + 0xFFFF = 0x0100FFFE: the carry out of the low 24 bits is kept.
    EXPECT_EQ(SavedPelkCalcCRC(one, 12), 0x0100FFFEu);
    // 1793 words of 0xFFFF reach bit 27 and the sum restarts at 0; two more
    // words then give 2 x 0xFFFF.
    const std::vector<uint16_t> many(1795, 0xFFFF);
    // 1792 words make 134215935, still 1793 short of 2^27 = 134217728. The next word crosses it,
    // and the whole sum is dropped: a plain wrap would leave 63742, and a fresh start would give
    // 0x00FFFFFF, not 0.
    EXPECT_EQ(SavedPelkCalcCRC(many.data(), 1792), 0x00FFFFFFu + 1792u * 0xFFFFu);
    EXPECT_EQ(SavedPelkCalcCRC(many.data(), 1793), 0u);
    EXPECT_EQ(SavedPelkCalcCRC(many.data(), 1795), 0x1FFFEu);
}

}  // namespace
