// The frame's ending on a test of its own: what a conclude's answer means
// and what the ending reports after it, by the frame's options: a refusal
// sent once more or kept, the status kept as the error or in the results,
// the report after a thermal fault, an event other than the answer.
#include <vector>

#include "engine_fixture.h"
#include "test_frame.h"

namespace brixtest_tests {
namespace {

using namespace brix;

constexpr uint32_t kId = QXTL_TID_TOVO_TEST;
enum : uint16_t { kDone = 1, kErrorEnding = 2, kErrorConclude = 3, kErrorConcludeAgain = 4 };
enum : uint16_t { kDoneAgain = 5 };

// The frame of a test at top level with its error ending, changed by a case.
TestFrame Frame(void (*change)(TestFrame &)) {
    TestFrame f = FrameOf(kId, ResultsInPlace, kDone);
    f.states.ErrorEnding(kErrorEnding, kErrorConclude, kErrorConcludeAgain);
    f.states.doneAgain = kDoneAgain;
    change(f);
    return f;
}

class FrameBench : public EngineBench {
  public:
    FrameBench() {
        StartRunningTest(kId);
        heap_.runningTestId = kId;
    }
    // One call of the frame: with a conclude's completion answered status,
    // or with no event.
    QxtlStatusType Answer(const TestFrame &f, uint32_t status) {
        std::vector<uint8_t> data = StepResult(QX_TEST_ID_CONCLUDE, status);
        data.resize(QX_MAX_RESULT_BYTES);
        QxEvent ev{};
        ev.eventCategory = QX_EVCAT_TEST;
        ev.eventId = QX_LINE_EVID_TEST_CMP;
        ev.hasResults = true;
        TestEventArg arg{&ev, data.data()};
        return FrameRun(f, &ctx_, &arg, state_, &kept_, &thermal_).Run();
    }
    QxtlStatusType Begin(const TestFrame &f, uint16_t from) {
        state_ = from;
        TestEventArg none{};
        FrameRun run(f, &ctx_, &none, state_, &kept_, &thermal_);
        return from == kDone ? run.Finish() : run.Run();
    }
    static size_t Concludes() {
        size_t n = 0;
        for (const auto &c : devstub::CallsOf("QxTestLine"))
            if (c.args.at(0) == QX_TEST_ID_CONCLUDE) ++n;
        return n;
    }
    uint16_t state_ = 0;
    uint32_t kept_ = 0;
    uint8_t thermal_ = 0;
};

struct EndingCase {
    const char *what;
    void (*change)(TestFrame &);
    uint16_t from;  // the normal ending (kDone) or the error ending
    uint32_t kept;  // the status the test kept before its ending
    std::vector<uint32_t> answers;
    QxtlStatusType status;
    uint32_t errorCode;  // of an error; the kept status after DONE
};
const EndingCase kEndingCases[] = {
    {"a thermal fault alone reports aborted",
     [](TestFrame &) {},
     kErrorEnding,
     0,
     {0},
     QXTL_STATUS_ERROR_QX_TEST,
     QX_TEST_STATUS_ABORTED},
    {"or no status",
     [](TestFrame &f) { f.afterThermalFault = AfterThermalFault::kReportsNoStatus; },
     kErrorEnding,
     0,
     {0},
     QXTL_STATUS_ERROR_QX_TEST,
     0},
    {"or done, the results as they are",
     [](TestFrame &f) { f.afterThermalFault = AfterThermalFault::kReportsDone; },
     kErrorEnding,
     0,
     {0},
     QXTL_STATUS_DONE,
     0},
    {"a kept status is the error",
     [](TestFrame &) {},
     kErrorEnding,
     5,
     {21},
     QXTL_STATUS_ERROR_QX_TEST,
     5},
    {"an abort conclude refused twice",
     [](TestFrame &) {},
     kErrorEnding,
     0,
     {2, 2},
     QXTL_STATUS_ERROR_QX_TEST,
     2},
    {"a refusal kept, the conclude sent once more taken",
     [](TestFrame &f) {
         f.errorConcludeRule = AcceptedAsSteps(StatusSet({0}), true);
         f.afterThermalFault = AfterThermalFault::kReportsResults;
     },
     kErrorEnding,
     0,
     {2, 0},
     QXTL_STATUS_ERROR_QX_TEST,
     2},
    {"a test that never ends with an error keeps a refusal twice",
     [](TestFrame &f) {
         f.errorConcludeRule = AcceptedAsSteps(StatusSet({0}), true);
         f.keptStatus = KeptStatus::kInResults;
         f.afterThermalFault = AfterThermalFault::kReportsResults;
     },
     kErrorEnding,
     5,
     {2, 22},
     QXTL_STATUS_DONE,
     22},
    {"a normal conclude taken as the steps' are",
     [](TestFrame &f) {
         f.concludeRule = AcceptedAsSteps(StatusSet({0, 3}));
     },
     kDone,
     0,
     {3},
     QXTL_STATUS_DONE,
     0},
    {"a normal conclude looked at by none",
     [](TestFrame &f) { f.concludeRule = kAnyConcludeAnswer; },
     kDone,
     0,
     {22},
     QXTL_STATUS_DONE,
     0},
    {"a normal conclude refused twice",
     [](TestFrame &) {},
     kDone,
     0,
     {3, 3},
     QXTL_STATUS_ERROR_QX_TEST,
     3},
    {"a status kept for the results when done",
     [](TestFrame &f) { f.keptStatus = KeptStatus::kInResultsWhenDone; },
     kDone,
     5,
     {0},
     QXTL_STATUS_DONE,
     5},
    {"the same status after the error ending",
     [](TestFrame &f) { f.keptStatus = KeptStatus::kInResultsWhenDone; },
     kErrorEnding,
     5,
     {0},
     QXTL_STATUS_ERROR_QX_TEST,
     5},
};
using FrameEnding = ::testing::TestWithParam<EndingCase>;

TEST_P(FrameEnding, Case) {
    const EndingCase &c = GetParam();
    SCOPED_TRACE(c.what);
    FrameBench b;
    const TestFrame f = Frame(c.change);
    b.kept_ = c.kept;
    ASSERT_EQ(b.Begin(f, c.from), QXTL_STATUS_RUNNING);
    QxtlStatusType st = QXTL_STATUS_RUNNING;
    for (uint32_t a : c.answers) {
        ASSERT_EQ(st, QXTL_STATUS_RUNNING);
        st = b.Answer(f, a);
    }
    EXPECT_EQ(st, c.status);
    if (c.status == QXTL_STATUS_DONE) {
        EXPECT_EQ(b.kept_, c.errorCode);
    } else {
        EXPECT_EQ(b.results_.area.error.errorCode, c.errorCode);
    }
    EXPECT_EQ(FrameBench::Concludes(), c.answers.size());
}
INSTANTIATE_TEST_SUITE_P(TestFrame, FrameEnding, ::testing::ValuesIn(kEndingCases));

// While the error ending awaits its conclude's answer, another event is
// waited out, or is the status the test names.
TEST(TestFrame, AnotherEventAwaitingTheErrorConclude) {
    for (QxtlStatusType other : {QXTL_STATUS_RUNNING, QXTL_STATUS_ERROR_UNKNOWN}) {
        FrameBench b;
        TestFrame f = Frame([](TestFrame &) {});
        f.otherEventAwaitingErrorConclude = other;
        ASSERT_EQ(b.Begin(f, kErrorEnding), QXTL_STATUS_RUNNING);
        QxEvent timer{};
        timer.eventCategory = QX_EVCAT_PROCESS;
        timer.eventId = QX_LINE_EVID_GEN_TIMER;
        TestEventArg arg{&timer, nullptr};
        EXPECT_EQ(FrameRun(f, &b.ctx_, &arg, b.state_, &b.kept_).Run(), other);
    }
}

}  // namespace
}  // namespace brixtest_tests
