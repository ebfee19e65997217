// Conversions and complex arithmetic. Single precision unless an
// expression is marked double; the casts below mark each rounding step.
#include <cfloat>
#include <cmath>

#include "linetest/brix_math.h"
#include "testcore/testcore.h"

namespace {

// x rounded half away from zero and truncated, saturated to [lo, hi]. The
// shift is single precision; a NaN, which has no code, gives 0.
int32_t RoundSaturate(float x, float lo, float hi) {
    // A NaN would fail both range comparisons below and reach the cast, which is undefined for it.
    if (std::isnan(x)) return 0;
    // Shifting away from zero lets the truncating cast round: 2.5 becomes 3.0 and gives 3, -2.5
    // becomes -3.0 and gives -3.
    const float shifted = x < 0.0f ? x - 0.5f : x + 0.5f;
    // The limits are tested before the cast because converting an out-of-range float to an integer
    // is undefined.
    if (shifted <= lo) return static_cast<int32_t>(lo);
    if (shifted >= hi) return static_cast<int32_t>(hi);
    return static_cast<int32_t>(shifted);
}

constexpr double kSqrt2 = 1.4142135623730951;
constexpr float kNoSignalDbm0 = -120.0f;
// This is -FLT_MIN, a value that IsFloatValid refuses once narrowed to float.
constexpr double kDivideByZero = -1.1754943508222875e-38;

}  // namespace

extern "C" {

int16_t ConvertFloatToInt16(float x) { return testcore::RoundToInt16(x); }

uint16_t ConvertFloatToUint16(float x) { return testcore::RoundToUint16(x); }

int32_t ConvertFloatToFreq24(float x) { return RoundSaturate(x, -8388608.0f, 8388607.0f); }

float PowerdBm0ToLinearLevel(float dBm0) { return testcore::DbmToLinearLevel(dBm0); }

int16_t PowerdBm0ToQxPeakAmplitude(float dBm0) {
    // Only exactly -120 means no signal; any other level, however low, goes through the
    // conversion.
    if (dBm0 == kNoSignalDbm0) return 0;
    return ConvertFloatToInt16(PowerdBm0ToLinearLevel(dBm0));
}

uint16_t PowerdBm0ToQxRmsAmplitude(float dBm0) {
    // A sine's RMS is its peak over the square root of 2; the division is done in double and
    // rounded once to float.
    return ConvertFloatToUint16(
        static_cast<float>(static_cast<double>(PowerdBm0ToLinearLevel(dBm0)) / kSqrt2));
}

float LinearLevelToPowerdBm0(float x) { return testcore::LinearLevelToDbm(x); }

float QxPeakAmplitudeToPowerdBm0(float x) { return LinearLevelToPowerdBm0(x); }

float QxRmsAmplitudeToPowerdBm0(float x) {
    // Turns RMS back into peak first, as the level scale is in peaks: 1000 becomes about 1414.2.
    return LinearLevelToPowerdBm0(static_cast<float>(static_cast<double>(x) * kSqrt2));
}

float MinTestHr(float a, float b) {
    return static_cast<float>(static_cast<double>(a) + 0.05 * static_cast<double>(b));
}

BrixComplex AddComplex(BrixComplex a, BrixComplex b) { return {a.re + b.re, a.im + b.im}; }

BrixComplex SubtractComplex(BrixComplex a, BrixComplex b) { return {a.re - b.re, a.im - b.im}; }

BrixComplex MultiplyComplex(BrixComplex a, BrixComplex b) {
    return {a.re * b.re - a.im * b.im, a.im * b.re + a.re * b.im};
}

BrixComplex DivideComplex(BrixComplex a, BrixComplex b) {
    const double d = b.re * b.re + b.im * b.im;
    // Only an exact zero divisor is caught, and both parts then carry the marker. Otherwise
    // (-5+10i)/(3+4i) has d = 25 and gives 1+2i.
    if (d == 0.0) return {kDivideByZero, kDivideByZero};
    return {(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
}

bool IsFloatValid(float x) {
    // Matches exact marker values only, the last being half of FLT_MAX; a true result of 0 is
    // refused too.
    return !(x == FLT_MIN || x == -FLT_MAX || x == FLT_MAX || x == -FLT_MIN || x == 0.0f ||
             x == 0x1.fffffep+126f);
}

}  // extern "C"
