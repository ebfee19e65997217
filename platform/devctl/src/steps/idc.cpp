// QX_TEST_ID_IDC.
#include "../steps.h"

namespace devsim {

extern const StepModel kIdcStep = {QX_TEST_ID_IDC, 8, nullptr, nullptr};

}  // namespace devsim
