// The table of the device test steps the simulated board models. A new
// step is its own file under steps/ defining a StepModel, one line below,
// and its file in CMakeLists.txt.
#include "steps.h"

namespace devsim {

extern const StepModel kPrepareStep, kConcludeStep, kSenseGainStep, kSetBatteriesStep;
extern const StepModel kGenTestStep, kOpenVdcStep, kDcRloopStep, kHookStatusStep;
extern const StepModel kOpenVacStep, kDiffVacStep, kArb1ToneStep;
extern const StepModel kAcRloopStep, kAcRloopPhaseStep, kAltRenStep, kMonitorIvStep;
extern const StepModel kIdcStep, kNullIgndStep, kThreeEleResStep, kThreeEleCapStep;
extern const StepModel kSlopeRenStep;
extern const StepModel kKeypadStep, kDialToneStep;
extern const StepModel kHybridLossStep, kNoiseStep, kSnrQdistStep, kToneGenStep, kUnbalToneStep;
extern const StepModel kAcTransStep;

namespace {

const StepModel *const kSteps[] = {
    &kPrepareStep, &kConcludeStep,  &kSenseGainStep, &kSetBatteriesStep,
    &kGenTestStep, &kOpenVdcStep,   &kDcRloopStep,   &kHookStatusStep,
    // foreign AC voltage
    &kOpenVacStep, &kDiffVacStep,   &kArb1ToneStep,
    // ringer load and monitor
    &kAcRloopStep, &kAcRloopPhaseStep, &kAltRenStep, &kMonitorIvStep,
    // calibration
    &kIdcStep,     &kNullIgndStep,  &kThreeEleResStep, &kThreeEleCapStep,
    // ringer ramps
    &kSlopeRenStep,
    // the subscriber's digits
    &kKeypadStep, &kDialToneStep,
    // voice path
    &kHybridLossStep, &kNoiseStep, &kSnrQdistStep, &kToneGenStep, &kUnbalToneStep, &kAcTransStep,
};

}  // namespace

const StepModel *FindStep(uint32_t step) {
    for (const StepModel *s : kSteps) {
        if (s->step == step) {
            return s;
        }
    }
    return nullptr;
}

size_t StepArgBytes(uint32_t step) {
    const StepModel *s = FindStep(step);
    return s != nullptr ? s->argBytes : 0;
}

}  // namespace devsim
