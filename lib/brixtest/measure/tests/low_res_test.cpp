// Very low resistance (test 1001) and three-element resistance (test 5,
// which runs the general and the very low resistance measurements nested).
#include "dc_fixture.h"

namespace brixtest_tests {
namespace {

constexpr uint32_t kNm = QXTL_NOT_MEASURED_BITS;
constexpr uint32_t kOpenBits = QXTL_OPEN_CIRCUIT_BITS;
constexpr uint32_t kHardBits = QXTL_HARD_FAULT_BITS;

// The measurement centres the leads within the battery window; without a
// positive battery the window ends at 0 V, so these lines have one of 24 V
// (code 3932).
constexpr int16_t kPositiveBatteryCode = 3932;

class LowResBench : public DcBench {
  public:
    LowResBench() {
        SetBatteries(kHighBatteryCode, kLowBatteryCode, kPositiveBatteryCode);
        // The measurement leaves the test bias and lead selection registers
        // of IntrTest (0x3E, 0x43) as it last wrote them; nothing records
        // them for a restore.
        unrestoredPages_ = {0x3E, 0x43};
    }
    static QxtlVeryLowResistanceInputType Input(uint8_t senseV = 1, uint8_t reverse = 0) {
        QxtlVeryLowResistanceInputType in{};
        in.reverse = reverse;
        in.senseV = senseV;
        in.vTip = in.vRing = QXTL_VOLTAGE_NOT_MEASURED;
        in.measTime = 0.1f;
        return in;
    }
    // Starts the test on its own copy of the input record, which stays in
    // place for the whole run.
    QxtlStatusType Start(const QxtlVeryLowResistanceInputType &in) {
        in_ = in;
        return Run(QXTL_TID_3ELE_LOW_RES, nullptr, &in_);
    }
    const QxtlVeryLowResistanceResultsType &Res() const {
        return *reinterpret_cast<const QxtlVeryLowResistanceResultsType *>(results_.area.bytes);
    }
    void Vdc(int code, uint32_t status = QX_TEST_STATUS_SUCCESS) {
        QueueStep(QX_TEST_ID_OPEN_VDC, status, Le16({code, 0, 0, 0, 0, 0, 0, 0}));
    }
    std::vector<std::vector<uint16_t>> Writes() const {
        std::vector<std::vector<uint16_t>> out;
        for (const auto &c : devstub::CallsOf("QxLowLevelCmd16"))
            if (c.args[0] == QX_LOWLEV_PAGE_WR) out.push_back(Words(c));
        return out;
    }
    QxtlVeryLowResistanceInputType in_{};
};
using LowResTest = BenchTest<LowResBench>;

struct LowResistanceLinesAreSolvedCase {
    const char *line;
    Network net;
    uint8_t senseV, reverse;
    double rtg, rrg, rtr, rrt, rGnd;
};
const LowResistanceLinesAreSolvedCase kLowResistanceLinesAreSolvedCases[] = {
    // Tip and ring shorted: only the (open) ground path besides rtr.
    {"tip to ring 10 ohm",
     {kNone, kNone, 10, 3, -2},
     1,
     1,
     Marker(kNm),
     Marker(kNm),
     10,
     10,
     Marker(kOpenBits)},
    {"tip to ground 20 ohm",
     {20, kNone, kNone, 0, 0},
     0,
     0,
     20,
     Marker(kOpenBits),
     Marker(kOpenBits),
     Marker(kNm),
     Marker(kNm)},
    {"three low elements", {30, 40, 300, -5, 4}, 0, 0, 30, 40, 300, Marker(kNm), Marker(kNm)},
};
using LowResistanceLinesAreSolved = CaseTest<LowResTest, LowResistanceLinesAreSolvedCase>;

TEST_P(LowResistanceLinesAreSolved, Case) {
    const LowResistanceLinesAreSolvedCase &c = GetParam();
    SCOPED_TRACE(c.line);
    QxtlVeryLowResistanceInputType in = Input(c.senseV, c.reverse);
    ASSERT_EQ(RunOnNetwork(c.net, Start(in)), QXTL_STATUS_DONE);
    ExpectResistance(Res().rtg, c.rtg, "rtg");
    ExpectResistance(Res().rrg, c.rrg, "rrg");
    ExpectResistance(Res().rtr, c.rtr, "rtr");
    ExpectResistance(Res().rrt, c.rrt, "rrt");
    ExpectResistance(Res().rGnd, c.rGnd, "rGnd");
    EXPECT_EQ(Res().outOfRange, 0);
    // No saturation and no thermal fault: no voltage step, the leads
    // centred on 0 V and driven 2 V around it.
    EXPECT_TRUE(Steps(QX_TEST_ID_OPEN_VDC).empty());
    const std::vector<devstub::Call> gen = GenSteps();
    ASSERT_EQ(gen.size(), c.reverse ? 4u : 3u);
    EXPECT_EQ(Biases(gen[0]), std::make_pair(437, -437));  // 2 V x 32768 / 150 = 436.9
    EXPECT_EQ(Biases(gen.back()), std::make_pair(-437, -437));
    EXPECT_EQ(gen[0].data[26] | (gen[0].data[27] << 8), 480);  // 60 ms settling
    EXPECT_EQ(Res().vTip, 0.0f);
    ExpectLineAsFound(false);
}
INSTANTIATE_TEST_SUITE_P(LowRes, LowResistanceLinesAreSolved,
                         ::testing::ValuesIn(kLowResistanceLinesAreSolvedCases));

TEST_F(LowResTest, SaturatedCommonModeCentresOnTheMeasuredVoltage) {
    // The earlier run saturated tip in common mode and knew no tip voltage:
    // one open-circuit reading of tip (-1638 codes: -19.9951 V) centres both
    // leads on it.
    QxtlVeryLowResistanceInputType in = Input();
    in.cmSatA = 1;
    Vdc(-1638);
    ASSERT_EQ(RunOnNetwork({20, kNone, kNone, 0, 0, -20.0}, Start(in)), QXTL_STATUS_DONE);
    const std::vector<devstub::Call> vdc = Steps(QX_TEST_ID_OPEN_VDC);
    ASSERT_EQ(vdc.size(), 1u);
    EXPECT_EQ(vdc[0].data[8], QX_TEST_TIP);
    EXPECT_EQ(vdc[0].data[4], 200);
    // Centre -19.9951 V: forward biases -17.9951 and -21.9951 V.
    EXPECT_EQ(Biases(GenSteps().at(0)), std::make_pair(-3931, -4805));
    EXPECT_FLOAT_EQ(Res().vTip, -1638 * 400.0f / 32768.0f);
    EXPECT_FLOAT_EQ(Res().vRing, Res().vTip);
    EXPECT_NEAR(Res().rtg, 20.0, 0.4);
}

TEST_F(LowResTest, ThermalFaultOfTheEarlierRunProbesTheLeadsFirst) {
    QxtlVeryLowResistanceInputType in = Input();
    in.thermFlt = 1;
    Vdc(-1638);
    Vdc(-1638);
    ASSERT_EQ(RunOnNetwork({20, 20, kNone, 0, 0, -20.0, -20.0}, Start(in)), QXTL_STATUS_DONE);
    EXPECT_EQ(Steps(QX_TEST_ID_OPEN_VDC).size(), 2u);
    // Probe biases written, then the lead selection, then the measuring
    // biases; the probe step settles 10 ms.
    const std::vector<std::vector<uint16_t>> w = Writes();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0][0], 0x3E81);
    EXPECT_EQ(w[1], std::vector<uint16_t>({0x4380, 0x3000}));
    EXPECT_EQ(w[2][0], 0x3E81);
    const std::vector<devstub::Call> gen = GenSteps();
    ASSERT_EQ(gen.size(), 4u);
    EXPECT_EQ(gen[0].data[26], 80);
    EXPECT_NEAR(Res().rtg, 20.0, 0.4);
    EXPECT_NEAR(Res().rrg, 20.0, 0.4);
}

// What cannot be measured is reported with markers, and the line is left as
// the test leaves it: once its measuring steps have set the line to testing,
// the line disconnected and the batteries switched back (the second battery
// step), before or without them as it was found.
struct MarkersForWhatCannotBeMeasuredCase {
    const char *why;
    void (*queue)(LowResBench &);
    void (*input)(QxtlVeryLowResistanceInputType &);
    uint8_t outOfRange;
    uint32_t rtg, rrg, rtr, iTip;
    size_t genSteps;
    uint32_t lineState;  // the line state the test leaves
    size_t batterySteps;
};
constexpr uint32_t kAsFound = QX_LINE_STANDBY;
const MarkersForWhatCannotBeMeasuredCase kMarkersForWhatCannotBeMeasuredCases[] = {
    // A centre voltage of +20 V leaves no headroom below the 24 V limit.
    {"outside the battery window", [](LowResBench &) {},
     [](QxtlVeryLowResistanceInputType &in) { in.vTip = in.vRing = 20.0f; }, 1, kNm, kNm, kNm, kNm,
     0, kAsFound, 0},
    {"voltage step out of range", [](LowResBench &t) { t.Vdc(0, QX_TEST_STATUS_VOUT_OOR); },
     [](QxtlVeryLowResistanceInputType &in) { in.cmSatB = 1; }, 0, kNm, kNm, kNm, kNm, 0, kAsFound,
     0},
    // The line is testing when the lead current is out of range: it is
    // disconnected and the batteries switched back, and nothing is solved.
    {"lead current out of range",
     [](LowResBench &t) { t.QueueStep(QX_TEST_ID_GEN_TEST, QX_TEST_STATUS_IA_OOR); },
     [](QxtlVeryLowResistanceInputType &) {}, 1, kNm, kNm, kNm, kNm, 1, QX_LINE_DISCONNECT, 2},
    {"ring lead current out of range in the last step",
     [](LowResBench &t) {
         for (int i = 0; i < 2; ++i) t.QueueStep(QX_TEST_ID_GEN_TEST, 0);
         t.QueueStep(QX_TEST_ID_GEN_TEST, QX_TEST_STATUS_IB_OOR);
     },
     [](QxtlVeryLowResistanceInputType &) {}, 1, kNm, kNm, kNm, kNm, 3, QX_LINE_DISCONNECT, 2},
    // Both legs saturated in common mode: markers, nothing solved.
    {"both legs saturated",
     [](LowResBench &t) {
         for (int i = 0; i < 3; ++i)
             t.QueueStep(QX_TEST_ID_GEN_TEST, 0, Le16({30000, 0, 0, 0, -30000, 0, 0, 0}));
     },
     [](QxtlVeryLowResistanceInputType &) {}, 0, kHardBits, kHardBits, kNm, kNm, 3,
     QX_LINE_DISCONNECT, 2},
    // Only tip saturated in common mode (forward, upper and lower steps):
    // the tip leg is a hard fault, the tip-ring path and the ring leg
    // are not measured, and tip's foreign current is the leg's marker
    // although the tip-ring current is unknown.
    {"tip leg saturated",
     [](LowResBench &t) {
         t.QueueStep(QX_TEST_ID_GEN_TEST, 0, Le16({100, 0, 0, 0, -100, 0, 0, 0}));
         t.QueueStep(QX_TEST_ID_GEN_TEST, 0, Le16({30000, 0, 100, 0, 50, 0, 0, 0}));
         t.QueueStep(QX_TEST_ID_GEN_TEST, 0, Le16({-30000, 0, 0, 0, -50, 0, 0, 0}));
     },
     [](QxtlVeryLowResistanceInputType &) {}, 0, kHardBits, kNm, kNm, kHardBits, 3,
     QX_LINE_DISCONNECT, 2},
};
using MarkersForWhatCannotBeMeasured = CaseTest<LowResTest, MarkersForWhatCannotBeMeasuredCase>;

TEST_P(MarkersForWhatCannotBeMeasured, Case) {
    const MarkersForWhatCannotBeMeasuredCase &c = GetParam();
    SCOPED_TRACE(c.why);
    QxtlVeryLowResistanceInputType in = Input();
    c.input(in);
    c.queue(*this);
    ASSERT_EQ(Drain(Start(in)), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().outOfRange, c.outOfRange);
    EXPECT_EQ(Bits(Res().rtg), c.rtg);
    EXPECT_EQ(Bits(Res().rrg), c.rrg);
    EXPECT_EQ(Bits(Res().rtr), c.rtr);
    EXPECT_EQ(Bits(Res().iTip), c.iTip);
    EXPECT_EQ(GenSteps().size(), c.genSteps);
    const std::vector<devstub::Call> batteries = Steps(QX_TEST_ID_SET_BATTERIES);
    ASSERT_EQ(batteries.size(), c.batterySteps);
    if (c.batterySteps == 2) {
        EXPECT_EQ(batteries[1].data, U32Bytes({QX_BATT_MODE_DIS, QX_BS_HIGH}));
    }
    ExpectLineLeft(c.lineState);
}
INSTANTIATE_TEST_SUITE_P(LowRes, MarkersForWhatCannotBeMeasured,
                         ::testing::ValuesIn(kMarkersForWhatCannotBeMeasuredCases));

// A conclude answered with a lead current out of range is sent once more,
// then the test ends with that status, instead of concluding again and
// again.
using ConcludeAnsweredWithALeadCurrentOutOfRange = CaseTest<LowResTest, uint32_t>;

TEST_P(ConcludeAnsweredWithALeadCurrentOutOfRange, IsRetriedOnceThenReported) {
    ExpectRefusedConcludeSentTwiceThenReported([&] { return Start(Input()); }, GetParam());
}
INSTANTIATE_TEST_SUITE_P(LowRes, ConcludeAnsweredWithALeadCurrentOutOfRange,
                         ::testing::Values(QX_TEST_STATUS_IA_OOR, QX_TEST_STATUS_IB_OOR));

TEST_F(LowResTest, InputsAreCheckedBeforeTheDeviceIsTouched) {
    struct Case {
        float vTip, measTime;
        QxtlStatusType status;
    } cases[] = {{QXTL_OPEN_CIRCUIT, 0.1f, QXTL_STATUS_ERROR_INVALID_ARG},
                 {QXTL_VOLTAGE_NOT_MEASURED, -0.1f, QXTL_STATUS_ERROR_INVALID_ARG},
                 {QXTL_VOLTAGE_NOT_MEASURED, 8.01f, QXTL_STATUS_ERROR_INVALID_ARG},
                 {QXTL_VOLTAGE_NOT_MEASURED, 8.0f, QXTL_STATUS_RUNNING}};
    for (const Case &c : cases) {
        QxtlVeryLowResistanceInputType in = Input();
        in.vTip = c.vTip;
        in.measTime = c.measTime;
        devstub::ClearCalls();
        EXPECT_EQ(Start(in), c.status);
        EXPECT_EQ(Steps(QX_TEST_ID_PREPARE).size(), c.status == QXTL_STATUS_RUNNING ? 1u : 0u);
    }
}

TEST_F(LowResTest, ThermalFaultDuringTheStepsConcludesAndReportsIt) {
    QxtlVeryLowResistanceInputType in = Input();
    devstub::Reply r;
    r.faultBefore = QX_LINE_EVID_THERM_FLT;
    r.data = std::vector<uint8_t>(16, 0);
    devstub::QueueTestAnswer(QX_TEST_ID_GEN_TEST, r);
    ASSERT_EQ(Drain(Start(in)), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().newThermalFaultDetected, 1);
    EXPECT_EQ(Bits(Res().rtr), kNm);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).at(0).data, std::vector<uint8_t>({1, 0, 0, 0}));
    ExpectLineAsFound(false);
}

// The disconnect after the measuring steps refused: the line is still
// driven in testing, so the run ends with the refusal and the restore puts
// the line state found back, never done on the driven line.
TEST_F(LowResTest, RefusedDisconnectAfterTheStepsGivesTheLineBack) {
    devstub::FailCall("QxSetLineState", QX_STATUS_FAILURE, 2);
    EXPECT_EQ(RunOnNetwork({kNone, kNone, 100, 0, 0}, Start(Input())),
              QXTL_STATUS_ERROR_QX_GENERAL);
    EXPECT_EQ(results_.area.error.errorCode, static_cast<uint32_t>(QX_STATUS_FAILURE));
    ExpectLineAsFound();
}

TEST(LowRes, AbortAtAnyEventLeavesTheDeviceAsFound) {
    QxtlVeryLowResistanceInputType in = LowResBench::Input(1, 1);
    in.thermFlt = 1;
    ExpectEveryAbortLeavesLineAsFound<LowResBench>(
        18, [&](LowResBench &t) { return t.Start(in); }, false);
}

class ThreeElementBench : public DcBench {
  public:
    ThreeElementBench() {
        SetBatteries(kHighBatteryCode, kLowBatteryCode, kPositiveBatteryCode);
        // The measurement leaves the test bias and lead selection registers
        // of IntrTest (0x3E, 0x43) as it last wrote them; nothing records
        // them for a restore.
        unrestoredPages_ = {0x3E, 0x43};
    }
    QxtlStatusType Start(uint8_t impedance, uint8_t frgnVi = 0) {
        in_ = {impedance, frgnVi};
        return Run(QXTL_TID_3ELE_RES, nullptr, &in_);
    }
    const Qxtl3ElementResistanceResultsType &Res() const {
        return *reinterpret_cast<const Qxtl3ElementResistanceResultsType *>(results_.area.bytes);
    }
    Qxtl3ElementResistanceInputType in_{};
};
using ThreeElementTest = BenchTest<ThreeElementBench>;

struct SecondStageOnlyAfterSaturationAtNormalGainCase {
    const char *line;
    Network net;
    uint8_t impedance;
    bool secondStage;
    double rtg, rrg, rtr, rGnd;
};
const SecondStageOnlyAfterSaturationAtNormalGainCase
    kSecondStageOnlyAfterSaturationAtNormalGainCases[] = {
        {"no saturation", {50000, 80000, 20000}, 0, false, 50000, 80000, 20000, Marker(kNm)},
        // 20 ohm tip to ring saturates the forward step; the very low
        // resistance stage measures it, the legs give way to an open rGnd.
        {"tip-ring short",
         {kNone, kNone, 20},
         0,
         true,
         Marker(kNm),
         Marker(kNm),
         20,
         Marker(kOpenBits)},
        {"low tip to ground",
         {15, kNone, kNone},
         0,
         true,
         15,
         Marker(kOpenBits),
         Marker(kOpenBits),
         Marker(kNm)},
        // At high gain the saturated path stays a hard fault, and with it
        // the open legs give way to an open ground path.
        {"tip-ring short at high gain",
         {kNone, kNone, 20},
         1,
         false,
         Marker(kNm),
         Marker(kNm),
         Marker(kHardBits),
         Marker(kOpenBits)},
};
using SecondStageOnlyAfterSaturationAtNormalGain =
    CaseTest<ThreeElementTest, SecondStageOnlyAfterSaturationAtNormalGainCase>;

TEST_P(SecondStageOnlyAfterSaturationAtNormalGain, Case) {
    const SecondStageOnlyAfterSaturationAtNormalGainCase &c = GetParam();
    SCOPED_TRACE(c.line);
    ASSERT_EQ(RunOnNetwork(c.net, Start(c.impedance)), QXTL_STATUS_DONE);
    ExpectResistance(Res().rtg, c.rtg, "rtg");
    ExpectResistance(Res().rrg, c.rrg, "rrg");
    ExpectResistance(Res().rtr, c.rtr, "rtr");
    ExpectResistance(Res().rGnd, c.rGnd, "rGnd");
    EXPECT_EQ(devstub::CallsOf("QxGetLoopCond").size(), c.secondStage ? 1u : 0u);
    EXPECT_EQ(GenSteps().size(), c.secondStage ? 7u : 4u);
    // One prepare and one conclude: the nested runs leave both to test 5.
    EXPECT_EQ(Steps(QX_TEST_ID_PREPARE).size(), 1u);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
    EXPECT_EQ(Res().thermalFaultDetected, 0);
    ExpectLineAsFound(false);
}
INSTANTIATE_TEST_SUITE_P(ThreeElement, SecondStageOnlyAfterSaturationAtNormalGain,
                         ::testing::ValuesIn(kSecondStageOnlyAfterSaturationAtNormalGainCases));

using LeadVoltagesOnlyWhenAsked = CaseTest<ThreeElementTest, uint8_t>;

TEST_P(LeadVoltagesOnlyWhenAsked, Case) {
    const uint8_t frgnVi = GetParam();
    ASSERT_EQ(RunOnNetwork({50000, 80000, 20000}, Start(0, frgnVi)), QXTL_STATUS_DONE);
    EXPECT_EQ(Bits(Res().vTip) == kNm, frgnVi == 0);
    EXPECT_EQ(Bits(Res().iRing) == kNm, frgnVi == 0);
}
INSTANTIATE_TEST_SUITE_P(ThreeElement, LeadVoltagesOnlyWhenAsked, ::testing::Values(0, 1));

struct RefusedStepsEndTheTestOrTheGeneralRunCase {
    const char *why;
    uint32_t step;
    QxtlStatusType status;
};
const RefusedStepsEndTheTestOrTheGeneralRunCase kRefusedStepsEndTheTestOrTheGeneralRunCases[] = {
    // The test's own step: its error ending.
    {"prepare refused", QX_TEST_ID_PREPARE, QXTL_STATUS_ERROR_QX_TEST},
    // A nested general run hands the device back prepared and ends as
    // done with nothing measured; the refused status stays with it.
    {"general run refused", QX_TEST_ID_SET_BATTERIES, QXTL_STATUS_DONE},
};
using RefusedStepsEndTheTestOrTheGeneralRun =
    CaseTest<ThreeElementTest, RefusedStepsEndTheTestOrTheGeneralRunCase>;

TEST_P(RefusedStepsEndTheTestOrTheGeneralRun, Case) {
    const RefusedStepsEndTheTestOrTheGeneralRunCase &c = GetParam();
    SCOPED_TRACE(c.why);
    QueueStep(c.step, QX_TEST_STATUS_NO_CONVERGENCE);
    ASSERT_EQ(Drain(Start(0)), c.status);
    if (c.status == QXTL_STATUS_ERROR_QX_TEST)
        EXPECT_EQ(results_.area.error.errorCode, uint32_t(QX_TEST_STATUS_NO_CONVERGENCE));
    else
        EXPECT_EQ(Bits(Res().rtg), kNm);
    EXPECT_TRUE(GenSteps().empty());
    ExpectLineAsFound(false);
}
INSTANTIATE_TEST_SUITE_P(ThreeElement, RefusedStepsEndTheTestOrTheGeneralRun,
                         ::testing::ValuesIn(kRefusedStepsEndTheTestOrTheGeneralRunCases));

// The second stage's lead current out of range: the very low resistance
// run disconnects the line and switches the batteries back, and the general
// run's resistances stay.
TEST_F(ThreeElementTest, LeadCurrentOutOfRangeInTheSecondStage) {
    QueueStep(QX_TEST_ID_GEN_TEST, 0, Le16({30000, 0, 0, 0, 0, 0, 0, 0}));  // tip saturated
    for (int i = 0; i < 3; ++i) QueueStep(QX_TEST_ID_GEN_TEST, 0);
    QueueStep(QX_TEST_ID_GEN_TEST, QX_TEST_STATUS_IA_OOR);  // the second stage's forward step
    ASSERT_EQ(Drain(Start(0)), QXTL_STATUS_DONE);
    EXPECT_EQ(GenSteps().size(), 5u);
    EXPECT_EQ(Bits(Res().rtg), kHardBits);
    const std::vector<devstub::Call> batteries = Steps(QX_TEST_ID_SET_BATTERIES);
    ASSERT_EQ(batteries.size(), 3u);
    EXPECT_EQ(batteries[2].data, U32Bytes({QX_BATT_MODE_DIS, QX_BS_HIGH}));
    ExpectLineLeft(QX_LINE_DISCONNECT);
}

// A general run that failed hands the device back prepared; when the device
// refuses that prepare, the test ends with the device's status.
TEST_F(ThreeElementTest, RefusedPrepareForTheTestEndsItWithTheDevicesStatus) {
    QueueStep(QX_TEST_ID_PREPARE, QX_TEST_STATUS_SUCCESS);  // the test's own
    QueueStep(QX_TEST_ID_SET_BATTERIES, QX_TEST_STATUS_NO_CONVERGENCE);
    QueueStep(QX_TEST_ID_PREPARE, QX_TEST_STATUS_RESOURCE_NA);  // the general run's, for the test
    ASSERT_EQ(Drain(Start(0)), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, uint32_t(QX_TEST_STATUS_RESOURCE_NA));
    EXPECT_EQ(Steps(QX_TEST_ID_PREPARE).size(), 2u);
    EXPECT_TRUE(GenSteps().empty());
}

// The test's own conclude, after a second stage that failed without
// concluding (a refused voltage reading of the very low resistance run),
// follows the one rule for a refused conclude.
TEST_F(ThreeElementTest, ConcludeTheDeviceKeepsRefusingIsRetriedOnceThenReported) {
    ExpectRefusedConcludeSentTwiceThenReported([&] {
        QueueStep(QX_TEST_ID_GEN_TEST, 0, Le16({30000, 0, 0, 0, 0, 0, 0, 0}));  // tip saturated
        for (int i = 0; i < 3; ++i) QueueStep(QX_TEST_ID_GEN_TEST, 0);
        QueueStep(QX_TEST_ID_OPEN_VDC, QX_TEST_STATUS_RESOURCE_NA);
        return Start(0);
    });
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).at(0).data, std::vector<uint8_t>({1, 0, 0, 0}));
}

TEST(ThreeElement, AbortAtAnyEventLeavesTheDeviceAsFound) {
    ExpectEveryAbortLeavesLineAsFound<ThreeElementBench>(
        20, [](ThreeElementBench &t) { return t.Start(0); }, false);
}

}  // namespace
}  // namespace brixtest_tests
