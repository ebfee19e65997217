// QX_TEST_ID_NOISE: the voice path's noise (voice_path.h) while a tone of
// the record's peak code (i16 at 8) plays, as the u16 RMS code at byte 0
// of the data, after the record's first word of 125 us. The weighting
// filter (u32 at 4) is taken as the scenario's noise level gives it.
#include "../steps.h"
#include "codes.h"
#include "voice_path.h"

namespace devsim {

namespace {

void Answer(const StepCall &call, StepAnswer *out) {
    const int16_t peak = int16_t(Le16(call.args + 8));
    out->data.assign(8, 0);
    out->durationUs = SampledUs(0, Le16(call.args));
    PutI16(out->data, 0, int16_t(NoiseCode(call.model, peak)));
}

}  // namespace

extern const StepModel kNoiseStep = {QX_TEST_ID_NOISE, 11, Answer, nullptr};

}  // namespace devsim
