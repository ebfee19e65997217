/*
 * Current measurements of the Brix test library with device test steps of
 * their own: the foreign AC current (test QXTL_TID_FOREIGN_AC_CURRENT,
 * command word "fiac"), which measures the AC current an outside source
 * drives into tip and ring while the line circuit holds both leads a few
 * volts below ground; and the electronic ringer measurement
 * (QXTL_TID_ERD_TEST, "ringer"), the metallic current a ringer draws under a
 * voltage step between the leads: an alternating pulse, a linear ramp, or
 * the raw capture of the ramp's current into the caller's sample buffer
 * (QXTL_RAW_BUFFER_SAMPLES samples, brix_rawmeas.h).
 *
 * The results record lies in the result area of BrixTestResults once the
 * test ends with QXTL_STATUS_DONE; currents are amperes RMS.
 */
#ifndef LINETEST_BRIX_RINGER_H
#define LINETEST_BRIX_RINGER_H

#include <stddef.h>
#include <stdint.h>

#include "linetest/brix_rawmeas.h"
#include "linetest/brix_records.h"
#include "linetest/brix_steps.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- foreign AC current (no input record) ---------------------------------- */

typedef struct QxtlForeignAcCurrentResultsType {
    float iTip;      /* AC current of lead A */
    float iRing;     /* AC current of lead B */
    float iMetallic; /* metallic AC current between them */
} QxtlForeignAcCurrentResultsType;

QxtlStatusType QxtlForeignAcCurrentInit(BrixTestContext *pCtx);
QxtlStatusType QxtlForeignAcCurrentHandler(BrixTestContext *pCtx, TestEventArg *pArg);
/* Fills the part of the test's general step record that both its steps
   share: the high-pass filtered RMS of the currents over 0.1 s after 50 ms,
   both leads at the bias the test chose, no voltage measured. */
void ForeignAcCurrentBuildGenTestArgs(BrixTestContext *pCtx, QxTestGenArgsType *pArgs);

/* ---- QX_TEST_ID_SLOPE_REN (30): a linear ramp between the leads -------- */

/* Sample counts at 8000 per second; the 16-bit fields are written byte by
   byte, low byte first. */
typedef struct SlopeRenArgs {
    uint16_t rampSamples; /* the ramp's length, less one */
    uint16_t preSamples;  /* before the ramp: 800 averaged, 0 captured */
    uint16_t holdSamples; /* after the ramp */
    int16_t amplitude;    /* the ramp's height: volts x 32768 / 150 */
    uint32_t mathType;    /* QX_TEST_TYPE_AVG, or QX_TEST_TYPE_RAW into the test buffer */
    uint32_t speed;       /* QX_TEST_SPEED_LOW, _MED, _HIGH */
} SlopeRenArgs;

#define QX_TEST_SLOPE_REN_ARGS_BYTES 16u
/* The averaged form's result data: the metallic current codes before (c0),
   during (c1) and after the ramp (c2). */
#define QX_TEST_SLOPE_REN_C0_OFFSET 8u
#define QX_TEST_SLOPE_REN_C1_OFFSET 10u
#define QX_TEST_SLOPE_REN_C2_OFFSET 12u

void BrixPutSlopeRenArgs(const SlopeRenArgs *pArgs, uint8_t out[QX_TEST_SLOPE_REN_ARGS_BYTES]);

/* ---- electronic ringer measurement ---------------------------------------- */

enum {
    QXTL_E_RINGER_PULSE_AVG = 0, /* "pulse_avg": alternating pulse, averaged readings */
    QXTL_E_RINGER_RAMP_AVG = 1,  /* "ramp_avg": ramp, averaged readings */
    QXTL_E_RINGER_RAMP_RAW = 2   /* "ramp_raw": ramp, raw capture */
};

typedef struct QxtlERingerInputType {
    uint32_t testMode;   /* QXTL_E_RINGER_ */
    float driveVolt;     /* V between the leads, -150..150 */
    float intTime;       /* s, 0..8; the raw capture of intTime x 8000 + 880 samples must
                            fit the buffer: at most 0.515 s */
    uint32_t gain;       /* QXTL_GAIN_NORM, QXTL_GAIN_HIGH */
    int16_t *captureBuf; /* QXTL_RAW_BUFFER_SAMPLES samples; needed by the raw capture */
} QxtlERingerInputType;

typedef struct QxtlERingerResultsType {
    int16_t Imt;         /* metallic current code: the pulse's first, or during the ramp */
    int16_t ImtDC;       /* the pulse's second, or after the ramp */
    uint16_t captureLen; /* samples read into captureBuf */
    uint8_t saturationFlag;
    uint8_t invalidVoltageRange; /* the drive did not fit: nothing driven */
} QxtlERingerResultsType;

QxtlStatusType QxtlERingerInitNested(BrixTestContext *pCtx, uint32_t testMode, float driveVolt,
                                     float intTime, uint32_t gain, int16_t *captureBuf);
QxtlStatusType QxtlERingerInit(BrixTestContext *pCtx);
QxtlStatusType QxtlERingerHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- non-linear termination block ----------------------------------------- */

/*
 * Characterises a termination across tip and ring that conducts only above
 * a knee voltage, with a resistance and a capacitance behind it: a linear
 * ramp between the leads, the metallic current captured at 8000 samples per
 * second into the caller's buffer, the knee searched in it. It runs only
 * nested: the parent calls QxtlNonLinearTermVariableInit, then the Handler
 * at once with the event in hand, then with every event until it returns
 * something other than 0; it then reads the results from the result area.
 */

/* The block captures at most this many samples; the buffer it is lent must
   hold them (it fits the room every sample buffer has). */
#define QXTL_NON_LINEAR_CAPTURE_SAMPLES 4224u

typedef struct QxtlNonLinearTermResultsType {
    float rab;          /* ohms behind the knee, or the not-measured marker */
    float cab;          /* farads, or QXTL_CAP_NA */
    float zenerVoltage; /* V of the knee, or the not-measured marker */
    uint16_t captureLen;
    uint8_t invalidSignature;    /* 1: no knee found */
    uint8_t invalidVoltageRange; /* 1: the ramp does not fit between the batteries */
} QxtlNonLinearTermResultsType;

QxtlStatusType QxtlNonLinearTermVariableInit(BrixTestContext *pCtx, float vSearch,
                                             uint32_t battMode, uint32_t gain, float vRamp,
                                             float rampTime, float holdTime, uint32_t slopeMode,
                                             float vWindow, uint16_t kneeThreshold,
                                             int16_t *captureBuf);
QxtlStatusType QxtlNonLinearTermHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- layout checks ------------------------------------------------------- */

LINETEST_STATIC_ASSERT(QXTL_NON_LINEAR_CAPTURE_SAMPLES <= QXTL_RAW_BUFFER_SAMPLES,
                       "the block's capture fits every sample buffer");
LINETEST_STATIC_ASSERT(sizeof(QxtlNonLinearTermResultsType) == 16,
                       "non-linear termination results are 16 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlNonLinearTermResultsType, captureLen) == 12,
                       "captureLen at 12");

LINETEST_STATIC_ASSERT(sizeof(SlopeRenArgs) == 16, "ramp arguments are 16 bytes");
LINETEST_STATIC_ASSERT(offsetof(SlopeRenArgs, amplitude) == 6, "amplitude at 6");
LINETEST_STATIC_ASSERT(offsetof(SlopeRenArgs, mathType) == 8, "mathType at 8");
LINETEST_STATIC_ASSERT(offsetof(SlopeRenArgs, speed) == 12, "speed at 12");
LINETEST_STATIC_ASSERT(offsetof(QxtlERingerInputType, gain) == 12, "gain at 12");
LINETEST_STATIC_ASSERT(offsetof(QxtlERingerInputType, captureBuf) == 16, "captureBuf at 16");
LINETEST_STATIC_ASSERT(sizeof(QxtlERingerResultsType) == 8, "ringer results are 8 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlERingerResultsType, captureLen) == 4, "captureLen at 4");
LINETEST_STATIC_ASSERT(offsetof(QxtlERingerResultsType, invalidVoltageRange) == 7,
                       "invalidVoltageRange at 7");
#if DEVCTL_PTR32
LINETEST_STATIC_ASSERT(sizeof(QxtlERingerInputType) == 20, "ringer input is 20 bytes");
#endif

LINETEST_STATIC_ASSERT(sizeof(QxtlForeignAcCurrentResultsType) == 12,
                       "foreign AC current results are 12 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlForeignAcCurrentResultsType, iMetallic) == 8, "iMetallic at 8");

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_RINGER_H */
