// DC loop resistance (test 3) and receiver off-hook (test 6, which runs
// test 3 nested): the loop arithmetic, the step records, argument checks,
// the off-hook decision, error endings and the device left as found.
#include "dc_fixture.h"

namespace brixtest_tests {
namespace {

class DcLoopBench : public DcBench {
  public:
    QxtlStatusType StartLoop(uint32_t mode, float iTest) {
        loopIn_ = {mode, iTest};
        return Run(QXTL_TID_DC_LOOP_RES, nullptr, &loopIn_);
    }
    // One DC loop step's answer: tip-ring voltage code, longitudinal
    // current code, saturation byte.
    void Loop(int vCode, int iLgCode = 0, int sat = 0, uint32_t status = QX_TEST_STATUS_SUCCESS) {
        QueueStep(QX_TEST_ID_DC_RLOOP, status, Le16({vCode, iLgCode, sat, 0, 0, 0, 0, 0}));
    }
    const QxtlDcLoopResResultsType &LoopRes() const {
        return *reinterpret_cast<const QxtlDcLoopResResultsType *>(results_.area.bytes);
    }
    const QxtlReceiverOffHookResultsType &RohRes() const {
        return *reinterpret_cast<const QxtlReceiverOffHookResultsType *>(results_.area.bytes);
    }
    std::vector<int> LoopCurrents() const {
        std::vector<int> out;
        for (const auto &c : Steps(QX_TEST_ID_DC_RLOOP))
            out.push_back(static_cast<int16_t>(c.data[2] | (c.data[3] << 8)));
        return out;
    }
    QxtlDcLoopResInputType loopIn_{};
};
using DcLoopTest = BenchTest<DcLoopBench>;

// 12 mA is the current code 5617 (0.012 x 32768 / 0.07 = 5617.4). A
// voltage code of 576 at 400 V full scale reads 585.9375 ohm, which is 600
// ohm in parallel with the device's 25 kohm shunt.
struct LoopResistanceFromOneOrTwoMeasurementsCase {
    const char *why;
    uint32_t mode;
    std::vector<std::vector<int>> answers;  // v, ilg, sat per step
    float rConnect, rInject;
    std::vector<int> currents;
    double rLoop;
    float iLg, iLg2;
    uint8_t saturation, degraded;
};
const LoopResistanceFromOneOrTwoMeasurementsCase kLoopResistanceFromOneOrTwoMeasurementsCases[] = {
    {"calibrated",
     QXTL_DC_LOOP_RES,
     {{576, 328, 0}},
     0,
     0,
     {5617},
     600.0,
     0.0010009765625f,
     QXTL_CURRENT_NOT_MEASURED,
     0,
     0},
    // More than 10 % of the test current flows longitudinally.
    {"calibrated, common-mode current",
     QXTL_DC_LOOP_RES,
     {{576, 400, 0}},
     0,
     0,
     {5617},
     600.0,
     0.001220703125f,
     QXTL_CURRENT_NOT_MEASURED,
     0,
     1},
    // The series resistance of both leads is taken out.
    {"calibrated, series resistance",
     QXTL_DC_LOOP_RES,
     {{576, 0, 1}},
     6,
     4,
     {5617},
     580.0,
     0.0f,
     QXTL_CURRENT_NOT_MEASURED,
     1,
     0},
    // A constant offset of 50 codes cancels between -I and +I; a first
    // longitudinal current above 25 % of the test current degrades it.
    {"offset compensated",
     QXTL_DC_LOOP_RES_OFF_COMP,
     {{-526, 1000, 0}, {626, 0, 0}},
     0,
     0,
     {-5617, 5617},
     600.0,
     0.0f,
     0.0030517578125f,
     0,
     1},
};
using LoopResistanceFromOneOrTwoMeasurements =
    CaseTest<DcLoopTest, LoopResistanceFromOneOrTwoMeasurementsCase>;

TEST_P(LoopResistanceFromOneOrTwoMeasurements, Case) {
    const LoopResistanceFromOneOrTwoMeasurementsCase &c = GetParam();
    SCOPED_TRACE(c.why);
    topo_.rConnect = c.rConnect;
    topo_.rInject = c.rInject;
    for (const auto &a : c.answers) Loop(a[0], a[1], a[2]);
    ASSERT_EQ(Drain(StartLoop(c.mode, 0.012f)), QXTL_STATUS_DONE);
    EXPECT_EQ(LoopCurrents(), c.currents);
    EXPECT_NEAR(LoopRes().rLoop, c.rLoop, 1e-3);
    EXPECT_EQ(LoopRes().iLg, c.iLg);
    EXPECT_EQ(Bits(LoopRes().iLg2), Bits(c.iLg2));
    EXPECT_EQ(LoopRes().voltageSaturation, c.saturation);
    EXPECT_EQ(LoopRes().degradedByCmc, c.degraded);
    // Battery selection, sense gain 0 dB, the loop steps with their
    // fixed timing words.
    EXPECT_EQ(Steps(QX_TEST_ID_SET_BATTERIES).at(0).data, U32Bytes({QX_BATT_MODE_DIS, QX_BS_HIGH}));
    EXPECT_EQ(Steps(QX_TEST_ID_SET_SENSE_GAIN_BRIX).at(0).data, U32Bytes({0}));
    const std::vector<uint8_t> loopArgs = Steps(QX_TEST_ID_DC_RLOOP).at(0).data;
    EXPECT_EQ(std::vector<uint8_t>(loopArgs.begin() + 4, loopArgs.end()), Le16({199, 100}));
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(DcLoop, LoopResistanceFromOneOrTwoMeasurements,
                         ::testing::ValuesIn(kLoopResistanceFromOneOrTwoMeasurementsCases));

// The offset-compensated quotient is single precision: codes -15 then 14 at
// 12 mA give 29 x 400 / (0.012 x 65536) = 14.750164 ohm, and with the shunt
// taken out 14.7588711 ohm, bits 0x416C2456 (the quotient in double
// precision is one unit less in the last place).
TEST_F(DcLoopTest, OffsetCompensatedQuotientIsSinglePrecision) {
    Loop(-15);
    Loop(14);
    ASSERT_EQ(Drain(StartLoop(QXTL_DC_LOOP_RES_OFF_COMP, 0.012f)), QXTL_STATUS_DONE);
    EXPECT_EQ(Bits(LoopRes().rLoop), 0x416C2456u);
}

TEST_F(DcLoopTest, TestCurrentMustBeBelowSeventyMilliamperes) {
    struct Case {
        uint32_t mode;
        float iTest;
        QxtlStatusType status;
    } cases[] = {{QXTL_DC_LOOP_RES, 0.07f, QXTL_STATUS_ERROR_INVALID_ARG},
                 {QXTL_DC_LOOP_RES, -0.07f, QXTL_STATUS_ERROR_INVALID_ARG},
                 {QXTL_DC_LOOP_RES, 0.0f, QXTL_STATUS_ERROR_INVALID_ARG},
                 {2, 0.012f, QXTL_STATUS_ERROR_INVALID_ARG},
                 {QXTL_DC_LOOP_RES, 0.0699f, QXTL_STATUS_RUNNING}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.iTest);
        devstub::ClearCalls();
        EXPECT_EQ(StartLoop(c.mode, c.iTest), c.status);
        EXPECT_EQ(Steps(QX_TEST_ID_PREPARE).size(), c.status == QXTL_STATUS_RUNNING ? 1u : 0u);
    }
}

struct RefusedStepOrThermalFaultEndsAfterAnAbortConcludeCase {
    const char *why;
    uint32_t status;
    bool thermal;
    uint32_t errorCode;
};
const RefusedStepOrThermalFaultEndsAfterAnAbortConcludeCase
    kRefusedStepOrThermalFaultEndsAfterAnAbortConcludeCases[] = {
        {"refused step", QX_TEST_STATUS_RESOURCE_NA, false, QX_TEST_STATUS_RESOURCE_NA},
        {"thermal fault", QX_TEST_STATUS_SUCCESS, true, QX_TEST_STATUS_ABORTED}};
class RefusedStepOrThermalFaultEndsAfterAnAbortConclude
    : public DcLoopTest,
      public ::testing::WithParamInterface<RefusedStepOrThermalFaultEndsAfterAnAbortConcludeCase> {
};

TEST_P(RefusedStepOrThermalFaultEndsAfterAnAbortConclude, Case) {
    const RefusedStepOrThermalFaultEndsAfterAnAbortConcludeCase &c = GetParam();
    SCOPED_TRACE(c.why);
    devstub::Reply r;
    r.testStatus = c.status;
    r.data = std::vector<uint8_t>(8, 0);
    if (c.thermal) r.faultBefore = QX_LINE_EVID_THERM_FLT;
    devstub::QueueTestAnswer(QX_TEST_ID_DC_RLOOP, r);
    ASSERT_EQ(Drain(StartLoop(QXTL_DC_LOOP_RES, 0.012f)), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, c.errorCode);
    EXPECT_EQ(results_.area.error.thermalFaultDetected, c.thermal ? 1 : 0);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).at(0).data, std::vector<uint8_t>({1, 0, 0, 0}));
    ExpectLineAsFound(false);
}
INSTANTIATE_TEST_SUITE_P(
    DcLoop, RefusedStepOrThermalFaultEndsAfterAnAbortConclude,
    ::testing::ValuesIn(kRefusedStepOrThermalFaultEndsAfterAnAbortConcludeCases));

TEST_F(DcLoopTest, ConcludeTheDeviceKeepsRefusingIsRetriedOnceThenReported) {
    Loop(0, 0, 0, QX_TEST_STATUS_RESOURCE_NA);
    ExpectRefusedConcludeSentTwiceThenReported([&] { return StartLoop(QXTL_DC_LOOP_RES, 0.012f); });
}

TEST(DcLoop, AbortAtAnyEventLeavesTheDeviceAsFound) {
    ExpectEveryAbortLeavesLineAsFound<DcLoopBench>(6, [](DcLoopBench &t) {
        t.Loop(-526);
        t.Loop(626);
        return t.StartLoop(QXTL_DC_LOOP_RES_OFF_COMP, 0.012f);
    });
}

class RohBench : public DcLoopBench {
  public:
    // Offset-compensated answers for a loop of r ohm (in parallel with the
    // 25 kohm shunt) at the current i: -x at -i, +x at +i.
    void LoopAt(double r, double i, int sat = 0) {
        const double measured = 1.0 / (1.0 / r + 4.0e-5);
        const int x = static_cast<int>(std::lround(measured * i * 65536.0 / 800.0));
        Loop(-x, 0, sat);
        Loop(x, 0, sat);
    }
};
using RohTest = BenchTest<RohBench>;

struct OffHookWhenTheLoopChangesByMoreThanFifteenPercentCase {
    double r4, r12;
    int sat;
    uint8_t offHook, outOfRange;
    unsigned loopSteps;
};
const OffHookWhenTheLoopChangesByMoreThanFifteenPercentCase
    kOffHookWhenTheLoopChangesByMoreThanFifteenPercentCases[] = {
        {1000, 800, 0, 1, 0, 4},  // 25 % of the 12 mA value
        {1000, 900, 0, 0, 0, 4},  // 11 %
        {120, 120, 0, 0, 0, 2},   // below 150 ohm at 4 mA: no second run
        {1000, 800, 1, 0, 1, 2},  // saturated voltage measurement
};
class OffHookWhenTheLoopChangesByMoreThanFifteenPercent
    : public RohTest,
      public ::testing::WithParamInterface<OffHookWhenTheLoopChangesByMoreThanFifteenPercentCase> {
};

TEST_P(OffHookWhenTheLoopChangesByMoreThanFifteenPercent, Case) {
    const OffHookWhenTheLoopChangesByMoreThanFifteenPercentCase &c = GetParam();
    SCOPED_TRACE(c.r12);
    LoopAt(c.r4, 0.004, c.sat);
    LoopAt(c.r12, 0.012);
    ASSERT_EQ(Drain(Run(QXTL_TID_ROH, nullptr, nullptr)), QXTL_STATUS_DONE);
    EXPECT_EQ(RohRes().receiverOffHook, c.offHook);
    EXPECT_EQ(RohRes().rLoopOutOfRange, c.outOfRange);
    // Offset-compensated runs (the record in force is not calibrated):
    // 4 mA is the code 1872, 12 mA 5617.
    std::vector<int> want = {-1872, 1872, -5617, 5617};
    want.resize(c.loopSteps);
    EXPECT_EQ(LoopCurrents(), want);
    // The device test mode is prepared and concluded once, by test 6.
    EXPECT_EQ(Steps(QX_TEST_ID_PREPARE).size(), 1u);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(
    Roh, OffHookWhenTheLoopChangesByMoreThanFifteenPercent,
    ::testing::ValuesIn(kOffHookWhenTheLoopChangesByMoreThanFifteenPercentCases));

TEST_F(RohTest, CalibratedLineMeasuresWithoutCompensation) {
    devstub::LineSettings s = devstub::Settings(kExt);
    s.calFlag = true;
    devstub::SetSettings(kExt, s);
    before_ = devstub::Settings(kExt);
    BrixCalCoeffs cal = Calibrated();
    Loop(300);
    Loop(900);
    ASSERT_EQ(Drain(Run(QXTL_TID_ROH, &cal, nullptr)), QXTL_STATUS_DONE);
    EXPECT_EQ(LoopCurrents(), std::vector<int>({1872, 5617}));
}

TEST_F(RohTest, FailedLoopMeasurementEndsTheTestWithItsStatus) {
    LoopAt(1000, 0.004);
    Loop(0, 0, 0, QX_TEST_STATUS_INTERNAL_ERROR);
    ASSERT_EQ(Drain(Run(QXTL_TID_ROH, nullptr, nullptr)), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, uint32_t(QX_TEST_STATUS_INTERNAL_ERROR));
    // The nested run concluded with the abort record and prepared the device
    // again for test 6, which concluded it.
    const std::vector<devstub::Call> concludes = Steps(QX_TEST_ID_CONCLUDE);
    ASSERT_EQ(concludes.size(), 2u);
    EXPECT_EQ(concludes[0].data, std::vector<uint8_t>({1, 0, 0, 0}));
    EXPECT_EQ(concludes[1].data, std::vector<uint8_t>({0, 0, 0, 0}));
    EXPECT_EQ(Steps(QX_TEST_ID_PREPARE).size(), 2u);
    ExpectLineAsFound(false);
}

// Test 6 concludes at top level with the normal record; a refused conclude
// follows the one rule.
TEST_F(RohTest, ConcludeTheDeviceKeepsRefusingIsRetriedOnceThenReported) {
    ExpectRefusedConcludeSentTwiceThenReported([&] {
        QueueStep(QX_TEST_ID_PREPARE, QX_TEST_STATUS_RESOURCE_NA);
        return Run(QXTL_TID_ROH, nullptr, nullptr);
    });
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).at(1).data, std::vector<uint8_t>({0, 0, 0, 0}));
}

TEST(Roh, AbortAtAnyEventLeavesTheDeviceAsFound) {
    ExpectEveryAbortLeavesLineAsFound<RohBench>(12, [](RohBench &t) {
        t.LoopAt(1000, 0.004);
        t.LoopAt(800, 0.012);
        return t.Run(QXTL_TID_ROH, nullptr, nullptr);
    });
}

}  // namespace
}  // namespace brixtest_tests
