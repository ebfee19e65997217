/*
 * Current measurements of the Brix test library with device test steps of
 * their own: the foreign AC current (test QXTL_TID_FOREIGN_AC_CURRENT,
 * command word "fiac"), which measures the AC current an outside source
 * drives into tip and ring while the line circuit holds both leads a few
 * volts below ground.
 *
 * The results record lies in the result area of BrixTestResults once the
 * test ends with QXTL_STATUS_DONE; currents are amperes RMS.
 */
#ifndef LINETEST_BRIX_RINGER_H
#define LINETEST_BRIX_RINGER_H

#include <stddef.h>
#include <stdint.h>

#include "linetest/brix_records.h"
#include "linetest/brix_steps.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- foreign AC current (no input record) ---------------------------------- */

typedef struct QxtlForeignAcCurrentResultsType {
    float iTip;      /* AC current of lead A */
    float iRing;     /* AC current of lead B */
    float iMetallic; /* metallic AC current between them */
} QxtlForeignAcCurrentResultsType;

QxtlStatusType QxtlForeignAcCurrentInit(BrixTestContext *pCtx);
QxtlStatusType QxtlForeignAcCurrentHandler(BrixTestContext *pCtx, TestEventArg *pArg);
/* Fills the part of the test's general step record that both its steps
   share: the high-pass filtered RMS of the currents over 0.1 s after 50 ms,
   both leads at the bias the test chose, no voltage measured. */
void ForeignAcCurrentBuildGenTestArgs(BrixTestContext *pCtx, QxTestGenArgsType *pArgs);

/* ---- layout checks ------------------------------------------------------- */

LINETEST_STATIC_ASSERT(sizeof(QxtlForeignAcCurrentResultsType) == 12,
                       "foreign AC current results are 12 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlForeignAcCurrentResultsType, iMetallic) == 8, "iMetallic at 8");

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_RINGER_H */
