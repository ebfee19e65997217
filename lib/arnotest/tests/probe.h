// The probe test that every row of the engine tests' own table runs: its
// Init and Handler are what the running case sets here, so a case writes
// the small test whose handling by the engine it looks at.
#ifndef ARNOTEST_TESTS_PROBE_H
#define ARNOTEST_TESTS_PROBE_H

#include <functional>

#include "engine.h"

namespace arnotest_tests {

struct Probe {
    std::function<QxtlStatusType(ArnoTestContext *)> init;
    std::function<QxtlStatusType(ArnoTestContext *, TestEventArg *)> handler;
    unsigned handled = 0;  // events that reached the Handler
};
// The running case's probe (a fresh one per case: Reset).
Probe &TheProbe();
void ResetProbe();

// The input record of the rows with a second line: the typed pointer field
// after a word, as the tests that switch another line's test bus have it.
struct SecondLineInput {
    uint32_t mode;
    QxLineContext *otherLine;
};

// The input record of the rows with profiles for afterwards.
struct ProfilesInput {
    uint8_t *acAfter;
    uint8_t *ringAfter;
};

// Rows of the table with facts of their own.
constexpr uint32_t kStrictConcludeRow = 0;  // refused conclude sent once more
constexpr uint32_t kRelayKeptRow = 4;       // DONE may leave the relay changed
constexpr uint32_t kSecondLineRow = 28;     // holds another line's test bus
constexpr uint32_t kNoInputRow = 10;
constexpr uint32_t kProfilesRow = 2;  // applies profiles when it is over

}  // namespace arnotest_tests

#endif
