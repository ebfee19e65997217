/*
 * Voice-band tests of the Brix test library: trans-hybrid loss
 * (QXTL_TID_TRANS_HYBRID_LOSS, command word "thl"), the transmission self
 * test (QXTL_TID_TRANSMISSION_SELF_TEST, "transst"), idle-channel noise
 * (QXTL_TID_NOISE, "noise") and signal to noise and quantisation
 * distortion (QXTL_TID_SNR_QNTZ_DIST, "snrqd"), and the tone tests: tone
 * generation (QXTL_TID_TONE_GEN, "tonegen"), the measurement of one tone on
 * the line (QXTL_TID_ARB_TONE, "arbtone"), the continuous tone
 * (QXTL_TID_TONE, "ctone") and the unbalanced tone (QXTL_TID_UNBAL_TONE,
 * "unbaltone").
 *
 * Each runs at top level only. Levels are dBm0 (full-scale code 32768 is
 * +3.17 dBm0), frequencies hertz, losses and ratios dB. The AC profiles
 * are device profiles of type QX_LNFG_PROFILE_AC, or NULL for none: the
 * test profile is in force while the test measures, the after profile is
 * applied once it ends, also when it ends in an error or an abort.
 */
#ifndef LINETEST_BRIX_VOICEBAND_H
#define LINETEST_BRIX_VOICEBAND_H

#include <stddef.h>
#include <stdint.h>

#include "devctl/devctl.h"
#include "linetest/brix_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The highest level a tone or a threshold may be given: full scale. */
#define QXTL_VOICEBAND_MAX_DBM0 3.17

/* ---- trans-hybrid loss ---------------------------------------------------- */

typedef struct QxtlTransHybridLossTestInputType {
    float freq; /* 0 to 4000 Hz */
    float amp;  /* dBm0, at most 3.17 */
    const QxProfileDataType *AcProfTest;
    const QxProfileDataType *AcProfAfter;
} QxtlTransHybridLossTestInputType;

typedef struct QxtlTransHybridLossTestResultsType {
    float echo; /* dBm0 */
    float loss; /* dB: amp less echo */
} QxtlTransHybridLossTestResultsType;

QxtlStatusType QxtlTransHybridLossTestInit(BrixTestContext *pCtx);
QxtlStatusType QxtlTransHybridLossTestHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- transmission self test ----------------------------------------------- */

typedef struct QxtlTransmissionSelfTestInputType {
    float freq;      /* 0 to 4000 Hz */
    float amp;       /* dBm0, at most 3.17 */
    float zReal;     /* ohms: the line impedance the hybrid is balanced for */
    float zImag;     /* ohms */
    float tolerance; /* 0 to 100 percent */
    const QxProfileDataType *AcProfTest;
    const QxProfileDataType *AcProfAfter;
} QxtlTransmissionSelfTestInputType;

typedef struct QxtlTransmissionSelfTestResultsType {
    float thlOpen;       /* dB, the line open */
    float thlRload;      /* dB, the board's test load across the line */
    float thlExpectedLL; /* dB */
    float thlExpectedUL; /* dB; the largest float when there is no upper limit */
    uint8_t testPassed;
    uint8_t testAbortedDueToOffHook;
    uint8_t reserved[2];
} QxtlTransmissionSelfTestResultsType;

QxtlStatusType QxtlTransmissionSelfTestInit(BrixTestContext *pCtx);
QxtlStatusType QxtlTransmissionSelfTestHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- noise and signal to noise ------------------------------------------- */

typedef struct QxtlNoiseTestInputType {
    float power;     /* dBm0 of the tone sent meanwhile, at most 3.17; -120 for none */
    uint32_t filter; /* QX_FILTER_NONE ... QX_FILTER_PSOPH (0 to 6) */
    const QxProfileDataType *AcProfTest;
    const QxProfileDataType *AcProfAfter;
} QxtlNoiseTestInputType;

typedef struct QxtlNoiseTestResultsType {
    float noise; /* dBm0 */
} QxtlNoiseTestResultsType;

typedef struct QxtlSnrQntzDistInputType {
    float level; /* dBm0, at most 3.17 */
    const QxProfileDataType *AcProfTest;
    const QxProfileDataType *AcProfAfter;
} QxtlSnrQntzDistInputType;

typedef struct QxtlSnrQntzDistResultsType {
    float snr; /* dB */
} QxtlSnrQntzDistResultsType;

QxtlStatusType QxtlNoiseTestInit(BrixTestContext *pCtx);
QxtlStatusType QxtlNoiseTestHandler(BrixTestContext *pCtx, TestEventArg *pArg);
QxtlStatusType QxtlSnrQntzDistInit(BrixTestContext *pCtx);
QxtlStatusType QxtlSnrQntzDistHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- tones ----------------------------------------------------------------- */

typedef struct QxtlToneEntryType {
    float freq; /* 0 to 4000 Hz */
    float amp;  /* dBm0, at most 3.17 */
} QxtlToneEntryType;

typedef struct QxtlToneGenInputType {
    QxtlToneEntryType tone[4]; /* played together */
    float duration;            /* 0 to 8.191875 s (65535 / 8000) */
} QxtlToneGenInputType;

typedef struct QxtlArbToneTestInputType {
    float threshold; /* dBm0 a tone must reach, at most 3.17; -120 for any */
    const QxProfileDataType *AcProfTest;
    const QxProfileDataType *AcProfAfter;
} QxtlArbToneTestInputType;

typedef struct QxtlArbToneTestResultsType {
    struct {
        float freq;  /* Hz; 0 when no tone was found */
        float level; /* dBm0; -120 when no tone was found */
    } tone;
} QxtlArbToneTestResultsType;

/* The tone keeps playing, the line in QX_LINE_HOWLER, once the test is
   done: nothing in the library switches it off. */
typedef struct QxtlContToneInputType {
    float freq; /* 10 to 3400 Hz */
    float amp;  /* 0 to 2.0 V across a 600 ohm load at the line */
} QxtlContToneInputType;

enum { QXTL_RING = 0, QXTL_TIP = 1 };

typedef struct QxtlUnbalToneInputType {
    float freq;     /* 0 to 4000 Hz */
    float signalV;  /* 0 to 150 V, the sine's amplitude */
    float tipV;     /* -150 to 150 V, tip's DC level */
    float ringV;    /* -150 to 150 V, ring's DC level */
    float duration; /* 0 to 8.191875 s */
    uint32_t lead;  /* QXTL_RING or QXTL_TIP: the lead that carries the sine */
} QxtlUnbalToneInputType;

QxtlStatusType QxtlToneGenInit(BrixTestContext *pCtx);
QxtlStatusType QxtlToneGenHandler(BrixTestContext *pCtx, TestEventArg *pArg);
QxtlStatusType QxtlArbToneTestInit(BrixTestContext *pCtx);
QxtlStatusType QxtlArbToneTestHandler(BrixTestContext *pCtx, TestEventArg *pArg);
QxtlStatusType QxtlContToneInit(BrixTestContext *pCtx);
/* Checks the values, works out the tone's words and starts it; DONE. */
QxtlStatusType QxtlContToneVariableInit(BrixTestContext *pCtx, float freq, float amp);
/* RUNNING for every event. */
QxtlStatusType QxtlContToneHandler(BrixTestContext *pCtx, TestEventArg *pArg);
QxtlStatusType QxtlUnbalToneInit(BrixTestContext *pCtx);
QxtlStatusType QxtlUnbalToneHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- the device steps' records --------------------------------------------- */

/* The argument records, little-endian with no gaps: QX_TEST_ID_HYBRID_LOSS
   {u16 measurement word, u16 Hz, i16 peak code, u8 0}, QX_TEST_ID_NOISE
   {u16 8000, 2 bytes unused, u32 filter, i16 peak code, u8 0} and
   QX_TEST_ID_SNR_QDIST {u16 8000, i16 peak code, u8 0}. */
#define QX_HYBRID_LOSS_ARGS_BYTES 7u
#define QX_NOISE_ARGS_BYTES 11u
#define QX_SNR_QDIST_ARGS_BYTES 5u
/* QX_TEST_ID_TONE_GEN {u16 duration in 1/8000 s, then per tone u16 Hz and
   i16 peak code}, QX_TEST_ID_ARB_1TONE as test 201 sends it {u16 64000,
   u16 1024 samples, u16 RMS code of the threshold, u8 0} and
   QX_TEST_ID_UNBAL_TONE {u16 Hz, i16 sine code, i16 tip code, i16 ring
   code, u16 duration in 125 us, 2 bytes unset, u32 lead}. */
#define QX_TONE_GEN_ARGS_BYTES 18u
#define QX_ARB_TONE_ARGS_BYTES 7u
#define QX_UNBAL_TONE_ARGS_BYTES 16u
/* Where test 201 reads the tone's frequency and peak code. */
#define QX_ARB_TONE_FREQ_AT 10u
#define QX_ARB_TONE_LEVEL_AT 12u
/* Where their completions hold the 16-bit RMS codes they measure: the
   echo, the noise, the noise and distortion, and the signal. */
#define QX_VOICEBAND_LEVEL_AT 8u
#define QX_SNR_SIGNAL_AT 10u

LINETEST_STATIC_ASSERT(offsetof(QxtlTransHybridLossTestInputType, amp) == 4, "thl amp at 4");
LINETEST_STATIC_ASSERT(offsetof(QxtlTransHybridLossTestInputType, AcProfTest) == 8,
                       "thl AcProfTest at 8");
LINETEST_STATIC_ASSERT(sizeof(QxtlTransHybridLossTestResultsType) == 8, "thl results 8 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlTransmissionSelfTestInputType, tolerance) == 16,
                       "transst tolerance at 16");
LINETEST_STATIC_ASSERT(offsetof(QxtlTransmissionSelfTestResultsType, testPassed) == 16,
                       "transst testPassed at 16");
LINETEST_STATIC_ASSERT(sizeof(QxtlTransmissionSelfTestResultsType) == 20,
                       "transst results 20 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlNoiseTestInputType, filter) == 4, "noise filter at 4");
LINETEST_STATIC_ASSERT(sizeof(QxtlToneGenInputType) == 36, "tonegen input 36 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlToneGenInputType, duration) == 32, "tonegen duration at 32");
LINETEST_STATIC_ASSERT(sizeof(QxtlArbToneTestResultsType) == 8, "arbtone results 8 bytes");
LINETEST_STATIC_ASSERT(sizeof(QxtlContToneInputType) == 8, "ctone input 8 bytes");
LINETEST_STATIC_ASSERT(sizeof(QxtlUnbalToneInputType) == 24, "unbaltone input 24 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlUnbalToneInputType, lead) == 20, "unbaltone lead at 20");
LINETEST_STATIC_ASSERT(offsetof(QxtlNoiseTestInputType, AcProfTest) == 8, "noise AcProfTest at 8");

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_VOICEBAND_H */
