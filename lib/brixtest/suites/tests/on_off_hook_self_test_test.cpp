// The on/off-hook self test (test 12): the hook changes the relays make in
// the standby and the active line state, seen or not by the device's
// hook-status step; a subscriber off hook at the start; the override that
// the generic termination refuses; its error endings; and the line given
// back as found, after an abort as well.
#include "self_test_fixture.h"

namespace brixtest_tests {
namespace {

using R = QxtlOnOffHookSelfTestResultsType;

class OnOffHookBench : public SelfTestBench {
  public:
    // The line state the test must give back.
    static constexpr uint32_t kFoundLineState = QX_LINE_OHT;

    OnOffHookBench() {
        devstub::LineSettings s = devstub::Settings(kExt);
        s.lineState = kFoundLineState;
        devstub::SetSettings(kExt, s);
        before_ = devstub::Settings(kExt);
    }
    QxtlStatusType Start(uint8_t override = 0) {
        input_[0] = override;
        return Run(QXTL_TID_ON_OFF_HOOK_SELF_TEST);
    }
    void HookAnswers(std::initializer_list<uint8_t> hooks) {
        for (uint8_t h : hooks) QueueHookStatus(h);
    }
    const R &Res() const { return Results<R>(); }
};
using OnOffHookTest = BenchTest<OnOffHookBench>;

// The device's hook status after each change the relays make (on hook in
// standby, off hook, on hook in the active state, off hook): the first one
// that differs ends the checks with a hardware fault; the test still
// concludes and ends normally.
struct HookChangesCase {
    const char *why;
    std::vector<uint8_t> hooks;
    uint32_t status;
    std::vector<uint32_t> relays;
    std::vector<uint32_t> lineStates;
};
const uint32_t kFound = OnOffHookBench::kFoundLineState;
const HookChangesCase kHookChangesCases[] = {
    {"every change seen",
     {0, 1, 0, 1},
     QXTL_HOOK_SELF_TEST_PASSED,
     {QX_RELAY_NORMAL, QX_RELAY_BRIDGED_TEST, QX_RELAY_NORMAL, QX_RELAY_BRIDGED_TEST,
      QX_RELAY_NORMAL},
     {QX_LINE_TALK, QX_LINE_STANDBY, QX_LINE_ACTIVE, kFound}},
    {"off hook in standby before the relays close",
     {1},
     QXTL_HOOK_SELF_TEST_HW_FAULT,
     {QX_RELAY_NORMAL},
     {QX_LINE_TALK, QX_LINE_STANDBY, kFound}},
    {"loop closed in standby not seen",
     {0, 0},
     QXTL_HOOK_SELF_TEST_HW_FAULT,
     {QX_RELAY_NORMAL, QX_RELAY_BRIDGED_TEST, QX_RELAY_NORMAL},
     {QX_LINE_TALK, QX_LINE_STANDBY, kFound}},
    {"loop opened in the active state not seen",
     {0, 1, 1},
     QXTL_HOOK_SELF_TEST_HW_FAULT,
     {QX_RELAY_NORMAL, QX_RELAY_BRIDGED_TEST, QX_RELAY_NORMAL},
     {QX_LINE_TALK, QX_LINE_STANDBY, QX_LINE_ACTIVE, kFound}},
    {"loop closed in the active state not seen",
     {0, 1, 0, 0},
     QXTL_HOOK_SELF_TEST_HW_FAULT,
     {QX_RELAY_NORMAL, QX_RELAY_BRIDGED_TEST, QX_RELAY_NORMAL, QX_RELAY_BRIDGED_TEST,
      QX_RELAY_NORMAL},
     {QX_LINE_TALK, QX_LINE_STANDBY, QX_LINE_ACTIVE, kFound}},
};
using HookChanges = CaseTest<OnOffHookTest, HookChangesCase>;

TEST_P(HookChanges, Case) {
    const HookChangesCase &c = GetParam();
    SCOPED_TRACE(c.why);
    for (uint8_t h : c.hooks) QueueHookStatus(h);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().status, c.status);
    EXPECT_EQ(Steps(QX_TEST_ID_HOOK_STATUS).size(), c.hooks.size());
    EXPECT_EQ(FirstArgs("QxSetRelayState"), c.relays);
    EXPECT_EQ(FirstArgs("QxSetLineState"), c.lineStates);
    EXPECT_EQ(Steps(QX_TEST_ID_PREPARE).size(), 1u);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).at(0).data, std::vector<uint8_t>({0, 0, 0, 0}));
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(OnOffHook, HookChanges, ::testing::ValuesIn(kHookChangesCases));

// A change not seen gives the relays back; a device that refuses ends the
// test with its failure (the restore machine then gives the line back).
TEST_F(OnOffHookTest, ARefusedReleaseAfterAChangeNotSeenIsTheTestsFailure) {
    QueueHookStatus(0);
    QueueHookStatus(0);
    devstub::FailCall("QxSetRelayState", QX_STATUS_FAILURE, 3);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_ERROR_QX_GENERAL);
    EXPECT_EQ(Steps(QX_TEST_ID_HOOK_STATUS).size(), 2u);
    ExpectLineAsFound();
}

TEST_F(OnOffHookTest, SubscriberOffHookAtTheStartEndsWithoutTestMode) {
    SubscriberOffHook(true);
    before_ = devstub::Settings(kExt);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().status, QXTL_HOOK_SELF_TEST_ABORTED);
    EXPECT_TRUE(Steps(QX_TEST_ID_PREPARE).empty());
    EXPECT_TRUE(Steps(QX_TEST_ID_HOOK_STATUS).empty());
    ExpectLineAsFound();
}

TEST_F(OnOffHookTest, OverrideIsRefusedOnTheGenericTerminationBeforeAnyChange) {
    EXPECT_EQ(Start(1), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_TRUE(CallNames().empty());
    ExpectLineAsFound();
}

// The event mask's read refused in the Init, after the line was set to
// talk: no restore machine follows an Init's failure, so the Init gives the
// line state back itself.
TEST_F(OnOffHookTest, RefusedMaskReadInTheInitGivesTheLineStateBack) {
    devstub::FailCall("QxGetOption", QX_STATUS_DEVICE_BUSY, 1);
    EXPECT_EQ(Start(), QXTL_STATUS_ERROR_QX_GENERAL);
    EXPECT_EQ(results_.area.error.errorCode, uint32_t{QX_STATUS_DEVICE_BUSY});
    ExpectLineAsFound();
}

// A refused step or a thermal fault: the test concludes (with the normal
// record) only a device it prepared, puts the relays and the mask back, and
// reports the step's status or, for a thermal fault alone, 21; the line
// state goes back with the restore.
struct HookErrorEndingCase {
    const char *why;
    uint32_t prepareStatus;
    uint32_t hookStatus;   // of the second hook-status step
    bool thermalOnSecond;  // a thermal fault before its answer
    uint32_t errorCode;
    uint8_t thermal;
    std::size_t concludes;
};
const HookErrorEndingCase kHookErrorEndingCases[] = {
    {"refused hook-status step", 0, QX_TEST_STATUS_RESOURCE_NA, false, QX_TEST_STATUS_RESOURCE_NA,
     0, 1},
    {"thermal fault", 0, 0, true, QX_TEST_STATUS_ABORTED, 1, 1},
    {"refused prepare", QX_TEST_STATUS_LINE_NOT_READY, 0, false, QX_TEST_STATUS_LINE_NOT_READY, 0,
     0},
};
using HookErrorEnding = CaseTest<OnOffHookTest, HookErrorEndingCase>;

TEST_P(HookErrorEnding, Case) {
    const HookErrorEndingCase &c = GetParam();
    SCOPED_TRACE(c.why);
    QueueStep(QX_TEST_ID_PREPARE, c.prepareStatus);
    QueueHookStatus(0);
    devstub::Reply second;
    second.testStatus = c.hookStatus;
    second.data = std::vector<uint8_t>(16, 0);
    second.data->at(0) = 1;
    if (c.thermalOnSecond) second.faultBefore = QX_LINE_EVID_THERM_FLT;
    devstub::QueueTestAnswer(QX_TEST_ID_HOOK_STATUS, second);
    QueueHookStatus(0);
    QueueHookStatus(1);

    ASSERT_EQ(Drain(Start()), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, c.errorCode);
    EXPECT_EQ(results_.area.error.thermalFaultDetected, c.thermal);
    const std::vector<devstub::Call> concludes = Steps(QX_TEST_ID_CONCLUDE);
    ASSERT_EQ(concludes.size(), c.concludes);
    for (const auto &c0 : concludes) EXPECT_EQ(c0.data, std::vector<uint8_t>({0, 0, 0, 0}));
    if (c.prepareStatus != 0) before_.testPrepared = false;
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(OnOffHook, HookErrorEnding, ::testing::ValuesIn(kHookErrorEndingCases));

TEST(OnOffHook, AbortAtAnyEventGivesTheLineBackAsFound) {
    ExpectEveryAbortLeavesLineAsFound<OnOffHookBench>(14, [](OnOffHookBench &t) {
        t.HookAnswers({0, 1, 0, 1});
        return t.Start();
    });
}

}  // namespace
}  // namespace brixtest_tests
