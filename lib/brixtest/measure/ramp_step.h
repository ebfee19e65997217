// The linear ramp between the leads, QX_TEST_ID_SLOPE_REN, as the ringer
// measurement and the non-linear termination block send it.
#ifndef BRIXTEST_MEASURE_RAMP_STEP_H
#define BRIXTEST_MEASURE_RAMP_STEP_H

#include "linetest/brix_ringer.h"
#include "step_records.h"

namespace brix {

// Sends the ramp with its record built byte by byte.
QxtlStatusType SendSlopeRen(BrixTestContext *ctx, const SlopeRenArgs &args);

}  // namespace brix

#endif  // BRIXTEST_MEASURE_RAMP_STEP_H
