// QX_TEST_ID_AC_TRANS: a tone into the line (the hybrid-loss step's record)
// and the RMS code of the level it reaches the line with (voice_path.h).
#include "../steps.h"
#include "voice_path.h"

namespace devsim {

namespace {

void Answer(const StepCall &call, StepAnswer *out) { AnswerTone(call, out, TransmissionRatio); }

}  // namespace

extern const StepModel kAcTransStep = {QX_TEST_ID_AC_TRANS, 7, Answer, nullptr};

}  // namespace devsim
