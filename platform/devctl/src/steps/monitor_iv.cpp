// QX_TEST_ID_MONITOR_IV.
#include "../steps.h"

namespace devsim {

extern const StepModel kMonitorIvStep = {QX_TEST_ID_MONITOR_IV, 16, nullptr, nullptr};

}  // namespace devsim
