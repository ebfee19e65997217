/*
 * Self tests of the Arno test library: they check the line circuit itself
 * against the board's test load rather than the subscriber's line.
 *
 * - DC feed (QXTL_ARNO_TID_DC_FEED_SELF_TEST): the feed current into the
 *   test load under the high battery in both polarities, the low battery
 *   and the boost battery, and the load's resistance. No input record.
 *   It ends with the line in QX_LINE_ACTIVE (GENERIC, RR) or
 *   QX_LINE_DISCONNECT (Mosk, TO_TL) and the line-state option set back.
 * - On/off hook (QXTL_ARNO_TID_ON_OFF_HOOK_SELF_TEST): the hook detector
 *   follows the test load in and out, in standby and in active. It ends
 *   in QX_LINE_ACTIVE (GENERIC) or QX_LINE_DISCONNECT (Mosk, TO_TL); when it
 *   finds the subscriber off hook it ends in QX_LINE_TALK without testing.
 * - Metering (QXTL_ARNO_TID_METERING_SELF_TEST): the metering level with
 *   the test load and with the line open. No input record. It ends in
 *   QX_LINE_ACTIVE (GENERIC) or QX_LINE_DISCONNECT (Mosk, TO_TL).
 * - Ringing (QXTL_ARNO_TID_RINGING_SELF_TEST): a 20 Hz ringing signal into
 *   the test load, its resistance from the current, then ring trip with
 *   the load bridged while the line rings. It ends in QX_LINE_STANDBY
 *   with the ring profile for afterwards (RR lines: the line state the
 *   conclude left).
 * - Ringing monitor (QXTL_ARNO_TID_RINGING_MONITOR_TEST, Mosk and RR
 *   lines): the AC voltage on the ring lead with the relay in its ringing
 *   position. No input record. It ends with the line in QX_LINE_RINGING.
 *
 * The test load is reached through the line circuit's relays on GENERIC and
 * RR lines and through the board's test buses on Mosk and TO_TL lines.
 */
#ifndef LINETEST_ARNO_SELFTEST_H
#define LINETEST_ARNO_SELFTEST_H

#include <stddef.h>
#include <stdint.h>

#include "linetest/arno_records.h"
#include "linetest/linetest.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- DC feed -------------------------------------------------------------- */

typedef struct QxtlArnoDcFeedSelfTestResultsType {
    float imtHighBatNormalFeed;  /* A, the metallic feed current */
    float imtHighBatReverseFeed; /* A, negative with the polarity reversed */
    float imtLowBatNormalFeed;   /* A */
    float imtBoostBatNormalFeed; /* A; QXTL_CURRENT_NOT_MEASURED on Mosk and RR lines */
    float rloadMsrd;             /* ohms, the test load */
    float vBat;                  /* V, the lower battery */
    float vTr;                   /* V, tip-ring at an 80 mA drive */
    uint8_t testPassed;
} QxtlArnoDcFeedSelfTestResultsType;

LINETEST_STATIC_ASSERT(sizeof(QxtlArnoDcFeedSelfTestResultsType) == 32,
                       "DC feed results are 32 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDcFeedSelfTestResultsType, imtBoostBatNormalFeed) == 12,
                       "imtBoostBatNormalFeed at 12");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDcFeedSelfTestResultsType, rloadMsrd) == 16,
                       "rloadMsrd at 16");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDcFeedSelfTestResultsType, vTr) == 24, "vTr at 24");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDcFeedSelfTestResultsType, testPassed) == 28,
                       "testPassed at 28");

QxtlStatusType QxtlDcFeedSelfTestInit(ArnoTestContext *pCtx);
QxtlStatusType QxtlDcFeedSelfTestHandler(ArnoTestContext *pCtx, TestEventArg *pArg);

/* ---- on/off hook ------------------------------------------------------------ */


typedef struct QxtlArnoOnOffHookSelfTestInputType {
    /* 1: skip the check for a subscriber already off hook; refused on
       GENERIC lines */
    uint8_t override;
} QxtlArnoOnOffHookSelfTestInputType;

typedef struct QxtlArnoOnOffHookSelfTestResultsType {
    uint32_t status; /* QXTL_HOOK_SELF_TEST_ value */
} QxtlArnoOnOffHookSelfTestResultsType;

LINETEST_STATIC_ASSERT(sizeof(QxtlArnoOnOffHookSelfTestInputType) == 1, "hook input is 1 byte");
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoOnOffHookSelfTestResultsType) == 4,
                       "hook results are 4 bytes");

QxtlStatusType QxtlOnOffHookSelfTestInit(ArnoTestContext *pCtx);
QxtlStatusType QxtlOnOffHookSelfTestHandler(ArnoTestContext *pCtx, TestEventArg *pArg);

/* ---- metering ------------------------------------------------------------------ */

typedef struct QxtlArnoMeteringSelfTestResultsType {
    float meterTerm;    /* the metering level with the test load */
    float meterOpenCkt; /* ... with the line open */
    uint8_t testPassed; /* the open-circuit level is the greater */
} QxtlArnoMeteringSelfTestResultsType;

LINETEST_STATIC_ASSERT(sizeof(QxtlArnoMeteringSelfTestResultsType) == 12,
                       "metering results are 12 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoMeteringSelfTestResultsType, testPassed) == 8,
                       "metering testPassed at 8");

QxtlStatusType QxtlMeteringSelfTestInit(ArnoTestContext *pCtx);
QxtlStatusType QxtlMeteringSelfTestHandler(ArnoTestContext *pCtx, TestEventArg *pArg);

/* ---- ringing ----------------------------------------------------------------- */

typedef struct QxtlArnoRingingSelfTestInputType {
    uint8_t ringing; /* 1 internal ringing, 0 external (Mosk lines) */
    float amp;       /* V rms, the ringing's limit; above 0 on GENERIC and RR lines */
    uint8_t *ringProfileForTest;  /* applied for the ring-trip check (GENERIC), or NULL */
    uint8_t *ringProfileAfter;    /* applied at the end (GENERIC), or NULL */
} QxtlArnoRingingSelfTestInputType;

typedef struct QxtlArnoRingingSelfTestResultsType {
    float measuredRloop; /* ohms; QXTL_OPEN_CIRCUIT when no current flowed */
    uint8_t on2OffHookChangeDetected;
    uint8_t testPassed;
} QxtlArnoRingingSelfTestResultsType;

LINETEST_STATIC_ASSERT(offsetof(QxtlArnoRingingSelfTestInputType, amp) == 4, "amp at 4");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoRingingSelfTestInputType, ringProfileForTest) == 8,
                       "ring profile for the test at 8");
#if DEVCTL_PTR32
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoRingingSelfTestInputType) == 16,
                       "ringing input is 16 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoRingingSelfTestInputType, ringProfileAfter) == 12,
                       "ring profile after at 12");
#endif
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoRingingSelfTestResultsType) == 8,
                       "ringing results are 8 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoRingingSelfTestResultsType, testPassed) == 5,
                       "ringing testPassed at 5");

QxtlStatusType QxtlRingingSelfTestInit(ArnoTestContext *pCtx);
QxtlStatusType QxtlRingingSelfTestHandler(ArnoTestContext *pCtx, TestEventArg *pArg);

typedef struct QxtlArnoRingingMonitorTestResultsType {
    uint8_t testAbortedDue2OffHook; /* the subscriber was off hook: nothing measured */
    float vRing;                    /* V rms; QXTL_VOLTAGE_NOT_MEASURED when aborted */
} QxtlArnoRingingMonitorTestResultsType;

LINETEST_STATIC_ASSERT(sizeof(QxtlArnoRingingMonitorTestResultsType) == 8,
                       "ringing monitor results are 8 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoRingingMonitorTestResultsType, vRing) == 4, "vRing at 4");

QxtlStatusType QxtlRingingMonitorTestInit(ArnoTestContext *pCtx);
QxtlStatusType QxtlRingingMonitorTestHandler(ArnoTestContext *pCtx, TestEventArg *pArg);

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_ARNO_SELFTEST_H */
