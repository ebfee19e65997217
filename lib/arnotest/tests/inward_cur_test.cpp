// The inward current test: its steps, patterns and the other line's
// test-bus states by mode, its arithmetic on made-up readings, refusals of
// the inputs and of the board, and an abort at each event.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "arno_bench.h"

namespace arnotest_tests {
namespace {

using Input = QxtlArnoInwardCurInputType;
using Results = QxtlArnoInwardCurResultsType;

class InwardBench : public ArnoBench {
  public:
    explicit InwardBench(uint32_t mode, uint32_t otherTerm = QX_TERM_FXS_MOSK,
                         devstub::Mode m = devstub::Mode::Scripted)
        : ArnoBench(QX_TERM_FXS_MOSK, QX_DEV_GANT2_SERIES, m, otherTerm) {
        In() = Input{mode, &other_.line};
    }
    Input &In() { return *reinterpret_cast<Input *>(input_); }
    const Results &R() const { return *reinterpret_cast<const Results *>(results_.area.bytes); }
    QxtlStatusType RunAll(ArnoCalCoeffs *cal = nullptr) {
        return Drain(Run(QXTL_ARNO_TID_INWRD_CUR, cal));
    }
    std::string OtherChanged() const {
        return devstub::Describe(otherFound_, devstub::Settings(kOtherExt));
    }
    devstub::LineSettings otherFound_ = devstub::Settings(kOtherExt);
};

std::vector<uint32_t> RelaysOf(uint16_t ext) {
    std::vector<uint32_t> out;
    for (const auto &c : devstub::CallsOf("QxSetRelayState"))
        if (c.extension == ext) out.push_back(c.args.at(0));
    return out;
}

// The lead steps' records: {first byte, integration, settling, lead}.
struct Lead {
    uint8_t first;
    uint16_t integration, settling;
    uint32_t lead;
    bool operator==(const Lead &o) const {
        return first == o.first && integration == o.integration && settling == o.settling &&
               lead == o.lead;
    }
};
std::vector<Lead> Leads() {
    std::vector<Lead> out;
    for (const auto &c : devstub::CallsOf("QxTestLine")) {
        const uint32_t step = c.args.at(0);
        if (step != QX_TEST_ID_OPEN_VDC && step != QX_TEST_ID_OPEN_VAC) continue;
        const auto &d = c.data;
        out.push_back({d.at(0), uint16_t(d.at(2) | d.at(3) << 8), uint16_t(d.at(4) | d.at(5) << 8),
                       uint32_t(d.at(8))});
    }
    return out;
}

RegWrite P(uint16_t value) { return {0x18, 0x3838, value}; }

// The steps by mode: DC readings with the other line on the test bus
// (state 3) under patterns 1 (loop) or 2 and 6 (tip and ring to ground),
// then the baselines from the card's reference input with the other line
// back to normal; the AC modes read once or twice. Each ends with pattern
// 0, the buses given back, both relays normal and the line disconnected.
TEST(InwardCur, StepsByMode) {
    const Lead tip{0, 800, 400, QX_TEST_TIP}, ringFast{0, 800, 80, QX_TEST_RING},
        ring{0, 800, 400, QX_TEST_RING}, refTip{1, 40, 80, QX_TEST_TIP},
        refRing{1, 40, 80, QX_TEST_RING};
    const struct {
        uint32_t mode;
        std::vector<uint32_t> steps;
        std::vector<Lead> leads;
        std::vector<RegWrite> patterns;
    } cases[] = {
        {QXTL_INWRD_DC_LOOP_CUR_TEST,
         {QX_TEST_ID_PREPARE, QX_TEST_ID_OPEN_VDC, QX_TEST_ID_OPEN_VDC, QX_TEST_ID_OPEN_VDC,
          QX_TEST_ID_OPEN_VDC, QX_TEST_ID_CONCLUDE},
         {tip, ringFast, refTip, refRing},
         {P(0x3820), P(0x3810), P(0x3818), P(0x3800)}},
        {QXTL_INWRD_DC_GND_CUR_TEST,
         {QX_TEST_ID_PREPARE, QX_TEST_ID_OPEN_VDC, QX_TEST_ID_OPEN_VDC, QX_TEST_ID_OPEN_VDC,
          QX_TEST_ID_OPEN_VDC, QX_TEST_ID_CONCLUDE},
         {tip, ring, refTip, refRing},
         {P(0x3810), P(0x3818), P(0x3810), P(0x3818), P(0x3800)}},
        {QXTL_INWRD_AC_LOOP_CUR_TEST,
         {QX_TEST_ID_PREPARE, QX_TEST_ID_DIFF_VAC, QX_TEST_ID_CONCLUDE},
         {},
         {P(0x3820), P(0x3800)}},
        {QXTL_INWRD_AC_GND_CUR_TEST,
         {QX_TEST_ID_PREPARE, QX_TEST_ID_OPEN_VAC, QX_TEST_ID_OPEN_VAC, QX_TEST_ID_CONCLUDE},
         {tip, ring},
         {P(0x3810), P(0x3818), P(0x3800)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        InwardBench b(c.mode);
        ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
        EXPECT_EQ(StepsStarted(), c.steps);
        EXPECT_EQ(Leads(), c.leads);
        EXPECT_EQ(RegWrites(), c.patterns);
        EXPECT_EQ(RelaysOf(ArnoBench::kExt),
                  (std::vector<uint32_t>{QX_RELAY_SPLIT_TEST, QX_RELAY_NORMAL}));
        EXPECT_EQ(RelaysOf(ArnoBench::kOtherExt),
                  (std::vector<uint32_t>{QX_RELAY_SPLIT_TEST, QX_RELAY_NORMAL}));
        const devstub::LineSettings s = devstub::Settings(ArnoBench::kExt);
        EXPECT_EQ(s.relayState, uint32_t{QX_RELAY_NORMAL});
        EXPECT_EQ(s.lineState, uint32_t{QX_LINE_DISCONNECT});
        EXPECT_FALSE(s.testPrepared);
        EXPECT_EQ(b.OtherChanged(), "");
    }
}

void Answer(uint32_t step, int16_t code) {
    devstub::Reply r;
    r.data = {uint8_t(code), uint8_t(uint16_t(code) >> 8), 0, 0};
    devstub::QueueTestAnswer(step, r);
}

// Uncalibrated, the tip reads at k14 / 32768 = 12.40981 mV a code and the
// ring at k15 / 32768 = 12.36871 mV, calibrated both at k16 / 32768 =
// 12.38926 mV times the lead's gain (1.01, 0.98). DC loop: readings 1000
// and -1000 with baselines 10 and -10 give 990 x 12.40981 mV less -990 x
// 12.36871 mV over 890 ohm = 27.56262 mA (calibrated 27.42481 mA). DC to
// ground: 500 and 300 over baselines of 0, 3.102452 and 1.855307 mA
// across 2000 ohm. AC loop: 2000 codes over 890 ohm, 27.79486 mA. AC to
// ground: 400 and 600, 2.481961 and 3.710614 mA (calibrated 2.502630 and
// 3.642442 mA). A baseline equal to the reading gives 0.
TEST(InwardCur, CurrentsFromTheReadings) {
    const struct {
        const char *what;
        uint32_t mode;
        bool calibrated;
        std::vector<std::pair<uint32_t, int16_t>> answers;
        float iLoop, iTip, iRing;
    } cases[] = {
        {"DC loop",
         0,
         false,
         {{QX_TEST_ID_OPEN_VDC, 1000},
          {QX_TEST_ID_OPEN_VDC, -1000},
          {QX_TEST_ID_OPEN_VDC, 10},
          {QX_TEST_ID_OPEN_VDC, -10}},
         0.02756262f,
         0,
         0},
        {"DC loop calibrated",
         0,
         true,
         {{QX_TEST_ID_OPEN_VDC, 1000},
          {QX_TEST_ID_OPEN_VDC, -1000},
          {QX_TEST_ID_OPEN_VDC, 10},
          {QX_TEST_ID_OPEN_VDC, -10}},
         0.02742481f,
         0,
         0},
        {"DC to ground",
         1,
         false,
         {{QX_TEST_ID_OPEN_VDC, 500},
          {QX_TEST_ID_OPEN_VDC, 300},
          {QX_TEST_ID_OPEN_VDC, 0},
          {QX_TEST_ID_OPEN_VDC, 0}},
         0,
         0.003102452f,
         0.001855307f},
        {"DC baseline equal",
         1,
         false,
         {{QX_TEST_ID_OPEN_VDC, 500},
          {QX_TEST_ID_OPEN_VDC, 300},
          {QX_TEST_ID_OPEN_VDC, 500},
          {QX_TEST_ID_OPEN_VDC, 300}},
         0,
         0,
         0},
        {"AC loop", 2, false, {{QX_TEST_ID_DIFF_VAC, 2000}}, 0.02779486f, 0, 0},
        {"AC to ground",
         3,
         false,
         {{QX_TEST_ID_OPEN_VAC, 400}, {QX_TEST_ID_OPEN_VAC, 600}},
         0,
         0.002481961f,
         0.003710614f},
        {"AC to ground calibrated",
         3,
         true,
         {{QX_TEST_ID_OPEN_VAC, 400}, {QX_TEST_ID_OPEN_VAC, 600}},
         0,
         0.002502630f,
         0.003642442f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        InwardBench b(c.mode);
        for (const auto &a : c.answers) Answer(a.first, a.second);
        ArnoCalCoeffs cal = ArnoBench::Calibrated();
        cal.aLinGain = 1.01f;
        cal.bLinGain = 0.98f;
        ASSERT_EQ(b.RunAll(c.calibrated ? &cal : nullptr), QXTL_STATUS_DONE);
        EXPECT_NEAR(b.R().iLoop, c.iLoop, 1e-8f);
        EXPECT_NEAR(b.R().iTip, c.iTip, 1e-8f);
        EXPECT_NEAR(b.R().iRing, c.iRing, 1e-8f);
    }
}

// The AC loop's gain words: uncalibrated the tip's brings it to the ring's
// scale, (k14 / k15 - 1) x 32768 = 109, the ring's is 0; calibrated the
// leads' gains, 328 and -655.
TEST(InwardCur, AcLoopGainWords) {
    for (bool calibrated : {false, true}) {
        InwardBench b(QXTL_INWRD_AC_LOOP_CUR_TEST);
        ArnoCalCoeffs cal = ArnoBench::Calibrated();
        cal.aLinGain = 1.01f;
        cal.bLinGain = 0.98f;
        ASSERT_EQ(b.RunAll(calibrated ? &cal : nullptr), QXTL_STATUS_DONE);
        const int16_t t = calibrated ? 328 : 109, r = calibrated ? -655 : 0;
        EXPECT_EQ(devstub::CallsOf("QxTestLine").at(1).data,
                  (std::vector<uint8_t>{0x20, 0x03, uint8_t(t), uint8_t(uint16_t(t) >> 8),
                                        uint8_t(r), uint8_t(uint16_t(r) >> 8), 0x90, 0x01}));
    }
}

// Refused inputs end the test before any device work; so do busy buses
// (QXTL_STATUS_ERROR_RESOURCE_NA, the one taken given back). A refusal of
// the other line's test-bus state and a pattern the board will not take
// are QXTL_STATUS_ERROR_UNKNOWN; a refused step ends with its status;
// each leaves both lines as found, as does an abort at each event.
TEST(InwardCur, RefusalsAndAbortsLeaveBothLinesAsFound) {
    {
        InwardBench b(4);
        EXPECT_EQ(b.RunAll(), QXTL_STATUS_ERROR_INVALID_ARG);
        b.In() = Input{0, nullptr};
        EXPECT_EQ(b.RunAll(), QXTL_STATUS_ERROR_INVALID_ARG);
        b.In() = Input{0, &b.line_.line};
        EXPECT_EQ(b.RunAll(), QXTL_STATUS_ERROR_INVALID_ARG);
        EXPECT_TRUE(devstub::CallsOf("QxTestLine").empty());
    }
    {
        InwardBench b(0, QX_TERM_FXS_GENERIC);
        EXPECT_EQ(b.RunAll(), QXTL_STATUS_ERROR_INVALID_ARG);
    }
    {
        InwardBench b(0);
        ASSERT_EQ(QxtlSysCaptureTestOutBus(), 1);
        EXPECT_EQ(b.RunAll(), QXTL_STATUS_ERROR_RESOURCE_NA);
        EXPECT_EQ(QxtlSysReleaseTestOutBus(), 1);
        EXPECT_EQ(QxtlSysReleaseTestInBus(), 0);
    }
    const struct {
        const char *what;
        std::function<void()> fault;
        QxtlStatusType status;
    } faults[] = {
        {"the other line's state refused",
         [] { devstub::FailCall("QxSetRelayState", QX_STATUS_MAILBOX_BUSY, 1); },
         QXTL_STATUS_ERROR_UNKNOWN},
        {"the pattern refused", [] { FailRegWrites(1); }, QXTL_STATUS_ERROR_UNKNOWN},
        {"the other line's return refused",
         [] { devstub::FailCall("QxSetRelayState", QX_STATUS_MAILBOX_BUSY, 3); },
         QXTL_STATUS_ERROR_UNKNOWN},
        {"a reading refused",
         [] {
             devstub::Reply r;
             r.testStatus = QX_TEST_STATUS_VOUT_OOR;
             devstub::QueueTestAnswer(QX_TEST_ID_OPEN_VDC, r);
         },
         QXTL_STATUS_ERROR_QX_TEST},
    };
    for (const auto &c : faults) {
        SCOPED_TRACE(c.what);
        InwardBench b(0);
        c.fault();
        EXPECT_EQ(b.RunAll(), c.status);
        EXPECT_EQ(b.ChangedSettings(), "");
        EXPECT_EQ(b.OtherChanged(), "");
    }
    for (uint32_t mode : {0u, 3u}) {
        const int events = mode == 0 ? 5 : 3;
        for (int e = 0; e <= events; ++e) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", abort after " + std::to_string(e));
            InwardBench b(mode);
            QxtlStatusType s = b.Run(QXTL_ARNO_TID_INWRD_CUR);
            for (int i = 0; i < e && s == QXTL_STATUS_RUNNING; ++i) ASSERT_TRUE(b.Next(&s));
            ASSERT_EQ(s, QXTL_STATUS_RUNNING);
            EXPECT_EQ(b.Drain(QxtlAbortTest(&b.ctx_)), QXTL_STATUS_ABORTED);
            EXPECT_EQ(b.ChangedSettings(), "");
            EXPECT_EQ(b.OtherChanged(), "");
        }
    }
}

// On the simulated board the other line's feed (68 ohm a lead from 4 V
// below ground and 4 V above its battery) drives the sense resistor the
// pattern puts across the test bus. Fed at -30 V in the active state, the
// loop's 0.89 kohm draws 22 V over 136 + 890 ohm = 21.44 mA; at -48 V the
// 2000 ohm from tip to ground -4 V x 1 / 2068 ohm = -1.934 mA and from ring
// -44 V / 2068 ohm = -21.28 mA, each within 1 % (the card's sense paths to
// ground take their share) and a code. A line not fed drives nothing.
// AC: a foreign source of 10 V RMS behind 100 ohm on the other line's tip
// drives 10 V / 2100 ohm = 4.762 mA into the 2000 ohm to ground, nothing
// into the ring's; across the loop with the line not fed the ring has no
// way back but the card's sense paths, so the loop current is 0 within a
// code.
TEST(InwardCurOnBoard, ReadsTheOtherLinesCurrent) {
    const struct {
        const char *what;
        uint32_t mode, lineState;
        const char *scenario;
        float iLoop, iTip, iRing;
    } lines[] = {
        {"loop", QXTL_INWRD_DC_LOOP_CUR_TEST, QX_LINE_ACTIVE, "model 10 vbath -30\n", 0.021442f, 0,
         0},
        {"to ground", QXTL_INWRD_DC_GND_CUR_TEST, QX_LINE_ACTIVE, "", 0, -0.001934f, -0.021277f},
        {"loop, not fed", QXTL_INWRD_DC_LOOP_CUR_TEST, QX_LINE_DISCONNECT, "", 0, 0, 0},
        {"to ground, not fed", QXTL_INWRD_DC_GND_CUR_TEST, QX_LINE_DISCONNECT, "", 0, 0, 0},
        {"AC to ground", QXTL_INWRD_AC_GND_CUR_TEST, QX_LINE_DISCONNECT, "model 10 vact 10\n", 0,
         0.004762f, 0},
        {"AC loop", QXTL_INWRD_AC_LOOP_CUR_TEST, QX_LINE_DISCONNECT, "model 10 vact 10\n", 0, 0, 0},
    };
    for (const auto &l : lines) {
        SCOPED_TRACE(l.what);
        InwardBench b(l.mode, QX_TERM_FXS_MOSK, devstub::Mode::Autonomous);
        std::string err;
        ASSERT_TRUE(devstub::ApplyScenario(l.scenario, &err)) << err;
        ASSERT_EQ(QxSetLineState(&b.other_.line, l.lineState), QX_STATUS_SUCCESS);
        b.otherFound_ = devstub::Settings(ArnoBench::kOtherExt);
        ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
        const float code = 0.0124f / 890.0f;
        EXPECT_NEAR(b.R().iLoop, l.iLoop, std::fabs(l.iLoop) * 0.01f + 2 * code);
        EXPECT_NEAR(b.R().iTip, l.iTip, std::fabs(l.iTip) * 0.01f + 0.0124f / 2000.0f);
        EXPECT_NEAR(b.R().iRing, l.iRing, std::fabs(l.iRing) * 0.01f + 0.0124f / 2000.0f);
        EXPECT_EQ(b.OtherChanged(), "");
    }
}

}  // namespace
}  // namespace arnotest_tests
