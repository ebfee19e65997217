/*
 * Raw DC and AC measurements of the Brix test library: the general device
 * test step with the caller's drive, gains, filter and arithmetic, test
 * QXTL_TID_MEASURE_DC (command word "measdc") and QXTL_TID_MEASURE_AC
 * ("measac"). Both run only at top level.
 *
 * In the raw arithmetic the device keeps the samples it integrated and the
 * test reads them into the caller's sample buffer. Every buffer a test of
 * this library is lent for samples holds QXTL_RAW_BUFFER_SAMPLES samples:
 * the room is a constant of the interface that the calling program and the
 * library share, so the input records need no length field. A test refuses
 * with QXTL_STATUS_ERROR_INVALID_ARG, before it sends anything, a capture
 * longer than that room, and never writes past it.
 */
#ifndef LINETEST_BRIX_RAWMEAS_H
#define LINETEST_BRIX_RAWMEAS_H

#include <stddef.h>
#include <stdint.h>

#include "linetest/brix_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Samples (signed 16-bit) in every sample buffer lent to a test. */
#define QXTL_RAW_BUFFER_SAMPLES 5000u

/* Current and voltage gains of one lead (current gain, voltage gain). */
enum {
    QXTL_MEAS_NONE = 0,          /* nothing measured */
    QXTL_MEAS_V_LOW = 1,         /* voltage at low gain */
    QXTL_MEAS_V_NORM = 2,        /* voltage at normal gain */
    QXTL_MEAS_V_HIGH = 3,        /* voltage at high gain */
    QXTL_MEAS_I_NORM = 4,        /* current at normal gain */
    QXTL_MEAS_I_HIGH = 5,        /* current at high gain */
    QXTL_MEAS_V_NORM_I_NORM = 6, /* both, normal gains */
    QXTL_MEAS_V_NORM_I_HIGH = 7,
    QXTL_MEAS_V_HIGH_I_NORM = 8,
    QXTL_MEAS_V_HIGH_I_HIGH = 9
};

/* Filter and arithmetic of the step. */
enum {
    QXTL_DSP_AVG = 0,     /* average (DC test only) */
    QXTL_DSP_RMS = 1,     /* RMS (AC test only) */
    QXTL_DSP_DFT = 2,     /* one Fourier term (AC test only) */
    QXTL_DSP_RAW = 3,     /* the samples */
    QXTL_DSP_LPF_AVG = 4, /* low-pass filter, average (DC test only) */
    QXTL_DSP_HPF_RMS = 5, /* high-pass filter, RMS (AC test only) */
    QXTL_DSP_HPF_DFT = 6, /* high-pass filter, Fourier term (AC test only) */
    QXTL_DSP_LPF_RAW = 7, /* low-pass filter, the samples */
    QXTL_DSP_HPF_RAW = 8  /* high-pass filter, the samples */
};

/* dcBiasA of the AC test that biases both leads at the mid-battery
   voltage. */
#define QXTL_MEAS_AC_AUTO_BIAS 999.0f

typedef struct QxtlMeasDCInputType {
    float dcBiasA;          /* V, -150..150 */
    float dcBiasB;          /* V, -150..150 */
    uint8_t connectABLeads; /* 1 ("conn"); 0 is refused on the generic termination */
    uint8_t reserved[3];
    uint32_t measModeA; /* QXTL_MEAS_ of lead A (tip) */
    uint32_t measModeB; /* QXTL_MEAS_ of lead B (ring) */
    uint32_t driveMode; /* QX_TEST_DRIVE_NONE .. QX_TEST_DRIVE_BOTH */
    uint32_t battMode;  /* QXTL_BATT_ */
    uint32_t dspMode;   /* QXTL_DSP_AVG, _RAW, _LPF_AVG, _LPF_RAW, _HPF_RAW */
    float settlingTime; /* s, 0..8 */
    float measTime;     /* s, 0..8 */
    int16_t *rawBuffer; /* QXTL_RAW_BUFFER_SAMPLES samples; needed by the raw modes */
} QxtlMeasDCInputType;

typedef struct QxtlMeasDCResultsType {
    float currentA, currentB; /* A, or QXTL_CURRENT_NOT_MEASURED */
    float voltageA, voltageB; /* V, or QXTL_VOLTAGE_NOT_MEASURED */
    uint16_t captureLen;      /* samples read into rawBuffer */
    uint8_t saturationFlag;
    uint8_t invalidVoltageRange; /* the drive does not fit the batteries */
} QxtlMeasDCResultsType;

typedef struct QxtlMeasACInputType {
    float dcBiasA;      /* V, -150..150, or QXTL_MEAS_AC_AUTO_BIAS */
    float dcBiasB;      /* V, -150..150 */
    float freq;         /* Hz, 10..3400 */
    float amplitudeVpk; /* peak V, 0..150 */
    uint32_t acMode;    /* QX_TEST_SIGNAL_A .. QX_TEST_SIGNAL_DIFF */
    uint8_t connectABLeads;
    uint8_t reserved[3];
    uint32_t measModeA;
    uint32_t measModeB;
    uint32_t driveMode;
    uint32_t battMode;
    uint32_t dspMode; /* QXTL_DSP_RMS, _DFT, _RAW, _HPF_RMS, _HPF_DFT, _LPF_RAW, _HPF_RAW */
    float settlingTime;
    float measTime;
    int16_t *rawBuffer;
} QxtlMeasACInputType;

typedef struct QxtlMeasACResultsType {
    float currentAReal, currentAImag, currentBReal, currentBImag; /* A */
    float voltageAReal, voltageAImag, voltageBReal, voltageBImag; /* V */
    uint16_t captureLen;
    uint8_t saturationFlag;
    uint8_t invalidVoltageRange;
} QxtlMeasACResultsType;

QxtlStatusType QxtlMeasDCInitNested(BrixTestContext *pCtx, float dcBiasA, float dcBiasB,
                                    uint8_t connectABLeads, uint32_t measModeA, uint32_t measModeB,
                                    uint32_t driveMode, uint32_t battMode, uint32_t dspMode,
                                    float settlingTime, float measTime, int16_t *rawBuffer);
QxtlStatusType QxtlMeasDCInit(BrixTestContext *pCtx);
QxtlStatusType QxtlMeasDCHandler(BrixTestContext *pCtx, TestEventArg *pArg);

QxtlStatusType QxtlMeasACInitNested(BrixTestContext *pCtx, float dcBiasA, float dcBiasB, float freq,
                                    float amplitudeVpk, uint32_t acMode, uint8_t connectABLeads,
                                    uint32_t measModeA, uint32_t measModeB, uint32_t driveMode,
                                    uint32_t battMode, uint32_t dspMode, float settlingTime,
                                    float measTime, int16_t *rawBuffer);
QxtlStatusType QxtlMeasACInit(BrixTestContext *pCtx);
QxtlStatusType QxtlMeasACHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- layout checks ------------------------------------------------------- */

LINETEST_STATIC_ASSERT(offsetof(QxtlMeasDCInputType, connectABLeads) == 8, "connectABLeads at 8");
LINETEST_STATIC_ASSERT(offsetof(QxtlMeasDCInputType, measModeA) == 12, "measModeA at 12");
LINETEST_STATIC_ASSERT(offsetof(QxtlMeasDCInputType, dspMode) == 28, "dspMode at 28");
LINETEST_STATIC_ASSERT(offsetof(QxtlMeasDCInputType, measTime) == 36, "measTime at 36");
LINETEST_STATIC_ASSERT(offsetof(QxtlMeasDCInputType, rawBuffer) == 40, "rawBuffer at 40");
LINETEST_STATIC_ASSERT(sizeof(QxtlMeasDCResultsType) == 20, "raw DC results are 20 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlMeasDCResultsType, captureLen) == 16, "captureLen at 16");
LINETEST_STATIC_ASSERT(offsetof(QxtlMeasDCResultsType, invalidVoltageRange) == 19,
                       "invalidVoltageRange at 19");
LINETEST_STATIC_ASSERT(offsetof(QxtlMeasACInputType, acMode) == 16, "acMode at 16");
LINETEST_STATIC_ASSERT(offsetof(QxtlMeasACInputType, connectABLeads) == 20, "connectABLeads at 20");
LINETEST_STATIC_ASSERT(offsetof(QxtlMeasACInputType, measModeA) == 24, "measModeA at 24");
LINETEST_STATIC_ASSERT(offsetof(QxtlMeasACInputType, dspMode) == 40, "dspMode at 40");
LINETEST_STATIC_ASSERT(sizeof(QxtlMeasACResultsType) == 36, "raw AC results are 36 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlMeasACResultsType, captureLen) == 32, "captureLen at 32");
LINETEST_STATIC_ASSERT(offsetof(QxtlMeasACResultsType, invalidVoltageRange) == 35,
                       "invalidVoltageRange at 35");
#if DEVCTL_PTR32
LINETEST_STATIC_ASSERT(sizeof(QxtlMeasDCInputType) == 44, "raw DC input is 44 bytes");
LINETEST_STATIC_ASSERT(sizeof(QxtlMeasACInputType) == 56, "raw AC input is 56 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlMeasACInputType, rawBuffer) == 52, "rawBuffer at 52");
#endif

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_RAWMEAS_H */
