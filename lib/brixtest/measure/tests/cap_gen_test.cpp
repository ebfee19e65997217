// General three-element capacitance measurement (test 102) and its
// solver: the set-up's checks and codes, the steps of both methods, the
// capacitances and resistances of lines, the solver's rules on codes
// worked out by hand, error endings and the device left as found.
#include "ac_fixture.h"

namespace brixtest_tests {
namespace {

constexpr uint32_t kNm = QXTL_NOT_MEASURED_BITS;
constexpr uint32_t kCapNaBits = QXTL_CAP_NA_BITS;

// The test's arguments, 20 V and 40 V at 55 Hz by default.
struct Args {
    float vCm = 20, vDiff = 40, freq = 55;
    uint32_t gainMode = 0;
    float measTime = 0.2f, settlingTime = 0.06f;
    uint8_t senseV = 0, usePhase = 0;
};

class CapGenBench : public AcBench {
  public:
    // A test-5 record of resistances (rtg, rrg, rtr, rGnd), or a test-100
    // record (rtg, rrg, rtr, rrt).
    void Res5(float rtg, float rrg, float rtr, float rGnd = QXTL_IMPEDANCE_NOT_MEASURED) {
        record_ = {};
        record_.testId = QXTL_TID_3ELE_RES;
        auto &r = *reinterpret_cast<Qxtl3ElementResistanceResultsType *>(record_.area.bytes);
        r.rtg = rtg, r.rrg = rrg, r.rtr = rtr, r.rGnd = rGnd;
    }
    void Res100(float rtg, float rrg, float rtr, float rrt) {
        record_ = {};
        record_.testId = QXTL_TID_4ELE_RES;
        auto &r = *reinterpret_cast<Qxtl4ElementResistanceResultsType *>(record_.area.bytes);
        r.rtg = rtg, r.rrg = rrg, r.rtr = rtr, r.rrt = rrt;
    }
    QxtlStatusType Start(const Args &a, bool withRecord = true) {
        in_ = {withRecord ? &record_ : nullptr,
               a.vCm,
               a.vDiff,
               a.freq,
               a.gainMode,
               a.measTime,
               a.settlingTime,
               a.senseV,
               a.usePhase,
               {}};
        return Run(QXTL_TID_GEN_3ELE_CAP, nullptr, &in_);
    }
    const Qxtl3ElementCapGenResultsType &Res() const {
        return *reinterpret_cast<const Qxtl3ElementCapGenResultsType *>(results_.area.bytes);
    }
    // Answers the steps with codes given by hand: {iA, vA, iB, vB} real
    // parts (and imaginary parts), in step order.
    void Codes(std::initializer_list<std::array<int, 8>> steps) {
        for (const auto &c : steps)
            QueueStep(QX_TEST_ID_GEN_TEST, 0,
                      Le16({c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]}));
    }
    BrixTestResults record_{};
    Qxtl3ElementCapGenInputType in_{};
};
using CapGenTest = BenchTest<CapGenBench>;

const float kOpen = QXTL_OPEN_CIRCUIT;

void ExpectResistanceWithin(float got, double want, double tolerance, const char *what) {
    if (want == kNone) {
        EXPECT_EQ(Bits(got), QXTL_OPEN_CIRCUIT_BITS) << what << " = " << got;
    } else {
        EXPECT_NEAR(got, want, want * tolerance) << what;
    }
}

struct LinesCase {
    const char *line;
    AcLine l;
    uint8_t senseV, usePhase;
    float freq, measTime;
    double tolerance;
    // The magnitude method is given the line's resistances; otherwise it
    // is told they are open.
    bool resistancesGiven = false;
};
const LinesCase kLinesCases[] = {
    {"each lead 100 nF", {{}, 100e-9, 100e-9, 0}, 0, 0, 55, 0.2f, 0.02},
    {"three capacitances", {{}, 10e-9, 47e-9, 220e-9}, 0, 0, 55, 0.2f, 0.02},
    {"tip to ring 1 uF", {{}, 0, 0, 1e-6}, 0, 0, 55, 0.2f, 0.02},
    {"sensed", {{}, 10e-9, 47e-9, 220e-9}, 1, 0, 55, 0.2f, 0.02},
    {"phase method", {{}, 10e-9, 47e-9, 220e-9}, 0, 1, 50, 0.1f, 0.01},
    {"phase method, 1 uF", {{}, 1e-6, 470e-9, 1e-6}, 0, 1, 50, 0.1f, 0.01},
    {"leakage, magnitudes",
     {{200000, 300000, 500000}, 100e-9, 100e-9, 100e-9},
     0,
     0,
     55,
     0.2f,
     0.02,
     true},
    {"leakage, phases", {{200000, 300000, 500000}, 10e-9, 47e-9, 220e-9}, 0, 1, 50, 0.1f, 0.01},
};
using CapLines = CaseTest<CapGenTest, LinesCase>;

TEST_P(CapLines, CapacitancesOfTheLine) {
    const LinesCase &c = GetParam();
    SCOPED_TRACE(c.line);
    const auto given = [&](double r) {
        return c.resistancesGiven && r != kNone ? static_cast<float>(r) : kOpen;
    };
    Res5(given(c.l.net.rtg), given(c.l.net.rrg), given(c.l.net.rtr));
    Args a;
    a.senseV = c.senseV, a.usePhase = c.usePhase, a.freq = c.freq, a.measTime = c.measTime;
    ASSERT_EQ(RunOnLine(c.l, Start(a)), QXTL_STATUS_DONE);
    ExpectCapacitance(Res().ctg, c.l.ctg, c.tolerance, "ctg");
    ExpectCapacitance(Res().crg, c.l.crg, c.tolerance, "crg");
    ExpectCapacitance(Res().ctr, c.l.ctr, c.tolerance, "ctr");
    EXPECT_EQ(Res().cmSaturationDetected, 0);
    EXPECT_EQ(Res().diffSaturationDetected, 0);
    EXPECT_EQ(Res().excessiveAcInduction, 0);
    // The phase method solves the leakage resistances too (the resistive
    // part of an admittance is small beside the capacitive one: 3 %).
    if (c.usePhase) {
        ExpectResistanceWithin(Res().rtg, c.l.net.rtg, 0.03, "rtg");
        ExpectResistanceWithin(Res().rrg, c.l.net.rrg, 0.03, "rrg");
        ExpectResistanceWithin(Res().rtr, c.l.net.rtr, 0.03, "rtr");
    }
    ExpectLineAsFound(false);
}
INSTANTIATE_TEST_SUITE_P(CapGen, CapLines, ::testing::ValuesIn(kLinesCases));

// Codes: vCm 20 V is 4369, vDiff 40 V 8738, 55 Hz is 550 tenths; the bias
// of both leads is the mid code of the high battery, -7864 x 200 / 300 =
// -5242.67, so -5243; 0.2 s integrate 1599 samples after 480 of settling.
TEST_F(CapGenTest, StepsOfTheMagnitudeMethod) {
    Res5(kOpen, kOpen, kOpen);
    Args a;
    a.senseV = 1;
    ASSERT_EQ(Drain(Start(a)), QXTL_STATUS_DONE);
    const std::vector<devstub::Call> gen = GenSteps();
    ASSERT_EQ(gen.size(), 4u);
    const auto record = [](uint32_t math, uint32_t signal, int amplitude,
                           std::array<uint32_t, 4> gains) {
        std::vector<uint8_t> w = U32Bytes({QX_TEST_FILTER_HPF, math, QX_TEST_DRIVE_BOTH, signal});
        for (uint8_t b : Le16({amplitude, 550, -5243, -5243, 1599, 480})) w.push_back(b);
        for (uint8_t b : U32Bytes({gains[0], gains[1], gains[2], gains[3]})) w.push_back(b);
        return w;
    };
    constexpr uint32_t kRms = QX_TEST_TYPE_RMS, kNorm = QX_TEST_MEAS_NORM_GAIN,
                       kSkip = QX_TEST_MEAS_SKIP;
    // Gains in the record's order: lead-A current and voltage, lead-B's.
    EXPECT_EQ(gen[0].data, record(kRms, QX_TEST_SIGNAL_DIFF, 8738,
                                  {kNorm, QX_TEST_MEAS_VAB_NORM_GAIN, kNorm, kSkip}));
    EXPECT_EQ(gen[1].data, record(kRms, QX_TEST_SIGNAL_DIFF, 8738, {kSkip, kNorm, kSkip, kNorm}));
    EXPECT_EQ(gen[2].data, record(kRms, QX_TEST_SIGNAL_CM, 4369, {kNorm, kNorm, kNorm, kNorm}));
    EXPECT_EQ(gen[3].data, record(kRms, QX_TEST_SIGNAL_CM, 0, {kNorm, kNorm, kNorm, kNorm}));
    EXPECT_EQ(Steps(QX_TEST_ID_SET_BATTERIES).at(0).data, U32Bytes({0, QX_BS_HIGH}));
}

// The phase method: two Fourier steps at high gain and the induced current
// step; 0.1 s are 799 samples.
TEST_F(CapGenTest, StepsOfThePhaseMethod) {
    Res5(kOpen, kOpen, kOpen);
    Args a;
    a.usePhase = 1, a.freq = 50, a.measTime = 0.1f, a.gainMode = 1;
    ASSERT_EQ(Drain(Start(a)), QXTL_STATUS_DONE);
    const std::vector<devstub::Call> gen = GenSteps();
    ASSERT_EQ(gen.size(), 3u);
    const auto words = [](const devstub::Call &c) {
        std::vector<uint32_t> w;
        for (unsigned off : {4u, 12u, 28u, 32u, 36u, 40u})
            w.push_back(c.data[off] | (c.data[off + 1] << 8));
        w.push_back(static_cast<uint16_t>(c.data[16] | (c.data[17] << 8)));
        w.push_back(static_cast<uint16_t>(c.data[18] | (c.data[19] << 8)));
        w.push_back(static_cast<uint16_t>(c.data[24] | (c.data[25] << 8)));
        return w;
    };
    EXPECT_EQ(words(gen[0]), std::vector<uint32_t>({3, 4, 3, 2, 3, 2, 8738, 500, 799}));
    EXPECT_EQ(words(gen[1]), std::vector<uint32_t>({3, 3, 3, 2, 3, 2, 4369, 500, 799}));
    EXPECT_EQ(words(gen[2]), std::vector<uint32_t>({2, 3, 3, 4, 3, 4, 0, 500, 799}));
}

TEST_F(CapGenTest, ArgumentsAreCheckedBeforeTheDeviceIsTouched) {
    struct Case {
        const char *what;
        void (*change)(Args &);
        QxtlStatusType status;
    } cases[] = {
        {"vCm 0", [](Args &a) { a.vCm = 0; }, QXTL_STATUS_ERROR_INVALID_ARG},
        {"vDiff 0", [](Args &a) { a.vDiff = 0; }, QXTL_STATUS_ERROR_INVALID_ARG},
        {"vCm 150.5", [](Args &a) { a.vCm = 150.5f; }, QXTL_STATUS_ERROR_INVALID_ARG},
        {"freq 9.9", [](Args &a) { a.freq = 9.9f; }, QXTL_STATUS_ERROR_INVALID_ARG},
        {"freq 3400.5", [](Args &a) { a.freq = 3400.5f; }, QXTL_STATUS_ERROR_INVALID_ARG},
        {"gainMode 2", [](Args &a) { a.gainMode = 2; }, QXTL_STATUS_ERROR_INVALID_ARG},
        {"measTime 8.5", [](Args &a) { a.measTime = 8.5f; }, QXTL_STATUS_ERROR_INVALID_ARG},
        {"settling -1", [](Args &a) { a.settlingTime = -1; }, QXTL_STATUS_ERROR_INVALID_ARG},
        // The phase method integrates whole periods, at most 128 ms.
        {"5.5 periods", [](Args &a) { a.usePhase = 1, a.measTime = 0.1f; },
         QXTL_STATUS_ERROR_INVALID_ARG},
        {"0.2 s", [](Args &a) { a.usePhase = 1, a.freq = 50; }, QXTL_STATUS_ERROR_INVALID_ARG},
        {"5 periods", [](Args &a) { a.usePhase = 1, a.freq = 50, a.measTime = 0.1f; },
         QXTL_STATUS_RUNNING},
        {"limits", [](Args &a) { a.vCm = 150, a.freq = 10, a.measTime = 0; }, QXTL_STATUS_RUNNING},
        {"3400 Hz", [](Args &a) { a.freq = 3400; }, QXTL_STATUS_RUNNING},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CapGenBench t;
        t.Res5(kOpen, kOpen, kOpen);
        Args a;
        c.change(a);
        EXPECT_EQ(t.Start(a), c.status);
        if (c.status != QXTL_STATUS_RUNNING) {
            EXPECT_TRUE(CallNames().empty());
        }
    }
}

TEST_F(CapGenTest, OnlyAThreeOrFourElementRecordIsTaken) {
    struct Case {
        const char *what;
        uint32_t id;
        bool given;
        QxtlStatusType status;
    } cases[] = {{"none", 5, false, QXTL_STATUS_ERROR_INVALID_ARG},
                 {"general resistance's", 4, true, QXTL_STATUS_ERROR_INVALID_ARG},
                 {"three-element", 5, true, QXTL_STATUS_RUNNING},
                 {"four-element", 100, true, QXTL_STATUS_RUNNING}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CapGenBench t;
        t.Res5(kOpen, kOpen, kOpen);
        t.record_.testId = c.id;
        EXPECT_EQ(t.Start(Args{}, c.given), c.status);
    }
}

// A three-element record that has only the leads' common path to ground
// gives each lead twice that path.
TEST_F(CapGenTest, AThreeElementRecordsGroundPathIsTwiceOnEachLead) {
    const float kNmF = QXTL_IMPEDANCE_NOT_MEASURED;
    struct Case {
        float rtg, rrg, rGnd;
        float wantTg, wantRg;
    } cases[] = {{kNmF, kNmF, 300000, 600000, 600000},
                 {kNmF, kNmF, kOpen, kOpen, kOpen},
                 {1e6f, 2e6f, 300000, 1e6f, 2e6f},
                 {kNmF, 2e6f, 300000, kNmF, 2e6f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rGnd);
        CapGenBench t;
        t.Res5(c.rtg, c.rrg, kOpen, c.rGnd);
        ASSERT_EQ(t.RunOnLine({{}, 100e-9, 100e-9, 0}, t.Start(Args{})), QXTL_STATUS_DONE);
        EXPECT_EQ(Bits(t.Res().rtg), Bits(c.wantTg));
        EXPECT_EQ(Bits(t.Res().rrg), Bits(c.wantRg));
    }
}

// The solver on codes given by hand, the magnitude method without sensed
// voltages: the differential, common-mode and induced steps. At 55 Hz the
// filters' correction corr is 1.001093 x 1.000234 = 1.001327.
struct SolverCase {
    const char *rule;
    std::array<int, 8> diff, cm, ind;
    uint8_t excessive, diffSat;
};
const SolverCase kSolverCases[] = {
    // 20840 induced codes x 1.0007716 = 20856.1, above 20853.285.
    {"induction near full scale", {100, 0, 1000}, {200, 0, 0, 0, 200}, {20840}, 1, 0},
    {"induction just below", {100, 0, 1000}, {200, 0, 0, 0, 200}, {20830}, 0, 0},
    // 19000 x corr = 19025, above 18536.1 for the differential step.
    {"differential current near full scale", {19000, 0, 1000}, {200, 0, 0, 0, 200}, {0}, 0, 1},
    {"differential current just below", {18500, 0, 1000}, {200, 0, 0, 0, 200}, {0}, 0, 0},
};
using SolverRules = CaseTest<CapGenTest, SolverCase>;

TEST_P(SolverRules, SaturationStopsTheSolver) {
    const SolverCase &c = GetParam();
    SCOPED_TRACE(c.rule);
    Res5(kOpen, kOpen, kOpen);
    Codes({c.diff, c.cm, c.ind});
    ASSERT_EQ(Drain(Start(Args{})), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().excessiveAcInduction, c.excessive);
    EXPECT_EQ(Res().diffSaturationDetected, c.diffSat);
    const bool stopped = c.excessive || c.diffSat;
    for (float cap : {Res().ctg, Res().crg, Res().ctr}) EXPECT_EQ(Bits(cap) == kCapNaBits, stopped);
    EXPECT_EQ(Bits(Res().iTipInduced) == kNm, stopped);
    EXPECT_EQ(Bits(Res().vab) == kNm, stopped);
    if (stopped) {
        for (float v : {Res().ztg, Res().zrg, Res().ztr, Res().vtgAc, Res().vrgAc})
            EXPECT_EQ(Bits(v), kNm);
        EXPECT_EQ(Res().degradedAccuracy, 0);
    }
}
INSTANTIATE_TEST_SUITE_P(CapGen, SolverRules, ::testing::ValuesIn(kSolverCases));

// Both tip-ring directions open: the tip-ring leakage is the board's two
// 28.57 Mohm paths, 2 / 6.99976e-8 = 28572414 ohm, which is the tip-ring
// impedance where the differential currents show no capacitance.
TEST_F(CapGenTest, BothTipRingDirectionsOpenLeaveTheBoardsPath) {
    Res100(kOpen, kOpen, kOpen, kOpen);
    Codes({{1, 0, 1000}, {200, 0, 0, 0, 200}, {0}});
    ASSERT_EQ(Drain(Start(Args{})), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().ctr, 0.0f);
    EXPECT_NEAR(Res().ztr, 28572414.0f, 4.0f);
}

// A tip-ring resistance that was not measured lies below every limit: the
// accuracy is degraded.
TEST_F(CapGenTest, ATipRingResistanceNotMeasuredDegradesTheAccuracy) {
    for (float rtr : {kOpen, QXTL_IMPEDANCE_NOT_MEASURED}) {
        CapGenBench t;
        t.Res5(kOpen, kOpen, rtr);
        ASSERT_EQ(t.RunOnLine({{}, 100e-9, 100e-9, 0}, t.Start(Args{})), QXTL_STATUS_DONE);
        EXPECT_EQ(t.Res().degradedAccuracy, rtr == kOpen ? 0 : 1);
        EXPECT_EQ(Bits(t.Res().ztr) == kNm, rtr != kOpen);
    }
}

// 100 uA induced into tip at 60 Hz: the RMS readings carry it, the
// signal currents are the rest. It stands for 100 uA / 1.0007716 through
// 50 ohm and the tip's 100 nF at 60 Hz, 26.53 kohm: 2.65 V.
TEST_F(CapGenTest, AnInducedCurrentIsTakenOutAndReportedAsAVoltage) {
    Res5(kOpen, kOpen, kOpen);
    ASSERT_EQ(RunOnLine({{}, 100e-9, 100e-9, 0, 100e-6, 0}, Start(Args{})), QXTL_STATUS_DONE);
    ExpectCapacitance(Res().ctg, 100e-9, 0.02, "ctg");
    ExpectCapacitance(Res().crg, 100e-9, 0.02, "crg");
    EXPECT_NEAR(Res().vtgAc, 2.65, 0.03);
    // Within a code of 3.05 uA.
    EXPECT_NEAR(Res().iTipInduced, 100e-6, 3.1e-6);
    EXPECT_EQ(Res().iRingInduced, 0.0f);
}

// Small currents at normal gain: the high gain is recommended. At high
// gain the same line gives the same capacitances.
TEST_F(CapGenTest, SmallCurrentsAtNormalGainRecommendTheHighGain) {
    for (uint32_t gain : {0u, 1u}) {
        SCOPED_TRACE(gain);
        CapGenBench t;
        t.Res5(kOpen, kOpen, kOpen);
        Args a;
        a.gainMode = gain;
        ASSERT_EQ(t.RunOnLine({{}, 10e-9, 10e-9, 10e-9}, t.Start(a)), QXTL_STATUS_DONE);
        EXPECT_EQ(t.Res().recommendHighGain, gain == 0 ? 1 : 0);
        ExpectCapacitance(t.Res().ctg, 10e-9, 0.03, "ctg");
        ExpectCapacitance(t.Res().ctr, 10e-9, 0.03, "ctr");
        EXPECT_EQ(t.GenSteps().at(0).data[28],
                  gain == 0 ? QX_TEST_MEAS_NORM_GAIN : QX_TEST_MEAS_HIGH_GAIN);
    }
}

// A thermal fault during a step: the step is concluded with the abort
// record, and the test ends done with the fault and nothing computed.
TEST_F(CapGenTest, ThermalFaultDuringAStepEndsDoneWithTheFault) {
    Res5(kOpen, kOpen, kOpen);
    QueueStep(QX_TEST_ID_GEN_TEST, 0);
    devstub::Reply r;
    r.faultBefore = QX_LINE_EVID_THERM_FLT;
    devstub::QueueTestAnswer(QX_TEST_ID_GEN_TEST, r);
    ASSERT_EQ(Drain(Start(Args{})), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().thermalFaultDetected, 1);
    EXPECT_EQ(Bits(Res().ctg), kCapNaBits);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).at(0).data, std::vector<uint8_t>({1, 0, 0, 0}));
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
    ExpectLineLeft(QX_LINE_DISCONNECT);
}

// A step the device refuses ends the measuring: the test concludes
// normally with the markers.
TEST_F(CapGenTest, ARefusedStepEndsWithTheMarkers) {
    Res5(kOpen, kOpen, kOpen);
    QueueStep(QX_TEST_ID_GEN_TEST, QX_TEST_STATUS_NO_CONVERGENCE);
    ASSERT_EQ(Drain(Start(Args{})), QXTL_STATUS_DONE);
    EXPECT_EQ(Bits(Res().ctg), kCapNaBits);
    EXPECT_EQ(GenSteps().size(), 1u);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).at(0).data, std::vector<uint8_t>({0, 0, 0, 0}));
    ExpectLineAsFound(false);
}

// Nested, the first call comes with the parent's event in hand: the
// completion of an earlier block's step, which the device refused, is
// none of this measurement's own, and its steps run.
TEST_F(CapGenTest, NestedItMeasuresPastAnEarlierBlocksRefusedStepInHand) {
    Qxtl4ElementResistanceResultsType open{};
    open.rtg = open.rrg = open.rtr = open.rrt = kOpen;
    QxEvent earlier{};
    earlier.eventCategory = QX_EVCAT_TEST;
    earlier.eventId = QX_LINE_EVID_TEST_CMP;
    earlier.hasResults = true;
    std::vector<uint8_t> data = StepResult(QX_TEST_ID_GEN_TEST, QX_TEST_STATUS_NO_CONVERGENCE);
    data.resize(QX_MAX_RESULT_BYTES);
    TestEventArg inHand{&earlier, data.data()};
    const QxtlStatusType st = RunNested(
        [&] {
            return Qxtl3ElementCapGenVariableInit(&ctx_, nullptr, &open, 10.0f, 10.0f, 0.2f, 0.06f,
                                                  30.0f, 0, 0, 0);
        },
        Qxtl3ElementCapGenHandler, &inHand);
    EXPECT_EQ(st, QXTL_NESTED_TEST_DONE);
    // The magnitude method's differential, common-mode and induced steps.
    EXPECT_EQ(GenSteps().size(), 3u);
    EXPECT_NE(Bits(Res().ctg), kCapNaBits);
}

// A normal conclude the device keeps refusing is sent once more, then the
// test ends with the refusal: not done with the device in test mode. The
// answers its steps may bring are no refusal.
TEST_F(CapGenTest, ARefusedConcludeIsRetriedOnceThenReported) {
    Res5(kOpen, kOpen, kOpen);
    ExpectRefusedConcludeSentTwiceThenReported([&] { return Start(Args{}); });
}
TEST(CapGen, TheConcludeIsTakenWithTheStepsStatuses) {
    for (uint32_t status :
         {QX_TEST_STATUS_LINE_NOT_READY, QX_TEST_STATUS_TESTING, QX_TEST_STATUS_ABORTED}) {
        CapGenBench t;
        t.Res5(kOpen, kOpen, kOpen);
        t.ExpectConcludeAnswerTaken([&] { return t.Start(Args{}); }, status);
    }
}

// At top level the first event is the prepare's completion: a prepare the
// device refused ends the test before it measures, concluded, DONE with
// the markers.
TEST_F(CapGenTest, ARefusedPrepareEndsWithTheMarkers) {
    Res5(kOpen, kOpen, kOpen);
    QueueStep(QX_TEST_ID_PREPARE, QX_TEST_STATUS_RESOURCE_NA);
    ASSERT_EQ(Drain(Start(Args{})), QXTL_STATUS_DONE);
    EXPECT_TRUE(GenSteps().empty());
    EXPECT_TRUE(Steps(QX_TEST_ID_SET_BATTERIES).empty());
    EXPECT_EQ(Bits(Res().ctg), kCapNaBits);
    EXPECT_EQ(Bits(Res().vab), kNm);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
    ExpectLineAsFound(false);
}

TEST(CapGen, AbortAtAnyEventLeavesTheDeviceAsFound) {
    for (uint8_t phase : {0, 1}) {
        SCOPED_TRACE(phase);
        ExpectEveryAbortLeavesLineAsFound<CapGenBench>(
            12,
            [phase](CapGenBench &t) {
                t.Res5(kOpen, kOpen, kOpen);
                Args a;
                a.usePhase = phase, a.freq = 50, a.measTime = 0.1f;
                return t.Start(a);
            },
            false);
    }
}

}  // namespace
}  // namespace brixtest_tests
