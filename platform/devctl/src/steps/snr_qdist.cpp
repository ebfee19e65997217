// QX_TEST_ID_SNR_QDIST: a tone of the record's peak code (i16 at 2) for
// its first word of 125 us; the RMS code of the noise and distortion with
// it (voice_path.h) at byte 0 of the data, the tone's own at byte 2.
#include "../steps.h"
#include "codes.h"
#include "voice_path.h"

namespace devsim {

namespace {

void Answer(const StepCall &call, StepAnswer *out) {
    const int16_t peak = int16_t(Le16(call.args + 2));
    out->data.assign(8, 0);
    out->durationUs = SampledUs(0, Le16(call.args));
    PutI16(out->data, 0, int16_t(NoiseCode(call.model, peak)));
    PutI16(out->data, 2, int16_t(RmsCodeOfPeak(peak)));
}

}  // namespace

extern const StepModel kSnrQdistStep = {QX_TEST_ID_SNR_QDIST, 5, Answer, nullptr};

}  // namespace devsim
