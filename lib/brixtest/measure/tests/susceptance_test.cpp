// Susceptance (test 210): the drive fitted between the batteries, the two
// Fourier steps at high and at normal gain, the admittances of lines,
// saturation, refusals, error endings and the device left as found.
#include "ac_fixture.h"

namespace brixtest_tests {
namespace {

constexpr uint32_t kNm = QXTL_NOT_MEASURED_BITS;

class SusceptanceBench : public AcBench {
  public:
    SusceptanceBench() { SetBatteries(kHighBatteryCode, kLowBatteryCode, kPositiveCode); }
    static constexpr int16_t kPositiveCode = 3932;  // 24 V
    QxtlStatusType Start(float vCm = 20, float vDiff = 5, float freq = 50, float measTime = 0.08f) {
        in_ = {vCm, vDiff, freq, measTime};
        return Run(QXTL_TID_SUSCEPTANCE_TEST, nullptr, &in_);
    }
    const QxtlSusceptanceResultsType &Res() const {
        return *reinterpret_cast<const QxtlSusceptanceResultsType *>(results_.area.bytes);
    }
    static int Field16(const devstub::Call &c, unsigned off) {
        return static_cast<int16_t>(c.data[off] | (c.data[off + 1] << 8));
    }
    QxtlSusceptanceInputType in_{};
};
using SusceptanceTest = BenchTest<SusceptanceBench>;

// High battery -47.998 V, positive battery 23.999 V (so the window is
// taken against it): headroom 5 + 0.05 x 47.998 = 7.3999 V; a swing of 20
// V leaves the window -20.598 V to -3.4009 V, whose point nearest 0 V is
// the bias: code -743. The amplitudes are compensated for the drive's
// sample-and-hold at 50 Hz: x 218.4813 per volt, codes 4370 and 1092.
TEST_F(SusceptanceTest, DriveFitsBetweenTheBatteriesAndStepsAreFourierTermsAtHighGain) {
    ASSERT_EQ(RunOnLine({{100000, 200000, 50000}, 100e-9, 47e-9, 220e-9}, Start()),
              QXTL_STATUS_DONE);
    const std::vector<devstub::Call> gen = GenSteps();
    ASSERT_EQ(gen.size(), 2u);
    const auto record = [](uint32_t signal, int amplitude) {
        std::vector<uint8_t> w =
            U32Bytes({QX_TEST_FILTER_HPF, QX_TEST_TYPE_DFT, QX_TEST_DRIVE_BOTH, signal});
        for (uint8_t b : Le16({amplitude, 500, -743, -743, 639, 480})) w.push_back(b);
        for (uint8_t b : U32Bytes({3, 2, 3, 2})) w.push_back(b);
        return w;
    };
    EXPECT_EQ(gen[0].data, record(QX_TEST_SIGNAL_CM, 4370));
    EXPECT_EQ(gen[1].data, record(QX_TEST_SIGNAL_DIFF, 1092));
    EXPECT_EQ(Steps(QX_TEST_ID_SET_BATTERIES).at(0).data, U32Bytes({QX_BATT_MODE_EN, QX_BS_HIGH}));
    EXPECT_EQ(Res().invalidVoltageRange, 0);
    ExpectLineAsFound(false);
}

TEST_F(SusceptanceTest, TheBiasIsThePointOfTheWindowNearestZero) {
    struct Case {
        const char *window;
        int16_t positive;
        float vCm, vDiff;
        int bias;
        uint32_t battMode;
    } cases[] = {
        // No swing: the window holds 0 V.
        {"around 0 V", kPositiveCode, 0, 0, 0, QX_BATT_MODE_EN},
        // Without a positive battery, a swing of 5 V: -37.598 V to
        // -10.3999 V, its top (code -2272).
        {"below 0 V", 0, 5, 5, -2272, QX_BATT_MODE_DIS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.window);
        SusceptanceBench t;
        t.SetBatteries(kHighBatteryCode, kLowBatteryCode, c.positive);
        ASSERT_EQ(t.Drain(t.Start(c.vCm, c.vDiff)), QXTL_STATUS_DONE);
        EXPECT_EQ(SusceptanceBench::Field16(t.GenSteps().at(0), 20), c.bias);
        EXPECT_EQ(t.Steps(QX_TEST_ID_SET_BATTERIES).at(0).data, U32Bytes({c.battMode, QX_BS_HIGH}));
    }
}

// A swing of 20 V does not fit a -48 V battery without a positive one.
TEST_F(SusceptanceTest, NoDriveThatFitsMeasuresNothing) {
    SetBatteries(kHighBatteryCode, kLowBatteryCode, 0);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().invalidVoltageRange, 1);
    EXPECT_EQ(Bits(Res().gtg), kNm);
    EXPECT_EQ(Bits(Res().btr), kNm);
    EXPECT_TRUE(GenSteps().empty());
    EXPECT_TRUE(Steps(QX_TEST_ID_SET_BATTERIES).empty());
    ExpectLineAsFound(false);
}

// The admittances: conductance 1/R and susceptance w C of each element,
// from the line model that the capacitance measurement's phase method
// shares (within 2 % of the element's admittance).
struct LinesCase {
    const char *line;
    AcLine l;
    unsigned steps;
};
const LinesCase kLinesCases[] = {
    {"three elements", {{100000, 200000, 50000}, 100e-9, 47e-9, 220e-9}, 2},
    {"capacitances only", {{}, 10e-9, 22e-9, 470e-9}, 2},
    // 1 uF on tip at 20 V saturates the high gain: both steps again at
    // normal gain, without a stage error.
    {"large tip capacitance", {{100000, kNone, kNone}, 1e-6, 100e-9, 100e-9}, 3},
};
using AdmittanceLines = CaseTest<SusceptanceTest, LinesCase>;

TEST_P(AdmittanceLines, AdmittancesOfTheLine) {
    const LinesCase &c = GetParam();
    SCOPED_TRACE(c.line);
    ASSERT_EQ(RunOnLine(c.l, Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(GenSteps().size(), c.steps);
    const double w = 2 * kPi * 50;
    const auto expect = [&](float g, float b, double r, double cap, const char *what) {
        const double wantG = r == kNone ? 0 : 1 / r, wantB = w * cap;
        const double scale = std::hypot(wantG, wantB);
        EXPECT_NEAR(g, wantG, scale * 0.02) << what;
        EXPECT_NEAR(b, wantB, scale * 0.02) << what;
    };
    expect(Res().gtg, Res().btg, c.l.net.rtg, c.l.ctg, "tip-ground");
    expect(Res().grg, Res().brg, c.l.net.rrg, c.l.crg, "ring-ground");
    expect(Res().gtr, Res().btr, c.l.net.rtr, c.l.ctr, "tip-ring");
    EXPECT_EQ(Res().saturationDetected, 0);
    EXPECT_EQ(Res().cmStageError, 0);
    EXPECT_EQ(Res().diffStageError, 0);
    ExpectLineAsFound(false);
}
INSTANTIATE_TEST_SUITE_P(Susceptance, AdmittanceLines, ::testing::ValuesIn(kLinesCases));

// The lead currents are formed in double precision from the correction
// on: corr x code x 0.1 / (g x 32768), the product of corr and the code not
// rounded to single. The three-element line's admittances at 25 Hz, bit
// for bit (with the product rounded to single, gtg is one unit more in the
// last place and brg one less).
TEST_F(SusceptanceTest, CurrentsAreFormedInDoublePrecision) {
    ASSERT_EQ(RunOnLine({{100000, 200000, 50000}, 100e-9, 47e-9, 220e-9}, Start(20, 5, 25)),
              QXTL_STATUS_DONE);
    const QxtlSusceptanceResultsType &r = Res();
    EXPECT_EQ(std::vector<uint32_t>(
                  {Bits(r.gtg), Bits(r.grg), Bits(r.gtr), Bits(r.btg), Bits(r.brg), Bits(r.btr)}),
              std::vector<uint32_t>(
                  {0x3727EFB0u, 0x36A747C0u, 0x37A7789Fu, 0x37839620u, 0x36F85E25u, 0x38113C7Du}));
}

// A differential current above 26214 codes at normal gain (60 uF tip to
// ring, 53 ohm at 50 Hz, behind the leads' 2 x 50 ohm at 20 V): the
// differential stage failed, no admittance.
TEST_F(SusceptanceTest, ASaturatedNormalGainStepLeavesNoAdmittance) {
    ASSERT_EQ(RunOnLine({{}, 100e-9, 100e-9, 60e-6}, Start(20, 20)), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().saturationDetected, 1);
    EXPECT_EQ(Res().diffStageError, 1);
    EXPECT_EQ(Res().cmStageError, 0);
    for (float v : {Res().gtg, Res().grg, Res().gtr, Res().btg, Res().brg, Res().btr})
        EXPECT_EQ(Bits(v), kNm);
    EXPECT_EQ(GenSteps().size(), 4u);
}

// A lead current out of range reported by the device counts as saturation:
// the common-mode stage failed, and the normal gain takes over.
TEST_F(SusceptanceTest, ALeadOutOfRangeIsASaturatedStage) {
    QueueStep(QX_TEST_ID_GEN_TEST, QX_TEST_STATUS_IA_OOR);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().cmStageError, 1);
    EXPECT_EQ(Res().saturationDetected, 1);
    const std::vector<devstub::Call> gen = GenSteps();
    ASSERT_EQ(gen.size(), 3u);
    EXPECT_EQ(gen[1].data[28], QX_TEST_MEAS_NORM_GAIN);
}

TEST_F(SusceptanceTest, ArgumentsAreCheckedBeforeTheDeviceIsTouched) {
    struct Case {
        const char *what;
        QxtlSusceptanceInputType in;
        QxtlStatusType status;
    } cases[] = {
        {"5.5 periods", {20, 5, 55, 0.1f}, QXTL_STATUS_ERROR_INVALID_ARG},
        {"0.2 s", {20, 5, 50, 0.2f}, QXTL_STATUS_ERROR_INVALID_ARG},
        {"no period", {20, 5, 50, 0}, QXTL_STATUS_ERROR_INVALID_ARG},
        {"vCm 150.5", {150.5f, 5, 50, 0.08f}, QXTL_STATUS_ERROR_INVALID_ARG},
        {"vDiff -1", {20, -1, 50, 0.08f}, QXTL_STATUS_ERROR_INVALID_ARG},
        {"9.9 Hz", {20, 5, 9.9f, 0.08f}, QXTL_STATUS_ERROR_INVALID_ARG},
        {"4 periods", {20, 5, 50, 0.08f}, QXTL_STATUS_RUNNING},
        {"no amplitudes", {0, 0, 50, 0.08f}, QXTL_STATUS_RUNNING},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SusceptanceBench t;
        EXPECT_EQ(t.Start(c.in.vCm, c.in.vDiff, c.in.freq, c.in.measTime), c.status);
        if (c.status != QXTL_STATUS_RUNNING) {
            EXPECT_TRUE(CallNames().empty());
        }
    }
}

// Another refused step: its status is kept, the step concluded with the
// abort record, and the status reported.
TEST_F(SusceptanceTest, ARefusedStepIsReportedAfterTheAbortConclude) {
    QueueStep(QX_TEST_ID_GEN_TEST, QX_TEST_STATUS_INTERNAL_ERROR);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, uint32_t(QX_TEST_STATUS_INTERNAL_ERROR));
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).at(0).data, std::vector<uint8_t>({1, 0, 0, 0}));
    ExpectLineAsFound(false);
}

// At top level the test puts the event mask back itself once the abort
// conclude is answered, before it reports the error.
TEST_F(SusceptanceTest, TheErrorIsReportedWithTheEventMaskBack) {
    QueueStep(QX_TEST_ID_GEN_TEST, QX_TEST_STATUS_INTERNAL_ERROR);
    ASSERT_EQ(RunToConclude(Start()), QXTL_STATUS_RUNNING);
    const size_t options = devstub::CallsOf("QxSetOption").size();
    ASSERT_EQ(NextToHandler(QxtlSusceptanceHandler), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(devstub::CallsOf("QxSetOption").size(), options + 1);
    EXPECT_EQ(heap_.restoreFlags & RESTORE_EVENT_MASK, 0u);
    ExpectLineAsFound(false);
}

// A thermal fault during a step: the stage under way failed; after the
// abort conclude the test ends done with the fault and no admittance.
TEST_F(SusceptanceTest, ThermalFaultDuringAStepEndsDoneWithTheStageFailed) {
    devstub::Reply r;
    r.faultBefore = QX_LINE_EVID_THERM_FLT;
    devstub::QueueTestAnswer(QX_TEST_ID_GEN_TEST, r);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().thermalFaultDetected, 1);
    EXPECT_EQ(Res().cmStageError, 1);
    EXPECT_EQ(Bits(Res().btg), kNm);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
    ExpectLineLeft(QX_LINE_DISCONNECT);
}

TEST(Susceptance, AbortAtAnyEventLeavesTheDeviceAsFound) {
    ExpectEveryAbortLeavesLineAsFound<SusceptanceBench>(
        10, [](SusceptanceBench &t) { return t.Start(); }, false);
}

}  // namespace
}  // namespace brixtest_tests
