// The frame every test's Handler is built in. A test's own file holds what
// is its own (its set-up, its measuring states, its screening of the
// device's answers); the frame holds what the tests share:
//
//  - the start at top level: the test claims the heap and prepares the
//    device's test mode (StartAtTopLevel, SendPrepare);
//  - the pieces of the screening that tests share: device test statuses as
//    sets, the two checks of a step's completion, thermal-fault events;
//  - the one rule for the answer to a conclude (JudgeConclude), for every
//    test and the restore machine: a refused conclude is sent once more, and
//    a second refusal ends the test with QXTL_STATUS_ERROR_QX_TEST and the
//    device's status; what a refusal is, each test's accepted statuses say
//    (ConcludeRule: most tests take the answer as they take their steps'),
//    and whether a refusal is kept as the test's own status, each test's
//    rule and frame say;
//  - the ending (TestFrame, FrameRun): at top level the event mask put back
//    and the test mode concluded before DONE, nested NESTED_DONE at once;
//    after a refused step or a thermal fault the error ending with its
//    abort conclude and, nested, the device prepared again for the parent;
//  - the tail: the states outside a test's own table.
//
// A test describes its ending once, in a constant TestFrame: the states of
// the ending in the test's own numbering, and an option for every way its
// ending differs from the others. Its Handler starts the normal ending from
// its last state with `return frame.Finish();` and leaves every state that
// is not its own to the frame: `default: return frame.Run();`.
#ifndef BRIXTEST_ENGINE_TEST_FRAME_H
#define BRIXTEST_ENGINE_TEST_FRAME_H

#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "engine_internal.h"
#include "nested.h"
#include "step_records.h"

namespace brix {

// ---- start ----------------------------------------------------------------

// The prepare step that puts the device into test mode, with its one-byte
// argument (1 for nearly every test).
QxtlStatusType SendPrepare(BrixTestContext *ctx, uint8_t argument = 1);

// The start of a test run at top level: once its set-up has accepted the
// inputs (setup is RUNNING), it is the running test and the device is
// prepared; otherwise the set-up's status.
QxtlStatusType StartAtTopLevel(BrixTestContext *ctx, QxtlStatusType setup, uint32_t testId,
                               uint8_t prepareArgument = 1);

// ---- device test statuses -------------------------------------------------

// A set of device test statuses, bit n for status n (the statuses run
// from 0 to 30).
constexpr uint32_t StatusSet(std::initializer_list<uint32_t> statuses) {
    uint32_t set = 0;
    for (uint32_t s : statuses) set |= 1u << s;
    return set;
}
inline bool StatusIn(uint32_t status, uint32_t set) {
    return status < 32 && ((set >> status) & 1u) != 0;
}

// The error detail of status QXTL_STATUS_ERROR_QX_TEST.
QxtlStatusType TestStepError(BrixTestContext *ctx, uint32_t code, uint8_t thermal);
// The error of a run that ends with the device test status it kept, or
// with QX_TEST_STATUS_ABORTED where it kept none (a thermal fault).
QxtlStatusType KeptOrAbortedError(BrixTestContext *ctx, uint32_t kept, uint8_t thermal);

// The error detail a nested test ended with (QXTL_STATUS_ERROR_QX_TEST),
// kept by its parent for the parent's own error ending.
inline void KeepErrorDetail(const BrixTestContext *ctx, uint32_t &code, uint8_t &thermal) {
    code = ctx->pResults->area.error.errorCode;
    thermal = ctx->pResults->area.error.thermalFaultDetected;
}

// ---- screening --------------------------------------------------------------

// A thermal-fault event of the line: bit 0 of its data tells a fault that
// has come (raised) from one that has gone (cleared).
enum class ThermalFault { kNone, kCleared, kRaised };
inline ThermalFault ThermalFaultOf(const TestEventArg *arg) {
    if (!IsThermalFaultEvent(arg)) return ThermalFault::kNone;
    return (arg->pEvent->eventData & 1u) != 0 ? ThermalFault::kRaised : ThermalFault::kCleared;
}

// The two checks of a step's completion that the measurements make before
// their states run: while both expected events await the conclude of an
// abort, the completion of another step is ignored (RUNNING); a completion
// of a step neither expected event names is unexpected. True with *status
// when the Handler returns it.
bool CompletionStopsHere(const BrixTestHeap *heap, const TestEventArg *arg, QxtlStatusType *status);

// ---- the answer to a conclude -----------------------------------------------

// What a test takes as the conclude's success: the statuses of the first
// answer and of the answer to the conclude sent once more. A test that
// keeps a refusal keeps the first refused status as its own (the kept
// status of its FrameRun) before the conclude goes once more, so that the
// test ends with it even when the device takes the second conclude.
struct ConcludeRule {
    uint32_t accepted;
    uint32_t acceptedAgain;
    bool keepsRefusal = false;
};

// The answer of a test that looks at none: whatever status it brings, the
// conclude is done.
inline constexpr ConcludeRule kAnyConcludeAnswer{~0u, ~0u};

// The answer taken as the test's steps' answers are: accepted the statuses
// after which its steps go on, the first time and the second.
constexpr ConcludeRule AcceptedAsSteps(uint32_t accepted, bool keepsRefusal = false) {
    return {accepted, accepted, keepsRefusal};
}

// A conclude with the abort record, sent by a test that ends early and by
// the restore machine: success and aborted are taken, and the second time
// line not ready as well.
inline constexpr ConcludeRule kAbortConcludeRule{
    StatusSet({QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_ABORTED}),
    StatusSet({QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_LINE_NOT_READY, QX_TEST_STATUS_ABORTED})};

// A conclude with the normal record, at a test's normal end: success only.
inline constexpr ConcludeRule kNormalConcludeRule{StatusSet({QX_TEST_STATUS_SUCCESS}),
                                                  StatusSet({QX_TEST_STATUS_SUCCESS})};

struct ConcludeAnswer {
    enum Kind {
        kWaiting,    // the event in hand is no conclude's completion
        kAccepted,   // the conclude is done
        kSentAgain,  // refused the first time (refusal): the same conclude sent once
                     // more (status)
        kRefused,    // refused again: the test ends with refusal as its error
    } kind;
    QxtlStatusType status;
    uint32_t refusal;
};

// The one rule for the answer to a conclude: an accepted answer ends the
// wait; a refused one sends the same conclude (params) once more; refused
// again, the test ends instead of concluding again and again. again tells
// which of the two answers the event in hand is awaited as.
ConcludeAnswer JudgeConclude(BrixTestContext *ctx, const TestEventArg *arg, bool again,
                             const ConcludeRule &rule, const uint8_t *params);

// ---- the ending ---------------------------------------------------------------

inline constexpr uint16_t kNoState = 0xFFFF;
// The state of a test that its Handler answers with QXTL_STATUS_ABORTED.
inline constexpr uint32_t kAbortedState = 32767;

// The line before the error ending's conclude.
enum class LineOnError {
    kKept,
    kDisconnected,           // a refused line-state change ends the test
    kDisconnectedUnchecked,  // the line-state change's status is not looked at
};

// When the error ending concludes the device's test mode.
enum class ErrorConclude {
    kAlways,
    kAtTopLevel,              // nested, the parent concludes
    kAtTopLevelWhenPrepared,  // ... and only a device in test mode
    kWhenPrepared,            // a device in test mode, at top level or nested
};

// What a nested run does once its error ending has concluded.
enum class NestedAfterError {
    kReportsTheError,           // the parent gets QXTL_STATUS_ERROR_QX_TEST
    kPreparesAgainThenReports,  // the mask put back, the device prepared again, then the error
    kPreparesAgainKeepsMaskThenReports,  // the device prepared again, then the error (the
                                         // mask was put back before the conclude)
    kPreparesAgainAsDone,  // the device prepared again and the line disconnected, then
                           // QXTL_NESTED_TEST_DONE: the parent reads what the run found
    kPreparesAgainDisconnectsThenReports,  // ... then the error kept, if any, else
                                           // QXTL_NESTED_TEST_DONE
};

// What a run whose error ending a thermal fault started (no refused status
// kept) reports once it has concluded.
enum class AfterThermalFault {
    kReportsAborted,   // QXTL_STATUS_ERROR_QX_TEST with errorCode QX_TEST_STATUS_ABORTED
    kReportsNoStatus,  // QXTL_STATUS_ERROR_QX_TEST with errorCode 0: no step failed
    kReportsDone,      // QXTL_STATUS_DONE, the results area left as it is
    kReportsResults,   // at top level the mask put back, then DONE with the values so far
    kReportsResultsDisconnected,        // ... and the line disconnected before DONE
    kConcludesAgainThenReportsResults,  // ... and the test mode concluded once more with the
                                        // normal record, DONE on its answer
};

// What a device test status the test keeps (a refused step's, a nested
// block's, a refused conclude's) makes of its end.
enum class KeptStatus {
    kIsTheError,  // once concluded, the test ends with it (QXTL_STATUS_ERROR_QX_TEST)
    // The normal end reports it in the results with DONE; the error
    // ending's is the test's error.
    kInResultsWhenDone,
    // The test never ends with the device's status as its error: the kept
    // status (a field of its results) and a conclude refused again are
    // reported in its results, and it ends DONE.
    kInResults,
};

// How a test ends. The states are the test's own, numbered as its state
// table numbers them (kNoState where it has none such); every other field
// is an option whose default most tests share.
struct TestFrame {
    // The test's ID in runningTestId while it runs at top level.
    uint32_t testId = QXTL_TID_END;
    // Copies the test's results into the result area and returns status;
    // run before DONE and NESTED_DONE.
    QxtlStatusType (*withResults)(BrixTestContext *, QxtlStatusType) = nullptr;

    struct States {
        uint16_t done = kNoState;       // top level: awaits the normal conclude's answer, then DONE
        uint16_t doneAgain = kNoState;  // the normal conclude sent once more; where the test
                                        // has this state the frame judges the normal conclude's
                                        // answer, elsewhere the test's screening does
        uint16_t nestedDone = kNoState;     // QXTL_NESTED_TEST_DONE
        uint16_t errorEnding = kNoState;    // where the test's screening starts the error ending
        uint16_t errorConclude = kNoState;  // awaits the error ending's conclude
        uint16_t errorConcludeAgain = kNoState;  // ... sent once more
        uint16_t errorPrepared = kNoState;       // nested: awaits the prepare for the parent
        uint16_t errorPutBack = kNoState;        // top level: awaits the completion of a setting
                                                 // the test's put-back wrote (putsBackAfterError)

        constexpr void ErrorEnding(uint16_t ending, uint16_t conclude,
                                   uint16_t concludeAgain = kNoState,
                                   uint16_t prepared = kNoState) {
            errorEnding = ending;
            errorConclude = conclude;
            errorConcludeAgain = concludeAgain;
            errorPrepared = prepared;
        }
    } states;

    // ---- the normal ending ----
    // The test prepares the device's test mode; one that does not ends at
    // top level without a conclude.
    bool preparesTestMode = true;
    // The event mask found at the start is put back before the conclude.
    bool restoresEventMask = true;
    // The normal conclude's answer, where states.doneAgain is set.
    ConcludeRule concludeRule = kNormalConcludeRule;
    // What the status the test keeps (its FrameRun's) makes of its end.
    KeptStatus keptStatus = KeptStatus::kIsTheError;

    // ---- the error ending ----
    // The relays go back to normal first.
    bool releasesResources = false;
    LineOnError lineBeforeConclude = LineOnError::kKept;
    ErrorConclude errorConclude = ErrorConclude::kAlways;
    // The event mask is put back before the conclude (and not again after
    // it), or once the conclude is answered, before the error is reported.
    bool restoresMaskBeforeConclude = false;
    bool restoresMaskAfterConclude = false;
    const uint8_t *errorConcludeParams = testConcludeAbortParams;
    ConcludeRule errorConcludeRule = kAbortConcludeRule;
    // The status of the Handler for an event other than the conclude's
    // answer while the error ending awaits it.
    QxtlStatusType otherEventAwaitingErrorConclude = QXTL_STATUS_RUNNING;
    // The event mask is put back before a second refusal is reported.
    bool restoresMaskOnRefusal = false;
    NestedAfterError nestedAfterError = NestedAfterError::kReportsTheError;
    // What the test puts back itself at top level once its error ending has
    // concluded (or found nothing to conclude), before it reports: settings
    // its own ending gives back that no other test's does. Its failure is
    // the Handler's status; *awaited tells that it wrote a setting the
    // device completes with an event, which the ending awaits in
    // states.errorPutBack before it goes on (the event mask put back after
    // it, restoresMaskAfterConclude, then the report).
    QxtlStatusType (*putsBackAfterError)(BrixTestContext *, bool *awaited) = nullptr;
    // The statuses of the prepare for the parent that the test takes.
    uint32_t acceptedStatuses = StatusSet({QX_TEST_STATUS_SUCCESS});
    AfterThermalFault afterThermalFault = AfterThermalFault::kReportsAborted;

    // ---- the tail ----
    // State 32767 ends the test ABORTED (else, like every state outside the
    // test's table, with QXTL_STATUS_ERROR_UNKNOWN).
    bool hasAbortedState = true;
};

// The frame's results copy (TestFrame::withResults) of a test that builds
// its results record whole in one member of its scratch record:
// CopiesResults<Scratch, &Scratch::member>. The scratch type is a parameter
// of its own so that, for a record in an unnamed namespace, each file keeps
// its own copy of the function (GCC gives a function named by a member
// pointer alone one external name, shared by every file's "Scratch").
template <class T>
struct ScratchMember;
template <class S, class R>
struct ScratchMember<R S::*> {
    using Scratch = S;
    using Record = R;
};
template <class Scratch, auto kImage>
QxtlStatusType CopiesResults(BrixTestContext *ctx, QxtlStatusType status) {
    using M = ScratchMember<decltype(kImage)>;
    static_assert(std::is_same<typename M::Scratch, Scratch>::value,
                  "the results are a member of the scratch record");
    TestResults<typename M::Record>(ctx->pResults) = TestScratch<Scratch>(ctx->pHeap).*kImage;
    return status;
}

// The results copy of a test that writes its results in place as it goes.
inline QxtlStatusType ResultsInPlace(BrixTestContext *, QxtlStatusType status) { return status; }

// The frame of a test with the defaults: its ID, its results, its states
// that end it at top level and nested.
constexpr TestFrame FrameOf(uint32_t testId,
                            QxtlStatusType (*withResults)(BrixTestContext *, QxtlStatusType),
                            uint16_t done, uint16_t nestedDone = kNoState) {
    TestFrame f{};
    f.testId = testId;
    f.withResults = withResults;
    f.states.done = done;
    f.states.nestedDone = nestedDone;
    return f;
}

// A state outside a test's own table: 32767 is the abort, any other an
// internal fault.
inline QxtlStatusType OutsideTheTable(uint32_t state, bool hasAbortedState = true) {
    return hasAbortedState && state == kAbortedState ? QXTL_STATUS_ABORTED
                                                     : QXTL_STATUS_ERROR_UNKNOWN;
}

// One call of a test's Handler within its frame: the description, the
// event in hand and the scratch fields the ending works on (the state, the
// device test status that started the error ending, 0 for a thermal fault,
// the thermal-fault flag of the error detail, and the argument byte of the
// prepare with which a nested run hands the device back to its parent; all
// but the state may be absent, the argument then being 1).
class FrameRun {
  public:
    FrameRun(const TestFrame &frame, BrixTestContext *ctx, const TestEventArg *arg, uint16_t &state,
             uint32_t *savedStatus = nullptr, uint8_t *thermal = nullptr,
             const uint8_t *prepareArgument = nullptr)
        : frame_(frame),
          ctx_(ctx),
          arg_(arg),
          state_(state),
          savedStatus_(savedStatus),
          thermal_(thermal),
          prepareArgument_(prepareArgument) {}

    bool TopLevel() const { return RunsAtTopLevel(ctx_, frame_.testId); }

    // The state awaits an answer that the frame judges (a conclude's or the
    // prepare's for the parent): the test's screening leaves it alone.
    bool JudgesTheAnswer() const;

    // The normal ending, from the test's last state; the status is the
    // Handler's.
    QxtlStatusType Finish();

    // The frame's states, and every state outside the test's own table.
    QxtlStatusType Run();

    // A conclude that a state of the test's own awaits (a test that
    // concludes before its last state, or does more after it), answered by
    // the frame's rule: true once the answer is accepted, and the test goes
    // on. Otherwise the Handler returns *status: RUNNING while the event in
    // hand is no conclude's answer, the status of the conclude sent once
    // more (the state becomes `again`), or the second refusal's error.
    bool ConcludeAccepted(uint16_t again, const ConcludeRule &rule, const uint8_t *params,
                          QxtlStatusType *status);

    // The completion of the step the test awaits (the first expected
    // event's) with a status outside accepted, while no answer that the
    // frame judges is awaited: the status is kept and the state becomes the
    // error ending. True when so.
    bool KeepsRefusedStep(uint32_t accepted);

  private:
    bool Is(uint16_t s) const { return s != kNoState && state_ == s; }
    uint8_t Thermal() const { return thermal_ != nullptr ? *thermal_ : 0; }
    uint32_t Saved() const { return savedStatus_ != nullptr ? *savedStatus_ : 0; }
    // A refused conclude's status kept as the test's own.
    void Keep(uint32_t status);
    // The kept status ends the test as its error: at its normal end (done)
    // or after its error ending.
    bool KeptIsTheError(bool done) const;

    QxtlStatusType Done();
    QxtlStatusType EndDone();
    QxtlStatusType EndNested();
    QxtlStatusType BeginErrorEnding();
    QxtlStatusType ErrorConcludeAnswer(bool again);
    QxtlStatusType AfterErrorConclude();
    QxtlStatusType AfterPutBack();
    QxtlStatusType PreparedAgain();
    QxtlStatusType Report();

    const TestFrame &frame_;
    BrixTestContext *ctx_;
    const TestEventArg *arg_;
    uint16_t &state_;
    uint32_t *savedStatus_;
    uint8_t *thermal_;
    const uint8_t *prepareArgument_;
};

}  // namespace brix

#endif  // BRIXTEST_ENGINE_TEST_FRAME_H
