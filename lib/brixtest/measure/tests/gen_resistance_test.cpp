// General resistance measurement (test 4): drive voltages, the network
// solution against resistor lines, markers, error endings and the device
// left as found.
#include "dc_fixture.h"

namespace brixtest_tests {
namespace {

class GenResBench : public DcBench {
  public:
    static QxtlGenResistanceInputType Auto(uint32_t gain = QXTL_GAIN_NORM, uint8_t reverse = 0) {
        QxtlGenResistanceInputType in{};
        in.voltageMode = QXTL_VOLTAGE_MODE_AUTO;
        in.gain = gain;
        in.measTime = 0.1f;
        in.settlingTime = 0.06f;
        in.battMode = QXTL_BATT_HIGH;
        in.reverse = reverse;
        return in;
    }
    // Starts the test on its own copy of the input record, which stays in
    // place for the whole run.
    QxtlStatusType Start(const QxtlGenResistanceInputType &in) {
        in_ = in;
        return Run(QXTL_TID_GEN_RES, nullptr, &in_);
    }
    const QxtlGenResistanceResultsType &Res() const {
        return *reinterpret_cast<const QxtlGenResistanceResultsType *>(results_.area.bytes);
    }
    QxtlGenResistanceInputType in_{};
};
using GenResTest = BenchTest<GenResBench>;

constexpr double kNotMeasuredWant = Marker(QXTL_NOT_MEASURED_BITS);
constexpr double kHardFaultWant = Marker(QXTL_HARD_FAULT_BITS);

struct LineCase {
    const char *line;
    Network net;
    uint32_t gain;
    uint8_t reverse;
    double rtg, rrg, rtr, rrt, rGnd;
};
const LineCase kLineCases[] = {
    {"tip to ground",
     {10000, kNone, kNone, 7, -3},
     QXTL_GAIN_NORM,
     0,
     10000,
     kNone,
     kNone,
     kNotMeasuredWant,
     kNotMeasuredWant},
    {"tip to ring",
     {kNone, kNone, 5000, 0, 0},
     QXTL_GAIN_NORM,
     1,
     kNone,
     kNone,
     5000,
     5000,
     kNotMeasuredWant},
    {"three elements",
     {50000, 80000, 20000, -12, 5},
     QXTL_GAIN_NORM,
     1,
     50000,
     80000,
     20000,
     20000,
     kNotMeasuredWant},
    {"insulation at high gain",
     {1.0e6, 2.0e6, 1.5e6, 40, 40},
     QXTL_GAIN_HIGH,
     0,
     1.0e6,
     2.0e6,
     1.5e6,
     kNotMeasuredWant,
     kNotMeasuredWant},
    {"healthy line",
     {},
     QXTL_GAIN_HIGH,
     0,
     kNone,
     kNone,
     kNone,
     kNotMeasuredWant,
     kNotMeasuredWant},
    // Tip to ground so low that the common-mode tip current saturates:
    // the tip leg is a hard fault and what depends on it not measured.
    {"tip shorted to ground",
     {50, kNone, kNone, 0, 0},
     QXTL_GAIN_NORM,
     0,
     kHardFaultWant,
     kNotMeasuredWant,
     kNotMeasuredWant,
     kNotMeasuredWant,
     kNotMeasuredWant},
};
using GenResLines = CaseTest<GenResTest, LineCase>;

TEST_P(GenResLines, AreSolvedWithOffsetsAndBoardPathsTakenOut) {
    const LineCase &c = GetParam();
    SCOPED_TRACE(c.line);
    ASSERT_EQ(RunOnNetwork(c.net, Start(Auto(c.gain, c.reverse))), QXTL_STATUS_DONE);
    ExpectResistance(Res().rtg, c.rtg, "rtg");
    ExpectResistance(Res().rrg, c.rrg, "rrg");
    ExpectResistance(Res().rtr, c.rtr, "rtr");
    ExpectResistance(Res().rrt, c.rrt, "rrt");
    ExpectResistance(Res().rGnd, c.rGnd, "rGnd");
    EXPECT_EQ(GenSteps().size(), c.reverse ? 5u : 4u);
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(GenRes, GenResLines, ::testing::ValuesIn(kLineCases));

struct RangeAndRatioRulesCase {
    const char *rule;
    Network net;
    uint32_t gain;
    double rtg, rrg;
};
const RangeAndRatioRulesCase kRangeAndRatioRulesCases[] = {
    // A negative leg (a source pushing current back) is reported down
    // to -10000 ohm, below that as open.
    {"negative leg", {-5000, 40000, kNone}, QXTL_GAIN_NORM, -5000, 40000},
    {"below -10000 ohm", {-20000, 40000, kNone}, QXTL_GAIN_NORM, kNone, 40000},
    // 5 Mohm is beyond the normal-gain limit of 4 Mohm, within the
    // high-gain limit of 20 Mohm.
    {"above the normal-gain limit", {5.0e6, 3.0e6, kNone}, QXTL_GAIN_NORM, kNone, 3.0e6},
    {"within the high-gain limit", {5.0e6, 3.0e6, kNone}, QXTL_GAIN_HIGH, 5.0e6, 3.0e6},
    // A leg more than 100 times the other is open.
    {"ratio of the legs", {1000, 200000, kNone}, QXTL_GAIN_NORM, 1000, kNone},
};
using RangeAndRatioRules = CaseTest<GenResTest, RangeAndRatioRulesCase>;

TEST_P(RangeAndRatioRules, Case) {
    const RangeAndRatioRulesCase &c = GetParam();
    SCOPED_TRACE(c.rule);
    QxtlGenResistanceInputType in = Auto(c.gain);
    ASSERT_EQ(RunOnNetwork(c.net, Start(in)), QXTL_STATUS_DONE);
    ExpectResistance(Res().rtg, c.rtg, "rtg");
    ExpectResistance(Res().rrg, c.rrg, "rrg");
}
INSTANTIATE_TEST_SUITE_P(GenRes, RangeAndRatioRules, ::testing::ValuesIn(kRangeAndRatioRulesCases));

// High battery -47.998 V: headroom 3 + 0.05 x 47.998 = 5.3999 V, mid
// voltage -7864 x 200 / 300 x 150 / 32768 = -23.999 V, common mode 18.6 V,
// differential 37.2 V. Codes are volts x 32768 / 150.
struct AutomaticDriveComesFromTheBatteryRegistersCase {
    uint32_t battMode;
    int16_t high, low, positive;
    int mid, cm, diff;
    std::vector<uint8_t> batteries;
};
const AutomaticDriveComesFromTheBatteryRegistersCase
    kAutomaticDriveComesFromTheBatteryRegistersCases[] = {
        {QXTL_BATT_HIGH, GenResBench::kHighBatteryCode, GenResBench::kLowBatteryCode, 0, -5243,
         4063, 8126, U32Bytes({0, 1})},
        // Low battery -23.999 V: headroom 4.19995 V, mid -11.9995 V, common
        // mode 7.79956 V (code 1703.8), differential 15.5991 V (3407.6).
        {QXTL_BATT_LOW, GenResBench::kHighBatteryCode, GenResBench::kLowBatteryCode, 0, -2621, 1704,
         3408, U32Bytes({0, 0})},
        // Boost with a positive battery of 24 V (code 3932): codeSum -3932,
        // mid -11.9995 V, headroom 5 + 0.05 x 47.998 = 7.3999 V, common mode
        // 23.999 - 7.4 + 12 = 28.5986 V (code 6247.4), differential code
        // 12494.9, so the forward biases are -2621 +- 6247.5, rounded away
        // from zero.
        {QXTL_BATT_BOOST, GenResBench::kHighBatteryCode, GenResBench::kLowBatteryCode, 3932, -2621,
         6247, 12495, U32Bytes({1, 1})},
};
using AutomaticDriveComesFromTheBatteryRegisters =
    CaseTest<GenResTest, AutomaticDriveComesFromTheBatteryRegistersCase>;

TEST_P(AutomaticDriveComesFromTheBatteryRegisters, Case) {
    const AutomaticDriveComesFromTheBatteryRegistersCase &c = GetParam();
    SCOPED_TRACE(c.battMode);
    SetBatteries(c.high, c.low, c.positive);
    QxtlGenResistanceInputType in = Auto();
    in.battMode = c.battMode;
    ASSERT_EQ(RunOnNetwork({10000, 10000, 10000}, Start(in)), QXTL_STATUS_DONE);
    const std::vector<devstub::Call> gen = GenSteps();
    ASSERT_EQ(gen.size(), 4u);
    EXPECT_EQ(Biases(gen[0]), std::make_pair(c.mid + c.cm, c.mid + c.cm));
    EXPECT_EQ(Biases(gen[1]), std::make_pair(c.mid - c.cm, c.mid - c.cm));
    EXPECT_EQ(Biases(gen[2]), std::make_pair(int(std::lround(c.mid + c.diff / 2.0)),
                                             int(std::lround(c.mid - c.diff / 2.0))));
    EXPECT_EQ(Biases(gen[3]), std::make_pair(c.mid, c.mid));
    EXPECT_EQ(Steps(QX_TEST_ID_SET_BATTERIES).at(0).data, c.batteries);
}
INSTANTIATE_TEST_SUITE_P(GenRes, AutomaticDriveComesFromTheBatteryRegisters,
                         ::testing::ValuesIn(kAutomaticDriveComesFromTheBatteryRegistersCases));

struct StepRecordsCarryTheTimesAndGainsCase {
    float measTime, settlingTime;
    uint32_t gain;
    uint8_t senseV;
    int meas, settle, gainI, gainV;
};
const StepRecordsCarryTheTimesAndGainsCase kStepRecordsCarryTheTimesAndGainsCases[] = {
    {0.1f, 0.06f, QXTL_GAIN_NORM, 0, 799, 480, QX_TEST_MEAS_NORM_GAIN, QX_TEST_MEAS_SKIP},
    // 0 s of integration is the code -1; times past 4.096 s saturate.
    {0.0f, 8.0f, QXTL_GAIN_HIGH, 1, 0xFFFF, 32767, QX_TEST_MEAS_HIGH_GAIN, QX_TEST_MEAS_NORM_GAIN},
    {8.0f, 0.0f, QXTL_GAIN_NORM, 1, 32767, 0, QX_TEST_MEAS_NORM_GAIN, QX_TEST_MEAS_NORM_GAIN},
};
using StepRecordsCarryTheTimesAndGains = CaseTest<GenResTest, StepRecordsCarryTheTimesAndGainsCase>;

TEST_P(StepRecordsCarryTheTimesAndGains, Case) {
    const StepRecordsCarryTheTimesAndGainsCase &c = GetParam();
    QxtlGenResistanceInputType in = Auto(c.gain);
    in.measTime = c.measTime;
    in.settlingTime = c.settlingTime;
    in.senseV = c.senseV;
    ASSERT_EQ(RunOnNetwork({10000, 10000, 10000}, Start(in)), QXTL_STATUS_DONE);
    const std::vector<devstub::Call> gen = GenSteps();
    const std::vector<uint8_t> &a = gen.at(0).data;
    EXPECT_EQ(a, [&] {
        std::vector<uint8_t> want = U32Bytes(
            {QX_TEST_FILTER_LPF, QX_TEST_TYPE_AVG, QX_TEST_DRIVE_BOTH, QX_TEST_SIGNAL_DIFF});
        const auto bias = Biases(gen.at(0));
        for (uint8_t b : Le16({0, 0, bias.first, bias.second, c.meas, c.settle})) want.push_back(b);
        for (uint8_t b :
             U32Bytes({uint32_t(c.gainI), uint32_t(c.gainV), uint32_t(c.gainI), uint32_t(c.gainV)}))
            want.push_back(b);
        return want;
    }());
    // The closing step only applies the mid voltage.
    const std::vector<uint8_t> &close = gen.back().data;
    EXPECT_EQ(close[0], QX_TEST_FILTER_NONE);
    EXPECT_EQ(std::vector<uint8_t>(close.begin() + 24, close.end()), [] {
        std::vector<uint8_t> w = Le16({0, 0});
        for (uint8_t b : U32Bytes({4, 4, 4, 4})) w.push_back(b);
        return w;
    }());
}
INSTANTIATE_TEST_SUITE_P(GenRes, StepRecordsCarryTheTimesAndGains,
                         ::testing::ValuesIn(kStepRecordsCarryTheTimesAndGainsCases));

TEST_F(GenResTest, InputsOutOfRangeAreRefusedBeforeTheDeviceIsTouched) {
    struct Case {
        const char *what;
        void (*change)(QxtlGenResistanceInputType &);
    } cases[] = {
        {"voltage mode", [](QxtlGenResistanceInputType &in) { in.voltageMode = 2; }},
        {"manual vCm 0",
         [](QxtlGenResistanceInputType &in) { in.voltageMode = 1, in.vCm = 0, in.vDiff = 2; }},
        {"manual vDiff 151",
         [](QxtlGenResistanceInputType &in) { in.voltageMode = 1, in.vCm = 5, in.vDiff = 151; }},
        {"manual vMid -150.5",
         [](QxtlGenResistanceInputType &in) {
             in.voltageMode = 1, in.vCm = 5, in.vDiff = 5, in.vMid = -150.5f;
         }},
        {"gain", [](QxtlGenResistanceInputType &in) { in.gain = 2; }},
        {"measTime", [](QxtlGenResistanceInputType &in) { in.measTime = 8.01f; }},
        {"settlingTime", [](QxtlGenResistanceInputType &in) { in.settlingTime = -0.1f; }},
        {"battMode", [](QxtlGenResistanceInputType &in) { in.battMode = 3; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QxtlGenResistanceInputType in = Auto();
        c.change(in);
        devstub::ClearCalls();
        EXPECT_EQ(Start(in), QXTL_STATUS_ERROR_INVALID_ARG);
        EXPECT_TRUE(devstub::CallsOf("QxTestLine").empty());
        EXPECT_TRUE(devstub::CallsOf("QxSetRelayState").empty());
    }
}

TEST_F(GenResTest, ManualDriveOutsideTheBatteryWindowMeasuresNothing) {
    QxtlGenResistanceInputType in = Auto();
    in.voltageMode = QXTL_VOLTAGE_MODE_MANUAL;
    in.vMid = -24.0f, in.vCm = 20.0f, in.vDiff = 10.0f;  // -24 + 20 + 5.4 is above 0 V
    ASSERT_EQ(Drain(Start(in)), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().invalidVoltageRange, 1);
    EXPECT_TRUE(GenSteps().empty());
    EXPECT_EQ(Bits(Res().rtg), QXTL_NOT_MEASURED_BITS);
    EXPECT_EQ(Bits(Res().vTcm), QXTL_NOT_MEASURED_BITS);
    ExpectLineAsFound();
}

TEST_F(GenResTest, NearShortBetweenTipAndRingReportsOnlyTheGroundPath) {
    // A manual 2 V differential keeps 100 ohm tip to ring within range;
    // the legs' parallel value (500 kohm) is more than 500 times rtr, so it
    // is reported open, and the legs themselves not measured.
    QxtlGenResistanceInputType in = Auto();
    in.voltageMode = QXTL_VOLTAGE_MODE_MANUAL;
    in.vMid = -24.0f, in.vCm = 10.0f, in.vDiff = 2.0f;
    in.measVI = 1;
    ASSERT_EQ(RunOnNetwork({1.0e6, 1.0e6, 100}, Start(in)), QXTL_STATUS_DONE);
    EXPECT_NEAR(Res().rtr, 100.0, 2.0);
    EXPECT_EQ(Bits(Res().rGnd), QXTL_OPEN_CIRCUIT_BITS);
    EXPECT_EQ(Bits(Res().rtg), QXTL_NOT_MEASURED_BITS);
    EXPECT_EQ(Bits(Res().rrg), QXTL_NOT_MEASURED_BITS);
    // Open legs: the lead voltages are open, the currents the lead
    // currents less the sense path.
    EXPECT_EQ(Bits(Res().vTip), QXTL_OPEN_CIRCUIT_BITS);
    EXPECT_EQ(Res().recommendHighGain, 0);
}

TEST_F(GenResTest, LeadVoltagesWithoutSensingFollowTheOperatingPoint) {
    // Without voltage sensing both leads sit at vMid + vCm, no tip-ring
    // current flows, and vTip = VT0 x (1 + rtg / rTip).
    QxtlGenResistanceInputType in = Auto();
    in.measVI = 1;
    ASSERT_EQ(RunOnNetwork({50000, 80000, 20000}, Start(in)), QXTL_STATUS_DONE);
    const float vt0 = -23.999f + 18.6f;
    EXPECT_NEAR(Res().vTip, vt0 * (1.0 + Res().rtg / RTip()), 0.01);
    EXPECT_NEAR(Res().vRing, vt0 * (1.0 + Res().rrg / RRing()), 0.01);
    EXPECT_NEAR(Res().iTip, -vt0 / RTip() - vt0 / Res().rtg, 1e-6);
    EXPECT_EQ(Bits(Res().iRev), QXTL_NOT_MEASURED_BITS);
    // The swing between the common-mode steps and the forward tip-ring
    // voltage, from the uncorrected currents.
    EXPECT_NEAR(Res().vTcm, 37.2, 0.1);
    // Less the drop over the two feed resistances: tip current 1.75 mA out,
    // ring current 2.39 mA in, 50 ohm each.
    EXPECT_NEAR(Res().vTRfwd, 37.2 - 0.207, 0.01);
}

struct GainAdviceAtNormalGainCase {
    Network net;
    uint8_t advice;
};
const GainAdviceAtNormalGainCase kGainAdviceAtNormalGainCases[] = {{{2.0e6, 2.0e6, 2.0e6}, 1},
                                                                   {{10000, kNone, kNone}, 0}};
using GainAdviceAtNormalGain = CaseTest<GenResTest, GainAdviceAtNormalGainCase>;

TEST_P(GainAdviceAtNormalGain, Case) {
    const GainAdviceAtNormalGainCase &c = GetParam();
    QxtlGenResistanceInputType in = Auto();
    ASSERT_EQ(RunOnNetwork(c.net, Start(in)), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().recommendHighGain, c.advice);
}
INSTANTIATE_TEST_SUITE_P(GenRes, GainAdviceAtNormalGain,
                         ::testing::ValuesIn(kGainAdviceAtNormalGainCases));

TEST_F(GenResTest, RefusedStepEndsWithItsStatusAfterConcluding) {
    QxtlGenResistanceInputType in = Auto();
    QueueStep(QX_TEST_ID_SET_BATTERIES, QX_TEST_STATUS_RESOURCE_NA);
    ASSERT_EQ(Drain(Start(in)), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, uint32_t(QX_TEST_STATUS_RESOURCE_NA));
    EXPECT_EQ(results_.area.error.thermalFaultDetected, 0);
    EXPECT_TRUE(GenSteps().empty());
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).at(0).data, std::vector<uint8_t>({1, 0, 0, 0}));
    ExpectLineAsFound(false);
}

TEST_F(GenResTest, ConcludeTheDeviceKeepsRefusingIsRetriedOnceThenReported) {
    // Every conclude is refused: the error ending sends it twice and ends,
    // instead of starting over until the caller gives up.
    QxtlGenResistanceInputType in = Auto();
    QueueStep(QX_TEST_ID_SET_BATTERIES, QX_TEST_STATUS_RESOURCE_NA);
    ExpectRefusedConcludeSentTwiceThenReported([&] { return Start(in); });
}

TEST_F(GenResTest, ThermalFaultDuringAStepEndsWithTheValuesSoFar) {
    QxtlGenResistanceInputType in = Auto();
    devstub::Reply r;
    r.faultBefore = QX_LINE_EVID_THERM_FLT;
    r.data = std::vector<uint8_t>(16, 0);
    devstub::QueueTestAnswer(QX_TEST_ID_GEN_TEST, r);
    ASSERT_EQ(Drain(Start(in)), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().thermalFaultDetected, 1);
    EXPECT_EQ(Bits(Res().rtg), QXTL_NOT_MEASURED_BITS);
    EXPECT_EQ(GenSteps().size(), 1u);
    ExpectLineAsFound(false);
}

TEST(GenRes, AbortAtAnyEventLeavesTheDeviceAsFound) {
    // Events of a whole run: prepare, mask read, three register reads,
    // batteries, five general steps, conclude.
    ExpectEveryAbortLeavesLineAsFound<GenResBench>(
        12, [](GenResBench &t) { return t.Start(GenResBench::Auto(QXTL_GAIN_NORM, 1)); });
}

}  // namespace
}  // namespace brixtest_tests
