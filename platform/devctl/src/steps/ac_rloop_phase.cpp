// QX_TEST_ID_AC_RLOOP_PHASE.
#include "../steps.h"

namespace devsim {

extern const StepModel kAcRloopPhaseStep = {QX_TEST_ID_AC_RLOOP_PHASE, 12, nullptr, nullptr};

}  // namespace devsim
