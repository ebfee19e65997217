/*
 * Argument and result records of the device test steps that the
 * measurements of the Brix test library send with QxTestLine: the general
 * drive-and-measure step, the open-circuit DC and AC voltage steps, the
 * battery selection step, the DC and AC loop steps, the pulse step of the
 * electronic ringer, the monitor step, the single-tone frequency step and
 * the current, current-null, resistance and capacitance steps of the
 * calibration.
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

/* ---- QX_TEST_ID_OPEN_VAC (4) --------------------------------------------- */

/* Takes QxTestOpenVdcArgsType. The completion's result data holds the
   lead's RMS voltage code as a u16: volts x 32768 / vScaleA (tip) or
   vScaleB (ring), a third of that at 10 dB loss. */
#define QX_TEST_OPEN_VAC_CODE_OFFSET 8u

/* ---- QX_TEST_ID_DIFF_VAC (5) --------------------------------------------- */

typedef struct QxTestDiffVacArgsType {
    uint16_t measSamples; /* integration samples */
    int16_t corr1;        /* balance of the two leads' sense paths */
    int16_t corr2;        /* passed to the device as it is (0) */
    uint16_t unused;
} QxTestDiffVacArgsType;

#define QX_TEST_DIFF_VAC_ARGS_BYTES 8u
/* The tip-ring RMS voltage code, u16: volts x 32768 / vScaleB. */
#define QX_TEST_DIFF_VAC_CODE_OFFSET 8u

/* ---- QX_TEST_ID_ARB_1TONE (16) ------------------------------------------- */

/* The frequency of the tone in the samples of the last capture. The
   constant fields are the device's; the library passes 2000, 10 and 1. */
typedef struct QxTestArb1ToneArgsType {
    uint16_t param0;
    uint16_t freqSamples; /* samples of the capture */
    uint16_t param4;
    uint8_t param6;
    uint8_t unused;
} QxTestArb1ToneArgsType;

#define QX_TEST_ARB_1TONE_ARGS_BYTES 8u
/* The frequency found, i16 hertz; QX_TEST_STATUS_TIMEOUT when none. */
#define QX_TEST_ARB_1TONE_FREQ_OFFSET 10u

/* ---- QX_TEST_ID_AC_RLOOP (7) and QX_TEST_ID_AC_RLOOP_PHASE (23) ---------- */

/* A metallic AC signal driven between the leads. */
typedef struct QxTestAcRloopArgsType {
    uint8_t flag; /* 0 */
    uint8_t unused;
    uint16_t freq;          /* hertz */
    int16_t amplitude;      /* peak code: volts x 32768 / 150 */
    int16_t offset;         /* DC offset code, same scale */
    uint16_t measSamples;   /* integration samples less one */
    uint16_t settleSamples; /* settling samples */
} QxTestAcRloopArgsType;

#define QX_TEST_AC_RLOOP_ARGS_BYTES 12u
/* Result data: i16 metallic and longitudinal current codes, and for the
   phase step the i16 phase of the metallic current in tenths of a degree. */
#define QX_TEST_AC_RLOOP_IMT_OFFSET 8u
#define QX_TEST_AC_RLOOP_ILG_OFFSET 10u
#define QX_TEST_AC_RLOOP_PHASE_OFFSET 12u

/* ---- QX_TEST_ID_ALT_REN (20) --------------------------------------------- */

typedef struct QxTestAltRenArgsType {
    uint16_t measSamples; /* pulse length in samples, less one */
    int16_t amplitude;    /* pulse height code: volts x 32768 / 150 */
} QxTestAltRenArgsType;

#define QX_TEST_ALT_REN_ARGS_BYTES 4u
/* Result data: two i16 metallic current codes. */
#define QX_TEST_ALT_REN_FIRST_OFFSET 8u
#define QX_TEST_ALT_REN_SECOND_OFFSET 10u

/* ---- QX_TEST_ID_MONITOR_IV (25) ------------------------------------------ */

/* One reading of the line circuit in its feed state, at 2000 samples per
   second. */
typedef struct QxTestMonitorIvArgsType {
    uint8_t noFilter; /* 1: unfiltered */
    uint8_t unused0;
    uint16_t measSamples;
    uint16_t settleSamples;
    uint16_t unused1;
    uint32_t type;        /* QX_TEST_TYPE_DC, QX_TEST_TYPE_AC */
    uint32_t measurement; /* QX_TEST_MEAS_VA .. QX_TEST_MEAS_ILG */
} QxTestMonitorIvArgsType;

#define QX_TEST_MONITOR_IV_ARGS_BYTES 16u
/* The reading, i16 (an AC reading is an unsigned RMS code). */
#define QX_TEST_MONITOR_IV_CODE_OFFSET 8u

/* ---- steps of the calibration -------------------------------------------- */

/* QX_TEST_ID_IDC (11): a drive code on both leads, the lead currents read. */
typedef struct QxTestIdcArgsType {
    uint8_t flag;
    uint8_t unused;
    int16_t driveCode;
    uint16_t timing[2]; /* passed to the device as they are */
} QxTestIdcArgsType;

#define QX_TEST_IDC_ARGS_BYTES 8u
#define QX_TEST_IDC_IA_OFFSET 8u
#define QX_TEST_IDC_IB_OFFSET 10u

/* QX_TEST_ID_NULL_IGND (8): the drive code that brings a lead's current to
   a target; QX_TEST_STATUS_NO_CONVERGENCE when it does not get there. */
typedef struct QxTestNullIgndArgsType {
    int16_t startCode;
    int16_t targetCode; /* lead current code */
    uint32_t lead;      /* 1 tip, 0 ring */
    uint16_t timing;
    uint16_t unused; /* not sent */
} QxTestNullIgndArgsType;

#define QX_TEST_NULL_IGND_ARGS_BYTES 10u
#define QX_TEST_NULL_IGND_CODE_OFFSET 8u

/* QX_TEST_ID_3ELE_RES (9): the resistance step. */
typedef struct QxTest3EleResArgsType {
    uint8_t flag;
    uint8_t unused;
    int16_t level0;
    int16_t level1;
    uint16_t timing[2];
} QxTest3EleResArgsType;

#define QX_TEST_3ELE_RES_ARGS_BYTES 10u
/* Four i16 lead current codes: A and B of the first level, then of the
   second. */
#define QX_TEST_3ELE_RES_CODES_OFFSET 12u

/* QX_TEST_ID_3ELE_CAP (10): the capacitance step. */
typedef struct QxTest3EleCapArgsType {
    uint8_t flag;
    uint8_t unused;
    int16_t level0;
    int16_t level1;
    uint16_t freq; /* hertz */
    uint32_t param8;
    uint16_t timing[2];
} QxTest3EleCapArgsType;

#define QX_TEST_3ELE_CAP_ARGS_BYTES 16u
/* Six i16 codes. */
#define QX_TEST_3ELE_CAP_CODES_OFFSET 8u

/* ---- byte-wise builders and readers -------------------------------------- */

void BrixPutGenArgs(const QxTestGenArgsType *pArgs, uint8_t out[QX_TEST_GEN_ARGS_BYTES]);
void BrixPutOpenVdcArgs(const QxTestOpenVdcArgsType *pArgs,
                        uint8_t out[QX_TEST_OPEN_VDC_ARGS_BYTES]);
void BrixPutSetBatteriesArgs(const QxTestSetBatteriesArgsType *pArgs,
                             uint8_t out[QX_TEST_SET_BATTERIES_ARGS_BYTES]);
void BrixPutDcRloopArgs(const QxTestDcRloopArgsType *pArgs,
                        uint8_t out[QX_TEST_DC_RLOOP_ARGS_BYTES]);
void BrixPutDiffVacArgs(const QxTestDiffVacArgsType *pArgs,
                        uint8_t out[QX_TEST_DIFF_VAC_ARGS_BYTES]);
void BrixPutArb1ToneArgs(const QxTestArb1ToneArgsType *pArgs,
                         uint8_t out[QX_TEST_ARB_1TONE_ARGS_BYTES]);
void BrixPutAcRloopArgs(const QxTestAcRloopArgsType *pArgs,
                        uint8_t out[QX_TEST_AC_RLOOP_ARGS_BYTES]);
void BrixPutAltRenArgs(const QxTestAltRenArgsType *pArgs, uint8_t out[QX_TEST_ALT_REN_ARGS_BYTES]);
void BrixPutMonitorIvArgs(const QxTestMonitorIvArgsType *pArgs,
                          uint8_t out[QX_TEST_MONITOR_IV_ARGS_BYTES]);
void BrixPutIdcArgs(const QxTestIdcArgsType *pArgs, uint8_t out[QX_TEST_IDC_ARGS_BYTES]);
void BrixPutNullIgndArgs(const QxTestNullIgndArgsType *pArgs,
                         uint8_t out[QX_TEST_NULL_IGND_ARGS_BYTES]);
void BrixPut3EleResArgs(const QxTest3EleResArgsType *pArgs,
                        uint8_t out[QX_TEST_3ELE_RES_ARGS_BYTES]);
void BrixPut3EleCapArgs(const QxTest3EleCapArgsType *pArgs,
                        uint8_t out[QX_TEST_3ELE_CAP_ARGS_BYTES]);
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
LINETEST_STATIC_ASSERT(sizeof(QxTestDiffVacArgsType) == 8, "DIFF_VAC arguments are 8 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxTestDiffVacArgsType, corr1) == 2, "corr1 at 2");
LINETEST_STATIC_ASSERT(offsetof(QxTestDiffVacArgsType, corr2) == 4, "corr2 at 4");
LINETEST_STATIC_ASSERT(offsetof(QxTestArb1ToneArgsType, freqSamples) == 2, "freqSamples at 2");
LINETEST_STATIC_ASSERT(offsetof(QxTestArb1ToneArgsType, param4) == 4, "param4 at 4");
LINETEST_STATIC_ASSERT(offsetof(QxTestArb1ToneArgsType, param6) == 6, "param6 at 6");
LINETEST_STATIC_ASSERT(sizeof(QxTestAcRloopArgsType) == 12, "AC loop arguments are 12 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxTestAcRloopArgsType, freq) == 2, "AC loop freq at 2");
LINETEST_STATIC_ASSERT(offsetof(QxTestAcRloopArgsType, amplitude) == 4, "amplitude at 4");
LINETEST_STATIC_ASSERT(offsetof(QxTestAcRloopArgsType, offset) == 6, "offset at 6");
LINETEST_STATIC_ASSERT(offsetof(QxTestAcRloopArgsType, measSamples) == 8, "measSamples at 8");
LINETEST_STATIC_ASSERT(offsetof(QxTestAcRloopArgsType, settleSamples) == 10, "settle at 10");
LINETEST_STATIC_ASSERT(sizeof(QxTestAltRenArgsType) == 4, "pulse arguments are 4 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxTestAltRenArgsType, amplitude) == 2, "pulse amplitude at 2");
LINETEST_STATIC_ASSERT(sizeof(QxTestMonitorIvArgsType) == 16, "monitor arguments are 16 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxTestMonitorIvArgsType, measSamples) == 2, "monitor meas at 2");
LINETEST_STATIC_ASSERT(offsetof(QxTestMonitorIvArgsType, settleSamples) == 4, "settle at 4");
LINETEST_STATIC_ASSERT(offsetof(QxTestMonitorIvArgsType, type) == 8, "monitor type at 8");
LINETEST_STATIC_ASSERT(offsetof(QxTestMonitorIvArgsType, measurement) == 12, "measurement at 12");
LINETEST_STATIC_ASSERT(sizeof(QxTestIdcArgsType) == 8, "current step arguments are 8 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxTestIdcArgsType, driveCode) == 2, "IDC drive at 2");
LINETEST_STATIC_ASSERT(offsetof(QxTestIdcArgsType, timing) == 4, "IDC timing at 4");
LINETEST_STATIC_ASSERT(offsetof(QxTestNullIgndArgsType, targetCode) == 2, "target at 2");
LINETEST_STATIC_ASSERT(offsetof(QxTestNullIgndArgsType, lead) == 4, "null lead at 4");
LINETEST_STATIC_ASSERT(offsetof(QxTestNullIgndArgsType, timing) == 8, "null timing at 8");
LINETEST_STATIC_ASSERT(sizeof(QxTest3EleResArgsType) == 10, "resistance step is 10 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxTest3EleResArgsType, level0) == 2, "resistance level at 2");
LINETEST_STATIC_ASSERT(offsetof(QxTest3EleResArgsType, level1) == 4, "second level at 4");
LINETEST_STATIC_ASSERT(offsetof(QxTest3EleResArgsType, timing) == 6, "resistance timing at 6");
LINETEST_STATIC_ASSERT(sizeof(QxTest3EleCapArgsType) == 16, "capacitance step is 16 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxTest3EleCapArgsType, level1) == 4, "capacitance level at 4");
LINETEST_STATIC_ASSERT(offsetof(QxTest3EleCapArgsType, freq) == 6, "capacitance freq at 6");
LINETEST_STATIC_ASSERT(offsetof(QxTest3EleCapArgsType, param8) == 8, "capacitance word at 8");
LINETEST_STATIC_ASSERT(offsetof(QxTest3EleCapArgsType, timing) == 12, "capacitance timing at 12");

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_STEPS_H */
