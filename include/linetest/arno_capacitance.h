/*
 * The Arno capacitance test: the three capacitances of a line, tip and
 * ring to ground and tip to ring (test ID 15), measured at 55 Hz with the
 * line's three resistances known (given by the caller from an earlier
 * three-element resistance test, or measured first by running that test).
 * It also gives the impedances at 55 Hz and the AC voltages on tip and ring
 * that the foreign currents it sees make at 60 Hz.
 *
 * On DONE the line is given back as found.
 */
#ifndef LINETEST_ARNO_CAPACITANCE_H
#define LINETEST_ARNO_CAPACITANCE_H

#include <stddef.h>
#include <stdint.h>

#include "linetest/arno_records.h"
#include "linetest/linetest.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The test's input. resistances: a whole results record of the
   three-element resistance test (its testId word 0, then rtg, rrg, rtr,
   rGnd), or NULL (or a record of another test) to measure them first.
   vDiffMax: the largest differential drive, volts, above 0. */
typedef struct QxtlArno3ElementCapacitanceInputType {
    const ArnoTestResults *resistances;
    float vDiffMax;
} QxtlArno3ElementCapacitanceInputType;

/* Its results: farads (QXTL_CAP_NA when not available), the impedance
   magnitudes at 55 Hz in ohms (0 when not available), degradedAccuracy 1
   when a lead's resistance carries much more of its current than its
   capacitance, and the RMS volts of the foreign AC on tip and ring. */
typedef struct QxtlArno3ElementCapacitanceResultsType {
    float ctg, crg, ctr;
    float ztg, zrg, ztr;
    uint8_t degradedAccuracy;
    uint8_t spare[3];
    float vtgAc, vrgAc;
} QxtlArno3ElementCapacitanceResultsType;

LINETEST_STATIC_ASSERT(offsetof(QxtlArno3ElementCapacitanceInputType, vDiffMax) == sizeof(void *),
                       "vDiffMax follows the pointer");
#if DEVCTL_PTR32
LINETEST_STATIC_ASSERT(sizeof(QxtlArno3ElementCapacitanceInputType) == 8, "3ele cap input");
#endif
LINETEST_STATIC_ASSERT(sizeof(QxtlArno3ElementCapacitanceResultsType) == 36, "3ele cap results");
LINETEST_STATIC_ASSERT(offsetof(QxtlArno3ElementCapacitanceResultsType, ztg) == 12, "ztg at 12");
LINETEST_STATIC_ASSERT(offsetof(QxtlArno3ElementCapacitanceResultsType, degradedAccuracy) == 24,
                       "degradedAccuracy at 24");
LINETEST_STATIC_ASSERT(offsetof(QxtlArno3ElementCapacitanceResultsType, vtgAc) == 28,
                       "vtgAc at 28");
LINETEST_STATIC_ASSERT(offsetof(QxtlArno3ElementCapacitanceResultsType, vrgAc) == 32,
                       "vrgAc at 32");

QxtlStatusType Qxtl3ElementCapacitanceInit(ArnoTestContext *ctx);
QxtlStatusType Qxtl3ElementCapacitanceHandler(ArnoTestContext *ctx, TestEventArg *arg);

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_ARNO_CAPACITANCE_H */
