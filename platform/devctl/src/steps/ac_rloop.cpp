// QX_TEST_ID_AC_RLOOP.
#include "../steps.h"

namespace devsim {

extern const StepModel kAcRloopStep = {QX_TEST_ID_AC_RLOOP, 12, nullptr, nullptr};

}  // namespace devsim
