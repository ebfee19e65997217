/*
 * DC measurements of the Brix test library: general resistance (test
 * QXTL_TID_GEN_RES, command word "resg"), three-element resistance
 * (QXTL_TID_3ELE_RES, "res"), very low resistance (QXTL_TID_3ELE_LOW_RES,
 * "reslow"), open-circuit DC voltage (QXTL_TID_OPEN_DC_VOLTAGE, "vdc"), DC
 * loop resistance (QXTL_TID_DC_LOOP_RES, "dcr") and receiver off-hook
 * (QXTL_TID_ROH, "roh").
 *
 * Each test's input record is filled by the calling program; its results
 * record lies in the result area of BrixTestResults once the test ends with
 * QXTL_STATUS_DONE. Resistances are ohms, voltages volts, currents amperes;
 * a result may hold one of the float markers of brix_records.h
 * (QXTL_OPEN_CIRCUIT, QXTL_HARD_FAULT, the not-measured marker).
 *
 * Tests that other tests run nested have a set-up entry point
 * (...VariableInit); the nesting test calls it, then hands every event to
 * the test's Handler until it returns QXTL_NESTED_TEST_DONE or an error,
 * and reads the results from the result area.
 */
#ifndef LINETEST_BRIX_DCMEAS_H
#define LINETEST_BRIX_DCMEAS_H

#include <stddef.h>
#include <stdint.h>

#include "linetest/brix_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- general resistance -------------------------------------------------- */

enum { QXTL_VOLTAGE_MODE_AUTO = 0, QXTL_VOLTAGE_MODE_MANUAL = 1 };
enum { QXTL_GAIN_NORM = 0, QXTL_GAIN_HIGH = 1 };
enum { QXTL_BATT_HIGH = 0, QXTL_BATT_LOW = 1, QXTL_BATT_BOOST = 2 };

typedef struct QxtlGenResistanceInputType {
    float vCm;            /* manual mode: common-mode drive, non-zero, -150..150 V */
    float vDiff;          /* manual mode: differential drive, non-zero, -150..150 V */
    float vMid;           /* manual mode: mid voltage, -150..150 V */
    uint32_t voltageMode; /* QXTL_VOLTAGE_MODE_ */
    uint32_t gain;        /* QXTL_GAIN_ */
    float measTime;       /* s, 0..8 */
    float settlingTime;   /* s, 0..8 */
    uint32_t battMode;    /* QXTL_BATT_ */
    uint8_t measVI;       /* 1: derive the lead voltages and currents */
    uint8_t disconnect;   /* kept; no effect on the generic termination */
    uint8_t reverse;      /* 1: also the reversed differential step */
    uint8_t senseV;       /* 1: measure the lead voltages */
} QxtlGenResistanceInputType;

typedef struct QxtlGenResistanceResultsType {
    float rtg, rrg, rtr, rrt, rGnd;
    float vTip, vRing;
    float iTip, iRing, iDiff;
    uint8_t invalidVoltageRange;
    uint8_t thermalFaultDetected;
    uint8_t cmSaturationDetectedA;
    uint8_t cmSaturationDetectedB;
    uint8_t diffSaturationDetected;
    uint8_t revSaturationDetected;
    uint8_t recommendHighGain;
    uint8_t reserved;
    float iFwd, iRev;
    float vTcm, vRcm;
    float vTRfwd, vTRrev;
} QxtlGenResistanceResultsType;

QxtlStatusType QxtlGenResVariableInit(BrixTestContext *pCtx, float vCm, float vDiff, float vMid,
                                      uint32_t voltageMode, uint32_t gain, float measTime,
                                      float settlingTime, uint32_t battMode, uint8_t measVI,
                                      uint8_t disconnect, uint8_t reverse, uint8_t senseV);
QxtlStatusType QxtlGenResistanceInit(BrixTestContext *pCtx);
QxtlStatusType QxtlGenResistanceHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- very low resistance ------------------------------------------------- */

typedef struct QxtlVeryLowResistanceInputType {
    uint8_t reverse;  /* 1: also the reversed differential step */
    uint8_t senseV;   /* 1: lead voltages from the sense channels */
    uint8_t thermFlt; /* a thermal fault was seen by an earlier run */
    uint8_t cmSatA;   /* the earlier run saturated tip in common mode */
    uint8_t cmSatB;   /* ... ring */
    uint8_t diffSat;  /* kept, not used */
    uint8_t revSat;   /* kept, not used */
    uint8_t reserved;
    float vTip;     /* foreign DC voltage of tip, or the not-measured marker */
    float vRing;    /* ... of ring */
    float measTime; /* s, 0..8 */
} QxtlVeryLowResistanceInputType;

typedef struct QxtlVeryLowResistanceResultsType {
    float rtg, rrg, rtr, rrt, rGnd;
    float vTcm, vRcm, vTRfwd, vTRrev;
    float vTip, vRing;         /* the voltages the test centred on */
    float vTipCalc, vRingCalc; /* foreign source voltages behind the legs */
    float iTip, iRing, iDiff;
    float iFwd, iRev;
    uint8_t outOfRange;
    uint8_t newThermalFaultDetected;
    uint8_t reserved[2];
} QxtlVeryLowResistanceResultsType;

QxtlStatusType QxtlVeryLowResistanceVariableInit(BrixTestContext *pCtx, uint8_t reverse,
                                                 uint8_t senseV, uint8_t thermFlt, uint8_t cmSatA,
                                                 uint8_t cmSatB, uint8_t diffSat, uint8_t revSat,
                                                 float vTip, float vRing, float measTime);
QxtlStatusType QxtlVeryLowResistanceInit(BrixTestContext *pCtx);
QxtlStatusType QxtlVeryLowResistanceHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- three-element resistance -------------------------------------------- */

typedef struct Qxtl3ElementResistanceInputType {
    uint8_t impedance; /* 0 normal gain ("normalz"), 1 high gain ("highz") */
    uint8_t frgnVi;    /* 1: also the lead voltages and currents */
} Qxtl3ElementResistanceInputType;

typedef struct Qxtl3ElementResistanceResultsType {
    float rtg, rrg, rtr, rGnd;
    float vTip, vRing;
    float iTip, iRing, iDiff;
    uint8_t thermalFaultDetected;
    uint8_t reserved[3];
} Qxtl3ElementResistanceResultsType;

QxtlStatusType Qxtl3ElementResistanceVariableInit(BrixTestContext *pCtx, uint8_t impedance,
                                                  uint8_t frgnVi);
QxtlStatusType Qxtl3ElementResistanceInit(BrixTestContext *pCtx);
QxtlStatusType Qxtl3ElementResistanceHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- open-circuit DC voltage --------------------------------------------- */

enum {
    QXTL_OPEN_DC_LINE_IN_DISC_FOR_LONG = 0,
    QXTL_OPEN_DC_LINE_ACTIVE_DRIVE = 1,
    QXTL_OPEN_DC_LINE_NO_ACTIVE_DRIVE = 2,
    QXTL_OPEN_DC_WO_AUTO_DISCONNECT = 3
};

typedef struct QxtlOpenDcVoltageTestInputType {
    uint32_t mode;    /* QXTL_OPEN_DC_ */
    float tolerance;  /* convergence tolerance, volts, not negative */
    uint32_t relaySt; /* a relay state; carried, not read */
} QxtlOpenDcVoltageTestInputType;

typedef struct QxtlOpenDcVoltageTestResultsType {
    uint8_t testPassed; /* 1: the readings of both leads converged */
    uint8_t reserved0[3];
    float vTip; /* -FLT_MAX: beyond the range even at 10 dB loss */
    float vRing;
    float vDiff;
    uint8_t skipOffsetMeas;
    uint8_t resetMode;
    uint8_t reserved1[2];
} QxtlOpenDcVoltageTestResultsType;

/* What the measuring block leaves in the result area: the test's results
   followed by two flags. */
typedef struct QxtlOpenDcVCtlOutputType {
    uint8_t testPassed;
    uint8_t reserved0[3];
    float vTip;
    float vRing;
    float vDiff;
    uint8_t skipOffsetMeas;
    uint8_t resetMode;
    uint8_t tipSaturatedAtLoss; /* the tip saturated at 10 dB loss */
    uint8_t ringSaturatedAtLoss;
} QxtlOpenDcVCtlOutputType;

QxtlStatusType QxtlOpenDcVoltageVariableInit(BrixTestContext *pCtx, uint32_t mode, float tolerance);
QxtlStatusType QxtlOpenDcVoltageTestInit(BrixTestContext *pCtx);
QxtlStatusType QxtlOpenDcVoltageTestHandler(BrixTestContext *pCtx, TestEventArg *pArg);
QxtlStatusType QxtlOpenDcVCtlVariableInit(BrixTestContext *pCtx, uint32_t mode, float tolerance,
                                          uint16_t settleSamples, uint16_t driveSamples,
                                          uint16_t measSamples);
QxtlStatusType QxtlOpenDcVCtlTestHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- DC loop resistance and receiver off-hook ---------------------------- */


typedef struct QxtlDcLoopResInputType {
    uint32_t mode; /* QXTL_DC_LOOP_RES ("cal") or QXTL_DC_LOOP_RES_OFF_COMP ("off") */
    float iTest;   /* A, non-zero, magnitude below 0.07 */
} QxtlDcLoopResInputType;

typedef struct QxtlDcLoopResResultsType {
    float rLoop;
    float iLg;  /* longitudinal current of the (last) measurement */
    float iLg2; /* of the first of the two compensated measurements */
    uint8_t voltageSaturation;
    uint8_t degradedByCmc;
    uint8_t reserved[2];
} QxtlDcLoopResResultsType;

typedef struct QxtlReceiverOffHookResultsType {
    uint8_t receiverOffHook;
    uint8_t rLoopOutOfRange;
} QxtlReceiverOffHookResultsType;

QxtlStatusType QxtlDcLoopResVariableInit(BrixTestContext *pCtx, uint32_t mode, float iTest);
QxtlStatusType QxtlDcLoopResInit(BrixTestContext *pCtx);
QxtlStatusType QxtlDcLoopResHandler(BrixTestContext *pCtx, TestEventArg *pArg);
QxtlStatusType QxtlReceiverOffHookVariableInit(BrixTestContext *pCtx);
QxtlStatusType QxtlReceiverOffHookInit(BrixTestContext *pCtx);
QxtlStatusType QxtlReceiverOffHookHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- layout checks ------------------------------------------------------- */

LINETEST_STATIC_ASSERT(sizeof(QxtlGenResistanceInputType) == 36,
                       "general resistance input is 36 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlGenResistanceInputType, measVI) == 32, "measVI at 32");
LINETEST_STATIC_ASSERT(sizeof(QxtlGenResistanceResultsType) == 72,
                       "general resistance results are 72 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlGenResistanceResultsType, invalidVoltageRange) == 40,
                       "flags at 40");
LINETEST_STATIC_ASSERT(offsetof(QxtlGenResistanceResultsType, iFwd) == 48, "iFwd at 48");
LINETEST_STATIC_ASSERT(sizeof(QxtlVeryLowResistanceInputType) == 20,
                       "very low resistance input is 20 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlVeryLowResistanceInputType, vTip) == 8, "vTip at 8");
LINETEST_STATIC_ASSERT(sizeof(QxtlVeryLowResistanceResultsType) == 76,
                       "very low resistance results are 76 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlVeryLowResistanceResultsType, outOfRange) == 72,
                       "outOfRange at 72");
LINETEST_STATIC_ASSERT(sizeof(Qxtl3ElementResistanceInputType) == 2,
                       "three-element input is 2 bytes");
LINETEST_STATIC_ASSERT(sizeof(Qxtl3ElementResistanceResultsType) == 40,
                       "three-element results are 40 bytes");
LINETEST_STATIC_ASSERT(sizeof(QxtlOpenDcVoltageTestInputType) == 12,
                       "open DC voltage input is 12 bytes");
LINETEST_STATIC_ASSERT(sizeof(QxtlOpenDcVoltageTestResultsType) == 20,
                       "open DC voltage results are 20 bytes");
LINETEST_STATIC_ASSERT(sizeof(QxtlOpenDcVCtlOutputType) == 20,
                       "open DC voltage block output is 20 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlOpenDcVCtlOutputType, vDiff) ==
                           offsetof(QxtlOpenDcVoltageTestResultsType, vDiff),
                       "the block's output begins with the test's results");
LINETEST_STATIC_ASSERT(offsetof(QxtlOpenDcVCtlOutputType, resetMode) ==
                           offsetof(QxtlOpenDcVoltageTestResultsType, resetMode),
                       "the block's output begins with the test's results");
LINETEST_STATIC_ASSERT(sizeof(QxtlDcLoopResInputType) == 8, "DC loop input is 8 bytes");
LINETEST_STATIC_ASSERT(sizeof(QxtlDcLoopResResultsType) == 16, "DC loop results are 16 bytes");
LINETEST_STATIC_ASSERT(sizeof(QxtlReceiverOffHookResultsType) == 2, "off-hook results are 2 bytes");

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_DCMEAS_H */
