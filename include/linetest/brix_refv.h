/*
 * Reference voltage test of the Brix test library (QXTL_TID_REF_VOLTAGE,
 * command word "refv").
 *
 * The test computes the DC voltage of the ring lead in the line's feed
 * state from the battery and DC-feed registers. It runs at top level from
 * the test table, or nested in a composite test, which starts it with
 * QxtlGetRefVoltageStart and forwards the following events to
 * QxtlGetRefVoltageHandler.
 */
#ifndef LINETEST_BRIX_REFV_H
#define LINETEST_BRIX_REFV_H

#include <stddef.h>
#include <stdint.h>

#include "linetest/brix_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The test reads no input, but QxtlRunTest requires an input record for
   it: a caller lends this one. */
typedef struct QxtlGetRefVoltageInputType {
    uint8_t reserved;
} QxtlGetRefVoltageInputType;

/* Results, in the result area of BrixTestResults once the test is done. */
typedef struct QxtlGetRefVoltageResultsType {
    float vRing; /* V; the not-measured marker until computed */
} QxtlGetRefVoltageResultsType;

LINETEST_STATIC_ASSERT(sizeof(QxtlGetRefVoltageResultsType) == 4,
                       "reference voltage results are 4 bytes");

/* Sets the test up and asks for the loop conditions, whose answer starts
   its state machine. Returns 0 or the failing request's status. */
QxtlStatusType QxtlGetRefVoltageStart(BrixTestContext *pCtx);
QxtlStatusType QxtlGetRefVoltageInit(BrixTestContext *pCtx);
QxtlStatusType QxtlGetRefVoltageHandler(BrixTestContext *pCtx, TestEventArg *pArg);

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_REFV_H */
