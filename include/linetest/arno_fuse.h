/*
 * The Arno fuse test (QXTL_ARNO_TID_FUSE_TEST): whether the line card's
 * tip and ring fuses are open. It measures the capacitance between the
 * leads the electronic ringer equivalence way first (a ringer of more than
 * 50 nF is seen through both fuses), then the three resistances at high
 * current gain, and only when neither shows a path through both leads
 * does it measure the capacitances from each lead in the capacitance
 * test's fuse mode, which gives the verdict. It takes no input record
 * (QxtlRunTest accepts NULL) and leaves the line as found.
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

QxtlStatusType QxtlFuseTestInit(ArnoTestContext *ctx);
QxtlStatusType QxtlFuseTestHandler(ArnoTestContext *ctx, TestEventArg *arg);

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_ARNO_FUSE_H */
