/*
 * Tests of the Brix test library that watch the subscriber's own actions on
 * the line: the digit keyed on an off-hook line (QXTL_TID_DTMF_PULSE_MSRMNT,
 * command word "key"), dial tone drawn by closing the loop and broken by
 * dialling (QXTL_TID_DRAW_BREAK_DIALTONE, "dialbrk"), and the howler tone
 * played until the subscriber hangs up (QXTL_TID_HOWLER_TEST, "howler").
 *
 * Each runs at top level only. Levels are dBm0, frequencies hertz, times
 * seconds. The results record lies in the result area of BrixTestResults
 * once the test ends with QXTL_STATUS_DONE.
 */
#ifndef LINETEST_BRIX_SUBSCRIBER_H
#define LINETEST_BRIX_SUBSCRIBER_H

#include <stddef.h>
#include <stdint.h>

#include "devctl/devctl.h"
#include "linetest/brix_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A tone found on the line: its frequency and level. */
typedef struct QxtlToneLevelType {
    float freq;  /* Hz */
    float level; /* dBm0 */
} QxtlToneLevelType;

/* ---- DTMF and pulse digit measurement ------------------------------------ */

enum { QXTL_KEY_DTMF_TEST = 0, QXTL_KEY_PULSE_TEST = 1, QXTL_KEY_BOTH = 2 };

typedef struct QxtlDtmfPulseMsrmntInputType {
    uint32_t mode; /* QXTL_KEY_ */
} QxtlDtmfPulseMsrmntInputType;

typedef struct QxtlDtmfPulseMsrmntResultsType {
    uint8_t timeout;            /* the keypad step timed out */
    uint8_t disconnectDetected; /* the line was disconnected */
    uint32_t kTestResult;       /* QX_KT_; 0x7fffffff when nothing was found */
    uint32_t digit;             /* the digit's code; QX_DIG_NONE when none */
    uint8_t hookFlashOk;        /* a hook flash was measured */
    float flash;                /* the flash's length, s */
    QxtlToneLevelType tone[2];  /* the two DTMF tones */
    uint16_t fftSize;
    uint16_t minBreak, maxBreak, avgBreak; /* percent */
    float pps;                             /* pulses per second */
} QxtlDtmfPulseMsrmntResultsType;

/* The argument record of QX_TEST_ID_KEYPAD, 33 bytes, little-endian. */
#define QXTL_KEYPAD_ARGS_BYTES 33u

QxtlStatusType QxtlDtmfPulseMsrmntInit(BrixTestContext *pCtx);
QxtlStatusType QxtlDtmfPulseMsrmntHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- dial tone draw and break -------------------------------------------- */

enum { QXTL_DIALTONE_SELF = 0, QXTL_DIALTONE_INWARD = 1 };

typedef struct QxtlDrawBreakDialToneInputType {
    uint8_t mode;                 /* QXTL_DIALTONE_ */
    QxLineContext *inwardLineCtx; /* the inward line (opened by the caller); not read */
    float minAmp;                 /* the least dial-tone level that counts, at most 3.17 */
} QxtlDrawBreakDialToneInputType;

#define QXTL_DIALTONE_TIMES 16u

typedef struct QxtlDrawBreakDialToneResultsType {
    uint8_t dialToneAlreadyPresent; /* dial tone before the loop was closed */
    uint8_t dialToneDetected;       /* the first dial-tone step found it */
    uint16_t numBreak;              /* dial-tone detections in the first phase */
    float dialToneDelay;            /* s; the float 0x00800000 when not measured */
    float signal;                   /* the dial tone's level */
    QxtlToneLevelType tone[3];      /* its three strongest tones */
    uint8_t pulseDigitStoppedDialTone;
    uint8_t numDetect; /* detection times reported */
    uint8_t numLoss;   /* loss times reported */
    float detectTime[QXTL_DIALTONE_TIMES];
    float lossTime[QXTL_DIALTONE_TIMES];
    uint8_t lineAlreadyOffHook; /* the line was off hook at the start */
} QxtlDrawBreakDialToneResultsType;

/* The argument record of QX_TEST_ID_DIALTONE, 13 bytes, little-endian. */
#define QXTL_DIALTONE_ARGS_BYTES 13u

/* The tone profile of DTMF digit 1 (29 bytes) that breaks dial tone on a
   line that decodes no pulse digits, and a long DTMF cadence (18 bytes). */
extern const QxProfileDataType DTMF_DIG_1[29];
extern const QxProfileDataType DTMF_CAD_LONG[18];

QxtlStatusType QxtlDrawBreakDialToneInit(BrixTestContext *pCtx);
QxtlStatusType QxtlDrawBreakDialToneHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- howler ----------------------------------------------------------------- */

enum {
    QXTL_NORTH_AMERICAN_HOWLER_TONE = 0,
    QXTL_BRITISH_HOWLER_TONE = 1,
    QXTL_AUSTRALIAN_HOWLER_TONE = 2 /* 3 plays it as well */
};

typedef struct QxtlHowlerTestInputType {
    uint32_t toneType; /* QXTL_..._HOWLER_TONE */
} QxtlHowlerTestInputType;

typedef struct QxtlHowlerTestResultsType {
    /* 1: the tone ran until the time limit; 0: the line went on hook (or
       was on hook at the start) */
    uint8_t testTimeLimitExpired;
} QxtlHowlerTestResultsType;

QxtlStatusType QxtlHowlerTestInit(BrixTestContext *pCtx);
QxtlStatusType QxtlHowlerTestHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- layout checks ----------------------------------------------------------- */

LINETEST_STATIC_ASSERT(sizeof(QxtlDtmfPulseMsrmntInputType) == 4, "key input is 4 bytes");
LINETEST_STATIC_ASSERT(sizeof(QxtlDtmfPulseMsrmntResultsType) == 48, "key results are 48 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlDtmfPulseMsrmntResultsType, kTestResult) == 4,
                       "kTestResult at 4");
LINETEST_STATIC_ASSERT(offsetof(QxtlDtmfPulseMsrmntResultsType, flash) == 16, "flash at 16");
LINETEST_STATIC_ASSERT(offsetof(QxtlDtmfPulseMsrmntResultsType, tone) == 20, "tone at 20");
LINETEST_STATIC_ASSERT(offsetof(QxtlDtmfPulseMsrmntResultsType, fftSize) == 36, "fftSize at 36");
LINETEST_STATIC_ASSERT(offsetof(QxtlDtmfPulseMsrmntResultsType, pps) == 44, "pps at 44");
LINETEST_STATIC_ASSERT(offsetof(QxtlDrawBreakDialToneInputType, inwardLineCtx) == sizeof(void *),
                       "inwardLineCtx after the mode");
LINETEST_STATIC_ASSERT(offsetof(QxtlDrawBreakDialToneInputType, minAmp) == 2 * sizeof(void *),
                       "minAmp after the pointer");
LINETEST_STATIC_ASSERT(sizeof(QxtlDrawBreakDialToneResultsType) == 172,
                       "dial tone results are 172 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlDrawBreakDialToneResultsType, dialToneDelay) == 4,
                       "dialToneDelay at 4");
LINETEST_STATIC_ASSERT(offsetof(QxtlDrawBreakDialToneResultsType, tone) == 12, "tone at 12");
LINETEST_STATIC_ASSERT(offsetof(QxtlDrawBreakDialToneResultsType, pulseDigitStoppedDialTone) == 36,
                       "pulseDigitStoppedDialTone at 36");
LINETEST_STATIC_ASSERT(offsetof(QxtlDrawBreakDialToneResultsType, detectTime) == 40,
                       "detectTime at 40");
LINETEST_STATIC_ASSERT(offsetof(QxtlDrawBreakDialToneResultsType, lossTime) == 104,
                       "lossTime at 104");
LINETEST_STATIC_ASSERT(offsetof(QxtlDrawBreakDialToneResultsType, lineAlreadyOffHook) == 168,
                       "lineAlreadyOffHook at 168");
LINETEST_STATIC_ASSERT(sizeof(QxtlHowlerTestInputType) == 4, "howler input is 4 bytes");
LINETEST_STATIC_ASSERT(sizeof(QxtlHowlerTestResultsType) == 1, "howler results are 1 byte");

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_SUBSCRIBER_H */
