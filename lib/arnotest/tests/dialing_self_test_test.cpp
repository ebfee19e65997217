// The dialing self test: the relays and pauses that dial the pulse digit
// in its Init by termination, the verdict from the digits that come, the
// endings of a subscriber off hook and of a test load not seen, input
// refusals, refusals and an abort at each event and each pause, and the
// self test on the simulated board.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "arno_bench.h"

namespace arnotest_tests {
namespace {

using Input = QxtlArnoDialingSelfTestInputType;
using Results = QxtlArnoDialingSelfTestResultsType;

// A tone profile of the DTMF digit 5 (770 and 1336 Hz, big-endian words of
// 8.192 a hertz).
uint8_t kTone5[12] = {0x00, 0x02, 0x00, 0x08, 0x18, 0xA4, 0x00, 0x00, 0x2A, 0xC1, 0x00, 0x00};
// ... and of 9 (852 and 1477 Hz).
uint8_t kTone9[12] = {0x00, 0x02, 0x00, 0x08, 0x1B, 0x44, 0x00, 0x00, 0x2F, 0x44, 0x00, 0x00};

class DialBench : public ArnoBench {
  public:
    explicit DialBench(uint32_t term = QX_TERM_FXS_GENERIC,
                       devstub::Mode mode = devstub::Mode::Scripted)
        : ArnoBench(term, QX_DEV_GANT2_SERIES, mode) {
        In() = Input{60.0f, 10.0f, kTone5, 5};
    }
    Input &In() { return *reinterpret_cast<Input *>(input_); }
    uint32_t Verdict() const { return results_.area.words[0]; }
    QxtlStatusType Start() { return Run(QXTL_ARNO_TID_DIALING_SELF_TEST); }
    // A digit event of the test's line (another line's with other).
    QxtlStatusType Digit(uint16_t eventId, uint16_t data, bool other = false) {
        return Send(QX_EVCAT_SIGNALING, eventId, 0, nullptr, other, data);
    }
};

// A scripted line reads on hook until the nth hook query, off hook from
// there on (the test load the relays bridge).
void OffHookFromQuery(unsigned nth) {
    devstub::OnCall(
        "QxGetLineStatus", [] { devstub::ApplyScenario("model 9 offhook 1\n"); }, nth);
}

std::vector<uint32_t> RelayStates() {
    std::vector<uint32_t> out;
    for (const auto &c : devstub::CallsOf("QxSetRelayState"))
        if (c.extension == ArnoBench::kExt) out.push_back(c.args.at(0));
    return out;
}

// pps 10 with a 60 % break: 8 ticks a percent, breaks of 480 ticks and
// makes of 320. The Init's pauses: 50 ms (twice on GENERIC, which checks
// the subscriber's hook first), 200 ms with the loop closed, three pulse
// periods of 100 ms and 500 ms. Mosk reaches the test load through the
// test buses and test-bus relay pattern 1, TO_TL through the test-out bus;
// the relays open and close the loop: NORMAL and BRIDGED_TEST on GENERIC,
// DISCONNECT (Mosk) or TESTOUT (TO_TL) and SPLIT_TEST. After the digits the
// relay is normal on every termination (the line state as the test leaves
// it: talk on GENERIC, disconnect on Mosk and TO_TL) and the buses are
// given back.
TEST(DialingSelfTest, DialsThreePulsesByTermination) {
    const struct {
        uint32_t term;
        uint32_t open, closed, first;
        uint64_t pausesMs;
        std::vector<RegWrite> writes;
        uint32_t lineStateLeft;
    } cases[] = {
        {QX_TERM_FXS_GENERIC,
         QX_RELAY_NORMAL,
         QX_RELAY_BRIDGED_TEST,
         QX_RELAY_NORMAL,
         1100,
         {},
         QX_LINE_TALK},
        {QX_TERM_FXS_MOSK,
         QX_RELAY_DISCONNECT,
         QX_RELAY_SPLIT_TEST,
         QX_RELAY_SPLIT_TEST,
         1050,
         {{0x18, 0x3838, 0x3820}, {0x18, 0x3838, 0x3800}},
         QX_LINE_DISCONNECT},
        {QX_TERM_FXS_TO_TL,
         QX_RELAY_TESTOUT,
         QX_RELAY_SPLIT_TEST,
         QX_RELAY_SPLIT_TEST,
         1050,
         {},
         QX_LINE_DISCONNECT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.term);
        DialBench b(c.term);
        OffHookFromQuery(c.term == QX_TERM_FXS_GENERIC ? 2 : 1);
        const uint64_t t0 = devstub::NowUs();
        ASSERT_EQ(b.Start(), QXTL_STATUS_RUNNING);
        EXPECT_EQ(devstub::NowUs() - t0, c.pausesMs * 1000);
        EXPECT_EQ(RelayStates(), (std::vector<uint32_t>{c.first, c.closed, c.open, c.closed, c.open,
                                                        c.closed, c.open, c.closed}));
        EXPECT_TRUE(devstub::CallsOf("QxTestLine").empty());
        EXPECT_EQ(b.Digit(QX_LINE_EVID_PULSE_DIG, 3), QXTL_STATUS_RUNNING);
        EXPECT_EQ(devstub::Settings(ArnoBench::kExt).relayState, c.open);
        EXPECT_EQ(devstub::Settings(ArnoBench::kExt).lineState, uint32_t{QX_LINE_TALK});
        const auto tones = devstub::CallsOf("QxSetLineTone");
        ASSERT_EQ(tones.size(), 2u);
        EXPECT_EQ(tones[0].args, (std::vector<uint32_t>{1, 0}));
        EXPECT_EQ(tones[1].args, (std::vector<uint32_t>{0, 0}));
        EXPECT_EQ(b.Digit(QX_LINE_EVID_DTMF_DIG, 0x15), QXTL_STATUS_RUNNING);
        EXPECT_EQ(b.Digit(QX_LINE_EVID_DTMF_DIG, 5), QXTL_STATUS_DONE);
        EXPECT_EQ(b.Verdict(), uint32_t{QXTL_DIALING_ST_PASSED});
        const devstub::LineSettings s = devstub::Settings(ArnoBench::kExt);
        EXPECT_EQ(s.relayState, uint32_t{QX_RELAY_NORMAL});
        EXPECT_EQ(s.lineState, c.lineStateLeft);
        EXPECT_TRUE(s.toneProfile.empty());
        EXPECT_FALSE(s.testPrepared);
        EXPECT_EQ(RegWrites(), c.writes);
    }
}

// The verdict: the pulse digit must be 3 and the tone's digit the one
// expected; once the pulse digit failed, a DTMF match gives
// DTMF_DIGIT_PASSED, never PASSED. In the tone's phase only a DTMF digit
// that is not the tone's start (0x10) counts, from any line.
TEST(DialingSelfTest, VerdictFromTheDigits) {
    const struct {
        const char *what;
        uint16_t pulse;
        std::vector<std::pair<uint16_t, uint16_t>> then;  // (event, data) before the last
        uint16_t dtmf;
        bool other;
        uint32_t verdict;
    } cases[] = {
        {"both", 3, {}, 5, false, QXTL_DIALING_ST_PASSED},
        {"pulse only", 3, {}, 9, false, QXTL_DIALING_ST_PULSE_DIGIT_PASSED},
        {"DTMF only", 2, {}, 5, false, QXTL_DIALING_ST_DTMF_DIGIT_PASSED},
        {"neither", 4, {}, 9, false, QXTL_DIALING_ST_FAILED},
        {"passing over a pulse digit and the tone's start",
         3,
         {{QX_LINE_EVID_PULSE_DIG, 5}, {QX_LINE_EVID_DTMF_DIG, 0x15}},
         5,
         false,
         QXTL_DIALING_ST_PASSED},
        {"the DTMF digit of another line", 3, {}, 5, true, QXTL_DIALING_ST_PASSED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DialBench b;
        OffHookFromQuery(2);
        ASSERT_EQ(b.Start(), QXTL_STATUS_RUNNING);
        ASSERT_EQ(b.Digit(QX_LINE_EVID_PULSE_DIG, c.pulse), QXTL_STATUS_RUNNING);
        for (const auto &e : c.then) ASSERT_EQ(b.Digit(e.first, e.second), QXTL_STATUS_RUNNING);
        EXPECT_EQ(b.Digit(QX_LINE_EVID_DTMF_DIG, c.dtmf, c.other), QXTL_STATUS_DONE);
        EXPECT_EQ(b.Verdict(), c.verdict);
    }
}

// A subscriber off hook at the start (GENERIC) ends the test in its Init
// with ABORTED_SUB_OFFH before the relays move. A test load the hook
// detector does not see ends it with ABORTED_FAIL_OFFH, also inside the
// Init, with the relay normal again on every termination (GENERIC too, so
// that the test load is not left bridged) and the buses given back.
TEST(DialingSelfTest, EndsInItsInitOnTheHook) {
    {
        DialBench b;
        ASSERT_TRUE(devstub::ApplyScenario("model 9 offhook 1\n"));
        EXPECT_EQ(b.Start(), QXTL_STATUS_DONE);
        EXPECT_EQ(b.Verdict(), uint32_t{QXTL_DIALING_ST_ABORTED_SUB_OFFH});
        EXPECT_EQ(RelayStates(), (std::vector<uint32_t>{QX_RELAY_NORMAL}));
    }
    const struct {
        uint32_t term;
        std::vector<uint32_t> relays;
    } cases[] = {
        {QX_TERM_FXS_GENERIC, {QX_RELAY_NORMAL, QX_RELAY_BRIDGED_TEST, QX_RELAY_NORMAL}},
        {QX_TERM_FXS_MOSK, {QX_RELAY_SPLIT_TEST, QX_RELAY_SPLIT_TEST, QX_RELAY_NORMAL}},
        {QX_TERM_FXS_TO_TL, {QX_RELAY_SPLIT_TEST, QX_RELAY_SPLIT_TEST, QX_RELAY_NORMAL}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.term);
        DialBench b(c.term);
        EXPECT_EQ(b.Start(), QXTL_STATUS_DONE);
        EXPECT_EQ(b.Verdict(), uint32_t{QXTL_DIALING_ST_ABORTED_FAIL_OFFH});
        EXPECT_EQ(RelayStates(), c.relays);
        EXPECT_EQ(devstub::Settings(ArnoBench::kExt).relayState, uint32_t{QX_RELAY_NORMAL});
        EXPECT_EQ(b.heap_.ledger.testBusRelaySet, 0);
    }
}

TEST(DialingSelfTest, RefusesInputsOutOfRange) {
    const float nan = std::nanf("");
    const struct {
        const char *what;
        Input in;
    } cases[] = {
        {"no break", {0.0f, 10.0f, kTone5, 5}},   {"all break", {100.0f, 10.0f, kTone5, 5}},
        {"break NaN", {nan, 10.0f, kTone5, 5}},   {"no pulses", {60.0f, 0.0f, kTone5, 5}},
        {"100 pps", {60.0f, 100.0f, kTone5, 5}},  {"no tone", {60.0f, 10.0f, nullptr, 5}},
        {"digit 16", {60.0f, 10.0f, kTone5, 16}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DialBench b;
        b.In() = c.in;
        EXPECT_EQ(b.Start(), QXTL_STATUS_ERROR_INVALID_ARG);
        EXPECT_TRUE(devstub::CallsOf("QxSetRelayState").empty());
    }
}

// A relay state the device refuses while the test dials ends it with the
// device's status; a test-bus relay pattern the board will not take ends
// it with QXTL_STATUS_ERROR_UNKNOWN (never the register write's -1); busy
// buses with QXTL_STATUS_ERROR_RESOURCE_NA. Each leaves the device as
// found, and so does an abort at each of the Init's pauses (a signal while
// it dials) and at each event, on GENERIC and on Mosk.
TEST(DialingSelfTest, RefusalsAndAbortsLeaveTheDeviceAsFound) {
    {
        DialBench b;
        OffHookFromQuery(2);
        devstub::FailCall("QxSetRelayState", QX_STATUS_MAILBOX_BUSY, 4);
        EXPECT_EQ(b.Start(), QXTL_STATUS_ERROR_QX_GENERAL);
        EXPECT_EQ(b.results_.area.errorCode, uint32_t{QX_STATUS_MAILBOX_BUSY});
        EXPECT_EQ(b.ChangedSettings(), "");
    }
    {
        DialBench b(QX_TERM_FXS_MOSK);
        FailRegWrites(1);
        EXPECT_EQ(b.Start(), QXTL_STATUS_ERROR_UNKNOWN);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
    {
        DialBench b(QX_TERM_FXS_MOSK);
        ASSERT_EQ(QxtlSysCaptureTestOutBus(), 1);
        EXPECT_EQ(b.Start(), QXTL_STATUS_ERROR_RESOURCE_NA);
        EXPECT_EQ(QxtlSysReleaseTestOutBus(), 1);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
    for (uint32_t term : {QX_TERM_FXS_GENERIC, QX_TERM_FXS_MOSK}) {
        const unsigned pauses = term == QX_TERM_FXS_GENERIC ? 10 : 9;
        for (unsigned pause = 1; pause <= pauses; ++pause) {
            SCOPED_TRACE("termination " + std::to_string(term) + ", abort at pause " +
                         std::to_string(pause));
            DialBench b(term);
            OffHookFromQuery(term == QX_TERM_FXS_GENERIC ? 2 : 1);
            QxtlStatusType aborted = QXTL_STATUS_RUNNING;
            devstub::OnCall(
                "usleep", [&] { aborted = b.Drain(QxtlAbortTest(&b.ctx_)); }, pause);
            EXPECT_EQ(b.Start(), QXTL_STATUS_ABORTED);
            EXPECT_EQ(aborted, QXTL_STATUS_ABORTED);
            EXPECT_EQ(b.ChangedSettings(), "");
        }
        // The pause while the tone plays, and the two digit phases.
        for (unsigned at = 0; at < 3; ++at) {
            SCOPED_TRACE("termination " + std::to_string(term) + ", abort at " +
                         std::to_string(at));
            DialBench b(term);
            OffHookFromQuery(term == QX_TERM_FXS_GENERIC ? 2 : 1);
            ASSERT_EQ(b.Start(), QXTL_STATUS_RUNNING);
            QxtlStatusType s = QXTL_STATUS_RUNNING;
            if (at == 1) {
                devstub::OnCall("usleep", [&] { s = b.Drain(QxtlAbortTest(&b.ctx_)); });
                EXPECT_EQ(b.Digit(QX_LINE_EVID_PULSE_DIG, 3), QXTL_STATUS_ABORTED);
                EXPECT_EQ(s, QXTL_STATUS_ABORTED);
            } else {
                if (at == 2) {
                    ASSERT_EQ(b.Digit(QX_LINE_EVID_PULSE_DIG, 3), QXTL_STATUS_RUNNING);
                }
                EXPECT_EQ(QxtlAbortTest(&b.ctx_), QXTL_STATUS_ABORTED);
            }
            EXPECT_EQ(b.ChangedSettings(), "");
        }
    }
}

// On the simulated board (GENERIC): the relays dial the pulses through the
// test load, the line circuit's pulse decoder reports 3, the tone's DTMF
// digit comes from the detector. A healthy line circuit passes; a tone of
// another digit passes the pulse digit only; a hook detector stuck on hook
// never sees the test load (ABORTED_FAIL_OFFH), one stuck off hook reads
// as the subscriber off hook, as does a telephone off hook.
TEST(DialingSelfTestOnBoard, HealthyAndFaultyLineCircuits) {
    const struct {
        const char *scenario;
        uint8_t *tone;
        uint32_t verdict;
    } lines[] = {
        {"", kTone5, QXTL_DIALING_ST_PASSED},
        {"", kTone9, QXTL_DIALING_ST_PULSE_DIGIT_PASSED},
        {"model 9 hookstuck 1\n", kTone5, QXTL_DIALING_ST_ABORTED_FAIL_OFFH},
        {"model 9 hookstuck 2\n", kTone5, QXTL_DIALING_ST_ABORTED_SUB_OFFH},
        {"model 9 offhook 1\n", kTone5, QXTL_DIALING_ST_ABORTED_SUB_OFFH},
    };
    for (const auto &l : lines) {
        SCOPED_TRACE(l.scenario);
        DialBench b(QX_TERM_FXS_GENERIC, devstub::Mode::Autonomous);
        std::string err;
        ASSERT_TRUE(devstub::ApplyScenario(l.scenario, &err)) << err;
        b.In().toneProfile = l.tone;
        QxtlStatusType s = b.Start();
        EXPECT_EQ(b.Drain(s), QXTL_STATUS_DONE);

        EXPECT_EQ(b.Verdict(), l.verdict);
        EXPECT_EQ(devstub::Settings(ArnoBench::kExt).relayState, uint32_t{QX_RELAY_NORMAL});
    }
}

}  // namespace
}  // namespace arnotest_tests
