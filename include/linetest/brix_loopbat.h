/*
 * Loop and battery conditions test of the Brix test library
 * (QXTL_TID_RD_LOOP_BAT_COND_TEST, command word "loopbat").
 *
 * The test reads the device's loop conditions and metering parameters
 * without driving the line, and computes the metering signal current. It
 * takes no input record (QxtlRunTest accepts NULL) and runs only at top
 * level.
 */
#ifndef LINETEST_BRIX_LOOPBAT_H
#define LINETEST_BRIX_LOOPBAT_H

#include <stddef.h>
#include <stdint.h>

#include "linetest/brix_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Results, in the result area of BrixTestResults after QXTL_STATUS_DONE.
 * Which of rloop, ilg, imt and vsab are measured depends on the line state;
 * the others, and mspl when it cannot be computed, hold the not-measured
 * marker (QXTL_NOT_MEASURED_BITS).
 */
typedef struct QxtlRdLoopAndBatCondResultsType {
    float rloop;            /* ohms: the device's loop-resistance code */
    float ilg;              /* A: longitudinal current */
    float imt;              /* A: metallic current */
    float vsab;             /* V: tip-ring voltage */
    float vbh;              /* V: high battery */
    float vbl;              /* V: low battery */
    float vbp;              /* V: positive battery */
    float mspl;             /* A: metering signal current */
    uint32_t loopCondWord4; /* further words of the loop conditions, */
    uint32_t loopCondWord5; /* as the device reported them */
} QxtlRdLoopAndBatCondResultsType;

LINETEST_STATIC_ASSERT(sizeof(QxtlRdLoopAndBatCondResultsType) == 40,
                       "loop and battery results are 40 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlRdLoopAndBatCondResultsType, mspl) == 28, "mspl at 28");
LINETEST_STATIC_ASSERT(offsetof(QxtlRdLoopAndBatCondResultsType, loopCondWord4) == 32,
                       "loopCondWord4 at 32");

QxtlStatusType QxtlRdLoopAndBatCondInit(BrixTestContext *pCtx);
QxtlStatusType QxtlRdLoopAndBatCondHandler(BrixTestContext *pCtx, TestEventArg *pArg);

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_LOOPBAT_H */
