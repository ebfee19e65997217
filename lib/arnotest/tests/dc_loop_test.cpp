// The DC loop resistance test and the receiver off-hook test that nests
// it: their arithmetic on scripted answers worked by hand, their refusals
// and errors, an abort at each event, and their readings of lines of the
// simulated board.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "arno_bench.h"
#include "linetest/arnotest.h"

namespace arnotest_tests {
namespace {

using DcResults = QxtlArnoDcLoopResResultsType;
using OffHookResults = QxtlArnoReceiverOffHookResultsType;

// The codes of the default board's -24 V and -48 V batteries at 99.2 V.
constexpr int16_t kBatLowCode = -7928, kBatHighCode = -15856;

// A DC_RLOOP completion's data: the loop voltage code, the longitudinal
// current code.
devstub::Reply Rloop(int16_t volts, int16_t ilg) { return WordTwoCodes(volts, ilg); }

int16_t CurrentCodeSent(size_t nth) {
    const auto calls = devstub::CallsOf("QxTestLine");
    std::vector<devstub::Call> rloops;
    for (const auto &c : calls)
        if (c.args.at(0) == QX_TEST_ID_DC_RLOOP) rloops.push_back(c);
    int16_t code = 0;
    std::memcpy(&code, rloops.at(nth).data.data() + 2, 2);
    return code;
}

class DcLoopTest : public ArnoTest {
  protected:
    DcLoopTest() { devstub::ClearCalls(); }

    QxtlStatusType Start(uint32_t mode, float iTest, ArnoCalCoeffs *cal = nullptr) {
        QxtlArnoDcLoopResInputType in{mode, iTest};
        std::memcpy(input_, &in, sizeof in);
        return Run(QXTL_ARNO_TID_DC_LOOP_RES, cal);
    }
    const DcResults &Res() const {
        return *reinterpret_cast<const DcResults *>(results_.area.bytes);
    }
    const OffHookResults &OffHook() const {
        return *reinterpret_cast<const OffHookResults *>(results_.area.bytes);
    }
};

// ---- the arithmetic --------------------------------------------------------

struct ArithmeticCase {
    const char *why;
    uint32_t mode;
    float iTest;
    bool calibrated;
    int16_t v1, ilg1, v2, ilg2;  // the measurements' codes (v2, ilg2 in mode 1)
    int16_t batLow, batHigh;
    int16_t code1, code2;  // the current codes sent
    double rLoop, iLg, iLg2;
    uint8_t saturation, cmc;
};

// k9 = 510 / 5022.8125 = 0.1015367 A, k7 = 0.1013245 A, k8 = 0.1014928 A,
// k3 = 50 ohm (a 1 V drop at 10 mA); 153 / 32768 V a loop voltage code.
const ArithmeticCase kArithmetic[] = {
    // 0.01 x 32768 / k9 = 3227.2; 1280 codes are 5.9765625 V.
    {"single, 10 mA", QXTL_DC_LOOP_RES, 0.01f, false, 1280, 0, 0, 0, -8192, -16384, 3227, 0,
     597.65625, 0, 0, 0, 0},
    {"single, the current's sign sets the direction", QXTL_DC_LOOP_RES, -0.02f, false, -2560, 0, 0,
     0, -8192, -16384, -6454, 0, 597.65625, 0, 0, 0, 0},
    // (6.5368652 + 5.4162598) / 0.02; 800 codes of k7 are 2.4737 mA.
    {"offset-compensated", QXTL_DC_LOOP_RES_OFF_COMP, 0.01f, false, 1400, 800, -1160, -800, -8192,
     -16384, 3227, -3227, 597.65625, 0.0024737428, -0.0024737428, 0, 0},
    // 820 codes are 2.5356 mA, above a quarter of 10 mA.
    {"offset-compensated, longitudinal current above a quarter", QXTL_DC_LOOP_RES_OFF_COMP, 0.01f,
     false, 1400, 100, -1160, 820, -8192, -16384, 3227, -3227, 597.65625, 0.00030921787,
     0.0025355864, 0, 1},
    // 323 codes are 0.9988 mA, 324 codes 1.0019 mA: a tenth of 10 mA between.
    {"single, longitudinal current just below a tenth", QXTL_DC_LOOP_RES, 0.01f, false, 1280, 323,
     0, 0, -8192, -16384, 3227, 0, 597.65625, 0.00099877367, 0, 0, 0},
    {"single, longitudinal current just above a tenth", QXTL_DC_LOOP_RES, 0.01f, false, 1280, -324,
     0, 0, -8192, -16384, 3227, 0, 597.65625, -0.0010018658, 0, 0, 1},
    // The lower battery code counts: 49.6 V. 8250 codes are 38.52 V: a
    // margin of 10.08 V with the 1 V drop; 8280 codes 38.66 V: 9.94 V.
    {"single, a margin above 10 V", QXTL_DC_LOOP_RES, 0.01f, false, 8250, 0, 0, 0, -16384, -8192,
     3227, 0, 3852.0813, 0, 0, 0, 0},
    {"single, a margin below 10 V", QXTL_DC_LOOP_RES, 0.01f, false, 8280, 0, 0, 0, -16384, -8192,
     3227, 0, 3866.0889, 0, 0, 1, 0},
    // (5.9765625 + 38.6608887) / 0.02.
    {"offset-compensated, the reverse reading near the battery", QXTL_DC_LOOP_RES_OFF_COMP, 0.01f,
     false, 1280, 0, -8280, 0, -8192, -16384, 3227, -3227, 2231.8726, 0, 0, 1, 0},
    // Calibrated: gain 1.1 and offset 20 codes on the voltage, gain 0.9 and
    // offset 5 codes on the current ((3227.2 - 5) / 0.9 = 3580.2, and
    // -3591.3 the reverse), the longitudinal current of k8 (K1 = K4 = 1).
    {"calibrated", QXTL_DC_LOOP_RES_OFF_COMP, 0.01f, true, 1300, 100, -1260, 0, -8192, -16384, 3580,
     -3591, 657.421875, 0.00030973151, 0, 0, 0},
};

class DcLoopArithmetic : public DcLoopTest, public ::testing::WithParamInterface<ArithmeticCase> {};

TEST_P(DcLoopArithmetic, Case) {
    const ArithmeticCase &c = GetParam();
    ArnoCalCoeffs cal = Calibrated();
    cal.vABGain = 1.1f;
    cal.vABOffset = 20;
    cal.iDiffGain = 0.9f;
    cal.iDiffOffset = 5;
    devstub::QueueTestAnswer(QX_TEST_ID_DC_RLOOP, Rloop(c.v1, c.ilg1));
    if (c.mode == QXTL_DC_LOOP_RES_OFF_COMP)
        devstub::QueueTestAnswer(QX_TEST_ID_DC_RLOOP, Rloop(c.v2, c.ilg2));
    devstub::QueueLoopCondAnswer(LoopCondBatteries(c.batLow, c.batHigh));
    ASSERT_EQ(Drain(Start(c.mode, c.iTest, c.calibrated ? &cal : nullptr)), QXTL_STATUS_DONE);
    EXPECT_EQ(CurrentCodeSent(0), c.code1);
    if (c.mode == QXTL_DC_LOOP_RES_OFF_COMP) {
        EXPECT_EQ(CurrentCodeSent(1), c.code2);
    }
    EXPECT_NEAR(Res().rLoop, c.rLoop, std::fabs(c.rLoop) * 2e-6);
    EXPECT_NEAR(Res().iLg, c.iLg, 1e-9);
    EXPECT_NEAR(Res().iLg2, c.iLg2, 1e-9);
    EXPECT_EQ(Res().voltageSaturation, c.saturation);
    EXPECT_EQ(Res().degradedByCmc, c.cmc);
}

INSTANTIATE_TEST_SUITE_P(Codes, DcLoopArithmetic, ::testing::ValuesIn(kArithmetic));

TEST_F(DcLoopTest, RunsItsStepsAndConcludes) {
    ASSERT_EQ(Drain(Start(QXTL_DC_LOOP_RES_OFF_COMP, 0.01f)), QXTL_STATUS_DONE);
    EXPECT_EQ(StepsStarted(), std::vector<uint32_t>({QX_TEST_ID_PREPARE, QX_TEST_ID_DC_RLOOP,
                                                     QX_TEST_ID_DC_RLOOP, QX_TEST_ID_CONCLUDE}));
    EXPECT_EQ(CallNames(), std::vector<std::string>({"QxTestLine", "QxSetRelayState", "QxTestLine",
                                                     "QxTestLine", "QxGetLoopCond", "QxTestLine"}));
    // Mode, spare, the code, 800 and 1600 samples.
    const auto rloop = devstub::CallsOf("QxTestLine").at(1).data;
    EXPECT_EQ(rloop, std::vector<uint8_t>({0, 0, 0x9B, 0x0C, 0x20, 0x03, 0x40, 0x06}));
    EXPECT_EQ(ChangedSettings(), "");
}

// ---- refusals and errors -----------------------------------------------------

TEST_F(DcLoopTest, RefusesItsInputBeforeAnyDeviceCall) {
    const float k9 = 510.0f / 5022.8125f;
    const struct {
        uint32_t mode;
        float iTest;
    } refused[] = {{2, 0.01f},
                   {QXTL_DC_LOOP_RES, 0.0f},
                   {QXTL_DC_LOOP_RES, k9},
                   {QXTL_DC_LOOP_RES_OFF_COMP, -k9},
                   {QXTL_DC_LOOP_RES, NAN}};
    for (const auto &r : refused) {
        devstub::ClearCalls();
        EXPECT_EQ(Start(r.mode, r.iTest), QXTL_STATUS_ERROR_INVALID_ARG)
            << r.mode << " " << r.iTest;
        EXPECT_TRUE(CallNames().empty());
    }
    // Just below k9 is taken.
    EXPECT_EQ(Drain(Start(QXTL_DC_LOOP_RES, std::nextafter(k9, 0.0f))), QXTL_STATUS_DONE);
}

TEST_F(DcLoopTest, ZeroCurrentGainIsAMathsErrorAndTheDeviceIsGivenBack) {
    ArnoCalCoeffs cal = Calibrated();
    cal.iDiffGain = 0.0f;
    EXPECT_EQ(Drain(Start(QXTL_DC_LOOP_RES, 0.01f, &cal)), QXTL_STATUS_ERROR_MATH);
    EXPECT_EQ(StepsStarted(), std::vector<uint32_t>({QX_TEST_ID_PREPARE, QX_TEST_ID_CONCLUDE}));
    EXPECT_EQ(ChangedSettings(), "");
}

TEST_F(DcLoopTest, AFailedMeasurementReportsTheDeviceStatus) {
    devstub::Reply failed;
    failed.testStatus = QX_TEST_STATUS_TIMEOUT;
    devstub::QueueTestAnswer(QX_TEST_ID_DC_RLOOP, failed);
    EXPECT_EQ(Drain(Start(QXTL_DC_LOOP_RES, 0.01f)), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.errorCode, QX_TEST_STATUS_TIMEOUT);
    EXPECT_EQ(ChangedSettings(), "");
}

TEST_F(DcLoopTest, ACompletionOfAnotherStepIsUnexpected) {
    ASSERT_EQ(Start(QXTL_DC_LOOP_RES, 0.01f), QXTL_STATUS_RUNNING);
    QxtlStatusType s = QXTL_STATUS_RUNNING;
    ASSERT_TRUE(Next(&s));  // the prepare's completion: DC_RLOOP started
    EXPECT_EQ(Drain(Complete(QX_TEST_ID_OPEN_VDC)), QXTL_STATUS_ERROR_UNEXPECTED_EVENT);
    EXPECT_EQ(ChangedSettings(), "");
}

// ---- the abort ------------------------------------------------------------------

// An abort after each event of each test leaves the device as found (the
// relays normal, the test mode ended).
TEST_F(DcLoopTest, AnAbortAtEachEventLeavesTheDeviceAsFound) {
    struct Run {
        uint32_t testId;
        uint32_t mode;
        unsigned events;
    };
    for (const Run r : {Run{QXTL_ARNO_TID_DC_LOOP_RES, QXTL_DC_LOOP_RES, 4},
                        Run{QXTL_ARNO_TID_DC_LOOP_RES, QXTL_DC_LOOP_RES_OFF_COMP, 5},
                        Run{QXTL_ARNO_TID_ROH, 0, 8}}) {
        for (unsigned n = 0; n < r.events; ++n) {
            ArnoBench b;
            QxtlArnoDcLoopResInputType in{r.mode, 0.01f};
            QxtlStatusType s = QxtlRunTest(&b.line_.line, r.testId, ArnoBench::kHandle, &b.topo_,
                                           r.testId == QXTL_ARNO_TID_ROH ? nullptr : &in, nullptr,
                                           &b.results_, &b.heap_, &b.ctx_);
            for (unsigned i = 0; i < n && s == QXTL_STATUS_RUNNING; ++i) ASSERT_TRUE(b.Next(&s));
            ASSERT_EQ(s, QXTL_STATUS_RUNNING) << r.testId << " after " << n;
            EXPECT_EQ(b.Drain(QxtlAbortTest(&b.ctx_)), QXTL_STATUS_ABORTED)
                << r.testId << " after " << n;
            EXPECT_EQ(b.ChangedSettings(), "") << r.testId << " after " << n;
        }
    }
}

// ---- the receiver off-hook test ----------------------------------------------------

// A calibrated record with unit gains and no offsets.
ArnoCalCoeffs CalibratedLine() {
    ArnoCalCoeffs cal = ArnoBench::Calibrated();
    cal.vABGain = cal.iDiffGain = 1.0f;
    return cal;
}

TEST_F(DcLoopTest, OffHookRunsSingleMeasurementsOnACalibratedLine) {
    ArnoCalCoeffs cal = CalibratedLine();
    ASSERT_EQ(Drain(Run(QXTL_ARNO_TID_ROH, &cal)), QXTL_STATUS_DONE);
    EXPECT_EQ(StepsStarted(), std::vector<uint32_t>({QX_TEST_ID_PREPARE, QX_TEST_ID_DC_RLOOP,
                                                     QX_TEST_ID_DC_RLOOP, QX_TEST_ID_CONCLUDE}));
    // 4 mA, then 12 mA.
    EXPECT_EQ(CurrentCodeSent(0), 1291);
    EXPECT_EQ(CurrentCodeSent(1), 3873);
    EXPECT_EQ(devstub::CallsOf("QxGetLoopCond").size(), 2u);
    EXPECT_EQ(heap_.nested, 0);
}

TEST_F(DcLoopTest, OffHookRunsOffsetCompensatedOnAnUncalibratedLine) {
    ASSERT_EQ(Drain(Run(QXTL_ARNO_TID_ROH)), QXTL_STATUS_DONE);
    EXPECT_EQ(StepsStarted(), std::vector<uint32_t>({QX_TEST_ID_PREPARE, QX_TEST_ID_DC_RLOOP,
                                                     QX_TEST_ID_DC_RLOOP, QX_TEST_ID_DC_RLOOP,
                                                     QX_TEST_ID_DC_RLOOP, QX_TEST_ID_CONCLUDE}));
    EXPECT_EQ(CurrentCodeSent(0), 1291);
    EXPECT_EQ(CurrentCodeSent(1), -1291);
    EXPECT_EQ(CurrentCodeSent(2), 3873);
    EXPECT_EQ(CurrentCodeSent(3), -3873);
}

struct OffHookCase {
    const char *why;
    int16_t v1, v2;  // the 4 mA and the 12 mA voltage codes
    int16_t ilg1;    // the first run's longitudinal current code
    uint8_t offHook, outOfRange;
    unsigned rloops;  // measurements made
};

// With 153 / 32768 V a code, d = (r2 - r1) x 100 / r2 of the 4 mA run's r1
// and the 12 mA run's r2.
const OffHookCase kOffHook[] = {
    // 428 codes at 4 mA: 499.6 ohm; 1285 codes at 12 mA: 500.0 ohm.
    {"a plain resistance", 428, 1285, 0, 0, 0, 2},
    // 1349.4 ohm at 4 mA, 850.2 ohm at 12 mA: d = -58.7 %.
    {"a telephone off hook", 1156, 2185, 0, 1, 0, 2},
    // r1 = 2000 codes = 2334.6 ohm; r2 = 5217 codes = 2029.9 ohm: d =
    // -15.009 %; 5218 codes: -14.987 %; 7059 codes: +15.002 %; 7058: +14.990 %.
    {"falls by just over 15 %", 2000, 5217, 0, 1, 0, 2},
    {"falls by just under 15 %", 2000, 5218, 0, 0, 0, 2},
    {"rises by just over 15 %", 2000, 7059, 0, 1, 0, 2},
    {"rises by just under 15 %", 2000, 7058, 0, 0, 0, 2},
    {"the second run reads 0 ohm", 428, 0, 0, 0, 1, 2},
    // Only the second run's resistance is checked: a first run of 0 ohm
    // gives d = 100 %.
    {"the first run reads 0 ohm", 0, 1285, 0, 1, 0, 2},
    {"the second run reads a negative resistance", 428, -100, 0, 0, 1, 2},
    // 500 codes of k8 are 1.55 mA, above a tenth of 4 mA: the first run
    // ends the test with its own conclude.
    {"the first run degraded by the longitudinal current", 428, 0, 500, 0, 1, 1},
    // 9000 codes are 42.0 V at 4 mA: with the 0.4 V drop within 10 V of the
    // 48.0 V battery.
    {"the first run saturated", 9000, 0, 0, 0, 1, 1},
};

class OffHookDecision : public DcLoopTest, public ::testing::WithParamInterface<OffHookCase> {};

TEST_P(OffHookDecision, Case) {
    const OffHookCase &c = GetParam();
    ArnoCalCoeffs cal = CalibratedLine();
    devstub::QueueTestAnswer(QX_TEST_ID_DC_RLOOP, Rloop(c.v1, c.ilg1));
    devstub::QueueLoopCondAnswer(LoopCondBatteries(kBatLowCode, kBatHighCode));
    if (c.rloops == 2) {
        devstub::QueueTestAnswer(QX_TEST_ID_DC_RLOOP, Rloop(c.v2, 0));
        devstub::QueueLoopCondAnswer(LoopCondBatteries(kBatLowCode, kBatHighCode));
    }
    ASSERT_EQ(Drain(Run(QXTL_ARNO_TID_ROH, &cal)), QXTL_STATUS_DONE);
    EXPECT_EQ(OffHook().receiverOffHook, c.offHook);
    EXPECT_EQ(OffHook().rLoopOutOfRange, c.outOfRange);
    std::vector<uint32_t> steps{QX_TEST_ID_PREPARE};
    steps.insert(steps.end(), c.rloops, QX_TEST_ID_DC_RLOOP);
    steps.push_back(QX_TEST_ID_CONCLUDE);
    EXPECT_EQ(StepsStarted(), steps);
    EXPECT_EQ(devstub::PendingAnswers(), 0u);
    EXPECT_EQ(ChangedSettings(), "");
}

INSTANTIATE_TEST_SUITE_P(Loops, OffHookDecision, ::testing::ValuesIn(kOffHook));

TEST_F(DcLoopTest, OffHookReportsAFailingConclude) {
    ArnoCalCoeffs cal = CalibratedLine();
    devstub::QueueTestAnswer(QX_TEST_ID_DC_RLOOP, Rloop(9000, 0));  // saturated: own conclude
    devstub::Reply refused;
    refused.testStatus = QX_TEST_STATUS_ABORTED;
    devstub::QueueTestAnswer(QX_TEST_ID_CONCLUDE, refused);
    EXPECT_EQ(Drain(Run(QXTL_ARNO_TID_ROH, &cal)), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.errorCode, QX_TEST_STATUS_ABORTED);
}

// ---- on the simulated board ------------------------------------------------------

class DcLoopOnBoard : public ::testing::Test, public ArnoBench {
  public:
    DcLoopOnBoard()
        : ArnoBench(QX_TERM_FXS_GENERIC, QX_DEV_GANT2_SERIES, devstub::Mode::Autonomous) {}
    using ArnoBench::Run;
};

struct BoardLoop {
    const char *scenario;
    double rLoop;  // the line's true loop resistance
};

// The loop resistance within 0.5 % (the code's 4.7 mV is 0.1 % of a 600
// ohm loop at 10 mA; the device's sense paths to ground 0.02 %).
TEST_F(DcLoopOnBoard, ReadsTheLoopResistance) {
    const BoardLoop loops[] = {
        {"model 9 rtr 600", 600.0},
        {"model 9 rtr 2000", 2000.0},
        {"model 9 rtr 150 rtg 1e6 rrg 1e6", 150.0},
        // A leak of tip to ground is no part of the loop.
        {"model 9 rtr 1200 rtg 100000", 1200.0},
    };
    for (const auto &l : loops) {
        for (uint32_t mode : {QXTL_DC_LOOP_RES, QXTL_DC_LOOP_RES_OFF_COMP}) {
            SCOPED_TRACE(std::string(l.scenario) + (mode ? " off-comp" : " single"));
            ASSERT_TRUE(devstub::ApplyScenario(std::string(l.scenario) + "\n"));
            QxtlArnoDcLoopResInputType in{mode, 0.01f};
            ASSERT_EQ(Drain(Run(QXTL_ARNO_TID_DC_LOOP_RES, nullptr, &in)), QXTL_STATUS_DONE);
            const auto &r = *reinterpret_cast<const DcResults *>(results_.area.bytes);
            EXPECT_NEAR(r.rLoop, l.rLoop, l.rLoop * 0.005);
            EXPECT_EQ(r.voltageSaturation, 0);
            EXPECT_EQ(r.degradedByCmc, 0);
            EXPECT_EQ(ChangedSettings(), "");
        }
    }
}

TEST_F(DcLoopOnBoard, AnOpenLoopSaturates) {
    ASSERT_TRUE(devstub::ApplyScenario("model 9 rtr 0\n"));
    QxtlArnoDcLoopResInputType in{QXTL_DC_LOOP_RES, 0.01f};
    ASSERT_EQ(Drain(Run(QXTL_ARNO_TID_DC_LOOP_RES, nullptr, &in)), QXTL_STATUS_DONE);
    EXPECT_EQ(reinterpret_cast<const DcResults *>(results_.area.bytes)->voltageSaturation, 1);
}

TEST_F(DcLoopOnBoard, TellsATelephoneOffHookFromAResistance) {
    const struct {
        const char *scenario;
        uint8_t offHook, outOfRange;
    } lines[] = {
        {"model 9 rtr 800\n", 0, 0},
        {"model 9 offhook 1\n", 1, 0},
        {"", 0, 1},  // on hook: an open loop saturates the drive
    };
    for (const auto &l : lines) {
        SCOPED_TRACE(l.scenario);
        ArnoBench b(QX_TERM_FXS_GENERIC, QX_DEV_GANT2_SERIES, devstub::Mode::Autonomous);
        if (*l.scenario != '\0') {
            ASSERT_TRUE(devstub::ApplyScenario(l.scenario));
        }
        ASSERT_EQ(b.Drain(b.Run(QXTL_ARNO_TID_ROH)), QXTL_STATUS_DONE);
        const auto &r = *reinterpret_cast<const OffHookResults *>(b.results_.area.bytes);
        EXPECT_EQ(r.receiverOffHook, l.offHook);
        EXPECT_EQ(r.rLoopOutOfRange, l.outOfRange);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

}  // namespace
}  // namespace arnotest_tests
