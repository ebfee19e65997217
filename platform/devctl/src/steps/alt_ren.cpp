// QX_TEST_ID_ALT_REN.
#include "../steps.h"

namespace devsim {

extern const StepModel kAltRenStep = {QX_TEST_ID_ALT_REN, 4, nullptr, nullptr};

}  // namespace devsim
