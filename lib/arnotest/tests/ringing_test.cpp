// The ringing self test: its arithmetic on made-up codes against values
// worked by hand, the load's limits and ring trip, the relays, buses, line
// states and profiles by termination and ringing, the subscriber found off
// hook, refusals and an abort at each event, and the simulated board's
// ringing passing and failing.
#include <gtest/gtest.h>

#include <string>

#include "self_test_bench.h"

namespace arnotest_tests {
namespace {

using RingingInput = QxtlArnoRingingSelfTestInputType;
using Results = QxtlArnoRingingSelfTestResultsType;

// Ring profiles for the ring-trip check and for afterwards.
uint8_t kProfileForTest[6] = {0x00, 0x04, 0x00, 0x02, 0xA1, 0xA2};
uint8_t kProfileAfter[6] = {0x00, 0x04, 0x00, 0x02, 0xB1, 0xB2};

class RingingBench : public SelfTestBench {
  public:
    explicit RingingBench(uint32_t term = QX_TERM_FXS_GENERIC, float amp = 30.0f,
                          uint8_t ringing = 1, devstub::Mode mode = devstub::Mode::Scripted)
        : SelfTestBench(QXTL_ARNO_TID_RINGING_SELF_TEST, term, mode) {
        RingingInput &in = Input<RingingInput>();
        in.ringing = ringing;
        in.amp = amp;
        in.ringProfileForTest = kProfileForTest;
        in.ringProfileAfter = kProfileAfter;
    }
    // The batteries of the default board and the AC loop's metallic code.
    void Answers(int16_t current) {
        QueueLoopCond(LoopCondRecord(0));
        QueueStepWord(QX_TEST_ID_AC_RLOOP, uint16_t(current));
    }
    // The subscriber (or the load) reads off hook from the nth hook read on.
    void OffHookFromRead(unsigned nth) {
        devstub::OnCall(
            "QxGetLineStatus", [] { devstub::ApplyScenario("model 9 offhook 1\n"); }, nth);
    }
    const Results &R() const { return SelfTestBench::R<Results>(); }
};

// The AC loop step's record: {0, spare, 20 Hz, amplitude, bias, 800, 400}.
std::vector<uint8_t> AcLoopRecord(int16_t amplitude, int16_t bias) {
    std::vector<uint8_t> out{0, 0, 20, 0};
    for (int16_t v : {amplitude, bias, int16_t(800), int16_t(400)}) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(uint16_t(v) >> 8));
    }
    return out;
}

// The batteries -7928 and -15855 (-47.99854 V the lower), the third
// supply 0. By hand: GENERIC: Vmid = -23.99927, H = 0.05 x 47.99854 +
// 5.672864 = 8.072792, A = -H - Vbat = 39.92574 V (below 30 x sqrt 2), B = A
// + 2 Vmid = -8.072792 V: codes 8551 and -1729. Code 3569: I = k6 x
// 1.0625 / 32768 x 3569 = 11.76296 mA, plus (B - 2.5) / 200 / (k10 + 2019)
// = 22.78 uA; A less 1.25 (B < A - 2.5); R = 38.67574 / (I sqrt 2) -
// (k10 + 19) = 1999.711 ohm. Calibrated (K1 = K4 = 1): k8 in place of k6:
// 2003.551. amp 10 limits A to 14.14214 V (B = -33.8564 V): codes 3029
// and -7251; code 1000 reads 2380.946. Mosk: Vmid = 1.2 - 23.99927, H =
// 2.899927, A = 2 (-H - Vmid) = 39.79868 V, B = 0: codes 8524 and 0; code
// 3000 reads 39.79868 / (I sqrt 2) - (k10 + rLCAS 72) = 2472.393. RR: A =
// 34.45295 V, B = 0 (codes 7379, 0); code 3100 reads 1975.977. TO_TL: H =
// 5.399927, A = 42.59861 V, B = -5.399925 V (codes 9123, -1157); code 3569
// reads 2161.264.
TEST(RingingSelfTest, ArithmeticByHand) {
    ArnoCalCoeffs cal = ArnoBench::Calibrated();
    cal.vDiffGain = 1.0f;
    const struct {
        const char *what;
        uint32_t term;
        float amp;
        ArnoCalCoeffs *cal;
        int16_t current, amplitude, bias;
        float rloop;
        uint8_t passed;
    } cases[] = {
        {"GENERIC", QX_TERM_FXS_GENERIC, 30, nullptr, 3569, 8551, -1729, 1999.711f, 1},
        {"GENERIC calibrated", QX_TERM_FXS_GENERIC, 30, &cal, 3569, 8551, -1729, 2003.551f, 1},
        {"GENERIC, amp 10", QX_TERM_FXS_GENERIC, 10, nullptr, 1000, 3029, -7251, 2380.946f, 0},
        {"Mosk, amp 0", QX_TERM_FXS_MOSK, 0, nullptr, 3000, 8524, 0, 2472.393f, 1},
        {"RR", QX_TERM_FXS_RR, 30, nullptr, 3100, 7379, 0, 1975.977f, 1},
        {"TO_TL", QX_TERM_FXS_TO_TL, 0, nullptr, 3569, 9123, -1157, 2161.264f, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RingingBench b(c.term, c.amp);
        b.Answers(c.current);
        b.OffHookFromRead(2);  // the load trips the ringing
        ASSERT_EQ(b.RunAll(c.cal), QXTL_STATUS_DONE);
        const auto steps = devstub::CallsOf("QxTestLine");
        ASSERT_EQ(StepsStarted(), (std::vector<uint32_t>{QX_TEST_ID_PREPARE, QX_TEST_ID_AC_RLOOP,
                                                         QX_TEST_ID_CONCLUDE}));
        EXPECT_EQ(steps[1].data, AcLoopRecord(c.amplitude, c.bias));
        EXPECT_FLOAT_EQ(b.R().measuredRloop, c.rloop);
        EXPECT_EQ(b.R().on2OffHookChangeDetected, c.term == QX_TERM_FXS_RR ? 0 : 1);
        EXPECT_EQ(b.R().testPassed, c.passed);
    }
}

// The load passes within 10 % of 2000 ohm (2555 on Mosk) and only with
// ring trip seen (RR lines make no ring-trip check); no current is an open
// circuit. Codes by hand as above: 3284 reads 2200.635 (failed), 3285
// 2199.870, 3905 1800.436, 3906 1799.894 (failed). No current flowed for a
// code of 0 or less, also where the correction for the bias current would
// make it seem to flow (GENERIC: 0 would read 1.2 Mohm).
TEST(RingingSelfTest, LoadLimitsRingTripAndNoCurrent) {
    const float open = QXTL_OPEN_CIRCUIT;
    const struct {
        const char *what;
        uint32_t term;
        int16_t current;
        bool trips;
        float rloop;
        uint8_t passed;
    } cases[] = {
        {"beyond 10 % high", QX_TERM_FXS_GENERIC, 3284, true, 2200.635f, 0},
        {"10 % high", QX_TERM_FXS_GENERIC, 3285, true, 2199.870f, 1},
        {"10 % low", QX_TERM_FXS_GENERIC, 3905, true, 1800.436f, 1},
        {"beyond 10 % low", QX_TERM_FXS_GENERIC, 3906, true, 1799.894f, 0},
        {"no ring trip", QX_TERM_FXS_GENERIC, 3569, false, 1999.711f, 0},
        {"no ring trip on RR", QX_TERM_FXS_RR, 3100, false, 1975.977f, 1},
        {"no current", QX_TERM_FXS_GENERIC, 0, true, open, 0},
        {"a negative current", QX_TERM_FXS_GENERIC, -100, true, open, 0},
        {"no current on Mosk", QX_TERM_FXS_MOSK, 0, true, open, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RingingBench b(c.term);
        b.Answers(c.current);
        if (c.trips) b.OffHookFromRead(2);
        ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
        EXPECT_FLOAT_EQ(b.R().measuredRloop, c.rloop);
        EXPECT_EQ(b.R().testPassed, c.passed);
    }
}

// The relays and line states by termination and ringing, the profiles, and
// what the test leaves: the line in standby with the ring profile for
// afterwards (GENERIC), the relay normal and the buses given back.
TEST(RingingSelfTest, RelaysBusesLineStatesAndProfiles) {
    const uint32_t normal = QX_RELAY_NORMAL, split = QX_RELAY_SPLIT_TEST,
                   bridged = QX_RELAY_BRIDGED_TEST;
    const struct {
        const char *what;
        uint32_t term;
        uint8_t ringing;
        std::vector<uint32_t> relays, lineStates;
        std::vector<int> patterns;
        unsigned hookReads;
        std::string left;
    } cases[] = {
        {"GENERIC",
         QX_TERM_FXS_GENERIC,
         1,
         {normal, bridged, normal, bridged, normal},
         {QX_LINE_RINGING, QX_LINE_STANDBY},
         {},
         2,
         "ring profile: [] -> [0 4 0 2 b1 b2]\n"},
        {"RR", QX_TERM_FXS_RR, 1, {normal, bridged, normal}, {}, {}, 0, ""},
        {"Mosk, internal ringing",
         QX_TERM_FXS_MOSK,
         1,
         {QX_RELAY_DISCONNECT, split, QX_RELAY_DISCONNECT, split, normal},
         {QX_LINE_RINGING, QX_LINE_DISCONNECT, QX_LINE_STANDBY},
         {5, 0},
         2,
         ""},
        {"Mosk, external ringing",
         QX_TERM_FXS_MOSK,
         0,
         {QX_RELAY_DISCONNECT, split, QX_RELAY_RINGING_NOLOAD, QX_RELAY_RINGING_TEST, normal},
         {QX_LINE_RINGING, QX_LINE_DISCONNECT, QX_LINE_STANDBY},
         {5, 0},
         2,
         ""},
        {"TO_TL",
         QX_TERM_FXS_TO_TL,
         1,
         {QX_RELAY_TESTOUT, split, QX_RELAY_TESTOUT, split, normal},
         {QX_LINE_RINGING, QX_LINE_DISCONNECT, QX_LINE_STANDBY},
         {},
         2,
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RingingBench b(c.term, 30.0f, c.ringing);
        b.Answers(3569);
        ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
        EXPECT_EQ(RelayStates(), c.relays);
        EXPECT_EQ(LineStates(), c.lineStates);
        EXPECT_EQ(PatternsWritten(), c.patterns);
        EXPECT_EQ(HookReads(), std::vector<uint32_t>(c.hookReads, QX_INPUT_HOOK));
        const auto profiles = devstub::CallsOf("QxConfigLine");
        if (c.term == QX_TERM_FXS_GENERIC) {
            ASSERT_EQ(profiles.size(), 2u);
            EXPECT_EQ(profiles[0].data, std::vector<uint8_t>(kProfileForTest, kProfileForTest + 6));
            EXPECT_EQ(profiles[1].data, std::vector<uint8_t>(kProfileAfter, kProfileAfter + 6));
        } else {
            EXPECT_TRUE(profiles.empty());
        }
        EXPECT_EQ(b.ChangedSettings(), c.left);
    }
}

// amp 0 is refused on GENERIC and RR lines before anything is done; a
// subscriber off hook after the measurement is a result (DONE, all 0, the
// line not rung); a refused step ends with its status; an abort at each
// event and in each pause, before and after the conclude, gives the line
// back as found: the line state and the relay, and on GENERIC lines the
// ring profile for afterwards once the test's own was applied.
TEST(RingingSelfTest, RefusalsOffHookAndAbortAtEachEvent) {
    for (uint32_t term : {QX_TERM_FXS_GENERIC, QX_TERM_FXS_RR}) {
        RingingBench b(term, 0.0f);
        EXPECT_EQ(b.Start(), QXTL_STATUS_ERROR_INVALID_ARG);
        EXPECT_TRUE(devstub::CallsOf("QxSetRelayState").empty());
    }
    {
        RingingBench b;
        b.Answers(3569);
        b.OffHookFromRead(1);
        ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
        EXPECT_EQ(b.R().measuredRloop, 0.0f);
        EXPECT_EQ(b.R().on2OffHookChangeDetected, 0);
        EXPECT_EQ(b.R().testPassed, 0);
        EXPECT_EQ(LineStates(), std::vector<uint32_t>{QX_LINE_STANDBY});
        EXPECT_EQ(devstub::CallsOf("QxConfigLine").size(), 1u);  // the profile after
    }
    {
        RingingBench b(QX_TERM_FXS_MOSK);
        devstub::Reply r;
        r.testStatus = QX_TEST_STATUS_IA_OOR;
        devstub::QueueTestAnswer(QX_TEST_ID_AC_RLOOP, r);
        EXPECT_EQ(b.RunAll(), QXTL_STATUS_ERROR_QX_TEST);
        EXPECT_EQ(b.results_.area.errorCode, uint32_t{QX_TEST_STATUS_IA_OOR});
        EXPECT_EQ(b.ChangedSettings(), "");
    }
    {
        // The ring-trip read refused after the conclude: the error at once,
        // the line given back from ringing.
        RingingBench b;
        b.Answers(3569);
        devstub::FailCall("QxGetLineStatus", QX_STATUS_MAILBOX_BUSY, 2);
        EXPECT_EQ(b.RunAll(), QXTL_STATUS_ERROR_QX_GENERAL);
        EXPECT_EQ(b.ChangedSettings(), "ring profile: [] -> [0 4 0 2 b1 b2]\n");
    }
    for (uint32_t term : {QX_TERM_FXS_GENERIC, QX_TERM_FXS_MOSK})
        for (int n = 0; n <= 2; ++n) {
            SCOPED_TRACE(std::string(TermName(term)) + ", abort after " + std::to_string(n) +
                         " events");
            RingingBench b(term);
            b.Answers(3569);
            EXPECT_EQ(b.AbortAfter(n), QXTL_STATUS_ABORTED);
            EXPECT_EQ(b.ChangedSettings(), "");
            EXPECT_EQ(RegisterValue(0x18) & 0x3838u, term == QX_TERM_FXS_MOSK ? 0x3800u : 0u);
        }
    // A signal in each pause: before the conclude (test mode on), and while
    // the line rings before and after the load goes on (test mode over):
    // the line back from ringing, the relay normal, GENERIC lines with the
    // ring profile for afterwards.
    const struct {
        uint32_t term;
        const char *fn;
        unsigned nth;
        const char *left;
    } pauses[] = {
        {QX_TERM_FXS_GENERIC, "QxTestLine", 3, ""},
        {QX_TERM_FXS_GENERIC, "QxSetRelayState", 4, "ring profile: [] -> [0 4 0 2 b1 b2]\n"},
        {QX_TERM_FXS_GENERIC, "QxGetLineStatus", 2, "ring profile: [] -> [0 4 0 2 b1 b2]\n"},
        {QX_TERM_FXS_MOSK, "QxTestLine", 3, ""},
        {QX_TERM_FXS_MOSK, "QxSetRelayState", 4, ""},
        {QX_TERM_FXS_MOSK, "QxGetLineStatus", 2, ""},
    };
    for (const auto &p : pauses) {
        SCOPED_TRACE(std::string(TermName(p.term)) + ", abort before " + p.fn + " " +
                     std::to_string(p.nth));
        RingingBench b(p.term);
        b.Answers(3569);
        QxtlStatusType aborted;
        EXPECT_EQ(b.AbortInPause(p.fn, p.nth, &aborted), p.left);
        EXPECT_EQ(aborted, QXTL_STATUS_ABORTED);
        EXPECT_EQ(RegisterValue(0x18) & 0x3838u, p.term == QX_TERM_FXS_MOSK ? 0x3800u : 0u);
    }
}

// On the simulated board, without calibration. The ringing self test
// drives its sine behind the test path's k10 (301.4 ohm with both leads'
// connection) into the card's load (2000 ohm and the connection; Mosk: the
// bus's 2555 ohm of pattern 5 and its 72 ohm switches) and reads it
// through its corrections for a drive loss and a bias current, which the
// card does not have: about 5 % low on the card's 2000 ohm (1905 GENERIC,
// 1897 RR, 1910 TO_TL), 2555 on Mosk, within 1 %; the load trips the
// ringing. A dead ringing generator drives no current, a detector stuck on
// hook sees no ring trip, a load of 1500 ohm is out of range: each fails
// it.
TEST(RingingOnBoard, PassesOnAHealthyLineCircuitAndFailsOnItsFaults) {
    const float open = QXTL_OPEN_CIRCUIT;
    const struct {
        const char *what;
        uint32_t term;
        uint8_t ringing;
        const char *scenario;
        float rloop;
        uint8_t tripped, passed;
    } cases[] = {
        {"healthy", QX_TERM_FXS_GENERIC, 1, "", 1905.1f, 1, 1},
        {"healthy RR", QX_TERM_FXS_RR, 1, "", 1896.6f, 0, 1},
        {"healthy TO_TL", QX_TERM_FXS_TO_TL, 1, "", 1910.4f, 1, 1},
        {"healthy Mosk", QX_TERM_FXS_MOSK, 1, "", 2555.4f, 1, 1},
        {"healthy Mosk, external ringing", QX_TERM_FXS_MOSK, 0, "", 2555.4f, 1, 1},
        {"the generator dead", QX_TERM_FXS_GENERIC, 1, "model 9 ringing 0\n", open, 1, 0},
        {"the detector stuck on hook", QX_TERM_FXS_GENERIC, 1, "model 9 hookstuck 1\n", 1905.1f,
         0, 0},
        {"a load of 1500 ohm", QX_TERM_FXS_GENERIC, 1, "model 9 rload 1500\n", 1421.9f, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RingingBench b(c.term, 30.0f, c.ringing, devstub::Mode::Autonomous);
        b.Scenario(c.scenario);
        ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
        if (c.rloop == open) {
            EXPECT_EQ(b.R().measuredRloop, open);
        } else {
            EXPECT_NEAR(b.R().measuredRloop, c.rloop, c.rloop * 0.01f);
        }
        EXPECT_EQ(b.R().on2OffHookChangeDetected, c.tripped);
        EXPECT_EQ(b.R().testPassed, c.passed);
    }
}

}  // namespace
}  // namespace arnotest_tests
