// The frame of every Arno Handler: the screening of the event before the
// test's own states (its completion, the engine's take-over, a state
// outside the test's table), and of a step's and a conclude's completion.
#include "engine.h"

namespace arno {

namespace {}  // namespace

Completion ScreenCompletion(ArnoTestContext *ctx, const TestEventArg *arg, uint32_t accepted) {
    // A null argument or event counts as no completion, so ScreenEvent goes on to its state checks
    // instead of failing.
    if (arg == nullptr || arg->pEvent == nullptr || !IsStepCompletion(*arg->pEvent))
        return Completion::kNone;
    // Word 0 of the result data names the step that completed. Without data the step cannot be
    // matched to lastTestStep, so that is unexpected too.
    if (arg->pResultData == nullptr ||
        testcore::ResultWord(arg->pResultData, 0) != ctx->heap->lastTestStep)
        return Completion::kUnexpected;
    const uint32_t status = testcore::ResultWord(arg->pResultData, 1);
    if (AcceptsStatus(accepted, status)) return Completion::kDone;
    // The device's own status is kept here because ScreenEvent reports only the general
    // QXTL_STATUS_ERROR_QX_TEST.
    ctx->results->area.errorCode = status;
    return Completion::kFailed;
}

Completion ScreenConclude(ArnoTestContext *ctx, const TestEventArg *arg, QxtlStatusType *status) {
    // With kAnyStatus the device's answer is left to JudgeConclude, which applies the running
    // test's own rule.
    const Completion c = ScreenCompletion(ctx, arg, kAnyStatus);
    if (c != Completion::kDone) return c;
    if (ctx->heap->lastTestStep != QX_TEST_ID_CONCLUDE) return Completion::kUnexpected;
    const ConcludeAnswer answer = JudgeConclude(ctx, arg);
    switch (answer.verdict) {
        case ConcludeVerdict::kAccepted:
            return Completion::kDone;
        case ConcludeVerdict::kSentAgain:
            return Completion::kSentAgain;
        case ConcludeVerdict::kRefused:
            break;
    }
    *status = answer.status;
    // *status is written only with kFailed; for the other results the caller must not read it.
    return Completion::kFailed;
}

bool ScreenEvent(ArnoTestContext *ctx, const TestEventArg *arg, uint32_t lastState,
                 QxtlStatusType *status, uint32_t accepted) {
    switch (ScreenCompletion(ctx, arg, accepted)) {
        case Completion::kUnexpected:
            *status = QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
            return true;
        case Completion::kFailed:
            *status = QXTL_STATUS_ERROR_QX_TEST;
            return true;
        default:
            break;
    }
    // Checked before the range, so a taken-over test ends as ABORTED and not as a state outside
    // the table.
    if (ctx->state == ARNO_STATE_TAKEN_OVER) {
        *status = QXTL_STATUS_ABORTED;
        return true;
    }
    // lastState itself is valid: with lastState 4, state 4 passes and state 5 ends the test.
    if (ctx->state > lastState) {
        *status = QXTL_STATUS_ERROR_UNKNOWN;
        return true;
    }
    return false;
}

}  // namespace arno
