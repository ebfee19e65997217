// QX_TEST_ID_ARB_1TONE.
#include "../steps.h"

namespace devsim {

extern const StepModel kArb1ToneStep = {QX_TEST_ID_ARB_1TONE, 8, nullptr, nullptr};

}  // namespace devsim
