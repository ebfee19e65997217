// The status a test gives for the completion of its own conclude:
// QXTL_STATUS_DONE when accepted, QXTL_STATUS_RUNNING while it was sent
// once more, the refusal's status, or QXTL_STATUS_ERROR_UNEXPECTED_EVENT
// for any other event.
#ifndef ARNOTEST_ENGINE_CONCLUDE_STATUS_H
#define ARNOTEST_ENGINE_CONCLUDE_STATUS_H

#include "engine.h"

#pragma GCC visibility push(hidden)

namespace arno {

inline QxtlStatusType ConcludeCompletionStatus(ArnoTestContext *ctx, TestEventArg *arg) {
    QxtlStatusType ends = QXTL_STATUS_RUNNING;
    switch (ScreenConclude(ctx, arg, &ends)) {
        case Completion::kDone:
            return QXTL_STATUS_DONE;
        case Completion::kSentAgain:
            return QXTL_STATUS_RUNNING;
        case Completion::kFailed:
            return ends;
        default:
            return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
    }
}

// The completion of the test's own conclude, then the AC profile for
// afterwards (null: none) once it is accepted: QXTL_STATUS_DONE, or the
// status above, or the profile's failure.
inline QxtlStatusType ConcludedWithProfile(ArnoTestContext *ctx, TestEventArg *arg,
                                           uint8_t *acProfileAfter) {
    const QxtlStatusType s = ConcludeCompletionStatus(ctx, arg);
    if (s != QXTL_STATUS_DONE) return s;
    if (QxtlStatusType p = QxChangeAcProfileWrapper(ctx, acProfileAfter)) return p;
    return QXTL_STATUS_DONE;
}

}  // namespace arno

#pragma GCC visibility pop

#endif
