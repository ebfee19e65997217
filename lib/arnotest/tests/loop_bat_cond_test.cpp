// The loop and battery conditions test: the codes of a made-up record in
// every kind of line state against values worked by hand, its failures,
// an abort while it waits, and lines of the simulated board read back.
#include <gtest/gtest.h>

#include <string>

#include "arno_bench.h"

namespace arnotest_tests {
namespace {

constexpr uint32_t kNotMeasured = QXTL_NOT_MEASURED_BITS;

// A loop-condition record: eight i16 codes and two words.
std::vector<uint8_t> LoopRecord(std::initializer_list<int16_t> codes, uint32_t w4, uint32_t w5) {
    std::vector<uint8_t> out;
    for (int16_t c : codes) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(c) >> 8));
    }
    for (uint32_t w : {w4, w5})
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
}

using Results = QxtlArnoRdLoopAndBatCondResultsType;

// A bench for one case (only one lives at a time).
class LoopBatBench : public ArnoBench {
  public:
    using ArnoBench::ArnoBench;
    // Runs the test with no input record on the line in lineState, the
    // device answering record.
    QxtlStatusType RunIn(uint32_t lineState, const std::vector<uint8_t> &record) {
        devstub::LineSettings s = devstub::Settings(kExt);
        s.lineState = lineState;
        devstub::SetSettings(kExt, s);
        found_ = s;
        devstub::Reply reply;
        reply.data = record;
        devstub::QueueLoopCondAnswer(reply);
        const QxtlStatusType started =
            QxtlRunTest(&line_.line, QXTL_ARNO_TID_RD_LOOP_BAT_COND_TEST, kHandle, &topo_, nullptr,
                        nullptr, &results_, &heap_, &ctx_);
        if (started != QXTL_STATUS_RUNNING) return started;
        return Drain();
    }
    const Results &R() const { return *reinterpret_cast<const Results *>(results_.area.bytes); }
};

// Codes: loop 1000, longitudinal -200, metallic 3000, tip-ring -10000, the
// batteries -8000 and -15000 (in the device's order, the higher first),
// the third supply 1 (one battery code), metering 6553. By hand, with
// k6 = 1.02 / (3010 / 300) = 0.1016611 A and k7 = 1.02 / (6040 / 600) =
// 0.1013245 A: rloop = 1000 x 8 x 153 / (k6 x 32768) = 367.4316 ohm, ilg =
// -200 x k7 / 32768 = -0.6184357 mA, imt = 3000 x k6 / 32768 = 9.307354 mA,
// vsab = -10000 x 153 / 32768 = -46.69189 V, vbh = -15000 x 99.2 / 32768 =
// -45.41016 V, vbl = -24.21875 V, mspl = 6553 x 2.04 / 6553.6 = 2.039813.
TEST(LoopBatCond, CodesInUnitsByTheLineState) {
    const struct {
        uint32_t lineState;
        bool loop, currents, voltage;
    } cases[] = {
        {QX_LINE_ACTIVE, true, true, true},           {QX_LINE_ACTIVE_POLREV, true, true, true},
        {QX_LINE_STANDBY, false, true, false},        {QX_LINE_TIP_OPEN, false, true, false},
        {QX_LINE_DISCONNECT, false, false, false},    {QX_LINE_RINGING, false, false, true},
        {QX_LINE_RINGING_POLREV, false, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("line state " + std::to_string(c.lineState));
        LoopBatBench t;  // a fresh device for each state
        ASSERT_EQ(
            t.RunIn(c.lineState, LoopRecord({1000, -200, 3000, -10000, -8000, -15000, 1, 6553},
                                            0x11223344u, 0x55667788u)),
            QXTL_STATUS_DONE);
        const Results &r = t.R();
        if (c.loop)
            EXPECT_NEAR(r.rloop, 367.4316f, 2e-4f);
        else
            EXPECT_EQ(FloatBits(r.rloop), 0u);
        if (c.currents) {
            EXPECT_NEAR(r.ilg, -0.6184357e-3f, 1e-9f);
            EXPECT_NEAR(r.imt, 9.307354e-3f, 1e-8f);
        } else {
            EXPECT_EQ(FloatBits(r.ilg), kNotMeasured);
            EXPECT_EQ(FloatBits(r.imt), kNotMeasured);
        }
        if (c.voltage)
            EXPECT_NEAR(r.vsab, -46.69189f, 2e-5f);
        else
            EXPECT_EQ(FloatBits(r.vsab), kNotMeasured);
        EXPECT_NEAR(r.vbh, -45.41016f, 2e-5f);
        EXPECT_NEAR(r.vbl, -24.21875f, 2e-5f);
        // One code of the third supply is the single-precision 99.2 / 32768.
        EXPECT_EQ(FloatBits(r.vbp), 0x3B466666u);
        EXPECT_NEAR(r.mspl, 2.039813f, 1e-6f);
        EXPECT_EQ(r.loopCondWord4, 0x11223344u);
        EXPECT_EQ(r.loopCondWord5, 0x55667788u);
        // The device is never put into test mode, and nothing is changed.
        EXPECT_TRUE(StepsStarted().empty());
        EXPECT_EQ(t.ChangedSettings(), "");
        EXPECT_EQ(t.heap_.doneLatch, 1);
    }
}

TEST(LoopBatCond, FailuresEndTheTestWithTheDeviceStatus) {
    {
        LoopBatBench t;
        devstub::FailCall("QxGetLoopCond", QX_STATUS_FAILURE);
        EXPECT_EQ(t.Run(QXTL_ARNO_TID_RD_LOOP_BAT_COND_TEST), QXTL_STATUS_ERROR_QX_GENERAL);
        EXPECT_EQ(t.results_.area.errorCode, uint32_t{QX_STATUS_FAILURE});
    }
    {
        LoopBatBench t;
        devstub::FailCall("QxGetLineState", QX_STATUS_INVALID_ARG);
        EXPECT_EQ(t.RunIn(QX_LINE_ACTIVE, LoopRecord({1, 2, 3, 4, 5, 6, 7, 8}, 0, 0)),
                  QXTL_STATUS_ERROR_QX_GENERAL);
        EXPECT_EQ(t.results_.area.errorCode, uint32_t{QX_STATUS_INVALID_ARG});
        EXPECT_EQ(t.ChangedSettings(), "");
    }
}

TEST(LoopBatCond, AbortWhileWaitingLeavesTheDeviceAsFound) {
    LoopBatBench t;
    ASSERT_EQ(t.Run(QXTL_ARNO_TID_RD_LOOP_BAT_COND_TEST), QXTL_STATUS_RUNNING);
    EXPECT_EQ(t.Drain(QxtlAbortTest(&t.ctx_)), QXTL_STATUS_ABORTED);
    EXPECT_TRUE(StepsStarted().empty());
    EXPECT_EQ(t.ChangedSettings(), "");
}

// On the simulated board: resistive loops fed in the active state, and the
// batteries the scenario names. The feed drives the high battery less 8 V
// across its 136 ohm, both leads' 10 ohm connection and the loop, limited
// to 25 mA; the card sees the loop behind the connection. Within a code of each reading (0.37 ohm
// of the loop resistance, 3 uA of current, 4.7 mV of voltage), plus the 1 to 7 uA the sense paths
// draw.
TEST(LoopBatCondOnBoard, ReadsTheLinesTrueValues) {
    const struct {
        const char *scenario;
        double rtr, vbh, vbl, vbp;
    } lines[] = {
        {"model 9 rtr 600\n", 600, -48, -24, 0},
        {"model 9 rtr 2000\n", 2000, -48, -24, 0},
        {"model 9 rtr 1500 vbath -52 vbatl -30 vbatp 12\n", 1500, -52, -30, 12},
    };
    for (const auto &l : lines) {
        SCOPED_TRACE(l.scenario);
        LoopBatBench bench(QX_TERM_FXS_GENERIC, QX_DEV_GANT2_SERIES, devstub::Mode::Autonomous);
        std::string err;
        ASSERT_TRUE(devstub::ApplyScenario(std::string(l.scenario) + "linestate 9 2\n", &err))
            << err;
        ASSERT_EQ(bench.Run(QXTL_ARNO_TID_RD_LOOP_BAT_COND_TEST), QXTL_STATUS_RUNNING);
        ASSERT_EQ(bench.Drain(), QXTL_STATUS_DONE);
        const Results &r = bench.R();
        const double seen = l.rtr + 20.0;
        const double drive = -4.0 - (l.vbh + 4.0);
        double i = drive / (seen + 136.0);
        if (i > 0.025) i = 0.025;
        EXPECT_NEAR(r.rloop, seen, 0.5 + seen * 0.0003);
        EXPECT_NEAR(r.imt, i, 1e-5);
        EXPECT_NEAR(r.ilg, 0.0, 1e-5);
        EXPECT_NEAR(r.vsab, i * seen, 0.01);
        EXPECT_NEAR(r.vbh, l.vbh, 0.005);
        EXPECT_NEAR(r.vbl, l.vbl, 0.005);
        EXPECT_NEAR(r.vbp, l.vbp, 0.005);
    }
}

}  // namespace
}  // namespace arnotest_tests
