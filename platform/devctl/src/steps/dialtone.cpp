// QX_TEST_ID_DIALTONE: the device's dial-tone detector (dial_tone.h). The
// board answers it as it listens, on its clock: its events and completion
// are worked out when they come due, not here.
#include "../steps.h"

namespace devsim {

extern const StepModel kDialToneStep = {QX_TEST_ID_DIALTONE, 13, nullptr, nullptr};

}  // namespace devsim
