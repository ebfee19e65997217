// The nested-test protocol and the leaf blocks, run under a small composite
// built here: it reads the battery registers with ReadBatt unless the
// snapshot is valid, then runs the reference voltage test nested, and ends
// with DONE at top level or QXTL_NESTED_TEST_DONE under a parent of its own.
// The test table cannot hold this parent, so the tests hand it the device's
// events themselves, after checking that each is the answer the request's
// wrapper named.
#include <gtest/gtest.h>

#include <vector>

#include "line_conditions_fixture.h"
#include "loop_conditions.h"
#include "nested.h"
#include "ref_voltage.h"

using namespace brix;

namespace brixtest_tests {
namespace {

constexpr uint32_t kParentId = QXTL_TID_GROUP_TEST;

// The parent's record begins with its child's record (engine/nested.h).
struct ParentScratch {
    QxtlGetRefVoltageScratchType refv;
    uint16_t state;
    uint32_t child;
    uint8_t skipReadBatt;  // leave the register read to the nested test
    uint16_t batteryHigh;  // copied out of the snapshot after ReadBatt
    float vRing;           // copied out of the result area after the child
};

enum : uint32_t { kRunReadBatt = 1, kRunRefV = 2 };
constexpr NestedChild kParentRows[] = {
    {kRunReadBatt, QxtlReadBattHandler},
    {kRunRefV, QxtlGetRefVoltageHandler},
};
constexpr NestedChildren kParentChildren{kParentRows};

QxtlStatusType ParentHandler(BrixTestContext *ctx, TestEventArg *arg) {
    ParentScratch &s = TestScratch<ParentScratch>(ctx->pHeap);
    NestedStep step = kParentChildren.Forward(ctx, arg, s.child);
    if (step.Returns()) return step.Status();
    for (;;) {
        switch (s.state) {
            case 0:
                s.state = 1;
                if (s.skipReadBatt) continue;
                step = kParentChildren.StartReadBatt(ctx, arg, s.child, kRunReadBatt);
                if (step.Returns()) return step.Status();
                continue;
            case 1:
                s.batteryHigh = ctx->pHeap->regSnapshot[1];
                s.state = 2;
                return kParentChildren.Await(s.child, kRunRefV, QxtlGetRefVoltageStart(ctx));
            case 2:
                s.vRing = TestResults<QxtlGetRefVoltageResultsType>(ctx->pResults).vRing;
                s.state = 3;
                return EndOfTest(ctx, kParentId);
            default:
                return QXTL_STATUS_ERROR_UNKNOWN;
        }
    }
}

class NestedTest : public LineConditionsTest {
  protected:
    void SetUp() override {
        // The parent is past its own event-mask set-up: the line lets the
        // answers through.
        devstub::LineSettings s = devstub::Settings(kExt);
        s.options[QX_OPTION_ID_EVENT_MASK] = MaskBytes(EnabledMask());
        devstub::SetSettings(kExt, s);
        before_ = devstub::Settings(kExt);
        StartRunningTest(kParentId);
        heap_.runningTestId = kParentId;
        heap_.thermalFaultDelivery = 1;
    }

    ParentScratch &Parent() { return TestScratch<ParentScratch>(&heap_); }

    void MakeSnapshotValid() {
        const std::vector<uint16_t> snap = Snapshot();
        std::copy(snap.begin(), snap.end(), heap_.regSnapshot);
        heap_.regSnapshotSum = kSnapshotSum;
        ASSERT_TRUE(SavedPelkCRCValid(&ctx_));
    }

    // The next event of the line, which must be the one the last request's
    // wrapper named, handed to the parent.
    bool NextToParent(QxtlStatusType *status) {
        if (!KWrapGetEventBlocking(0, 10000000, &event_, 1, line_.devs)) return false;
        arg_ = {&event_, nullptr};
        if (event_.hasResults) {
            QxGetResults(&event_, resultBuf_);
            arg_.pResultData = resultBuf_;
        }
        const ExpectedEvent &want = heap_.expectedEvents[0];
        EXPECT_EQ(event_.eventCategory, want.category);
        EXPECT_EQ(event_.eventId, want.eventId);
        EXPECT_EQ(event_.parmHandle, ctx_.handle);
        ++events_;
        *status = ParentHandler(&ctx_, &arg_);
        return true;
    }

    QxtlStatusType RunParent() {
        QxtlStatusType status = ParentHandler(&ctx_, nullptr);
        while (status == QXTL_STATUS_RUNNING && NextToParent(&status)) {}
        return status;
    }

    // A thermal-fault event of the line, made up.
    TestEventArg *ThermalFault() {
        thermal_ = QxEvent{};
        thermal_.eventCategory = QX_EVCAT_FAULT;
        thermal_.eventId = QX_LINE_EVID_THERM_FLT;
        thermal_.eventData = 1;
        thermalArg_ = {&thermal_, nullptr};
        return &thermalArg_;
    }

    int events_ = 0;
    QxEvent thermal_{};
    TestEventArg thermalArg_{};
};

TEST_F(NestedTest, ChildSendsItsFirstRequestInTheCallThatStartsIt) {
    EXPECT_EQ(ParentHandler(&ctx_, nullptr), QXTL_STATUS_RUNNING);
    EXPECT_EQ(Parent().child, kRunReadBatt);
    EXPECT_EQ(Requests(),
              (std::vector<std::string>{"QxLowLevelCmd16(3, 3, 7, 1235) 0001 2903 1234"}));
}

// ReadBatt under the parent, then the reference voltage test nested with
// the snapshot valid: it computes on the loop-condition answer in its first
// call and leaves the event mask alone.
TEST_F(NestedTest, ParentRunsReadBattThenTheReferenceVoltageNested) {
    heap_.regSnapshot[11] = 0x0100;  // ReadBatt leaves word 11 as it is
    EXPECT_EQ(RunParent(), QXTL_STATUS_DONE);
    EXPECT_EQ(events_, 4);
    EXPECT_EQ(Requests(), (std::vector<std::string>{
                              "QxLowLevelCmd16(3, 3, 7, 1235) 0001 2903 1234",  // battery override
                              "QxLowLevelCmd16(1, 1, 1, a035) b200",            // HBatAdj
                              "QxLowLevelCmd16(3, 3, 9, a034) 0001 2d03 a035",  // DC parameters
                              "QxGetLoopCond(a034)",
                          }));
    std::vector<uint16_t> snapshot = Snapshot();
    snapshot[11] = 0x0100;
    EXPECT_EQ(std::vector<uint16_t>(heap_.regSnapshot, heap_.regSnapshot + 12), snapshot);
    EXPECT_EQ(heap_.regSnapshotSum, kSnapshotSum + 0x0100);  // over all twelve words
    EXPECT_EQ(Parent().batteryHigh, 0xD99A);
    EXPECT_EQ(Bits(Parent().vRing), Bits(kVRing));
    EXPECT_FALSE(ChildRuns(Parent().child));
    EXPECT_EQ(heap_.thermalFaultDelivery, 1);  // handed back by ReadBatt
    ExpectLineAsFound();
}

TEST_F(NestedTest, ValidSnapshotIsNotReadAgain) {
    MakeSnapshotValid();
    EXPECT_EQ(ParentHandler(&ctx_, nullptr), QXTL_STATUS_RUNNING);
    EXPECT_EQ(Parent().child, kRunRefV);
    // A thermal fault while the nested test waits for its first answer
    // changes nothing.
    EXPECT_EQ(ParentHandler(&ctx_, ThermalFault()), QXTL_STATUS_RUNNING);
    EXPECT_EQ(Parent().refv.state, 0);

    QxtlStatusType status = QXTL_STATUS_RUNNING;
    ASSERT_TRUE(NextToParent(&status));  // the loop conditions: done in the first call
    EXPECT_EQ(status, QXTL_STATUS_DONE);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"QxGetLoopCond(1234)"}));
    EXPECT_EQ(Bits(Parent().vRing), Bits(kVRing));
    EXPECT_EQ(Bits(TestResults<QxtlGetRefVoltageResultsType>(&results_).vRing), Bits(kVRing));
}

// Two levels: the nested reference voltage test runs ReadBatt itself.
TEST_F(NestedTest, NestedTestRunsItsOwnChild) {
    Parent().skipReadBatt = 1;
    EXPECT_EQ(RunParent(), QXTL_STATUS_DONE);
    EXPECT_EQ(Requests(), (std::vector<std::string>{
                              "QxGetLoopCond(1234)",
                              "QxLowLevelCmd16(3, 3, 7, 1235) 0001 2903 1234",
                              "QxLowLevelCmd16(1, 1, 1, a035) b200",
                              "QxLowLevelCmd16(3, 3, 9, a034) 0001 2d03 a035",
                          }));
    EXPECT_EQ(Bits(Parent().vRing), Bits(kVRing));
    EXPECT_FALSE(ChildRuns(Parent().refv.child));
}

TEST_F(NestedTest, ParentUnderAParentOfItsOwnEndsWithNestedDone) {
    MakeSnapshotValid();
    heap_.runningTestId = QXTL_TID_MULTI_TEST;  // some other test claimed the heap
    EXPECT_EQ(RunParent(), QXTL_NESTED_TEST_DONE);
}

TEST_F(NestedTest, ChildFailureIsTheParentsStatusAndEndsTheChild) {
    devstub::FailCall("QxLowLevelCmd16", QX_STATUS_MAILBOX_BUSY, 2);  // the HBatAdj read
    EXPECT_EQ(RunParent(), QXTL_STATUS_ERROR_QX_GENERAL);
    EXPECT_EQ(results_.area.error.errorCode, static_cast<uint32_t>(QX_STATUS_MAILBOX_BUSY));
    EXPECT_FALSE(ChildRuns(Parent().child));
    EXPECT_EQ(devstub::CallsOf("QxLowLevelCmd16").size(), 2u);
}

// ---- the machinery on its own, with a child that records what it gets ----

struct FakeChild {
    static inline int calls = 0;
    static inline TestEventArg *lastArg = nullptr;
    static inline QxtlStatusType answer = QXTL_STATUS_RUNNING;
    static QxtlStatusType Handler(BrixTestContext *, TestEventArg *arg) {
        ++calls;
        lastArg = arg;
        return answer;
    }
};

constexpr NestedChild kFakeRows[] = {{7, FakeChild::Handler}};
constexpr NestedChildren kFake{kFakeRows};

class NestedMachineryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeChild::calls = 0;
        FakeChild::lastArg = nullptr;
        FakeChild::answer = QXTL_STATUS_RUNNING;
    }
    BrixTestContext ctx_{};
    TestEventArg arg_{};
    uint32_t selector_ = 0;
};

TEST_F(NestedMachineryTest, ForwardingFollowsTheChildsStatus) {
    struct Case {
        QxtlStatusType child;
        bool returns;
        QxtlStatusType parentStatus;
        uint32_t selectorAfter;
    };
    const Case cases[] = {
        {QXTL_STATUS_RUNNING, true, QXTL_STATUS_RUNNING, 7},  // waits on
        // Ended: the parent goes on, or returns the failure; the child's
        // number stays, marked ended, for its saved values.
        {QXTL_NESTED_TEST_DONE, false, QXTL_STATUS_RUNNING, 7 | kChildEnded},
        {QXTL_STATUS_ERROR_QX_TEST, true, QXTL_STATUS_ERROR_QX_TEST, 7 | kChildEnded},
        {QXTL_STATUS_ERROR_QX_GENERAL, true, QXTL_STATUS_ERROR_QX_GENERAL, 7 | kChildEnded},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.child);
        selector_ = 7;
        FakeChild::answer = c.child;
        const NestedStep step = kFake.Forward(&ctx_, &arg_, selector_);
        EXPECT_EQ(step.Returns(), c.returns);
        EXPECT_EQ(step.ChildDone(), !c.returns);
        if (c.returns) {
            EXPECT_EQ(step.Status(), c.parentStatus);
        }
        EXPECT_EQ(selector_, c.selectorAfter);
        EXPECT_EQ(FakeChild::lastArg, &arg_);  // the same event
        if (c.returns && c.child == QXTL_STATUS_RUNNING) continue;
        // An ended child gets no more events, and is still the last one.
        const int calls = FakeChild::calls;
        EXPECT_TRUE(kFake.Forward(&ctx_, &arg_, selector_).NoChild());
        EXPECT_EQ(FakeChild::calls, calls);
        EXPECT_EQ(LastChild(selector_), 7u);
    }
}

TEST_F(NestedMachineryTest, NoChildRunningLeavesTheEventToTheParent) {
    const NestedStep step = kFake.Forward(&ctx_, &arg_, selector_);
    EXPECT_TRUE(step.NoChild());
    EXPECT_FALSE(step.Returns());
    EXPECT_EQ(FakeChild::calls, 0);
}

TEST_F(NestedMachineryTest, StartHandsTheChildTheEventAtOnce) {
    NestedStep step = kFake.Start(&ctx_, &arg_, selector_, 7, QXTL_STATUS_RUNNING);
    EXPECT_TRUE(step.Returns());
    EXPECT_EQ(step.Status(), QXTL_STATUS_RUNNING);
    EXPECT_EQ(selector_, 7u);
    EXPECT_EQ(FakeChild::lastArg, &arg_);

    // A child that is done in its first call lets the parent go on.
    selector_ = 0;
    FakeChild::answer = QXTL_NESTED_TEST_DONE;
    step = kFake.Start(&ctx_, &arg_, selector_, 7, QXTL_STATUS_RUNNING);
    EXPECT_TRUE(step.ChildDone());
    EXPECT_EQ(selector_, 7u | kChildEnded);
}

TEST_F(NestedMachineryTest, MisuseAndFailedSetUpDoNotStartTheChild) {
    // A failed set-up is the parent's status.
    NestedStep step = kFake.Start(&ctx_, &arg_, selector_, 7, QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_EQ(step.Status(), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_EQ(kFake.Await(selector_, 7, QXTL_STATUS_ERROR_QX_GENERAL),
              QXTL_STATUS_ERROR_QX_GENERAL);
    // A child the parent does not list.
    EXPECT_EQ(kFake.Start(&ctx_, &arg_, selector_, 3, QXTL_STATUS_RUNNING).Status(),
              QXTL_STATUS_ERROR_UNKNOWN);
    EXPECT_EQ(kFake.Await(selector_, 3, QXTL_STATUS_RUNNING), QXTL_STATUS_ERROR_UNKNOWN);
    EXPECT_EQ(selector_, 0u);
    EXPECT_EQ(FakeChild::calls, 0);

    // A selector the parent never set.
    selector_ = 5;
    step = kFake.Forward(&ctx_, &arg_, selector_);
    EXPECT_EQ(step.Status(), QXTL_STATUS_ERROR_UNKNOWN);
    EXPECT_EQ(selector_, 0u);
    EXPECT_EQ(FakeChild::calls, 0);
}

TEST_F(NestedMachineryTest, AwaitRecordsTheChildWithoutCallingIt) {
    EXPECT_EQ(kFake.Await(selector_, 7, QXTL_STATUS_RUNNING), QXTL_STATUS_RUNNING);
    EXPECT_EQ(selector_, 7u);
    EXPECT_EQ(FakeChild::calls, 0);
}

// ---- the leaf blocks' own rules ------------------------------------------

TEST_F(NestedTest, LeafBlocksIgnoreThermalFaults) {
    TestEventArg *thermal = ThermalFault();
    struct Block {
        const char *name;
        QxtlStatusType (*init)(BrixTestContext *);
        QxtlStatusType (*handler)(BrixTestContext *, TestEventArg *);
    };
    const Block blocks[] = {
        {"SetEvMasks", QxtlSetEvMasksVariableInit, QxtlSetEvMasksHandler},
        {"ReadBatt", QxtlReadBattVariableInit, QxtlReadBattHandler},
    };
    for (const Block &b : blocks) {
        SCOPED_TRACE(b.name);
        heap_.thermalFaultDelivery = 1;
        EXPECT_EQ(b.init(&ctx_), QXTL_STATUS_RUNNING);
        EXPECT_EQ(ctx_.state, 0u);
        EXPECT_EQ(heap_.thermalFaultDelivery, 0);
        EXPECT_EQ(b.handler(&ctx_, thermal), QXTL_STATUS_RUNNING);
        EXPECT_EQ(ctx_.state, 0u);
    }
    EXPECT_TRUE(Requests().empty());
}

// An answer that arrives without its result data is not taken for the
// answer: the machine keeps waiting and reads nothing.
TEST_F(NestedTest, AnswersWithoutResultDataAreNotTaken) {
    struct Machine {
        const char *name;
        void (*setState)(BrixTestContext *);
        QxtlStatusType (*handler)(BrixTestContext *, TestEventArg *);
        uint32_t category;
        uint16_t eventId;
        uint32_t (*state)(BrixTestContext *);
    };
    const Machine machines[] = {
        {"SetEvMasks, the mask", [](BrixTestContext *c) { c->state = 1; }, QxtlSetEvMasksHandler,
         QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION, [](BrixTestContext *c) { return c->state; }},
        {"ReadBatt, each register", [](BrixTestContext *c) { c->state = 2; }, QxtlReadBattHandler,
         QX_EVCAT_RESPONSE, QX_LINE_EVID_LLCMD_RX_CMP, [](BrixTestContext *c) { return c->state; }},
        {"loop and battery conditions, the loop conditions",
         [](BrixTestContext *c) {
             TestScratch<QxtlRdLoopAndBatCondScratchType>(c->pHeap) = {0, 0, 0, 0};
         },
         QxtlRdLoopAndBatCondHandler, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_LOOP,
         [](BrixTestContext *c) {
             return uint32_t{TestScratch<QxtlRdLoopAndBatCondScratchType>(c->pHeap).state};
         }},
        {"loop and battery conditions, the metering parameters",
         [](BrixTestContext *c) {
             TestScratch<QxtlRdLoopAndBatCondScratchType>(c->pHeap) = {3, 0, 0, 0};
         },
         QxtlRdLoopAndBatCondHandler, QX_EVCAT_RESPONSE, QX_LINE_EVID_LLCMD_RX_CMP,
         [](BrixTestContext *c) {
             return uint32_t{TestScratch<QxtlRdLoopAndBatCondScratchType>(c->pHeap).state};
         }},
    };
    for (const Machine &m : machines) {
        SCOPED_TRACE(m.name);
        m.setState(&ctx_);
        const uint32_t before = m.state(&ctx_);
        QxEvent ev{};
        ev.eventCategory = m.category;
        ev.eventId = m.eventId;
        TestEventArg arg{&ev, nullptr};
        EXPECT_EQ(m.handler(&ctx_, &arg), QXTL_STATUS_RUNNING);
        EXPECT_EQ(m.state(&ctx_), before);
    }
    EXPECT_EQ(std::vector<uint16_t>(heap_.regSnapshot, heap_.regSnapshot + 12),
              std::vector<uint16_t>(12, 0));
    EXPECT_TRUE(Requests().empty());
}

// State 32767 (an aborted machine) ends with ABORTED, a state outside the
// table with ERROR_UNKNOWN, in the blocks and in both tests.
TEST_F(NestedTest, StatesOutsideTheTables) {
    struct Machine {
        const char *name;
        void (*setState)(BrixTestContext *, uint16_t);
        QxtlStatusType (*handler)(BrixTestContext *, TestEventArg *);
    };
    const Machine machines[] = {
        {"SetEvMasks", [](BrixTestContext *c, uint16_t st) { c->state = st; },
         QxtlSetEvMasksHandler},
        {"ReadBatt", [](BrixTestContext *c, uint16_t st) { c->state = st; }, QxtlReadBattHandler},
        {"loop and battery conditions",
         [](BrixTestContext *c, uint16_t st) {
             TestScratch<QxtlRdLoopAndBatCondScratchType>(c->pHeap) = {st, 0, 0, 0};
         },
         QxtlRdLoopAndBatCondHandler},
        {"reference voltage",
         [](BrixTestContext *c, uint16_t st) {
             TestScratch<QxtlGetRefVoltageScratchType>(c->pHeap) = {st, 0, 0.0f};
         },
         QxtlGetRefVoltageHandler},
    };
    QxEvent ev{};
    ev.eventCategory = QX_EVCAT_RESPONSE;
    ev.eventId = QX_LINE_EVID_RD_LOOP;
    TestEventArg arg{&ev, resultBuf_};
    for (const Machine &m : machines) {
        SCOPED_TRACE(m.name);
        m.setState(&ctx_, 32767);
        EXPECT_EQ(m.handler(&ctx_, &arg), QXTL_STATUS_ABORTED);
        m.setState(&ctx_, 9);
        EXPECT_EQ(m.handler(&ctx_, &arg), QXTL_STATUS_ERROR_UNKNOWN);
    }
    EXPECT_TRUE(Requests().empty());
}

}  // namespace
}  // namespace brixtest_tests
