/*
 * Loop and battery conditions and ringer equivalence tests of the Arno
 * test library.
 *
 * The loop and battery conditions test (QXTL_ARNO_TID_RD_LOOP_BAT_COND_TEST)
 * reads the line circuit's own loop-condition record once and converts its
 * codes to physical units; it never puts the device into test mode. It
 * takes no input record (QxtlRunTest accepts NULL).
 *
 * The ringer equivalence test (QXTL_ARNO_TID_REN) estimates how many
 * ringers hang on the line: the regular way from the loop's impedance at
 * 20 Hz (7000 ohms a ringer equivalent), the electronic way from the
 * charge a voltage step between the leads puts into the line within
 * 0.2 s (450 nF a ringer equivalent). It leaves the relays normal.
 */
#ifndef LINETEST_ARNO_LOOPBAT_H
#define LINETEST_ARNO_LOOPBAT_H

#include <stddef.h>
#include <stdint.h>

#include "linetest/arno_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Results, in the result area after QXTL_STATUS_DONE. rloop is 0 in the
 * line states without a loop current (standby, tip open, disconnect and
 * the ringing states); ilg and imt are not measured in disconnect and the
 * ringing states; vsab is not measured in standby, tip open and disconnect.
 */
typedef struct QxtlArnoRdLoopAndBatCondResultsType {
    float rloop;            /* ohms */
    float ilg;              /* A: longitudinal current */
    float imt;              /* A: metallic current */
    float vsab;             /* V: tip-ring voltage */
    float vbh;              /* V: the lower (more negative) battery */
    float vbl;              /* V: the higher battery */
    float vbp;              /* V: the third supply */
    float mspl;             /* metering signal level */
    uint32_t loopCondWord4; /* the two further words of the device's */
    uint32_t loopCondWord5; /* loop-condition record, unchanged */
} QxtlArnoRdLoopAndBatCondResultsType;

LINETEST_STATIC_ASSERT(sizeof(QxtlArnoRdLoopAndBatCondResultsType) == 40,
                       "loop and battery results are 40 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoRdLoopAndBatCondResultsType, vbh) == 16, "vbh at 16");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoRdLoopAndBatCondResultsType, mspl) == 28, "mspl at 28");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoRdLoopAndBatCondResultsType, loopCondWord4) == 32,
                       "loopCondWord4 at 32");

QxtlStatusType QxtlRdLoopAndBatCondInit(ArnoTestContext *pCtx);
QxtlStatusType QxtlRdLoopAndBatCondHandler(ArnoTestContext *pCtx, TestEventArg *pArg);

/* mode: the two ways of the ringer equivalence test, linetest.h. */

typedef struct QxtlArnoRenInputType {
    uint32_t mode; /* QXTL_REN_REGULAR_PHNE_TEST or QXTL_REN_ELECTRONIC_PHNE_TEST */
    float vTest;   /* V RMS of the 20 Hz drive, regular way only; not checked */
} QxtlArnoRenInputType;

/* Results, in the result area after QXTL_STATUS_DONE. The regular way
   reports measuredZload (the loop's impedance at 20 Hz less the test
   path's k10) and degradedByCmc, measuredCap 0; the electronic way
   measuredCap, measuredZload and degradedByCmc 0. */
typedef struct QxtlArnoRenResultsType {
    float ren;
    float measuredZload;   /* ohms */
    float measuredCap;     /* farads */
    uint8_t degradedByCmc; /* the longitudinal current above a quarter of the metallic */
} QxtlArnoRenResultsType;

LINETEST_STATIC_ASSERT(sizeof(QxtlArnoRenInputType) == 8, "REN input is 8 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoRenInputType, vTest) == 4, "vTest at 4");
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoRenResultsType) == 16, "REN results are 16 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoRenResultsType, measuredZload) == 4, "measuredZload at 4");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoRenResultsType, measuredCap) == 8, "measuredCap at 8");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoRenResultsType, degradedByCmc) == 12,
                       "degradedByCmc at 12");

/* The argument records of the two device steps (times in samples of
   125 us). QX_TEST_ID_AC_RLOOP's completion carries the RMS metallic
   (low half) and longitudinal (high half) current codes in result word 2,
   of 1.0625 x k6 and 1.0625 x k7 full scale; QX_TEST_ID_ALT_REN's two
   metallic current codes of k6, whose difference (low less high) is the
   mean current of the charge the step puts into the line. */
typedef struct ArnoAcRloopArgsType {
    uint8_t zero;
    uint8_t spare;
    uint16_t frequency;    /* Hz */
    int16_t amplitudeCode; /* peak volts between the leads x 32768 / 153 */
    int16_t biasCode;
    uint16_t integrationSamples;
    uint16_t settlingSamples;
} ArnoAcRloopArgsType;

typedef struct ArnoAltRenArgsType {
    uint16_t measureSamples;
    int16_t driveCode; /* volts of the step between the leads x 32768 / 153 */
} ArnoAltRenArgsType;

LINETEST_STATIC_ASSERT(sizeof(ArnoAcRloopArgsType) == 12, "AC_RLOOP record 12 bytes");
LINETEST_STATIC_ASSERT(offsetof(ArnoAcRloopArgsType, frequency) == 2, "frequency at 2");
LINETEST_STATIC_ASSERT(offsetof(ArnoAcRloopArgsType, amplitudeCode) == 4, "amplitude at 4");
LINETEST_STATIC_ASSERT(offsetof(ArnoAcRloopArgsType, settlingSamples) == 10, "settling at 10");
LINETEST_STATIC_ASSERT(sizeof(ArnoAltRenArgsType) == 4, "ALT_REN record 4 bytes");
LINETEST_STATIC_ASSERT(offsetof(ArnoAltRenArgsType, driveCode) == 2, "drive code at 2");

QxtlStatusType QxtlRenInit(ArnoTestContext *pCtx);
QxtlStatusType QxtlRenHandler(ArnoTestContext *pCtx, TestEventArg *pArg);

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_ARNO_LOOPBAT_H */
