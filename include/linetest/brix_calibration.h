/*
 * Calibration (QXTL_TID_CALIBRATE, command word "cal") and applying
 * calibration (QXTL_TID_APPLY_CALIBRATION, command word "applycal") of the
 * Brix test library.
 *
 * The calibration test measures the line circuit's own measurement paths
 * against the board's calibration references and builds a new calibration
 * record: the gains and offsets of the lead voltage and current paths, of
 * the tip and ring voltage paths and of the metallic current path, the
 * bypass resistance, the effective sense resistances and the EMI and
 * tip-ring capacitances. It ends with the record marked calibrated and the
 * device's calibration flag clear, so that the next test lent the record
 * loads it into the device first.
 *
 * The test loads the line's calibration record into the device: it reads
 * the device's page of calibration coefficients, corrects each gain and
 * offset word by the record, writes the page back and sets the device's
 * calibration flag. It takes no input record and has no results. Its
 * Handler also serves the engine's calibration-first start, which loads a
 * calibrated record into an uncalibrated device before another test's Init.
 */
#ifndef LINETEST_BRIX_CALIBRATION_H
#define LINETEST_BRIX_CALIBRATION_H

#include <stdint.h>

#include "linetest/brix_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- calibration ------------------------------------------------------------ */

enum { QXTL_CAL_MODE_FULL = 0, QXTL_CAL_MODE_EMI = 1 };

typedef struct QxtlCalibrationInputType {
    uint8_t mode; /* QXTL_CAL_MODE_FULL; QXTL_CAL_MODE_EMI is not supported here */
} QxtlCalibrationInputType;

/* After QXTL_STATUS_DONE: the calibration record lent to the test, into
   which the new record has been copied. */
typedef struct QxtlCalibrationResultsType {
    BrixCalCoeffs *pCalCoeffs;
} QxtlCalibrationResultsType;

QxtlStatusType QxtlCalibrationInit(BrixTestContext *pCtx);
/* The two set-ups of the Init: the full calibration, and the EMI
   capacitances only, starting from the given record. */
QxtlStatusType QxtlCalibrateFullInit(BrixTestContext *pCtx);
QxtlStatusType QxtlCalibrateEmiInit(BrixTestContext *pCtx, BrixCalCoeffs *pRecord, uint8_t mode,
                                    uint8_t arg3, float arg4, uint16_t capFreq);
QxtlStatusType QxtlCalibrationHandler(BrixTestContext *pCtx, TestEventArg *pArg);

LINETEST_STATIC_ASSERT(sizeof(QxtlCalibrationInputType) == 1, "calibration input is 1 byte");

/* ---- applying calibration -------------------------------------------------- */

QxtlStatusType QxtlApplyCalibrationInit(BrixTestContext *pCtx);
QxtlStatusType QxtlApplyCalibrationHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* Writes the 32 corrected coefficient words in one low-level command. */
QxtlStatusType WriteAllCalCoeffsWrapper(BrixTestContext *pCtx, const uint16_t *pWords);

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_CALIBRATION_H */
