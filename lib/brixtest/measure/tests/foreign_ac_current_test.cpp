// The foreign AC current (test 103): the bias a headroom below ground, the
// two steps' records, the currents of their codes, the error endings and
// the device left as found.
#include <vector>

#include "dc_fixture.h"

namespace brixtest_tests {
namespace {

class FiacBench : public DcBench {
  public:
    // The loop conditions' high battery, and the RMS codes of the two steps
    // (iA, iB of the first, the metallic iA of the second).
    void Answers(int high, int iTip, int iRing, int iMetallic) {
        devstub::Reply loop;
        loop.data = Le16({0, 0, 0, 0, kLowBatteryCode, high, 0, 0, 0, 0, 0, 0});
        devstub::QueueLoopCondAnswer(loop);
        QueueStep(QX_TEST_ID_GEN_TEST, QX_TEST_STATUS_SUCCESS,
                  Le16({iTip, 0, 0, 0, iRing, 0, 0, 0}));
        QueueStep(QX_TEST_ID_GEN_TEST, QX_TEST_STATUS_SUCCESS,
                  Le16({iMetallic, 0, 0, 0, 0, 0, 0, 0}));
    }
    QxtlStatusType Start() { return Run(QXTL_TID_FOREIGN_AC_CURRENT); }
    const QxtlForeignAcCurrentResultsType &Res() const {
        return *reinterpret_cast<const QxtlForeignAcCurrentResultsType *>(results_.area.bytes);
    }
};
using FiacTest = BenchTest<FiacBench>;

// The high battery -47.998 V (code -7864 at 200 V): the headroom 3 + 0.05 x
// 47.998 = 5.3999 V, the bias -5.3999 x 32768 / 150 = -1179.6, code -1180.
// A code is 0.1 x 1.0007716 / 32768 A: 1000 is 3.0541127e-3 A.
TEST_F(FiacTest, BiasBelowGroundAndCurrentsOfTheRmsCodes) {
    Answers(kHighBatteryCode, 1000, -250, 32767);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_FLOAT_EQ(Res().iTip, 0.0030541127f);
    EXPECT_FLOAT_EQ(Res().iRing, -0.00076352817f);
    EXPECT_FLOAT_EQ(Res().iMetallic, 0.10007411f);
    EXPECT_EQ(Steps(QX_TEST_ID_SET_BATTERIES).at(0).data, U32Bytes({QX_BATT_MODE_DIS, QX_BS_HIGH}));
    const std::vector<devstub::Call> gen = GenSteps();
    ASSERT_EQ(gen.size(), 2u);
    const std::vector<uint8_t> shared = [] {
        std::vector<uint8_t> b = U32Bytes(
            {QX_TEST_FILTER_HPF, QX_TEST_TYPE_RMS, QX_TEST_DRIVE_BOTH, QX_TEST_SIGNAL_DIFF});
        const std::vector<uint8_t> codes = Le16({0, 0, -1180, -1180, 799, 400});
        b.insert(b.end(), codes.begin(), codes.end());
        return b;
    }();
    std::vector<uint8_t> lead = shared, metallic = shared;
    const std::vector<uint8_t> leadGains = U32Bytes(
        {QX_TEST_MEAS_NORM_GAIN, QX_TEST_MEAS_SKIP, QX_TEST_MEAS_NORM_GAIN, QX_TEST_MEAS_SKIP});
    const std::vector<uint8_t> metallicGains = U32Bytes(
        {QX_TEST_MEAS_IMT_NORM_GAIN, QX_TEST_MEAS_SKIP, QX_TEST_MEAS_SKIP, QX_TEST_MEAS_SKIP});
    lead.insert(lead.end(), leadGains.begin(), leadGains.end());
    metallic.insert(metallic.end(), metallicGains.begin(), metallicGains.end());
    EXPECT_EQ(gen[0].data, lead);
    EXPECT_EQ(gen[1].data, metallic);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).at(0).data,
              std::vector<uint8_t>(testConcludeParams, testConcludeParams + 4));
    ExpectLineAsFound();
}

// A lower battery moves the bias down: -60 V (code -9830) gives 3 + 3 V.
TEST_F(FiacTest, BiasFollowsTheHighBattery) {
    Answers(-9830, 0, 0, 0);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(Biases(GenSteps().at(0)), std::make_pair(-1311, -1311));
}

// Any status but success fails the test at once, the restore machine
// concluding; a thermal fault ends it after an abort conclude, whose normal
// answer (aborted) keeps the thermal-fault flag.
struct FiacErrorCase {
    const char *why;
    uint32_t status;
    bool thermal;
    uint32_t concludeAnswer;
    uint32_t errorCode;
    uint8_t thermalFlag;
};
const FiacErrorCase kFiacErrorCases[] = {
    {"a current beyond the range", QX_TEST_STATUS_IA_OOR, false, QX_TEST_STATUS_SUCCESS,
     QX_TEST_STATUS_IA_OOR, 0},
    {"resource not available", QX_TEST_STATUS_RESOURCE_NA, false, QX_TEST_STATUS_SUCCESS,
     QX_TEST_STATUS_RESOURCE_NA, 0},
    {"thermal fault, the conclude answered success", QX_TEST_STATUS_SUCCESS, true,
     QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_ABORTED, 1},
    {"thermal fault, the conclude answered aborted", QX_TEST_STATUS_SUCCESS, true,
     QX_TEST_STATUS_ABORTED, QX_TEST_STATUS_ABORTED, 1},
};
using FiacError = CaseTest<FiacTest, FiacErrorCase>;

TEST_P(FiacError, Case) {
    const FiacErrorCase &c = GetParam();
    SCOPED_TRACE(c.why);
    devstub::Reply loop;
    loop.data = Le16({0, 0, 0, 0, kLowBatteryCode, kHighBatteryCode, 0, 0, 0, 0, 0, 0});
    devstub::QueueLoopCondAnswer(loop);
    QueueStepAfterFault(QX_TEST_ID_GEN_TEST, c.status, c.thermal);
    QueueStep(QX_TEST_ID_CONCLUDE, c.concludeAnswer);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, c.errorCode);
    EXPECT_EQ(results_.area.error.thermalFaultDetected, c.thermalFlag);
    ASSERT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE)[0].data,
              std::vector<uint8_t>(testConcludeAbortParams, testConcludeAbortParams + 4));
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(ForeignAcCurrent, FiacError, ::testing::ValuesIn(kFiacErrorCases));

TEST_F(FiacTest, RefusedConcludeIsSentOnceMoreThenReported) {
    Answers(kHighBatteryCode, 0, 0, 0);
    ExpectRefusedConcludeSentTwiceThenReported([&] { return Start(); });
}

TEST(ForeignAcCurrent, AbortAtAnyEventLeavesTheDeviceAsFound) {
    ExpectEveryAbortLeavesLineAsFound<FiacBench>(7, [](FiacBench &t) {
        t.Answers(FiacBench::kHighBatteryCode, 10, 20, 30);
        return t.Start();
    });
}

}  // namespace
}  // namespace brixtest_tests
