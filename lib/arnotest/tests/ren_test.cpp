// The ringer equivalence test, both ways: its arithmetic on scripted
// answers worked by hand, its refusal and errors, an abort at each event,
// its nested run, and its readings of lines of the simulated board.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "arno_bench.h"
#include "linetest/arnotest.h"

namespace arnotest_tests {
namespace {

using Results = QxtlArnoRenResultsType;

constexpr uint32_t kRegular = QXTL_REN_REGULAR_PHNE_TEST;
constexpr uint32_t kElectronic = QXTL_REN_ELECTRONIC_PHNE_TEST;

// The record the test sent with its (only) call of the step.
std::vector<uint8_t> RecordOf(uint32_t step) {
    for (const auto &c : devstub::CallsOf("QxTestLine"))
        if (c.args.at(0) == step) return c.data;
    return {};
}

int16_t I16At(const std::vector<uint8_t> &bytes, size_t at) {
    int16_t v = 0;
    if (bytes.size() >= at + 2) std::memcpy(&v, bytes.data() + at, 2);
    return v;
}

// A calibrated record: the metallic and longitudinal gains of its matrix
// 2 / 2.1 and 2 / 2.3, the differential drive 5 % strong.
ArnoCalCoeffs CalibratedRecord() {
    ArnoCalCoeffs cal = ArnoBench::Calibrated();
    cal.K1 = cal.K4 = 1.1f;
    cal.K2 = cal.K3 = 0.05f;
    cal.vDiffGain = 1.05f;
    return cal;
}

class RenBench : public ArnoBench {
  public:
    using ArnoBench::ArnoBench;
    QxtlStatusType Start(uint32_t mode, float vTest, ArnoCalCoeffs *cal = nullptr) {
        const QxtlArnoRenInputType in{mode, vTest};
        std::memcpy(input_, &in, sizeof in);
        return Run(QXTL_ARNO_TID_REN, cal);
    }
    const Results &R() const { return *reinterpret_cast<const Results *>(results_.area.bytes); }
};

class RenTest : public BenchTest<RenBench> {
  protected:
    RenTest() { devstub::ClearCalls(); }
};

// ---- the arithmetic --------------------------------------------------------

struct ArithmeticCase {
    const char *why;
    uint32_t term;
    uint32_t mode;
    float vTest;
    bool calibrated;
    int16_t low, high;  // the step's two codes
    int16_t driveCode;  // the code sent: the AC amplitude, or the step's height
    double ren, zLoad, cap;
    uint8_t cmc;
};

// Constants of the built-in topology: k6 = 0.10166113 A, k7 = 0.10132451 A,
// k8 = 0.10149282 A, k10 = 301.36874 ohm.
//
// Regular: the amplitude code of 12 V RMS is 12 x 1.41421356 x 32768 / 153 =
// 3634.6 (3461.5 with the calibrated record's gain 1.05); s = 1.0625 /
// 32768. 1000 metallic codes are iM = 1000 x s x k6 = 3.2963548 mA (with the
// record's gain 2 / 2.1 and k8: 3.1341875 mA); zLoad = 12 / iM - k10 =
// 3339.0161 ohm (3527.3748), ren = 7000 / zLoad = 2.0964260 (1.9844787).
// The longitudinal current counts against a quarter of iM: high x s x k7
// passes it beyond 250.83 codes (uncalibrated), high x s x k8 x 2 / 2.3
// beyond 273.8 codes (calibrated).
//
// Electronic: the lower battery code -15856 is -48.001560 V; the drive is
// -MinTestHr(Vbat) - (k0 + Vbat / 2) = 17.427837 V (17.227837 with k0 =
// 1.2 of an RR line), the step twice that: code 2 x V x 32768 / 153 = 7465
// (7379 on RR, 7110 with the gain 1.05). A slope of 40 codes is i = 40 x
// k6 / 32768 = 124.09806 uA (117.99295 uA through k8 and 2 / 2.1), the
// capacitance i x 0.2 / (2 x V) = 712.06807 nF (720.33458 nF on RR, 677.03729
// nF calibrated), ren = C / 450 nF = 1.5823735 (1.6007435, 1.5045273).
const ArithmeticCase kArithmetic[] = {
    {"regular", QX_TERM_FXS_GENERIC, kRegular, 12.0f, false, 1000, 0, 3635, 2.0964260, 3339.0161, 0,
     0},
    {"regular, longitudinal current at 250 codes", QX_TERM_FXS_GENERIC, kRegular, 12.0f, false,
     1000, 250, 3635, 2.0964260, 3339.0161, 0, 0},
    {"regular, longitudinal current at 251 codes", QX_TERM_FXS_GENERIC, kRegular, 12.0f, false,
     1000, 251, 3635, 2.0964260, 3339.0161, 0, 1},
    {"regular, calibrated", QX_TERM_FXS_GENERIC, kRegular, 12.0f, true, 1000, 273, 3462, 1.9844787,
     3527.3748, 0, 0},
    {"regular, calibrated, longitudinal current at 274 codes", QX_TERM_FXS_GENERIC, kRegular, 12.0f,
     true, 1000, 274, 3462, 1.9844787, 3527.3748, 0, 1},
    {"electronic", QX_TERM_FXS_GENERIC, kElectronic, 0.0f, false, 140, 100, 7465, 1.5823735, 0,
     712.06807e-9, 0},
    {"electronic, calibrated", QX_TERM_FXS_GENERIC, kElectronic, 0.0f, true, 140, 100, 7110,
     1.5045273, 0, 677.03729e-9, 0},
    {"electronic on RR: the second set's k0", QX_TERM_FXS_RR, kElectronic, 0.0f, false, 140, 100,
     7379, 1.6007435, 0, 720.33458e-9, 0},
    // The difference is read as it comes: a falling slope, a negative one.
    {"electronic, a negative slope", QX_TERM_FXS_GENERIC, kElectronic, 0.0f, false, 100, 140, 7465,
     -1.5823735, 0, -712.06807e-9, 0},
};

class RenArithmetic : public ::testing::TestWithParam<ArithmeticCase> {};

TEST_P(RenArithmetic, Case) {
    const ArithmeticCase &c = GetParam();
    RenBench b(c.term);
    devstub::ClearCalls();
    ArnoCalCoeffs cal = CalibratedRecord();
    const uint32_t step = c.mode == kRegular ? QX_TEST_ID_AC_RLOOP : QX_TEST_ID_ALT_REN;
    // The batteries in the device's order, the higher first.
    if (c.mode == kElectronic) devstub::QueueLoopCondAnswer(LoopCondBatteries(-7928, -15856));
    devstub::QueueTestAnswer(step, WordTwoCodes(c.low, c.high));
    ASSERT_EQ(b.Drain(b.Start(c.mode, c.vTest, c.calibrated ? &cal : nullptr)), QXTL_STATUS_DONE);
    EXPECT_EQ(I16At(RecordOf(step), c.mode == kRegular ? 4 : 2), c.driveCode);
    const Results &r = b.R();
    EXPECT_NEAR(r.ren, c.ren, std::fabs(c.ren) * 1e-6);
    EXPECT_NEAR(r.measuredZload, c.zLoad, c.zLoad * 1e-6);
    EXPECT_NEAR(r.measuredCap, c.cap, std::fabs(c.cap) * 1e-6);
    // The other way's fields are exactly 0.
    if (c.mode == kRegular) {
        EXPECT_EQ(FloatBits(r.measuredCap), 0u);
    } else {
        EXPECT_EQ(FloatBits(r.measuredZload), 0u);
    }
    EXPECT_EQ(r.degradedByCmc, c.cmc);
    EXPECT_EQ(devstub::PendingAnswers(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Codes, RenArithmetic, ::testing::ValuesIn(kArithmetic));

TEST_F(RenTest, RunsItsStepsAndConcludes) {
    const struct {
        uint32_t mode;
        std::vector<std::string> calls;
        uint32_t step;
        std::vector<uint8_t> record;
    } ways[] = {
        // 0, spare, 20 Hz, the amplitude code 3635, bias 0, 800 and 400 samples.
        {kRegular,
         {"QxTestLine", "QxSetRelayState", "QxTestLine", "QxTestLine"},
         QX_TEST_ID_AC_RLOOP,
         {0, 0, 20, 0, 0x33, 0x0E, 0, 0, 0x20, 0x03, 0x90, 0x01}},
        // 1600 samples, the step's code (the default board's -48 V: 7465).
        {kElectronic,
         {"QxTestLine", "QxSetRelayState", "QxGetLoopCond", "QxTestLine", "QxTestLine"},
         QX_TEST_ID_ALT_REN,
         {0x40, 0x06, 0x29, 0x1D}},
    };
    for (const auto &w : ways) {
        SCOPED_TRACE(w.mode);
        devstub::ClearCalls();
        if (w.mode == kElectronic) devstub::QueueLoopCondAnswer(LoopCondBatteries(-7928, -15856));
        ASSERT_EQ(Drain(Start(w.mode, 12.0f)), QXTL_STATUS_DONE);
        EXPECT_EQ(CallNames(), w.calls);
        EXPECT_EQ(StepsStarted(),
                  std::vector<uint32_t>({QX_TEST_ID_PREPARE, w.step, QX_TEST_ID_CONCLUDE}));
        EXPECT_EQ(devstub::CallsOf("QxSetRelayState").at(0).args.back(), uint32_t{QX_RELAY_NORMAL});
        EXPECT_EQ(RecordOf(w.step), w.record);
        EXPECT_EQ(ChangedSettings(), "");
    }
}

// vTest is not checked: 0 V starts the AC step with amplitude code 0.
TEST_F(RenTest, NoDriveVoltageSendsAmplitudeZero) {
    devstub::QueueTestAnswer(QX_TEST_ID_AC_RLOOP, WordTwoCodes(1000, 0));
    ASSERT_EQ(Drain(Start(kRegular, 0.0f)), QXTL_STATUS_DONE);
    EXPECT_EQ(I16At(RecordOf(QX_TEST_ID_AC_RLOOP), 4), 0);
}

// ---- refusals and errors -----------------------------------------------------

TEST_F(RenTest, RefusesAModeAboveOneBeforeAnyDeviceCall) {
    for (uint32_t mode : {2u, 0xFFFFFFFFu}) {
        devstub::ClearCalls();
        EXPECT_EQ(Start(mode, 12.0f), QXTL_STATUS_ERROR_INVALID_ARG) << mode;
        EXPECT_TRUE(CallNames().empty());
    }
}

// Each failure ends the test with its status and the device given back.
TEST(RenFailures, EndWithTheStatusAndTheDeviceGivenBack) {
    const struct {
        const char *what;
        uint32_t mode;
        const char *failing;  // a device call that fails, or null
        uint32_t failedStep;  // a step whose completion reports a failure, or 0
        QxtlStatusType status;
        uint32_t errorCode;
    } cases[] = {
        {"relay refused", kRegular, "QxSetRelayState", 0, QXTL_STATUS_ERROR_QX_GENERAL,
         QX_STATUS_FAILURE},
        {"AC step not started", kRegular, nullptr, 0, QXTL_STATUS_ERROR_QX_GENERAL,
         QX_STATUS_FAILURE},
        {"AC step failed", kRegular, nullptr, QX_TEST_ID_AC_RLOOP, QXTL_STATUS_ERROR_QX_TEST,
         QX_TEST_STATUS_TIMEOUT},
        {"loop conditions refused", kElectronic, "QxGetLoopCond", 0, QXTL_STATUS_ERROR_QX_GENERAL,
         QX_STATUS_FAILURE},
        {"slope step failed", kElectronic, nullptr, QX_TEST_ID_ALT_REN, QXTL_STATUS_ERROR_QX_TEST,
         QX_TEST_STATUS_TIMEOUT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RenBench b;
        if (c.failing != nullptr) {
            devstub::FailCall(c.failing, QX_STATUS_FAILURE);
        } else if (c.failedStep != 0) {
            devstub::Reply failed;
            failed.testStatus = QX_TEST_STATUS_TIMEOUT;
            devstub::QueueTestAnswer(c.failedStep, failed);
        } else {
            devstub::FailCall("QxTestLine", QX_STATUS_FAILURE, 2);  // the one after PREPARE
        }
        EXPECT_EQ(b.Drain(b.Start(c.mode, 12.0f)), c.status);
        EXPECT_EQ(b.results_.area.errorCode, c.errorCode);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

TEST_F(RenTest, ACompletionOfAnotherStepIsUnexpected) {
    ASSERT_EQ(Start(kRegular, 12.0f), QXTL_STATUS_RUNNING);
    QxtlStatusType s = QXTL_STATUS_RUNNING;
    ASSERT_TRUE(Next(&s));  // the prepare's completion: AC_RLOOP started
    EXPECT_EQ(Drain(Complete(QX_TEST_ID_ALT_REN)), QXTL_STATUS_ERROR_UNEXPECTED_EVENT);
    EXPECT_EQ(ChangedSettings(), "");
}

// ---- the abort ------------------------------------------------------------------

// An abort after each event leaves the device as found: the relays normal,
// the test mode ended.
TEST(RenAbort, AtEachEventLeavesTheDeviceAsFound) {
    for (const uint32_t mode : {kRegular, kElectronic}) {
        const unsigned events = mode == kRegular ? 2 : 3;
        for (unsigned n = 0; n < events; ++n) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " after " + std::to_string(n));
            RenBench b;
            QxtlStatusType s = b.Start(mode, 12.0f);
            for (unsigned i = 0; i < n && s == QXTL_STATUS_RUNNING; ++i) ASSERT_TRUE(b.Next(&s));
            ASSERT_EQ(s, QXTL_STATUS_RUNNING);
            EXPECT_EQ(b.Drain(QxtlAbortTest(&b.ctx_)), QXTL_STATUS_ABORTED);
            EXPECT_EQ(b.ChangedSettings(), "");
        }
    }
}

// ---- nested ----------------------------------------------------------------------

// As a parent runs it (the fuse test): the mode in the test's scratch, no
// input record, each event handed to the handler; it stops with
// QXTL_ARNO_NESTED_TEST_DONE where it would conclude, and leaves the
// conclude to its parent.
TEST_F(RenTest, NestedItStopsBeforeTheConclude) {
    devstub::QueueLoopCondAnswer(LoopCondBatteries(-7928, -15856));
    devstub::QueueTestAnswer(QX_TEST_ID_ALT_REN, WordTwoCodes(140, 100));
    ASSERT_EQ(Start(kElectronic, 0.0f), QXTL_STATUS_RUNNING);
    ctx_.inputs = nullptr;
    heap_.nested = 1;
    QxtlStatusType s = QXTL_STATUS_RUNNING;
    for (int i = 0; i < 3 && s == QXTL_STATUS_RUNNING; ++i) {
        ASSERT_TRUE(KWrapGetEventBlocking(0, 10000000, &event_, 1, line_.devs));
        QxGetResults(&event_, resultBuf_);
        TestEventArg arg{&event_, event_.hasResults ? resultBuf_ : nullptr};
        s = QxtlRenHandler(&ctx_, &arg);
    }
    EXPECT_EQ(s, QXTL_ARNO_NESTED_TEST_DONE);
    EXPECT_NEAR(R().measuredCap, 712.06807e-9, 712.06807e-9 * 1e-6);
    EXPECT_EQ(StepsStarted(), std::vector<uint32_t>({QX_TEST_ID_PREPARE, QX_TEST_ID_ALT_REN}));
    // The parent's release gives the device back.
    heap_.nested = 0;
    EXPECT_EQ(Drain(QxtlAbortTest(&ctx_)), QXTL_STATUS_ABORTED);
    EXPECT_EQ(ChangedSettings(), "");
}

// ---- on the simulated board ------------------------------------------------------

// The regular way at 12 V RMS and 20 Hz: the loop's impedance at 20 Hz,
// 7000 ohm a ringer equivalent (6930 ohm and 8 uF: |Z| = 7001 ohm). Within
// 1 %: a metallic code is 0.2 % of one ringer's current; the test takes k10
// off the magnitude of the whole impedance (ringers 1.0009 and 5.009). An
// empty line shows the board's own sense paths and capacitances, 3.6 Mohm.
TEST(RenOnBoard, TheRegularWayReadsTheRingerLoad) {
    const struct {
        const char *scenario;
        double ren;  // what the line's true elements give
    } lines[] = {
        {"model 9 ren 1", 1.0},
        {"model 9 ren 3", 3.0},
        {"model 9 ren 5", 5.0},
        {"model 9 rtr 3500", 2.0},
        {"model 9 ren 2 rtg 1e6 rrg 1e6", 2.0},
        {"", 0.0},
    };
    for (const auto &l : lines) {
        SCOPED_TRACE(l.scenario);
        RenBench b(QX_TERM_FXS_GENERIC, QX_DEV_GANT2_SERIES, devstub::Mode::Autonomous);
        if (*l.scenario != '\0') {
            ASSERT_TRUE(devstub::ApplyScenario(std::string(l.scenario) + "\n"));
        }
        ASSERT_EQ(b.Drain(b.Start(kRegular, 12.0f)), QXTL_STATUS_DONE);
        if (l.ren > 0) {
            EXPECT_NEAR(b.R().ren, l.ren, l.ren * 0.01);
            EXPECT_NEAR(b.R().measuredZload, 7000.0 / l.ren, 7000.0 / l.ren * 0.01);
        } else {
            EXPECT_NEAR(b.R().ren, 0.0, 0.005);
            EXPECT_GT(b.R().measuredZload, 1.4e6);
        }
        EXPECT_EQ(b.R().degradedByCmc, 0);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

TEST(RenOnBoard, TheRegularWaySeesAnUnbalancedLine) {
    RenBench b(QX_TERM_FXS_GENERIC, QX_DEV_GANT2_SERIES, devstub::Mode::Autonomous);
    ASSERT_TRUE(devstub::ApplyScenario("model 9 ren 1 rtg 500\n"));
    ASSERT_EQ(b.Drain(b.Start(kRegular, 12.0f)), QXTL_STATUS_DONE);
    EXPECT_EQ(b.R().degradedByCmc, 1);
}

// The electronic way: the charge of the step (twice the 17.43 V drive of
// the -48 V battery) within 0.2 s, 450 nF a ringer equivalent, of the
// capacitance between the leads and a quarter of each lead's to ground. A
// ringer (8 uF behind 6930 ohm and the test path's k10) takes only the
// charge of 0.2 s: 1 - e^(-0.2 / 57.85 ms) of its capacitance. Within a
// slope code, 0.2 s x 3.1 uA / 34.86 V = 17.8 nF (0.04 REN); on RR the
// second set's k0 gives a drive of 17.23 V.
TEST(RenOnBoard, TheElectronicWayReadsTheLinesCapacitance) {
    const double ringer = 8e-6 * (1.0 - std::exp(-0.2 / ((6930.0 + 301.36875) * 8e-6)));
    const struct {
        const char *scenario;
        double cap;
        uint32_t term;
    } lines[] = {
        {"model 9 ctr 450e-9", 450e-9, QX_TERM_FXS_GENERIC},
        {"model 9 ctr 2.25e-6", 2.25e-6, QX_TERM_FXS_GENERIC},
        {"model 9 ctr 100e-9 rtr 1e6", 100e-9, QX_TERM_FXS_GENERIC},
        {"model 9 ctr 900e-9 ctg 200e-9 crg 200e-9", 1000e-9, QX_TERM_FXS_GENERIC},
        {"model 9 ren 1", ringer, QX_TERM_FXS_GENERIC},
        {"model 9 ctr 450e-9", 450e-9, QX_TERM_FXS_RR},
        {"", 0.0, QX_TERM_FXS_GENERIC},  // the board's own, below a code
    };
    for (const auto &l : lines) {
        SCOPED_TRACE(std::string(l.scenario) + " on " + std::to_string(l.term));
        RenBench b(l.term, QX_DEV_GANT2_SERIES, devstub::Mode::Autonomous);
        if (*l.scenario != '\0') {
            ASSERT_TRUE(devstub::ApplyScenario(std::string(l.scenario) + "\n"));
        }
        ASSERT_EQ(b.Drain(b.Start(kElectronic, 0.0f)), QXTL_STATUS_DONE);
        EXPECT_NEAR(b.R().measuredCap, l.cap, 17.8e-9);
        EXPECT_NEAR(b.R().ren, l.cap / 450e-9, 0.04);
        EXPECT_EQ(FloatBits(b.R().measuredZload), 0u);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

}  // namespace
}  // namespace arnotest_tests
