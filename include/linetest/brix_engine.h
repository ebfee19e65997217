/*
 * Entry points and services of the Brix test library.
 *
 * Calling order: QxtlRunTest once; while the status is QXTL_STATUS_RUNNING
 * or QXTL_STATUS_RESULTS_AVAILABLE, wait for the next device event, fetch
 * its result data when it has any and pass the pair to QxtlEventHandler.
 * QxtlAbortTest may be called at any time; then keep passing events until
 * the status is no longer QXTL_STATUS_RUNNING. The records lent to
 * QxtlRunTest stay in place and unchanged until a final status.
 */
#ifndef LINETEST_BRIX_ENGINE_H
#define LINETEST_BRIX_ENGINE_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "devctl/devctl.h"
#include "linetest/brix_records.h"
#include "linetest/linetest.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Starts a test. pInputs may be NULL for the tests that take no input,
   pCalCoeffs NULL for a default record built from the topology. */
QxtlStatusType QxtlRunTest(QxLineContext *pLineCtx, uint32_t testId, uint16_t handle,
                           const BrixTopology *pTopology, void *pInputs, BrixCalCoeffs *pCalCoeffs,
                           BrixTestResults *pResults, BrixTestHeap *pHeap, BrixTestContext *pCtx);

/* Hands one device event of any line to the running test. */
QxtlStatusType QxtlEventHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* Starts the restore-and-conclude sequence of the running test. */
QxtlStatusType QxtlAbortTest(BrixTestContext *pCtx);

/* The restore machine; pArg is the event that woke it, or NULL. */
QxtlStatusType QxtlAbortTestHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* Configuration word of a termination type (4 for QX_TERM_FXS_GENERIC, 0
   for the others), and whether it is one of the Tovo types. */
uint32_t TerminationConfig(uint32_t termType);
bool TerminationTovoConfig(uint32_t termType);

/* Builds heap->defaultCalCoeffs from the topology and the termination. */
void FillDefaultCalCoeff(BrixTestContext *pCtx);

/* Arguments of QX_TEST_ID_CONCLUDE: a normal conclude, and the conclude of
   an aborted or failed test. */
extern const uint8_t testConcludeParams[4];
extern const uint8_t testConcludeAbortParams[4];

/* Services independent of a running test. */
int QxtlSysWait(uint32_t ticks); /* ticks of 125 microseconds */
bool QxtlSysIsItSamePhysicalLine(QxLineContext *pLineA, QxLineContext *pLineB);
bool QxtlSysLineHasTestBusAccess(QxLineContext *pLineCtx);
bool QxtlSysSetTestBusState(QxLineContext *pLineCtx, uint32_t state);

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_ENGINE_H */
