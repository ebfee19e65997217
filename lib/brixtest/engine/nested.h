// Nested tests: a composite test (the parent) runs the state machines of
// other tests and building blocks (its children) inside its own, on the same
// context, heap and results records. The device events reach a child
// through its parent: the dispatch calls the parent's Handler, which hands
// the event on.
//
// The parent's scratch record holds a selector word, 0 before any child has
// run, the number the parent gave the running child while it runs, and
// that number marked ended (kChildEnded) once it has ended; and the
// parent's own state. The ended child's number stays until the next child
// starts, so that the restore machine still finds the values it saved
// (LastChild) after it failed: its record is not run over before then.
// A child that keeps state between events has a scratch record of its
// own; every scratch record lies at the start of the heap's test area
// (TestScratch), so a parent's record begins with the records of its
// children (a union of them when they run one after another) and keeps its
// own fields after them. The leaf blocks SetEvMasks and ReadBatt have no
// record: they run on the context's state word, so a parent that runs them
// keeps its own state in its record.
//
// A child ends with QXTL_NESTED_TEST_DONE once it has written its outputs
// (into the shared result area, or the heap fields its description names);
// the parent copies what it needs before it starts another child or writes
// its own results. Any other final status of a child (an error) goes up as
// the parent's status unless the parent takes an error ending of its own.
//
// How a composite uses it:
//
//   enum : uint32_t { kRunEvMasks = 1, kRunRegisters = 2, kRunOther = 3 };
//   constexpr NestedChild kChildRows[] = {
//       {kRunEvMasks, QxtlSetEvMasksHandler},
//       {kRunRegisters, QxtlReadBattHandler},
//       {kRunOther, QxtlOtherHandler},
//   };
//   constexpr NestedChildren kChildren{kChildRows};
//
//   QxtlStatusType MyTestHandler(BrixTestContext *ctx, TestEventArg *arg) {
//       MyScratch &s = TestScratch<MyScratch>(ctx->pHeap);
//       NestedStep step = kChildren.Forward(ctx, arg, s.child);
//       if (step.Returns()) return step.Status();   // the child waits, or failed
//       if (step.NoChild() && IsThermalFaultEvent(arg)) return QXTL_STATUS_RUNNING;
//       for (;;) {
//           switch (s.state) {
//           case kEventMask:
//               s.state = kReadRegisters;  // where the parent goes on once the child ends
//               step = kChildren.StartSetEvMasks(ctx, arg, s.child, kRunEvMasks,
//                                                RunsAtTopLevel(ctx, kMyTestId));
//               if (step.Returns()) return step.Status();
//               continue;                  // nothing to run, or the child ended at once
//           case kReadRegisters:
//               s.state = kDrive;
//               step = kChildren.StartReadBatt(ctx, arg, s.child, kRunRegisters);
//               if (step.Returns()) return step.Status();
//               continue;
//           case kDrive:
//               ...                        // regSnapshot is valid here
//
// A test whose only children are those two blocks uses kOpeningBlocks as
// its list, with kRunSetEvMasks and kRunReadBatt, and runs the two one after
// the other with StartPreamble. Other children start the same way with
// Start, given the status of their set-up entry point:
//
//               step = kChildren.Start(ctx, arg, s.child, kRunOther, QxtlOtherVariableInit(ctx,
//               ...));
//
// Start gives the child the event in hand at once, so that it sends its
// first request in the same call. A child whose set-up entry point already
// sent that request (as QxtlGetRefVoltageStart does) is recorded with
// Await instead; its first event is that request's answer.
//
// A test that can run nested claims the heap in its Init at top level
// (runningTestId := its ID). At top level it prepares and concludes the
// device's test mode itself, runs SetEvMasks itself and puts the event mask
// back at its end; nested it leaves all that to the top-level test.
// EndOfTest gives the status it ends with in either case.
#ifndef BRIXTEST_ENGINE_NESTED_H
#define BRIXTEST_ENGINE_NESTED_H

#include <cstddef>
#include <cstdint>

#include "engine_internal.h"

namespace brix {

using NestedHandlerFn = QxtlStatusType (*)(BrixTestContext *, TestEventArg *);

// The mark of a selector whose child has ended.
inline constexpr uint32_t kChildEnded = 0x80000000u;

// The child that runs, or ran last (0: none yet): the one whose record
// holds the values the restore machine reads, whether it still runs, has
// ended or has failed.
inline constexpr uint32_t LastChild(uint32_t selector) { return selector & ~kChildEnded; }

// True while a child runs.
inline constexpr bool ChildRuns(uint32_t selector) {
    return selector != 0 && (selector & kChildEnded) == 0;
}

// A child of a composite: the number the parent's selector holds while the
// child runs (never 0) and the child's Handler.
struct NestedChild {
    uint32_t selector;
    NestedHandlerFn handler;
};

// What the parent does with the event in hand after the nested machinery
// has seen it.
class NestedStep {
  public:
    // No child ran: the parent's own states take the event.
    static constexpr NestedStep NoChildRunning() {
        return NestedStep(Kind::NoChild, QXTL_STATUS_RUNNING);
    }
    // The child ended with QXTL_NESTED_TEST_DONE: the parent goes on with
    // its next state in the same call, with the same event.
    static constexpr NestedStep ChildEnded() {
        return NestedStep(Kind::ChildDone, QXTL_STATUS_RUNNING);
    }
    // The parent returns this status as it is.
    static constexpr NestedStep Return(QxtlStatusType status) {
        return NestedStep(Kind::Return, status);
    }

    constexpr bool Returns() const { return kind_ == Kind::Return; }
    constexpr bool NoChild() const { return kind_ == Kind::NoChild; }
    constexpr bool ChildDone() const { return kind_ == Kind::ChildDone; }
    constexpr QxtlStatusType Status() const { return status_; }

  private:
    enum class Kind { NoChild, ChildDone, Return };
    constexpr NestedStep(Kind kind, QxtlStatusType status) : kind_(kind), status_(status) {}
    Kind kind_;
    QxtlStatusType status_;
};

// The children a composite can run, listed once; the parent's Handler
// forwards events and starts children through it.
class NestedChildren {
  public:
    template <std::size_t N>
    constexpr explicit NestedChildren(const NestedChild (&rows)[N]) : rows_(rows), count_(N) {}

    // At the start of every call of the parent's Handler: hands the event
    // to the running child, if any. The selector is marked ended once the
    // child has ended, with QXTL_NESTED_TEST_DONE or with any other final
    // status, so that a parent taking its own error ending gives it no more
    // events.
    NestedStep Forward(BrixTestContext *ctx, TestEventArg *arg, uint32_t &selector) const;

    // Runs the child `which` from its first step: setupStatus is what the
    // child's set-up entry point (VariableInit or InitNested) returned just
    // before; a failure is the parent's status. Otherwise the child's Handler
    // gets the event in hand at once.
    NestedStep Start(BrixTestContext *ctx, TestEventArg *arg, uint32_t &selector, uint32_t which,
                     QxtlStatusType setupStatus) const;

    // Start, with the child's end taken in the same call: on
    // QXTL_NESTED_TEST_DONE done() copies its outputs, on
    // QXTL_STATUS_ERROR_QX_TEST failed() keeps its error for the parent's
    // own error ending; the parent goes on at once after either. True with
    // *status when the parent returns that (the child waits, its set-up
    // failed, or another error).
    template <class Done, class Failed>
    bool StartTaking(BrixTestContext *ctx, TestEventArg *arg, uint32_t &selector, uint32_t which,
                     QxtlStatusType setupStatus, Done done, Failed failed,
                     QxtlStatusType *status) const {
        const NestedStep step = Start(ctx, arg, selector, which, setupStatus);
        if (step.ChildDone()) {
            done();
            return false;
        }
        if (setupStatus == QXTL_STATUS_RUNNING && step.Status() == QXTL_STATUS_ERROR_QX_TEST) {
            failed();
            return false;
        }
        *status = step.Status();
        return true;
    }

    // Forward, with the child's end taken as StartTaking takes it:
    // done(which) or failed(which), after which the parent's states go on
    // with the same event (ChildDone). Returns() when the parent returns the
    // status as it is; NoChild() when no child runs.
    template <class Done, class Failed>
    NestedStep ForwardTaking(BrixTestContext *ctx, TestEventArg *arg, uint32_t &selector, Done done,
                             Failed failed) const {
        const uint32_t running = selector;
        const NestedStep step = Forward(ctx, arg, selector);
        if (step.ChildDone()) {
            done(running);
        } else if (step.Returns() && ChildRuns(running) &&
                   step.Status() == QXTL_STATUS_ERROR_QX_TEST) {
            failed(running);
            return NestedStep::ChildEnded();
        }
        return step;
    }

    // The two blocks most tests open with, each listed among the parent's
    // children as `which`. SetEvMasks runs only for a test at top level
    // (nested, the top-level test has set the event mask up); ReadBatt only
    // while this test's register snapshot is not valid, so the registers are
    // read once per test. Where the block is not needed the parent goes on
    // at once, as after a child that has ended.
    NestedStep StartSetEvMasks(BrixTestContext *ctx, TestEventArg *arg, uint32_t &selector,
                               uint32_t which, bool topLevel) const;
    NestedStep StartReadBatt(BrixTestContext *ctx, TestEventArg *arg, uint32_t &selector,
                             uint32_t which) const;

    // The preamble of a test that opens with both blocks, listed as
    // kRunSetEvMasks and kRunReadBatt: in its first state SetEvMasks, in the
    // state `registers` ReadBatt; the parent's state moves on to
    // `registers`, then to `next`, and the parent calls this in both.
    NestedStep StartPreamble(BrixTestContext *ctx, TestEventArg *arg, uint32_t &selector,
                             uint16_t &state, uint16_t registers, uint16_t next,
                             bool topLevel) const;

    // Records the child `which` as running when its set-up entry point has
    // itself sent the first request (startStatus 0); the answer is the first
    // event it gets. Returns the parent's status: 0 to wait, or the failure.
    QxtlStatusType Await(uint32_t &selector, uint32_t which, QxtlStatusType startStatus) const;

  private:
    const NestedChild *Find(uint32_t selector) const;

    const NestedChild *rows_;
    std::size_t count_;
};

// The children of a test that runs only the blocks it opens with:
// selector 1 SetEvMasks, 2 ReadBatt.
enum : uint32_t { kRunSetEvMasks = 1, kRunReadBatt = 2 };
extern const NestedChildren kOpeningBlocks;

// A thermal-fault event of the line. The leaf blocks, and the tests whose
// description says so while no child runs, return 0 for one.
inline bool IsThermalFaultEvent(const TestEventArg *arg) {
    return EventIs(arg, QX_EVCAT_FAULT, QX_LINE_EVID_THERM_FLT);
}

// True when the test with this ID claimed the heap at top level.
inline bool RunsAtTopLevel(const BrixTestContext *ctx, uint32_t testId) {
    return ctx->pHeap->runningTestId == testId;
}

// What a test that can run nested ends with where it is done: DONE at top
// level, QXTL_NESTED_TEST_DONE under a parent.
inline QxtlStatusType EndOfTest(const BrixTestContext *ctx, uint32_t testId) {
    return RunsAtTopLevel(ctx, testId) ? QXTL_STATUS_DONE : QXTL_NESTED_TEST_DONE;
}

// The result data of an answer, or nullptr for an event that carries none
// (such an event is not the answer a state waits for).
inline const uint8_t *AnswerData(const TestEventArg *arg) {
    return arg != nullptr ? static_cast<const uint8_t *>(arg->pResultData) : nullptr;
}

}  // namespace brix

#endif  // BRIXTEST_ENGINE_NESTED_H
