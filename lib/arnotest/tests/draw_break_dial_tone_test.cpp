// The draw and break dial tone test: its steps, relays and the other
// line's test-bus states by termination and mode, the tone read from the
// first measurement and the break seen in the second, refusals of the
// inputs and of the board, an abort at each event and pause, and the
// exchange's dial tone on the simulated board.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "arno_bench.h"

namespace arnotest_tests {
namespace {

using Input = QxtlArnoDrawBreakDialToneInputType;
using Results = QxtlArnoDrawBreakDialToneResultsType;

class ToneBench : public ArnoBench {
  public:
    ToneBench(uint32_t term, uint8_t mode, devstub::Mode m = devstub::Mode::Scripted)
        : ArnoBench(term, QX_DEV_GANT2_SERIES, m, QX_TERM_FXS_MOSK) {
        In() = Input{mode, &other_.line, -28.0f};
    }
    Input &In() { return *reinterpret_cast<Input *>(input_); }
    const Results &R() const { return *reinterpret_cast<const Results *>(results_.area.bytes); }
    QxtlStatusType Start() { return Run(QXTL_ARNO_TID_DRAW_BREAK_DIALTONE); }
    QxtlStatusType Tone(uint16_t eventId, uint16_t data) {
        return Send(QX_EVCAT_TEST, eventId, 0, nullptr, false, data);
    }
    QxtlStatusType Completes(const std::vector<uint32_t> &words, uint32_t status = 0) {
        std::vector<uint8_t> r = U32Bytes({QX_TEST_ID_DIALTONE, status});
        for (uint32_t w : words)
            for (unsigned i = 0; i < 4; ++i) r.push_back(uint8_t(w >> (8 * i)));
        return Send(QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, kHandle, &r);
    }
    std::string OtherChanged() const {
        return devstub::Describe(otherFound_, devstub::Settings(kOtherExt));
    }
    devstub::LineSettings otherFound_ = devstub::Settings(kOtherExt);
};

std::vector<std::vector<uint8_t>> DialToneRecords() {
    std::vector<std::vector<uint8_t>> out;
    for (const auto &c : devstub::CallsOf("QxTestLine"))
        if (c.args.at(0) == QX_TEST_ID_DIALTONE) out.push_back(c.data);
    return out;
}

std::vector<uint32_t> RelaysOf(uint16_t ext) {
    std::vector<uint32_t> out;
    for (const auto &c : devstub::CallsOf("QxSetRelayState"))
        if (c.extension == ext) out.push_back(c.args.at(0));
    return out;
}

std::vector<uint8_t> Record(uint8_t inward, uint16_t window, uint16_t least) {
    return {inward,
            0,
            uint8_t(window),
            uint8_t(window >> 8),
            200,
            0,
            uint8_t(least),
            uint8_t(least >> 8),
            0,
            4,
            0x40,
            0x1F,
            0};
}

// The whole test on made-up events: the tone detected 2400 samples after
// the first step's start, its RMS code 1000 (-24.1287 dBm0) and tones of
// 350 and 440 Hz at peak code 2000 (-21.1184 dBm0), the second step's loss
// of the tone and its time-out. minAmp -28 dBm0 is RMS code 640; inward
// the test bus's gain (3010 + 75000) / 12 over 200000 / 5 = 0.1625208
// makes it 104 and adds 15.7818 dB to every level. The loop is closed
// and broken by the relays (BRIDGED_TEST and NORMAL on GENERIC,
// SPLIT_TEST and DISCONNECT on Mosk, SPLIT_TEST and TESTOUT on TO_TL) or,
// inward, by the other line's test-bus states 3 (SPLIT_TEST) and 1
// (TESTOUT). At the end the relays are normal, the other line too, and
// Mosk and TO_TL lines are left disconnected.
TEST(DrawBreakDialTone, MeasuresAndBreaksByTermination) {
    const struct {
        const char *what;
        uint32_t term;
        uint8_t mode;
        std::vector<uint32_t> relays, otherRelays;
        std::vector<RegWrite> writes;
        uint16_t least;
        float c;
        uint32_t lineStateLeft;
    } cases[] = {
        {"GENERIC",
         QX_TERM_FXS_GENERIC,
         0,
         {QX_RELAY_NORMAL, QX_RELAY_BRIDGED_TEST, QX_RELAY_NORMAL, QX_RELAY_BRIDGED_TEST,
          QX_RELAY_NORMAL},
         {},
         {},
         640,
         0,
         QX_LINE_STANDBY},
        {"TO_TL",
         QX_TERM_FXS_TO_TL,
         0,
         {QX_RELAY_TESTOUT, QX_RELAY_SPLIT_TEST, QX_RELAY_TESTOUT, QX_RELAY_SPLIT_TEST,
          QX_RELAY_NORMAL},
         {},
         {},
         640,
         0,
         QX_LINE_DISCONNECT},
        {"Mosk",
         QX_TERM_FXS_MOSK,
         0,
         {QX_RELAY_DISCONNECT, QX_RELAY_SPLIT_TEST, QX_RELAY_DISCONNECT, QX_RELAY_SPLIT_TEST,
          QX_RELAY_NORMAL},
         {},
         {{0x18, 0x3838, 0x3800}, {0x18, 0x3838, 0x3828}, {0x18, 0x3838, 0x3800}},
         640,
         0,
         QX_LINE_DISCONNECT},
        {"Mosk inward",
         QX_TERM_FXS_MOSK,
         1,
         {QX_RELAY_SPLIT_TEST, QX_RELAY_NORMAL},
         {QX_RELAY_TESTOUT, QX_RELAY_SPLIT_TEST, QX_RELAY_TESTOUT, QX_RELAY_SPLIT_TEST,
          QX_RELAY_NORMAL},
         {{0x18, 0x3838, 0x3800}, {0x18, 0x3838, 0x3828}, {0x18, 0x3838, 0x3800}},
         104,
         15.78182f,
         QX_LINE_DISCONNECT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ToneBench b(c.term, c.mode);
        ASSERT_EQ(b.Start(), QXTL_STATUS_RUNNING);
        ASSERT_EQ(b.Complete(QX_TEST_ID_PREPARE), QXTL_STATUS_RUNNING);
        EXPECT_EQ(b.Tone(QX_LINE_EVID_DTONE_DET, 2400), QXTL_STATUS_RUNNING);
        const uint64_t t0 = devstub::NowUs();
        ASSERT_EQ(b.Completes({1000u | 350u << 16, 2000u | 440u << 16, 2000u, 0u}),
                  QXTL_STATUS_RUNNING);
        EXPECT_EQ(devstub::NowUs() - t0, 260000u);  // 200 ms, then the 60 ms break
        EXPECT_EQ(b.Tone(QX_LINE_EVID_DTONE_LOSS, 4000), QXTL_STATUS_RUNNING);
        ASSERT_EQ(b.Completes({}, QX_TEST_STATUS_TIMEOUT), QXTL_STATUS_RUNNING);
        EXPECT_EQ(b.Complete(QX_TEST_ID_CONCLUDE), QXTL_STATUS_DONE);
        EXPECT_EQ(StepsStarted(),
                  (std::vector<uint32_t>{QX_TEST_ID_PREPARE, QX_TEST_ID_DIALTONE,
                                         QX_TEST_ID_DIALTONE, QX_TEST_ID_CONCLUDE}));
        EXPECT_EQ(DialToneRecords(),
                  (std::vector<std::vector<uint8_t>>{Record(c.mode, 64000, c.least),
                                                     Record(c.mode, 16000, c.least)}));
        EXPECT_EQ(RelaysOf(ArnoBench::kExt), c.relays);
        EXPECT_EQ(RelaysOf(ArnoBench::kOtherExt), c.otherRelays);
        EXPECT_EQ(RegWrites(), c.writes);
        EXPECT_EQ(b.R().dialToneDetected, 1);
        EXPECT_EQ(b.R().numBreak, 1);
        EXPECT_FLOAT_EQ(b.R().dialToneDelay, 0.3f);
        EXPECT_NEAR(b.R().signal, -24.12870f + c.c, 1e-4f);
        EXPECT_EQ(b.R().tone[0].freq, 350.0f);
        EXPECT_NEAR(b.R().tone[0].level, -21.11840f + c.c, 1e-4f);
        EXPECT_EQ(b.R().tone[1].freq, 440.0f);
        EXPECT_NEAR(b.R().tone[1].level, -21.11840f + c.c, 1e-4f);
        EXPECT_EQ(b.R().tone[2].freq, 0.0f);
        EXPECT_EQ(b.R().pulseDigitStoppedDialTone, 1);
        const devstub::LineSettings s = devstub::Settings(ArnoBench::kExt);
        EXPECT_EQ(s.relayState, uint32_t{QX_RELAY_NORMAL});
        EXPECT_EQ(s.lineState, c.lineStateLeft);
        EXPECT_FALSE(s.testPrepared);
        EXPECT_EQ(b.OtherChanged(), "");
    }
}

// numBreak counts every detection of the first measurement (the delay is
// the last's); no tone in the first measurement ends the test with
// nothing detected; a tone still there at the end of the second, without
// a loss, was not stopped by the break. Tone events outside the two
// measurements, and from another line, change nothing.
TEST(DrawBreakDialTone, DetectionsAndTimeOuts) {
    {
        ToneBench b(QX_TERM_FXS_GENERIC, 0);
        ASSERT_EQ(b.Start(), QXTL_STATUS_RUNNING);
        EXPECT_EQ(b.Tone(QX_LINE_EVID_DTONE_DET, 100), QXTL_STATUS_RUNNING);
        ASSERT_EQ(b.Complete(QX_TEST_ID_PREPARE), QXTL_STATUS_RUNNING);
        for (uint16_t at : {800, 1600, 4000}) {
            EXPECT_EQ(b.Tone(QX_LINE_EVID_DTONE_DET, at), QXTL_STATUS_RUNNING);
            EXPECT_EQ(b.Tone(QX_LINE_EVID_DTONE_LOSS, at + 100), QXTL_STATUS_RUNNING);
        }
        ASSERT_EQ(b.Completes({1000u, 0u, 0u, 0u}), QXTL_STATUS_RUNNING);
        EXPECT_EQ(b.Tone(QX_LINE_EVID_DTONE_DET, 9000), QXTL_STATUS_RUNNING);
        ASSERT_EQ(b.Completes({1000u, 0u, 0u, 0u}), QXTL_STATUS_RUNNING);
        EXPECT_EQ(b.Complete(QX_TEST_ID_CONCLUDE), QXTL_STATUS_DONE);
        EXPECT_EQ(b.R().numBreak, 3);
        EXPECT_FLOAT_EQ(b.R().dialToneDelay, 0.5f);
        EXPECT_EQ(b.R().pulseDigitStoppedDialTone, 0);
    }
    {
        ToneBench b(QX_TERM_FXS_GENERIC, 0);
        ASSERT_EQ(b.Start(), QXTL_STATUS_RUNNING);
        ASSERT_EQ(b.Complete(QX_TEST_ID_PREPARE), QXTL_STATUS_RUNNING);
        ASSERT_EQ(b.Completes({}, QX_TEST_STATUS_TIMEOUT), QXTL_STATUS_RUNNING);
        EXPECT_EQ(b.Complete(QX_TEST_ID_CONCLUDE), QXTL_STATUS_DONE);
        EXPECT_EQ(b.R().dialToneDetected, 0);
        EXPECT_EQ(b.R().numBreak, 0);
        EXPECT_EQ(DialToneRecords().size(), 1u);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

// Inward mode only on Mosk (RR is presented as GENERIC), with another line
// that has test-bus access; minAmp at most 3.17 in double precision (the
// single-precision 3.17 is above it). A refusal of the other line's
// test-bus state is QXTL_STATUS_ERROR_UNKNOWN, never the service's 1 or 0
// taken for a status, and so is a test-bus relay pattern the board will
// not take; busy buses are QXTL_STATUS_ERROR_RESOURCE_NA. Each leaves both
// lines as found.
TEST(DrawBreakDialTone, Refusals) {
    const struct {
        const char *what;
        uint32_t term;
        uint8_t mode;
        bool sameLine;
        uint32_t otherTerm;
        float minAmp;
        QxtlStatusType status;
    } inputs[] = {
        {"inward on GENERIC", QX_TERM_FXS_GENERIC, 1, false, QX_TERM_FXS_MOSK, -28,
         QXTL_STATUS_TEST_NOT_SUPPORTED},
        {"inward on RR", QX_TERM_FXS_RR, 1, false, QX_TERM_FXS_MOSK, -28,
         QXTL_STATUS_TEST_NOT_SUPPORTED},
        {"inward on TO_TL", QX_TERM_FXS_TO_TL, 1, false, QX_TERM_FXS_MOSK, -28,
         QXTL_STATUS_TEST_NOT_SUPPORTED},
        {"inward from itself", QX_TERM_FXS_MOSK, 1, true, QX_TERM_FXS_MOSK, -28,
         QXTL_STATUS_ERROR_INVALID_ARG},
        {"inward from a line without the test bus", QX_TERM_FXS_MOSK, 1, false, QX_TERM_FXS_GENERIC,
         -28, QXTL_STATUS_ERROR_INVALID_ARG},
        {"minAmp 3.17", QX_TERM_FXS_GENERIC, 0, false, QX_TERM_FXS_MOSK, 3.17f,
         QXTL_STATUS_ERROR_INVALID_ARG},
    };
    for (const auto &c : inputs) {
        SCOPED_TRACE(c.what);
        ArnoBench b(c.term, QX_DEV_GANT2_SERIES, devstub::Mode::Scripted, c.otherTerm);
        Input in{c.mode, c.sameLine ? &b.line_.line : &b.other_.line, c.minAmp};
        EXPECT_EQ(b.Run(QXTL_ARNO_TID_DRAW_BREAK_DIALTONE, nullptr, &in), c.status);
        EXPECT_TRUE(devstub::CallsOf("QxTestLine").empty());
    }
    {
        ToneBench b(QX_TERM_FXS_GENERIC, 0);
        b.In().minAmp = 3.1699f;
        EXPECT_EQ(b.Start(), QXTL_STATUS_RUNNING);
        EXPECT_EQ(b.Drain(QxtlAbortTest(&b.ctx_)), QXTL_STATUS_ABORTED);
    }
    const struct {
        const char *what;
        std::function<void()> fault;
        QxtlStatusType status;
    } board[] = {
        {"the other line's state refused",
         [] { devstub::FailCall("QxSetRelayState", QX_STATUS_MAILBOX_BUSY, 1); },
         QXTL_STATUS_ERROR_UNKNOWN},
        {"the other line's closing of the loop refused",
         [] { devstub::FailCall("QxSetRelayState", QX_STATUS_MAILBOX_BUSY, 3); },
         QXTL_STATUS_ERROR_UNKNOWN},
        {"the pattern refused", [] { FailRegWrites(1); }, QXTL_STATUS_ERROR_UNKNOWN},
        {"the buses busy", [] { QxtlSysCaptureTestInBus(); }, QXTL_STATUS_ERROR_RESOURCE_NA},
    };
    for (const auto &c : board) {
        SCOPED_TRACE(c.what);
        ToneBench b(QX_TERM_FXS_MOSK, 1);
        c.fault();
        EXPECT_EQ(b.Drain(b.Start()), c.status);
        QxtlSysReleaseTestInBus();
        EXPECT_EQ(b.ChangedSettings(), "");
        EXPECT_EQ(b.OtherChanged(), "");
    }
}

// An abort at each event and at each of the pauses between the two
// measurements gives back both lines as found, self on GENERIC and inward
// on Mosk.
TEST(DrawBreakDialTone, AbortAtEachEventAndPause) {
    for (uint8_t mode : {0, 1}) {
        const uint32_t term = mode == 0 ? QX_TERM_FXS_GENERIC : QX_TERM_FXS_MOSK;
        for (int events = 0; events <= 3; ++events) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", abort after " +
                         std::to_string(events) + " events");
            ToneBench b(term, mode);
            QxtlStatusType s = b.Start();
            for (int i = 0; i < events && s == QXTL_STATUS_RUNNING; ++i) ASSERT_TRUE(b.Next(&s));
            ASSERT_EQ(s, QXTL_STATUS_RUNNING);
            EXPECT_EQ(b.Drain(QxtlAbortTest(&b.ctx_)), QXTL_STATUS_ABORTED);
            EXPECT_EQ(b.ChangedSettings(), "");
            EXPECT_EQ(b.OtherChanged(), "");
        }
        for (unsigned pause = 1; pause <= 2; ++pause) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", abort at pause " +
                         std::to_string(pause));
            ToneBench b(term, mode);
            QxtlStatusType aborted = QXTL_STATUS_RUNNING;
            devstub::OnCall(
                "usleep", [&] { aborted = b.Drain(QxtlAbortTest(&b.ctx_)); }, pause);
            EXPECT_EQ(b.Drain(b.Start()), QXTL_STATUS_ABORTED);
            EXPECT_EQ(aborted, QXTL_STATUS_ABORTED);
            EXPECT_EQ(b.ChangedSettings(), "");
            EXPECT_EQ(b.OtherChanged(), "");
        }
    }
}

// On the simulated board: the exchange's dial tone (`dialtone`) comes its
// delay after the test closes the loop, its level and tones read within a
// code (two tones at L read L + 3.01 dB together), and the 60 ms break
// stops it for good; a line without an exchange gives no tone. Inward the
// other line's tone reaches the test's line through the test bus and its
// divider, which the test's gain undoes.
TEST(DrawBreakDialToneOnBoard, ReadsTheExchangesTone) {
    const struct {
        const char *what;
        uint32_t term;
        uint8_t mode;
        const char *scenario;
        bool detected;
        float delay, level;
        uint16_t f0, f1;
    } lines[] = {
        {"GENERIC", QX_TERM_FXS_GENERIC, 0, "dialtone 9 300\n", true, 0.3f, -13, 350, 440},
        {"GENERIC, one tone", QX_TERM_FXS_GENERIC, 0, "dialtone 9 1000 -20 400 0 0\n", true, 1.0f,
         -20, 400, 0},
        {"GENERIC, no exchange", QX_TERM_FXS_GENERIC, 0, "", false, 0, 0, 0, 0},
        {"GENERIC, too weak", QX_TERM_FXS_GENERIC, 0, "dialtone 9 300 -40\n", false, 0, 0, 0, 0},
        {"Mosk", QX_TERM_FXS_MOSK, 0, "dialtone 9 250\n", true, 0.25f, -13, 350, 440},
        {"Mosk inward", QX_TERM_FXS_MOSK, 1, "dialtone 10 400\n", true, 0.4f, -13, 350, 440},
        {"Mosk inward, the tone on its own line only", QX_TERM_FXS_MOSK, 1, "dialtone 9 400\n",
         false, 0, 0, 0, 0},
    };
    for (const auto &l : lines) {
        SCOPED_TRACE(l.what);
        ToneBench b(l.term, l.mode, devstub::Mode::Autonomous);
        std::string err;
        ASSERT_TRUE(devstub::ApplyScenario(l.scenario, &err)) << err;
        ASSERT_EQ(b.Drain(b.Start()), QXTL_STATUS_DONE);
        EXPECT_EQ(b.R().dialToneDetected, l.detected ? 1 : 0);
        EXPECT_EQ(b.R().pulseDigitStoppedDialTone, l.detected ? 1 : 0);
        EXPECT_EQ(b.R().tone[0].freq, l.f0);
        EXPECT_EQ(b.R().tone[1].freq, l.f1);
        if (l.detected) {
            EXPECT_EQ(b.R().numBreak, 1);
            EXPECT_NEAR(b.R().dialToneDelay, l.delay, 0.000125f);
            const double both = l.f1 != 0 ? 10.0 * std::log10(2.0) : 0.0;
            const double code = l.mode == 1 ? 0.02 : 0.005;
            EXPECT_NEAR(b.R().signal, l.level + both, code);
            EXPECT_NEAR(b.R().tone[0].level, l.level, code);
        }
        EXPECT_EQ(devstub::Settings(ArnoBench::kExt).relayState, uint32_t{QX_RELAY_NORMAL});
        EXPECT_EQ(b.OtherChanged(), "");
    }
}

}  // namespace
}  // namespace arnotest_tests
