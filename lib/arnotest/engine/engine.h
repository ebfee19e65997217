// Internals of the Arno test library shared by the engine and the tests:
// the test table's row, the facts of each test that the engine reads, the
// status latch, the release chain, the placement of scratch and result
// records, and the screening of a step's completion and of a conclude's
// answer. Hidden: nothing here leaves the library.
#ifndef ARNOTEST_ENGINE_ENGINE_H
#define ARNOTEST_ENGINE_ENGINE_H

#include <cstdint>
#include <type_traits>

#include "linetest/arnotest.h"
#include "testcore/testcore.h"

#pragma GCC visibility push(hidden)

namespace arno {

using InitFn = QxtlStatusType (*)(ArnoTestContext *);
using HandlerFn = QxtlStatusType (*)(ArnoTestContext *, TestEventArg *);

// ---- the facts of a test ---------------------------------------------------

// The terminations as the engine uses them, one bit each.
enum TermBit : uint8_t {
    kTermGeneric = 0x1,  // QX_TERM_FXS_GENERIC
    kTermMosk = 0x2,     // QX_TERM_FXS_MOSK
    kTermRr = 0x4,       // QX_TERM_FXS_RR (also reported as TL_MW)
    kTermToTl = 0x8,     // QX_TERM_FXS_TO_TL (also reported as CO_TL)
    kAllTerms = 0xF
};

// Entries of the resource ledger, one bit each, in the ledger's order.
enum LedgerBit : uint8_t {
    kTestInBus = 0x01,
    kTestOutBus = 0x02,
    kRingingBus = 0x04,
    kRelay = 0x08,
    kOtherLineTestBus = 0x10,
    kSenseGain = 0x20,
    kTestBusRelay = 0x40,
    kLinePrepared = 0x80
};
// The ledger's entries that are set.
uint8_t HeldEntries(const ArnoResourceLedger &ledger);

// An event kind that a test takes as it comes: from any line, with any
// handle, whatever it waits for.
struct EventKind {
    uint32_t category;
    uint16_t eventId;
};

constexpr uint32_t StatusBit(uint32_t status) { return status < 32 ? 1u << status : 0u; }
constexpr uint32_t kAnyStatus = 0xFFFFFFFFu;
// The status is one of the accepted (bits, or kAnyStatus).
constexpr bool AcceptsStatus(uint32_t accepted, uint32_t status) {
    return accepted == kAnyStatus || (accepted & StatusBit(status)) != 0;
}

// What the answer of a conclude means to a test: the device test statuses
// it accepts on its normal conclude and on the conclude with the abort flag
// (its own or the release chain's), and what it does with another status.
enum class Refusal : uint8_t {
    kEndsTheTest,   // errorCode := the status, QXTL_STATUS_ERROR_QX_TEST
    kSendAgainOnce  // the same conclude once more; a second refusal ends the test
};
struct ConcludeRule {
    uint32_t acceptedNormal;
    uint32_t acceptedAbort;
    Refusal onRefusal;
};
// A test whose description says no more: its normal conclude must succeed;
// the abort conclude's answer ends the release whatever it says.
inline constexpr ConcludeRule kPlainConclude{StatusBit(QX_TEST_STATUS_SUCCESS), kAnyStatus,
                                             Refusal::kEndsTheTest};

// The second line that a test switches to the test bus, read from the
// typed field of its input record (null when it has none).
using OtherLineFn = QxLineContext *(*)(const ArnoTestContext *);
// Those of the tests that have one.
QxLineContext *DrawBreakDialToneOtherLine(const ArnoTestContext *ctx);
QxLineContext *InwardCurOtherLine(const ArnoTestContext *ctx);

// The profiles a test applies when it is over, from the typed fields of its
// input record (null: none): the release applies them after an error or an
// abort when the test changed the profile.
struct AfterProfiles {
    uint8_t *ac;
    uint8_t *ring;
};
using AfterProfilesFn = AfterProfiles (*)(const ArnoTestContext *);

// What the engine knows of a test beside its entry points, one setter per
// fact, so that a row names only what differs from a plain test.
struct TestFacts {
    bool runsWithoutInput = false;  // its input record may be null
    bool runsRrAsGeneric = false;   // an RR line is presented as GENERIC
    uint8_t runsOn = kAllTerms;     // TermBit of the terminations it runs on
    uint8_t keptOnDone = 0;         // LedgerBit entries its DONE may leave set
    uint8_t takenCount = 0;
    EventKind taken[2] = {};
    OtherLineFn otherLine = nullptr;
    AfterProfilesFn profilesAfter = nullptr;
    ConcludeRule conclude = kPlainConclude;

    // A copy with one fact changed.
    template <class T>
    constexpr TestFacts With(T TestFacts::*fact, T value) const {
        TestFacts f = *this;
        f.*fact = value;
        return f;
    }
    constexpr TestFacts WithoutInput() const { return With(&TestFacts::runsWithoutInput, true); }
    constexpr TestFacts RrAsGeneric() const { return With(&TestFacts::runsRrAsGeneric, true); }
    constexpr TestFacts OnlyOn(uint8_t terms) const { return With(&TestFacts::runsOn, terms); }
    constexpr TestFacts KeepsOnDone(uint8_t entries) const {
        return With(&TestFacts::keptOnDone, entries);
    }
    constexpr TestFacts SecondLine(OtherLineFn fn) const { return With(&TestFacts::otherLine, fn); }
    constexpr TestFacts ProfilesAfter(AfterProfilesFn fn) const {
        return With(&TestFacts::profilesAfter, fn);
    }
    constexpr TestFacts Concludes(ConcludeRule rule) const {
        return With(&TestFacts::conclude, rule);
    }
    constexpr TestFacts Takes(EventKind a, EventKind b) const {
        TestFacts f = With(&TestFacts::takenCount, uint8_t{2});
        f.taken[0] = a;
        f.taken[1] = b;
        return f;
    }
};

struct TestRow {
    InitFn init;
    HandlerFn handler;
    TestFacts facts;
};

// The test table, indexed by the test ID (engine/table.cpp; the engine's
// tests link a table of their own).
extern const TestRow ArnoTestTable[QXTL_ARNO_TEST_COUNT];

// The entry points of a row whose test is not in the library yet.
QxtlStatusType UnbuiltTestInit(ArnoTestContext *ctx);
QxtlStatusType UnbuiltTestHandler(ArnoTestContext *ctx, TestEventArg *arg);

// ---- the engine ----------------------------------------------------------------

// Records how the test ended in the latches and gives the status back.
QxtlStatusType LatchTestStatus(ArnoTestContext *ctx, QxtlStatusType status);

// One call of the release chain: gives back what the ledger holds, in its
// fixed order, and starts at most one device step (the sense gain put
// back, or the conclude with the abort flag). status is 0 when nothing
// failed; started tells whether a step's completion is now awaited.
struct ReleaseResult {
    QxtlStatusType status;
    bool started;
};
ReleaseResult ReleaseHeldResources(ArnoTestContext *ctx);

// What the completion of a conclude (word 0 the conclude step) means, by
// the running test's conclude rule and the abort flag of the conclude
// last started: accepted; sent once more (its completion is awaited
// again); or refused, with errorCode and the status that ends the test
// (QXTL_STATUS_ERROR_QX_TEST, or the failing resend's status).
enum class ConcludeVerdict { kAccepted, kSentAgain, kRefused };
struct ConcludeAnswer {
    ConcludeVerdict verdict;
    QxtlStatusType status;  // kRefused only
};
ConcludeAnswer JudgeConclude(ArnoTestContext *ctx, const TestEventArg *arg);

// ---- what a test uses ------------------------------------------------------------

inline const TestFacts &FactsOf(const ArnoTestContext *ctx) {
    return ArnoTestTable[ctx->testId].facts;
}

// The running test's profiles for afterwards (none for an ID outside the
// table or a test without them).
AfterProfiles ProfilesAfterOf(const ArnoTestContext *ctx);

// Keeps the value of the first option the test reads, so that the release
// can set it back once the test has changed it.
void NoteOptionRead(ArnoTestContext *ctx, const TestEventArg *arg);

// Stores a failing device status for the caller and gives the status that
// reports it (QXTL_STATUS_ERROR_QX_GENERAL).
inline QxtlStatusType DeviceFailure(ArnoTestContext *ctx, QxStatusType status) {
    return testcore::DeviceCallStatus(status, &ctx->results->area.errorCode);
}

// The status a test returns for SetTestBusRelayWrapper's register write:
// 0 goes on, -1 (the write failed) is QXTL_STATUS_ERROR_UNKNOWN, never the
// raw -1, which the program would take for no status at all.
inline QxtlStatusType TestBusRelayStatus(int32_t written) {
    return written == 0 ? QxtlStatusType{QXTL_STATUS_RUNNING}
                        : QxtlStatusType{QXTL_STATUS_ERROR_UNKNOWN};
}

// A fixed pause of the test (QxtlSysWait, ticks of 125 us). The caller may
// abort the test during it (from a signal handler), and the abort gives
// back what the test holds: true when it did, and then the test stops
// where it is, changing nothing more.
inline bool PausedIntoAbort(ArnoTestContext *ctx, uint32_t ticks) {
    QxtlSysWait(ticks);
    return ctx->heap->abortRequested != 0;
}

// Events whose meaning lies in their result data.
inline bool NeedsResults(const QxEvent &ev) {
    if (ev.eventCategory == QX_EVCAT_TEST) return ev.eventId == QX_LINE_EVID_TEST_CMP;
    if (ev.eventCategory == QX_EVCAT_RESPONSE)
        return ev.eventId == QX_LINE_EVID_RD_OPTION || ev.eventId == QX_LINE_EVID_RD_LOOP;
    return false;
}

inline bool IsStepCompletion(const QxEvent &ev) {
    return ev.eventCategory == QX_EVCAT_TEST && ev.eventId == QX_LINE_EVID_TEST_CMP;
}

// The scratch record of a test in the heap's per-test area; a composite
// places the records of the tests it nests beside its own at an offset.
template <class T, unsigned kOffset = 0>
T &TestScratch(ArnoTestHeap *heap) {
    static_assert(kOffset % 4 == 0, "scratch records start on a word");
    static_assert(kOffset + sizeof(T) <= ARNO_TEST_AREA_SIZE, "scratch record too large");
    static_assert(alignof(T) <= 4, "scratch record over-aligned");
    static_assert(std::is_trivially_copyable<T>::value && std::is_standard_layout<T>::value,
                  "scratch records are plain data");
    return *reinterpret_cast<T *>(heap->testArea.bytes + kOffset);
}

// The test's own results record in the shared result area.
template <class T>
T &TestResults(ArnoTestResults *results) {
    static_assert(sizeof(T) <= sizeof(ArnoTestResultArea), "results record too large");
    static_assert(alignof(T) <= 4, "results record over-aligned");
    return *reinterpret_cast<T *>(results->area.bytes);
}

// The screening of a step's completion that every Handler makes before its
// own states: what the completion says of the step last started.
enum class Completion {
    kNone,        // not a test-step completion: the test looks at it itself
    kUnexpected,  // another step, or no result data: QXTL_STATUS_ERROR_UNEXPECTED_EVENT
    kFailed,      // a device test status the step does not accept: errorCode
                  // holds it, QXTL_STATUS_ERROR_QX_TEST
    kDone,        // the step completed as the test accepts it
    kSentAgain    // (a conclude) refused and sent once more: wait on
};
// accepted: the device test statuses the step accepts (bits).
Completion ScreenCompletion(ArnoTestContext *ctx, const TestEventArg *arg,
                            uint32_t accepted = StatusBit(QX_TEST_STATUS_SUCCESS));

// The checks every Handler makes before its own states, in this order: a
// step's completion screened as above (another step or no result data:
// QXTL_STATUS_ERROR_UNEXPECTED_EVENT; a status the step does not accept:
// errorCode and QXTL_STATUS_ERROR_QX_TEST), the engine's take-over (state
// 0xFFFFFFFF: QXTL_STATUS_ABORTED) and a state beyond the test's last
// (QXTL_STATUS_ERROR_UNKNOWN). True, with *status, when the event ends
// there; false when the test's state lastState or below takes it.
bool ScreenEvent(ArnoTestContext *ctx, const TestEventArg *arg, uint32_t lastState,
                 QxtlStatusType *status, uint32_t accepted = StatusBit(QX_TEST_STATUS_SUCCESS));

// The completion of the test's own conclude, judged by the test's conclude
// rule: kDone when accepted, kSentAgain while it was sent once more,
// kFailed (errorCode set; the status in *status) when refused, kUnexpected
// when the event is not the conclude's completion, kNone when it is no
// step completion at all.
Completion ScreenConclude(ArnoTestContext *ctx, const TestEventArg *arg, QxtlStatusType *status);

}  // namespace arno

#pragma GCC visibility pop

#endif  // ARNOTEST_ENGINE_ENGINE_H
