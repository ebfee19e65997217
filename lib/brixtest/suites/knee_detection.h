// What the detection tests that look for a knee element (an electronic
// ringer, a CPE splitter) share: the hook check before they drive the line,
// and the non-linear termination block's findings copied into their results.
#ifndef BRIXTEST_SUITES_KNEE_DETECTION_H
#define BRIXTEST_SUITES_KNEE_DETECTION_H

#include "engine_internal.h"
#include "linetest/brix_ringer.h"
#include "step_records.h"

namespace brix {

// The line active, then the hook-status step.
QxtlStatusType SendHookCheck(BrixTestContext *ctx);

// The hook-status step's answer: the line is off hook (its result byte
// after the echoed step and the test status is 1).
inline bool AnswersOffHook(const TestEventArg *arg) { return ResultU8(arg, 8) == 1; }

// The block's knee, capacitance and resistance and its two flags, from the
// result area into a test's results image.
template <class Image>
void TakeKneeFindings(const BrixTestResults *results, Image &image) {
    const auto &r = *reinterpret_cast<const QxtlNonLinearTermResultsType *>(results->area.bytes);
    image.rab = r.rab;
    image.cab = r.cab;
    image.zenerVoltage = r.zenerVoltage;
    image.invalidSignature = r.invalidSignature;
    image.invalidVoltageRange = r.invalidVoltageRange;
}

}  // namespace brix

#endif  // BRIXTEST_SUITES_KNEE_DETECTION_H
