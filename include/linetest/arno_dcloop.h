/*
 * The Arno library's DC loop tests: the DC loop resistance test (a DC test
 * current through the loop, the loop resistance and the longitudinal
 * currents) and the receiver off-hook test, which runs it at 4 mA and at
 * 12 mA and tells a telephone off hook (a non-linear loop) from a plain
 * resistance. Both leave the relays normal.
 */
#ifndef LINETEST_ARNO_DCLOOP_H
#define LINETEST_ARNO_DCLOOP_H

#include <stddef.h>
#include <stdint.h>

#include "linetest/arno_records.h"
#include "linetest/linetest.h"

#ifdef __cplusplus
extern "C" {
#endif

/* mode: QXTL_DC_LOOP_RES (one measurement) or QXTL_DC_LOOP_RES_OFF_COMP
   (two with opposite currents), linetest.h. */

typedef struct QxtlArnoDcLoopResInputType {
    uint32_t mode; /* QXTL_DC_LOOP_RES or QXTL_DC_LOOP_RES_OFF_COMP */
    float iTest;   /* A, non-zero, magnitude below k9; its sign the first direction */
} QxtlArnoDcLoopResInputType;

typedef struct QxtlArnoDcLoopResResultsType {
    float rLoop;               /* ohms */
    float iLg;                 /* longitudinal current of the first measurement, A */
    float iLg2;                /* ... of the second (0 with one measurement), A */
    uint8_t voltageSaturation; /* the drive came within 10 V of the battery */
    uint8_t degradedByCmc;     /* the longitudinal current is large against iTest */
} QxtlArnoDcLoopResResultsType;

/* Written over the first bytes of the DC loop resistance results, whose
   other fields stay as the second run left them. */
typedef struct QxtlArnoReceiverOffHookResultsType {
    uint8_t receiverOffHook; /* the two loop resistances differ by more than 15 % */
    uint8_t rLoopOutOfRange; /* the loop could not be measured */
} QxtlArnoReceiverOffHookResultsType;

/* The argument record of QX_TEST_ID_DC_RLOOP on the Arno card (times in
   samples of 125 us). Its completion's result word 2: the loop voltage
   code (x vABGain x 153 / 32768 V) in the low half, the longitudinal
   current code in the high half. */
typedef struct ArnoDcRloopArgsType {
    uint8_t mode;
    uint8_t spare;
    int16_t currentCode; /* A x 32768 / k9, corrected by iDiffOffset and iDiffGain */
    uint16_t integrationSamples;
    uint16_t settlingSamples;
} ArnoDcRloopArgsType;

QxtlStatusType QxtlDcLoopResInit(ArnoTestContext *ctx);
QxtlStatusType QxtlDcLoopResHandler(ArnoTestContext *ctx, TestEventArg *arg);
QxtlStatusType QxtlReceiverOffHookInit(ArnoTestContext *ctx);
QxtlStatusType QxtlReceiverOffHookHandler(ArnoTestContext *ctx, TestEventArg *arg);

LINETEST_STATIC_ASSERT(sizeof(QxtlArnoDcLoopResInputType) == 8, "DC loop input 8 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDcLoopResInputType, iTest) == 4, "iTest at 4");
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoDcLoopResResultsType) == 16, "DC loop results 16 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDcLoopResResultsType, iLg) == 4, "iLg at 4");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDcLoopResResultsType, iLg2) == 8, "iLg2 at 8");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDcLoopResResultsType, voltageSaturation) == 12,
                       "voltageSaturation at 12");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDcLoopResResultsType, degradedByCmc) == 13,
                       "degradedByCmc at 13");
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoReceiverOffHookResultsType) == 2, "off-hook results 2 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoReceiverOffHookResultsType, rLoopOutOfRange) == 1,
                       "rLoopOutOfRange at 1");
LINETEST_STATIC_ASSERT(sizeof(ArnoDcRloopArgsType) == 8, "DC_RLOOP record 8 bytes");
LINETEST_STATIC_ASSERT(offsetof(ArnoDcRloopArgsType, currentCode) == 2, "current code at 2");
LINETEST_STATIC_ASSERT(offsetof(ArnoDcRloopArgsType, settlingSamples) == 6, "settling at 6");

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_ARNO_DCLOOP_H */
