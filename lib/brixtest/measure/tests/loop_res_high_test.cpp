// Loop resistance at high metallic voltage (test 308): the battery window
// and the four steps' drive, the resistances from the change of voltage
// over the change of current, saturation, the boost battery, thermal
// faults, refusals and the device left as found.
#include "dc_fixture.h"

namespace brixtest_tests {
namespace {

constexpr uint32_t kNm = QXTL_NOT_MEASURED_BITS;
constexpr uint32_t kOpenBits = QXTL_OPEN_CIRCUIT_BITS;

class LoopHighBench : public DcBench {
  public:
    QxtlStatusType Start(float zenerV, float vDiffMax, uint8_t senseV = 0,
                         float rtg = QXTL_OPEN_CIRCUIT, float rrg = QXTL_OPEN_CIRCUIT,
                         uint32_t recordId = QXTL_TID_4ELE_RES_CTL, bool withRecord = true) {
        four_ = {};
        four_.testId = recordId;
        auto &r = *reinterpret_cast<Qxtl4ElementResCtlResultsType *>(four_.area.bytes);
        r.rtg = rtg;
        r.rrg = rrg;
        in_ = {zenerV, vDiffMax, senseV, {}, withRecord ? &four_ : nullptr};
        return Run(QXTL_TID_LOOP_RES_HIGH, nullptr, &in_);
    }
    const QxtlLoopResHighResultsType &Res() const {
        return *reinterpret_cast<const QxtlLoopResHighResultsType *>(results_.area.bytes);
    }
    // The four measuring steps' codes {iA, vA, iB, vB}.
    void Steps4(std::initializer_list<std::array<int, 4>> steps) {
        for (const auto &c : steps)
            QueueStep(QX_TEST_ID_GEN_TEST, 0, Le16({c[0], 0, c[1], 0, c[2], 0, c[3], 0}));
    }
    // Currents of 4000 and 12000 codes at high gain (0.488 mA, 1.465 mA),
    // out of lead A and into lead B forward, the other way reversed.
    void SymmetricCurrents() {
        Steps4({{4000, 0, -4000, 0},
                {12000, 0, -12000, 0},
                {-4000, 0, 4000, 0},
                {-12000, 0, 12000, 0}});
    }
    BrixTestResults four_{};
    QxtlLoopResHighInputType in_{};
};
using LoopHighTest = BenchTest<LoopHighBench>;

// High battery -47.998 V, no adjustment, no DC parameter: mid code
// -7864 x 200 / 300 = -5242.67 (-23.999 V), headroom 5.3999 V, room above a
// 6.2 V zener 47.998 - 5.3999 - 6.2 = 36.398 V, so vDelta 36.398 V and the
// high voltage 42.598 V; codes 1354 and 9306, each lead driven half of it
// from the mid code -5243.
TEST_F(LoopHighTest, StepsDriveTheTwoVoltagesInBothPolaritiesFromTheBatteryWindow) {
    SymmetricCurrents();
    ASSERT_EQ(Drain(Start(6.2f, 150.0f)), QXTL_STATUS_DONE);
    EXPECT_NEAR(Res().vDelta, 36.398144f, 2e-5);
    const std::vector<devstub::Call> gen = GenSteps();
    ASSERT_EQ(gen.size(), 4u);
    EXPECT_EQ(Biases(gen[0]), std::make_pair(-4566, -5920));
    EXPECT_EQ(Biases(gen[1]), std::make_pair(-590, -9896));
    EXPECT_EQ(Biases(gen[2]), std::make_pair(-5920, -4566));
    EXPECT_EQ(Biases(gen[3]), std::make_pair(-9896, -590));
    // Averages through the low-pass filter, 100 ms after 60 ms of settling,
    // currents at high gain, voltages skipped without senseV.
    const std::vector<uint8_t> &a = gen[0].data;
    EXPECT_EQ(
        std::vector<uint8_t>(a.begin(), a.begin() + 16),
        U32Bytes({QX_TEST_FILTER_LPF, QX_TEST_TYPE_AVG, QX_TEST_DRIVE_BOTH, QX_TEST_SIGNAL_DIFF}));
    EXPECT_EQ(std::vector<uint8_t>(a.begin() + 24, a.end()), [] {
        std::vector<uint8_t> w = Le16({799, 480});
        for (uint8_t b : U32Bytes({3, 4, 3, 4})) w.push_back(b);
        return w;
    }());
    EXPECT_EQ(Steps(QX_TEST_ID_SET_BATTERIES).at(0).data, U32Bytes({0, QX_BS_HIGH}));
    EXPECT_EQ(Steps(QX_TEST_ID_SET_BATTERIES).size(), 1u);
    ExpectLineAsFound(false);
}

// The currents are code x 0.1 / 819200 A; without senseV each lead's
// voltage is its drive less the drop over rFeedTotal (50 ohm). Forward:
// (42.598 - 6.2) - 2 x 50 x (1.4648 - 0.4883) mA = 36.3005 V over
// 0.97656 mA, 37171.7 ohm; with a tip-ground path of 200 kohm the current
// into it, (18.199 - 0.0488) V / 200 kohm, is taken out: 40979.9 ohm.
// Reversed with ring-ground 300 kohm: 39626.7 ohm.
struct ResistancesCase {
    const char *line;
    float rtg, rrg;
    uint8_t senseV;
    float rtr, rrt;
};
const ResistancesCase kResistancesCases[] = {
    {"no ground paths", QXTL_OPEN_CIRCUIT, QXTL_OPEN_CIRCUIT, 0, 37171.699f, 37171.699f},
    {"ground paths taken out", 200000.0f, 300000.0f, 0, 40979.934f, 39626.684f},
    // Sensed: the voltage codes (500 and 1800 codes of 12.2 mV a lead,
    // the other lead the opposite) give 2 x 1300 codes over 12000 - 4000
    // current codes: 32500 ohm.
    {"sensed voltages", QXTL_OPEN_CIRCUIT, QXTL_OPEN_CIRCUIT, 1, 32500.0f, 32500.0f},
};
using Resistances = CaseTest<LoopHighTest, ResistancesCase>;

TEST_P(Resistances, FromTheChangeOfVoltageOverTheChangeOfCurrent) {
    const ResistancesCase &c = GetParam();
    SCOPED_TRACE(c.line);
    Steps4({{4000, 500, -4000, -500},
            {12000, 1800, -12000, -1800},
            {-4000, -500, 4000, 500},
            {-12000, -1800, 12000, 1800}});
    ASSERT_EQ(Drain(Start(6.2f, 150.0f, c.senseV, c.rtg, c.rrg)), QXTL_STATUS_DONE);
    EXPECT_NEAR(Res().rtr_high, c.rtr, c.rtr * 2e-6);
    EXPECT_NEAR(Res().rrt_high, c.rrt, c.rrt * 2e-6);
    EXPECT_EQ(Res().faultDetected, 0);
    EXPECT_EQ(Res().invalidVoltageRange, 0);
    EXPECT_EQ(GenSteps().at(0).data[32], c.senseV ? QX_TEST_MEAS_NORM_GAIN : QX_TEST_MEAS_SKIP);
}
INSTANTIATE_TEST_SUITE_P(LoopHigh, Resistances, ::testing::ValuesIn(kResistancesCases));

struct MarkersCase {
    const char *why;
    std::vector<std::array<int, 4>> steps;
    uint32_t rtr, rrt;  // bit patterns, or 0 for a value
    uint8_t faultDetected;
};
const MarkersCase kMarkersCases[] = {
    // A current above 22938 codes in a forward step: tip-ring saturated.
    {"forward saturated",
     {{4000, 0, -4000, 0}, {23000, 0, -12000, 0}, {-4000, 0, 4000, 0}, {-12000, 0, 12000, 0}},
     kNm,
     0,
     1},
    {"reversed saturated",
     {{4000, 0, -4000, 0}, {12000, 0, -12000, 0}, {-4000, 0, 23000, 0}, {-12000, 0, 12000, 0}},
     0,
     kNm,
     1},
    // The same current at both voltages: no resistance to see, open.
    {"no change of current",
     {{4000, 0, -4000, 0}, {4000, 0, -4000, 0}, {-4000, 0, 4000, 0}, {-4000, 0, 4000, 0}},
     kOpenBits,
     kOpenBits,
     0},
    // The current falling as the voltage rises: a negative value, open.
    {"negative",
     {{12000, 0, -12000, 0}, {4000, 0, -4000, 0}, {-4000, 0, 12000, 0}, {-12000, 0, 4000, 0}},
     kOpenBits,
     kOpenBits,
     0},
};
using Markers = CaseTest<LoopHighTest, MarkersCase>;

TEST_P(Markers, ForWhatCannotBeMeasured) {
    const MarkersCase &c = GetParam();
    SCOPED_TRACE(c.why);
    for (const auto &s : c.steps)
        QueueStep(QX_TEST_ID_GEN_TEST, 0, Le16({s[0], 0, s[1], 0, s[2], 0, s[3], 0}));
    ASSERT_EQ(Drain(Start(6.2f, 150.0f)), QXTL_STATUS_DONE);
    // A value where no marker is named: the other pair of steps' value.
    const auto expect = [](float got, uint32_t want) {
        if (want != 0) {
            EXPECT_EQ(Bits(got), want);
        } else {
            EXPECT_NEAR(got, 37171.699f, 0.1f);
        }
    };
    expect(Res().rtr_high, c.rtr);
    expect(Res().rrt_high, c.rrt);
    EXPECT_EQ(Res().faultDetected, c.faultDetected);
}
INSTANTIATE_TEST_SUITE_P(LoopHigh, Markers, ::testing::ValuesIn(kMarkersCases));

// A leg to ground of 0 ohm cannot correct the current: the resistance is
// not known, rather than the 0 ohm that dividing by it would give.
TEST_F(LoopHighTest, AZeroLegToGroundLeavesTheResistanceUnknown) {
    SymmetricCurrents();
    ASSERT_EQ(Drain(Start(6.2f, 150.0f, 0, 0.0f, 300000.0f)), QXTL_STATUS_DONE);
    EXPECT_EQ(Bits(Res().rtr_high), kNm);
    EXPECT_NEAR(Res().rrt_high, 39626.684f, 0.1f);
}

// Less than 2 V of room above the zener at the high battery: the boost
// battery (24 V here): mid (3932 - 7864) x 200 / 300 = -2621.3, headroom
// 5 + 0.05 x 47.998 = 7.4 V, room 24 + 47.998 - 14.8 - 42 = 15.197 V. It is
// switched in for the steps and out again before the conclude.
TEST_F(LoopHighTest, TooLittleRoomAtTheHighBatteryUsesTheBoostBattery) {
    devstub::Reply lc;
    // Word 2: low battery -3932 | high battery -7864 << 16; word 3: 3932.
    lc.data = U32Bytes({0, 0, 0xE148F0A4u, 3932, 0, 0});
    devstub::QueueLoopCondAnswer(lc);
    SymmetricCurrents();
    ASSERT_EQ(Drain(Start(42.0f, 150.0f)), QXTL_STATUS_DONE);
    EXPECT_NEAR(Res().vDelta, 15.197266f, 2e-5);
    const std::vector<devstub::Call> gen = GenSteps();
    ASSERT_EQ(gen.size(), 4u);
    EXPECT_EQ(Biases(gen[0]), std::make_pair(1966, -7208));
    EXPECT_EQ(Biases(gen[1]), std::make_pair(3626, -8868));
    const std::vector<devstub::Call> batteries = Steps(QX_TEST_ID_SET_BATTERIES);
    ASSERT_EQ(batteries.size(), 2u);
    EXPECT_EQ(batteries[0].data, U32Bytes({QX_BATT_MODE_EN, QX_BS_HIGH}));
    EXPECT_EQ(batteries[1].data, U32Bytes({QX_BATT_MODE_DIS, QX_BS_HIGH}));
    ExpectLineAsFound(false);
}

TEST_F(LoopHighTest, NoRoomForAPositiveDeltaMeasuresNothing) {
    struct Case {
        const char *why;
        float zenerV, vDiffMax;
    } cases[] = {{"vDiffMax at the zener", 6.2f, 6.2f},
                 {"zener beyond the battery", 60.0f, 150.0f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        LoopHighBench t;
        ASSERT_EQ(t.Drain(t.Start(c.zenerV, c.vDiffMax)), QXTL_STATUS_DONE);
        EXPECT_EQ(t.Res().invalidVoltageRange, 1);
        EXPECT_EQ(Bits(t.Res().rtr_high), kNm);
        EXPECT_EQ(Bits(t.Res().rrt_high), kNm);
        EXPECT_EQ(Bits(t.Res().vDelta), kNm);
        EXPECT_TRUE(t.GenSteps().empty());
        t.ExpectLineAsFound(false);
    }
}

TEST_F(LoopHighTest, InputsOutOfRangeAndAMissingRecordAreRefused) {
    struct Case {
        const char *what;
        float zenerV, vDiffMax;
        uint32_t recordId;
        bool withRecord;
        QxtlStatusType status;
    } cases[] = {
        {"zener below 0", -0.1f, 150, 300, true, QXTL_STATUS_ERROR_INVALID_ARG},
        {"zener above 150", 150.1f, 150, 300, true, QXTL_STATUS_ERROR_INVALID_ARG},
        {"vDiffMax above 150", 6.2f, 150.5f, 300, true, QXTL_STATUS_ERROR_INVALID_ARG},
        {"no record", 6.2f, 150, 300, false, QXTL_STATUS_ERROR_INVALID_ARG},
        {"test 100's record", 6.2f, 150, 100, true, QXTL_STATUS_ERROR_INVALID_ARG},
        {"limits", 0.0f, 150, 300, true, QXTL_STATUS_RUNNING},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LoopHighBench t;
        EXPECT_EQ(t.Start(c.zenerV, c.vDiffMax, 0, QXTL_OPEN_CIRCUIT, QXTL_OPEN_CIRCUIT, c.recordId,
                          c.withRecord),
                  c.status);
        if (c.status != QXTL_STATUS_RUNNING) {
            EXPECT_TRUE(CallNames().empty());
        }
    }
}

// A thermal fault before any measuring step: the test gives the relays and
// the sense gain back and ends with the resistances not measured. (They
// are not computed as open circuits from codes that were never measured.)
TEST_F(LoopHighTest, ThermalFaultBeforeTheStepsLeavesTheResistancesNotMeasured) {
    devstub::Reply r;
    r.faultBefore = QX_LINE_EVID_THERM_FLT;
    devstub::QueueTestAnswer(QX_TEST_ID_SET_BATTERIES, r);
    ASSERT_EQ(Drain(Start(6.2f, 150.0f)), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().thermalFaultDetected, 1);
    EXPECT_EQ(Bits(Res().rtr_high), kNm);
    EXPECT_EQ(Bits(Res().rrt_high), kNm);
    EXPECT_TRUE(GenSteps().empty());
    EXPECT_EQ(Steps(QX_TEST_ID_SET_SENSE_GAIN_BRIX).size(), 1u);
    ExpectLineLeft(QX_LINE_DISCONNECT);
}

// During a measuring step: the step is concluded with the abort record,
// then the test mode once more normally; DONE with the fault and nothing
// solved.
TEST_F(LoopHighTest, ThermalFaultDuringAStepConcludesAndEndsDone) {
    QueueStep(QX_TEST_ID_GEN_TEST, 0, Le16({4000, 0, 0, 0, -4000, 0, 0, 0}));
    devstub::Reply r;
    r.faultBefore = QX_LINE_EVID_THERM_FLT;
    devstub::QueueTestAnswer(QX_TEST_ID_GEN_TEST, r);
    ASSERT_EQ(Drain(Start(6.2f, 150.0f)), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().thermalFaultDetected, 1);
    EXPECT_EQ(Bits(Res().rtr_high), kNm);
    EXPECT_EQ(GenSteps().size(), 2u);
    const std::vector<devstub::Call> concludes = Steps(QX_TEST_ID_CONCLUDE);
    ASSERT_EQ(concludes.size(), 2u);
    EXPECT_EQ(concludes[0].data, std::vector<uint8_t>({1, 0, 0, 0}));
    EXPECT_EQ(concludes[1].data, std::vector<uint8_t>({0, 0, 0, 0}));
    ExpectLineLeft(QX_LINE_DISCONNECT);
}

TEST_F(LoopHighTest, ARefusedStepEndsTheTestAtOnceALeadOutOfRangeDoesNot) {
    struct Case {
        uint32_t status;
        QxtlStatusType result;
    } cases[] = {{QX_TEST_STATUS_NO_CONVERGENCE, QXTL_STATUS_ERROR_QX_TEST},
                 {QX_TEST_STATUS_IA_OOR, QXTL_STATUS_DONE}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        LoopHighBench t;
        t.QueueStep(QX_TEST_ID_GEN_TEST, c.status);
        EXPECT_EQ(t.Drain(t.Start(6.2f, 150.0f)), c.result);
        if (c.result == QXTL_STATUS_ERROR_QX_TEST) {
            EXPECT_EQ(t.results_.area.error.errorCode, c.status);
        }
        t.ExpectLineAsFound(false);
    }
}

TEST(LoopHigh, AbortAtAnyEventLeavesTheDeviceAsFound) {
    ExpectEveryAbortLeavesLineAsFound<LoopHighBench>(
        14, [](LoopHighBench &t) { return t.Start(6.2f, 150.0f); }, false);
}

}  // namespace
}  // namespace brixtest_tests
