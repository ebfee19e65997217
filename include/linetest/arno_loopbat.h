/*
 * Loop and battery conditions test of the Arno test library
 * (QXTL_ARNO_TID_RD_LOOP_BAT_COND_TEST).
 *
 * The test reads the line circuit's own loop-condition record once and
 * converts its codes to physical units; it never puts the device into test
 * mode. It takes no input record (QxtlRunTest accepts NULL).
 */
#ifndef LINETEST_ARNO_LOOPBAT_H
#define LINETEST_ARNO_LOOPBAT_H

#include <stddef.h>
#include <stdint.h>

#include "linetest/arno_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Results, in the result area after QXTL_STATUS_DONE. rloop is 0 in the
 * line states without a loop current (standby, tip open, disconnect and
 * the ringing states); ilg and imt are not measured in disconnect and the
 * ringing states; vsab is not measured in standby, tip open and disconnect.
 */
typedef struct QxtlArnoRdLoopAndBatCondResultsType {
    float rloop;            /* ohms */
    float ilg;              /* A: longitudinal current */
    float imt;              /* A: metallic current */
    float vsab;             /* V: tip-ring voltage */
    float vbh;              /* V: the lower (more negative) battery */
    float vbl;              /* V: the higher battery */
    float vbp;              /* V: the third supply */
    float mspl;             /* metering signal level */
    uint32_t loopCondWord4; /* the two further words of the device's */
    uint32_t loopCondWord5; /* loop-condition record, unchanged */
} QxtlArnoRdLoopAndBatCondResultsType;

LINETEST_STATIC_ASSERT(sizeof(QxtlArnoRdLoopAndBatCondResultsType) == 40,
                       "loop and battery results are 40 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoRdLoopAndBatCondResultsType, vbh) == 16, "vbh at 16");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoRdLoopAndBatCondResultsType, mspl) == 28, "mspl at 28");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoRdLoopAndBatCondResultsType, loopCondWord4) == 32,
                       "loopCondWord4 at 32");

QxtlStatusType QxtlRdLoopAndBatCondInit(ArnoTestContext *pCtx);
QxtlStatusType QxtlRdLoopAndBatCondHandler(ArnoTestContext *pCtx, TestEventArg *pArg);

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_ARNO_LOOPBAT_H */
