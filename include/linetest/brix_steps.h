/*
 * Argument and result records of the device test steps that the DC
 * measurements of the Brix test library send with QxTestLine: the general
 * drive-and-measure step, the open-circuit DC voltage step, the battery
 * selection step and the DC loop step.
 *
 * The records are exchanged with the device API little-endian, with no gaps
 * between the fields. The library builds the argument records byte by byte
 * (BrixPut... below), so a record may lie at any alignment; the result data
 * of a step's completion is read the same way.
 */
#ifndef LINETEST_BRIX_STEPS_H
#define LINETEST_BRIX_STEPS_H

#include <stddef.h>
#include <stdint.h>

#include "linetest/brix_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- QX_TEST_ID_GEN_TEST (29) -------------------------------------------- */

/* Voltages are codes of volts x 32768 / 150, frequencies tenths of a hertz,
   times samples of 8000 per second. The enumerations are the QX_TEST_FILTER_,
   QX_TEST_TYPE_, QX_TEST_DRIVE_, QX_TEST_SIGNAL_ and QX_TEST_MEAS_ values. */
typedef struct QxTestGenArgsType {
    uint32_t filterType;
    uint32_t mathType;
    uint32_t driveType;
    uint32_t signalType;
    int16_t amplitude;      /* AC peak amplitude code; 0 for a DC step */
    uint16_t freq;          /* AC frequency, Hz x 10; 0 for a DC step */
    int16_t biasA;          /* DC bias of lead A (tip) */
    int16_t biasB;          /* DC bias of lead B (ring) */
    uint16_t measSamples;   /* integration length */
    uint16_t settleSamples; /* settling before the integration */
    uint32_t gainIA;
    uint32_t gainVA;
    uint32_t gainIB;
    uint32_t gainVB;
} QxTestGenArgsType;

#define QX_TEST_GEN_ARGS_BYTES 44u

/* Result data of the step's completion. The imaginary parts carry meaning
   only for the Fourier arithmetic. */
typedef struct QxTestGenResultsType {
    uint32_t stepId;
    uint32_t testStatus;
    int16_t iARe, iAIm;
    int16_t vARe, vAIm;
    int16_t iBRe, iBIm;
    int16_t vBRe, vBIm;
} QxTestGenResultsType;

/* ---- QX_TEST_ID_OPEN_VDC (3) --------------------------------------------- */

typedef struct QxTestOpenVdcArgsType {
    uint8_t reserved; /* 0 in the DC voltage measurements */
    uint8_t unused0;
    uint16_t measSamples;
    uint16_t settleSamples;
    uint16_t unused1;
    uint32_t tipSelect; /* QX_TEST_RING, QX_TEST_TIP, QX_TEST_TIP_RING */
} QxTestOpenVdcArgsType;

#define QX_TEST_OPEN_VDC_ARGS_BYTES 12u
/* The lead's voltage code in the completion's result data: volts x 32768 /
   vScaleA (tip) or vScaleB (ring), a third of that at 10 dB loss. */
#define QX_TEST_OPEN_VDC_CODE_OFFSET 8u

/* ---- QX_TEST_ID_SET_BATTERIES (24) --------------------------------------- */

typedef struct QxTestSetBatteriesArgsType {
    uint32_t battMode;   /* QX_BATT_MODE_DIS, QX_BATT_MODE_EN (boost battery in) */
    uint32_t battSelect; /* QX_BS_LOW, QX_BS_HIGH */
} QxTestSetBatteriesArgsType;

#define QX_TEST_SET_BATTERIES_ARGS_BYTES 8u

/* ---- QX_TEST_ID_DC_RLOOP (6) --------------------------------------------- */

typedef struct QxTestDcRloopArgsType {
    uint8_t flag; /* passed to the device as it is */
    uint8_t unused;
    int16_t currentCode; /* amperes x 32768 / 0.07 */
    uint16_t timing[2];  /* passed to the device as they are */
} QxTestDcRloopArgsType;

#define QX_TEST_DC_RLOOP_ARGS_BYTES 8u
/* Result data: i16 tip-ring voltage code (x vScaleDiff / 32768 V), i16
   longitudinal current code (x 0.1 / 32768 A), u8 non-zero when the
   voltage measurement saturated. */
#define QX_TEST_DC_RLOOP_VOLTAGE_OFFSET 8u
#define QX_TEST_DC_RLOOP_ILG_OFFSET 10u
#define QX_TEST_DC_RLOOP_SAT_OFFSET 12u

/* ---- byte-wise builders and readers -------------------------------------- */

void BrixPutGenArgs(const QxTestGenArgsType *pArgs, uint8_t out[QX_TEST_GEN_ARGS_BYTES]);
void BrixPutOpenVdcArgs(const QxTestOpenVdcArgsType *pArgs,
                        uint8_t out[QX_TEST_OPEN_VDC_ARGS_BYTES]);
void BrixPutSetBatteriesArgs(const QxTestSetBatteriesArgsType *pArgs,
                             uint8_t out[QX_TEST_SET_BATTERIES_ARGS_BYTES]);
void BrixPutDcRloopArgs(const QxTestDcRloopArgsType *pArgs,
                        uint8_t out[QX_TEST_DC_RLOOP_ARGS_BYTES]);
/* Reads a general step's result data (at least 24 bytes). */
void BrixGetGenResults(const void *pResultData, QxTestGenResultsType *pOut);

/* ---- layout checks ------------------------------------------------------- */

LINETEST_STATIC_ASSERT(sizeof(QxTestGenArgsType) == 44, "general step arguments are 44 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxTestGenArgsType, mathType) == 4, "mathType at 4");
LINETEST_STATIC_ASSERT(offsetof(QxTestGenArgsType, driveType) == 8, "driveType at 8");
LINETEST_STATIC_ASSERT(offsetof(QxTestGenArgsType, signalType) == 12, "signalType at 12");
LINETEST_STATIC_ASSERT(offsetof(QxTestGenArgsType, amplitude) == 16, "amplitude at 16");
LINETEST_STATIC_ASSERT(offsetof(QxTestGenArgsType, freq) == 18, "freq at 18");
LINETEST_STATIC_ASSERT(offsetof(QxTestGenArgsType, biasA) == 20, "biasA at 20");
LINETEST_STATIC_ASSERT(offsetof(QxTestGenArgsType, biasB) == 22, "biasB at 22");
LINETEST_STATIC_ASSERT(offsetof(QxTestGenArgsType, measSamples) == 24, "measSamples at 24");
LINETEST_STATIC_ASSERT(offsetof(QxTestGenArgsType, settleSamples) == 26, "settleSamples at 26");
LINETEST_STATIC_ASSERT(offsetof(QxTestGenArgsType, gainIA) == 28, "gainIA at 28");
LINETEST_STATIC_ASSERT(offsetof(QxTestGenArgsType, gainVA) == 32, "gainVA at 32");
LINETEST_STATIC_ASSERT(offsetof(QxTestGenArgsType, gainIB) == 36, "gainIB at 36");
LINETEST_STATIC_ASSERT(offsetof(QxTestGenArgsType, gainVB) == 40, "gainVB at 40");
LINETEST_STATIC_ASSERT(sizeof(QxTestGenResultsType) == 24, "general step results are 24 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxTestGenResultsType, testStatus) == 4, "testStatus at 4");
LINETEST_STATIC_ASSERT(offsetof(QxTestGenResultsType, iARe) == 8, "iARe at 8");
LINETEST_STATIC_ASSERT(offsetof(QxTestGenResultsType, vARe) == 12, "vARe at 12");
LINETEST_STATIC_ASSERT(offsetof(QxTestGenResultsType, iBRe) == 16, "iBRe at 16");
LINETEST_STATIC_ASSERT(offsetof(QxTestGenResultsType, vBRe) == 20, "vBRe at 20");
LINETEST_STATIC_ASSERT(offsetof(QxTestGenResultsType, vBIm) == 22, "vBIm at 22");
LINETEST_STATIC_ASSERT(sizeof(QxTestOpenVdcArgsType) == 12,
                       "open DC voltage arguments are 12 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxTestOpenVdcArgsType, measSamples) == 2, "measSamples at 2");
LINETEST_STATIC_ASSERT(offsetof(QxTestOpenVdcArgsType, settleSamples) == 4, "settleSamples at 4");
LINETEST_STATIC_ASSERT(offsetof(QxTestOpenVdcArgsType, tipSelect) == 8, "tipSelect at 8");
LINETEST_STATIC_ASSERT(sizeof(QxTestSetBatteriesArgsType) == 8, "battery arguments are 8 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxTestSetBatteriesArgsType, battSelect) == 4, "battSelect at 4");
LINETEST_STATIC_ASSERT(sizeof(QxTestDcRloopArgsType) == 8, "DC loop arguments are 8 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxTestDcRloopArgsType, currentCode) == 2, "currentCode at 2");
LINETEST_STATIC_ASSERT(offsetof(QxTestDcRloopArgsType, timing) == 4, "timing words at 4");

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_STEPS_H */
