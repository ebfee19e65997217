// The nested-test protocol: starting a child, handing it the events and
// telling its parent when it has ended.
#include "nested.h"
#include "linetest/brix_blocks.h"

namespace brix {

namespace {
constexpr NestedChild kOpeningBlockRows[] = {
    {kRunSetEvMasks, QxtlSetEvMasksHandler},
    {kRunReadBatt, QxtlReadBattHandler},
};
}  // namespace

// Keeps a pointer to the rows, not a copy, so the table needs static storage.
const NestedChildren kOpeningBlocks{kOpeningBlockRows};

// Expects a number without the kChildEnded mark; a marked one matches no row here.
const NestedChild *NestedChildren::Find(uint32_t selector) const {
    if (selector == 0) return nullptr;
    for (std::size_t i = 0; i < count_; ++i)
        if (rows_[i].selector == selector) return &rows_[i];
    return nullptr;
}

NestedStep NestedChildren::Forward(BrixTestContext *ctx, TestEventArg *arg,
                                   uint32_t &selector) const {
    if (!ChildRuns(selector)) return NestedStep::NoChildRunning();
    const NestedChild *child = Find(selector);
    if (child == nullptr) {
        // A selector this parent never set: its records are not what it
        // left there.
        selector = 0;
        return NestedStep::Return(QXTL_STATUS_ERROR_UNKNOWN);
    }
    const QxtlStatusType status = child->handler(ctx, arg);
    if (status == QXTL_STATUS_RUNNING) return NestedStep::Return(QXTL_STATUS_RUNNING);
    // Marked only after the RUNNING check, so a waiting child keeps getting events. Selector 1
    // becomes 0x80000001: ChildRuns is now false, while LastChild still gives 1.
    selector |= kChildEnded;
    if (status == QXTL_NESTED_TEST_DONE) return NestedStep::ChildEnded();
    return NestedStep::Return(status);
}

NestedStep NestedChildren::Start(BrixTestContext *ctx, TestEventArg *arg, uint32_t &selector,
                                 uint32_t which, QxtlStatusType setupStatus) const {
    if (Find(which) == nullptr) return NestedStep::Return(QXTL_STATUS_ERROR_UNKNOWN);
    if (setupStatus != QXTL_STATUS_RUNNING) return NestedStep::Return(setupStatus);
    // Set only once both checks have passed, so after a failed set-up the selector still names the
    // previous child.
    selector = which;
    return Forward(ctx, arg, selector);
}

NestedStep NestedChildren::StartSetEvMasks(BrixTestContext *ctx, TestEventArg *arg,
                                           uint32_t &selector, uint32_t which,
                                           bool topLevel) const {
    if (!topLevel) return NestedStep::ChildEnded();
    // The set-up call is an argument and so runs first, resetting the context's state word before
    // Forward calls the Handler.
    return Start(ctx, arg, selector, which, QxtlSetEvMasksVariableInit(ctx));
}

NestedStep NestedChildren::StartReadBatt(BrixTestContext *ctx, TestEventArg *arg,
                                         uint32_t &selector, uint32_t which) const {
    if (SavedPelkCRCValid(ctx)) return NestedStep::ChildEnded();
    return Start(ctx, arg, selector, which, QxtlReadBattVariableInit(ctx));
}

NestedStep NestedChildren::StartPreamble(BrixTestContext *ctx, TestEventArg *arg,
                                         uint32_t &selector, uint16_t &state, uint16_t registers,
                                         uint16_t next, bool topLevel) const {
    // Any state other than `registers` counts as the first one, so the parent must call this in
    // its two opening states only. With test 305's numbers the state goes from 0 to 1, then to 2.
    // It moves before the child starts because the child may wait, and the parent later resumes
    // from the stored state.
    if (state != registers) {
        state = registers;
        return StartSetEvMasks(ctx, arg, selector, kRunSetEvMasks, topLevel);
    }
    state = next;
    return StartReadBatt(ctx, arg, selector, kRunReadBatt);
}

// Unlike Start, this does not call the Handler: the event in hand is not the answer to the request
// just sent, and the child would take it for one.
QxtlStatusType NestedChildren::Await(uint32_t &selector, uint32_t which,
                                     QxtlStatusType startStatus) const {
    if (Find(which) == nullptr) return QXTL_STATUS_ERROR_UNKNOWN;
    if (startStatus != QXTL_STATUS_RUNNING) return startStatus;
    selector = which;
    return QXTL_STATUS_RUNNING;
}

}  // namespace brix
