/*
 * The Arno resistance tests: the three-element resistance test (tip and
 * ring to ground and tip to ring, test ID 0), with its optional estimate
 * of the foreign voltages and currents on the leads, and the five-element
 * test that builds on it (test ID 24).
 */
#ifndef LINETEST_ARNO_RESISTANCE_H
#define LINETEST_ARNO_RESISTANCE_H

#include <stddef.h>
#include <stdint.h>

#include "linetest/arno_records.h"
#include "linetest/linetest.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The three-element resistance test's input. gainMode 1 (high current
   gain, for high resistances) with frgnVi 1 is refused on GENERIC and RR
   lines. */
typedef struct QxtlArno3ElementResistanceInputType {
    uint8_t gainMode; /* 0 normal current gain, 1 high current gain */
    uint8_t frgnVi;   /* 1: also estimate the foreign voltages and currents */
} QxtlArno3ElementResistanceInputType;

/* Its results: ohms (QXTL_OPEN_CIRCUIT above the range or negative,
   QXTL_HARD_FAULT for a hard fault, 0 not measured); rGnd is the parallel
   resistance of both leads to ground, only when both are very low; the
   foreign volts and amperes only with frgnVi 1 (else 0; a lead whose
   resistance is 0 has its current QXTL_CURRENT_NOT_MEASURED). */
typedef struct QxtlArno3ElementResistanceResultsType {
    float rtg, rrg, rtr;
    float rGnd;
    float vTip, vRing;
    float iTip, iRing;
} QxtlArno3ElementResistanceResultsType;

LINETEST_STATIC_ASSERT(sizeof(QxtlArno3ElementResistanceInputType) == 2, "3ele input is 2 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlArno3ElementResistanceInputType, frgnVi) == 1, "frgnVi at 1");
LINETEST_STATIC_ASSERT(sizeof(QxtlArno3ElementResistanceResultsType) == 32, "3ele results");
LINETEST_STATIC_ASSERT(offsetof(QxtlArno3ElementResistanceResultsType, rGnd) == 12, "rGnd at 12");
LINETEST_STATIC_ASSERT(offsetof(QxtlArno3ElementResistanceResultsType, vTip) == 16, "vTip at 16");
LINETEST_STATIC_ASSERT(offsetof(QxtlArno3ElementResistanceResultsType, iRing) == 28, "iRing at 28");

QxtlStatusType Qxtl3ElementResistanceInit(ArnoTestContext *ctx);
QxtlStatusType Qxtl3ElementResistanceHandler(ArnoTestContext *ctx, TestEventArg *arg);

/* The five-element resistance test (QXTL_ARNO_TID_5ELE_RES): each lead's
   resistance to ground split into a part to ground and a part to the
   battery, from the three-element test's resistances and the leads'
   foreign DC voltages, measured first with the foreign DC voltage test
   (useFrgnDc 1, which leaves the line disconnected) or estimated by the
   three-element test itself (useFrgnDc 0, refused on GENERIC and RR
   lines). Either field beyond 1 is refused. */
typedef struct QxtlArnoFiveElementResistanceInputType {
    uint8_t gainMode;  /* 0 normal current gain, 1 high current gain */
    uint8_t useFrgnDc; /* 1: the foreign DC voltages measured first */
} QxtlArnoFiveElementResistanceInputType;

/* Ohms, with the markers of the three-element test's results; a part that
   is not there reads QXTL_OPEN_CIRCUIT. When a foreign DC voltage did not
   settle the four parts are not measured (0) and rtr is the measured one. */
typedef struct QxtlArnoFiveElementResistanceResultsType {
    float rtGnd, rtBat;
    float rrGnd, rrBat;
    float rtr;
} QxtlArnoFiveElementResistanceResultsType;

LINETEST_STATIC_ASSERT(sizeof(QxtlArnoFiveElementResistanceInputType) == 2, "5ele input");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoFiveElementResistanceInputType, useFrgnDc) == 1,
                       "useFrgnDc at 1");
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoFiveElementResistanceResultsType) == 20, "5ele results");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoFiveElementResistanceResultsType, rrGnd) == 8,
                       "rrGnd at 8");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoFiveElementResistanceResultsType, rtr) == 16, "rtr at 16");

QxtlStatusType QxtlFiveElementResistanceInit(ArnoTestContext *ctx);
QxtlStatusType QxtlFiveElementResistanceHandler(ArnoTestContext *ctx, TestEventArg *arg);

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_ARNO_RESISTANCE_H */
