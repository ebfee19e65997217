/*
 * Inward current test of the Arno test library (QXTL_ARNO_TID_INWRD_CUR):
 * the current another line drives inward, read on a Mosk line through the
 * test bus across the board's sense resistors (0.89 kohm across the loop,
 * 2000 ohm to ground). The DC modes subtract a baseline read with the
 * other line back in its normal state. The test leaves the line
 * disconnected.
 */
#ifndef LINETEST_ARNO_INWARD_H
#define LINETEST_ARNO_INWARD_H

#include <stddef.h>
#include <stdint.h>

#include "devctl/devctl.h"
#include "linetest/arno_records.h"
#include "linetest/linetest.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QXTL_INWRD_DC_LOOP_CUR_TEST = 0,
    QXTL_INWRD_DC_GND_CUR_TEST = 1,
    QXTL_INWRD_AC_LOOP_CUR_TEST = 2,
    QXTL_INWRD_AC_GND_CUR_TEST = 3
};

typedef struct QxtlArnoInwardCurInputType {
    uint32_t mode;            /* QXTL_INWRD_ */
    QxLineContext *otherLine; /* with test-bus access, another physical line */
} QxtlArnoInwardCurInputType;

/* Amperes (RMS in the AC modes); a field the mode does not measure is 0. */
typedef struct QxtlArnoInwardCurResultsType {
    float iLoop;
    float iTip;
    float iRing;
} QxtlArnoInwardCurResultsType;

QxtlStatusType QxtlInwardCurInit(ArnoTestContext *pCtx);
QxtlStatusType QxtlInwardCurHandler(ArnoTestContext *pCtx, TestEventArg *pArg);

LINETEST_STATIC_ASSERT(offsetof(QxtlArnoInwardCurInputType, otherLine) == sizeof(void *),
                       "other line after the mode's word");
#if DEVCTL_PTR32
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoInwardCurInputType) == 8, "inward input 8 bytes");
#endif
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoInwardCurResultsType) == 12, "inward results 12 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoInwardCurResultsType, iRing) == 8, "iRing at 8");

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_ARNO_INWARD_H */
