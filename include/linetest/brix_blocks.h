/*
 * Building blocks that the tests of the Brix test library run nested.
 *
 * SetEvMasks reads the line's event mask (the engine stores the first one
 * read in a test as the mask to put back) and unmasks the events the tests
 * need. ReadBatt reads the battery-override, HBatAdj and DC-parameter
 * registers into the heap's regSnapshot and regSnapshotSum; a test runs it
 * only while SavedPelkCRCValid is false, so the registers are read once per
 * test.
 *
 * Both keep their state in BrixTestContext.state while they run, have no
 * scratch record, and end with QXTL_NESTED_TEST_DONE (after which the test
 * takes the line's thermal-fault events).
 */
#ifndef LINETEST_BRIX_BLOCKS_H
#define LINETEST_BRIX_BLOCKS_H

#include "linetest/brix_records.h"

#ifdef __cplusplus
extern "C" {
#endif

QxtlStatusType QxtlSetEvMasksVariableInit(BrixTestContext *pCtx);
QxtlStatusType QxtlSetEvMasksHandler(BrixTestContext *pCtx, TestEventArg *pArg);

QxtlStatusType QxtlReadBattVariableInit(BrixTestContext *pCtx);
QxtlStatusType QxtlReadBattHandler(BrixTestContext *pCtx, TestEventArg *pArg);

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_BLOCKS_H */
