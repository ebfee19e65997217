/*
 * The Arno library's arbitrary single tone test: the strongest single tone
 * on the line, its frequency and level, with an AC profile applied for the
 * measurement and another afterwards. It leaves the relays normal and the
 * line with the afterwards profile (when one is given).
 */
#ifndef LINETEST_ARNO_ARBTONE_H
#define LINETEST_ARNO_ARBTONE_H

#include <stddef.h>
#include <stdint.h>

#include "devctl/devctl.h"
#include "linetest/arno_records.h"
#include "linetest/linetest.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QxtlArnoArbToneTestInputType {
    float threshold;      /* dBm0, at most +3.17 (compared in double precision) */
    uint8_t *AcProfTest;  /* applied before the measurement, or NULL */
    uint8_t *AcProfAfter; /* applied when the test is over, or NULL */
} QxtlArnoArbToneTestInputType;

typedef struct QxtlArnoArbToneTestResultsType {
    struct {
        float freq;  /* hertz; 0 when no tone was found */
        float level; /* dBm0; -120.0 when no tone was found */
    } tone;
} QxtlArnoArbToneTestResultsType;

/* The argument record of QX_TEST_ID_ARB_1TONE on the Arno card. Its
   completion: the tone's frequency (hertz, unsigned) in the high half of
   result word 2, its peak amplitude code in the low half of word 3;
   QX_TEST_STATUS_TIMEOUT when no tone reaches the threshold. */
typedef struct ArnoArb1ToneArgsType {
    uint16_t timeoutSamples; /* 64000 */
    uint16_t samples;        /* 1024 */
    int16_t thresholdCode;   /* the threshold's RMS amplitude code */
    uint8_t flag;            /* 0 */
    uint8_t spare;
} ArnoArb1ToneArgsType;

QxtlStatusType QxtlArbToneTestInit(ArnoTestContext *ctx);
QxtlStatusType QxtlArbToneTestHandler(ArnoTestContext *ctx, TestEventArg *arg);

LINETEST_STATIC_ASSERT(offsetof(QxtlArnoArbToneTestInputType, AcProfTest) == sizeof(void *),
                       "AcProfTest after the threshold's word");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoArbToneTestInputType, AcProfAfter) == 2 * sizeof(void *),
                       "AcProfAfter follows AcProfTest");
#if DEVCTL_PTR32
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoArbToneTestInputType) == 12, "arbtone input 12 bytes");
#endif
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoArbToneTestResultsType) == 8, "arbtone results 8 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoArbToneTestResultsType, tone.level) == 4, "level at 4");
LINETEST_STATIC_ASSERT(sizeof(ArnoArb1ToneArgsType) == 8, "ARB_1TONE record 8 bytes");
LINETEST_STATIC_ASSERT(offsetof(ArnoArb1ToneArgsType, thresholdCode) == 4, "threshold at 4");
LINETEST_STATIC_ASSERT(offsetof(ArnoArb1ToneArgsType, flag) == 6, "flag at 6");

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_ARNO_ARBTONE_H */
