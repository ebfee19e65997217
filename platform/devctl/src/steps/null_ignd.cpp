// QX_TEST_ID_NULL_IGND.
#include "../steps.h"

namespace devsim {

extern const StepModel kNullIgndStep = {QX_TEST_ID_NULL_IGND, 10, nullptr, nullptr};

}  // namespace devsim
