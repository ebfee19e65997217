/*
 * Group tests of the Brix test library: the group test
 * (QXTL_TID_GROUP_TEST, command word "group") and the extended group test
 * (QXTL_TID_EXT_GROUP_TEST, "extgroup").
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

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_GROUPS_H */
