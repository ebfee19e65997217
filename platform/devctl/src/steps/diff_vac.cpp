// QX_TEST_ID_DIFF_VAC.
#include "../steps.h"

namespace devsim {

extern const StepModel kDiffVacStep = {QX_TEST_ID_DIFF_VAC, 8, nullptr, nullptr};

}  // namespace devsim
