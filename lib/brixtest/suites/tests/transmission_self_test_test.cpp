// The transmission self test (test 17): the two trans-hybrid losses and
// the range the test load's loss must lie in, worked out by hand; the
// line off hook at the start; the verdict; a thermal fault; an abort at
// every event.
#include <cfloat>
#include <cmath>

#include "linetest/brix_voiceband.h"
#include "self_test_fixture.h"

namespace brixtest_tests {
namespace {

using R = QxtlTransmissionSelfTestResultsType;

const QxProfileDataType kProfAfter[] = {0x00, QX_LNFG_PROFILE_AC, 0x00, 0x02, 0x33, 0x44};

std::vector<uint8_t> EchoData(uint16_t code) {
    std::vector<uint8_t> d(16, 0);
    d[0] = static_cast<uint8_t>(code);
    d[1] = static_cast<uint8_t>(code >> 8);
    return d;
}

class TransmissionBench : public SelfTestBench {
  public:
    TransmissionBench() { in_ = {500.0f, -10.0f, 600.0f, 0.0f, 10.0f, nullptr, kProfAfter}; }
    // The echo codes of the open and the loaded line; -10 dBm0 is peak
    // code 7194, RMS 5086.8.
    void Echoes(uint16_t open, uint16_t loaded) {
        QueueStep(QX_TEST_ID_HYBRID_LOSS, 0, EchoData(open));
        QueueStep(QX_TEST_ID_HYBRID_LOSS, 0, EchoData(loaded));
    }
    QxtlStatusType Start() { return Run(QXTL_TID_TRANSMISSION_SELF_TEST, nullptr, &in_); }
    const R &Res() const { return Results<R>(); }
    void ExpectLineAsFoundWithAfterProfile() {
        before_.acProfile.assign(std::begin(kProfAfter), std::end(kProfAfter));
        ExpectLineAsFound();
    }
    QxtlTransmissionSelfTestInputType in_{};
};
using TransmissionTest = BenchTest<TransmissionBench>;

TEST_F(TransmissionTest, MeasuresTheOpenAndTheLoadedLine) {
    Echoes(5086, 1319);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    // 5086 RMS codes are -10.00117 dBm0; 1319 are -21.72380 dBm0.
    EXPECT_NEAR(Res().thlOpen, 0.0011721, 2e-6);
    EXPECT_NEAR(Res().thlRload, 11.723803, 2e-6);
    // R = 1000 + 20 = 1020 ohm against 540 and 660 ohm: above both, so
    // 20 log10(1560 / 480) - 0.5 and 20 log10(1680 / 360) + 0.5.
    EXPECT_NEAR(Res().thlExpectedLL, 9.7376672, 2e-6);
    EXPECT_NEAR(Res().thlExpectedUL, 13.880136, 2e-6);
    EXPECT_EQ(Res().testPassed, 1);
    EXPECT_EQ(Res().testAbortedDueToOffHook, 0);

    const std::vector<devstub::Call> steps = Steps(QX_TEST_ID_HYBRID_LOSS);
    ASSERT_EQ(steps.size(), 2u);
    // {799, 500 Hz, peak code 7194, 0}, the same record twice.
    const std::vector<uint8_t> args = {0x1F, 0x03, 0xF4, 0x01, 0x1A, 0x1C, 0x00};
    EXPECT_EQ(steps[0].data, args);
    EXPECT_EQ(steps[1].data, args);
    // The raw hook read on the normal relays, the load closed for the
    // second step and opened again before the conclude.
    EXPECT_EQ(FirstArgs("QxSetRelayState"),
              (std::vector<uint32_t>{QX_RELAY_NORMAL, QX_RELAY_BRIDGED_TEST, QX_RELAY_NORMAL}));
    EXPECT_EQ(FirstArgs("QxGenTimerCtrl").size(), 1u);
    ExpectLineAsFoundWithAfterProfile();
}

TEST_F(TransmissionTest, LineOffHookIsNotTested) {
    SubscriberOffHook(true);
    before_ = devstub::Settings(kExt);
    ASSERT_EQ(Start(), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().testAbortedDueToOffHook, 1);
    EXPECT_EQ(Res().testPassed, 0);
    EXPECT_EQ(Res().thlOpen, 0.0f);
    EXPECT_EQ(Res().thlRload, 0.0f);
    EXPECT_EQ(Res().thlExpectedLL, 0.0f);
    EXPECT_EQ(Res().thlExpectedUL, 0.0f);
    EXPECT_TRUE(devstub::CallsOf("QxTestLine").empty());
    EXPECT_TRUE(devstub::CallsOf("QxConfigLine").empty());
    ExpectLineAsFound();
}

// The expected range by where the load lies against the balanced
// impedance within the tolerance, and the verdict.
struct RangeCase {
    const char *why;
    float zReal, tolerance;
    float rLoad;
    uint16_t openEcho, loadedEcho;
    float ll, ul;  // FLT_MAX: no upper limit
    uint8_t passed;
};
const RangeCase kRangeCases[] = {
    // 1800 to 2200 ohm lie above R: L(2200) - 0.5 and L(1800) + 0.5.
    {"load below the range", 2000.0f, 10.0f, 1000.0f, 5086, 1600, 8.2194773f, 11.663090f, 1},
    // 900 to 1100 ohm hold R: the lower of L(900) and L(1100), no upper limit.
    {"load inside the range", 1000.0f, 10.0f, 1000.0f, 5086, 1319, 23.582400f, FLT_MAX, 0},
    // R = |Z| exactly with no tolerance: no echo expected at all.
    {"no tolerance, matched", 600.0f, 0.0f, 580.0f, 5086, 1319, INFINITY, FLT_MAX, 0},
    // The open line's loss more than a dB away from 0: -11.1 dBm0 back.
    {"open line too quiet", 600.0f, 10.0f, 1000.0f, 4480, 1319, 9.7376672f, 13.880136f, 0},
    {"loaded loss above the range", 600.0f, 10.0f, 1000.0f, 5086, 900, 9.7376672f, 13.880136f, 0},
};
using Range = CaseTest<TransmissionTest, RangeCase>;

TEST_P(Range, Case) {
    const RangeCase &c = GetParam();
    SCOPED_TRACE(c.why);
    in_.zReal = c.zReal;
    in_.tolerance = c.tolerance;
    topo_.rLoad = c.rLoad;
    Echoes(c.openEcho, c.loadedEcho);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    if (std::isinf(c.ll))
        EXPECT_TRUE(std::isinf(Res().thlExpectedLL));
    else
        EXPECT_NEAR(Res().thlExpectedLL, c.ll, 2e-6);
    if (c.ul == FLT_MAX)
        EXPECT_EQ(Res().thlExpectedUL, FLT_MAX);
    else
        EXPECT_NEAR(Res().thlExpectedUL, c.ul, 2e-6);
    EXPECT_EQ(Res().testPassed, c.passed);
}
INSTANTIATE_TEST_SUITE_P(Transmission, Range, ::testing::ValuesIn(kRangeCases));

TEST_F(TransmissionTest, RefusedArgumentsTouchNothing) {
    for (float tolerance : {-1.0f, 100.5f}) {
        in_.tolerance = tolerance;
        EXPECT_EQ(Start(), QXTL_STATUS_ERROR_INVALID_ARG);
    }
    in_.tolerance = 10.0f;
    in_.amp = 3.17f;
    EXPECT_EQ(Start(), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_TRUE(devstub::CallsOf("QxSetRelayState").empty());
}

// A thermal fault on the loaded line's step: the load released, the test
// mode concluded, the after profile applied and the mask put back.
TEST_F(TransmissionTest, ThermalFaultReleasesTheLoadAndReports) {
    QueueStep(QX_TEST_ID_HYBRID_LOSS, 0, EchoData(5086));
    QueueStepAfterFault(QX_TEST_ID_HYBRID_LOSS, 0, true);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, static_cast<uint32_t>(QX_TEST_STATUS_ABORTED));
    EXPECT_EQ(results_.area.error.thermalFaultDetected, 1);
    EXPECT_EQ(FirstArgs("QxSetRelayState").back(), static_cast<uint32_t>(QX_RELAY_NORMAL));
    EXPECT_EQ(heap_.restoreFlags & RESTORE_AC_PROFILE, 0u);
    ExpectLineAsFoundWithAfterProfile();
}

TEST(Transmission, AbortAtAnyEventLeavesTheLineAsFound) {
    for (unsigned k = 0; k < 7; ++k) {
        SCOPED_TRACE(k);
        TransmissionBench t;
        t.Echoes(5086, 1319);
        const QxtlStatusType st = t.AbortAfter(k, t.Start());
        EXPECT_TRUE(st == QXTL_STATUS_ABORTED || st == QXTL_STATUS_DONE) << st;
        // The after profile goes in once the test's own has (after the timer).
        if (k < 2)
            t.ExpectLineAsFound();
        else
            t.ExpectLineAsFoundWithAfterProfile();
    }
}

}  // namespace
}  // namespace brixtest_tests
