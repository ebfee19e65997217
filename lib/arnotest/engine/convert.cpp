// Unit conversions: dBm0 levels to and from amplitude codes, floats to
// saturated 16-bit codes, the sense paths' codes into tip and ring currents
// through the calibration matrix, its gain factors, and the least test
// headroom. Single precision unless an expression is marked double; the
// casts mark each rounding.
#include "engine.h"

namespace {

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kPerCode = 3.0517578125e-05;  // 1 / 32768

// A code read as unsigned: a negative code plus 65536.
float UnsignedCode(int16_t code) {
    return code < 0 ? static_cast<float>(code) + 65536.0f : static_cast<float>(code);
}

// One current of the two from the two sense codes: own = K_own t + K_x r
// and other = K_o t + K_oo r, the other current eliminated with q (single
// precision), then scaled by the full-scale current k8 / 32768 (double).
float SolvedCurrent(float own, float other, float q, float kOwn, float kCross, float k8) {
    const float x = (own - q * other) / (kOwn - q * kCross);
    return static_cast<float>(static_cast<double>(x) * (static_cast<double>(k8) * kPerCode));
}

}  // namespace

extern "C" {

float PowerdBm0ToLinearLevel(float level) { return testcore::DbmToLinearLevel(level); }

float LinearLevelToPowerdBm0(float level) { return testcore::LinearLevelToDbm(level); }

int16_t ConvertFloatToInt16(float x) { return testcore::RoundToInt16(x); }

uint16_t ConvertFloatToUint16(float x) { return testcore::RoundToUint16(x); }

int16_t PowerdBm0ToQxPeakAmplitude(float level) {
    return ConvertFloatToInt16(PowerdBm0ToLinearLevel(level));
}

int16_t PowerdBm0ToQxRmsAmplitude(float level) {
    return ConvertFloatToInt16(
        static_cast<float>(static_cast<double>(PowerdBm0ToLinearLevel(level)) / kSqrt2));
}

float QxPeakAmplitudeToPowerdBm0(int16_t code) {
    return LinearLevelToPowerdBm0(UnsignedCode(code));
}

float QxRmsAmplitudeToPowerdBm0(int16_t code) {
    return LinearLevelToPowerdBm0(
        static_cast<float>(static_cast<double>(UnsignedCode(code)) * kSqrt2));
}

float RealTipCurrent(float a, float b, ArnoTestContext *ctx) {
    const ArnoCalCoeffs &c = *ctx->cal;
    return SolvedCurrent(a, b, c.K2 / c.K4, c.K1, c.K3, ctx->heap->k[8]);
}

float RealRingCurrent(float a, float b, ArnoTestContext *ctx) {
    const ArnoCalCoeffs &c = *ctx->cal;
    return SolvedCurrent(b, a, c.K3 / c.K1, c.K4, c.K2, ctx->heap->k[8]);
}

float GetGilgLin(const ArnoCalCoeffs *cal) {
    return 2.0f / (((cal->K1 + cal->K2) + cal->K3) + cal->K4);
}

float GetGimtLin(const ArnoCalCoeffs *cal) {
    return 2.0f / (((cal->K1 - cal->K2) - cal->K3) + cal->K4);
}

float GetGimtNonLin(const ArnoCalCoeffs *cal) {
    const float sum = cal->K2 / cal->K4 + cal->K3 / cal->K1;
    return static_cast<float>(1.0 + static_cast<double>(sum) * 0.5);
}

float GetGilgNonLin(const ArnoCalCoeffs *cal) {
    const float sum = cal->K2 / cal->K4 + cal->K3 / cal->K1;
    return static_cast<float>(1.0 - static_cast<double>(sum) * 0.5);
}

float MinTestHr(float v) {
    return static_cast<float>(static_cast<double>(v) * -0.05 + 2.67286363288515 + 0.5);
}

}  // extern "C"
