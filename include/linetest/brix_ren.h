/*
 * Ringer equivalence number of the Brix test library: the tests QXTL_TID_REN
 * (command word "ren"), which composite tests also run nested, and
 * QXTL_TID_REN_PHASE ("renp").
 *
 * The regular way drives a 20 Hz signal of vTest volts RMS between the
 * leads and reports REN = 7000 ohms / the load impedance; the electronic
 * way drives a pulse, limited to the battery headroom, and reports REN =
 * the ringer's capacitance / 0.45 uF. The phase test drives the same 20 Hz
 * signal, takes the feed, the tip-ring capacitance of the calibration
 * record and the given tip-ring and loop resistances out of the complex
 * impedance and reports the ringer's impedance, its phase and REN.
 */
#ifndef LINETEST_BRIX_REN_H
#define LINETEST_BRIX_REN_H

#include <stddef.h>
#include <stdint.h>

#include "linetest/brix_records.h"

#ifdef __cplusplus
extern "C" {
#endif


typedef struct QxtlRenInputType {
    uint32_t type; /* QXTL_REN_REGULAR_PHNE_TEST or QXTL_REN_ELECTRONIC_PHNE_TEST */
    float vTest;   /* 0 to 150 V (0 stands for 150): V RMS, or the pulse height */
} QxtlRenInputType;

typedef struct QxtlRenResultsType {
    float ren;             /* QXTL_OPEN_CIRCUIT when the regular way saw no current */
    float measuredZload;   /* ohms, regular way; not measured for the electronic way */
    float measuredCap;     /* farads, electronic way; 0 for the regular way */
    uint8_t degradedByCmc; /* longitudinal current above a quarter of the metallic */
} QxtlRenResultsType;

/* Returns 0, or QXTL_STATUS_ERROR_INVALID_ARG for a type above 1 or a
   vTest outside 0..150 V. A parent calls it, then hands its event to
   QxtlRenHandler. */
QxtlStatusType QxtlRenVariableInit(BrixTestContext *pCtx, uint32_t type, float vTest);
QxtlStatusType QxtlRenInit(BrixTestContext *pCtx);
QxtlStatusType QxtlRenHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* Read without range checks. */
typedef struct QxtlRenPhaseInputType {
    float vTest; /* V RMS */
    float rtr;   /* ohms to take out; QXTL_OPEN_CIRCUIT for none */
    float rLoop; /* ohms to take out */
} QxtlRenPhaseInputType;

typedef struct QxtlRenPhaseResultsType {
    float ren;          /* QXTL_OPEN_CIRCUIT without metallic current */
    float measuredZren; /* ohms, magnitude of the ringer impedance */
    float phase;        /* degrees */
    uint8_t degradedByCmc;
} QxtlRenPhaseResultsType;

QxtlStatusType QxtlRenPhaseInit(BrixTestContext *pCtx);
QxtlStatusType QxtlRenPhaseHandler(BrixTestContext *pCtx, TestEventArg *pArg);

LINETEST_STATIC_ASSERT(sizeof(QxtlRenInputType) == 8, "REN input is 8 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlRenInputType, vTest) == 4, "REN vTest at 4");
LINETEST_STATIC_ASSERT(offsetof(QxtlRenResultsType, measuredCap) == 8, "measuredCap at 8");
LINETEST_STATIC_ASSERT(offsetof(QxtlRenResultsType, degradedByCmc) == 12, "REN flag at 12");
LINETEST_STATIC_ASSERT(sizeof(QxtlRenPhaseInputType) == 12, "REN phase input is 12 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlRenPhaseInputType, rLoop) == 8, "rLoop at 8");
LINETEST_STATIC_ASSERT(offsetof(QxtlRenPhaseResultsType, phase) == 8, "phase at 8");
LINETEST_STATIC_ASSERT(offsetof(QxtlRenPhaseResultsType, degradedByCmc) == 12,
                       "REN phase flag at 12");

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_REN_H */
