// QX_TEST_ID_AC_RLOOP: the metallic AC drive and its currents (ac_loop.h).
#include "ac_loop.h"

namespace devsim {

namespace {

void Answer(const StepCall &call, StepAnswer *out) { AnswerAcLoop(call, false, out); }

}  // namespace

extern const StepModel kAcRloopStep = {QX_TEST_ID_AC_RLOOP, 12, Answer, nullptr};

}  // namespace devsim
