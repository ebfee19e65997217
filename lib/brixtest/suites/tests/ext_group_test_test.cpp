// Extended group test (217): the input checks, the event mask read before
// the prepare, the battery limits and the foreign DC block's mode by the
// line's condition, a nested test's error reported with the values so far,
// and the device left as found after an abort at any event.
#include "dc_fixture.h"
#include "group_tree_checks.h"

namespace brixtest_tests {
namespace {

constexpr uint32_t kNm = QXTL_NOT_MEASURED_BITS;
constexpr double kDcVolt = 400.0 / 32768.0;

class ExtGroupBench : public DcBench {
  public:
    QxtlStatusType Start(QxtlExtGroupTestInputType in = {0, 0.1f, 10.0f, 10.0f, 30.0f, 0.1f}) {
        in_ = in;
        return Run(QXTL_TID_EXT_GROUP_TEST, nullptr, &in_);
    }
    // The foreign voltages as codes: each lead's DC read twice (tip, then
    // ring), AC tip, ring and tip-ring.
    void Foreign(int tipDc, int ringDc, int tipAc, int ringAc) {
        for (int c : {tipDc, tipDc, ringDc, ringDc})
            QueueStep(QX_TEST_ID_OPEN_VDC, 0, Le16({c, 0, 0, 0, 0, 0, 0, 0}));
        for (int c : {tipAc, ringAc})
            QueueStep(QX_TEST_ID_OPEN_VAC, 0, Le16({c, 0, 0, 0, 0, 0, 0, 0}));
        QueueStep(QX_TEST_ID_DIFF_VAC, 0, Le16({100, 0, 0, 0, 0, 0, 0, 0}));
    }
    // The general steps after the registers were read for the limits (a
    // low-level read, command 3).
    static unsigned StepsAfterLimits() {
        unsigned n = 0;
        for (const auto &c : devstub::Calls()) {
            if (c.fn == "QxLowLevelCmd16" && !c.args.empty() && c.args[0] == 3) n = 0;
            if (c.fn == "QxTestLine" && c.args[0] == QX_TEST_ID_GEN_TEST) ++n;
        }
        return n;
    }
    const QxtlExtGroupTestResultsType &R() const {
        return *reinterpret_cast<const QxtlExtGroupTestResultsType *>(results_.area.bytes);
    }
    QxtlExtGroupTestInputType in_{};
};
using ExtGroupTest = BenchTest<ExtGroupBench>;

struct RefusedInputCase {
    const char *why;
    QxtlExtGroupTestInputType in;
};
const RefusedInputCase kRefusedInputs[] = {
    {"testType above 3", {4, 0, 10, 10, 30, 0.1f}},
    {"vCm below 0", {0, 0, -1, 10, 30, 0.1f}},
    {"vDiff above 150", {0, 0, 10, 150.5f, 30, 0.1f}},
    {"freq above 3400", {0, 0, 10, 10, 3401, 0.1f}},
    {"measTime above 0.128 s", {0, 0, 10, 10, 100, 0.13f}},
    {"1.5 cycles", {0, 0, 10, 10, 30, 0.05f}},
};
using ExtRefusesItsInput = CaseTest<ExtGroupTest, RefusedInputCase>;
TEST_P(ExtRefusesItsInput, BeforeAnythingIsSent) {
    EXPECT_EQ(Start(GetParam().in), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_TRUE(CallNames().empty());
}
INSTANTIATE_TEST_SUITE_P(ExtGroup, ExtRefusesItsInput, ::testing::ValuesIn(kRefusedInputs));

// The event mask is read and opened before the device is prepared; the
// foreign DC block settles its first reading 200 samples for a line kept
// disconnected, 800 otherwise.
TEST_F(ExtGroupTest, MaskThenPrepareAndTheLinesConditionSetsTheSettling) {
    struct Case {
        uint32_t testType;
        uint16_t settle;
    } cases[] = {{QXTL_MULTI_TEST_LINE_IN_DISC_FOR_LONG, 200},
                 {QXTL_MULTI_TEST_LINE_NO_ACTIVE_DRIVE, 800}};
    for (const Case &c : cases) {
        ExtGroupBench b;
        ASSERT_EQ(b.Drain(b.Start({c.testType, 0.1f, 10, 10, 30, 0.1f})), QXTL_STATUS_DONE);
        // The first request, after the line state is read for the restore.
        std::vector<std::string> names = CallNames();
        ASSERT_GE(names.size(), 2u);
        EXPECT_EQ(names[0], "QxGetLineState");
        EXPECT_EQ(names[1], "QxGetOption");
        const auto steps = devstub::CallsOf("QxTestLine");
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps[0].args[0], uint32_t{QX_TEST_ID_PREPARE});
        EXPECT_EQ(Steps(QX_TEST_ID_PREPARE).size(), 1u);
        const auto vdc = Steps(QX_TEST_ID_OPEN_VDC);
        ASSERT_FALSE(vdc.empty());
        EXPECT_EQ(vdc[0].data[4] | (vdc[0].data[5] << 8), c.settle) << c.testType;
        b.ExpectLineAsFound(false);
    }
}

// The DC window is 5 V wider than the batteries; the AC limit 3.5 V above
// the RMS of the sine that fills them. Batteries -52 V (code -8520) and
// 0 V unless a case says otherwise: DC -57..5 V, AC 21.88 V.
struct LimitCase {
    const char *why;
    int tipDc, ringDc, tipAc, ringAc;
    int16_t positive;
    uint32_t mask;
};
const LimitCase kLimitCases[] = {
    {"within every limit", -1000, 300, 1000, 1000, 0, 0},
    // -4915 is -60.13 V.
    {"tip below the high battery less 5 V", -4915, 300, 1000, 1000, 0, QXTL_EXT_GRT_EXCESS_TIP_DCV},
    // 421 is 5.009 V, above 0 V + 5 V; 420 is 4.997 V.
    {"ring just above the window", -1000, 421, 1000, 1000, 0, QXTL_EXT_GRT_EXCESS_RING_DCV},
    {"ring just within the window", -1000, 420, 1000, 1000, 0, 0},
    // 1800 is 21.97 V, 1790 is 21.85 V.
    {"tip AC above the limit, ring below", -1000, 300, 1800, 1790, 0, QXTL_EXT_GRT_EXCESS_TIP_ACV},
    // A positive battery of 24 V (code 3932) widens both: ring 27.95 V
    // within 29 V, tip 29.30 V rms within 30.37 V.
    {"a positive battery", -1000, 2300, 2400, 1000, 3932, 0},
};
using ExtLimitCheck = CaseTest<ExtGroupTest, LimitCase>;
TEST_P(ExtLimitCheck, DecidesWhetherTheTreeRuns) {
    const LimitCase &c = GetParam();
    SetBatteries(-8520, kLowBatteryCode, c.positive);
    Foreign(c.tipDc, c.ringDc, c.tipAc, c.ringAc);
    ASSERT_EQ(Drain(Start({QXTL_MULTI_TEST_LINE_NO_ACTIVE_DRIVE, 0.1f, 10, 10, 30, 0.1f})),
              QXTL_STATUS_DONE);
    const QxtlExtGroupTestResultsType &r = R();
    EXPECT_EQ(r.fltMask1 & 0xF, c.mask);
    EXPECT_EQ(r.fltMask2, 0u);
    EXPECT_FLOAT_EQ(r.vTipDc, static_cast<float>(c.tipDc * kDcVolt - 0.13));
    EXPECT_FLOAT_EQ(r.vRingAc, static_cast<float>(c.ringAc * kDcVolt));
    EXPECT_EQ(StepsAfterLimits() == 0, c.mask != 0);
    if (c.mask != 0) {
        EXPECT_EQ(Bits(r.rtg), kNm);
        EXPECT_EQ(Bits(r.ctg), QXTL_CAP_NA_BITS);
        EXPECT_EQ(Bits(r.gtg), kNm);
        EXPECT_EQ(r.freq, 0.0f);
    }
    ExpectLineAsFound(false);
}
INSTANTIATE_TEST_SUITE_P(ExtGroup, ExtLimitCheck, ::testing::ValuesIn(kLimitCases));

// A nested test refused by the device: the abort conclude, then the values
// measured before it with the device's status; the tree goes no further.
TEST_F(ExtGroupTest, NestedErrorEndsDoneWithItsStatusAndTheValuesSoFar) {
    Foreign(1000, 300, 1000, 1000);
    QueueStep(QX_TEST_ID_GEN_TEST, 0);  // the foreign DC block's discharge
    QueueStep(QX_TEST_ID_GEN_TEST, QX_TEST_STATUS_INTERNAL_ERROR);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    const QxtlExtGroupTestResultsType &r = R();
    EXPECT_EQ(r.nestedErrorCode, uint32_t{QX_TEST_STATUS_INTERNAL_ERROR});
    EXPECT_FLOAT_EQ(r.vTipDc, static_cast<float>(1000 * kDcVolt - 0.13));
    EXPECT_EQ(Bits(r.rtg), kNm);
    EXPECT_EQ(Bits(r.ctg), QXTL_CAP_NA_BITS);
    const auto concludes = Steps(QX_TEST_ID_CONCLUDE);
    ASSERT_EQ(concludes.size(), 1u);
    EXPECT_EQ(concludes[0].data,
              std::vector<uint8_t>(testConcludeAbortParams, testConcludeAbortParams + 4));
    ExpectLineAsFound(false);
}

TEST(ExtGroup, ItsOwnStepsGoOnAfterTheStatusesItTolerates) {
    ExpectTreeOwnStepStatuses<ExtGroupBench>(true);
}

TEST(ExtGroup, ARefusedConcludeEndsDoneWithTheRefusal) {
    ExpectTreeConcludeRefusalsInTheResults<ExtGroupBench>();
}

TEST_F(ExtGroupTest, AbortAtAnyEventLeavesTheLineAsFound) {
    ExpectEveryAbortLeavesLineAsFound<ExtGroupBench>(
        80, [](ExtGroupBench &b) { return b.Start(); }, false);
}

}  // namespace
}  // namespace brixtest_tests
