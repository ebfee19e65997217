// A ramp's capture made by hand for the tests of the knee search: quiet
// until the onset, a charging current of 200 codes, and 10000 codes more
// from the ramp's sample `knee` on; queued as the answer of the next ramp
// step, which leaves it in the device's test buffer.
#ifndef BRIXTEST_TESTS_KNEE_CAPTURE_H
#define BRIXTEST_TESTS_KNEE_CAPTURE_H

#include <vector>

#include "devctl_stub.h"

namespace brixtest_tests {

inline void QueueKneeCapture(unsigned knee, unsigned onset = 40, unsigned length = 4224) {
    std::vector<int16_t> x(length, 0);
    for (unsigned k = onset; k < length; ++k) x[k] = k >= onset + knee ? 10200 : 200;
    devstub::Reply r;
    r.samples = x;
    devstub::QueueTestAnswer(QX_TEST_ID_SLOPE_REN, r);
}

}  // namespace brixtest_tests

#endif  // BRIXTEST_TESTS_KNEE_CAPTURE_H
