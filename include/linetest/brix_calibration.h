/*
 * Applying calibration (QXTL_TID_APPLY_CALIBRATION, command word
 * "applycal") of the Brix test library.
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

QxtlStatusType QxtlApplyCalibrationInit(BrixTestContext *pCtx);
QxtlStatusType QxtlApplyCalibrationHandler(BrixTestContext *pCtx, TestEventArg *pArg);

/* Writes the 32 corrected coefficient words in one low-level command. */
QxtlStatusType WriteAllCalCoeffsWrapper(BrixTestContext *pCtx, const uint16_t *pWords);

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_CALIBRATION_H */
