/*
 * Group tests of the Brix test library: the group test
 * (QXTL_TID_GROUP_TEST, command word "group"), the extended group test
 * (QXTL_TID_EXT_GROUP_TEST, "extgroup") and the fast group test
 * (QXTL_TID_FAST_GROUP_TEST, "fastgroup").
 *
 * Each runs at top level only and chains nested measurements into one
 * diagnosis of the line: the foreign DC and AC voltages checked against
 * the battery limits, then the resistances and admittances of the pair
 * (the extended test also the capacitances). Every value a step did not
 * measure keeps its marker; the fault masks tell why a step was skipped.
 * Voltages are volts, resistances ohms, capacitances farads, conductances
 * and susceptances siemens.
 */
#ifndef LINETEST_BRIX_GROUPS_H
#define LINETEST_BRIX_GROUPS_H

#include <stddef.h>
#include <stdint.h>

#include "devctl/devctl.h"
#include "linetest/brix_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- group test ------------------------------------------------------------ */

typedef struct QxtlGroupTestInputType {
    float tolerance; /* V, for the foreign DC voltage block */
    float vCm;       /* susceptance common-mode drive, 0..150 V */
    float vDiff;     /* susceptance differential drive, 0..150 V */
    float freq;      /* susceptance frequency, 10..3400 Hz */
    float measTime;  /* above 0, up to 0.128 s; a whole number of cycles of freq */
} QxtlGroupTestInputType;

typedef struct QxtlGroupTestResultsType {
    float vRingRef; /* ring lead in the feed state */
    float vADrive, vBDrive, vABDrive;
    uint8_t loopDisconnectedForTest;
    uint8_t reserved0[3];
    float vTipDc, vRingDc, vDiffDc;
    float vTipAc, vRingAc, vDiffAc;
    float rtGnd, rtBat, rrGnd, rrBat, rtr, rrt;
    float gtg, grg, gtr, btg, brg, btr;
    uint16_t fltMask; /* QXTL_HARDWARE_FAULT ... QXTL_INVALID_VOLTAGE */
    uint8_t reserved1[2];
} QxtlGroupTestResultsType;

enum {
    QXTL_HARDWARE_FAULT = 0x1,
    QXTL_DRIVE_DOMINATED_BY_FAULT_VOLTAGE = 0x2,
    QXTL_NO_FOREIGN_DC_CONVERGENCE = 0x4,
    QXTL_EXCESSIVE_TIP_DC_VOLTAGE = 0x8,
    QXTL_EXCESSIVE_RING_DC_VOLTAGE = 0x10,
    QXTL_EXCESSIVE_TIP_AC_VOLTAGE = 0x20,
    QXTL_EXCESSIVE_RING_AC_VOLTAGE = 0x40,
    QXTL_RGND_ON_RTG_RRG = 0x80,
    QXTL_INVALID_FREQ_TIME_COMBINATION = 0x100,
    QXTL_SUS_SATURATION = 0x200,
    QXTL_INVALID_VOLTAGE = 0x400
};

QxtlStatusType QxtlGroupTestInit(BrixTestContext *pCtx);
QxtlStatusType QxtlGroupTestHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- extended group test --------------------------------------------------- */

/* The line's condition, for the foreign DC voltage block (testType). */
enum {
    QXTL_MULTI_TEST_LINE_ACTIVE_DRIVE = 0,
    QXTL_MULTI_TEST_LINE_NO_ACTIVE_DRIVE = 1,
    QXTL_MULTI_TEST_LINE_IN_DISC_FOR_LONG = 2,
    QXTL_MULTI_TEST_NO_AUTO_DISCONNECT = 3
};

typedef struct QxtlExtGroupTestInputType {
    uint32_t testType; /* QXTL_MULTI_TEST_ value, 0..3 */
    float tolerance;   /* V, for the foreign DC voltage block */
    float vCm;         /* susceptance common-mode drive, 0..150 V */
    float vDiff;       /* susceptance differential drive, 0..150 V */
    float freq;        /* 10..3400 Hz */
    float measTime;    /* above 0, up to 0.128 s; a whole number of cycles of freq */
} QxtlExtGroupTestInputType;

typedef struct QxtlExtGroupTestResultsType {
    float vTipDc, vRingDc, vDiffDc;
    float vTipAc, vRingAc, vDiffAc; /* V rms */
    float ctg, crg, ctr;            /* QXTL_CAP_NA until measured */
    float ztg, zrg, ztr;
    float vtgAc, vrgAc;
    float rtg, rrg, rtr, rrt;
    float freq; /* of the last capacitance or susceptance step; 0 before */
    float vTip, vRing;
    float iTip, iRing, iDiff, iFwd, iRev;
    float vTcm, vRcm, vTRfwd, vTRrev, va_hh, vb_hh, vab;
    float gtg, grg, gtr, btg, brg, btr;
    int16_t freqTip, freqRing, freqDiff; /* Hz; 0 not measured */
    uint8_t reserved0[2];
    uint32_t fltMask1;        /* QXTL_EXT_GRT_ bits */
    uint32_t fltMask2;        /* always 0 */
    uint32_t nestedErrorCode; /* device status of a failed step or nested test; 0 none */
    uint8_t rGndReportedOnR;  /* rtg and rrg are twice the common path to ground */
    uint8_t reserved1[3];
} QxtlExtGroupTestResultsType;

enum {
    QXTL_EXT_GRT_EXCESS_TIP_DCV = 0x1,
    QXTL_EXT_GRT_EXCESS_RING_DCV = 0x2,
    QXTL_EXT_GRT_EXCESS_TIP_ACV = 0x4,
    QXTL_EXT_GRT_EXCESS_RING_ACV = 0x8,
    QXTL_EXT_GRT_EXCESS_LOW_RES = 0x10,
    QXTL_EXT_GRT_THERMAL_FAULT = 0x20,
    QXTL_EXT_GRT_EXCESS_AC_INDCTN = 0x40,
    QXTL_EXT_GRT_DEGRADED_CAP_ACCURACY = 0x80,
    QXTL_EXT_GRT_INVALID_FREQ_TIME_COMBO = 0x100,
    QXTL_EXT_GRT_SUS_SATURATION = 0x200,
    QXTL_EXT_GRT_INVALID_VOLTAGE = 0x400,
    QXTL_EXT_GRT_NO_FRGN_DC_CNVRG = 0x800
};

/* Returns 0, or QXTL_STATUS_ERROR_INVALID_ARG for an input outside its
   range. */
QxtlStatusType QxtlExtGroupTestVariableInit(BrixTestContext *pCtx, uint32_t testType,
                                            float tolerance, float vCm, float vDiff, float freq,
                                            float measTime);
QxtlStatusType QxtlExtGroupTestInit(BrixTestContext *pCtx);
QxtlStatusType QxtlExtGroupTestHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- fast group test ------------------------------------------------------- */

/* Samples of the capture the fast group test leaves in captureBuf: its
   electronic ringer detection's ramp. */
#define QXTL_FAST_GROUP_CAPTURE_SAMPLES 4224u

typedef struct QxtlFastGroupTestInputType {
    uint32_t testType;   /* QXTL_MULTI_TEST_ value, 0..3 */
    float tolerance;     /* V, for the foreign DC voltage block */
    float vCm;           /* susceptance common-mode drive, 0..150 V */
    float vDiff;         /* susceptance differential drive, 0..150 V */
    float freq;          /* 10..3400 Hz; 10 runs the capacitances at 10 Hz, any other at 80 Hz */
    float measTime;      /* 0.000125..0.128 s; a whole number of cycles of freq */
    int16_t *captureBuf; /* QXTL_FAST_GROUP_CAPTURE_SAMPLES samples, not NULL */
} QxtlFastGroupTestInputType;

typedef struct QxtlFastGroupTestResultsType {
    float vTipDc, vRingDc, vDiffDc;
    float vTipAc, vRingAc, vDiffAc; /* V rms */
    float ctg, crg, ctr;            /* QXTL_CAP_NA until measured */
    float rtg, rrg, rtr, rrt;
    float freq; /* of the last capacitance or susceptance step; the input freq before */
    float iTipDc, iRingDc, iDiffDc;
    float iTipAc, iRingAc, iDiffAc;
    float gtg, grg, gtr, btg, brg, btr;
    float rab, cab;     /* the ringer's (or the tip-ring admittance's series) R and C */
    float zenerVoltage; /* the ringer's knee; 0 without a signature */
    float measuredCap;  /* the ringers' capacitance */
    int16_t freqTip, freqRing, freqDiff;
    uint8_t reserved0[2];
    uint32_t fltMask1;        /* QXTL_FAST_GRT_ first set */
    uint32_t fltMask2;        /* ... second set */
    uint32_t ppaStatus;       /* QXTL_MSOCKET_ value; 255 not classified */
    uint32_t nestedErrorCode; /* device status of a failed step or nested test; 0 none */
    uint8_t rGndReportedOnR;
    uint8_t receiverOffHook;
    uint8_t reserved1[2];
} QxtlFastGroupTestResultsType;

enum {
    QXTL_FAST_GRT_EXCESS_TIP_DCV = 0x1,
    QXTL_FAST_GRT_EXCESS_RING_DCV = 0x2,
    QXTL_FAST_GRT_EXCESS_TIP_ACV = 0x4,
    QXTL_FAST_GRT_EXCESS_RING_ACV = 0x8,
    QXTL_FAST_GRT_EXCESS_LOW_RES = 0x10,
    QXTL_FAST_GRT_THERMAL_FAULT = 0x20,
    QXTL_FAST_GRT_EXCESS_AC_INDCTN = 0x40,
    QXTL_FAST_GRT_SUS_SATURATION = 0x80,
    QXTL_FAST_GRT_CLIPPED_TIP_ACV = 0x100,
    QXTL_FAST_GRT_CLIPPED_RING_ACV = 0x200,
    QXTL_FAST_GRT_CLIPPED_DIFF_ACV = 0x400
};
enum {
    QXTL_FAST_GRT_DEGRADED_CAP_ACCURACY = 0x1,
    QXTL_FAST_GRT_INVALID_FREQ_TIME_COMBO = 0x2,
    QXTL_FAST_GRT_INVALID_VOLTAGE = 0x4,
    QXTL_FAST_GRT_NO_FRGN_DC_CNVRG = 0x8,
    QXTL_FAST_GRT_SIGNATURE_NOT_DETECTED = 0x10,
    QXTL_FAST_GRT_DEGRADED_REN = 0x20
};

QxtlStatusType QxtlFastGroupTestVariableInit(BrixTestContext *pCtx, uint32_t testType,
                                             float tolerance, float vCm, float vDiff, float freq,
                                             float measTime, int16_t *captureBuf);
QxtlStatusType QxtlFastGroupTestInit(BrixTestContext *pCtx);
QxtlStatusType QxtlFastGroupTestHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* ---- layout checks --------------------------------------------------------- */

LINETEST_STATIC_ASSERT(sizeof(QxtlGroupTestInputType) == 20, "group input is 20 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlGroupTestInputType, measTime) == 16, "measTime at 16");
LINETEST_STATIC_ASSERT(offsetof(QxtlGroupTestResultsType, loopDisconnectedForTest) == 16,
                       "loopDisconnectedForTest at 16");
LINETEST_STATIC_ASSERT(offsetof(QxtlGroupTestResultsType, vTipDc) == 20, "vTipDc at 20");
LINETEST_STATIC_ASSERT(offsetof(QxtlGroupTestResultsType, rtGnd) == 44, "rtGnd at 44");
LINETEST_STATIC_ASSERT(offsetof(QxtlGroupTestResultsType, gtg) == 68, "gtg at 68");
LINETEST_STATIC_ASSERT(offsetof(QxtlGroupTestResultsType, fltMask) == 92, "fltMask at 92");
LINETEST_STATIC_ASSERT(sizeof(QxtlGroupTestResultsType) == 96, "group results are 96 bytes");

LINETEST_STATIC_ASSERT(sizeof(QxtlExtGroupTestInputType) == 24, "extended group input is 24 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlExtGroupTestResultsType, rtg) == 56, "rtg at 56");
LINETEST_STATIC_ASSERT(offsetof(QxtlExtGroupTestResultsType, freq) == 72, "freq at 72");
LINETEST_STATIC_ASSERT(offsetof(QxtlExtGroupTestResultsType, gtg) == 132, "gtg at 132");
LINETEST_STATIC_ASSERT(offsetof(QxtlExtGroupTestResultsType, freqTip) == 156, "freqTip at 156");
LINETEST_STATIC_ASSERT(offsetof(QxtlExtGroupTestResultsType, fltMask1) == 164, "fltMask1 at 164");
LINETEST_STATIC_ASSERT(offsetof(QxtlExtGroupTestResultsType, nestedErrorCode) == 172,
                       "nestedErrorCode at 172");
LINETEST_STATIC_ASSERT(offsetof(QxtlExtGroupTestResultsType, rGndReportedOnR) == 176,
                       "rGndReportedOnR at 176");
LINETEST_STATIC_ASSERT(sizeof(QxtlExtGroupTestResultsType) == 180,
                       "extended group results are 180 bytes");

LINETEST_STATIC_ASSERT(offsetof(QxtlFastGroupTestInputType, measTime) == 20, "measTime at 20");
LINETEST_STATIC_ASSERT(offsetof(QxtlFastGroupTestInputType, captureBuf) == 24, "captureBuf at 24");
LINETEST_STATIC_ASSERT(offsetof(QxtlFastGroupTestResultsType, freq) == 52, "freq at 52");
LINETEST_STATIC_ASSERT(offsetof(QxtlFastGroupTestResultsType, rab) == 104, "rab at 104");
LINETEST_STATIC_ASSERT(offsetof(QxtlFastGroupTestResultsType, freqTip) == 120, "freqTip at 120");
LINETEST_STATIC_ASSERT(offsetof(QxtlFastGroupTestResultsType, fltMask1) == 128, "fltMask1 at 128");
LINETEST_STATIC_ASSERT(offsetof(QxtlFastGroupTestResultsType, ppaStatus) == 136,
                       "ppaStatus at 136");
LINETEST_STATIC_ASSERT(offsetof(QxtlFastGroupTestResultsType, rGndReportedOnR) == 144,
                       "rGndReportedOnR at 144");
LINETEST_STATIC_ASSERT(sizeof(QxtlFastGroupTestResultsType) == 148,
                       "fast group results are 148 bytes");
#if DEVCTL_PTR32
LINETEST_STATIC_ASSERT(sizeof(QxtlFastGroupTestInputType) == 28, "fast group input is 28 bytes");
#endif

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_GROUPS_H */
