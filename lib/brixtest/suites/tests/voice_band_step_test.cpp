// The single-step voice-band tests on the scripted device: each test's
// argument record and results worked out by hand, its argument refusals,
// the AC profiles around the measurement, the error endings (a refused
// step, a thermal fault) and an abort at every event, which leave the
// line as found with the after-test profile in force.
#include <cmath>

#include "linetest/brix_voiceband.h"
#include "self_test_fixture.h"

namespace brixtest_tests {
namespace {

const QxProfileDataType kProfTest[] = {0x00, QX_LNFG_PROFILE_AC, 0x00, 0x02, 0x11, 0x22};
const QxProfileDataType kProfAfter[] = {0x00, QX_LNFG_PROFILE_AC, 0x00, 0x02, 0x33, 0x44};

// The data of a level step's completion after the step and status words:
// RMS codes at offsets 8 and 10 of the result data.
std::vector<uint8_t> LevelData(uint16_t first, uint16_t second = 0) {
    std::vector<uint8_t> d(16, 0);
    d[0] = static_cast<uint8_t>(first);
    d[1] = static_cast<uint8_t>(first >> 8);
    d[2] = static_cast<uint8_t>(second);
    d[3] = static_cast<uint8_t>(second >> 8);
    return d;
}

class VoiceBandBench : public SelfTestBench {
  public:
    // -10 dBm0 is 32768 x 10^(-13.17 / 20) = 7193.66 peak: code 7194 (0x1C1A).
    QxtlStatusType StartThl(float freq = 1000.0f, float amp = -10.0f, bool profiles = true) {
        thl_ = {freq, amp, profiles ? kProfTest : nullptr, profiles ? kProfAfter : nullptr};
        return Run(QXTL_TID_TRANS_HYBRID_LOSS, nullptr, &thl_);
    }
    // Each test of the engine with its input: 1 kHz or -10 dBm0 where it
    // takes them, the noise test with no tone through the C-message filter.
    QxtlStatusType StartTest(uint32_t testId) {
        switch (testId) {
            case QXTL_TID_NOISE:
                noise_ = {-120.0f, QX_FILTER_CMSG, kProfTest, kProfAfter};
                return Run(testId, nullptr, &noise_);
            case QXTL_TID_SNR_QNTZ_DIST:
                snr_ = {-10.0f, kProfTest, kProfAfter};
                return Run(testId, nullptr, &snr_);
            default:
                return StartThl();
        }
    }
    static std::vector<std::vector<uint8_t>> AcProfilesApplied() {
        std::vector<std::vector<uint8_t>> out;
        for (const auto &c : devstub::CallsOf("QxConfigLine")) out.push_back(c.data);
        return out;
    }
    // The line as found, with the after-test profile in the device.
    void ExpectLineAsFoundWithAfterProfile() {
        before_.acProfile.assign(std::begin(kProfAfter), std::end(kProfAfter));
        ExpectLineAsFound();
    }

    QxtlTransHybridLossTestInputType thl_{};
    QxtlNoiseTestInputType noise_{};
    QxtlSnrQntzDistInputType snr_{};
};
using VoiceBandTest = BenchTest<VoiceBandBench>;

const std::vector<uint8_t> kTestProfile(std::begin(kProfTest), std::end(kProfTest));
const std::vector<uint8_t> kAfterProfile(std::begin(kProfAfter), std::end(kProfAfter));

TEST_F(VoiceBandTest, TransHybridLossSendsTheToneAndReadsTheEcho) {
    QueueStep(QX_TEST_ID_HYBRID_LOSS, 0, LevelData(1000));
    ASSERT_EQ(Drain(StartThl()), QXTL_STATUS_DONE);
    const auto &r = Results<QxtlTransHybridLossTestResultsType>();
    // 1000 RMS codes: 20 log10(1000 sqrt(2) / 32768) + 3.17 = -24.12870 dBm0.
    EXPECT_NEAR(r.echo, -24.128698, 2e-6);
    EXPECT_NEAR(r.loss, 14.128698, 2e-6);
    EXPECT_EQ(r.loss, -10.0f - r.echo);

    const std::vector<devstub::Call> steps = Steps(QX_TEST_ID_HYBRID_LOSS);
    ASSERT_EQ(steps.size(), 1u);
    // {8000, 1000 Hz, peak code 7194, 0}
    EXPECT_EQ(steps[0].data, (std::vector<uint8_t>{0x40, 0x1F, 0xE8, 0x03, 0x1A, 0x1C, 0x00}));
    EXPECT_EQ(FirstArgs("QxSetRelayState"), std::vector<uint32_t>{QX_RELAY_NORMAL});
    // The test's profile after the prepare, the after profile once concluded.
    EXPECT_EQ(AcProfilesApplied(),
              (std::vector<std::vector<uint8_t>>{kTestProfile, kAfterProfile}));
    std::vector<uint32_t> order;
    for (const auto &c : devstub::Calls())
        if (c.fn == "QxTestLine")
            order.push_back(c.args[0]);
        else if (c.fn == "QxConfigLine")
            order.push_back(1000);
    EXPECT_EQ(order, (std::vector<uint32_t>{QX_TEST_ID_PREPARE, 1000, QX_TEST_ID_HYBRID_LOSS,
                                            QX_TEST_ID_CONCLUDE, 1000}));
    EXPECT_EQ(heap_.restoreFlags & RESTORE_AC_PROFILE, 0u);
    ExpectLineAsFoundWithAfterProfile();
}

// The other tests of the engine: the step's record and the results of its
// codes, by hand.
struct StepCase {
    const char *why;
    uint32_t testId, step;
    std::vector<uint8_t> data, args;
    float first, second;  // the results record's floats (the second where it has one)
};
const StepCase kStepCases[] = {
    // {8000, unused, filter 2, peak code 0: no tone, 0}; 100 RMS codes are
    // 20 log10(100 sqrt(2) / 32768) + 3.17 = -44.12870 dBm0.
    {"noise",
     QXTL_TID_NOISE,
     QX_TEST_ID_NOISE,
     LevelData(100),
     {0x40, 0x1F, 0, 0, 2, 0, 0, 0, 0, 0, 0},
     -44.128698f,
     0},
    // {8000, peak code 7194, 0}; signal 5087 codes over 50 of noise and
    // distortion: 20 log10(5087 / 50) = 40.14983 dB.
    {"signal to noise",
     QXTL_TID_SNR_QNTZ_DIST,
     QX_TEST_ID_SNR_QDIST,
     LevelData(50, 5087),
     {0x40, 0x1F, 0x1A, 0x1C, 0},
     40.149834f,
     0},
};
using StepTest = CaseTest<VoiceBandTest, StepCase>;

TEST_P(StepTest, Case) {
    const StepCase &c = GetParam();
    SCOPED_TRACE(c.why);
    QueueStep(c.step, 0, c.data);
    ASSERT_EQ(Drain(StartTest(c.testId)), QXTL_STATUS_DONE);
    const float *r = reinterpret_cast<const float *>(results_.area.bytes);
    EXPECT_NEAR(r[0], c.first, 2e-5);
    const std::vector<devstub::Call> steps = Steps(c.step);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].data, c.args);
    EXPECT_EQ(AcProfilesApplied(),
              (std::vector<std::vector<uint8_t>>{kTestProfile, kAfterProfile}));
    ExpectLineAsFoundWithAfterProfile();
}
INSTANTIATE_TEST_SUITE_P(VoiceBand, StepTest, ::testing::ValuesIn(kStepCases));

// What the Init refuses before the device is touched, and the edges it
// takes: a level is compared in double precision, so the float nearest
// 3.17 (3.1700001) lies above full scale.
struct ThlArgsCase {
    const char *why;
    float freq, amp;
    QxtlStatusType status;
};
const ThlArgsCase kThlArgsCases[] = {
    {"negative frequency", -0.1f, -10.0f, QXTL_STATUS_ERROR_INVALID_ARG},
    {"above 4 kHz", 4000.5f, -10.0f, QXTL_STATUS_ERROR_INVALID_ARG},
    {"the float nearest 3.17", 1000.0f, 3.17f, QXTL_STATUS_ERROR_INVALID_ARG},
    {"4 kHz", 4000.0f, -10.0f, QXTL_STATUS_RUNNING},
    {"just below full scale", 1000.0f, 3.1699998f, QXTL_STATUS_RUNNING},
};
using ThlArgs = CaseTest<VoiceBandTest, ThlArgsCase>;

TEST_P(ThlArgs, Case) {
    const ThlArgsCase &c = GetParam();
    SCOPED_TRACE(c.why);
    EXPECT_EQ(StartThl(c.freq, c.amp), c.status);
    if (c.status != QXTL_STATUS_RUNNING) {
        EXPECT_TRUE(devstub::CallsOf("QxSetRelayState").empty());
        EXPECT_TRUE(devstub::CallsOf("QxTestLine").empty());
    } else {
        EXPECT_EQ(Drain(), QXTL_STATUS_DONE);
    }
}
INSTANTIATE_TEST_SUITE_P(VoiceBand, ThlArgs, ::testing::ValuesIn(kThlArgsCases));

// A refused step is reported once the test mode is concluded; a thermal
// fault before the step's answer reports QX_TEST_STATUS_ABORTED with the
// fault. Either way the after profile is in force at the end.
struct ThlErrorCase {
    const char *why;
    uint32_t testId, step;
    uint32_t stepStatus;
    bool thermal;
    uint32_t errorCode;
    uint8_t thermalDetected;
};
const ThlErrorCase kThlErrorCases[] = {
    {"refused step", QXTL_TID_TRANS_HYBRID_LOSS, QX_TEST_ID_HYBRID_LOSS,
     QX_TEST_STATUS_INTERNAL_ERROR, false, QX_TEST_STATUS_INTERNAL_ERROR, 0},
    {"thermal fault", QXTL_TID_TRANS_HYBRID_LOSS, QX_TEST_ID_HYBRID_LOSS, QX_TEST_STATUS_SUCCESS,
     true, QX_TEST_STATUS_ABORTED, 1},
    // The noise test ends at once on a refused step: the restore machine
    // concludes and applies the after profile.
    {"noise step refused", QXTL_TID_NOISE, QX_TEST_ID_NOISE, QX_TEST_STATUS_INTERNAL_ERROR, false,
     QX_TEST_STATUS_INTERNAL_ERROR, 0},
    {"thermal fault in the noise step", QXTL_TID_NOISE, QX_TEST_ID_NOISE, QX_TEST_STATUS_SUCCESS,
     true, QX_TEST_STATUS_ABORTED, 1},
    {"signal to noise step refused", QXTL_TID_SNR_QNTZ_DIST, QX_TEST_ID_SNR_QDIST,
     QX_TEST_STATUS_INTERNAL_ERROR, false, QX_TEST_STATUS_INTERNAL_ERROR, 0},
};
using ThlError = CaseTest<VoiceBandTest, ThlErrorCase>;

TEST_P(ThlError, Case) {
    const ThlErrorCase &c = GetParam();
    SCOPED_TRACE(c.why);
    QueueStepAfterFault(c.step, c.stepStatus, c.thermal);
    ASSERT_EQ(Drain(StartTest(c.testId)), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, c.errorCode);
    EXPECT_EQ(results_.area.error.thermalFaultDetected, c.thermalDetected);
    // Concluded once, with the abort record.
    const std::vector<devstub::Call> concludes = Steps(QX_TEST_ID_CONCLUDE);
    ASSERT_EQ(concludes.size(), 1u);
    EXPECT_EQ(concludes[0].data.at(0), testConcludeAbortParams[0]);
    EXPECT_EQ(AcProfilesApplied().back(), kAfterProfile);
    ExpectLineAsFoundWithAfterProfile();
}
INSTANTIATE_TEST_SUITE_P(VoiceBand, ThlError, ::testing::ValuesIn(kThlErrorCases));

TEST_F(VoiceBandTest, RefusedConcludeIsSentOnceMore) {
    QueueStep(QX_TEST_ID_HYBRID_LOSS, 0, LevelData(1000));
    ExpectRefusedConcludeSentTwiceThenReported([this] { return StartThl(); });
}

TEST(VoiceBand, AbortAtAnyEventLeavesTheLineWithTheAfterProfile) {
    const std::pair<uint32_t, uint32_t> tests[] = {
        {QXTL_TID_TRANS_HYBRID_LOSS, QX_TEST_ID_HYBRID_LOSS},
        {QXTL_TID_NOISE, QX_TEST_ID_NOISE},
        {QXTL_TID_SNR_QNTZ_DIST, QX_TEST_ID_SNR_QDIST}};
    for (const auto &test : tests)
        for (unsigned k = 0; k < 4; ++k) {
            SCOPED_TRACE(test.first * 100 + k);
            VoiceBandBench t;
            t.QueueStep(test.second, 0, LevelData(1000, 2000));
            const QxtlStatusType st = t.AbortAfter(k, t.StartTest(test.first));
            EXPECT_TRUE(st == QXTL_STATUS_ABORTED || st == QXTL_STATUS_DONE) << st;
            // Before the test's profile went in, none is applied at the end.
            if (k == 0)
                t.ExpectLineAsFound();
            else
                t.ExpectLineAsFoundWithAfterProfile();
        }
}

}  // namespace
}  // namespace brixtest_tests
