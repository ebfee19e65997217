// Steps that change the device's test mode rather than measure: prepare
// and conclude (test mode on and off; a conclude puts the sense gain back),
// the sense gain, and the battery selection (kept as the device's battery
// switch, which the line model does not follow). A prepare starts the
// calibration's sequence of references again (calibration_refs.h).
#include "../steps.h"
#include "calibration_refs.h"
#include "codes.h"

namespace devsim {

namespace {

void Prepare(const uint8_t *, devstub::LineSettings &s) { s.testPrepared = true; }

void PrepareAnswer(const StepCall &call, StepAnswer *out) {
    StartCalibrationSequence(call.memory);
    out->data.assign(16, 0);
    out->durationUs = 20000;
}

void Conclude(const uint8_t *, devstub::LineSettings &s) {
    s.testPrepared = false;
    s.senseGain = QXBRIX_SENSE_GAIN_0dB_GAIN;
}

void SenseGain(const uint8_t *args, devstub::LineSettings &s) {
    if (args != nullptr) {
        s.senseGain = Le32(args);
    }
}

// Argument record: u32 battery mode, u32 battery selection.
void SetBatteries(const uint8_t *args, devstub::LineSettings &s) {
    if (args != nullptr) {
        s.switchMode = Le32(args);
        s.switchBattery = Le32(args + 4);
    }
}

}  // namespace

extern const StepModel kPrepareStep = {QX_TEST_ID_PREPARE, 1, PrepareAnswer, Prepare};
extern const StepModel kConcludeStep = {QX_TEST_ID_CONCLUDE, 4, nullptr, Conclude};
extern const StepModel kSenseGainStep = {QX_TEST_ID_SET_SENSE_GAIN_BRIX, 4, nullptr, SenseGain};
extern const StepModel kSetBatteriesStep = {QX_TEST_ID_SET_BATTERIES, 8, nullptr, SetBatteries};

}  // namespace devsim
