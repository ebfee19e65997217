// The frame of the tests' Handlers: the start at top level, the shared
// screening, the one rule for a conclude's answer and the ending.
#include "test_frame.h"

namespace brix {

// Its one-byte argument (the very low resistance test's record of four
// bytes begins with the same byte; the device reads only that one).
QxtlStatusType SendPrepare(BrixTestContext *ctx, uint8_t argument) {
    const uint8_t record[1] = {argument};
    return QxTestLineWrapper(ctx, QX_TEST_ID_PREPARE, record);
}

// Takes the result of the caller's own setup and goes on only if that is still
// QXTL_STATUS_RUNNING. A failed setup is returned unchanged, with no test ID recorded and no
// prepare sent.
QxtlStatusType StartAtTopLevel(BrixTestContext *ctx, QxtlStatusType setup, uint32_t testId,
                               uint8_t prepareArgument) {
    if (setup != QXTL_STATUS_RUNNING) return setup;
    ctx->pHeap->runningTestId = testId;
    return SendPrepare(ctx, prepareArgument);
}

// Returns QXTL_STATUS_ERROR_QX_TEST whatever the code is, even for the 0 that Report passes under
// kReportsNoStatus.
QxtlStatusType TestStepError(BrixTestContext *ctx, uint32_t code, uint8_t thermal) {
    ctx->pResults->area.error.errorCode = code;
    ctx->pResults->area.error.thermalFaultDetected = thermal;
    return QXTL_STATUS_ERROR_QX_TEST;
}

QxtlStatusType KeptOrAbortedError(BrixTestContext *ctx, uint32_t kept, uint8_t thermal) {
    // Zero means that nothing was kept, so the error then carries the aborted status: kept 0
    // reports QX_TEST_STATUS_ABORTED, kept 7 reports 7.
    return TestStepError(ctx, kept != 0 ? kept : uint32_t{QX_TEST_STATUS_ABORTED}, thermal);
}

// When this returns true the Handler must return *status at once. When it returns false *status
// has not been written and the event is still to be handled.
bool CompletionStopsHere(const BrixTestHeap *heap, const TestEventArg *arg,
                         QxtlStatusType *status) {
    if (!IsStepCompletion(arg)) return false;
    const uint32_t step = CompletedStep(arg);
    // This check comes before the next one so that a late completion of another step, arriving
    // while the conclude is awaited, is passed over and the test keeps running instead of ending
    // with an unexpected event.
    if (BothAwaitConclude(heap) && step != QX_TEST_ID_CONCLUDE) {
        *status = QXTL_STATUS_RUNNING;
        return true;
    }
    if (NeitherExpectedStep(heap, step)) {
        *status = QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
        return true;
    }
    return false;
}

// Allows one repeat. A first refusal sends the conclude again and yields kSentAgain; a refusal
// with again set yields kRefused and sends nothing. The caller must move to its again state after
// kSentAgain, or each further refusal would send another conclude. With kRefused the status field
// is just a filler, and the caller chooses the outcome from the refusal.
ConcludeAnswer JudgeConclude(BrixTestContext *ctx, const TestEventArg *arg, bool again,
                             const ConcludeRule &rule, const uint8_t *params) {
    if (!IsConcludeCompletion(arg)) return {ConcludeAnswer::kWaiting, QXTL_STATUS_RUNNING, 0};
    const uint32_t status = CompletionStatus(arg);
    if (StatusIn(status, again ? rule.acceptedAgain : rule.accepted))
        return {ConcludeAnswer::kAccepted, QXTL_STATUS_RUNNING, 0};
    if (again) return {ConcludeAnswer::kRefused, QXTL_STATUS_RUNNING, status};
    return {ConcludeAnswer::kSentAgain, QxTestLineWrapper(ctx, QX_TEST_ID_CONCLUDE, params),
            status};
}

// Tells whether Run judges the completion in the present state itself. KeepsRefusedStep then
// stands back, so that a refused conclude gets its repeat instead of starting the error ending.
bool FrameRun::JudgesTheAnswer() const {
    const TestFrame::States &s = frame_.states;
    const bool judgesDone = s.doneAgain != kNoState && (Is(s.done) || Is(s.doneAgain));
    return judgesDone || Is(s.errorConclude) || Is(s.errorConcludeAgain) || Is(s.errorPrepared) ||
           Is(s.errorPutBack);
}

// The normal ending. A nested run leaves the event mask and test mode alone and just reports to
// its parent. At top level the state becomes done before the conclude is sent, so that its
// completion arrives in Done; a test that does not prepare test mode has no completion to wait for
// and ends in this call.
QxtlStatusType FrameRun::Finish() {
    if (!TopLevel()) return EndNested();
    if (frame_.restoresEventMask) {
        const QxtlStatusType st = SetEventMaskWrapper(ctx_, nullptr);
        if (st != QXTL_STATUS_RUNNING) return st;
    }
    state_ = frame_.states.done;
    if (!frame_.preparesTestMode) return EndDone();
    ctx_->pHeap->thermalFaultDelivery = 0;
    return QxTestLineWrapper(ctx_, QX_TEST_ID_CONCLUDE, testConcludeParams);
}

QxtlStatusType FrameRun::Run() {
    const TestFrame::States &s = frame_.states;
    if (Is(s.done) || Is(s.doneAgain)) return Done();
    if (Is(s.nestedDone)) return EndNested();
    if (Is(s.errorEnding)) return BeginErrorEnding();
    if (Is(s.errorConclude) || Is(s.errorConcludeAgain))
        return ErrorConcludeAnswer(Is(s.errorConcludeAgain));
    if (Is(s.errorPrepared)) return PreparedAgain();
    if (Is(s.errorPutBack)) return AfterPutBack();
    return OutsideTheTable(state_, frame_.hasAbortedState);
}

// True means that the caller may finish, and *status is then left unwritten; false means that it
// must return *status. A second refusal also gives true under kInResults, because the status is
// then kept and the test ends with its results.
bool FrameRun::ConcludeAccepted(uint16_t again, const ConcludeRule &rule, const uint8_t *params,
                                QxtlStatusType *status) {
    const ConcludeAnswer a = JudgeConclude(ctx_, arg_, state_ == again, rule, params);
    switch (a.kind) {
        case ConcludeAnswer::kWaiting:
            *status = QXTL_STATUS_RUNNING;
            return false;
        case ConcludeAnswer::kSentAgain:
            // Kept even if the repeat is accepted later. Under kIsTheError, EndDone then still
            // reports this first refusal.
            if (rule.keepsRefusal) Keep(a.refusal);
            state_ = again;
            *status = a.status;
            return false;
        case ConcludeAnswer::kRefused:
            if (frame_.keptStatus == KeptStatus::kInResults) {
                Keep(a.refusal);
                break;
            }
            *status = TestStepError(ctx_, a.refusal, Thermal());
            return false;
        case ConcludeAnswer::kAccepted:
            break;
    }
    return true;
}

void FrameRun::Keep(uint32_t status) {
    if (savedStatus_ != nullptr) *savedStatus_ = status;
}

// Decides whether a kept status becomes the error. Zero and kInResults say no. Otherwise an error
// ending (done false) reports it, while a normal one does so under kIsTheError alone.
bool FrameRun::KeptIsTheError(bool done) const {
    if (Saved() == 0 || frame_.keptStatus == KeptStatus::kInResults) return false;
    return !done || frame_.keptStatus == KeptStatus::kIsTheError;
}

// Looks at completions of the first expected event only. On a refusal it stores the status and
// sets the errorEnding state, but sends nothing: the ending begins when Run is called in that
// state.
bool FrameRun::KeepsRefusedStep(uint32_t accepted) {
    if (!IsStepCompletion(arg_) ||
        CompletedStep(arg_) != ctx_->pHeap->expectedEvents[0].deviceTestId || JudgesTheAnswer())
        return false;
    const uint32_t status = CompletionStatus(arg_);
    if (StatusIn(status, accepted)) return false;
    if (savedStatus_ != nullptr) *savedStatus_ = status;
    state_ = frame_.states.errorEnding;
    return true;
}

// The normal conclude's answer; where the test's screening judges it, the
// answer that reaches this state has been taken.
QxtlStatusType FrameRun::Done() {
    if (frame_.states.doneAgain == kNoState) return EndDone();
    QxtlStatusType st = QXTL_STATUS_RUNNING;
    if (!ConcludeAccepted(frame_.states.doneAgain, frame_.concludeRule, testConcludeParams, &st))
        return st;
    return EndDone();
}

// A kept device test status is the test's error, reported once the test
// has concluded; otherwise the test is done.
QxtlStatusType FrameRun::EndDone() {
    if (KeptIsTheError(true)) return TestStepError(ctx_, Saved(), Thermal());
    return frame_.withResults(ctx_, QXTL_STATUS_DONE);
}

QxtlStatusType FrameRun::EndNested() {
    state_ = frame_.states.nestedDone;
    return frame_.withResults(ctx_, QXTL_NESTED_TEST_DONE);
}

// The steps run in a fixed order: thermal fault delivery off, resources released, line
// disconnected, event mask restored, conclude sent. A checked step that does not return
// QXTL_STATUS_RUNNING stops the ending with its own status before the state moves on.
QxtlStatusType FrameRun::BeginErrorEnding() {
    BrixTestHeap *heap = ctx_->pHeap;
    QxtlStatusType st = QXTL_STATUS_RUNNING;
    heap->thermalFaultDelivery = 0;
    if (frame_.releasesResources && (st = ReleaseTestResources(ctx_)) != QXTL_STATUS_RUNNING)
        return st;
    if (frame_.lineBeforeConclude == LineOnError::kDisconnected &&
        (st = QxSetLineStateWrapper(ctx_, QX_LINE_DISCONNECT)) != QXTL_STATUS_RUNNING)
        return st;
    // In this variant a failed disconnect is ignored, so the conclude is still reached.
    if (frame_.lineBeforeConclude == LineOnError::kDisconnectedUnchecked)
        (void)QxSetLineStateWrapper(ctx_, QX_LINE_DISCONNECT);

    const bool prepared = (heap->restoreFlags & RESTORE_TEST_PREPARED) != 0;
    // A nested run concludes under kAlways, or under kWhenPrepared with the flag set. With
    // kAtTopLevelWhenPrepared it skips the conclude even when prepared, which leaves test mode to
    // its parent.
    const bool concludes =
        frame_.errorConclude == ErrorConclude::kAlways ||
        (frame_.errorConclude == ErrorConclude::kWhenPrepared && prepared) ||
        (TopLevel() &&
         (frame_.errorConclude == ErrorConclude::kAtTopLevel ||
          (frame_.errorConclude == ErrorConclude::kAtTopLevelWhenPrepared && prepared)));
    // No completion will come without a conclude, so the ending has to go on within this call.
    if (!concludes) return AfterErrorConclude();
    if (frame_.restoresMaskBeforeConclude &&
        (st = SetEventMaskWrapper(ctx_, nullptr)) != QXTL_STATUS_RUNNING)
        return st;
    state_ = frame_.states.errorConclude;
    return QxTestLineWrapper(ctx_, QX_TEST_ID_CONCLUDE, frame_.errorConcludeParams);
}

QxtlStatusType FrameRun::ErrorConcludeAnswer(bool again) {
    const ConcludeRule &rule = frame_.errorConcludeRule;
    const ConcludeAnswer a = JudgeConclude(ctx_, arg_, again, rule, frame_.errorConcludeParams);
    switch (a.kind) {
        case ConcludeAnswer::kWaiting:
            return frame_.otherEventAwaitingErrorConclude;
        case ConcludeAnswer::kSentAgain:
            if (rule.keepsRefusal) Keep(a.refusal);
            state_ = frame_.states.errorConcludeAgain;
            return a.status;
        case ConcludeAnswer::kRefused:
            if (frame_.keptStatus == KeptStatus::kInResults) {
                Keep(a.refusal);
                break;
            }
            // This path returns without passing through AfterErrorConclude, so a mask that must be
            // put back has to be restored here.
            if (frame_.restoresMaskOnRefusal) {
                const QxtlStatusType st = SetEventMaskWrapper(ctx_, nullptr);
                if (st != QXTL_STATUS_RUNNING) return st;
            }
            return TestStepError(ctx_, a.refusal, Thermal());
        case ConcludeAnswer::kAccepted:
            break;
    }
    return AfterErrorConclude();
}

QxtlStatusType FrameRun::AfterErrorConclude() {
    if (TopLevel() && frame_.putsBackAfterError != nullptr) {
        bool awaited = false;
        const QxtlStatusType st = frame_.putsBackAfterError(ctx_, &awaited);
        if (st != QXTL_STATUS_RUNNING) return st;
        // Waiting needs a state to wait in. If the test has no errorPutBack state, the ending goes
        // on at once even though awaited was set.
        if (awaited && frame_.states.errorPutBack != kNoState) {
            state_ = frame_.states.errorPutBack;
            return QXTL_STATUS_RUNNING;
        }
    }
    return AfterPutBack();
}

// At top level, once what the test puts back itself is back: the event
// mask, then the report.
QxtlStatusType FrameRun::AfterPutBack() {
    if (TopLevel() && frame_.restoresMaskAfterConclude) {
        const QxtlStatusType st = SetEventMaskWrapper(ctx_, nullptr);
        if (st != QXTL_STATUS_RUNNING) return st;
    }
    if (TopLevel() || frame_.nestedAfterError == NestedAfterError::kReportsTheError)
        return Report();
    if (frame_.nestedAfterError == NestedAfterError::kPreparesAgainThenReports) {
        const QxtlStatusType st = SetEventMaskWrapper(ctx_, nullptr);
        if (st != QXTL_STATUS_RUNNING) return st;
    }
    state_ = frame_.states.errorPrepared;
    // Without an argument of its own the run prepares with 1.
    return SendPrepare(ctx_, prepareArgument_ != nullptr ? *prepareArgument_ : uint8_t{1});
}

// Handles the answer to the prepare sent by AfterPutBack. The two variants that disconnect the
// line go on below; the others report straight away.
QxtlStatusType FrameRun::PreparedAgain() {
    const bool reportsKept =
        frame_.nestedAfterError == NestedAfterError::kPreparesAgainDisconnectsThenReports;
    if (frame_.nestedAfterError != NestedAfterError::kPreparesAgainAsDone && !reportsKept)
        return Report();
    // A run that ends as done for its parent hands the device back in test
    // mode; a device that refuses to go back cannot serve the parent, which
    // then ends with the device's status.
    if (IsStepCompletion(arg_) && !StatusIn(CompletionStatus(arg_), frame_.acceptedStatuses))
        return TestStepError(ctx_, CompletionStatus(arg_), Thermal());
    const QxtlStatusType st = QxSetLineStateWrapper(ctx_, QX_LINE_DISCONNECT);
    if (st != QXTL_STATUS_RUNNING) return st;
    // The kept status is reported after the disconnect, so the line is already disconnected when
    // the parent sees the error.
    if (reportsKept && Saved() != 0) return TestStepError(ctx_, Saved(), Thermal());
    return EndNested();
}

// A kept status takes precedence over the afterThermalFault choices. Those that report aborted, no
// status or done return before the nesting check, so they apply to nested runs as well; the
// remaining ones end a nested run as done and restore the mask at top level.
QxtlStatusType FrameRun::Report() {
    if (KeptIsTheError(false)) return TestStepError(ctx_, Saved(), Thermal());
    if (frame_.afterThermalFault == AfterThermalFault::kReportsAborted)
        return TestStepError(ctx_, QX_TEST_STATUS_ABORTED, Thermal());
    if (frame_.afterThermalFault == AfterThermalFault::kReportsNoStatus)
        return TestStepError(ctx_, 0, Thermal());
    if (frame_.afterThermalFault == AfterThermalFault::kReportsDone) return QXTL_STATUS_DONE;
    if (!TopLevel()) return EndNested();
    QxtlStatusType st = QXTL_STATUS_RUNNING;
    // A test that put the mask back around its conclude has done so.
    if (!frame_.restoresMaskBeforeConclude && !frame_.restoresMaskAfterConclude &&
        (st = SetEventMaskWrapper(ctx_, nullptr)) != QXTL_STATUS_RUNNING)
        return st;
    if (frame_.afterThermalFault == AfterThermalFault::kReportsResultsDisconnected &&
        (st = QxSetLineStateWrapper(ctx_, QX_LINE_DISCONNECT)) != QXTL_STATUS_RUNNING)
        return st;
    // Setting done first lets the completion of the conclude below go through Done, with the same
    // repeat rule as a normal ending.
    state_ = frame_.states.done;
    if (frame_.afterThermalFault == AfterThermalFault::kConcludesAgainThenReportsResults) {
        ctx_->pHeap->thermalFaultDelivery = 0;
        return QxTestLineWrapper(ctx_, QX_TEST_ID_CONCLUDE, testConcludeParams);
    }
    return EndDone();
}

}  // namespace brix
