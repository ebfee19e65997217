// QX_TEST_ID_3ELE_RES.
#include "../steps.h"

namespace devsim {

extern const StepModel kThreeEleResStep = {QX_TEST_ID_3ELE_RES, 10, nullptr, nullptr};

}  // namespace devsim
