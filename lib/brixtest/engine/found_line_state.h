// The line state a test finds at its start: read before the test changes
// it, named to the restore machine (the test's saved values) so that an
// error or an abort puts it back, and put back by the self tests once they
// are done with the line. Until the test has read it, there is none to put
// back.
#ifndef BRIXTEST_ENGINE_FOUND_LINE_STATE_H
#define BRIXTEST_ENGINE_FOUND_LINE_STATE_H

#include <cstdint>

#include "engine_internal.h"

namespace brix {

// The scratch word's value while no line state has been read.
inline constexpr uint32_t kNoLineState = 0x80000000u;

// For the test's saved values: the line state read, or none.
inline const uint32_t *FoundLineState(const uint32_t &saved) {
    return saved != kNoLineState ? &saved : nullptr;
}

// For the saved values of a test whose thermal-fault ending leaves the line
// disconnected: the line state read goes back after an error or an abort,
// but not once a thermal fault of the line has come.
inline void NameFoundLineState(RestoreSources *src, const uint32_t &saved) {
    src->lineState = FoundLineState(saved);
    src->lineStateUnlessThermalFault = true;
}

// The saved values of such a test that saves nothing else.
inline RestoreSources FoundLineStateOnly(const uint32_t &saved) {
    RestoreSources src;
    NameFoundLineState(&src, saved);
    return src;
}

// The line state read goes back (nothing when none was read).
inline QxtlStatusType PutFoundLineStateBack(BrixTestContext *ctx, uint32_t saved) {
    if (saved == kNoLineState) return QXTL_STATUS_RUNNING;
    return QxSetLineStateWrapper(ctx, saved);
}

// In a test's Init at top level, after its set-up: once the set-up has
// succeeded, the line state found is read into saved (none when the read
// fails, whose status is returned); a failed set-up's status passes
// through.
inline QxtlStatusType ReadFoundLineState(BrixTestContext *ctx, QxtlStatusType setup,
                                         uint32_t *saved) {
    *saved = kNoLineState;
    if (setup != QXTL_STATUS_RUNNING) return setup;
    const QxtlStatusType st = QxGetLineStateWrapper(ctx, saved);
    if (st != QXTL_STATUS_RUNNING) *saved = kNoLineState;
    return st;
}

}  // namespace brix

#endif  // BRIXTEST_ENGINE_FOUND_LINE_STATE_H
