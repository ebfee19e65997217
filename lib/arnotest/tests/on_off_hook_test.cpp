// The on/off-hook self test: its verdicts on the hook detector's readings,
// the override, the subscriber found off hook, the relays and buses by
// termination, refusals, an abort at each event and at each pause of its
// Init, and the hook detector of the simulated board passing and failing.
#include <gtest/gtest.h>

#include <string>

#include "self_test_bench.h"

namespace arnotest_tests {
namespace {

using Results = QxtlArnoOnOffHookSelfTestResultsType;

class HookBench : public SelfTestBench {
  public:
    explicit HookBench(uint32_t term = QX_TERM_FXS_GENERIC, uint8_t override = 0,
                       devstub::Mode mode = devstub::Mode::Scripted)
        : SelfTestBench(QXTL_ARNO_TID_ON_OFF_HOOK_SELF_TEST, term, mode) {
        Input<QxtlArnoOnOffHookSelfTestInputType>().override = override;
    }
    // The hook-status step reads off hook (1) or on hook (0), in turn.
    void Readings(std::initializer_list<uint8_t> hooks) {
        for (uint8_t h : hooks) QueueStepWord(QX_TEST_ID_HOOK_STATUS, h);
    }
    uint32_t Status() const { return R<Results>().status; }
    // The subscriber's hook as the scripted line reports it.
    void Subscriber(bool offHook) { Scenario(offHook ? "model 9 offhook 1\n" : ""); }
};

// The detector must read on hook, off hook with the load, on hook and off
// hook with the load; the first reading that differs is a hardware fault.
TEST(OnOffHookSelfTest, VerdictOnTheDetectorsReadings) {
    const struct {
        std::vector<uint8_t> hooks;
        uint32_t status;
    } cases[] = {
        {{0, 1, 0, 1}, QXTL_HOOK_SELF_TEST_PASSED},
        {{1}, QXTL_HOOK_SELF_TEST_HW_FAULT},
        {{0, 0}, QXTL_HOOK_SELF_TEST_HW_FAULT},
        {{0, 1, 1}, QXTL_HOOK_SELF_TEST_HW_FAULT},
        {{0, 1, 0, 0}, QXTL_HOOK_SELF_TEST_HW_FAULT},
    };
    for (const auto &c : cases) {
        for (uint32_t term : {QX_TERM_FXS_GENERIC, QX_TERM_FXS_MOSK}) {
            SCOPED_TRACE(std::string(TermName(term)) + ", " + std::to_string(c.hooks.size()) +
                         " readings, the last " + std::to_string(c.hooks.back()));
            HookBench b(term);
            for (uint8_t h : c.hooks) b.Readings({h});
            ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
            EXPECT_EQ(b.Status(), c.status);
            std::vector<uint32_t> steps{QX_TEST_ID_PREPARE};
            steps.insert(steps.end(), c.hooks.size(), QX_TEST_ID_HOOK_STATUS);
            steps.push_back(QX_TEST_ID_CONCLUDE);
            EXPECT_EQ(StepsStarted(), steps);
            // Whatever it found, the relay is normal and the buses are back.
            EXPECT_EQ(devstub::Settings(ArnoBench::kExt).relayState, uint32_t{QX_RELAY_NORMAL});
        }
    }
}

// The relays, line states and buses of a passing run by termination (an RR
// line runs as GENERIC), and what it leaves: the line active (GENERIC) or
// disconnected (Mosk, TO_TL).
TEST(OnOffHookSelfTest, RelaysAndBusesByTermination) {
    const uint32_t normal = QX_RELAY_NORMAL, bridged = QX_RELAY_BRIDGED_TEST,
                   split = QX_RELAY_SPLIT_TEST;
    const struct {
        uint32_t term;
        uint8_t override;
        std::vector<uint32_t> relays, lineStates, hookReads;
        std::vector<int> patterns;
        std::string left;
    } cases[] = {
        {QX_TERM_FXS_GENERIC,
         0,
         {normal, bridged, normal, bridged, normal},
         {QX_LINE_TALK, QX_LINE_STANDBY, QX_LINE_ACTIVE},
         {QX_INPUT_RAW_HOOK},
         {},
         "line state: 0 -> 2\n"},
        {QX_TERM_FXS_RR,
         0,
         {normal, bridged, normal, bridged, normal},
         {QX_LINE_TALK, QX_LINE_STANDBY, QX_LINE_ACTIVE},
         {QX_INPUT_RAW_HOOK},
         {},
         "line state: 0 -> 2\n"},
        {QX_TERM_FXS_MOSK,
         0,
         {normal, QX_RELAY_DISCONNECT, split, QX_RELAY_DISCONNECT, split, normal},
         {QX_LINE_TALK, QX_LINE_STANDBY, QX_LINE_ACTIVE, QX_LINE_DISCONNECT},
         {QX_INPUT_RAW_HOOK, QX_INPUT_RAW_HOOK},
         {5, 0},
         "line state: 0 -> 8\n"},
        {QX_TERM_FXS_MOSK,
         1,
         {normal, QX_RELAY_DISCONNECT, split, QX_RELAY_DISCONNECT, split, normal},
         {QX_LINE_TALK, QX_LINE_STANDBY, QX_LINE_ACTIVE, QX_LINE_DISCONNECT},
         {QX_INPUT_RAW_HOOK},
         {5, 0},
         "line state: 0 -> 8\n"},
        {QX_TERM_FXS_TO_TL,
         0,
         {normal, QX_RELAY_TESTOUT, split, QX_RELAY_TESTOUT, split, normal},
         {QX_LINE_TALK, QX_LINE_STANDBY, QX_LINE_ACTIVE, QX_LINE_DISCONNECT},
         {QX_INPUT_RAW_HOOK, QX_INPUT_RAW_HOOK},
         {},
         "line state: 0 -> 8\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(TermName(c.term)) + " override " + std::to_string(c.override));
        HookBench b(c.term, c.override);
        b.Readings({0, 1, 0, 1});
        ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
        EXPECT_EQ(b.Status(), uint32_t{QXTL_HOOK_SELF_TEST_PASSED});
        EXPECT_EQ(RelayStates(), c.relays);
        EXPECT_EQ(LineStates(), c.lineStates);
        EXPECT_EQ(HookReads(), c.hookReads);
        EXPECT_EQ(PatternsWritten(), c.patterns);
        EXPECT_EQ(b.ChangedSettings(), c.left);
    }
}

// The subscriber off hook at the start: ABORTED and DONE from the start,
// the device never prepared (the line left talking); the override skips
// that check where the card is cut off the line first, and is refused on
// a GENERIC line. A line that reads off hook although the card is cut off
// is a hardware fault found before the device is prepared.
TEST(OnOffHookSelfTest, SubscriberOffHookOverrideAndACutOffLineReadingOffHook) {
    {
        HookBench b(QX_TERM_FXS_GENERIC, 1);
        EXPECT_EQ(b.Start(), QXTL_STATUS_ERROR_INVALID_ARG);
        EXPECT_TRUE(devstub::CallsOf("QxSetRelayState").empty());
    }
    for (uint32_t term : {QX_TERM_FXS_GENERIC, QX_TERM_FXS_MOSK, QX_TERM_FXS_TO_TL}) {
        SCOPED_TRACE(TermName(term));
        HookBench b(term);
        b.Subscriber(true);
        EXPECT_EQ(b.Start(), QXTL_STATUS_DONE);
        EXPECT_EQ(b.Status(), uint32_t{QXTL_HOOK_SELF_TEST_ABORTED});
        EXPECT_TRUE(StepsStarted().empty());
        EXPECT_EQ(b.ChangedSettings(), "line state: 0 -> 4\n");
    }
    for (uint32_t term : {QX_TERM_FXS_MOSK, QX_TERM_FXS_TO_TL}) {
        SCOPED_TRACE(std::string(TermName(term)) + ", the line off hook behind the cut");
        HookBench b(term, 1);
        b.Subscriber(true);
        EXPECT_EQ(b.Start(), QXTL_STATUS_DONE);
        EXPECT_EQ(b.Status(), uint32_t{QXTL_HOOK_SELF_TEST_HW_FAULT});
        EXPECT_TRUE(StepsStarted().empty());
        EXPECT_EQ(RelayStates().back(), uint32_t{QX_RELAY_NORMAL});
        const std::vector<int> patterns =
            term == QX_TERM_FXS_MOSK ? std::vector<int>{5, 0} : std::vector<int>{};
        EXPECT_EQ(PatternsWritten(), patterns);
        EXPECT_EQ(b.ChangedSettings(), "line state: 0 -> 4\n");
    }
}

// A refused hook step ends with its status, a test-out bus already taken
// with QXTL_STATUS_ERROR_RESOURCE_NA, a pattern not written with
// QXTL_STATUS_ERROR_UNKNOWN; an abort at each event, and at each pause of
// the Init (where a signal finds the program), gives the line back as
// found.
TEST(OnOffHookSelfTest, RefusalsAndAbortAtEachEventAndPause) {
    {
        HookBench b;
        devstub::Reply r;
        r.testStatus = QX_TEST_STATUS_LINE_NOT_READY;
        devstub::QueueTestAnswer(QX_TEST_ID_HOOK_STATUS, r);
        EXPECT_EQ(b.RunAll(), QXTL_STATUS_ERROR_QX_TEST);
        EXPECT_EQ(b.results_.area.errorCode, uint32_t{QX_TEST_STATUS_LINE_NOT_READY});
        EXPECT_EQ(b.ChangedSettings(), "");
    }
    {
        HookBench b(QX_TERM_FXS_TO_TL);
        ASSERT_EQ(QxtlSysCaptureTestOutBus(), 1);
        EXPECT_EQ(b.RunAll(), QXTL_STATUS_ERROR_RESOURCE_NA);
        EXPECT_EQ(QxtlSysReleaseTestOutBus(), 1);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
    {
        HookBench b(QX_TERM_FXS_MOSK);
        FailRegWrites(1);
        EXPECT_EQ(b.RunAll(), QXTL_STATUS_ERROR_UNKNOWN);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
    for (uint32_t term : {QX_TERM_FXS_GENERIC, QX_TERM_FXS_MOSK})
        for (int n = 0; n <= 5; ++n) {
            SCOPED_TRACE(std::string(TermName(term)) + ", abort after " + std::to_string(n) +
                         " events");
            HookBench b(term);
            b.Readings({0, 1, 0, 1});
            EXPECT_EQ(b.AbortAfter(n), QXTL_STATUS_ABORTED);
            EXPECT_EQ(b.ChangedSettings(), "");
        }
    // Each pause of the Init ends with a raw hook read: the abort comes as
    // that read begins.
    const struct {
        uint32_t term;
        unsigned pause;
    } pauses[] = {{QX_TERM_FXS_GENERIC, 1}, {QX_TERM_FXS_MOSK, 1}, {QX_TERM_FXS_MOSK, 2}};
    for (const auto &p : pauses) {
        SCOPED_TRACE(std::string(TermName(p.term)) + ", abort in pause " + std::to_string(p.pause));
        HookBench b(p.term);
        QxtlStatusType aborted;
        EXPECT_EQ(b.AbortInPause("QxGetLineStatus", p.pause, &aborted), "");
        EXPECT_EQ(aborted, QXTL_STATUS_ABORTED);
        EXPECT_EQ(RegisterValue(0x18) & 0x3838u, p.term == QX_TERM_FXS_MOSK ? 0x3800u : 0u);
    }
}

// On the simulated board: the hook detector sees the card's test load
// (2000 ohm, 18.5 mA from the feed in standby and active; 2627 ohm on the
// Mosk bus's pattern 5, 14.4 mA) against its 10 mA threshold, and nothing
// with the load off. A healthy detector passes; one stuck on hook is a
// hardware fault; one stuck off hook reads as a subscriber off hook, or,
// where the override skips that check, as the cut-off line's fault.
TEST(OnOffHookSelfTestOnBoard, PassesOnAHealthyDetectorAndFailsOnItsFaults) {
    const struct {
        const char *what;
        uint32_t term;
        uint8_t override;
        const char *scenario;
        uint32_t status;
    } cases[] = {
        {"healthy", QX_TERM_FXS_GENERIC, 0, "", QXTL_HOOK_SELF_TEST_PASSED},
        {"healthy RR", QX_TERM_FXS_RR, 0, "", QXTL_HOOK_SELF_TEST_PASSED},
        {"healthy Mosk", QX_TERM_FXS_MOSK, 0, "", QXTL_HOOK_SELF_TEST_PASSED},
        {"healthy TO_TL", QX_TERM_FXS_TO_TL, 0, "", QXTL_HOOK_SELF_TEST_PASSED},
        {"Mosk, the subscriber off hook, override", QX_TERM_FXS_MOSK, 1, "model 9 offhook 1\n",
         QXTL_HOOK_SELF_TEST_PASSED},
        {"the subscriber off hook", QX_TERM_FXS_GENERIC, 0, "model 9 offhook 1\n",
         QXTL_HOOK_SELF_TEST_ABORTED},
        {"stuck on hook", QX_TERM_FXS_GENERIC, 0, "model 9 hookstuck 1\n",
         QXTL_HOOK_SELF_TEST_HW_FAULT},
        {"stuck on hook, TO_TL", QX_TERM_FXS_TO_TL, 0, "model 9 hookstuck 1\n",
         QXTL_HOOK_SELF_TEST_HW_FAULT},
        {"stuck off hook", QX_TERM_FXS_GENERIC, 0, "model 9 hookstuck 2\n",
         QXTL_HOOK_SELF_TEST_ABORTED},
        {"stuck off hook, Mosk, override", QX_TERM_FXS_MOSK, 1, "model 9 hookstuck 2\n",
         QXTL_HOOK_SELF_TEST_HW_FAULT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HookBench b(c.term, c.override, devstub::Mode::Autonomous);
        b.Scenario(c.scenario);
        ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
        EXPECT_EQ(b.Status(), c.status);
        EXPECT_EQ(devstub::Settings(ArnoBench::kExt).relayState, uint32_t{QX_RELAY_NORMAL});
    }
}

}  // namespace
}  // namespace arnotest_tests
