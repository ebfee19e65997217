// The multi test's capacitance phase (states 59 to 74).
//
// Placeholder until the capacitance phase lands: this file belongs to the
// capacitance phase's own change, which replaces it whole.
#include "multi_test_scratch.h"

namespace brix {

QxtlStatusType MultiCapacitanceStates(BrixTestContext *, TestEventArg *, MultiTestScratch *,
                                      bool *atOnce) {
    *atOnce = false;
    return QXTL_STATUS_ERROR_UNKNOWN;
}

}  // namespace brix
