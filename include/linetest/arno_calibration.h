/*
 * The Arno calibration test (test ID 26): the gains and offsets of the line
 * circuit's measurement paths measured on the board's test bus and written
 * into the caller's calibration record in place, all of them (FULL) or only
 * the two EMI capacitances (EMI).
 */
#ifndef LINETEST_ARNO_CALIBRATION_H
#define LINETEST_ARNO_CALIBRATION_H

#include <stddef.h>
#include <stdint.h>

#include "linetest/arno_records.h"
#include "linetest/linetest.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QXTL_ARNO_CAL_FULL 0u
#define QXTL_ARNO_CAL_EMI 1u

/* EMI mode is refused on GENERIC lines (and on RR lines, which the test
   sees as GENERIC). */
typedef struct QxtlArnoCalibrationInputType {
    uint8_t mode; /* QXTL_ARNO_CAL_FULL or QXTL_ARNO_CAL_EMI */
} QxtlArnoCalibrationInputType;

/* Its result: the caller's record that the test updates (written by the
   Init; after QXTL_STATUS_ERROR_QX_TEST the device test status instead).
   The result area is only 4-byte aligned: read the pointer with memcpy. */
typedef struct QxtlArnoCalibrationResultsType {
    ArnoCalCoeffs *cal;
} QxtlArnoCalibrationResultsType;

LINETEST_STATIC_ASSERT(sizeof(QxtlArnoCalibrationInputType) == 1, "calibration input is 1 byte");
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoCalibrationResultsType) == sizeof(void *),
                       "calibration results are one pointer");
#if DEVCTL_PTR32
LINETEST_STATIC_ASSERT(sizeof(QxtlArnoCalibrationResultsType) == 4, "one word on the board");
#endif

QxtlStatusType QxtlCalibrationInit(ArnoTestContext *ctx);
QxtlStatusType QxtlCalibrationHandler(ArnoTestContext *ctx, TestEventArg *arg);

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_ARNO_CALIBRATION_H */
