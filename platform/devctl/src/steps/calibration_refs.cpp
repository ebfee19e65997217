// The board's calibration references and the device's drive centre.
#include "calibration_refs.h"

#include <cmath>

namespace devsim {

namespace {

// A block that is absent or too short reads as 0, so the centre can be worked out before those
// registers are written. Stored words are taken as signed.
int16_t Word(const std::map<uint8_t, std::vector<uint16_t>> &blocks, uint8_t code, size_t i) {
    const auto it = blocks.find(code);
    return it != blocks.end() && it->second.size() > i ? int16_t(it->second[i]) : int16_t(0);
}

}  // namespace

LineModel BoardOnly(const LineModel &m) {
    LineModel b = m;
    b.rTipGround = b.rRingGround = b.rTipRing = 0;
    b.cTipGround = b.cRingGround = b.cTipRing = 0;
    b.openAt = 0;
    b.vDcTip = b.vDcRing = b.vAcTip = b.vAcRing = 0;
    b.offHook = false;
    b.ren = 0;
    return b;
}

// The count moves on with each call, and its first step above zero is what makes
// InCalibrationSequence true.
double CalibrationReadingVolts(StepMemory &memory) {
    const unsigned place = memory.calVoltageReadings++ % 4;
    return place < 2 ? 0.0 : kCalReferenceVolts;
}

// This count is separate from the voltage readings', so the two kinds of step may interleave
// without shifting each other's place.
CalLoad NextCalibrationCurrentStep(StepMemory &memory) {
    const unsigned place = memory.calCurrentSteps++ % 6;
    if (place < 2) {
        return CalLoad::kSensePaths;
    }
    return place % 2 == 0 ? CalLoad::kTipReference : CalLoad::kRingReference;
}

// Clearing the voltage count also ends InCalibrationSequence until the next open-circuit reading.
void StartCalibrationSequence(StepMemory &memory) {
    memory.calVoltageReadings = 0;
    memory.calCurrentSteps = 0;
}

// The sum is in codes of 150 V full scale. With both words 0 and a high battery code of -12000,
// the centre is -8000, or about -36.6 V.
double DriveCentreVolts(const LineModel &m, const devstub::LineSettings &s) {
    const double highCode = std::nearbyint(m.vBatHigh * 32768.0 / ScalesOf(m).vBat);
    const double centre =
        0.5 * Word(s.mailboxes, 0x2D, 2) + (highCode + Word(s.pages, 0xB2, 0)) * 200.0 / 300.0;
    return centre * 150.0 / 32768.0;
}

double DriveCodeVolts(const LineModel &m, const devstub::LineSettings &s, int16_t code) {
    return DriveCentreVolts(m, s) + code * 150.0 / 32768.0;
}

}  // namespace devsim
