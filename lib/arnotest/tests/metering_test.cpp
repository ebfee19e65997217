// The metering self test: its levels on made-up codes, the strict
// comparison, the relays, buses and metering calls by termination,
// refusals and an abort at each event, and the metering generator of the
// simulated board passing and failing.
#include <gtest/gtest.h>

#include <string>

#include "self_test_bench.h"

namespace arnotest_tests {
namespace {

using Results = QxtlArnoMeteringSelfTestResultsType;

class MeteringBench : public SelfTestBench {
  public:
    explicit MeteringBench(uint32_t term = QX_TERM_FXS_GENERIC,
                           devstub::Mode mode = devstub::Mode::Scripted)
        : SelfTestBench(QXTL_ARNO_TID_METERING_SELF_TEST, term, mode) {}
    // The metering codes with the load and with the line open.
    void Levels(int16_t loaded, int16_t open) {
        QueueLoopCond(LoopCondRecord(0, -7928, -15855, 0, loaded));
        QueueLoopCond(LoopCondRecord(0, -7928, -15855, 0, open));
    }
    const Results &R() const { return SelfTestBench::R<Results>(); }
};

// The QxStartMeter calls, as their three words.
std::vector<std::vector<uint32_t>> MeterCalls() {
    std::vector<std::vector<uint32_t>> out;
    for (const auto &c : devstub::CallsOf("QxStartMeter")) out.push_back(c.args);
    return out;
}

// Codes by hand, at 0x39A33333 = 3.1127929e-4 V a code (2.04 / 6553.6 in
// single precision): 15411 reads 4.797125 V, 16448 5.119922 V; the code
// is read unsigned (-1 is 65535: 20.39969 V). Only an open-circuit level
// strictly above the loaded one passes.
TEST(MeteringSelfTest, LevelsAndTheStrictComparison) {
    const struct {
        int16_t loaded, open;
        float term, openCkt;
        uint8_t passed;
    } cases[] = {
        {15411, 16448, 4.797125f, 5.119922f, 1},
        {16448, 16448, 5.119922f, 5.119922f, 0},
        {16448, 15411, 5.119922f, 4.797125f, 0},
        {0, 0, 0.0f, 0.0f, 0},
        {15411, -1, 4.797125f, 20.39969f, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.loaded) + " then " + std::to_string(c.open));
        MeteringBench b;
        b.Levels(c.loaded, c.open);
        ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
        EXPECT_FLOAT_EQ(b.R().meterTerm, c.term);
        EXPECT_FLOAT_EQ(b.R().meterOpenCkt, c.openCkt);
        EXPECT_EQ(b.R().testPassed, c.passed);
        EXPECT_EQ(StepsStarted(), (std::vector<uint32_t>{QX_TEST_ID_PREPARE, QX_TEST_ID_CONCLUDE}));
    }
}

// The relays and buses by termination (an RR line runs as GENERIC),
// metering started with the load on and stopped once both levels are
// read, and what the test leaves: the line active (GENERIC) or
// disconnected (Mosk, TO_TL).
TEST(MeteringSelfTest, RelaysBusesAndMeteringByTermination) {
    const struct {
        uint32_t term;
        std::vector<uint32_t> relays, lineStates;
        std::vector<int> patterns;
        std::string left;
    } cases[] = {
        {QX_TERM_FXS_GENERIC,
         {QX_RELAY_BRIDGED_TEST, QX_RELAY_NORMAL},
         {QX_LINE_ACTIVE},
         {},
         "line state: 0 -> 2\n"},
        {QX_TERM_FXS_RR,
         {QX_RELAY_BRIDGED_TEST, QX_RELAY_NORMAL},
         {QX_LINE_ACTIVE},
         {},
         "line state: 0 -> 2\n"},
        {QX_TERM_FXS_MOSK,
         {QX_RELAY_DISCONNECT, QX_RELAY_SPLIT_TEST, QX_RELAY_DISCONNECT, QX_RELAY_NORMAL},
         {QX_LINE_ACTIVE, QX_LINE_DISCONNECT},
         {1, 0},
         "line state: 0 -> 8\n"},
        {QX_TERM_FXS_TO_TL,
         {QX_RELAY_TESTOUT, QX_RELAY_SPLIT_TEST, QX_RELAY_TESTOUT, QX_RELAY_NORMAL},
         {QX_LINE_ACTIVE, QX_LINE_DISCONNECT},
         {},
         "line state: 0 -> 8\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(TermName(c.term));
        MeteringBench b(c.term);
        b.Levels(15411, 16448);
        ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
        EXPECT_EQ(RelayStates(), c.relays);
        EXPECT_EQ(LineStates(), c.lineStates);
        EXPECT_EQ(PatternsWritten(), c.patterns);
        EXPECT_EQ(MeterCalls(), (std::vector<std::vector<uint32_t>>{{0, 0, 1}, {0, 0, 0}}));
        EXPECT_EQ(b.ChangedSettings(), c.left);
    }
}

// A refused metering start ends with the device's status, buses already
// taken with QXTL_STATUS_ERROR_RESOURCE_NA; an abort at each event gives
// the line back as found with metering stopped.
TEST(MeteringSelfTest, RefusalsAndAbortAtEachEventLeaveTheLineAsFound) {
    {
        MeteringBench b;
        devstub::FailCall("QxStartMeter", QX_STATUS_MAILBOX_BUSY);
        EXPECT_EQ(b.RunAll(), QXTL_STATUS_ERROR_QX_GENERAL);
        EXPECT_EQ(b.results_.area.errorCode, uint32_t{QX_STATUS_MAILBOX_BUSY});
        EXPECT_EQ(b.ChangedSettings(), "");
    }
    {
        MeteringBench b(QX_TERM_FXS_MOSK);
        ASSERT_EQ(QxtlSysCaptureTestInBus(), 1);
        EXPECT_EQ(b.RunAll(), QXTL_STATUS_ERROR_RESOURCE_NA);
        EXPECT_EQ(QxtlSysReleaseTestInBus(), 1);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
    for (uint32_t term : {QX_TERM_FXS_GENERIC, QX_TERM_FXS_MOSK})
        for (int n = 0; n <= 3; ++n) {
            SCOPED_TRACE(std::string(TermName(term)) + ", abort after " + std::to_string(n) +
                         " events");
            MeteringBench b(term);
            b.Levels(15411, 16448);
            EXPECT_EQ(b.AbortAfter(n), QXTL_STATUS_ABORTED);
            EXPECT_EQ(b.ChangedSettings(), "");
            const auto meter = MeterCalls();
            if (!meter.empty()) {
                EXPECT_EQ(meter.back(), (std::vector<uint32_t>{0, 0, 0}));
            }
            EXPECT_EQ(RegisterValue(0x18) & 0x3838u, term == QX_TERM_FXS_MOSK ? 0x3800u : 0u);
        }
    // A signal in either pause before a level is read, metering on.
    for (uint32_t term : {QX_TERM_FXS_GENERIC, QX_TERM_FXS_MOSK})
        for (unsigned pause = 1; pause <= 2; ++pause) {
            SCOPED_TRACE(std::string(TermName(term)) + ", abort in pause " + std::to_string(pause));
            MeteringBench b(term);
            QxtlStatusType aborted;
            EXPECT_EQ(b.AbortInPause("QxGetLoopCond", pause, &aborted), "");
            EXPECT_EQ(aborted, QXTL_STATUS_ABORTED);
            EXPECT_EQ(MeterCalls().back(), (std::vector<uint32_t>{0, 0, 0}));
        }
}

// On the simulated board: the fresh device's metering profile (12 kHz,
// 5.12 V rms open circuit) behind the drivers' 136 ohm. With the card's
// load (2000 ohm and both leads' 10 ohm; the Mosk bus's 890 ohm through
// its 72 ohm and the leads' 20) the card reads 5.12 x 2020 / 2156 =
// 4.7970 V (Mosk 5.12 x 982 / 1118 = 4.4972 V), with the line open 5.12
// V; within a code (0.3 mV). A dead generator reads nothing and fails.
TEST(MeteringSelfTestOnBoard, PassesOnAWorkingGeneratorAndFailsOnADeadOne) {
    const struct {
        const char *what;
        uint32_t term;
        const char *scenario;
        double term_, open;
        uint8_t passed;
    } cases[] = {
        {"healthy", QX_TERM_FXS_GENERIC, "", 5.12 * 2020 / 2156, 5.12, 1},
        {"healthy Mosk", QX_TERM_FXS_MOSK, "", 5.12 * 982 / 1118, 5.12, 1},
        {"healthy TO_TL", QX_TERM_FXS_TO_TL, "", 5.12 * 2020 / 2156, 5.12, 1},
        {"the generator dead", QX_TERM_FXS_GENERIC, "model 9 metering 0\n", 0, 0, 0},
        {"the generator dead, Mosk", QX_TERM_FXS_MOSK, "model 9 metering 0\n", 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MeteringBench b(c.term, devstub::Mode::Autonomous);
        b.Scenario(c.scenario);
        ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
        EXPECT_NEAR(b.R().meterTerm, c.term_, 3.2e-4);
        EXPECT_NEAR(b.R().meterOpenCkt, c.open, 3.2e-4);
        EXPECT_EQ(b.R().testPassed, c.passed);
    }
}

}  // namespace
}  // namespace arnotest_tests
