// The foreign DC voltage test: its arithmetic on made-up codes, the
// settling rule on sequences of readings, the steps, relays and buses by
// termination and mode, the input it refuses, a failure and an abort at
// each event, and lines of the simulated board read back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "arno_bench.h"

namespace arnotest_tests {
namespace {

using Results = QxtlArnoOpenDcVoltageTestResultsType;
using Input = QxtlArnoOpenDcVoltageTestInputType;

constexpr uint32_t P = QX_TEST_ID_PREPARE, V = QX_TEST_ID_OPEN_VDC, I = QX_TEST_ID_IDC,
                   C = QX_TEST_ID_CONCLUDE;

devstub::Reply Code(int16_t c) {
    devstub::Reply r;
    r.data = U32Bytes({uint32_t(uint16_t(c)), 0});
    return r;
}

class DcVoltageBench : public ArnoBench {
  public:
    explicit DcVoltageBench(uint32_t term = QX_TERM_FXS_GENERIC,
                            devstub::Mode mode = devstub::Mode::Scripted)
        : ArnoBench(term, QX_DEV_GANT2_SERIES, mode) {
        In() = Input{QXTL_OPEN_DC_LINE_ACTIVE_DRIVE, 0.1f, QX_RELAY_NORMAL};
    }
    Input &In() { return *reinterpret_cast<Input *>(input_); }
    // The device's next lead readings, in the order the test takes them.
    static void Readings(const std::vector<int16_t> &codes) {
        for (int16_t c : codes) devstub::QueueTestAnswer(QX_TEST_ID_OPEN_VDC, Code(c));
    }
    QxtlStatusType RunAll(ArnoCalCoeffs *cal = nullptr) {
        return Drain(Run(QXTL_ARNO_TID_OPEN_DC_VOLTAGE, cal));
    }
    const Results &R() const { return *reinterpret_cast<const Results *>(results_.area.bytes); }
};

// The argument records of the lead steps, in order.
std::vector<std::vector<uint8_t>> LeadRecords() {
    std::vector<std::vector<uint8_t>> out;
    for (const auto &c : devstub::CallsOf("QxTestLine"))
        if (c.args.at(0) == QX_TEST_ID_OPEN_VDC) out.push_back(c.data);
    return out;
}

std::vector<uint32_t> RelayStates() {
    std::vector<uint32_t> out;
    for (const auto &c : devstub::CallsOf("QxSetRelayState")) out.push_back(c.args.at(0));
    return out;
}

// Mode 0 on a generic line reads each lead once; the codes tip 1000 and
// ring -2000 read, without calibration, at k14 / 32768 = 406.6445 / 32768
// and k15 / 32768 = 405.2980 / 32768 V a code: 12.409806 and -24.737427 V.
// Calibrated (aLinGain 1.01, bLinGain 0.98, offsets 10 and -20 codes) both
// read at k16 / 32768 = 405.97125 / 32768 times their gain, less the
// offsets: 990 x 0.0125130 = 12.388021 V and -1980 x 0.0121416 =
// -24.040119 V. A Mosk line reads its zero through the test-out bus
// instead (30 and -40 codes): 12.037512 and -24.242678 V, the offsets of
// the record not used.
TEST(OpenDcVoltage, ReadsTheCodesAtTheCardsScales) {
    ArnoCalCoeffs cal = ArnoBench::Calibrated();
    cal.aLinGain = 1.01f;
    cal.bLinGain = 0.98f;
    cal.vTipOffset = 10;
    cal.vRingOffset = -20;
    const struct {
        const char *what;
        uint32_t term;
        ArnoCalCoeffs *cal;
        std::vector<int16_t> readings;
        float vTip, vRing, vDiff;
    } cases[] = {
        {"uncalibrated",
         QX_TERM_FXS_GENERIC,
         nullptr,
         {1000, -2000},
         12.409806f,
         -24.737427f,
         37.147233f},
        {"calibrated",
         QX_TERM_FXS_GENERIC,
         &cal,
         {1000, -2000},
         12.388021f,
         -24.040119f,
         36.428139f},
        {"Mosk, the zero read",
         QX_TERM_FXS_MOSK,
         nullptr,
         {1000, -2000, 30, -40},
         12.037512f,
         -24.242678f,
         36.280190f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DcVoltageBench b(c.term);
        b.In().mode = QXTL_OPEN_DC_LINE_IN_DISC_FOR_LONG;
        DcVoltageBench::Readings(c.readings);
        ASSERT_EQ(b.RunAll(c.cal), QXTL_STATUS_DONE);
        EXPECT_EQ(b.R().testPassed, 1);
        EXPECT_FLOAT_EQ(b.R().vTip, c.vTip);
        EXPECT_FLOAT_EQ(b.R().vRing, c.vRing);
        EXPECT_FLOAT_EQ(b.R().vDiff, c.vDiff);
    }
}

// The settling rule on the tip's readings (mode 1; ring reads 7 twice):
// how many readings it takes and the one it keeps. A reading of 0 that
// does not change has settled, as any unchanged reading has; a change
// from 0 is no number of percent and goes on.
TEST(OpenDcVoltage, ReadingsSettle) {
    std::vector<int16_t> creeping;
    for (int n = 0; n < 50; ++n) creeping.push_back(int16_t(1000 + 10 * n));
    const struct {
        const char *what;
        float tolerance;
        std::vector<int16_t> tip;
        size_t taken;  // tip readings taken; 50 and more: not settled
        float vTip;    // of the reading kept, 0 when not settled
    } cases[] = {
        {"0 V unchanged", 0.1f, {0, 0}, 2, 0.0f},
        {"an exact repeat at tolerance 0", 0.0f, {500, 500}, 2, 500},
        {"from 0: the change is no share of it", 5.0f, {0, 3, 3}, 3, 3},
        {"within tolerance at the fourth", 0.5f, {1000, 990, 985, 983}, 4, 983},
        {"the change changes sign", 0.0f, {1000, 1100, 1050}, 3, 1050},
        {"a sign change on the second reading does not count",
         0.0f,
         {-1000, 1000, 1010, 1010},
         4,
         1010},
        {"50 readings creeping up", 0.5f, creeping, 50, 0},
    };
    const float code = 406.64453125f / 32768.0f;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DcVoltageBench b;
        b.In().tolerance = c.tolerance;
        DcVoltageBench::Readings(c.tip);
        DcVoltageBench::Readings({7, 7});
        ASSERT_EQ(b.Run(QXTL_ARNO_TID_OPEN_DC_VOLTAGE), QXTL_STATUS_RUNNING);
        // What a reading that does not settle leaves alone.
        for (int n = 4; n < 16; ++n) b.results_.area.bytes[n] = 0xA5;
        ASSERT_EQ(b.Drain(), QXTL_STATUS_DONE);
        const auto leads = LeadRecords();
        size_t tips = 0;
        for (const auto &l : leads) tips += l.at(8) == QX_TEST_TIP ? 1 : 0;
        EXPECT_EQ(tips, c.taken);
        if (c.taken < 50) {
            EXPECT_EQ(b.R().testPassed, 1);
            EXPECT_FLOAT_EQ(b.R().vTip, c.vTip * code);
            EXPECT_EQ(leads.size(), tips + 2) << "ring read twice";
        } else {
            EXPECT_EQ(b.R().testPassed, 0);
            EXPECT_EQ(FloatBits(b.R().vTip) & FloatBits(b.R().vDiff), 0xA5A5A5A5u);
            EXPECT_EQ(StepsStarted().back(), C);
        }
        EXPECT_EQ(b.ChangedSettings(), "line state: 0 -> 8\n") << "left disconnected";
    }
}

// The steps, the relays and the buses by termination and mode on a line
// with no foreign voltage (its readings settle at once), and what the test
// leaves: the relay relaySt (BRIDGED_TEST here) asks for on a Mosk line in
// modes 2 and 3, reset in mode 0; the line disconnected in modes 1 to 3;
// every bus given back.
TEST(OpenDcVoltage, StepsRelaysAndBusesByTerminationAndMode) {
    constexpr uint32_t kNormal = QX_RELAY_NORMAL, kReset = QX_RELAY_RESET,
                       kTestOut = QX_RELAY_TESTOUT, kBridged = QX_RELAY_BRIDGED_TEST;
    const struct {
        const char *what;
        uint32_t term, mode;
        bool busFree;
        std::vector<uint32_t> steps;
        std::vector<uint32_t> relays;
        uint32_t relayLeft;
        std::vector<uint16_t> tipSettling;  // of the tip readings' records
    } cases[] = {
        // clang-format off
        {"generic, mode 0", QX_TERM_FXS_GENERIC, 0, true, {P, V, V, C}, {kNormal}, kNormal, {200}},
        {"generic, mode 1", QX_TERM_FXS_GENERIC, 1, true, {P, I, V, V, V, V, C}, {kNormal},
         kNormal, {1600, 0}},
        {"generic, mode 2", QX_TERM_FXS_GENERIC, 2, true, {P, V, V, V, V, C}, {kNormal}, kNormal,
         {1600, 0}},
        {"generic, mode 3", QX_TERM_FXS_GENERIC, 3, true, {P, V, V, I, V, V, V, V, C}, {kNormal},
         kNormal, {1600, 0, 0}},
        {"TO_TL, mode 2", QX_TERM_FXS_TO_TL, 2, true, {P, V, V, V, V, V, V, C},
         {kNormal, kTestOut, kNormal}, kNormal, {1600, 0, 200}},
        {"Mosk, mode 0", QX_TERM_FXS_MOSK, 0, true, {P, V, V, V, V, C},
         {kReset, kTestOut, kReset}, kReset, {200, 200}},
        {"Mosk, mode 1", QX_TERM_FXS_MOSK, 1, true, {P, I, V, V, V, V, V, V, C},
         {kNormal, kReset, kTestOut, kNormal}, kNormal, {1600, 0, 200}},
        {"Mosk, mode 3", QX_TERM_FXS_MOSK, 3, true, {P, V, V, I, V, V, V, V, V, V, C},
         {kReset, kNormal, kReset, kTestOut, kReset, kBridged}, kBridged, {1600, 0, 0, 200}},
        {"RR, mode 0: the relay as it is", QX_TERM_FXS_RR, 0, true, {P, V, V, C}, {}, kNormal,
         {200}},
        {"RR, mode 2, the ringing bus borrowed", QX_TERM_FXS_RR, 2, true, {P, V, V, V, V, C},
         {kReset, kNormal}, kNormal, {1600, 0}},
        {"RR, mode 3, the ringing bus borrowed", QX_TERM_FXS_RR, 3, true,
         {P, V, V, I, V, V, V, V, C}, {kReset, kNormal, kReset, kNormal}, kNormal, {1600, 0, 0}},
        {"RR, mode 3, the ringing bus taken", QX_TERM_FXS_RR, 3, false,
         {P, V, V, I, V, V, V, V, C}, {kNormal, kNormal}, kNormal, {1600, 0, 0}},
        // clang-format on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DcVoltageBench b(c.term);
        b.In() = Input{c.mode, 0.1f, kBridged};
        sharedRingingGeneratorDisconnectRelayFree = c.busFree ? 1 : 0;
        ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
        EXPECT_EQ(b.R().testPassed, 1);
        EXPECT_EQ(StepsStarted(), c.steps);
        EXPECT_EQ(RelayStates(), c.relays);
        std::vector<uint16_t> tipSettling;
        for (const auto &l : LeadRecords()) {
            if (l.at(8) == QX_TEST_TIP) tipSettling.push_back(uint16_t(l.at(4) | l.at(5) << 8));
            if (l.at(0) == 1) {
                EXPECT_EQ(l.at(2), 80) << "a reference reads for 80 samples";
            }
        }
        EXPECT_EQ(tipSettling, c.tipSettling);
        const devstub::LineSettings s = devstub::Settings(ArnoBench::kExt);
        EXPECT_EQ(s.relayState, c.relayLeft);
        EXPECT_EQ(s.lineState,
                  c.mode == 0 ? uint32_t{QX_LINE_STANDBY} : uint32_t{QX_LINE_DISCONNECT});
        EXPECT_FALSE(s.testPrepared);
        sharedRingingGeneratorDisconnectRelayFree = 1;
    }
}

// Mode 3 drives the line once before its full measurement only while both
// leads are more than 10 V inside the lower battery (-48 V) and apart by
// less than the supplies' span less 10 V: the positive supply of a generic
// line counts, a Mosk line's does not.
TEST(OpenDcVoltage, ModeThreeDrivesTheLineOnlyWithinTheBatteries) {
    // Codes of -37 V, -39 V, +20 V and -20 V on tip and ring.
    const int16_t kTipMinus37 = -2982, kTipMinus39 = -3143, kTipPlus20 = 1612, kRingMinus20 = -1617;
    const struct {
        const char *what;
        uint32_t term;
        int16_t tip, ring;
        int16_t positive;  // code of the third supply
        bool driven;
    } cases[] = {
        {"tip at -37 V", QX_TERM_FXS_GENERIC, kTipMinus37, 0, 0, true},
        {"tip at -39 V", QX_TERM_FXS_GENERIC, kTipMinus39, 0, 0, false},
        {"40 V apart, no positive supply", QX_TERM_FXS_GENERIC, kTipPlus20, kRingMinus20, 0, false},
        {"40 V apart within +30 V and -48 V", QX_TERM_FXS_GENERIC, kTipPlus20, kRingMinus20, 9910,
         true},
        {"Mosk: its third supply is not counted", QX_TERM_FXS_MOSK, kTipPlus20, kRingMinus20, 9910,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DcVoltageBench b(c.term);
        b.In().mode = QXTL_OPEN_DC_WO_AUTO_DISCONNECT;
        devstub::Reply loop;
        loop.data = U32Bytes({0, 0, uint32_t(uint16_t(-7928)) | uint32_t(uint16_t(-15856)) << 16,
                              uint32_t(uint16_t(c.positive)), 0, 0});
        devstub::QueueLoopCondAnswer(loop);
        DcVoltageBench::Readings({c.tip, c.ring});
        ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
        const auto steps = StepsStarted();
        EXPECT_EQ(steps.at(3) == I, c.driven);
    }
}

TEST(OpenDcVoltage, RefusesItsInput) {
    const struct {
        Input in;
        QxtlStatusType want;
    } cases[] = {
        {{4, 0.1f, 0}, QXTL_STATUS_ERROR_INVALID_ARG},
        {{0, -0.001f, 0}, QXTL_STATUS_ERROR_INVALID_ARG},
        {{0, 0.1f, 11}, QXTL_STATUS_ERROR_INVALID_ARG},
        {{3, 0.0f, 10}, QXTL_STATUS_RUNNING},
    };
    for (const auto &c : cases) {
        DcVoltageBench b(QX_TERM_FXS_MOSK);
        b.In() = c.in;
        EXPECT_EQ(b.Run(QXTL_ARNO_TID_OPEN_DC_VOLTAGE), c.want) << c.in.mode << " " << c.in.relaySt;
        if (c.want == QXTL_STATUS_RUNNING) {
            EXPECT_EQ(b.Drain(), QXTL_STATUS_DONE);
            EXPECT_EQ(devstub::Settings(ArnoBench::kExt).relayState, 10u);
        } else {
            EXPECT_TRUE(StepsStarted().empty());
            EXPECT_EQ(b.ChangedSettings(), "");
        }
    }
}

// A test-out bus another test holds, a step the device refuses and a
// relay state it refuses end the test with their status, and the line is
// given back as found; so does an abort at each of the test's events, on
// the runs that switch the most: Mosk in mode 3, RR in mode 3 with the
// ringing bus borrowed, TO_TL in mode 0.
TEST(OpenDcVoltage, FailuresAndAbortAtEachEventLeaveTheDeviceAsFound) {
    {
        DcVoltageBench b(QX_TERM_FXS_TO_TL);
        ASSERT_EQ(QxtlSysCaptureTestOutBus(), 1);
        EXPECT_EQ(b.RunAll(), QXTL_STATUS_ERROR_RESOURCE_NA);
        EXPECT_EQ(QxtlSysReleaseTestOutBus(), 1);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
    {
        DcVoltageBench b;
        devstub::Reply r;
        r.testStatus = QX_TEST_STATUS_VOUT_OOR;
        devstub::QueueTestAnswer(QX_TEST_ID_OPEN_VDC, Code(5));
        devstub::QueueTestAnswer(QX_TEST_ID_OPEN_VDC, r);
        EXPECT_EQ(b.RunAll(), QXTL_STATUS_ERROR_QX_TEST);
        EXPECT_EQ(b.results_.area.errorCode, uint32_t{QX_TEST_STATUS_VOUT_OOR});
        EXPECT_EQ(b.ChangedSettings(), "");
    }
    {
        DcVoltageBench b(QX_TERM_FXS_MOSK);
        b.In().mode = QXTL_OPEN_DC_WO_AUTO_DISCONNECT;
        devstub::FailCall("QxSetRelayState", QX_STATUS_FAILURE, 4);
        EXPECT_EQ(b.RunAll(), QXTL_STATUS_ERROR_QX_GENERAL);
        EXPECT_EQ(b.results_.area.errorCode, uint32_t{QX_STATUS_FAILURE});
        EXPECT_EQ(b.ChangedSettings(), "");
    }
    const struct {
        uint32_t term, mode;
    } runs[] = {{QX_TERM_FXS_MOSK, 3}, {QX_TERM_FXS_RR, 3}, {QX_TERM_FXS_TO_TL, 0}};
    for (const auto &run : runs) {
        for (int events = 0;; ++events) {
            SCOPED_TRACE(testing::Message() << "term " << run.term << " mode " << run.mode
                                            << ", abort after " << events << " events");
            DcVoltageBench b(run.term, devstub::Mode::Autonomous);
            b.In() = Input{run.mode, 0.1f, QX_RELAY_BRIDGED_TEST};
            std::string err;
            ASSERT_TRUE(devstub::ApplyScenario("model 9 vdct -20 rsrct 10000\n", &err)) << err;
            QxtlStatusType s = b.Run(QXTL_ARNO_TID_OPEN_DC_VOLTAGE);
            for (int i = 0; i < events && s == QXTL_STATUS_RUNNING; ++i) ASSERT_TRUE(b.Next(&s));
            if (s != QXTL_STATUS_RUNNING) {
                EXPECT_EQ(s, QXTL_STATUS_DONE);
                EXPECT_GE(events, 5);
                break;
            }
            EXPECT_EQ(b.Drain(QxtlAbortTest(&b.ctx_)), QXTL_STATUS_ABORTED);
            EXPECT_EQ(b.ChangedSettings(), "");
        }
    }
}

// On the simulated board: foreign DC sources on the leads behind their
// resistance, without calibration, in modes 3 and 0 on every termination.
// The card reads a lead through its 200 kohm voltage sense resistance to
// ground: a source V behind R reads V x 200 k / (R + 200 k), within a code
// (12.4 mV); a lead with no source, and a healthy line, read 0 V.
TEST(OpenDcVoltageOnBoard, ReadsTheLinesTrueValues) {
    const struct {
        uint32_t term, mode;
        const char *scenario;
        double tip, rTip, ring, rRing;  // the sources and their resistances
    } lines[] = {
        {QX_TERM_FXS_GENERIC, 3, "", 0, 0, 0, 0},
        {QX_TERM_FXS_GENERIC, 3, "model 9 vdct -30 rsrct 100\n", -30, 100, 0, 0},
        {QX_TERM_FXS_GENERIC, 0, "model 9 vdct 12 rsrct 10000 vdcr -52 rsrcr 1000\n", 12, 1e4, -52,
         1e3},
        {QX_TERM_FXS_MOSK, 3, "model 9 vdcr 48 rsrcr 100 rtg 100000\n", 0, 0, 48, 100},
        {QX_TERM_FXS_TO_TL, 3, "model 9 vdct -5 rsrct 100 vdcr -5 rsrcr 100\n", -5, 100, -5, 100},
        {QX_TERM_FXS_RR, 3, "model 9 vdct -100 rsrct 50000\n", -100, 5e4, 0, 0},
    };
    const double code = 406.6445 / 32768.0;
    const auto loaded = [](double v, double r) { return v * 2e5 / (r + 2e5); };
    for (const auto &l : lines) {
        SCOPED_TRACE(testing::Message()
                     << "term " << l.term << " mode " << l.mode << ": " << l.scenario);
        DcVoltageBench b(l.term, devstub::Mode::Autonomous);
        b.In() = Input{l.mode, 0.1f, QX_RELAY_NORMAL};
        std::string err;
        ASSERT_TRUE(devstub::ApplyScenario(l.scenario, &err)) << err;
        ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
        EXPECT_EQ(b.R().testPassed, 1);
        const double tip = loaded(l.tip, l.rTip), ring = loaded(l.ring, l.rRing);
        EXPECT_NEAR(b.R().vTip, tip, code);
        EXPECT_NEAR(b.R().vRing, ring, code);
        EXPECT_NEAR(b.R().vDiff, tip - ring, 2 * code);
    }
}

}  // namespace
}  // namespace arnotest_tests
