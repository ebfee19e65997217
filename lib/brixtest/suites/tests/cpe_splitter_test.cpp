// CPE splitter and IAD detection (test 212): the series resistance and
// capacitance from the change of the tip-ring admittance between the two
// susceptance runs (and none, never a NaN, where the admittance did not
// change), the runs' flags, the slope mode's hook check, event mask and
// ramp of each nominal knee, refusals, error endings and aborts.
#include <cmath>
#include <vector>

#include "ac_fixture.h"
#include "knee_capture.h"
#include "step_records.h"

namespace brixtest_tests {
namespace {

constexpr uint32_t kNm = QXTL_NOT_MEASURED_BITS;

class CpeBench : public AcBench {
  public:
    static constexpr int16_t kPositiveCode = 3932;  // 24 V: the 20 V common mode fits
    CpeBench() { SetBatteries(kHighBatteryCode, kLowBatteryCode, kPositiveCode); }
    QxtlStatusType Start(uint32_t zener, uint32_t mode, int16_t *buffer) {
        in_ = {zener, mode, buffer};
        return Run(QXTL_TID_CPE_SPLITTER_IAD, nullptr, &in_);
    }
    QxtlStatusType Start(uint32_t zener, uint32_t mode) {
        return Start(zener, mode, buffer_.data());
    }
    void Capture(unsigned knee, unsigned onset = 40) { QueueKneeCapture(knee, onset); }
    const QxtlCpeSplitterIadDetResultsType &Res() const {
        return *reinterpret_cast<const QxtlCpeSplitterIadDetResultsType *>(results_.area.bytes);
    }
    QxtlCpeSplitterIadDetInputType in_{};
    std::vector<int16_t> buffer_ = std::vector<int16_t>(QXTL_DETECT_CAPTURE_SAMPLES, 0);
};
using CpeTest = BenchTest<CpeBench>;

// A line of 10 nF tip to ring; beyond the knee (in the 20 V run only) a
// branch of 1 kohm in series with 1 uF joins it, which at 12.5 Hz is the
// parallel 1 / g and b / w of its admittance.
AcLine Cable() {
    AcLine l;
    l.ctr = 10e-9;
    return l;
}
AcLine CableWithBranch(double r, double c) {
    const double w = 2 * 3.141592653589793 * 12.5;
    const std::complex<double> y = 1.0 / std::complex<double>(r, -1 / (w * c));
    AcLine l = Cable();
    l.net.rtr = 1 / y.real();
    l.ctr += y.imag() / w;
    return l;
}

TEST_F(CpeTest, SusceptanceChangeGivesTheSeriesBranch) {
    const AcLine beyond = CableWithBranch(1000, 1e-6);
    // Two Fourier steps a run: the 20 V run's from the third step on.
    ASSERT_EQ(RunOnLine(Cable(), Start(QXTL_ZENER_6P8V, QXTL_CPE_MODE_SUSCEPTANCE), 24, &beyond, 2),
              QXTL_STATUS_DONE);
    EXPECT_NEAR(Res().rab, 1000, 30);
    EXPECT_NEAR(Res().cab, 1e-6, 0.02e-6);
    EXPECT_EQ(Bits(Res().zenerVoltage), kNm);
    EXPECT_EQ(Res().invalidSignature, 0);
    EXPECT_EQ(Res().invalidVoltageRange, 0);
    // Both runs at 12.5 Hz (frequency word 125), 20 V common mode, 5 V and
    // then 20 V between the leads.
    const std::vector<devstub::Call> gen = GenSteps();
    ASSERT_EQ(gen.size(), 4u);
    for (const devstub::Call &c : gen) EXPECT_EQ(c.data[18] | (c.data[19] << 8), 125);
    const auto amplitude = [](const devstub::Call &c) {
        return static_cast<int16_t>(c.data[16] | (c.data[17] << 8));
    };
    EXPECT_EQ(amplitude(gen[0]), amplitude(gen[2]));           // the common mode
    EXPECT_NEAR(amplitude(gen[3]), 4 * amplitude(gen[1]), 2);  // 20 V against 5 V
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
    ExpectLineAsFound(false);
}

// The conclude's answer is taken as the steps' are: testing, aborted and
// the device's internal error are no refusal.
TEST(CpeSplitter, TheConcludeIsTakenWithTheStepsStatuses) {
    for (uint32_t status :
         {QX_TEST_STATUS_TESTING, QX_TEST_STATUS_ABORTED, QX_TEST_STATUS_INTERNAL_ERROR}) {
        CpeBench t;
        t.ExpectConcludeAnswerTaken(
            [&] { return t.Start(QXTL_ZENER_6P8V, QXTL_CPE_MODE_SUSCEPTANCE); }, status);
    }
}

// A run's flags end the measuring with DONE and the markers, with no run
// after it: a drive that does not fit (no positive battery for the 20 V
// common mode: no step at all), a saturated current (60 uF tip to ring
// saturates the 20 V run at normal gain too, after its high-gain pass).
TEST(CpeSplitter, RunFlagsEndTheMeasuring) {
    struct Case {
        const char *why;
        int16_t positive;
        AcLine line;
        uint8_t invalidSignature, invalidVoltageRange;
        size_t genSteps;
    } cases[] = {
        {"the drive does not fit", 0, Cable(), 0, 1, 0},
        {"a saturated current", CpeBench::kPositiveCode, AcLine{{}, 100e-9, 100e-9, 60e-6}, 1, 0,
         8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        CpeBench t;
        t.SetBatteries(CpeBench::kHighBatteryCode, CpeBench::kLowBatteryCode, c.positive);
        ASSERT_EQ(t.RunOnLine(c.line, t.Start(QXTL_ZENER_6P2V, QXTL_CPE_MODE_SUSCEPTANCE)),
                  QXTL_STATUS_DONE);
        EXPECT_EQ(t.Res().invalidSignature, c.invalidSignature);
        EXPECT_EQ(t.Res().invalidVoltageRange, c.invalidVoltageRange);
        EXPECT_EQ(Bits(t.Res().rab), kNm);
        EXPECT_EQ(Bits(t.Res().cab), QXTL_CAP_NA_BITS);
        EXPECT_EQ(t.GenSteps().size(), c.genSteps);
        t.ExpectLineAsFound(false);
    }
}

struct RampCase {
    uint32_t zener;
    uint16_t rampSamples, holdSamples;
    float vRamp;
    unsigned knee;
};
// 0.5 s and 0.3 s of 30 V; 0.3 s and 0.1 s of 22 V; each searched from its
// nominal knee less 1 V: a knee at half the ramp.
const RampCase kRampCases[] = {
    {QXTL_ZENER_6P2V, 3999, 2400, 30.0f, 2000},
    {QXTL_ZENER_6P8V, 2399, 800, 22.0f, 1500},
};
using Ramps = CaseTest<CpeTest, RampCase>;

TEST_P(Ramps, SlopeModeRampsAfterTheHookCheck) {
    const RampCase &c = GetParam();
    Capture(c.knee);
    ASSERT_EQ(Drain(Start(c.zener, QXTL_CPE_MODE_SLOPE)), QXTL_STATUS_DONE);
    EXPECT_EQ(Steps(QX_TEST_ID_HOOK_STATUS).size(), 1u);
    ASSERT_EQ(devstub::CallsOf("QxSetLineState").size(), 1u);
    EXPECT_EQ(devstub::CallsOf("QxSetLineState")[0].args[0], uint32_t{QX_LINE_ACTIVE});
    ASSERT_EQ(devstub::CallsOf("QxGenTimerCtrl").size(), 1u);
    EXPECT_EQ(devstub::CallsOf("QxGenTimerCtrl")[0].args[1], 200u);
    const std::vector<uint8_t> ramp = Steps(QX_TEST_ID_SLOPE_REN).at(0).data;
    EXPECT_EQ(ramp.at(0) | (ramp.at(1) << 8), c.rampSamples);
    EXPECT_EQ(ramp.at(4) | (ramp.at(5) << 8), c.holdSamples);
    EXPECT_EQ(static_cast<int16_t>(ramp.at(6) | (ramp.at(7) << 8)), brix::DriveCode(c.vRamp));
    EXPECT_EQ(ramp.at(12), QX_TEST_SPEED_LOW);
    // The high battery, at the 28 dB gain.
    EXPECT_EQ(Steps(QX_TEST_ID_SET_BATTERIES).at(0).data, U32Bytes({QX_BATT_MODE_DIS, QX_BS_HIGH}));
    EXPECT_EQ(Steps(QX_TEST_ID_SET_SENSE_GAIN_BRIX).at(0).data, U32Bytes({16}));
    EXPECT_FLOAT_EQ(Res().zenerVoltage, 0.5f * c.vRamp * static_cast<float>(c.knee + 1) /
                                            static_cast<float>(c.rampSamples + 1));
    EXPECT_GT(Res().cab, 0.0f);
    EXPECT_EQ(Res().invalidSignature, 0);
    ExpectLineAsFound(false);
}
INSTANTIATE_TEST_SUITE_P(CpeSplitter, Ramps, ::testing::ValuesIn(kRampCases));

TEST_F(CpeTest, OffHookLineInTheSlopeModeIsNoSignature) {
    QueueStep(QX_TEST_ID_HOOK_STATUS, 0, {1, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(Drain(Start(QXTL_ZENER_6P2V, QXTL_CPE_MODE_SLOPE)), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().invalidSignature, 1);
    EXPECT_EQ(Bits(Res().rab), kNm);
    EXPECT_EQ(Bits(Res().zenerVoltage), kNm);
    EXPECT_EQ(Bits(Res().cab), QXTL_CAP_NA_BITS);
    EXPECT_TRUE(Steps(QX_TEST_ID_SLOPE_REN).empty());
    ExpectLineAsFound(false);
}

TEST_F(CpeTest, InputsAreChecked) {
    EXPECT_EQ(Start(5, QXTL_CPE_MODE_SLOPE), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_EQ(Start(QXTL_ZENER_6P2V, 2), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_TRUE(devstub::CallsOf("QxTestLine").empty());
    // No buffer: refused by the ramp's set-up in the slope mode, taken in
    // the susceptance mode.
    CpeBench slope;
    EXPECT_EQ(slope.Drain(slope.Start(QXTL_ZENER_6P2V, QXTL_CPE_MODE_SLOPE, nullptr)),
              QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_TRUE(CpeBench::Steps(QX_TEST_ID_SLOPE_REN).empty());
    slope.ExpectLineAsFound(false);
    CpeBench susceptance;
    EXPECT_EQ(susceptance.RunOnLine(
                  Cable(), susceptance.Start(QXTL_ZENER_6P2V, QXTL_CPE_MODE_SUSCEPTANCE, nullptr)),
              QXTL_STATUS_DONE);
}

// The endings after a failure: a step of the test's own refused (line not
// ready among them) ends it at once and the restore machine concludes;
// internal error is taken; the ramp's block failing with a device status
// concludes with the abort record, then reports it.
struct FailureCase {
    const char *why;
    uint32_t hookStatus;
    unsigned captureOnset;
    QxtlStatusType result;
    uint32_t errorCode;
    size_t concludes;
};
const FailureCase kFailureCases[] = {
    {"the hook check not ready", QX_TEST_STATUS_LINE_NOT_READY, 40, QXTL_STATUS_ERROR_QX_TEST,
     QX_TEST_STATUS_LINE_NOT_READY, 1},
    {"the hook check answered with an internal error", QX_TEST_STATUS_INTERNAL_ERROR, 40,
     QXTL_STATUS_DONE, 0, 1},
    {"a capture that starts too late for its ramp", 0, 1000, QXTL_STATUS_ERROR_QX_TEST,
     QX_TEST_STATUS_BUF_OVERFLOW, 1},
};
using Failures = CaseTest<CpeTest, FailureCase>;

TEST_P(Failures, Case) {
    const FailureCase &c = GetParam();
    SCOPED_TRACE(c.why);
    QueueStep(QX_TEST_ID_HOOK_STATUS, c.hookStatus);
    Capture(2000, c.captureOnset);
    EXPECT_EQ(Drain(Start(QXTL_ZENER_6P2V, QXTL_CPE_MODE_SLOPE)), c.result);
    if (c.result == QXTL_STATUS_ERROR_QX_TEST) {
        EXPECT_EQ(results_.area.error.errorCode, c.errorCode);
    }
    const std::vector<devstub::Call> concludes = Steps(QX_TEST_ID_CONCLUDE);
    ASSERT_EQ(concludes.size(), c.concludes);
    if (c.errorCode == QX_TEST_STATUS_BUF_OVERFLOW) {
        EXPECT_EQ(concludes[0].data, std::vector<uint8_t>({1, 0, 0, 0}));
    }
    ExpectLineAsFound(false);
}
INSTANTIATE_TEST_SUITE_P(CpeSplitter, Failures, ::testing::ValuesIn(kFailureCases));

TEST(CpeSplitter, AbortAtAnyEventLeavesTheDeviceAsFound) {
    ExpectEveryAbortLeavesLineAsFound<CpeBench>(
        16,
        [](CpeBench &t) {
            t.Capture(2000);
            return t.Start(QXTL_ZENER_6P2V, QXTL_CPE_MODE_SLOPE);
        },
        false);
}

}  // namespace
}  // namespace brixtest_tests
