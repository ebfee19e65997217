/*
 * Foreign voltage and current tests of the Arno test library.
 *
 * Foreign AC voltage test (QXTL_ARNO_TID_OPEN_AC_VOLTAGE): the tip, ring
 * and differential AC voltages that something other than the line circuit
 * puts on the line, read with the line disconnected.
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

/* Foreign DC voltage test (QXTL_ARNO_TID_OPEN_DC_VOLTAGE): the DC voltage
   of each lead against ground with nothing driving the line, each reading
   repeated until it settles (its change within tolerance percent of it, a
   change of sign, or no change at all) or 50 readings have passed.

   Modes 1 to 3 disconnect the line and leave it disconnected; mode 0 takes
   the line as it is (already disconnected for long), mode 2 disconnects it
   first. On a Mosk line the test ends with the relay in relaySt (modes 2
   and 3), normal (mode 1) or reset (mode 0); the other lines end with the
   relay normal. An RR line borrows the ringing bus while it can, a Mosk or
   TO_TL line the test-out bus for the readings' references; both are
   given back before the test concludes. */
#define QXTL_OPEN_DC_LINE_IN_DISC_FOR_LONG 0u
#define QXTL_OPEN_DC_LINE_ACTIVE_DRIVE 1u
#define QXTL_OPEN_DC_LINE_NO_ACTIVE_DRIVE 2u
#define QXTL_OPEN_DC_WO_AUTO_DISCONNECT 3u

typedef struct QxtlArnoOpenDcVoltageTestInputType {
    uint32_t mode;    /* QXTL_OPEN_DC_... 0 to 3 */
    float tolerance;  /* settling tolerance in percent, 0 or more */
    uint32_t relaySt; /* QX_RELAY_ 0 to 10: a Mosk line's relay at the end */
} QxtlArnoOpenDcVoltageTestInputType;

/* When a reading does not settle only testPassed (0) is written. */
typedef struct QxtlArnoOpenDcVoltageTestResultsType {
    uint8_t testPassed; /* 1 when both readings settled */
    uint8_t spare[3];
    float vTip; /* volts, tip to ground */
    float vRing;
    float vDiff; /* vTip - vRing */
} QxtlArnoOpenDcVoltageTestResultsType;

LINETEST_STATIC_ASSERT(sizeof(QxtlArnoOpenDcVoltageTestInputType) == 12, "DC voltage input");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoOpenDcVoltageTestInputType, tolerance) == 4,
                       "tolerance at 4");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoOpenDcVoltageTestInputType, relaySt) == 8, "relaySt at 8");
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoOpenDcVoltageTestResultsType) == 16, "DC voltage results");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoOpenDcVoltageTestResultsType, vTip) == 4, "vTip at 4");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoOpenDcVoltageTestResultsType, vRing) == 8, "vRing at 8");
LINETEST_STATIC_ASSERT(offsetof(QxtlArnoOpenDcVoltageTestResultsType, vDiff) == 12, "vDiff at 12");

QxtlStatusType QxtlOpenDcVoltageTestInit(ArnoTestContext *pCtx);
QxtlStatusType QxtlOpenDcVoltageTestHandler(ArnoTestContext *pCtx, TestEventArg *pArg);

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
