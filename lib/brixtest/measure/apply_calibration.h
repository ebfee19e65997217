// Test 205, applying a line's calibration record to the device; its Handler
// also serves the engine's calibration-first start of the other tests.
#ifndef BRIXTEST_MEASURE_APPLY_CALIBRATION_H
#define BRIXTEST_MEASURE_APPLY_CALIBRATION_H

#include "linetest/brixtest.h"

extern "C" {

QxtlStatusType QxtlApplyCalibrationInit(BrixTestContext *pCtx);
QxtlStatusType QxtlApplyCalibrationHandler(BrixTestContext *pCtx, TestEventArg *pArg);
// Writes the 32 corrected coefficient words in one low-level command.
QxtlStatusType WriteAllCalCoeffsWrapper(BrixTestContext *pCtx, const uint16_t *pWords);

}  // extern "C"

#endif  // BRIXTEST_MEASURE_APPLY_CALIBRATION_H
