// The foreign AC voltage test: its arithmetic on made-up codes, the relay
// and ringing bus by termination, a refused step and an abort at each
// event, and lines of the simulated board read back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "arno_bench.h"

namespace arnotest_tests {
namespace {

using Results = QxtlArnoOpenAcVoltageTestResultsType;

std::vector<uint8_t> Code(uint16_t c) { return {uint8_t(c), uint8_t(c >> 8), 0, 0}; }

class AcVoltageBench : public ArnoBench {
  public:
    explicit AcVoltageBench(uint32_t term = QX_TERM_FXS_GENERIC,
                            devstub::Mode mode = devstub::Mode::Scripted)
        : ArnoBench(term, QX_DEV_GANT2_SERIES, mode) {
        Input().relaySt = QX_RELAY_TESTOUT;
    }
    QxtlArnoOpenAcVoltageTestInputType &Input() {
        return *reinterpret_cast<QxtlArnoOpenAcVoltageTestInputType *>(input_);
    }
    // The device answers the tip, ring and differential steps with codes.
    void Answers(uint16_t tip, uint16_t ring, uint16_t diff) {
        devstub::Reply r;
        r.data = Code(tip);
        devstub::QueueTestAnswer(QX_TEST_ID_OPEN_VAC, r);
        r.data = Code(ring);
        devstub::QueueTestAnswer(QX_TEST_ID_OPEN_VAC, r);
        r.data = Code(diff);
        devstub::QueueTestAnswer(QX_TEST_ID_DIFF_VAC, r);
    }
    QxtlStatusType RunAll(ArnoCalCoeffs *cal = nullptr) {
        const QxtlStatusType s = Run(QXTL_ARNO_TID_OPEN_AC_VOLTAGE, cal);
        return s == QXTL_STATUS_RUNNING ? Drain() : s;
    }
    const Results &R() const { return *reinterpret_cast<const Results *>(results_.area.bytes); }
    // The argument record of the differential step.
    std::vector<uint8_t> DiffArgs() const {
        for (const auto &c : devstub::CallsOf("QxTestLine"))
            if (c.args.at(0) == QX_TEST_ID_DIFF_VAC) return c.data;
        return {};
    }
};

std::vector<uint8_t> DiffRecord(int16_t tipGain, int16_t ringGain) {
    return {0x20,
            0x03,
            uint8_t(tipGain),
            uint8_t(uint16_t(tipGain) >> 8),
            uint8_t(ringGain),
            uint8_t(uint16_t(ringGain) >> 8),
            0x40,
            0x06};
}

// Codes tip 1000, ring 2000, differential 1500. Without calibration the
// scale is k14 / 32768 with k14 = 200000 x 1.02 / (3010 / 6) = 406.6445 V:
// 12.40981, 24.81961 and 18.61471 V; the tip's gain correction brings it
// to the ring's scale, k15 = 200000 x 1.02 / (6040 / 12) = 405.2980 V:
// (k14 / k15 - 1) x 32768 = 108.87, code 109. Calibrated (aLinGain 1.01,
// bLinGain 0.98) the scale is k16 / 32768, k16 = 405.9713 V: 12.51315,
// 24.28295 and 18.58389 V, gain codes 328 and -655.
TEST(OpenAcVoltage, ReadsTheCodesAtTheCardsScales) {
    {
        AcVoltageBench b;
        b.Answers(1000, 2000, 1500);
        ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
        EXPECT_NEAR(b.R().vTip, 12.40981f, 2e-5f);
        EXPECT_NEAR(b.R().vRing, 24.81961f, 4e-5f);
        EXPECT_NEAR(b.R().vDiff, 18.61471f, 3e-5f);
        EXPECT_EQ(b.DiffArgs(), DiffRecord(109, 0));
    }
    {
        AcVoltageBench b;
        ArnoCalCoeffs cal = ArnoBench::Calibrated();
        cal.aLinGain = 1.01f;
        cal.bLinGain = 0.98f;
        b.Answers(1000, 2000, 1500);
        ASSERT_EQ(b.RunAll(&cal), QXTL_STATUS_DONE);
        EXPECT_NEAR(b.R().vTip, 12.51315f, 2e-5f);
        EXPECT_NEAR(b.R().vRing, 24.28295f, 4e-5f);
        EXPECT_NEAR(b.R().vDiff, 18.58389f, 3e-5f);
        EXPECT_EQ(b.DiffArgs(), DiffRecord(328, -655));
    }
}

std::vector<uint32_t> RelayStates() {
    std::vector<uint32_t> out;
    for (const auto &c : devstub::CallsOf("QxSetRelayState")) out.push_back(c.args.at(0));
    return out;
}

// The steps in order, and the relay by termination: what the test leaves
// on DONE is the relay relaySt asks for on a Mosk line (the input's value
// passed on unchecked), and the line disconnected; the ringing bus of an
// RR line is borrowed only while it is free, and given back.
TEST(OpenAcVoltage, RelayAndRingingBusByTermination) {
    const struct {
        const char *what;
        uint32_t term;
        bool busFree;
        std::vector<uint32_t> relays;
        uint32_t relayLeft;
    } cases[] = {
        {"generic", QX_TERM_FXS_GENERIC, true, {QX_RELAY_NORMAL}, QX_RELAY_NORMAL},
        {"TO_TL", QX_TERM_FXS_TO_TL, true, {QX_RELAY_NORMAL}, QX_RELAY_NORMAL},
        {"Mosk",
         QX_TERM_FXS_MOSK,
         true,
         {QX_RELAY_RESET, QX_RELAY_BRIDGED_TEST},
         QX_RELAY_BRIDGED_TEST},
        {"RR, bus free", QX_TERM_FXS_RR, true, {QX_RELAY_RESET, QX_RELAY_NORMAL}, QX_RELAY_NORMAL},
        {"RR, bus taken", QX_TERM_FXS_RR, false, {QX_RELAY_NORMAL}, QX_RELAY_NORMAL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        AcVoltageBench b(c.term);
        b.Input().relaySt = QX_RELAY_BRIDGED_TEST;
        sharedRingingGeneratorDisconnectRelayFree = c.busFree ? 1 : 0;
        ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
        EXPECT_EQ(StepsStarted(), (std::vector<uint32_t>{QX_TEST_ID_PREPARE, QX_TEST_ID_OPEN_VAC,
                                                         QX_TEST_ID_OPEN_VAC, QX_TEST_ID_DIFF_VAC,
                                                         QX_TEST_ID_CONCLUDE}));
        const auto leads = devstub::CallsOf("QxTestLine");
        EXPECT_EQ(leads.at(1).data.at(8), uint8_t{QX_TEST_TIP});
        EXPECT_EQ(leads.at(2).data.at(8), uint8_t{QX_TEST_RING});
        EXPECT_EQ(RelayStates(), c.relays);
        const devstub::LineSettings s = devstub::Settings(ArnoBench::kExt);
        EXPECT_EQ(s.relayState, c.relayLeft);
        EXPECT_EQ(s.lineState, uint32_t{QX_LINE_DISCONNECT});
        EXPECT_FALSE(s.testPrepared);
        sharedRingingGeneratorDisconnectRelayFree = 1;
    }
}

// A step the device refuses ends the test with its status, and the device
// is given back as found; so does a relay state the device refuses (the
// test passes relaySt on unchecked), and an abort at each of the test's events,
// on a Mosk line (which switches the relay) and an RR line (which borrows
// the ringing bus).
TEST(OpenAcVoltage, RefusalAndAbortAtEachEventLeaveTheDeviceAsFound) {
    {
        AcVoltageBench b;
        devstub::Reply r;
        r.testStatus = QX_TEST_STATUS_VOUT_OOR;
        devstub::QueueTestAnswer(QX_TEST_ID_OPEN_VAC, r);
        EXPECT_EQ(b.RunAll(), QXTL_STATUS_ERROR_QX_TEST);
        EXPECT_EQ(b.results_.area.errorCode, uint32_t{QX_TEST_STATUS_VOUT_OOR});
        EXPECT_EQ(b.ChangedSettings(), "");
    }
    {
        AcVoltageBench b(QX_TERM_FXS_MOSK);
        b.Input().relaySt = 23;
        EXPECT_EQ(b.RunAll(), QXTL_STATUS_ERROR_QX_GENERAL);
        EXPECT_EQ(devstub::CallsOf("QxSetRelayState").at(1).args.at(0), 23u);
        EXPECT_NE(b.results_.area.errorCode, uint32_t{QX_STATUS_SUCCESS});
        EXPECT_EQ(b.ChangedSettings(), "");
    }
    for (uint32_t term : {QX_TERM_FXS_MOSK, QX_TERM_FXS_RR}) {
        for (int events = 0; events <= 4; ++events) {
            SCOPED_TRACE("termination " + std::to_string(term) + ", abort after " +
                         std::to_string(events) + " events");
            AcVoltageBench b(term);
            QxtlStatusType s = b.Run(QXTL_ARNO_TID_OPEN_AC_VOLTAGE);
            for (int i = 0; i < events && s == QXTL_STATUS_RUNNING; ++i) ASSERT_TRUE(b.Next(&s));
            ASSERT_EQ(s, QXTL_STATUS_RUNNING);
            EXPECT_EQ(b.Drain(QxtlAbortTest(&b.ctx_)), QXTL_STATUS_ABORTED);
            EXPECT_EQ(b.ChangedSettings(), "");
        }
    }
}

// On the simulated board: foreign AC sources on the leads (in phase, 50 Hz
// unless named) behind their 100 ohm, without calibration. The tip reads
// within a code (12 mV); the ring and the difference are read at the tip's
// scale, which is 0.33 % above the ring's (k14 / k15), so they read that
// much high, within a code beside it.
TEST(OpenAcVoltageOnBoard, ReadsTheLinesTrueValues) {
    const struct {
        const char *scenario;
        double tip, ring;
    } lines[] = {
        {"model 9 vact 10\n", 10, 0},
        {"model 9 vact 30 vacr 20 acfreq 60\n", 30, 20},
        {"model 9 vacr 50 rtg 100000\n", 0, 50},
        {"model 9 vact 5 vacr 5\n", 5, 5},
    };
    const double ringHigh = 406.64453125 / 405.2980041503906;
    for (const auto &l : lines) {
        SCOPED_TRACE(l.scenario);
        AcVoltageBench b(QX_TERM_FXS_GENERIC, devstub::Mode::Autonomous);
        std::string err;
        ASSERT_TRUE(devstub::ApplyScenario(l.scenario, &err)) << err;
        ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
        const double code = 406.6445 / 32768.0;
        EXPECT_NEAR(b.R().vTip, l.tip, code + l.tip * 0.0002);
        EXPECT_NEAR(b.R().vRing, l.ring * ringHigh, code + l.ring * 0.0002);
        EXPECT_NEAR(b.R().vDiff, std::fabs(l.tip - l.ring) * ringHigh, 2 * code + l.tip * 0.0002);
    }
}

}  // namespace
}  // namespace arnotest_tests
