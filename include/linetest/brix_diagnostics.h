/*
 * Line diagnostics of the Brix test library: the GR-909 suite (test
 * QXTL_TID_GR909_ALL, command word "gr909all"), distance to open
 * (QXTL_TID_DISTANCE_TO_OPEN, "dto") and ISDN terminal detection
 * (QXTL_TID_ISDN_TERMINAL, "isdn"). Each runs only at top level.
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

/* ---- layout checks --------------------------------------------------------- */

LINETEST_STATIC_ASSERT(sizeof(QxtlGr909AllResultsType) == 4, "GR-909 results are 4 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlGr909AllResultsType, fltMask) == 2, "GR-909 fltMask at 2");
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
#if DEVCTL_PTR32
LINETEST_STATIC_ASSERT(sizeof(QxtlDistanceToOpenInputType) == 8,
                       "distance to open input is 8 bytes on the board");
#endif

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_DIAGNOSTICS_H */
