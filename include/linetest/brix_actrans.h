/*
 * AC transmission tests of the Brix test library: one measurement
 * (QXTL_TID_AC_TRANS, command word "actrans") and a sweep of up to 256
 * (QXTL_TID_AC_TRANS_REP, "actranrep"). Each sends a tone of a frequency and
 * level through the line circuit for an integration time and reports the
 * level the device measures, in dBm0.
 *
 * IMODE runs the device's AC transmission step per measurement. VMODE reads
 * the line's AC parameter block, writes a copy with the nine filter fields
 * of bFilterCoeffLUT each lowered by one, runs the hybrid-loss step per
 * measurement and writes the block back as it was read; after an error or
 * an abort the restore machine writes it back.
 *
 * Both run at top level only; the results record lies in the result area of
 * BrixTestResults once the test ends with QXTL_STATUS_DONE.
 */
#ifndef LINETEST_BRIX_ACTRANS_H
#define LINETEST_BRIX_ACTRANS_H

#include <stddef.h>
#include <stdint.h>

#include "linetest/brix_records.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QXTL_ACTRANS_IMODE = 0,
    QXTL_ACTRANS_VMODE = 1,
    QXTL_ACTRANS_REP_IMODE = 0,
    QXTL_ACTRANS_REP_VMODE = 1,
    QXTL_ACTRANS_REP_STEP_FREQ = 0, /* the frequency is stepped */
    QXTL_ACTRANS_REP_STEP_AMP = 1   /* the level is stepped, 0.1 dB a unit */
};

/* The most measurements of a sweep. */
#define QXTL_ACTRANS_REP_MAX_SIGNALS 256

/* The AC parameter block: the 80 bytes after the first 4 of the AC
   parameter message's answer, in the form WriteACParamsWrapper takes. */
#define QXTL_AC_PARAMS_BYTES 80

/* ---- one measurement ---------------------------------------------------- */

typedef struct QxtlAcTransmissionTestInputType {
    float intTime; /* integration time, s, 0 to 8.0 */
    float freq;    /* tone frequency, Hz, 200 to 3400 */
    float amp;     /* tone level, dBm0, at most 3.17 */
    uint32_t mode; /* QXTL_ACTRANS_IMODE or QXTL_ACTRANS_VMODE */
} QxtlAcTransmissionTestInputType;

typedef struct QxtlAcTransmissionTestResultsType {
    float signalLevel; /* dBm0 */
} QxtlAcTransmissionTestResultsType;

QxtlStatusType QxtlAcTransmissionTestInit(BrixTestContext *pCtx);
QxtlStatusType QxtlAcTransmissionTestHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- the sweep ------------------------------------------------------------ */

/* Packed: 26 bytes, the 16-bit fields right after the 32-bit ones.
   Measurement n uses index startIndex + n, up to stopIndex. */
typedef struct __attribute__((packed)) QxtlAcTransRepTestInputType {
    float intTime;      /* integration time of each measurement, s, 0 to 8.0 */
    float freq;         /* base frequency, Hz, 200 to 3400 */
    float amp;          /* base level, dBm0, at most 3.17 */
    uint32_t mode;      /* QXTL_ACTRANS_REP_IMODE or QXTL_ACTRANS_REP_VMODE */
    uint32_t stepMode;  /* QXTL_ACTRANS_REP_STEP_FREQ or QXTL_ACTRANS_REP_STEP_AMP */
    int16_t stepSize;   /* Hz, or 0.1 dB, per index; 0 to 32767 */
    int16_t startIndex; /* -128 to 0 */
    int16_t stopIndex;  /* 0 to 127 */
} QxtlAcTransRepTestInputType;

typedef struct QxtlAcTransRepTestResultsType {
    int16_t numSignals;                              /* measurements stored so far */
    float signalLevel[QXTL_ACTRANS_REP_MAX_SIGNALS]; /* dBm0; 0.0 from numSignals on */
} QxtlAcTransRepTestResultsType;

QxtlStatusType QxtlAcTransRepTestInit(BrixTestContext *pCtx);
QxtlStatusType QxtlAcTransRepTestHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* The fields of the AC parameter block that VMODE lowers by one: entries 1
   to 9, each {byte index into the block, bit mask, shift}; entry 0 is not
   applied. */
typedef struct BrixFilterCoeffField {
    uint32_t byteIndex;
    uint32_t mask;
    uint32_t shift;
} BrixFilterCoeffField;

extern const BrixFilterCoeffField bFilterCoeffLUT[10];

/* ---- layout checks ---------------------------------------------------------- */

LINETEST_STATIC_ASSERT(sizeof(QxtlAcTransmissionTestInputType) == 16,
                       "QxtlAcTransmissionTestInputType is 16 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlAcTransmissionTestInputType, mode) == 12,
                       "QxtlAcTransmissionTestInputType.mode at 12");
LINETEST_STATIC_ASSERT(sizeof(QxtlAcTransmissionTestResultsType) == 4,
                       "QxtlAcTransmissionTestResultsType is 4 bytes");
LINETEST_STATIC_ASSERT(sizeof(QxtlAcTransRepTestInputType) == 26,
                       "QxtlAcTransRepTestInputType is 26 bytes, packed");
LINETEST_STATIC_ASSERT(offsetof(QxtlAcTransRepTestInputType, stepMode) == 16,
                       "QxtlAcTransRepTestInputType.stepMode at 16");
LINETEST_STATIC_ASSERT(offsetof(QxtlAcTransRepTestInputType, stepSize) == 20,
                       "QxtlAcTransRepTestInputType.stepSize at 20");
LINETEST_STATIC_ASSERT(offsetof(QxtlAcTransRepTestInputType, startIndex) == 22,
                       "QxtlAcTransRepTestInputType.startIndex at 22");
LINETEST_STATIC_ASSERT(offsetof(QxtlAcTransRepTestInputType, stopIndex) == 24,
                       "QxtlAcTransRepTestInputType.stopIndex at 24");
LINETEST_STATIC_ASSERT(sizeof(QxtlAcTransRepTestResultsType) == 1028,
                       "QxtlAcTransRepTestResultsType is 1028 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlAcTransRepTestResultsType, signalLevel) == 4,
                       "QxtlAcTransRepTestResultsType.signalLevel at 4");
LINETEST_STATIC_ASSERT(sizeof(BrixFilterCoeffField) == 12, "a bFilterCoeffLUT entry is 12 bytes");

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_ACTRANS_H */
