/*
 * Foreign AC voltage test of the Arno test library
 * (QXTL_ARNO_TID_OPEN_AC_VOLTAGE): the tip, ring and differential AC
 * voltages that something other than the line circuit puts on the line,
 * read with the line disconnected.
 *
 * On a Mosk line the test ends with the relay in the input's relaySt (any
 * value, passed to the device as it is); on an RR line it borrows the
 * ringing bus while it can and gives it back before it concludes.
 */
#ifndef LINETEST_ARNO_FOREIGN_H
#define LINETEST_ARNO_FOREIGN_H

#include <stddef.h>
#include <stdint.h>

#include "linetest/arno_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The argument record of QX_TEST_ID_OPEN_VAC on the Arno card (times in
   samples of 125 us): the AC voltage of one lead (QX_TEST_TIP or
   QX_TEST_RING); a first byte of 1 reads the card's reference input. Its
   completion's result word 2: the RMS code (u16) in the low half. */
typedef struct ArnoLeadVacArgsType {
    uint8_t first;
    uint8_t spare0;
    uint16_t integrationSamples;
    uint16_t settlingSamples;
    uint16_t spare1;
    uint32_t lead;
} ArnoLeadVacArgsType;

LINETEST_STATIC_ASSERT(sizeof(ArnoLeadVacArgsType) == 12, "OPEN_VAC record 12 bytes");
LINETEST_STATIC_ASSERT(offsetof(ArnoLeadVacArgsType, lead) == 8, "OPEN_VAC lead at 8");

typedef struct QxtlArnoOpenAcVoltageTestInputType {
    uint32_t relaySt; /* the relay state a Mosk line is left in */
} QxtlArnoOpenAcVoltageTestInputType;

typedef struct QxtlArnoOpenAcVoltageTestResultsType {
    float vTip; /* volts RMS, tip to ground */
    float vRing;
    float vDiff; /* tip to ring */
} QxtlArnoOpenAcVoltageTestResultsType;

LINETEST_STATIC_ASSERT(sizeof(QxtlArnoOpenAcVoltageTestInputType) == 4, "AC voltage input is 4");
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoOpenAcVoltageTestResultsType) == 12,
                       "AC voltage results are 12 bytes");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoOpenAcVoltageTestResultsType, vDiff) == 8, "vDiff at 8");

QxtlStatusType QxtlOpenAcVoltageTestInit(ArnoTestContext *pCtx);
QxtlStatusType QxtlOpenAcVoltageTestHandler(ArnoTestContext *pCtx, TestEventArg *pArg);

/* Foreign AC current test (QXTL_ARNO_TID_FOREIGN_AC_CURRENT): the AC
   currents that foreign sources drive into tip and ring while the line
   circuit holds both leads at a common-mode level within its battery. No
   input record. */
typedef struct QxtlArnoForeignAcCurrentResultsType {
    float iTip; /* amperes RMS */
    float iRing;
} QxtlArnoForeignAcCurrentResultsType;

LINETEST_STATIC_ASSERT(sizeof(QxtlArnoForeignAcCurrentResultsType) == 8,
                       "AC current results are 8 bytes");

/* The settling time of the AC current step, in samples of 125 us (400). */
extern const uint16_t QxtlInternalForeignAcCurrentSettlingTime;

QxtlStatusType QxtlForeignAcCurrentInit(ArnoTestContext *pCtx);
QxtlStatusType QxtlForeignAcCurrentHandler(ArnoTestContext *pCtx, TestEventArg *pArg);

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_ARNO_FOREIGN_H */
