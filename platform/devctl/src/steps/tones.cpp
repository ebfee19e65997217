// QX_TEST_ID_TONE_GEN and QX_TEST_ID_UNBAL_TONE: the tones play for the
// record's duration (the tone step's u16 at 0 in 1/8000 s, the unbalanced
// tone's u16 at 8 in 125 us) and the step succeeds; they measure nothing.
#include "../steps.h"
#include "codes.h"

namespace devsim {

namespace {

void ToneGen(const StepCall &call, StepAnswer *out) {
    out->data.assign(8, 0);
    out->durationUs = SampledUs(0, Le16(call.args));
}

void UnbalTone(const StepCall &call, StepAnswer *out) {
    out->data.assign(8, 0);
    out->durationUs = SampledUs(0, Le16(call.args + 8));
}

}  // namespace

extern const StepModel kToneGenStep = {QX_TEST_ID_TONE_GEN, 18, ToneGen, nullptr};
extern const StepModel kUnbalToneStep = {QX_TEST_ID_UNBAL_TONE, 16, UnbalTone, nullptr};

}  // namespace devsim
