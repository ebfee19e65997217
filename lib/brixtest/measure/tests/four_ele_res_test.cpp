// Four-element resistance (test 300, and test 100 which runs it at 150 V):
// the drive from the high battery, the runs at high and normal gain and
// the very low resistance stage, the near-short report, refusals, error
// endings and the device left as found.
#include "dc_fixture.h"

namespace brixtest_tests {
namespace {

constexpr uint32_t kNm = QXTL_NOT_MEASURED_BITS;
constexpr uint32_t kOpenBits = QXTL_OPEN_CIRCUIT_BITS;

class FourElementBench : public DcBench {
  public:
    FourElementBench() {
        // The very low resistance stage centres the leads within a window
        // that a positive battery of 24 V leaves; it leaves the IntrTest
        // bias and lead registers as it last wrote them.
        SetBatteries(kHighBatteryCode, kLowBatteryCode, 3932);
        unrestoredPages_ = {0x3E, 0x43};
    }
    QxtlStatusType StartCtl(float vDiffMax, uint8_t senseV = 0) {
        ctlIn_ = {vDiffMax, senseV, {}};
        return Run(QXTL_TID_4ELE_RES_CTL, nullptr, &ctlIn_);
    }
    QxtlStatusType Start100() { return Run(QXTL_TID_4ELE_RES); }
    const Qxtl4ElementResCtlResultsType &Ctl() const {
        return *reinterpret_cast<const Qxtl4ElementResCtlResultsType *>(results_.area.bytes);
    }
    const Qxtl4ElementResistanceResultsType &Four() const {
        return *reinterpret_cast<const Qxtl4ElementResistanceResultsType *>(results_.area.bytes);
    }
    Qxtl4ElementResCtlInputType ctlIn_{};
};
using FourElementTest = BenchTest<FourElementBench>;

// High battery -47.998 V: mid voltage (-7864 x 200 / 300 = -5242.6665) x
// 150 / 32768 = -23.999 V, headroom 3 + 0.05 x 47.998 = 5.3999 V, common
// mode 23.999 - 5.3999 - 0.02 = 18.5791 V (code 4059), metallic twice that,
// 37.1582 V (code 8117), unless vDiffMax is lower. The mid voltage's code
// is -5243; the forward step drives -5243 +- 8117 / 2, rounded away from 0.
TEST_F(FourElementTest, DriveComesFromTheHighBatteryWithTheMetallicVoltageLimited) {
    struct Case {
        float vDiffMax;
        std::pair<int, int> forward;
    } cases[] = {{150.0f, {-1185, -9302}}, {37.0f, {-1202, -9285}}, {10.0f, {-4151, -6336}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.vDiffMax);
        FourElementBench t;
        ASSERT_EQ(t.RunOnNetwork({50000, 80000, 20000}, t.StartCtl(c.vDiffMax)), QXTL_STATUS_DONE);
        const std::vector<devstub::Call> gen = t.GenSteps();
        ASSERT_EQ(gen.size(), 5u);  // one run: two common-mode, forward, reversed, closing
        EXPECT_EQ(Biases(gen[0]), std::make_pair(-1184, -1184));
        EXPECT_EQ(Biases(gen[1]), std::make_pair(-9302, -9302));
        EXPECT_EQ(Biases(gen[2]), c.forward);
        EXPECT_EQ(Biases(gen[3]), std::make_pair(c.forward.second, c.forward.first));
        // The first run at high gain, manual drive, no voltage sensing.
        EXPECT_EQ(gen[0].data[28], QX_TEST_MEAS_HIGH_GAIN);
        EXPECT_EQ(gen[0].data[32], QX_TEST_MEAS_SKIP);
    }
}

struct LinesCase {
    const char *line;
    Network net;
    float vDiffMax;
    unsigned genSteps;  // 5 per general run, 4 for the very low resistance stage
    double rtg, rrg, rtr, rrt;
    uint8_t rGndReportedOnR;
};
const LinesCase kLinesCases[] = {
    {"three elements", {50000, 80000, 20000}, 150, 5, 50000, 80000, 20000, 20000, 0},
    {"healthy", {}, 150, 5, kNone, kNone, kNone, kNone, 0},
    // 5 kohm saturates the tip's current at high gain, not at normal gain:
    // the second run's values.
    {"saturated at high gain", {5000, kNone, kNone}, 150, 10, 5000, kNone, kNone, kNone, 0},
    // 150 ohm tip to ring at 10 V saturates at high gain; at normal gain the
    // leads are too close to a short to be told apart, so each reports
    // twice their parallel path to ground.
    {"near short", {20000, 20000, 150}, 10, 10, 20000, 20000, 150, 150, 1},
    // 20 ohm saturates at both gains: the very low resistance stage, whose
    // ground path is open.
    {"short", {kNone, kNone, 20}, 150, 14, kNone, kNone, 20, 20, 1},
};
using FourElementLines = CaseTest<FourElementTest, LinesCase>;

TEST_P(FourElementLines, AreMeasuredByTheRunsTheirCurrentsNeed) {
    const LinesCase &c = GetParam();
    SCOPED_TRACE(c.line);
    ASSERT_EQ(RunOnNetwork(c.net, StartCtl(c.vDiffMax), 16), QXTL_STATUS_DONE);
    EXPECT_EQ(GenSteps().size(), c.genSteps);
    ExpectResistance(Ctl().rtg, c.rtg, "rtg");
    ExpectResistance(Ctl().rrg, c.rrg, "rrg");
    ExpectResistance(Ctl().rtr, c.rtr, "rtr");
    ExpectResistance(Ctl().rrt, c.rrt, "rrt");
    EXPECT_EQ(Ctl().rGndReportedOnR, c.rGndReportedOnR);
    EXPECT_EQ(Ctl().thermalFaultDetected, 0);
    // One prepare and one conclude: the nested runs leave both to the test.
    EXPECT_EQ(Steps(QX_TEST_ID_PREPARE).size(), 1u);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
    ExpectLineAsFound(false);
}
INSTANTIATE_TEST_SUITE_P(FourElement, FourElementLines, ::testing::ValuesIn(kLinesCases));

TEST_F(FourElementTest, MetallicLimitIsRefusedOutsideItsRangeBeforeTheDeviceIsTouched) {
    struct Case {
        float vDiffMax;
        QxtlStatusType status;
    } cases[] = {{0.0f, QXTL_STATUS_ERROR_INVALID_ARG},
                 {150.5f, QXTL_STATUS_ERROR_INVALID_ARG},
                 {-1.0f, QXTL_STATUS_ERROR_INVALID_ARG},
                 {std::nanf(""), QXTL_STATUS_ERROR_INVALID_ARG},
                 {150.0f, QXTL_STATUS_RUNNING}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.vDiffMax);
        FourElementBench t;
        EXPECT_EQ(t.StartCtl(c.vDiffMax), c.status);
        EXPECT_EQ(t.Steps(QX_TEST_ID_PREPARE).size(), c.status == QXTL_STATUS_RUNNING ? 1u : 0u);
        if (c.status != QXTL_STATUS_RUNNING) {
            EXPECT_TRUE(CallNames().empty());
        }
    }
}

// Drive voltages beyond the battery window (a high battery of -6 V leaves
// no common-mode swing): the general run measures nothing and the test
// ends normally with the flag.
TEST_F(FourElementTest, DriveOutsideTheBatteryWindowEndsWithTheFlag) {
    SetBatteries(-983, -491, 0);
    ASSERT_EQ(RunOnNetwork({50000, 80000, 20000}, StartCtl(150)), QXTL_STATUS_DONE);
    EXPECT_EQ(Ctl().invalidVoltageRange, 1);
    EXPECT_EQ(Bits(Ctl().rtg), kNm);
    EXPECT_EQ(Bits(Ctl().rtr), kNm);
    EXPECT_TRUE(GenSteps().empty());
}

// A thermal fault before the first run: the loop conditions are read and
// the very low resistance stage measures, knowing of the fault (it probes
// the leads first); the flag reported is that stage's own, for a fault
// during its steps.
TEST_F(FourElementTest, ThermalFaultBeforeTheFirstRunGoesToTheLowResistanceStage) {
    devstub::Reply r;
    r.faultBefore = QX_LINE_EVID_THERM_FLT;
    devstub::QueueTestAnswer(QX_TEST_ID_PREPARE, r);
    ASSERT_EQ(RunOnNetwork({kNone, kNone, 20}, StartCtl(150)), QXTL_STATUS_DONE);
    EXPECT_EQ(devstub::CallsOf("QxGetLoopCond").size(), 1u);
    // No general run; the stage probes the leads and takes its four steps.
    EXPECT_EQ(GenSteps().size(), 5u);
    ExpectResistance(Ctl().rtr, 20, "rtr");
    EXPECT_EQ(Ctl().thermalFaultDetected, 0);
}

// Test 100 runs test 300 with a 150 V limit and without voltage sensing,
// and reports its first values.
TEST_F(FourElementTest, Test100RunsTest300At150VoltsWithoutSensing) {
    ASSERT_EQ(RunOnNetwork({50000, 80000, 20000}, Start100()), QXTL_STATUS_DONE);
    const std::vector<devstub::Call> gen = GenSteps();
    ASSERT_EQ(gen.size(), 5u);
    EXPECT_EQ(Biases(gen[2]), std::make_pair(-1185, -9302));
    EXPECT_EQ(gen[2].data[32], QX_TEST_MEAS_SKIP);
    ExpectResistance(Four().rtg, 50000, "rtg");
    ExpectResistance(Four().rrg, 80000, "rrg");
    ExpectResistance(Four().rtr, 20000, "rtr");
    ExpectResistance(Four().rrt, 20000, "rrt");
    EXPECT_EQ(Four().rGndReportedOnR, 0);
    EXPECT_EQ(Four().invalidVoltageRange, 0);
    EXPECT_EQ(Steps(QX_TEST_ID_PREPARE).size(), 1u);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
    ExpectLineAsFound(false);
}

// A general run that failed concludes and hands the device back prepared;
// a refused prepare is test 300's error, which both tests report after
// concluding with the abort record.
TEST_F(FourElementTest, FailedRunIsReportedByBothTestsAfterTheirErrorEnding) {
    for (QxtlTestIdType id : {QXTL_TID_4ELE_RES_CTL, QXTL_TID_4ELE_RES}) {
        SCOPED_TRACE(id);
        FourElementBench t;
        t.QueueStep(QX_TEST_ID_PREPARE, QX_TEST_STATUS_SUCCESS);
        t.QueueStep(QX_TEST_ID_SET_BATTERIES, QX_TEST_STATUS_NO_CONVERGENCE);
        t.QueueStep(QX_TEST_ID_PREPARE, QX_TEST_STATUS_RESOURCE_NA);
        ASSERT_EQ(t.Drain(id == QXTL_TID_4ELE_RES ? t.Start100() : t.StartCtl(150)),
                  QXTL_STATUS_ERROR_QX_TEST);
        EXPECT_EQ(t.results_.area.error.errorCode, uint32_t(QX_TEST_STATUS_RESOURCE_NA));
        const std::vector<devstub::Call> concludes = t.Steps(QX_TEST_ID_CONCLUDE);
        ASSERT_EQ(concludes.size(), 2u);  // the run's and the test's
        EXPECT_EQ(concludes[1].data, std::vector<uint8_t>({1, 0, 0, 0}));
        t.ExpectLineAsFound(false);
    }
}

// Test 100's own steps: a failed one ends it at once; the resource answer
// has a status of its own.
TEST_F(FourElementTest, Test100EndsAtOnceOnARefusedStepOfItsOwn) {
    struct Case {
        uint32_t status;
        QxtlStatusType result;
    } cases[] = {{QX_TEST_STATUS_RESOURCE_NA, QXTL_STATUS_ERROR_RESOURCE_NA},
                 {QX_TEST_STATUS_NO_CONVERGENCE, QXTL_STATUS_ERROR_QX_TEST}};
    for (const Case &c : cases) {
        FourElementBench t;
        t.QueueStep(QX_TEST_ID_PREPARE, c.status);
        EXPECT_EQ(t.Drain(t.Start100()), c.result);
        EXPECT_TRUE(t.GenSteps().empty());
        t.ExpectLineAsFound(false);
    }
}

TEST(FourElement, AbortAtAnyEventLeavesTheDeviceAsFound) {
    for (QxtlTestIdType id : {QXTL_TID_4ELE_RES_CTL, QXTL_TID_4ELE_RES}) {
        SCOPED_TRACE(id);
        ExpectEveryAbortLeavesLineAsFound<FourElementBench>(
            16,
            [id](FourElementBench &t) {
                return id == QXTL_TID_4ELE_RES ? t.Start100() : t.StartCtl(150);
            },
            false);
    }
}

}  // namespace
}  // namespace brixtest_tests
