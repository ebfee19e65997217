/*
 * Detection tests of the Brix test library: the signatures of line
 * elements across tip and ring.
 *
 *  - Master socket (QXTL_TID_MSOCKET, command word "msocket";
 *    QXTL_TID_EXT_MSOCKET, "msockext"): a master socket's resistor behind
 *    its diode shows as a tip-ring resistance in one direction only; the
 *    four-element resistance at 150 V gives both directions (or the caller
 *    gives an earlier four-element result) and the test classifies them.
 *  - CO splitter (QXTL_TID_CO_SPLITTER, "cosplit"): zener-like elements
 *    conducting above a nominal 24 V or 36 V with a resistance behind them;
 *    the general resistance measurement below the knee, then two tip-ring
 *    voltages above it give the incremental resistance and, the leakage
 *    taken away, the signature's resistance.
 *  - CPE splitter or IAD (QXTL_TID_CPE_SPLITTER_IAD, "cpesplit"): a
 *    zener-like element with a resistance and a capacitance behind it,
 *    from the change of the tip-ring admittance between two susceptance
 *    runs, or from the non-linear termination block's ramp (its raw capture
 *    left in the caller's buffer).
 *  - Electronic ringer (QXTL_TID_ELE_RINGER_DET, "eringdet"): a ringer that
 *    conducts only above a knee voltage, with a resistance and a
 *    capacitance behind it, found by the non-linear termination block's
 *    ramp; the raw capture of the ramp's current is left in the caller's
 *    buffer.
 *
 * Resistances are ohms, capacitances farads, voltages volts; a result may
 * hold one of the float markers of brix_records.h. The results record lies
 * in the result area of BrixTestResults once the test ends with
 * QXTL_STATUS_DONE.
 */
#ifndef LINETEST_BRIX_DETECT_H
#define LINETEST_BRIX_DETECT_H

#include <stddef.h>
#include <stdint.h>

#include "linetest/brix_rawmeas.h"
#include "linetest/brix_records.h"
#include "linetest/brix_ringer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Samples of the capture a detection test leaves in the caller's buffer
   (the non-linear termination block's): the buffer must hold them. */
#define QXTL_DETECT_CAPTURE_SAMPLES QXTL_NON_LINEAR_CAPTURE_SAMPLES

/* ---- master socket ---------------------------------------------------------- */

enum { QXTL_MSOCKET_HK = 0 };

/* socketStatus */
enum {
    QXTL_MSOCKET_PRESENT = 0,
    QXTL_MSOCKET_NOT_PRESENT = 1,
    QXTL_MSOCKET_TWO_PARALLEL = 2,
    QXTL_MSOCKET_TWO_OPPOSITE = 3,
    QXTL_MSOCKET_TWO_REVERSE = 4,
    QXTL_MSOCKET_REVERSE = 5,
    QXTL_MSOCKET_FAULT = 6
};

typedef struct QxtlMSocketInputType {
    uint32_t socketType; /* QXTL_MSOCKET_HK only */
} QxtlMSocketInputType;

typedef struct QxtlExtMSocketInputType {
    /* A whole BrixTestResults of QXTL_TID_4ELE_RES (its test-ID word, then
       Qxtl4ElementResistanceResultsType), of which only rtr and rrt are
       read; or NULL: the test measures them. */
    const BrixTestResults *res4Results;
    uint32_t socketType; /* QXTL_MSOCKET_HK only */
} QxtlExtMSocketInputType;

/* The results of both master socket tests. */
typedef struct QxtlExtMSocketResultsType {
    uint32_t socketStatus; /* QXTL_MSOCKET_ */
    uint8_t thermalFaultDetected;
    uint8_t reserved[3];
} QxtlExtMSocketResultsType;

/* With a record the classification is made at once: QXTL_STATUS_DONE when
   test 215 runs at top level, QXTL_NESTED_TEST_DONE under a parent, the
   results written; without one 0, and the Handler runs. */
QxtlStatusType QxtlExtMSocketVariableInit(BrixTestContext *pCtx, uint32_t socketType,
                                          const BrixTestResults *res4Results);
QxtlStatusType QxtlExtMSocketInit(BrixTestContext *pCtx);
QxtlStatusType QxtlExtMSocketHandler(BrixTestContext *pCtx, TestEventArg *pArg);
QxtlStatusType QxtlMSocketInit(BrixTestContext *pCtx);
QxtlStatusType QxtlMSocketHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- CO splitter ------------------------------------------------------------ */

/* voltage: the signature's nominal knee */
enum { QXTL_ZENER_24V = 1, QXTL_ZENER_36V = 2 };

typedef struct QxtlCoSplitterDetInputType {
    uint32_t voltage; /* QXTL_ZENER_24V (steps at 27 and 33 V) or QXTL_ZENER_36V (39, 45 V) */
} QxtlCoSplitterDetInputType;

typedef struct QxtlCoSplitterDetResultsType {
    float rtg, rrg, rtr; /* of the general measurement, 20 V tip to ring */
    float rrt_low;       /* its ring-tip resistance */
    /* incremental tip-ring resistance between the two steps above the knee:
       QXTL_OPEN_CIRCUIT when it cannot be told, QXTL_HARD_FAULT when a lead
       current saturated */
    float rrt_high;
    float rSignature;             /* QXTL_OPEN_CIRCUIT when none is seen */
    uint8_t faultDetected;        /* a thermal fault, a saturated current, a hard fault */
    uint8_t thermalFaultDetected;
    uint8_t reserved[2];
} QxtlCoSplitterDetResultsType;

QxtlStatusType QxtlCoSplitterDetInit(BrixTestContext *pCtx);
QxtlStatusType QxtlCoSplitterDetHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- CPE splitter and IAD -------------------------------------------------- */

/* zener: the signature's nominal knee */
enum { QXTL_ZENER_6P2V = 3, QXTL_ZENER_6P8V = 4 };
enum { QXTL_CPE_MODE_SUSCEPTANCE = 0, QXTL_CPE_MODE_SLOPE = 1 };

typedef struct QxtlCpeSplitterIadDetInputType {
    uint32_t zener; /* QXTL_ZENER_6P2V or QXTL_ZENER_6P8V */
    uint32_t mode;  /* QXTL_CPE_MODE_ */
    /* QXTL_DETECT_CAPTURE_SAMPLES samples at least; used in the slope mode
       only, where it holds the raw capture of the ramp's current after the
       test */
    int16_t *captureBuf;
} QxtlCpeSplitterIadDetInputType;

typedef struct QxtlCpeSplitterIadDetResultsType {
    float rab;                   /* ohms, or the not-measured marker */
    float cab;                   /* farads, or QXTL_CAP_NA */
    float zenerVoltage;          /* V of the knee (slope mode), or the not-measured marker */
    uint8_t invalidSignature;    /* 1: no knee, an off-hook line, or a saturated current */
    uint8_t invalidVoltageRange; /* 1: a drive does not fit between the batteries */
    uint8_t thermalFaultDetected;
    uint8_t reserved;
} QxtlCpeSplitterIadDetResultsType;

QxtlStatusType QxtlCpeSplitterIadDetVariableInit(BrixTestContext *pCtx, uint32_t zener,
                                                 uint32_t mode, int16_t *captureBuf);
QxtlStatusType QxtlCpeSplitterIadDetInit(BrixTestContext *pCtx);
QxtlStatusType QxtlCpeSplitterIadDetHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- electronic ringer ------------------------------------------------------ */

enum { QXTL_ELE_RINGER_TCOM = 0, QXTL_ELE_RINGER_COMBO = 1 };

typedef struct QxtlEleRingerDetInputType {
    uint32_t ringerType; /* QXTL_ELE_RINGER_ */
    /* QXTL_DETECT_CAPTURE_SAMPLES samples at least; holds the raw capture
       of the ramp's current after the test */
    int16_t *captureBuf;
} QxtlEleRingerDetInputType;

typedef struct QxtlEleRingerDetResultsType {
    float rab;                   /* ohms, or the not-measured marker */
    float cab;                   /* farads, or QXTL_CAP_NA */
    float zenerVoltage;          /* V of the knee, or the not-measured marker */
    uint8_t invalidSignature;    /* 1: the line off hook, or no knee found */
    uint8_t invalidVoltageRange; /* 1: the ramp does not fit between the batteries */
    uint8_t reserved[2];
} QxtlEleRingerDetResultsType;

QxtlStatusType QxtlEleRingerDetVariableInit(BrixTestContext *pCtx, uint32_t ringerType,
                                            int16_t *captureBuf);
QxtlStatusType QxtlEleRingerDetInit(BrixTestContext *pCtx);
QxtlStatusType QxtlEleRingerDetHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- layout checks ------------------------------------------------------- */

LINETEST_STATIC_ASSERT(QXTL_DETECT_CAPTURE_SAMPLES == 4224u, "detection captures are 4224 samples");
LINETEST_STATIC_ASSERT(QXTL_DETECT_CAPTURE_SAMPLES <= QXTL_RAW_BUFFER_SAMPLES,
                       "a detection capture fits every sample buffer");
LINETEST_STATIC_ASSERT(sizeof(QxtlMSocketInputType) == 4, "master socket input is 4 bytes");
LINETEST_STATIC_ASSERT(sizeof(QxtlExtMSocketResultsType) == 8, "master socket results are 8 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlExtMSocketResultsType, thermalFaultDetected) == 4,
                       "thermalFaultDetected at 4");
LINETEST_STATIC_ASSERT(sizeof(QxtlEleRingerDetResultsType) == 16,
                       "electronic ringer results are 16 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlEleRingerDetResultsType, zenerVoltage) == 8,
                       "zenerVoltage at 8");
LINETEST_STATIC_ASSERT(offsetof(QxtlEleRingerDetResultsType, invalidSignature) == 12,
                       "invalidSignature at 12");
LINETEST_STATIC_ASSERT(offsetof(QxtlEleRingerDetResultsType, invalidVoltageRange) == 13,
                       "invalidVoltageRange at 13");
LINETEST_STATIC_ASSERT(sizeof(QxtlCoSplitterDetInputType) == 4, "CO splitter input is 4 bytes");
LINETEST_STATIC_ASSERT(sizeof(QxtlCoSplitterDetResultsType) == 28,
                       "CO splitter results are 28 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlCoSplitterDetResultsType, rSignature) == 20,
                       "rSignature at 20");
LINETEST_STATIC_ASSERT(offsetof(QxtlCoSplitterDetResultsType, faultDetected) == 24,
                       "faultDetected at 24");
LINETEST_STATIC_ASSERT(sizeof(QxtlCpeSplitterIadDetResultsType) == 16,
                       "CPE splitter results are 16 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlCpeSplitterIadDetResultsType, invalidSignature) == 12,
                       "invalidSignature at 12");
LINETEST_STATIC_ASSERT(offsetof(QxtlCpeSplitterIadDetResultsType, thermalFaultDetected) == 14,
                       "thermalFaultDetected at 14");
LINETEST_STATIC_ASSERT(offsetof(QxtlCpeSplitterIadDetInputType, captureBuf) == 8,
                       "captureBuf at 8");
#if DEVCTL_PTR32
LINETEST_STATIC_ASSERT(sizeof(QxtlCpeSplitterIadDetInputType) == 12,
                       "CPE splitter input is 12 bytes");
LINETEST_STATIC_ASSERT(sizeof(QxtlExtMSocketInputType) == 8,
                       "extended master socket input is 8 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlExtMSocketInputType, socketType) == 4, "socketType at 4");
LINETEST_STATIC_ASSERT(sizeof(QxtlEleRingerDetInputType) == 8,
                       "electronic ringer input is 8 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlEleRingerDetInputType, captureBuf) == 4, "captureBuf at 4");
#endif

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_DETECT_H */
