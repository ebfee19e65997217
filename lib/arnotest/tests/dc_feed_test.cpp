// The DC feed self test: its arithmetic on made-up codes against values
// worked by hand, the load's limits, the steps, relays, buses and battery
// options by termination, refusals and an abort at each event, and the
// line circuit of the simulated board passing and failing.
#include <gtest/gtest.h>

#include <string>

#include "self_test_bench.h"

namespace arnotest_tests {
namespace {

using Results = QxtlArnoDcFeedSelfTestResultsType;

class DcFeedBench : public SelfTestBench {
  public:
    explicit DcFeedBench(uint32_t term = QX_TERM_FXS_GENERIC,
                         devstub::Mode mode = devstub::Mode::Scripted)
        : SelfTestBench(QXTL_ARNO_TID_DC_FEED_SELF_TEST, term, mode) {}
    // The device answers the three forced currents with loop voltage codes,
    // the batteries with -7928 and bat, and the feeds with their metallic
    // current codes.
    void Answers(int16_t v5, int16_t v20, int16_t v80, int16_t bat,
                 std::initializer_list<int16_t> feeds) {
        for (int16_t v : {v5, v20, v80}) QueueStepWord(QX_TEST_ID_DC_RLOOP, uint16_t(v));
        QueueLoopCond(LoopCondRecord(0, -7928, bat));
        for (int16_t i : feeds) QueueLoopCond(LoopCondRecord(i));
    }
    const Results &R() const { return SelfTestBench::R<Results>(); }
};

// The battery of each line-state option the test set, in order.
std::vector<uint32_t> BatteriesSet() {
    std::vector<uint32_t> out;
    for (const auto &c : devstub::CallsOf("QxSetOption")) {
        EXPECT_EQ(c.args.at(0), uint32_t{QX_OPTION_ID_LINE_STATE});
        out.push_back(c.data.at(4));
    }
    return out;
}

std::vector<uint8_t> RloopRecord(int16_t code, uint16_t settling) {
    return {0, 0, uint8_t(code), uint8_t(uint16_t(code) >> 8), 200, 0, uint8_t(settling),
            uint8_t(settling >> 8)};
}

// Codes 2163, 8652 and 8567 (5, 20 and 80 mA), the lower battery -15855,
// feeds 6000, -6000, 2400, 6100. By hand: the current codes I x 32768 / k9
// with k9 = 510 / 5022.8125 = 0.1015367 A are 1614, 6454 and 25818;
// rloadMsrd = 6489 x 153 / 491.52 - Rfeed = 2019.891 - 19 = 2000.891 ohm
// (Mosk: Rfeed = rLCAS, 72 by default: 1947.891); vBat = -15855 x 99.2 /
// 32768 = -47.99854 V; vTr = 8567 x 153 / 32768 = 40.00095 V; the feeds
// code x k6 / 32768 with k6 = 0.1016611 A: 18.61471, -18.61471, 7.445883
// and 18.92495 mA. GENERIC: I = (vTr - 2.5) / 2019 = 18.57402 mA, vExp =
// 3.03 + 88.65 I = 4.676587, | |vTr| + vExp - |vBat| | = 3.321003 against
// 0.092 |vBat| + 1.25 = 5.665865: passed. Mosk (load 890): the load is
// 1057.891 off, failed. RR (vExp = 2.66 + 93.4 I = 4.394813, 3.039229
// against 0.1 |vBat| + 1.1 = 5.899854): passed.
TEST(DcFeedSelfTest, ArithmeticByHand) {
    const float notMeasured = QXTL_CURRENT_NOT_MEASURED;
    const struct {
        uint32_t term;
        float low, boost, rload;
        uint8_t passed;
    } cases[] = {
        {QX_TERM_FXS_GENERIC, 7.445883e-3f, 18.92495e-3f, 2000.891f, 1},
        {QX_TERM_FXS_TO_TL, 7.445883e-3f, 18.92495e-3f, 2000.891f, 1},
        {QX_TERM_FXS_RR, 7.445883e-3f, notMeasured, 2000.891f, 1},
        {QX_TERM_FXS_MOSK, 7.445883e-3f, notMeasured, 1947.891f, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(TermName(c.term));
        DcFeedBench b(c.term);
        const bool boost = c.term == QX_TERM_FXS_GENERIC || c.term == QX_TERM_FXS_TO_TL;
        if (boost)
            b.Answers(2163, 8652, 8567, -15855, {6000, -6000, 2400, 6100});
        else
            b.Answers(2163, 8652, 8567, -15855, {6000, -6000, 2400});
        ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
        const auto steps = devstub::CallsOf("QxTestLine");
        ASSERT_EQ(steps.size(), 6u);
        EXPECT_EQ(steps[1].data, RloopRecord(1614, 1600));
        EXPECT_EQ(steps[2].data, RloopRecord(6454, 800));
        EXPECT_EQ(steps[3].data, RloopRecord(25818, 400));
        EXPECT_EQ(StepsStarted(),
                  (std::vector<uint32_t>{QX_TEST_ID_PREPARE, QX_TEST_ID_DC_RLOOP,
                                         QX_TEST_ID_DC_RLOOP, QX_TEST_ID_DC_RLOOP,
                                         QX_TEST_ID_HOOK_STATUS, QX_TEST_ID_CONCLUDE}));
        const Results &r = b.R();
        EXPECT_FLOAT_EQ(r.imtHighBatNormalFeed, 18.61471e-3f);
        EXPECT_FLOAT_EQ(r.imtHighBatReverseFeed, -18.61471e-3f);
        EXPECT_FLOAT_EQ(r.imtLowBatNormalFeed, c.low);
        if (c.boost == notMeasured) {
            EXPECT_EQ(FloatBits(r.imtBoostBatNormalFeed), QXTL_NOT_MEASURED_BITS);
        } else {
            EXPECT_FLOAT_EQ(r.imtBoostBatNormalFeed, c.boost);
        }
        EXPECT_FLOAT_EQ(r.rloadMsrd, c.rload);
        EXPECT_FLOAT_EQ(r.vBat, -47.99854f);
        EXPECT_FLOAT_EQ(r.vTr, 40.00095f);
        EXPECT_EQ(r.testPassed, c.passed);
    }
}

// The load passes within 10 % of 2000 ohm, edges included, and the drive's
// voltage within the battery's share: 7128 codes read 2199.799 ohm (passed),
// 7129 2200.110 (failed), 5843 1799.805 (failed), 5844 1800.116 (passed);
// 80 mA reading 5000 (23.34595 V, 20.70729 V short of the battery beside
// the 5.665865 allowed) fails with a load that is right. On a Mosk line
// with rLCAS 72 the load of 890 ohm reads from 3000 codes: 861.8379 ohm.
TEST(DcFeedSelfTest, PassesOnlyWithinTheLoadsAndTheFeedsLimits) {
    const struct {
        const char *what;
        uint32_t term;
        int16_t v20, v80;
        uint8_t passed;
    } cases[] = {
        {"load 10 % high", QX_TERM_FXS_GENERIC, 2163 + 7128, 8567, 1},
        {"load beyond 10 % high", QX_TERM_FXS_GENERIC, 2163 + 7129, 8567, 0},
        {"load beyond 10 % low", QX_TERM_FXS_GENERIC, 2163 + 5843, 8567, 0},
        {"load 10 % low", QX_TERM_FXS_GENERIC, 2163 + 5844, 8567, 1},
        {"drive short of the battery", QX_TERM_FXS_GENERIC, 8652, 5000, 0},
        {"Mosk load", QX_TERM_FXS_MOSK, 2163 + 3000, 8567, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DcFeedBench b(c.term);
        b.Answers(2163, c.v20, c.v80, -15855, {0, 0, 0, 0});
        ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
        EXPECT_EQ(b.R().testPassed, c.passed) << b.R().rloadMsrd;
    }
}

// The way to the load, the battery options and what the test leaves on
// DONE: the option it read set back, the relay normal and the buses given
// back, and the line active (GENERIC, RR) or disconnected (Mosk, TO_TL).
TEST(DcFeedSelfTest, RelaysBusesAndBatteriesByTermination) {
    const struct {
        uint32_t term;
        std::vector<uint32_t> relays, lineStates, batteries;
        std::vector<int> patterns;
        std::string left;
    } cases[] = {
        {QX_TERM_FXS_GENERIC,
         {QX_RELAY_BRIDGED_TEST, QX_RELAY_NORMAL},
         {QX_LINE_ACTIVE, QX_LINE_ACTIVE_POLREV, QX_LINE_ACTIVE, QX_LINE_ACTIVE},
         {QX_OPTION_BAT_HIGH, QX_OPTION_BAT_LOW, QX_OPTION_BAT_BOOST, QX_OPTION_BAT_AUTO},
         {},
         "line state: 0 -> 2\n"},
        {QX_TERM_FXS_RR,
         {QX_RELAY_BRIDGED_TEST, QX_RELAY_NORMAL},
         {QX_LINE_ACTIVE, QX_LINE_ACTIVE_POLREV, QX_LINE_ACTIVE},
         {QX_OPTION_BAT_HIGH, QX_OPTION_BAT_LOW, QX_OPTION_BAT_AUTO},
         {},
         "line state: 0 -> 2\n"},
        {QX_TERM_FXS_MOSK,
         {QX_RELAY_SPLIT_TEST, QX_RELAY_NORMAL},
         {QX_LINE_ACTIVE, QX_LINE_ACTIVE_POLREV, QX_LINE_ACTIVE, QX_LINE_DISCONNECT},
         {QX_OPTION_BAT_HIGH, QX_OPTION_BAT_LOW, QX_OPTION_BAT_AUTO},
         {1, 0},
         "line state: 0 -> 8\n"},
        {QX_TERM_FXS_TO_TL,
         {QX_RELAY_SPLIT_TEST, QX_RELAY_NORMAL},
         {QX_LINE_ACTIVE, QX_LINE_ACTIVE_POLREV, QX_LINE_ACTIVE, QX_LINE_ACTIVE,
          QX_LINE_DISCONNECT},
         {QX_OPTION_BAT_HIGH, QX_OPTION_BAT_LOW, QX_OPTION_BAT_BOOST, QX_OPTION_BAT_AUTO},
         {},
         "line state: 0 -> 8\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(TermName(c.term));
        DcFeedBench b(c.term);
        ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
        // The batteries, then a feed for each option but the last (which
        // sets it back) and the reversed feed.
        EXPECT_EQ(StepsStarted().size(), 6u);
        EXPECT_EQ(devstub::CallsOf("QxGetLoopCond").size(), 1 + c.batteries.size());
        EXPECT_EQ(devstub::CallsOf("QxGetOption").at(0).args.at(0),
                  uint32_t{QX_OPTION_ID_LINE_STATE});
        EXPECT_EQ(RelayStates(), c.relays);
        EXPECT_EQ(LineStates(), c.lineStates);
        EXPECT_EQ(BatteriesSet(), c.batteries);
        EXPECT_EQ(PatternsWritten(), c.patterns);
        EXPECT_EQ(b.ChangedSettings(), c.left);
    }
}

// A refused step ends the test with the device's status; a test bus that
// another test holds gives QXTL_STATUS_ERROR_RESOURCE_NA, a pattern the
// board's register does not take QXTL_STATUS_ERROR_UNKNOWN (never the
// register write's -1); and an abort at each of the test's events gives
// the line back as found, the battery option and the line state included.
TEST(DcFeedSelfTest, RefusalsAndAbortAtEachEventLeaveTheLineAsFound) {
    {
        DcFeedBench b;
        devstub::Reply r;
        r.testStatus = QX_TEST_STATUS_VOUT_OOR;
        devstub::QueueTestAnswer(QX_TEST_ID_DC_RLOOP, r);
        EXPECT_EQ(b.RunAll(), QXTL_STATUS_ERROR_QX_TEST);
        EXPECT_EQ(b.results_.area.errorCode, uint32_t{QX_TEST_STATUS_VOUT_OOR});
        EXPECT_EQ(b.ChangedSettings(), "");
    }
    {
        DcFeedBench b(QX_TERM_FXS_MOSK);
        ASSERT_EQ(QxtlSysCaptureTestOutBus(), 1);
        EXPECT_EQ(b.RunAll(), QXTL_STATUS_ERROR_RESOURCE_NA);
        EXPECT_EQ(QxtlSysReleaseTestOutBus(), 1);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
    {
        DcFeedBench b(QX_TERM_FXS_MOSK);
        FailRegWrites(1);
        EXPECT_EQ(b.RunAll(), QXTL_STATUS_ERROR_UNKNOWN);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
    const struct {
        uint32_t term;
        int events;
    } runs[] = {{QX_TERM_FXS_GENERIC, 11}, {QX_TERM_FXS_MOSK, 10}};
    for (const auto &run : runs)
        for (int n = 0; n <= run.events; ++n) {
            SCOPED_TRACE(std::string(TermName(run.term)) + ", abort after " + std::to_string(n) +
                         " events");
            DcFeedBench b(run.term);
            EXPECT_EQ(b.AbortAfter(n), QXTL_STATUS_ABORTED);
            EXPECT_EQ(b.ChangedSettings(), "");
            EXPECT_EQ(RegisterValue(0x18) & 0x3838u, run.term == QX_TERM_FXS_MOSK ? 0x3800u : 0u);
        }
    // A signal in each of the pauses after a line state (each ends with the
    // request of the loop conditions), the battery option changed.
    for (uint32_t term : {QX_TERM_FXS_GENERIC, QX_TERM_FXS_MOSK})
        for (unsigned pause = 1; pause <= (term == QX_TERM_FXS_MOSK ? 3u : 4u); ++pause) {
            SCOPED_TRACE(std::string(TermName(term)) + ", abort in pause " + std::to_string(pause));
            DcFeedBench b(term);
            QxtlStatusType aborted;
            EXPECT_EQ(b.AbortInPause("QxGetLoopCond", pause + 1, &aborted), "");
            EXPECT_EQ(aborted, QXTL_STATUS_ABORTED);
        }
}

// On the simulated board, without calibration: a healthy line circuit
// passes and reads its test load and its feed, and each fault of the feed
// or the load fails it. The load is 2000 ohm on the card (890 ohm on the
// Mosk test bus through its 72 ohm switches) beyond both leads' 10 ohm
// connection: 2020 - 19 = 2001 ohm (Mosk 982 - 72 = 910), within half an
// ohm and the 0.1 % the sense paths to ground take (a feed short of its
// battery cannot drive 20 mA through the load: the load then reads low). The feed drives the high battery less 8 V (less vfeedloss) across
// 136 ohm and the load, at most 25 mA: 40 V / 2156 ohm = 18.553 mA, the
// low battery 16 V / 2156 ohm = 7.421 mA, boost (the high battery and the
// positive one of 0 V) as high; within a code (3.1 uA) and the sense
// paths' 0.02 %. The drive at 80 mA holds the battery less its 100 ohm's
// 8 V: 40 V.
TEST(DcFeedSelfTestOnBoard, PassesOnAHealthyLineCircuitAndFailsOnItsFaults) {
    const struct {
        const char *what;
        uint32_t term;
        const char *scenario;
        double rload, high, low, boost, vTr;
        uint8_t passed;
    } cases[] = {
        {"healthy", QX_TERM_FXS_GENERIC, "", 2001, 40 / 2156.0, 16 / 2156.0, 40 / 2156.0, 40, 1},
        {"healthy TO_TL", QX_TERM_FXS_TO_TL, "", 2001, 40 / 2156.0, 16 / 2156.0, 40 / 2156.0, 40,
         1},
        {"healthy RR", QX_TERM_FXS_RR, "", 2001, 40 / 2156.0, 16 / 2156.0, -1, 40, 1},
        {"healthy Mosk, the subscriber off hook", QX_TERM_FXS_MOSK, "model 9 offhook 1\n", 910,
         0.025, 16 / 1118.0, -1, 40, 1},
        {"the feed 12 V short", QX_TERM_FXS_GENERIC, "model 9 vfeedloss 12\n", -1, 28 / 2156.0,
         4 / 2156.0, 28 / 2156.0, 28, 0},
        {"a test load of 1500 ohm", QX_TERM_FXS_GENERIC, "model 9 rload 1500\n", 1501,
         40 / 1656.0, 16 / 1656.0, 40 / 1656.0, 40, 0},
        {"the feed short on a Mosk line", QX_TERM_FXS_MOSK, "model 9 vfeedloss 12\n", -1, 0.025,
         4 / 1118.0, -1, 28, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DcFeedBench b(c.term, devstub::Mode::Autonomous);
        b.Scenario(c.scenario);
        ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
        const Results &r = b.R();
        if (c.rload > 0) {
            EXPECT_NEAR(r.rloadMsrd, c.rload, 0.5 + c.rload * 0.001);
        }
        EXPECT_NEAR(r.imtHighBatNormalFeed, c.high, 4e-6 + c.high * 2e-4);
        EXPECT_NEAR(r.imtHighBatReverseFeed, -c.high, 4e-6 + c.high * 2e-4);
        EXPECT_NEAR(r.imtLowBatNormalFeed, c.low, 4e-6 + c.low * 2e-4);
        if (c.boost < 0) {
            EXPECT_EQ(FloatBits(r.imtBoostBatNormalFeed), QXTL_NOT_MEASURED_BITS);
        } else {
            EXPECT_NEAR(r.imtBoostBatNormalFeed, c.boost, 4e-6 + c.boost * 2e-4);
        }
        EXPECT_NEAR(r.vBat, -48.0, 0.005);
        EXPECT_NEAR(r.vTr, c.vTr, 0.005);
        EXPECT_EQ(r.testPassed, c.passed);
    }
}

}  // namespace
}  // namespace arnotest_tests
