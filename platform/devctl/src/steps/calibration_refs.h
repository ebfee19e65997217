// The board's calibration references, for the steps of the calibration
// test. The calibration switches the references in with relays the device
// does not see, so the board takes the reference a calibration step is
// measured against by the step's place in the calibration sequence, which
// starts again with every prepare:
//
//   open-circuit readings (first byte 1), by place modulo 4:
//     0 tip at 0 V (the 2 kohm reference from tip to ground)
//     1 ring at 0 V (the same from ring)
//     2 tip at the -29.55 V reference
//     3 ring at the -29.55 V reference
//   DC loop steps (first byte 1, after the first reading): the tip-ring short
//   drive current steps, by place modulo 6:
//     0, 1 the sense paths alone (normal, then high gain)
//     2, 4 the 2 kohm reference from tip to ground
//     3, 5 the same from ring
//   null steps: the -29.55 V reference on the lead the step names
//   monitor steps with the internal test register in its calibration
//     drive: the 2550 ohm reference between the leads
//   resistance steps (first byte 1, after the first reading) and
//   capacitance steps (any, after the first reading):
//     nothing but the board's own paths
//
// The references are ideal and sit beyond each lead's connection
// resistance (not its injection resistance); the line is switched off
// while they are in. The device drives a lead at the centre of the line
// plus the step's drive code (150 V full scale), the centre being the one
// its registers give: half the DC parameter word and two thirds of the
// adjusted high battery code, of 150 V.
#ifndef PLATFORM_DEVCTL_SRC_STEPS_CALIBRATION_REFS_H
#define PLATFORM_DEVCTL_SRC_STEPS_CALIBRATION_REFS_H

#include "../steps.h"

namespace devsim {

constexpr double kCalReferenceVolts = -29.55;
constexpr double kCalLeadOhms = 2000.0;     // lead to ground
constexpr double kCalTipRingOhms = 2550.0;  // between the leads

// The board without the line (its elements and sources), as the
// calibration's steps see it.
LineModel BoardOnly(const LineModel &m);

// The voltage at the reference of the next open-circuit calibration
// reading (and the place moves on).
double CalibrationReadingVolts(StepMemory &memory);

// Where the next drive current step of the calibration is measured.
enum class CalLoad { kSensePaths, kTipReference, kRingReference };
CalLoad NextCalibrationCurrentStep(StepMemory &memory);

// A new calibration sequence (a prepare).
void StartCalibrationSequence(StepMemory &memory);

// The calibration sequence has begun since the last prepare: the
// calibration opens with its open-circuit readings (first byte 1), which
// no other test sends. Other tests send the DC loop and resistance steps
// with first byte 1 too; only within the sequence do those measure the
// calibration's references.
inline bool InCalibrationSequence(const StepMemory &memory) {
    return memory.calVoltageReadings > 0;
}

// The centre of the line the device drives about, in volts.
double DriveCentreVolts(const LineModel &m, const devstub::LineSettings &s);

// The voltage a drive code puts on a lead's driver.
double DriveCodeVolts(const LineModel &m, const devstub::LineSettings &s, int16_t code);

}  // namespace devsim

#endif
