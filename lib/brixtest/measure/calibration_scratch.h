// The calibration test's scratch record, and the computations of the new
// calibration record from the codes it measured (calibration_coeffs.cpp).
#ifndef BRIXTEST_MEASURE_CALIBRATION_SCRATCH_H
#define BRIXTEST_MEASURE_CALIBRATION_SCRATCH_H

#include <cstdint>

#include "linetest/brix_calibration.h"

// The lead-A and lead-B current codes of a current step.
struct CalLeadCodes {
    int16_t a, b;
};

struct QxtlCalibrationScratchType {
    uint16_t state;
    uint8_t mode;
    int16_t loopCode;            // metallic voltage code of the last +50 mA step
    uint16_t savedIntrTest[4];   // the IntrTest register as read (the restore machine reads it)
    uint16_t savedCalCoeffs[4];  // the first four coefficient words as read (likewise)
    uint32_t failedStepStatus;   // status of the step that failed; 21 after a thermal fault
    int16_t battWords[3];        // low, high and positive battery codes
    int16_t hBatAdj;
    uint16_t savedDcFeed[2];  // the DC feed words as read, of word 1 its three low bits (likewise)
    int16_t driveCode;        // volts x 32768 / 150
    int16_t dcParamCode;
    float vMid;              // centre voltage of the line, volts
    float midCode;           // the same in code units
    float vDrive;            // -headroom - vMid, volts
    float rSenseA, rSenseB;  // lead sense resistances with 2 kohm in parallel
    uint16_t nullRetries;
    int16_t refCode;  // code of -29.55 V - vMid
    int16_t nullCodeTip, nullCodeRing;
    CalLeadCodes idcNorm, idcHigh, idcTipNull, idcRingNull, idcTip5, idcRing5;
    int16_t imtCode1, imtCode2;
    uint16_t capFreq;
    uint8_t battsSet;
    uint8_t thermalFault;
    uint16_t writtenWords[4];  // last words written to the coefficient or IntrTest register
    uint16_t verifyFlags;      // read-back mismatches (0x4000, 0x2000, 0x1000)
};

namespace brix {

// The reference voltage of the board's calibration path, volts.
inline constexpr double kCalReferenceVolts = -29.55;

// Each computation writes its fields of the new record (the heap's
// defaultCalCoeffs) and of the scratch record, or, where a value cannot be
// computed (a zero divisor, a NaN or an infinity), writes nothing and
// returns false: the calibration then ends with QXTL_STATUS_ERROR_MATH.

// The lead voltage gain of tip (or ring) from the reference reading.
bool CalibrationLeadGain(BrixTestContext *ctx, bool tip, int16_t code);
// The bypass resistance from the +50 mA and -50 mA loop voltage codes.
bool CalibrationBypass(BrixTestContext *ctx, int16_t minusCode);
// The centre voltage and the reference drive.
bool CalibrationReference(BrixTestContext *ctx);
// The lead current offsets and gains and the -5 V drive code.
bool CalibrationLeadCurrents(BrixTestContext *ctx);
// The tip and ring voltage gains and offsets.
bool CalibrationTipRingVoltages(BrixTestContext *ctx);
// The device's first four coefficient words corrected by the tip and ring
// voltage gains and offsets.
void CalibrationCorrectedWords(const BrixTestContext *ctx, const uint16_t read[4], uint16_t out[4]);
// The metallic current gain and offset from the two monitor codes (or the
// read-back mismatches, when there were any).
bool CalibrationImtGain(BrixTestContext *ctx);
// The effective tip and ring sense resistances from the resistance step's
// four current codes.
bool CalibrationSenseResistances(BrixTestContext *ctx, const int16_t codes[4]);
// The centre voltage, drive and drive code again from the battery words.
bool CalibrationDriveCode(BrixTestContext *ctx);
// The EMI and tip-ring capacitances from the capacitance step's six codes.
bool CalibrationCapacitances(BrixTestContext *ctx, const int16_t codes[6]);

}  // namespace brix

#endif  // BRIXTEST_MEASURE_CALIBRATION_SCRATCH_H
