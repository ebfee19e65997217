// QX_TEST_ID_3ELE_CAP.
#include "../steps.h"

namespace devsim {

extern const StepModel kThreeEleCapStep = {QX_TEST_ID_3ELE_CAP, 16, nullptr, nullptr};

}  // namespace devsim
