/*
 * Conversions and complex arithmetic of the Brix test library: rounding of
 * measured values into device codes, signal levels between dBm0 and 16-bit
 * amplitude codes, the test headroom rule, complex numbers for the AC
 * impedance computations, and the test for the float markers. Pure
 * functions; the precision of each is part of its contract.
 */
#ifndef LINETEST_BRIX_MATH_H
#define LINETEST_BRIX_MATH_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Complex value, double precision, passed by value. */
typedef struct BrixComplex {
    double re;
    double im;
} BrixComplex;

/* Round half away from zero, saturate to the code range (NaN gives 0). */
int16_t ConvertFloatToInt16(float x);
uint16_t ConvertFloatToUint16(float x);
int32_t ConvertFloatToFreq24(float x);

/* Levels: amplitude full scale 32768 is +3.17 dBm0; -120 dBm0 is silence. */
float PowerdBm0ToLinearLevel(float dBm0);
int16_t PowerdBm0ToQxPeakAmplitude(float dBm0);
uint16_t PowerdBm0ToQxRmsAmplitude(float dBm0);
float LinearLevelToPowerdBm0(float x);
float QxPeakAmplitudeToPowerdBm0(float x);
float QxRmsAmplitudeToPowerdBm0(float x);

/* Minimum headroom in volts: a + 0.05 x b. */
float MinTestHr(float a, float b);

BrixComplex AddComplex(BrixComplex a, BrixComplex b);
BrixComplex SubtractComplex(BrixComplex a, BrixComplex b);
BrixComplex MultiplyComplex(BrixComplex a, BrixComplex b);
/* A zero divisor gives both parts -1.1754943508222875e-38. */
BrixComplex DivideComplex(BrixComplex a, BrixComplex b);

/* False for the float markers and zero; true for every other value. */
bool IsFloatValid(float x);

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_MATH_H */
