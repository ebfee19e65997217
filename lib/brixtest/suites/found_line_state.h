// The line state a self test reads before it rings or meters the line:
// put back once the test is done with the line, and named to the restore
// machine (the test's saved values) so that an error or an abort puts it
// back as well. Until the test has read it, there is none to put back.
#ifndef BRIXTEST_SUITES_FOUND_LINE_STATE_H
#define BRIXTEST_SUITES_FOUND_LINE_STATE_H

#include <cstdint>

#include "engine_internal.h"

namespace brix {

// The scratch word's value while no line state has been read.
inline constexpr uint32_t kNoLineState = 0x80000000u;

// For the test's saved values: the line state read, or none.
inline const uint32_t *FoundLineState(const uint32_t &saved) {
    return saved != kNoLineState ? &saved : nullptr;
}

// The line state read goes back (nothing when none was read).
inline QxtlStatusType PutFoundLineStateBack(BrixTestContext *ctx, uint32_t saved) {
    if (saved == kNoLineState) return QXTL_STATUS_RUNNING;
    return QxSetLineStateWrapper(ctx, saved);
}

}  // namespace brix

#endif  // BRIXTEST_SUITES_FOUND_LINE_STATE_H
