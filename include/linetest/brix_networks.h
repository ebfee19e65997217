/*
 * Resistance networks of the Brix test library: four-element resistance
 * with a controlled metallic voltage (test QXTL_TID_4ELE_RES_CTL, command
 * word "resctl") and at 150 V (QXTL_TID_4ELE_RES, "res4"), six-element
 * resistance with input voltages (QXTL_TID_6ELE_RES_VIN, "res6vin"), five-
 * and six-element resistance (QXTL_TID_5ELE_RES, "res5"; QXTL_TID_6ELE_RES,
 * "res6") and the loop resistance at high metallic voltage
 * (QXTL_TID_LOOP_RES_HIGH, "reshi").
 *
 * Resistances are ohms, voltages volts, currents amperes; a result may hold
 * one of the float markers of brix_records.h. An input that points to an
 * earlier test's results points to a whole BrixTestResults whose testId word
 * names that test, followed by its result fields at their places.
 */
#ifndef LINETEST_BRIX_NETWORKS_H
#define LINETEST_BRIX_NETWORKS_H

#include <stddef.h>
#include <stdint.h>

#include "linetest/brix_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- four-element resistance --------------------------------------------- */

typedef struct Qxtl4ElementResCtlInputType {
    float vDiffMax; /* largest metallic drive, above 0 and at most 150 V */
    uint8_t senseV; /* 1: measure the lead voltages */
    uint8_t reserved[3];
} Qxtl4ElementResCtlInputType;

typedef struct Qxtl4ElementResCtlResultsType {
    float rtg, rrg, rtr, rrt;
    uint8_t rGndReportedOnR; /* 1: rtg and rrg carry twice the parallel path to ground */
    uint8_t reserved0[3];
    float vTip, vRing;
    float iTip, iRing, iDiff, iFwd, iRev;
    float vTcm, vRcm, vTRfwd, vTRrev;
    uint8_t invalidVoltageRange;
    uint8_t thermalFaultDetected;
    uint8_t reserved1[2];
} Qxtl4ElementResCtlResultsType;

typedef struct Qxtl4ElementResistanceResultsType {
    float rtg, rrg, rtr, rrt;
    uint8_t rGndReportedOnR;
    uint8_t reserved0[3];
    float vTip, vRing;
    float iTip, iRing, iDiff;
    uint8_t invalidVoltageRange;
    uint8_t thermalFaultDetected;
    uint8_t reserved1[2];
} Qxtl4ElementResistanceResultsType;

QxtlStatusType Qxtl4ElementResCtlVariableInit(BrixTestContext *pCtx, float vDiffMax,
                                              uint8_t senseV);
QxtlStatusType Qxtl4ElementResCtlInit(BrixTestContext *pCtx);
QxtlStatusType Qxtl4ElementResCtlHandler(BrixTestContext *pCtx, TestEventArg *pArg);
QxtlStatusType Qxtl4ElementResistanceVariableInit(BrixTestContext *pCtx);
QxtlStatusType Qxtl4ElementResistanceInit(BrixTestContext *pCtx);
QxtlStatusType Qxtl4ElementResistanceHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- six-element resistance with input voltages -------------------------- */

enum { QXTL_FOREIGN_DC_FAST = 0, QXTL_FOREIGN_DC_ACC = 1 };

typedef struct QxtlSixElementResVinInputType {
    uint8_t impedance;      /* 0 normal gain ("normalz"), 1 high gain ("highz") */
    uint8_t foreignDcVtest; /* QXTL_FOREIGN_DC_: with ACC the voltages below are used */
    uint8_t reverse;        /* 1: the four-element network with reversed polarity */
    uint8_t reserved;
    /* Results of QXTL_TID_OPEN_DC_VOLTAGE (its vTip and vRing within
       -1000..1000 V), or NULL: the test measures the lead voltages. */
    const BrixTestResults *pVoltageResults;
} QxtlSixElementResVinInputType;

typedef struct QxtlSixElementResVinResultsType {
    float rtGnd, rtBat; /* tip to ground, tip to battery */
    float rrGnd, rrBat; /* ring to ground, ring to battery */
    float rtr, rrt;     /* rrt only with reverse */
    uint8_t rGndReportedOnR;
    uint8_t thermalFaultDetected;
    uint8_t reserved[2];
} QxtlSixElementResVinResultsType;

QxtlStatusType QxtlSixElementResVinVariableInit(BrixTestContext *pCtx, uint8_t foreignDcVtest,
                                                uint8_t impedance, uint8_t reverse,
                                                const BrixTestResults *pVoltageResults);
QxtlStatusType QxtlSixElementResVinInit(BrixTestContext *pCtx);
QxtlStatusType QxtlSixElementResVinHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- five- and six-element resistance ------------------------------------ */

typedef struct QxtlFiveElementResInputType {
    uint8_t impedance;
    uint8_t foreignDcVtest;
} QxtlFiveElementResInputType;

typedef struct QxtlSixElementResInputType {
    uint8_t impedance;
    uint8_t foreignDcVtest;
} QxtlSixElementResInputType;

typedef struct QxtlFiveElementResResultsType {
    float rtGnd, rtBat, rrGnd, rrBat, rtr;
    uint8_t rGndReportedOnR;
    uint8_t thermalFaultDetected;
    uint8_t reserved[2];
} QxtlFiveElementResResultsType;

typedef struct QxtlSixElementResResultsType {
    float rtGnd, rrGnd, rtr, rrt, rtBat, rrBat;
    uint8_t rGndReportedOnR;
    uint8_t thermalFaultDetected;
    uint8_t reserved[2];
} QxtlSixElementResResultsType;

QxtlStatusType QxtlFiveElementResVariableInit(BrixTestContext *pCtx, uint8_t foreignDcVtest,
                                              uint8_t impedance);
QxtlStatusType QxtlFiveElementResInit(BrixTestContext *pCtx);
QxtlStatusType QxtlFiveElementResHandler(BrixTestContext *pCtx, TestEventArg *pArg);
QxtlStatusType QxtlSixElementResVariableInit(BrixTestContext *pCtx, uint8_t foreignDcVtest,
                                             uint8_t impedance);
QxtlStatusType QxtlSixElementResInit(BrixTestContext *pCtx);
QxtlStatusType QxtlSixElementResHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- loop resistance at high metallic voltage ---------------------------- */

typedef struct QxtlLoopResHighInputType {
    float zenerV;   /* lower metallic voltage, 0..150 V */
    float vDiffMax; /* largest metallic voltage, 0..150 V */
    uint8_t senseV; /* 1: measure the lead voltages */
    uint8_t reserved[3];
    /* Results of QXTL_TID_4ELE_RES_CTL: its rtg and rrg are read. */
    const BrixTestResults *p4ElementResults;
} QxtlLoopResHighInputType;

typedef struct QxtlLoopResHighResultsType {
    float rtr_high; /* tip to ring above zenerV; not measured after saturation */
    float rrt_high; /* ring to tip, reversed polarity */
    float vDelta;   /* between the two metallic voltages; not measured when none fitted */
    uint8_t faultDetected;
    uint8_t invalidVoltageRange;
    uint8_t thermalFaultDetected;
    uint8_t reserved;
} QxtlLoopResHighResultsType;

QxtlStatusType QxtlLoopResHighVariableInit(BrixTestContext *pCtx, float zenerV, float vDiffMax,
                                           uint8_t senseV, const BrixTestResults *p4ElementResults);
QxtlStatusType QxtlLoopResHighInit(BrixTestContext *pCtx);
QxtlStatusType QxtlLoopResHighHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- layout checks ------------------------------------------------------- */

LINETEST_STATIC_ASSERT(sizeof(Qxtl4ElementResCtlInputType) == 8,
                       "four-element control input is 8 bytes");
LINETEST_STATIC_ASSERT(sizeof(Qxtl4ElementResCtlResultsType) == 68,
                       "four-element control results are 68 bytes");
LINETEST_STATIC_ASSERT(offsetof(Qxtl4ElementResCtlResultsType, rGndReportedOnR) == 16,
                       "rGndReportedOnR at 16");
LINETEST_STATIC_ASSERT(offsetof(Qxtl4ElementResCtlResultsType, vTip) == 20, "vTip at 20");
LINETEST_STATIC_ASSERT(offsetof(Qxtl4ElementResCtlResultsType, iFwd) == 40, "iFwd at 40");
LINETEST_STATIC_ASSERT(offsetof(Qxtl4ElementResCtlResultsType, vTcm) == 48, "vTcm at 48");
LINETEST_STATIC_ASSERT(offsetof(Qxtl4ElementResCtlResultsType, invalidVoltageRange) == 64,
                       "flags at 64");
LINETEST_STATIC_ASSERT(sizeof(Qxtl4ElementResistanceResultsType) == 44,
                       "four-element results are 44 bytes");
LINETEST_STATIC_ASSERT(offsetof(Qxtl4ElementResistanceResultsType, vTip) == 20, "vTip at 20");
LINETEST_STATIC_ASSERT(offsetof(Qxtl4ElementResistanceResultsType, invalidVoltageRange) == 40,
                       "flags at 40");
LINETEST_STATIC_ASSERT(offsetof(QxtlSixElementResVinInputType, pVoltageResults) == sizeof(void *),
                       "the voltage record follows the three flags");
LINETEST_STATIC_ASSERT(sizeof(QxtlSixElementResVinResultsType) == 28,
                       "six-element input-voltage results are 28 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlSixElementResVinResultsType, rGndReportedOnR) == 24,
                       "flags at 24");
LINETEST_STATIC_ASSERT(sizeof(QxtlFiveElementResInputType) == 2, "five-element input is 2 bytes");
LINETEST_STATIC_ASSERT(sizeof(QxtlSixElementResInputType) == 2, "six-element input is 2 bytes");
LINETEST_STATIC_ASSERT(sizeof(QxtlFiveElementResResultsType) == 24,
                       "five-element results are 24 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlFiveElementResResultsType, rGndReportedOnR) == 20,
                       "flags at 20");
LINETEST_STATIC_ASSERT(sizeof(QxtlSixElementResResultsType) == 28,
                       "six-element results are 28 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlSixElementResResultsType, rGndReportedOnR) == 24,
                       "flags at 24");
LINETEST_STATIC_ASSERT(offsetof(QxtlLoopResHighInputType, senseV) == 8, "senseV at 8");
LINETEST_STATIC_ASSERT(offsetof(QxtlLoopResHighInputType, p4ElementResults) >= 12,
                       "the four-element record follows senseV");
LINETEST_STATIC_ASSERT(sizeof(QxtlLoopResHighResultsType) == 16,
                       "high-voltage loop results are 16 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlLoopResHighResultsType, faultDetected) == 12, "flags at 12");

#if DEVCTL_PTR32
LINETEST_STATIC_ASSERT(sizeof(QxtlSixElementResVinInputType) == 8,
                       "six-element input-voltage input is 8 bytes on the board");
LINETEST_STATIC_ASSERT(sizeof(QxtlLoopResHighInputType) == 16,
                       "high-voltage loop input is 16 bytes on the board");
#endif

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_NETWORKS_H */
