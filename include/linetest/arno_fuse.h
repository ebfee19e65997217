/*
 * The Arno fuse and distance-to-open tests.
 *
 * The fuse test (QXTL_ARNO_TID_FUSE_TEST): whether the line card's
 * tip and ring fuses are open. It measures the capacitance between the
 * leads the electronic ringer equivalence way first (a ringer of more than
 * 50 nF is seen through both fuses), then the three resistances at high
 * current gain, and only when neither shows a path through both leads
 * does it measure the capacitances from each lead in the capacitance
 * test's fuse mode, which gives the verdict. It takes no input record
 * (QxtlRunTest accepts NULL) and leaves the line as found.
 *
 * The distance-to-open test (QXTL_ARNO_TID_DISTANCE_TO_OPEN): the distance
 * to an open of the cable from its capacitance to ground, 50 nF a
 * kilometre. It takes the resistances and the capacitances from results
 * of earlier tests that the caller passes, or measures what is not passed
 * with the three-element resistance and capacitance tests; with both
 * passed it ends in its Init without touching the device. A leak of less
 * than 150 kohm to ground or across the line ends it before the
 * capacitances are measured. It leaves the line as found.
 */
#ifndef LINETEST_ARNO_FUSE_H
#define LINETEST_ARNO_FUSE_H

#include <stddef.h>
#include <stdint.h>

#include "linetest/arno_records.h"
#include "linetest/linetest.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Its results, booleans: testFailed 1 when the fuses' state could not be
   told (tipFuseOpen and ringFuseOpen are then 0). */
typedef struct QxtlArnoFuseTestResultsType {
    uint8_t tipFuseOpen;
    uint8_t ringFuseOpen;
    uint8_t testFailed;
} QxtlArnoFuseTestResultsType;

LINETEST_STATIC_ASSERT(sizeof(QxtlArnoFuseTestResultsType) == 3, "fuse results");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoFuseTestResultsType, testFailed) == 2, "testFailed at 2");

/* The distance-to-open test's input: whole results records of earlier
   tests, or NULL to measure them. resistances: of the three-element
   resistance test (its testId word 0; rtg, rrg, rtr are read);
   capacitances: of the three-element capacitance test (testId word 15;
   ctg, crg are read). A record of another test is refused. */
typedef struct QxtlArnoDistanceToOpenInputType {
    const ArnoTestResults *resistances;
    const ArnoTestResults *capacitances;
} QxtlArnoDistanceToOpenInputType;

/* Its results: distanceToOpen in metres (0 when not found); booleans
   excessiveLeakage (a resistance below 150 kohm) and capacitanceTestFailed
   (a capacitance not available); measuredCap the capacitance used, farads,
   QXTL_CAP_NA when none. */
typedef struct QxtlArnoDistanceToOpenResultsType {
    float distanceToOpen;
    uint8_t excessiveLeakage;
    uint8_t capacitanceTestFailed;
    uint8_t spare[2];
    float measuredCap;
} QxtlArnoDistanceToOpenResultsType;

LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDistanceToOpenInputType, capacitances) == sizeof(void *),
                       "the capacitance record follows the resistance record");
#if DEVCTL_PTR32
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoDistanceToOpenInputType) == 8, "distance-to-open input");
#endif
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoDistanceToOpenResultsType) == 12, "distance-to-open results");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDistanceToOpenResultsType, excessiveLeakage) == 4,
                       "excessiveLeakage at 4");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDistanceToOpenResultsType, capacitanceTestFailed) == 5,
                       "capacitanceTestFailed at 5");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDistanceToOpenResultsType, measuredCap) == 8,
                       "measuredCap at 8");

QxtlStatusType QxtlFuseTestInit(ArnoTestContext *ctx);
QxtlStatusType QxtlFuseTestHandler(ArnoTestContext *ctx, TestEventArg *arg);
QxtlStatusType QxtlDistanceToOpenInit(ArnoTestContext *ctx);
QxtlStatusType QxtlDistanceToOpenHandler(ArnoTestContext *ctx, TestEventArg *arg);

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_ARNO_FUSE_H */
