// Device test steps computed from the line model.
#ifndef PLATFORM_DEVCTL_SRC_STEPS_H
#define PLATFORM_DEVCTL_SRC_STEPS_H

#include "linemodel.h"

#include <cstdint>
#include <vector>

namespace devsim {

// What a modelled step answers: its status, the step data after the step
// and status words, and how long it takes.
struct StepAnswer {
    uint32_t status;
    std::vector<uint8_t> data;
    uint64_t durationUs;
};

// False when the step is not modelled (the caller answers it plainly).
// args may be null; senseGain is the device's present QXBRIX_SENSE_GAIN_.
bool ModelStep(uint32_t step, const uint8_t *args, const LineModel &m, uint32_t senseGain,
               StepAnswer *out);

}  // namespace devsim

#endif
