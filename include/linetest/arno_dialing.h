/*
 * Dialing tests of the Arno test library: the dialing self test
 * (QXTL_ARNO_TID_DIALING_SELF_TEST), the draw and break dial tone test
 * (QXTL_ARNO_TID_DRAW_BREAK_DIALTONE) and the DTMF and pulse digit
 * measurement (QXTL_ARNO_TID_DTMF_PULSE_MSRMNT).
 *
 * What each leaves on QXTL_STATUS_DONE:
 * - the dialing self test never puts the device into test mode; it dials
 *   in its Init (about half a second of pauses and three pulse periods).
 *   On a GENERIC line it leaves the line state it set (standby, and talk
 *   once the DTMF tone was played); on Mosk and TO_TL lines it leaves the
 *   line disconnected. The relay is normal on every termination.
 * - the draw and break test leaves Mosk and TO_TL lines disconnected.
 */
#ifndef LINETEST_ARNO_DIALING_H
#define LINETEST_ARNO_DIALING_H

#include <stddef.h>
#include <stdint.h>

#include "devctl/devctl.h"
#include "linetest/arno_records.h"
#include "linetest/linetest.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- dialing self test ----------------------------------------------- */

typedef struct QxtlArnoDialingSelfTestInputType {
    float breakPct;         /* break part of a dial pulse, percent; 0 < breakPct < 100 */
    float pps;              /* pulses per second; 0 < pps < 100 */
    uint8_t *toneProfile;   /* device tone profile of the DTMF digit played; not NULL */
    uint32_t expectedDigit; /* device digit code the tone should give; below 16 */
} QxtlArnoDialingSelfTestInputType;

enum {
    QXTL_DIALING_ST_UNKNOWN = 0,
    QXTL_DIALING_ST_ABORTED_SUB_OFFH = 1,  /* the subscriber was off hook */
    QXTL_DIALING_ST_ABORTED_FAIL_OFFH = 2, /* the test load did not read off hook */
    QXTL_DIALING_ST_PASSED = 3,
    QXTL_DIALING_ST_PULSE_DIGIT_PASSED = 4,
    QXTL_DIALING_ST_DTMF_DIGIT_PASSED = 5,
    QXTL_DIALING_ST_FAILED = 6
};

typedef struct QxtlArnoDialingSelfTestResultsType {
    uint32_t status; /* QXTL_DIALING_ST_ */
} QxtlArnoDialingSelfTestResultsType;

QxtlStatusType QxtlDialingSelfTestInit(ArnoTestContext *pCtx);
QxtlStatusType QxtlDialingSelfTestHandler(ArnoTestContext *pCtx, TestEventArg *pArg);

/* ---- draw and break dial tone ------------------------------------------ */

/* Modes (LtestInwardDialLut): the test's own line, or the line of another
   line reached through the test bus (Mosk only). */
enum { QXTL_ARNO_DIALTONE_SELF = 0, QXTL_ARNO_DIALTONE_INWARD = 1 };

typedef struct QxtlArnoDrawBreakDialToneInputType {
    uint8_t mode;
    QxLineContext *otherLine; /* inward mode: the line whose dial tone is measured */
    float minAmp;             /* dBm0, at most +3.17 (compared in double precision) */
} QxtlArnoDrawBreakDialToneInputType;

typedef struct QxtlArnoDialToneType {
    float freq;  /* hertz */
    float level; /* dBm0 */
} QxtlArnoDialToneType;

typedef struct QxtlArnoDrawBreakDialToneResultsType {
    uint8_t dialToneDetected;
    uint8_t spare;
    uint16_t numBreak;   /* dial-tone detections during the first measurement */
    float dialToneDelay; /* seconds from the loop's closing to the last detection */
    float signal;        /* dBm0 */
    QxtlArnoDialToneType tone[3];
    uint8_t pulseDigitStoppedDialTone;
} QxtlArnoDrawBreakDialToneResultsType;

/* The argument record of QX_TEST_ID_DIALTONE on the Arno card. Its
   completion: result word 1 the device test status (QX_TEST_STATUS_TIMEOUT
   when no tone came), the signal's RMS code in the low half of word 2, and
   for tone n = 1 to 3 its frequency in the high half of word n + 1 and its
   peak amplitude code in the low half of word n + 2. */
typedef struct ArnoDialToneArgsType {
    uint8_t inward; /* 1: the tone on the test bus */
    uint8_t spare;
    uint16_t windowSamples; /* 64000 the first measurement, 16000 the second */
    uint16_t twoHundred;    /* 200 */
    uint16_t minAmpCode;    /* the least RMS amplitude code */
    uint16_t samples;       /* 1024 */
    uint16_t rate;          /* 8000 */
    uint8_t last;           /* 0 */
} ArnoDialToneArgsType;

QxtlStatusType QxtlDrawBreakDialToneInit(ArnoTestContext *pCtx);
QxtlStatusType QxtlDrawBreakDialToneHandler(ArnoTestContext *pCtx, TestEventArg *pArg);

/* ---- DTMF and pulse digit measurement ------------------------------------ */

enum { QXTL_KEY_DTMF_TEST = 0, QXTL_KEY_PULSE_TEST = 1, QXTL_KEY_BOTH = 2 };

typedef struct QxtlArnoDtmfPulseMsrmntInputType {
    uint32_t mode; /* QXTL_KEY_ */
} QxtlArnoDtmfPulseMsrmntInputType;

/* kTestResult's value when the subscriber dialled nothing in time. */
#define QXTL_ARNO_KEY_TIMED_OUT 0xFFFFFFFFu
/* digit's value when no digit was read. */
#define QXTL_ARNO_NO_DIGIT 255u

typedef struct QxtlArnoDtmfPulseMsrmntResultsType {
    uint8_t timeout;
    uint8_t disconnectDetected;
    uint8_t spare0[2];
    uint32_t kTestResult; /* QX_KT_, or QXTL_ARNO_KEY_TIMED_OUT */
    uint32_t digit;       /* device digit code, QXTL_ARNO_NO_DIGIT when none */
    uint8_t hookFlashOk;
    uint8_t spare1[3];
    float flash; /* seconds */
    QxtlArnoDialToneType tone[2];
    uint16_t fftSize;
    uint16_t minBreak; /* percent */
    uint16_t maxBreak;
    uint16_t avgBreak;
    float pps;
} QxtlArnoDtmfPulseMsrmntResultsType;

/* The argument record of QX_TEST_ID_KEYPAD on the Arno card (36 bytes). Its
   completion: word 2 the result kind (QX_KT_), word 3 the digit, words 4
   and 5 the two tones (frequency low half, peak amplitude code high half),
   word 6 the transform size (low) and the least break (high), word 7 the
   largest and the mean break, then the u16 at byte 32 the pulses per
   second x 10, byte 34 the hook-flash flag, the u16 at byte 36 the flash's
   length in samples and byte 38 the disconnect flag. */
typedef struct ArnoKeypadArgsType {
    uint8_t mode;
    uint8_t spare0[3];
    uint16_t windowSamples; /* 32000 */
    uint16_t fourHundred;   /* 400 */
    int16_t peakThreshold;  /* peak code of -10 dBm0 */
    uint16_t fftSize;       /* DTMF: 1024 */
    int16_t rmsThreshold;   /* DTMF: RMS code of -12 dBm0 */
    uint8_t spare1[2];
    uint16_t pulseTimes[7]; /* pulse: 334, 800, 200, 571, 1600, 1600, 12400 */
    uint8_t spare2[2];
    uint32_t last; /* 0 */
} ArnoKeypadArgsType;

QxtlStatusType QxtlDtmfPulseMsrmntInit(ArnoTestContext *pCtx);
QxtlStatusType QxtlDtmfPulseMsrmntHandler(ArnoTestContext *pCtx, TestEventArg *pArg);

/* ---- layouts ----------------------------------------------------------------- */

LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDialingSelfTestInputType, toneProfile) == 8,
                       "tone profile after the two floats");
#if DEVCTL_PTR32
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoDialingSelfTestInputType) == 16, "dialing input 16 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDialingSelfTestInputType, expectedDigit) == 12,
                       "expectedDigit at 12");
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoDrawBreakDialToneInputType) == 12, "dial tone input 12");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDrawBreakDialToneInputType, otherLine) == 4,
                       "other line at 4");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDrawBreakDialToneInputType, minAmp) == 8, "minAmp at 8");
#endif
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoDialingSelfTestResultsType) == 4, "dialing results 4");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDrawBreakDialToneResultsType, numBreak) == 2,
                       "numBreak at 2");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDrawBreakDialToneResultsType, dialToneDelay) == 4,
                       "dialToneDelay at 4");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDrawBreakDialToneResultsType, signal) == 8, "signal at 8");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDrawBreakDialToneResultsType, tone) == 12, "tones at 12");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDrawBreakDialToneResultsType, pulseDigitStoppedDialTone) ==
                           36,
                       "pulseDigitStoppedDialTone at 36");
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoDrawBreakDialToneResultsType) == 40, "dial tone results 40");
LINETEST_STATIC_ASSERT(offsetof(ArnoDialToneArgsType, windowSamples) == 2, "window at 2");
LINETEST_STATIC_ASSERT(offsetof(ArnoDialToneArgsType, minAmpCode) == 6, "least code at 6");
LINETEST_STATIC_ASSERT(offsetof(ArnoDialToneArgsType, last) == 12, "last byte at 12");
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoDtmfPulseMsrmntInputType) == 4, "key input 4 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDtmfPulseMsrmntResultsType, kTestResult) == 4,
                       "kTestResult at 4");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDtmfPulseMsrmntResultsType, digit) == 8, "digit at 8");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDtmfPulseMsrmntResultsType, hookFlashOk) == 12,
                       "hookFlashOk at 12");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDtmfPulseMsrmntResultsType, flash) == 16, "flash at 16");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDtmfPulseMsrmntResultsType, tone) == 20, "tones at 20");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDtmfPulseMsrmntResultsType, fftSize) == 36,
                       "fftSize at 36");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDtmfPulseMsrmntResultsType, avgBreak) == 42,
                       "avgBreak at 42");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoDtmfPulseMsrmntResultsType, pps) == 44, "pps at 44");
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoDtmfPulseMsrmntResultsType) == 48, "key results 48 bytes");
LINETEST_STATIC_ASSERT(sizeof(ArnoKeypadArgsType) == 36, "KEYPAD record 36 bytes");
LINETEST_STATIC_ASSERT(offsetof(ArnoKeypadArgsType, windowSamples) == 4, "window at 4");
LINETEST_STATIC_ASSERT(offsetof(ArnoKeypadArgsType, peakThreshold) == 8, "peak threshold at 8");
LINETEST_STATIC_ASSERT(offsetof(ArnoKeypadArgsType, fftSize) == 10, "fftSize at 10");
LINETEST_STATIC_ASSERT(offsetof(ArnoKeypadArgsType, rmsThreshold) == 12, "RMS threshold at 12");
LINETEST_STATIC_ASSERT(offsetof(ArnoKeypadArgsType, pulseTimes) == 16, "pulse times at 16");
LINETEST_STATIC_ASSERT(offsetof(ArnoKeypadArgsType, last) == 32, "last word at 32");

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_ARNO_DIALING_H */
