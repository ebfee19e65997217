// QX_TEST_ID_AC_RLOOP_PHASE: the metallic AC drive, its currents and the
// phase of the metallic current (ac_loop.h).
#include "ac_loop.h"

namespace devsim {

namespace {

void Answer(const StepCall &call, StepAnswer *out) { AnswerAcLoop(call, true, out); }

}  // namespace

extern const StepModel kAcRloopPhaseStep = {QX_TEST_ID_AC_RLOOP_PHASE, 12, Answer, nullptr};

}  // namespace devsim
