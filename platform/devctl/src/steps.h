// The device test steps the simulated board models: one file per step
// under steps/, each defining its StepModel, listed in the table of
// steps.cpp.
#ifndef PLATFORM_DEVCTL_SRC_STEPS_H
#define PLATFORM_DEVCTL_SRC_STEPS_H

#include "devctl_stub.h"
#include "linemodel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace devsim {

// What the device keeps between its steps that is no setting of the line:
// its test buffer, which a raw capture fills and QxReadTestBuf and the
// frequency step read, and the place of the calibration test's steps in the
// calibration sequence (the device cannot see which reference the
// calibration switches in: the board answers by the step's place).
struct StepMemory {
    std::vector<int16_t> testBuffer;
    unsigned calVoltageReadings = 0;  // open-circuit readings of the calibration
    unsigned calCurrentSteps = 0;     // current steps of the calibration
};

// A digit the scenario's subscriber keys (directive `key`): a DTMF key,
// its two tones at one level, or a pulse digit dialled at a rate with a
// share of break.
struct KeyedDigit {
    uint64_t atUs = 0;
    bool pulse = false;
    uint8_t code =
        0;  // the device's digit code: 1 to 9, 10 for 0, 11 *, 12 #, 13 to 15 A to C, 0 D
    double level = -8.0;     // dBm0 of each DTMF tone
    double pps = 10.0;       // pulses per second
    double breakPct = 60.0;  // break share of a pulse, percent
};

// One request of a step, as the device gets it.
struct StepCall {
    const uint8_t *args;  // the step's argument record, argBytes long (never null)
    const LineModel &model;
    const devstub::LineSettings &settings;
    StepMemory &memory;
    // The board's clock and the digits the subscriber keys on it.
    uint64_t nowUs = 0;
    const std::vector<KeyedDigit> *keyed = nullptr;
    // The line's termination (a card whose relays reach other paths on
    // some terminations).
    uint32_t termType = 0;
};

// What a modelled step answers: its device test status, the step data
// after the step and status words, and how long it takes.
struct StepAnswer {
    uint32_t status = QX_TEST_STATUS_SUCCESS;
    std::vector<uint8_t> data;
    uint64_t durationUs = 0;
};

struct StepModel {
    uint32_t step;    // a QX_TEST_ID_ value
    size_t argBytes;  // size of its argument record
    // The board's answer in autonomous mode; null: success with 16 zero
    // bytes of data after the usual 20 ms.
    void (*answer)(const StepCall &call, StepAnswer *out);
    // What the step changes on the device when it succeeds, in both modes;
    // may be null. Its args may be null (a caller that passed none).
    void (*apply)(const uint8_t *args, devstub::LineSettings &settings);
};

// The model of a step; null when the board does not know the step (it
// then succeeds with zero data and changes nothing).
const StepModel *FindStep(uint32_t step);

// Bytes of the argument record the device reads for a step (0: unknown).
size_t StepArgBytes(uint32_t step);

}  // namespace devsim

#endif
