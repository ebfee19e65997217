// CO splitter detection (test 211): the general measurement below the knee
// and the two steps above it, the evaluation's markers, the drive that does
// not fit, a refused step of the test's own (the normal ending, DONE with
// what was measured), a refused conclude (sent once more, then reported),
// and aborts.
#include <vector>

#include "dc_fixture.h"

namespace brixtest_tests {
namespace {

constexpr uint32_t kNm = QXTL_NOT_MEASURED_BITS;
constexpr uint32_t kOpenBits = QXTL_OPEN_CIRCUIT_BITS;

class CoBench : public DcBench {
  public:
    // With the library's default calibration record (its ring path
    // 6.51 Mohm), or a record the device need not load whose ring path is 0.
    QxtlStatusType Start(uint32_t voltage, bool ringPath = true) {
        in_ = {voltage};
        cal_ = BrixCalCoeffs{};
        cal_.calFactorsVersion = 2;
        cal_.onlyEmiCapsCalibrated = 1;
        return Run(QXTL_TID_CO_SPLITTER, ringPath ? nullptr : &cal_, &in_);
    }
    // The two steps above the knee: lead-A and lead-B current codes.
    void Steps(std::vector<int> low, std::vector<int> high) {
        QueueStep(QX_TEST_ID_3ELE_RES, 0, Le16({low[0], low[1], 0, 0, 0, 0, 0, 0}));
        QueueStep(QX_TEST_ID_3ELE_RES, 0, Le16({high[0], high[1], 0, 0, 0, 0, 0, 0}));
    }
    const QxtlCoSplitterDetResultsType &Res() const {
        return *reinterpret_cast<const QxtlCoSplitterDetResultsType *>(results_.area.bytes);
    }
    using DcBench::Steps;
    QxtlCoSplitterDetInputType in_{};
    BrixCalCoeffs cal_{};
};
using CoTest = BenchTest<CoBench>;

// 24 V: the general measurement at 20 V between the leads, high gain, the
// manual drive; then at 28 dB the steps at 27 and 33 V, the level codes
// -(27 x 32768 / 150) = -5898 and -(33 x 32768 / 150) = -7209 in the second
// level's place; the sense gain back, the conclude.
TEST_F(CoTest, GeneralMeasurementThenTwoStepsAboveTheKnee) {
    Steps({100, 2000}, {150, 4000});
    ASSERT_EQ(RunOnNetwork({}, Start(QXTL_ZENER_24V)), QXTL_STATUS_DONE);
    const std::vector<devstub::Call> gen = GenSteps();
    ASSERT_FALSE(gen.empty());
    EXPECT_EQ(gen[0].data[28], QX_TEST_MEAS_HIGH_GAIN);
    const std::vector<devstub::Call> res = Steps(QX_TEST_ID_3ELE_RES);
    ASSERT_EQ(res.size(), 2u);
    EXPECT_EQ(res[0].data, (std::vector<uint8_t>{0, 0, 0, 0, 0xF6, 0xE8, 0x1F, 0x03, 0xE0, 0x01}));
    EXPECT_EQ(res[1].data, (std::vector<uint8_t>{0, 0, 0, 0, 0xD7, 0xE3, 0x1F, 0x03, 0xE0, 0x01}));
    const std::vector<devstub::Call> gains = Steps(QX_TEST_ID_SET_SENSE_GAIN_BRIX);
    ASSERT_EQ(gains.size(), 2u);
    EXPECT_EQ(gains[0].data, U32Bytes({16}));
    EXPECT_EQ(gains[1].data, U32Bytes({0}));
    EXPECT_EQ(Steps(QX_TEST_ID_SET_BATTERIES).back().data,
              U32Bytes({QX_BATT_MODE_DIS, QX_BS_HIGH}));
    // The open line's general values; a signature of the ring currents'
    // change, 2000 codes of 0.1 A / 819200 over 6 V: about 24.6 kohm.
    EXPECT_EQ(Bits(Res().rtr), kOpenBits);
    EXPECT_NEAR(Res().rrt_high, 6.0 / (2000 * 0.1 / 819200), 200);
    EXPECT_EQ(Bits(Res().rSignature), Bits(Res().rrt_high));
    EXPECT_EQ(Res().faultDetected, 0);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
    ExpectLineAsFound(false);
}

struct EvalCase {
    const char *why;
    std::vector<int> low, high;
    bool ringPath;
    uint32_t rrtHigh, rSignature;
    uint8_t faultDetected;
};
const EvalCase kEvalCases[] = {
    {"a saturated current", {100, 2000}, {150, 22938}, true, QXTL_HARD_FAULT_BITS, kNm, 1},
    {"no change of the ring's current", {100, 2000}, {150, 2000}, true, kOpenBits, kOpenBits, 0},
    {"a calibration record without the ring's path",
     {100, 2000},
     {150, 4000},
     false,
     kOpenBits,
     kOpenBits,
     0},
    {"a negative resistance", {100, 4000}, {150, 2000}, true, kOpenBits, kOpenBits, 0},
};
using Evaluations = CaseTest<CoTest, EvalCase>;

TEST_P(Evaluations, MarkersOfTheEvaluation) {
    const EvalCase &c = GetParam();
    SCOPED_TRACE(c.why);
    Steps(c.low, c.high);
    ASSERT_EQ(RunOnNetwork({}, Start(QXTL_ZENER_24V, c.ringPath)), QXTL_STATUS_DONE);
    EXPECT_EQ(Bits(Res().rrt_high), c.rrtHigh);
    EXPECT_EQ(Bits(Res().rSignature), c.rSignature);
    EXPECT_EQ(Res().faultDetected, c.faultDetected);
}
INSTANTIATE_TEST_SUITE_P(CoSplitter, Evaluations, ::testing::ValuesIn(kEvalCases));

// 36 V needs the boosted battery for its 45 V step; without a positive
// battery even that does not hold it: refused before the general
// measurement. A voltage other than 24 V or 36 V is refused by the Init.
TEST_F(CoTest, DriveThatDoesNotFitIsRefused) {
    EXPECT_EQ(Start(3), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_TRUE(devstub::CallsOf("QxTestLine").empty());
    CoBench t;
    EXPECT_EQ(t.Drain(t.Start(QXTL_ZENER_36V)), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_TRUE(t.GenSteps().empty());
    t.ExpectLineAsFound(false);
}

// A step of the test's own refused: the normal ending puts the sense gain
// back and concludes, and the test is done with the general measurement's
// values; the steps above the knee did not run.
TEST_F(CoTest, RefusedOwnStepEndsDoneWithTheValuesMeasured) {
    QueueStep(QX_TEST_ID_SET_SENSE_GAIN_BRIX, QX_TEST_STATUS_RESOURCE_NA);
    ASSERT_EQ(RunOnNetwork({50000, 80000, 120000}, Start(QXTL_ZENER_24V)), QXTL_STATUS_DONE);
    EXPECT_NEAR(Res().rtg, 50000, 2500);
    EXPECT_NEAR(Res().rrg, 80000, 4000);
    EXPECT_NE(Bits(Res().rtr), kNm);
    EXPECT_NE(Bits(Res().rrt_low), kNm);
    EXPECT_EQ(Bits(Res().rrt_high), kNm);
    EXPECT_EQ(Bits(Res().rSignature), kNm);
    EXPECT_TRUE(Steps(QX_TEST_ID_3ELE_RES).empty());
    const std::vector<devstub::Call> gains = Steps(QX_TEST_ID_SET_SENSE_GAIN_BRIX);
    ASSERT_EQ(gains.size(), 2u);
    EXPECT_EQ(gains[1].data, U32Bytes({0}));
    ASSERT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE)[0].data, std::vector<uint8_t>({0, 0, 0, 0}));
    ExpectLineAsFound(false);
}

// A refused conclude is sent once more; refused again, the test ends with
// the refusal instead of running its ending again and again.
TEST_F(CoTest, RefusedConcludeIsSentOnceMoreThenReported) {
    Steps({100, 2000}, {150, 4000});
    for (int i = 0; i < 4; ++i) QueueStep(QX_TEST_ID_CONCLUDE, QX_TEST_STATUS_INTERNAL_ERROR);
    EXPECT_EQ(RunOnNetwork({}, Start(QXTL_ZENER_24V)), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, uint32_t{QX_TEST_STATUS_INTERNAL_ERROR});
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 2u);
    EXPECT_EQ(Steps(QX_TEST_ID_SET_SENSE_GAIN_BRIX).size(), 2u);
}

TEST(CoSplitter, AbortAtAnyEventLeavesTheDeviceAsFound) {
    ExpectEveryAbortLeavesLineAsFound<CoBench>(
        16,
        [](CoBench &t) {
            t.Steps({100, 2000}, {150, 4000});
            return t.Start(QXTL_ZENER_24V);
        },
        false);
}

}  // namespace
}  // namespace brixtest_tests
