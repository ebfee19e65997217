/*
 * Voice-band tests of the Arno test library: the noise on the voice path
 * (QXTL_ARNO_TID_NOISE), the ratio of a tone to the noise and
 * quantisation distortion with it (QXTL_ARNO_TID_SNR_QNTZ_DIST), the
 * trans-hybrid loss (QXTL_ARNO_TID_TRANS_HYBRID_LOSS), the transmission
 * self test (QXTL_ARNO_TID_TRANSMISSION_SELF_TEST), tone generation
 * (QXTL_ARNO_TID_TONE_GEN) and the howler (QXTL_ARNO_TID_HOWLER_TEST).
 *
 * Levels are in dBm0, at most +3.17 (the codec's full scale; the
 * single-precision input is compared, widened, with the double 3.17). An AC
 * profile pointer may be NULL: nothing is applied.
 *
 * What the tests leave on DONE: the noise, SNR, trans-hybrid loss and
 * transmission self tests leave the line with their profile for
 * afterwards (when one is given); the transmission self test leaves a
 * Mosk or TO_TL line in QX_LINE_DISCONNECT; tone generation leaves the
 * relays normal; the howler leaves the line state it set outside the test
 * mode (QX_LINE_TALK for the North American howler, QX_LINE_ACTIVE for the
 * others), its tone switched off.
 */
#ifndef LINETEST_ARNO_VOICEBAND_H
#define LINETEST_ARNO_VOICEBAND_H

#include <stddef.h>
#include <stdint.h>

#include "devctl/devctl.h"
#include "linetest/arno_records.h"
#include "linetest/linetest.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- noise ---------------------------------------------------------------- */

typedef struct QxtlArnoNoiseTestInputType {
    float power;          /* dBm0 of the tone played while the noise is read */
    uint32_t filter;      /* weighting filter, a QX_FILTER_ value 0 to 6 */
    uint8_t *AcProfTest;  /* applied before the measurement, or NULL */
    uint8_t *AcProfAfter; /* applied when the test is over, or NULL */
} QxtlArnoNoiseTestInputType;

typedef struct QxtlArnoNoiseTestResultsType {
    float noise; /* dBm0 */
} QxtlArnoNoiseTestResultsType;

/* ---- signal to noise and quantisation distortion -------------------------- */

typedef struct QxtlArnoSnrQntzDistInputType {
    float power; /* dBm0 of the tone */
    uint8_t *AcProfTest;
    uint8_t *AcProfAfter;
} QxtlArnoSnrQntzDistInputType;

typedef struct QxtlArnoSnrQntzDistResultsType {
    float snr; /* dB */
} QxtlArnoSnrQntzDistResultsType;

/* ---- trans-hybrid loss ----------------------------------------------------- */

typedef struct QxtlArnoTransHybridLossTestInputType {
    float freq; /* hertz, 0 to 4000 */
    float amp;  /* dBm0 */
    uint8_t *AcProfTest;
    uint8_t *AcProfAfter;
} QxtlArnoTransHybridLossTestInputType;

typedef struct QxtlArnoTransHybridLossTestResultsType {
    float echo; /* dBm0 */
    float loss; /* dB: amp less echo */
} QxtlArnoTransHybridLossTestResultsType;

/* ---- transmission self test ------------------------------------------------ */

typedef struct QxtlArnoTransmissionSelfTestInputType {
    float freq;      /* hertz, 0 to 4000 */
    float amp;       /* dBm0 */
    float zReal;     /* ohms: the line impedance the voice path is set for */
    float zImag;     /* ohms */
    float tolerance; /* percent, 0 to 100 */
    uint8_t *AcProfTest;
    uint8_t *AcProfAfter;
} QxtlArnoTransmissionSelfTestInputType;

typedef struct QxtlArnoTransmissionSelfTestResultsType {
    float thlOpen;       /* dB, the voice path with nothing on it */
    float thlRload;      /* dB, with the card's test load */
    float thlExpectedLL; /* dB, the range thlRload must lie in */
    float thlExpectedUL; /* dB; FLT_MAX when the range holds the load itself */
    uint8_t testPassed;
    uint8_t testAbortedDueToOffHook; /* a GENERIC line was found off hook */
} QxtlArnoTransmissionSelfTestResultsType;

/* ---- tone generation --------------------------------------------------------- */

typedef struct QxtlArnoToneGenInputType {
    struct {
        float freq; /* hertz, 0 or more */
        float amp;  /* dBm0 */
    } tone[4];
    float duration; /* seconds, 0 to 8.191875 */
} QxtlArnoToneGenInputType;

/* ---- howler ------------------------------------------------------------------ */

#define QXTL_NORTH_AMERICAN_HOWLER_TONE 0u
#define QXTL_BRITISH_HOWLER_TONE 1u
#define QXTL_AUSTRALIAN_HOWLER_TONE 2u

typedef struct QxtlArnoHowlerTestInputType {
    uint32_t country; /* a QXTL_..._HOWLER_TONE; 3 plays the North American */
} QxtlArnoHowlerTestInputType;

typedef struct QxtlArnoHowlerTestResultsType {
    uint8_t testTimeLimitExpired; /* 1: still off hook after 180 s */
} QxtlArnoHowlerTestResultsType;

/* The howler's limit in samples of 125 us (180 s). */
#define QXTL_ARNO_HOWLER_TIME_LIMIT 1440000u

/* ---- the device's records on the Arno card ------------------------------------ */

/* QX_TEST_ID_NOISE: the RMS noise code in the low half of result word 2. */
typedef struct ArnoNoiseArgsType {
    uint16_t samples; /* 8000 */
    uint8_t spare[2];
    uint32_t filter;
    int16_t peakCode; /* the tone's peak amplitude code */
    uint8_t flag;     /* 0 */
    uint8_t pad;
} ArnoNoiseArgsType;

/* QX_TEST_ID_SNR_QDIST: the signal's RMS code in the high half of result
   word 2, the noise's in the low half. */
typedef struct ArnoSnrQdistArgsType {
    uint16_t samples; /* 8000 */
    int16_t peakCode;
    uint8_t flag; /* 0 */
    uint8_t pad;
} ArnoSnrQdistArgsType;

/* QX_TEST_ID_HYBRID_LOSS: the echo's RMS code in the low half of word 2. */
typedef struct ArnoHybridLossArgsType {
    uint16_t samples; /* the measuring time */
    uint16_t freq;    /* hertz */
    int16_t peakCode;
    uint8_t flag; /* 0 */
    uint8_t pad;
} ArnoHybridLossArgsType;

/* QX_TEST_ID_TONE_GEN: four tones for a duration in samples. */
typedef struct ArnoToneGenArgsType {
    uint16_t samples;
    struct {
        int16_t freq; /* hertz */
        int16_t peakCode;
    } tone[4];
} ArnoToneGenArgsType;

QxtlStatusType QxtlNoiseTestInit(ArnoTestContext *ctx);
QxtlStatusType QxtlNoiseTestHandler(ArnoTestContext *ctx, TestEventArg *arg);
QxtlStatusType QxtlSnrQntzDistInit(ArnoTestContext *ctx);
QxtlStatusType QxtlSnrQntzDistHandler(ArnoTestContext *ctx, TestEventArg *arg);
QxtlStatusType QxtlTransHybridLossTestInit(ArnoTestContext *ctx);
QxtlStatusType QxtlTransHybridLossTestHandler(ArnoTestContext *ctx, TestEventArg *arg);
QxtlStatusType QxtlTransmissionSelfTestInit(ArnoTestContext *ctx);
QxtlStatusType QxtlTransmissionSelfTestHandler(ArnoTestContext *ctx, TestEventArg *arg);
QxtlStatusType QxtlToneGenInit(ArnoTestContext *ctx);
QxtlStatusType QxtlToneGenHandler(ArnoTestContext *ctx, TestEventArg *arg);
QxtlStatusType QxtlHowlerTestInit(ArnoTestContext *ctx);
QxtlStatusType QxtlHowlerTestHandler(ArnoTestContext *ctx, TestEventArg *arg);

#define ARNO_VB_PTR (sizeof(void *))
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoNoiseTestInputType, filter) == 4, "noise filter at 4");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoNoiseTestInputType, AcProfTest) == 8,
                       "noise profiles after the filter");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoNoiseTestInputType, AcProfAfter) == 8 + ARNO_VB_PTR,
                       "noise AcProfAfter");
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoNoiseTestResultsType) == 4, "noise results 4 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoSnrQntzDistInputType, AcProfTest) == ARNO_VB_PTR,
                       "snr profiles after the power's word");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoSnrQntzDistInputType, AcProfAfter) == 2 * ARNO_VB_PTR,
                       "snr AcProfAfter");
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoSnrQntzDistResultsType) == 4, "snr results 4 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoTransHybridLossTestInputType, amp) == 4, "thl amp at 4");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoTransHybridLossTestInputType, AcProfTest) == 8,
                       "thl profiles at 8");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoTransHybridLossTestInputType, AcProfAfter) ==
                           8 + ARNO_VB_PTR,
                       "thl AcProfAfter");
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoTransHybridLossTestResultsType) == 8, "thl results 8");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoTransHybridLossTestResultsType, loss) == 4, "loss at 4");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoTransmissionSelfTestInputType, tolerance) == 16,
                       "tolerance at 16");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoTransmissionSelfTestInputType, AcProfTest) ==
                           (ARNO_VB_PTR == 4 ? 20 : 24),
                       "transmission profiles after the five floats");
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoTransmissionSelfTestResultsType) == 20,
                       "transmission results 20 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoTransmissionSelfTestResultsType, thlExpectedUL) == 12,
                       "thlExpectedUL at 12");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoTransmissionSelfTestResultsType, testPassed) == 16,
                       "testPassed at 16");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoTransmissionSelfTestResultsType,
                                testAbortedDueToOffHook) == 17,
                       "testAbortedDueToOffHook at 17");
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoToneGenInputType) == 36, "tone gen input 36 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoToneGenInputType, duration) == 32, "duration at 32");
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoHowlerTestInputType) == 4, "howler input 4 bytes");
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoHowlerTestResultsType) == 1, "howler results 1 byte");
#if DEVCTL_PTR32
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoNoiseTestInputType) == 16, "noise input 16 bytes");
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoSnrQntzDistInputType) == 12, "snr input 12 bytes");
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoTransHybridLossTestInputType) == 16, "thl input 16 bytes");
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoTransmissionSelfTestInputType) == 28,
                       "transmission input 28 bytes");
#endif
LINETEST_STATIC_ASSERT(sizeof(ArnoNoiseArgsType) == 12, "NOISE record 11 bytes and a pad");
LINETEST_STATIC_ASSERT(offsetof(ArnoNoiseArgsType, filter) == 4, "NOISE filter at 4");
LINETEST_STATIC_ASSERT(offsetof(ArnoNoiseArgsType, peakCode) == 8, "NOISE code at 8");
LINETEST_STATIC_ASSERT(offsetof(ArnoNoiseArgsType, flag) == 10, "NOISE flag at 10");
LINETEST_STATIC_ASSERT(sizeof(ArnoSnrQdistArgsType) == 6, "SNR_QDIST record 5 bytes and a pad");
LINETEST_STATIC_ASSERT(offsetof(ArnoSnrQdistArgsType, flag) == 4, "SNR_QDIST flag at 4");
LINETEST_STATIC_ASSERT(sizeof(ArnoHybridLossArgsType) == 8, "HYBRID_LOSS record 7 and a pad");
LINETEST_STATIC_ASSERT(offsetof(ArnoHybridLossArgsType, peakCode) == 4, "HYBRID_LOSS code at 4");
LINETEST_STATIC_ASSERT(offsetof(ArnoHybridLossArgsType, flag) == 6, "HYBRID_LOSS flag at 6");
LINETEST_STATIC_ASSERT(sizeof(ArnoToneGenArgsType) == 18, "TONE_GEN record 18 bytes");
LINETEST_STATIC_ASSERT(offsetof(ArnoToneGenArgsType, tone) == 2, "TONE_GEN tones at 2");
#undef ARNO_VB_PTR

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_ARNO_VOICEBAND_H */
