// QX_TEST_ID_HYBRID_LOSS: a tone of the record's frequency (u16 Hz at 2)
// and peak code (i16 at 4) into the line for the record's first word of
// 125 us; the RMS code of the echo the hybrid returns (voice_path.h) as the
// u16 at byte 0 of the data.
#include "../steps.h"
#include "voice_path.h"

namespace devsim {

namespace {

void Answer(const StepCall &call, StepAnswer *out) { AnswerTone(call, out, EchoRatio); }

}  // namespace

extern const StepModel kHybridLossStep = {QX_TEST_ID_HYBRID_LOSS, 7, Answer, nullptr};

}  // namespace devsim
