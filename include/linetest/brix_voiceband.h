/*
 * Voice-band tests of the Brix test library: trans-hybrid loss
 * (QXTL_TID_TRANS_HYBRID_LOSS, command word "thl"), the transmission self
 * test (QXTL_TID_TRANSMISSION_SELF_TEST, "transst"), idle-channel noise
 * (QXTL_TID_NOISE, "noise") and signal to noise and quantisation
 * distortion (QXTL_TID_SNR_QNTZ_DIST, "snrqd").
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

/* ---- the device steps' records --------------------------------------------- */

/* The argument records, little-endian with no gaps: QX_TEST_ID_HYBRID_LOSS
   {u16 measurement word, u16 Hz, i16 peak code, u8 0}, QX_TEST_ID_NOISE
   {u16 8000, 2 bytes unused, u32 filter, i16 peak code, u8 0} and
   QX_TEST_ID_SNR_QDIST {u16 8000, i16 peak code, u8 0}. */
#define QX_HYBRID_LOSS_ARGS_BYTES 7u
#define QX_NOISE_ARGS_BYTES 11u
#define QX_SNR_QDIST_ARGS_BYTES 5u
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
LINETEST_STATIC_ASSERT(offsetof(QxtlNoiseTestInputType, AcProfTest) == 8, "noise AcProfTest at 8");

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_VOICEBAND_H */
