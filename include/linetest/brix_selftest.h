/*
 * Self tests of the line circuit in the Brix test library: DC feed
 * (QXTL_TID_DC_FEED_SELF_TEST, command word "dcfeedst"), ringing
 * (QXTL_TID_RINGING_SELF_TEST, "ringst"), ringing monitor
 * (QXTL_TID_RINGING_MONITOR_TEST, "ringmon"), on/off hook
 * (QXTL_TID_ON_OFF_HOOK_SELF_TEST, "onoffhkst"), metering
 * (QXTL_TID_METERING_SELF_TEST, "meterst") and dialing
 * (QXTL_TID_DIALING_SELF_TEST, "dialst").
 *
 * Each runs at top level only. The calling program fills the input record
 * where the test has one (the DC feed and metering self tests take none:
 * QxtlRunTest accepts NULL for them; the ringing monitor reads none but
 * needs one lent); the results record lies in the result area of
 * BrixTestResults once the test ends with QXTL_STATUS_DONE. Currents are
 * amperes, voltages volts, resistances ohms.
 */
#ifndef LINETEST_BRIX_SELFTEST_H
#define LINETEST_BRIX_SELFTEST_H

#include <stddef.h>
#include <stdint.h>

#include "devctl/devctl.h"
#include "linetest/brix_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- DC feed ------------------------------------------------------------- */

typedef struct QxtlDcFeedSelfTestResultsType {
    float imtHighBatNormalFeed;  /* metallic current, high battery, QX_LINE_ACTIVE */
    float imtHighBatReverseFeed; /* ... high battery, QX_LINE_ACTIVE_POLREV */
    float imtLowBatNormalFeed;   /* ... low battery, QX_LINE_ACTIVE */
    float imtBoostBatNormalFeed; /* ... boost battery, QX_LINE_ACTIVE */
    float rloadMsrd;             /* the board's test load as measured */
    float vBat;                  /* battery voltage */
    float vTr;                   /* tip-ring voltage at 60 mA */
    uint8_t testPassed;
    uint8_t reserved[3];
} QxtlDcFeedSelfTestResultsType;

QxtlStatusType QxtlDcFeedSelfTestInit(BrixTestContext *pCtx);
QxtlStatusType QxtlDcFeedSelfTestHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* Put back the line-state option, and the DC parameters and DC feed
   register, that the running DC feed self test recorded as changed; each
   returns the first failing wrapper's status, else 0. */
QxtlStatusType RestoreLineStateOption(BrixTestContext *pCtx);
QxtlStatusType RestoreDcFeedSettings(BrixTestContext *pCtx);

/* ---- ringing and ringing monitor ----------------------------------------- */

typedef struct QxtlRingingSelfTestInputType {
    uint8_t internalRinging;                /* 1 internal ringing, 0 external; not read */
    float amp;                              /* requested ringing amplitude, V rms, above 0 */
    const QxProfileDataType *RingProfTest;  /* not read */
    const QxProfileDataType *RingProfAfter; /* not read */
} QxtlRingingSelfTestInputType;

typedef struct QxtlRingingSelfTestResultsType {
    float measuredRloop; /* the loop the ringing drive sees */
    uint8_t on2OffHookChangeDetected;
    uint8_t testPassed;
    uint8_t reserved[2];
} QxtlRingingSelfTestResultsType;

typedef struct QxtlRingingMonitorTestResultsType {
    uint8_t testAbortedDue2OffHook;
    float vRing;        /* V rms; the not-measured marker when the line was off hook */
    uint16_t frequency; /* Hz; 0 when not measured */
    uint8_t reserved[2];
} QxtlRingingMonitorTestResultsType;

QxtlStatusType QxtlRingingSelfTestInit(BrixTestContext *pCtx);
QxtlStatusType QxtlRingingSelfTestHandler(BrixTestContext *pCtx, TestEventArg *pArg);
QxtlStatusType QxtlRingingMonitorTestInit(BrixTestContext *pCtx);
QxtlStatusType QxtlRingingMonitorTestHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- on/off hook ----------------------------------------------------------- */


typedef struct QxtlOnOffHookSelfTestInputType {
    /* 1: carry on although the line is off hook at the start; refused on
       the terminations the engine runs tests on */
    uint8_t override;
} QxtlOnOffHookSelfTestInputType;

typedef struct QxtlOnOffHookSelfTestResultsType {
    uint32_t status; /* QXTL_HOOK_SELF_TEST_ */
} QxtlOnOffHookSelfTestResultsType;

QxtlStatusType QxtlOnOffHookSelfTestInit(BrixTestContext *pCtx);
QxtlStatusType QxtlOnOffHookSelfTestHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- metering -------------------------------------------------------------- */

typedef struct QxtlMeteringSelfTestResultsType {
    float meterTerm;    /* A: metering level with the loop closed */
    float meterOpenCkt; /* A: with the loop open */
    uint8_t testPassed;
    uint8_t reserved[3];
} QxtlMeteringSelfTestResultsType;

QxtlStatusType QxtlMeteringSelfTestInit(BrixTestContext *pCtx);
QxtlStatusType QxtlMeteringSelfTestHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- dialing --------------------------------------------------------------- */

enum {
    QXTL_DIALING_ST_UNKNOWN = 0,
    QXTL_DIALING_ST_ABORTED_SUB_OFFH = 1,  /* the subscriber was off hook */
    QXTL_DIALING_ST_ABORTED_FAIL_OFFH = 2, /* not produced */
    QXTL_DIALING_ST_PASSED = 3,
    QXTL_DIALING_ST_PULSE_DIGIT_PASSED = 4,
    QXTL_DIALING_ST_DTMF_DIGIT_PASSED = 5,
    QXTL_DIALING_ST_FAILED = 6,
    QXTL_DIALING_ST_ABRT_NO_PL_OFFHK_EV = 7, /* no off-hook event before pulse dialling */
    QXTL_DIALING_ST_ABRT_NO_PL_ONHK_EV = 8,  /* no on-hook event after pulse dialling */
    QXTL_DIALING_ST_ABRT_NO_DT_OFFHK_EV = 9  /* no off-hook event before the DTMF phase */
};

typedef struct QxtlDialingSelfTestInputType {
    float breakPct; /* break share of a dial pulse, percent, 0 < x < 100 */
    float pps;      /* dial pulses per second, 0 < x < 100 */
    /* the DTMF tone to play (profile bytes or a profile-table index); not NULL */
    const QxProfileDataType *ToneProf;
    /* the digit code the tone carries, 0 to 15: 1 to 9, 10 for the digit 0,
       11 *, 12 #, 13 to 15 A to C, 0 D */
    uint32_t expectedDigit;
} QxtlDialingSelfTestInputType;

typedef struct QxtlDialingSelfTestResultsType {
    uint32_t status; /* QXTL_DIALING_ST_ */
} QxtlDialingSelfTestResultsType;

QxtlStatusType QxtlDialingSelfTestInit(BrixTestContext *pCtx);
QxtlStatusType QxtlDialingSelfTestHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- layout checks ----------------------------------------------------------- */

LINETEST_STATIC_ASSERT(sizeof(QxtlDcFeedSelfTestResultsType) == 32, "DC feed results are 32 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlDcFeedSelfTestResultsType, rloadMsrd) == 16, "rloadMsrd at 16");
LINETEST_STATIC_ASSERT(offsetof(QxtlDcFeedSelfTestResultsType, testPassed) == 28,
                       "testPassed at 28");
LINETEST_STATIC_ASSERT(offsetof(QxtlRingingSelfTestInputType, amp) == 4, "amp at 4");
LINETEST_STATIC_ASSERT(offsetof(QxtlRingingSelfTestInputType, RingProfTest) == 8,
                       "RingProfTest at 8");
LINETEST_STATIC_ASSERT(sizeof(QxtlRingingSelfTestResultsType) == 8, "ringing results are 8 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlRingingSelfTestResultsType, testPassed) == 5,
                       "testPassed at 5");
LINETEST_STATIC_ASSERT(sizeof(QxtlRingingMonitorTestResultsType) == 12,
                       "ringing monitor results are 12 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlRingingMonitorTestResultsType, vRing) == 4, "vRing at 4");
LINETEST_STATIC_ASSERT(offsetof(QxtlRingingMonitorTestResultsType, frequency) == 8,
                       "frequency at 8");
LINETEST_STATIC_ASSERT(sizeof(QxtlOnOffHookSelfTestInputType) == 1, "on/off-hook input is 1 byte");
LINETEST_STATIC_ASSERT(sizeof(QxtlOnOffHookSelfTestResultsType) == 4,
                       "on/off-hook results are 4 bytes");
LINETEST_STATIC_ASSERT(sizeof(QxtlMeteringSelfTestResultsType) == 12,
                       "metering results are 12 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlMeteringSelfTestResultsType, testPassed) == 8,
                       "testPassed at 8");
LINETEST_STATIC_ASSERT(offsetof(QxtlDialingSelfTestInputType, pps) == 4, "pps at 4");
LINETEST_STATIC_ASSERT(offsetof(QxtlDialingSelfTestInputType, ToneProf) == 8, "ToneProf at 8");
LINETEST_STATIC_ASSERT(sizeof(QxtlDialingSelfTestResultsType) == 4, "dialing results are 4 bytes");

#if DEVCTL_PTR32
LINETEST_STATIC_ASSERT(sizeof(QxtlRingingSelfTestInputType) == 16, "ringing input is 16 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlRingingSelfTestInputType, RingProfAfter) == 12,
                       "RingProfAfter at 12");
LINETEST_STATIC_ASSERT(sizeof(QxtlDialingSelfTestInputType) == 16, "dialing input is 16 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlDialingSelfTestInputType, expectedDigit) == 12,
                       "expectedDigit at 12");
#endif

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_SELFTEST_H */
