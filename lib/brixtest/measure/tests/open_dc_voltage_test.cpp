// Open-circuit DC voltage (test 1 and its measuring block): the reading
// sequence per mode, convergence, the 10 dB loss retry, the results'
// arithmetic, error endings and the device left as found.
#include <cfloat>

#include "dc_fixture.h"

namespace brixtest_tests {
namespace {

class OpenDcBench : public DcBench {
  public:
    OpenDcBench() {
        // Loop conditions: high battery -47.998 V (code -7864), no positive
        // battery.
        devstub::Reply lc;
        lc.data = U32Bytes(
            {0, 0, static_cast<uint32_t>(static_cast<uint16_t>(kHighBatteryCode)) << 16, 0, 0, 0});
        devstub::QueueLoopCondAnswer(lc);
    }
    QxtlStatusType Start(uint32_t mode, float tolerance = 0.1f) {
        in_ = {mode, tolerance, QX_RELAY_NORMAL};
        return Run(QXTL_TID_OPEN_DC_VOLTAGE, nullptr, &in_);
    }
    // One open-circuit voltage reading: its code and status.
    void Reading(int code, uint32_t status = QX_TEST_STATUS_SUCCESS) {
        std::vector<uint8_t> d = Le16({code, 0, 0, 0, 0, 0, 0, 0});
        QueueStep(QX_TEST_ID_OPEN_VDC, status, d);
    }
    void Readings(std::initializer_list<int> codes) {
        for (int c : codes) Reading(c);
    }
    const QxtlOpenDcVoltageTestResultsType &Res() const {
        return *reinterpret_cast<const QxtlOpenDcVoltageTestResultsType *>(results_.area.bytes);
    }
    // The leads read, in order (1 tip, 0 ring), and the settling of each.
    std::vector<std::pair<int, int>> LeadsRead() const {
        std::vector<std::pair<int, int>> out;
        for (const auto &c : Steps(QX_TEST_ID_OPEN_VDC))
            out.push_back({c.data[8], c.data[4] | (c.data[5] << 8)});
        return out;
    }
    std::vector<uint32_t> SenseGains() const {
        std::vector<uint32_t> out;
        for (const auto &c : Steps(QX_TEST_ID_SET_SENSE_GAIN_BRIX)) out.push_back(c.data[0]);
        return out;
    }
    QxtlOpenDcVoltageTestInputType in_{};
};
using OpenDcTest = BenchTest<OpenDcBench>;

// Code c at 400 V full scale: c x 0.01220703125 V, less 0.13 V.
constexpr float kTip1000 = 12.07703125f;    // 12.20703125 - 0.13
constexpr float kRingM500 = -6.233515625f;  // -6.103515625 - 0.13

struct ReadingSequenceFollowsTheModeCase {
    uint32_t mode;
    std::vector<int> codes;
    std::vector<std::pair<int, int>> leads;  // lead, settling
    bool drive;
};
const ReadingSequenceFollowsTheModeCase kReadingSequenceFollowsTheModeCases[] = {
    // Line kept disconnected for long: one reading per lead.
    {QXTL_OPEN_DC_LINE_IN_DISC_FOR_LONG, {1000, -500}, {{1, 200}, {0, 0}}, false},
    // No active drive: each lead read until two readings agree.
    {QXTL_OPEN_DC_LINE_NO_ACTIVE_DRIVE,
     {1000, 1000, -500, -500},
     {{1, 1600}, {1, 0}, {0, 0}, {0, 0}},
     false},
    // Active drive: the line is discharged first.
    {QXTL_OPEN_DC_LINE_ACTIVE_DRIVE,
     {1000, 1000, -500, -500},
     {{1, 1600}, {1, 0}, {0, 0}, {0, 0}},
     true},
    // Without auto disconnect: two quick readings within the battery
    // window with a negative lead, so the line is driven before the
    // repeated readings, the first of which settles again.
    {QXTL_OPEN_DC_WO_AUTO_DISCONNECT,
     {900, -400, 1000, 1000, -500, -500},
     {{1, 1600}, {0, 0}, {1, 1600}, {1, 0}, {0, 0}, {0, 0}},
     true},
    // Quick readings of a saturated lead fail the check: no drive, and
    // the first repeated reading needs no settling.
    {QXTL_OPEN_DC_WO_AUTO_DISCONNECT,
     {32767, -400, 1000, 1000, -500, -500},
     {{1, 1600}, {0, 0}, {1, 0}, {1, 0}, {0, 0}, {0, 0}},
     false},
};
using ReadingSequenceFollowsTheMode = CaseTest<OpenDcTest, ReadingSequenceFollowsTheModeCase>;

TEST_P(ReadingSequenceFollowsTheMode, Case) {
    const ReadingSequenceFollowsTheModeCase &c = GetParam();
    SCOPED_TRACE(c.mode);
    for (int code : c.codes) Reading(code);
    ASSERT_EQ(Drain(Start(c.mode)), QXTL_STATUS_DONE);
    EXPECT_EQ(LeadsRead(), c.leads);
    EXPECT_EQ(Res().testPassed, 1);
    EXPECT_EQ(Res().vTip, kTip1000);
    EXPECT_EQ(Res().vRing, kRingM500);
    EXPECT_EQ(Res().vDiff, kTip1000 - kRingM500);
    EXPECT_EQ(GenSteps().size(), c.drive ? 1u : 0u);
    if (c.drive) {
        // -(3 + 0.05 x 47.998) V = -5.3999 V, code -1179.6.
        EXPECT_EQ(Biases(GenSteps()[0]), std::make_pair(-1180, -1180));
        EXPECT_EQ(Steps(QX_TEST_ID_SET_BATTERIES).at(0).data,
                  U32Bytes({QX_BATT_MODE_DIS, QX_BS_HIGH}));
    }
    // The channel mask had bit 0x10 set for the readings and is back.
    const std::vector<devstub::Call> ll = devstub::CallsOf("QxLowLevelCmd16");
    ASSERT_GE(ll.size(), 3u);
    EXPECT_EQ(Words(ll[1]), std::vector<uint16_t>({0x4C80, 0x0111}));
    ExpectLineAsFound(false);
    EXPECT_EQ(devstub::Settings(kExt).lineState, uint32_t(QX_LINE_DISCONNECT));
}
INSTANTIATE_TEST_SUITE_P(OpenDc, ReadingSequenceFollowsTheMode,
                         ::testing::ValuesIn(kReadingSequenceFollowsTheModeCases));

// Tolerance 0.1 V is 8 codes at 400 V full scale.
struct ReadingsConvergeByToleranceSignFlipsOrRelativeRuleCase {
    const char *why;
    float tolerance;
    std::vector<int> tip;
    int final;
    uint8_t passed;
};
const ReadingsConvergeByToleranceSignFlipsOrRelativeRuleCase
    kReadingsConvergeByToleranceSignFlipsOrRelativeRuleCases[] = {
        {"within the tolerance", 0.1f, {1000, 990, 985}, 985, 1},
        // Zero tolerance: only the second sign flip ends it (differences
        // 100, -100, 50, -40).
        {"two sign flips", 0.0f, {1000, 900, 1000, 950, 990}, 990, 1},
        // 120 V and 110 V: both above 100 V and the quotient 10 / 110 is 0.
        {"relative rule above 100 V", 0.0f, {9830, 9011}, 9011, 1},
        // Never agreeing: 50 repeated readings, then the last one is kept.
        {"no convergence", 0.0f, {}, 0, 0},
};
class ReadingsConvergeByToleranceSignFlipsOrRelativeRule
    : public OpenDcTest,
      public ::testing::WithParamInterface<ReadingsConvergeByToleranceSignFlipsOrRelativeRuleCase> {
};

TEST_P(ReadingsConvergeByToleranceSignFlipsOrRelativeRule, Case) {
    const ReadingsConvergeByToleranceSignFlipsOrRelativeRuleCase &c = GetParam();
    SCOPED_TRACE(c.why);
    std::vector<int> tip = c.tip;
    int final = c.final;
    if (tip.empty()) {
        for (int i = 0; i < 52; ++i) tip.push_back(1000 + 20 * i);
        final = tip.back();
    }
    for (int code : tip) Reading(code);
    // Ring at -120 V, then -110 V: agreed by the relative rule.
    Readings({-9830, -9011});
    ASSERT_EQ(Drain(Start(QXTL_OPEN_DC_LINE_NO_ACTIVE_DRIVE, c.tolerance)), QXTL_STATUS_DONE);
    EXPECT_EQ(LeadsRead().size(), tip.size() + 2);
    EXPECT_EQ(Res().vTip, static_cast<float>(static_cast<double>(final * 0.01220703125f) - 0.13));
    EXPECT_EQ(Res().testPassed, c.passed);
}
INSTANTIATE_TEST_SUITE_P(
    OpenDc, ReadingsConvergeByToleranceSignFlipsOrRelativeRule,
    ::testing::ValuesIn(kReadingsConvergeByToleranceSignFlipsOrRelativeRuleCases));

struct SaturatedLeadIsReadAgainAtTenDecibelLossCase {
    const char *why;
    std::vector<int> tipCodes;
    std::vector<uint32_t> tipStatus;
    float vTip;
    float vDiff;
};
const SaturatedLeadIsReadAgainAtTenDecibelLossCase
    kSaturatedLeadIsReadAgainAtTenDecibelLossCases[] = {
        // At 10 dB loss the code covers three times the range:
        // 12000 x 0.03662109375 - 0.13 V.
        {"in range at loss",
         {32767, 12000, 12000},
         {QX_TEST_STATUS_VOUT_OOR, 0, 0},
         439.323125f,
         439.323125f - kRingM500},
        // Still beyond the range at loss: reported as -FLT_MAX.
        {"beyond range at loss",
         {32767, 32767, 32767},
         {QX_TEST_STATUS_VOUT_OOR, QX_TEST_STATUS_VOUT_OOR, 0},
         -FLT_MAX,
         -FLT_MAX},
};
using SaturatedLeadIsReadAgainAtTenDecibelLoss =
    CaseTest<OpenDcTest, SaturatedLeadIsReadAgainAtTenDecibelLossCase>;

TEST_P(SaturatedLeadIsReadAgainAtTenDecibelLoss, Case) {
    const SaturatedLeadIsReadAgainAtTenDecibelLossCase &c = GetParam();
    SCOPED_TRACE(c.why);
    Reading(c.tipCodes[0], c.tipStatus[0]);
    Reading(c.tipCodes[0], c.tipStatus[0]);  // the repeated reading at normal gain
    Reading(c.tipCodes[1], c.tipStatus[1]);
    Reading(c.tipCodes[2], c.tipStatus[2]);
    Readings({-500, -500});
    ASSERT_EQ(Drain(Start(QXTL_OPEN_DC_LINE_NO_ACTIVE_DRIVE)), QXTL_STATUS_DONE);
    EXPECT_EQ(SenseGains(), std::vector<uint32_t>({0, 32, 0}));
    EXPECT_EQ(Res().vTip, c.vTip);
    EXPECT_EQ(Res().vDiff, c.vDiff);
    ExpectLineAsFound(false);
}
INSTANTIATE_TEST_SUITE_P(OpenDc, SaturatedLeadIsReadAgainAtTenDecibelLoss,
                         ::testing::ValuesIn(kSaturatedLeadIsReadAgainAtTenDecibelLossCases));

TEST_F(OpenDcTest, BadModeOrToleranceIsRefused) {
    for (auto [mode, tol] : {std::pair<uint32_t, float>{4, 0.1f}, {2, -0.01f}}) {
        devstub::ClearCalls();
        EXPECT_EQ(Start(mode, tol), QXTL_STATUS_ERROR_INVALID_ARG);
        EXPECT_TRUE(devstub::CallsOf("QxTestLine").empty());
    }
}

TEST_F(OpenDcTest, RefusedReadingEndsWithItsStatusAndTheChannelMaskBack) {
    Reading(1000);
    Reading(0, QX_TEST_STATUS_INTERNAL_ERROR);
    ASSERT_EQ(Drain(Start(QXTL_OPEN_DC_LINE_NO_ACTIVE_DRIVE)), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, uint32_t(QX_TEST_STATUS_INTERNAL_ERROR));
    // The block writes the register back itself before it reports the error.
    const std::vector<devstub::Call> ll = devstub::CallsOf("QxLowLevelCmd16");
    ASSERT_EQ(ll.size(), 3u);
    EXPECT_EQ(Words(ll[2]), std::vector<uint16_t>({0x4C80, 0x0101}));
    std::vector<std::string> order;
    for (const auto &c : devstub::Calls())
        if (c.fn == "QxLowLevelCmd16" || (c.fn == "QxTestLine" && c.args[0] == QX_TEST_ID_CONCLUDE))
            order.push_back(c.fn);
    EXPECT_EQ(order, std::vector<std::string>(
                         {"QxLowLevelCmd16", "QxLowLevelCmd16", "QxLowLevelCmd16", "QxTestLine"}));
    EXPECT_EQ(heap_.restoreFlags & RESTORE_CH_MASK1, 0u);
    ExpectLineAsFound(false);
}

TEST_F(OpenDcTest, ConcludeTheDeviceKeepsRefusingIsRetriedOnceThenReported) {
    Readings({1000, 1000, -500, -500});
    ExpectRefusedConcludeSentTwiceThenReported(
        [&] { return Start(QXTL_OPEN_DC_LINE_NO_ACTIVE_DRIVE); });
}

TEST(OpenDc, AbortAtAnyEventLeavesTheDeviceAsFound) {
    // prepare, mask read, channel mask read and write, sense gain, loop
    // conditions, two tip readings, loss gain, tip at loss twice, gain
    // back, two ring readings, register write back, conclude.
    ExpectEveryAbortLeavesLineAsFound<OpenDcBench>(
        17,
        [](OpenDcBench &t) {
            t.Reading(32767, QX_TEST_STATUS_VOUT_OOR);
            t.Reading(32767, QX_TEST_STATUS_VOUT_OOR);
            t.Readings({12000, 12000, -500, -500});
            return t.Start(QXTL_OPEN_DC_LINE_NO_ACTIVE_DRIVE);
        },
        false);
}

}  // namespace
}  // namespace brixtest_tests
