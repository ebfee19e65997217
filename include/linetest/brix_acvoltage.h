/*
 * Open-circuit (foreign) AC voltage of the Brix test library: the tests
 * QXTL_TID_OPEN_AC_VOLTAGE (command word "vac") and
 * QXTL_TID_OPEN_AC_VOLTAGE_FREQ ("vacfreq"), and the measuring block
 * OpenAcVCtl that both run and that composite tests nest.
 *
 * With the line feed disconnected, the block reads the RMS AC voltage of
 * tip and of ring against ground and between the leads, again at 10 dB
 * loss when a reading is near the top of the normal range, and on request
 * the frequency of each from a capture of its samples. Voltages are volts
 * RMS, frequencies hertz (0: not measured).
 */
#ifndef LINETEST_BRIX_ACVOLTAGE_H
#define LINETEST_BRIX_ACVOLTAGE_H

#include <stddef.h>
#include <stdint.h>

#include "linetest/brix_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- test QXTL_TID_OPEN_AC_VOLTAGE ---------------------------------------- */

typedef struct QxtlOpenAcVoltageTestInputType {
    uint32_t relaySt; /* a QX_RELAY_ value; carried, not read */
} QxtlOpenAcVoltageTestInputType;

typedef struct QxtlOpenAcVoltageTestResultsType {
    float vTip, vRing, vDiff; /* volts RMS; the not-measured marker until measured */
} QxtlOpenAcVoltageTestResultsType;

QxtlStatusType QxtlOpenAcVoltageVariableInit(BrixTestContext *pCtx);
QxtlStatusType QxtlOpenAcVoltageTestInit(BrixTestContext *pCtx);
QxtlStatusType QxtlOpenAcVoltageTestHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- test QXTL_TID_OPEN_AC_VOLTAGE_FREQ ----------------------------------- */

typedef struct QxtlOpenAcVoltageFreqTestInputType {
    uint32_t relaySt; /* carried, not read */
    uint8_t skipFreq; /* 1: the frequencies are not measured */
} QxtlOpenAcVoltageFreqTestInputType;

typedef struct QxtlOpenAcVoltageFreqTestResultsType {
    float vTip, vRing, vDiff;
    int16_t freqTip, freqRing, freqDiff; /* hertz; 0 not measured */
    uint8_t resetMode;                   /* the block's relay flag, 0 */
} QxtlOpenAcVoltageFreqTestResultsType;

QxtlStatusType QxtlOpenAcVoltageFreqVariableInit(BrixTestContext *pCtx, uint8_t skipFreq);
QxtlStatusType QxtlOpenAcVoltageFreqTestInit(BrixTestContext *pCtx);
QxtlStatusType QxtlOpenAcVoltageFreqTestHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- the measuring block OpenAcVCtl ---------------------------------------- */

/* Its parameters, samples at 8000 per second. */
typedef struct QxtlOpenAcVCtlInputType {
    uint8_t skipFreq;       /* 1: no frequency measurement */
    uint8_t useRawSamples;  /* 1: voltages from the captured samples */
    uint16_t settleSamples; /* settling of the first tip reading */
    uint16_t measSamples;   /* integration of each reading, length of a raw RMS */
    uint16_t freqSamples;   /* capture length: 0 or a power of two, 128 to 4096 */
} QxtlOpenAcVCtlInputType;

/* What the block leaves in the result area when it ends with
   QXTL_NESTED_TEST_DONE. */
typedef struct QxtlOpenAcVCtlOutputType {
    float vTip, vRing, vDiff;
    int16_t freqTip, freqRing, freqDiff;
    uint8_t resetMode;
    /* the reading was beyond the range at 10 dB loss, or a raw sample
       reached the rail */
    uint8_t tipSaturated, ringSaturated, diffSaturated;
    uint8_t reserved[2];
} QxtlOpenAcVCtlOutputType;

/* Refuses a freqSamples outside {0, 128, 256, ..., 4096} with
   QXTL_STATUS_ERROR_INVALID_ARG; otherwise 0. */
QxtlStatusType QxtlOpenAcVCtlVariableInit(BrixTestContext *pCtx, uint8_t skipFreq,
                                          uint8_t useRawSamples, uint16_t settleSamples,
                                          uint16_t measSamples, uint16_t freqSamples);
QxtlStatusType QxtlOpenAcVCtlTestHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* The samples a raw capture reads back. */
#define QXTL_OPEN_AC_RAW_SAMPLES 1024u

/* ---- layout checks --------------------------------------------------------- */

LINETEST_STATIC_ASSERT(sizeof(QxtlOpenAcVoltageTestInputType) == 4, "vac input is 4 bytes");
LINETEST_STATIC_ASSERT(sizeof(QxtlOpenAcVoltageTestResultsType) == 12, "vac results are 12 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlOpenAcVoltageFreqTestInputType, skipFreq) == 4,
                       "skipFreq at 4");
LINETEST_STATIC_ASSERT(offsetof(QxtlOpenAcVoltageFreqTestResultsType, freqTip) == 12,
                       "freqTip at 12");
LINETEST_STATIC_ASSERT(offsetof(QxtlOpenAcVoltageFreqTestResultsType, freqDiff) == 16,
                       "freqDiff at 16");
LINETEST_STATIC_ASSERT(offsetof(QxtlOpenAcVoltageFreqTestResultsType, resetMode) == 18,
                       "resetMode at 18");
LINETEST_STATIC_ASSERT(sizeof(QxtlOpenAcVCtlInputType) == 8, "block parameters are 8 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlOpenAcVCtlInputType, freqSamples) == 6, "freqSamples at 6");
LINETEST_STATIC_ASSERT(sizeof(QxtlOpenAcVCtlOutputType) == 24, "block output is 24 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlOpenAcVCtlOutputType, freqTip) == 12, "output freqTip at 12");
LINETEST_STATIC_ASSERT(offsetof(QxtlOpenAcVCtlOutputType, resetMode) == 18,
                       "output resetMode at 18");
LINETEST_STATIC_ASSERT(offsetof(QxtlOpenAcVCtlOutputType, diffSaturated) == 21,
                       "diffSaturated at 21");

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_ACVOLTAGE_H */
