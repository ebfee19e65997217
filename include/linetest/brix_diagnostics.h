/*
 * Line diagnostics of the Brix test library: the GR-909 suite (test
 * QXTL_TID_GR909_ALL, command word "gr909all"), the multi test
 * (QXTL_TID_MULTI_TEST, "multitest"), distance to open
 * (QXTL_TID_DISTANCE_TO_OPEN, "dto") and ISDN terminal detection
 * (QXTL_TID_ISDN_TERMINAL, "isdn") and the fuse test (QXTL_TID_FUSE_TEST,
 * "fuse"). Each runs only at top level.
 *
 * Voltages are volts (AC values RMS), resistances ohms, capacitances
 * farads, currents amperes, distances metres. A value not measured holds
 * one of the float markers of brix_records.h. Each results record lies in
 * the result area of BrixTestResults once the test ends with
 * QXTL_STATUS_DONE.
 */
#ifndef LINETEST_BRIX_DIAGNOSTICS_H
#define LINETEST_BRIX_DIAGNOSTICS_H

#include <stddef.h>
#include <stdint.h>

#include "linetest/brix_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- GR-909 ---------------------------------------------------------------- */

/* The checks of the suite that failed. The four voltage bits are judged
   together; the others end the suite alone. */
enum {
    QXTL_GR909_ALL_LINE_VDC_HEMF_FAILED = 0x1, /* DC beyond +-135 V on tip or ring */
    QXTL_GR909_ALL_LINE_VDC_FEMF_FAILED = 0x2, /* DC beyond +-6 V */
    QXTL_GR909_ALL_LINE_VAC_HEMF_FAILED = 0x4, /* AC above 50 V */
    QXTL_GR909_ALL_LINE_VAC_FEMF_FAILED = 0x8, /* AC above 10 V */
    QXTL_GR909_ALL_ROH_FAILED = 0x10,          /* a receiver off hook */
    QXTL_GR909_ALL_RINGERS_FAILED = 0x20,      /* ringer load outside 320 to 8000 nF */
    QXTL_GR909_ALL_RES_FLT_FAILED = 0x40       /* a resistance below 150 kohm */
};

/* The suite takes no input fields; its input pointer must not be NULL. */
typedef struct QxtlGr909AllResultsType {
    uint8_t gr909AllTestPassed;
    uint8_t reserved;
    uint16_t fltMask; /* QXTL_GR909_ALL_ bits */
} QxtlGr909AllResultsType;

QxtlStatusType QxtlGr909AllInit(BrixTestContext *pCtx);
QxtlStatusType QxtlGr909AllHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- multi test ------------------------------------------------------------ */

/* lineMode takes the QXTL_MULTI_TEST_LINE_ values of brix_groups.h (0 to
   3; 4 is accepted too): 1, a line the board does not drive, judges the
   DC voltages against the battery window and the AC voltages against the
   limit the batteries give; every other value is treated alike. */
enum { QXTL_MULTI_TEST_CAPRETEST_NO = 0, QXTL_MULTI_TEST_CAPRETEST_YES = 1 };

typedef struct QxtlMultiTestInputType {
    uint32_t lineMode;  /* QXTL_MULTI_TEST_LINE_ value; above 4 is refused */
    uint32_t capRetest; /* any non-zero value: QXTL_MULTI_TEST_CAPRETEST_YES */
} QxtlMultiTestInputType;

/* The faults found (fltMask); 0 is QXTL_MULTI_TEST_PASSED. */
enum {
    QXTL_MULTI_TEST_PASSED = 0x0,
    QXTL_MULTI_EXCESSIVE_TIP_DC_VOLTAGE = 0x1,  /* beyond range, or outside the battery window */
    QXTL_MULTI_EXCESSIVE_RING_DC_VOLTAGE = 0x2, /* the same for ring */
    QXTL_MULTI_EXCESSIVE_TIP_AC_VOLTAGE = 0x4,  /* lineMode 1: above the AC limit */
    QXTL_MULTI_EXCESSIVE_RING_AC_VOLTAGE = 0x8, /* the same for ring */
    QXTL_MULTI_CTG_OUT_OF_RANGE = 0x10,
    QXTL_MULTI_CRG_OUT_OF_RANGE = 0x20,
    QXTL_MULTI_CTR_OUT_OF_RANGE = 0x40,
    QXTL_MULTI_EXCESSIVE_AC_INDUCTION = 0x80,
    QXTL_MULTI_EXCESSIVE_LOW_RESISTANCE = 0x100, /* the very low resistance measurement ran */
    QXTL_MULTI_RECEIVER_OFF_HOOK = 0x200,
    QXTL_MULTI_OFF_HOOK = 0x400, /* the line went off hook during the test */
    QXTL_MULTI_RES_OUT_OF_RANGE = 0x800,
    QXTL_MULTI_DEGRADED_CAP_ACCURACY = 0x1000
};

typedef struct QxtlMultiTestResultsType {
    float vTip_dc, vRing_dc, vDiff_dc; /* V; QXTL_VOLTAGE_NOT_MEASURED beyond range */
    float vTip_ac, vRing_ac, vDiff_ac; /* V rms */
    float ctg, crg, ctr;               /* F; QXTL_CAP_NA when not computed */
    float rtg, rrg, rtr, rrt;          /* ohm */
    uint32_t fltMask;                  /* QXTL_MULTI_ bits */
    uint32_t failedStepStatus;         /* the device status of a failed step; 0 when none */
    uint8_t rGndReportedOnR;           /* rtg and rrg come from one ground resistance */
    uint8_t skipOffsetMeas;            /* 1: no offset measurement was made */
    uint8_t thermalFaultDetected;
    uint8_t reserved;
} QxtlMultiTestResultsType;

QxtlStatusType QxtlMultiTestInit(BrixTestContext *pCtx);
QxtlStatusType QxtlMultiTestHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- distance to open ------------------------------------------------------ */

/* Either record may be given in place of a measurement: a whole
   BrixTestResults of QXTL_TID_3ELE_RES (rtg, rrg, rtr are read) and of
   QXTL_TID_3ELE_CAP (ctg, crg, ctr); NULL: measured here. A record of
   another test is refused. */
typedef struct QxtlDistanceToOpenInputType {
    const BrixTestResults *pResistanceResults;
    const BrixTestResults *pCapacitanceResults;
} QxtlDistanceToOpenInputType;

typedef struct QxtlDistanceToOpenResultsType {
    float distanceToOpen;          /* metres at 50 nF per km; 0.0 when not computed */
    uint8_t excessiveLeakage;      /* a resistance below 150 kohm: no distance */
    uint8_t capacitanceTestFailed; /* a capacitance was not available */
    uint8_t thermalFaultDetected;
    uint8_t reserved;
    float measuredCap; /* the capacitance taken for the distance; QXTL_CAP_NA when none */
} QxtlDistanceToOpenResultsType;

QxtlStatusType QxtlDistanceToOpenInit(BrixTestContext *pCtx);
QxtlStatusType QxtlDistanceToOpenHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- ISDN terminal detection ----------------------------------------------- */

enum { QXTL_ISDN_NTBA = 1, QXTL_ISDN_NTNA = 2 };

typedef struct QxtlIsdnDetInputType {
    uint32_t ntType; /* QXTL_ISDN_NTBA or QXTL_ISDN_NTNA */
} QxtlIsdnDetInputType;

typedef struct QxtlIsdnDetResultsType {
    float ntCap;     /* the terminal's capacitance; QXTL_CAP_NA when not measured */
    float ntCurrent; /* the terminal's current; QXTL_CURRENT_NOT_MEASURED when not */
    uint8_t thermalFaultDetected;
    uint8_t reserved[3];
} QxtlIsdnDetResultsType;

QxtlStatusType QxtlIsdnDetInit(BrixTestContext *pCtx);
QxtlStatusType QxtlIsdnDetHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- fuse test ------------------------------------------------------------- */

/* The test takes no input record (NULL is allowed). Each byte is 0 or 1;
   a run that makes no judgement leaves the first three at 1. */
typedef struct QxtlFuseTestResultsType {
    uint8_t tipFuseOpen;
    uint8_t ringFuseOpen;
    uint8_t testFailed; /* no judgement: a measurement failed or a thermal fault */
    uint8_t thermalFaultDetected;
} QxtlFuseTestResultsType;

QxtlStatusType QxtlFuseTestInit(BrixTestContext *pCtx);
QxtlStatusType QxtlFuseTestHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- layout checks --------------------------------------------------------- */

LINETEST_STATIC_ASSERT(sizeof(QxtlGr909AllResultsType) == 4, "GR-909 results are 4 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlGr909AllResultsType, fltMask) == 2, "GR-909 fltMask at 2");
LINETEST_STATIC_ASSERT(sizeof(QxtlMultiTestInputType) == 8, "multi test input is 8 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlMultiTestInputType, capRetest) == 4, "capRetest at 4");
LINETEST_STATIC_ASSERT(sizeof(QxtlMultiTestResultsType) == 64, "multi test results are 64 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlMultiTestResultsType, ctg) == 24, "multi ctg at 24");
LINETEST_STATIC_ASSERT(offsetof(QxtlMultiTestResultsType, rtg) == 36, "multi rtg at 36");
LINETEST_STATIC_ASSERT(offsetof(QxtlMultiTestResultsType, fltMask) == 52, "multi fltMask at 52");
LINETEST_STATIC_ASSERT(offsetof(QxtlMultiTestResultsType, failedStepStatus) == 56,
                       "multi failedStepStatus at 56");
LINETEST_STATIC_ASSERT(offsetof(QxtlMultiTestResultsType, rGndReportedOnR) == 60,
                       "multi flags at 60");
LINETEST_STATIC_ASSERT(offsetof(QxtlMultiTestResultsType, thermalFaultDetected) == 62,
                       "multi thermal flag at 62");
LINETEST_STATIC_ASSERT(offsetof(QxtlDistanceToOpenInputType, pCapacitanceResults) == sizeof(void *),
                       "the capacitance record follows the resistance record");
LINETEST_STATIC_ASSERT(sizeof(QxtlDistanceToOpenResultsType) == 12,
                       "distance to open results are 12 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlDistanceToOpenResultsType, excessiveLeakage) == 4,
                       "distance flags at 4");
LINETEST_STATIC_ASSERT(offsetof(QxtlDistanceToOpenResultsType, measuredCap) == 8,
                       "measuredCap at 8");
LINETEST_STATIC_ASSERT(sizeof(QxtlIsdnDetInputType) == 4, "ISDN input is 4 bytes");
LINETEST_STATIC_ASSERT(sizeof(QxtlIsdnDetResultsType) == 12, "ISDN results are 12 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlIsdnDetResultsType, ntCurrent) == 4, "ISDN ntCurrent at 4");
LINETEST_STATIC_ASSERT(offsetof(QxtlIsdnDetResultsType, thermalFaultDetected) == 8,
                       "ISDN thermal flag at 8");
LINETEST_STATIC_ASSERT(sizeof(QxtlFuseTestResultsType) == 4, "fuse results are 4 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlFuseTestResultsType, thermalFaultDetected) == 3,
                       "fuse thermal flag at 3");
#if DEVCTL_PTR32
LINETEST_STATIC_ASSERT(sizeof(QxtlDistanceToOpenInputType) == 8,
                       "distance to open input is 8 bytes on the board");
#endif

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_DIAGNOSTICS_H */
