// QX_TEST_ID_OPEN_VAC.
#include "../steps.h"

namespace devsim {

extern const StepModel kOpenVacStep = {QX_TEST_ID_OPEN_VAC, 12, nullptr, nullptr};

}  // namespace devsim
