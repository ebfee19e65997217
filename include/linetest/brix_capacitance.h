/*
 * AC measurements of the line's elements in the Brix test library: the
 * general three-element capacitance measurement (test QXTL_TID_GEN_3ELE_CAP,
 * command word "capg"), the capacitance control block
 * (QXTL_TID_3ELE_CAP_CTL, "capctl"), three-element capacitance
 * (QXTL_TID_3ELE_CAP, "cap") and susceptance (QXTL_TID_SUSCEPTANCE_TEST,
 * "suscept").
 *
 * Capacitances are farads, resistances and impedances ohms, voltages volts
 * (AC values RMS unless named peak), conductances and susceptances siemens,
 * frequencies hertz, times seconds. A capacitance that was not computed is
 * QXTL_CAP_NA; other values use the markers of brix_records.h.
 *
 * The capacitance tests take the line's leakage resistances from an earlier
 * resistance test: pResistanceResults points to a whole BrixTestResults of
 * QXTL_TID_3ELE_RES or QXTL_TID_4ELE_RES (testId word first). Tests that
 * other tests run nested have a set-up entry point (...VariableInit,
 * ...InitNested); the nesting test calls it and hands every event to the
 * Handler until it returns QXTL_NESTED_TEST_DONE or an error.
 */
#ifndef LINETEST_BRIX_CAPACITANCE_H
#define LINETEST_BRIX_CAPACITANCE_H

#include <stddef.h>
#include <stdint.h>

#include "linetest/brix_dcmeas.h"
#include "linetest/brix_networks.h"
#include "linetest/brix_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- general three-element capacitance ----------------------------------- */

enum { QXTL_GAIN_MODE_NORM = 0, QXTL_GAIN_MODE_HIGH = 1 };

typedef struct Qxtl3ElementCapGenInputType {
    const BrixTestResults *pResistanceResults; /* test 5 or 100; required */
    float vCm;          /* common-mode AC amplitude, V peak, above 0 and at most 150 */
    float vDiff;        /* differential AC amplitude, V peak, above 0 and at most 150 */
    float freq;         /* Hz, 10..3400 */
    uint32_t gainMode;  /* QXTL_GAIN_MODE_: current gain, high is 25 times finer */
    float measTime;     /* s, 0..8 */
    float settlingTime; /* s, 0..8 */
    uint8_t senseV;     /* 1: measure the lead voltages */
    uint8_t usePhase;   /* 1: phase method (Fourier terms), else magnitudes (RMS) */
    uint8_t reserved[2];
} Qxtl3ElementCapGenInputType;

typedef struct Qxtl3ElementCapGenResultsType {
    float ctg, crg, ctr;
    float ztg, zrg, ztr; /* magnitude of each element's impedance at freq */
    uint8_t degradedAccuracy;
    uint8_t reserved0[3];
    float vtgAc, vrgAc; /* AC voltage induced on tip and ring at 60 Hz */
    uint8_t thermalFaultDetected;
    uint8_t excessiveAcInduction;
    uint8_t cmSaturationDetected;
    uint8_t diffSaturationDetected;
    uint8_t recommendHighGain;
    uint8_t reserved1[3];
    float rtg, rrg, rtr; /* the leakage resistances used */
    float vab;           /* between the leads in the differential step */
    float va_hh, vb_hh;  /* of lead A and lead B in the common-mode step */
    float iTipInduced, iRingInduced;
} Qxtl3ElementCapGenResultsType;

QxtlStatusType Qxtl3ElementCapGenVariableInit(BrixTestContext *pCtx,
                                              const Qxtl3ElementResistanceResultsType *pRes5,
                                              const Qxtl4ElementResistanceResultsType *pRes100,
                                              float vCm, float vDiff, float measTime,
                                              float settlingTime, float freq, uint32_t gainMode,
                                              uint8_t senseV, uint8_t usePhase);
QxtlStatusType Qxtl3ElementCapGenInit(BrixTestContext *pCtx);
QxtlStatusType Qxtl3ElementCapGenHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- capacitance control block and three-element capacitance ------------- */

typedef struct Qxtl3ElementCapCtlInputType {
    const BrixTestResults *pResistanceResults; /* test 5 or 100, or NULL: measured here */
    float vDiffMax;                            /* upper bound of the differential amplitude, V */
    float freq;                                /* Hz, 10..3400 */
    uint8_t reverse;                           /* 1: also the reversed tip-ring resistance */
    uint8_t senseV;                            /* 1: measure the lead voltages */
    uint8_t usePhase;                          /* 1: the phase method */
    uint8_t reserved;
} Qxtl3ElementCapCtlInputType;

typedef struct Qxtl3ElementCapCtlResultsType {
    float ctg, crg, ctr;
    float ztg, zrg, ztr;
    uint8_t degradedAccuracy;
    uint8_t reserved0[3];
    float vtgAc, vrgAc;
    float rtg, rrg, rtr, rrt;
    uint8_t excessivelyLowResistance;
    uint8_t excessiveAcInduction;
    uint8_t usedHighGain;
    uint8_t thermalFaultDetected;
    uint8_t invalidVoltageRange;
    uint8_t reserved1[3];
    float freq; /* of the reported capacitances */
    float vTip, vRing;
    float iTip, iRing, iDiff, iFwd, iRev;
    float vTcm, vRcm, vTRfwd, vTRrev;
    float va_hh, vb_hh, vab;
} Qxtl3ElementCapCtlResultsType;

typedef struct Qxtl3ElementCapacitanceInputType {
    const BrixTestResults *pResistanceResults; /* test 5, or NULL: measured here */
    float vDiffMax;
} Qxtl3ElementCapacitanceInputType;

typedef struct Qxtl3ElementCapacitanceResultsType {
    float ctg, crg, ctr;
    float ztg, zrg, ztr;
    uint8_t degradedAccuracy;
    uint8_t thermalFaultDetected;
    uint8_t reserved[2];
    float vtgAc, vrgAc;
} Qxtl3ElementCapacitanceResultsType;

QxtlStatusType Qxtl3ElementCapCtlVariableInit(BrixTestContext *pCtx,
                                              const BrixTestResults *pResistanceResults,
                                              float vDiffMax, float freq, uint8_t reverse,
                                              uint8_t senseV, uint8_t usePhase);
QxtlStatusType Qxtl3ElementCapCtlInit(BrixTestContext *pCtx);
QxtlStatusType Qxtl3ElementCapCtlHandler(BrixTestContext *pCtx, TestEventArg *pArg);
QxtlStatusType Qxtl3ElementCapVariableInit(BrixTestContext *pCtx,
                                           const BrixTestResults *pResistanceResults,
                                           float vDiffMax);
QxtlStatusType Qxtl3ElementCapacitanceInit(BrixTestContext *pCtx);
QxtlStatusType Qxtl3ElementCapacitanceHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- susceptance --------------------------------------------------------- */

typedef struct QxtlSusceptanceInputType {
    float vCm;      /* common-mode amplitude, V peak, 0..150 */
    float vDiff;    /* differential amplitude, V peak, 0..150 */
    float freq;     /* Hz, 10..3400 */
    float measTime; /* s, 0..0.128, a whole number of periods other than 0 */
} QxtlSusceptanceInputType;

typedef struct QxtlSusceptanceResultsType {
    float gtg, grg, gtr; /* conductances */
    float btg, brg, btr; /* susceptances */
    uint8_t saturationDetected;
    uint8_t invalidVoltageRange;
    uint8_t thermalFaultDetected;
    uint8_t cmStageError;
    uint8_t diffStageError;
    uint8_t reserved[3];
} QxtlSusceptanceResultsType;

QxtlStatusType QxtlSusceptanceInitNested(BrixTestContext *pCtx, float vCm, float vDiff,
                                         float measTime, float freq, uint8_t normalGainOnly);
QxtlStatusType QxtlSusceptanceInit(BrixTestContext *pCtx);
QxtlStatusType QxtlSusceptanceHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- layout checks ------------------------------------------------------- */

LINETEST_STATIC_ASSERT(offsetof(Qxtl3ElementCapGenInputType, vCm) == sizeof(void *),
                       "the resistance record comes first");
LINETEST_STATIC_ASSERT(offsetof(Qxtl3ElementCapGenInputType, senseV) ==
                           offsetof(Qxtl3ElementCapGenInputType, vCm) + 24,
                       "senseV follows the six numbers");
LINETEST_STATIC_ASSERT(sizeof(Qxtl3ElementCapGenResultsType) == 76,
                       "general capacitance results are 76 bytes");
LINETEST_STATIC_ASSERT(offsetof(Qxtl3ElementCapGenResultsType, degradedAccuracy) == 24,
                       "degradedAccuracy at 24");
LINETEST_STATIC_ASSERT(offsetof(Qxtl3ElementCapGenResultsType, vtgAc) == 28, "vtgAc at 28");
LINETEST_STATIC_ASSERT(offsetof(Qxtl3ElementCapGenResultsType, thermalFaultDetected) == 36,
                       "flags at 36");
LINETEST_STATIC_ASSERT(offsetof(Qxtl3ElementCapGenResultsType, rtg) == 44, "rtg at 44");
LINETEST_STATIC_ASSERT(offsetof(Qxtl3ElementCapGenResultsType, vab) == 56, "vab at 56");
LINETEST_STATIC_ASSERT(offsetof(Qxtl3ElementCapCtlInputType, vDiffMax) == sizeof(void *),
                       "the resistance record comes first");
LINETEST_STATIC_ASSERT(sizeof(Qxtl3ElementCapCtlResultsType) == 120,
                       "capacitance control results are 120 bytes");
LINETEST_STATIC_ASSERT(offsetof(Qxtl3ElementCapCtlResultsType, vtgAc) == 28, "vtgAc at 28");
LINETEST_STATIC_ASSERT(offsetof(Qxtl3ElementCapCtlResultsType, rtg) == 36, "rtg at 36");
LINETEST_STATIC_ASSERT(offsetof(Qxtl3ElementCapCtlResultsType, excessivelyLowResistance) == 52,
                       "flags at 52");
LINETEST_STATIC_ASSERT(offsetof(Qxtl3ElementCapCtlResultsType, freq) == 60, "freq at 60");
LINETEST_STATIC_ASSERT(offsetof(Qxtl3ElementCapCtlResultsType, vab) == 116, "vab at 116");
LINETEST_STATIC_ASSERT(offsetof(Qxtl3ElementCapacitanceInputType, vDiffMax) == sizeof(void *),
                       "the resistance record comes first");
LINETEST_STATIC_ASSERT(sizeof(Qxtl3ElementCapacitanceResultsType) == 36,
                       "three-element capacitance results are 36 bytes");
LINETEST_STATIC_ASSERT(offsetof(Qxtl3ElementCapacitanceResultsType, vtgAc) == 28, "vtgAc at 28");
LINETEST_STATIC_ASSERT(sizeof(QxtlSusceptanceInputType) == 16, "susceptance input is 16 bytes");
LINETEST_STATIC_ASSERT(sizeof(QxtlSusceptanceResultsType) == 32,
                       "susceptance results are 32 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlSusceptanceResultsType, saturationDetected) == 24,
                       "flags at 24");

#if DEVCTL_PTR32
LINETEST_STATIC_ASSERT(sizeof(Qxtl3ElementCapGenInputType) == 32,
                       "general capacitance input is 32 bytes on the board");
LINETEST_STATIC_ASSERT(sizeof(Qxtl3ElementCapCtlInputType) == 16,
                       "capacitance control input is 16 bytes on the board");
LINETEST_STATIC_ASSERT(sizeof(Qxtl3ElementCapacitanceInputType) == 8,
                       "three-element capacitance input is 8 bytes on the board");
#endif

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_CAPACITANCE_H */
