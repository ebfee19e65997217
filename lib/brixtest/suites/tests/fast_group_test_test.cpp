// Fast group test (218): the input checks, the battery limits that leave
// the pair unclassified as a fault, a nested test's error reported with
// the values so far, and the device left as found after an abort at any
// event.
#include <vector>

#include "dc_fixture.h"
#include "group_tree_checks.h"

namespace brixtest_tests {
namespace {

constexpr uint32_t kNm = QXTL_NOT_MEASURED_BITS;
constexpr double kDcVolt = 400.0 / 32768.0;

class FastGroupBench : public DcBench {
  public:
    QxtlStatusType Start(QxtlFastGroupTestInputType in = {0, 0.1f, 10, 10, 30, 0.1f, nullptr}) {
        in_ = in;
        if (in_.captureBuf == nullptr && !withoutBuffer_) in_.captureBuf = capture_.data();
        return Run(QXTL_TID_FAST_GROUP_TEST, nullptr, &in_);
    }
    // Each lead's DC read twice (tip, then ring), AC tip and ring.
    void Foreign(int tipDc, int ringDc, int tipAc, int ringAc) {
        for (int c : {tipDc, tipDc, ringDc, ringDc})
            QueueStep(QX_TEST_ID_OPEN_VDC, 0, Le16({c, 0, 0, 0, 0, 0, 0, 0}));
        for (int c : {tipAc, ringAc})
            QueueStep(QX_TEST_ID_OPEN_VAC, 0, Le16({c, 0, 0, 0, 0, 0, 0, 0}));
    }
    const QxtlFastGroupTestResultsType &R() const {
        return *reinterpret_cast<const QxtlFastGroupTestResultsType *>(results_.area.bytes);
    }
    std::vector<int16_t> capture_ = std::vector<int16_t>(QXTL_FAST_GROUP_CAPTURE_SAMPLES, 0);
    bool withoutBuffer_ = false;
    QxtlFastGroupTestInputType in_{};
};
using FastGroupTest = BenchTest<FastGroupBench>;

// The shortest integration is one sample; the buffer is required.
TEST_F(FastGroupTest, RefusesItsInputBeforeAnythingIsSent) {
    const QxtlFastGroupTestInputType cases[] = {
        {4, 0, 10, 10, 30, 0.1f, nullptr},
        {0, 0, 10, 151, 30, 0.1f, nullptr},
        {0, 0, 10, 10, 8000, 0.0001f, nullptr},
        {0, 0, 10, 10, 100, 0.105f, nullptr},
    };
    for (const auto &in : cases) {
        FastGroupBench b;
        EXPECT_EQ(b.Start(in), QXTL_STATUS_ERROR_INVALID_ARG) << in.freq;
        EXPECT_TRUE(CallNames().empty());
    }
    FastGroupBench b;
    b.withoutBuffer_ = true;
    EXPECT_EQ(b.Start(), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_TRUE(CallNames().empty());
}

// A lead beyond the batteries ends the tree: the pair a fault, nothing
// else measured. Batteries -47.998 V and 0 V: DC -53.0 .. 5 V.
TEST_F(FastGroupTest, LeadBeyondTheBatteriesLeavesThePairAFault) {
    Foreign(-1000, 500, 100, 100);  // ring 5.97 V
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    const QxtlFastGroupTestResultsType &r = R();
    EXPECT_EQ(r.fltMask1, uint32_t{QXTL_FAST_GRT_EXCESS_RING_DCV});
    EXPECT_EQ(r.ppaStatus, uint32_t{QXTL_MSOCKET_FAULT});
    EXPECT_FLOAT_EQ(r.vRingDc, static_cast<float>(500 * kDcVolt - 0.13));
    EXPECT_EQ(Bits(r.rtg), kNm);
    EXPECT_EQ(Bits(r.ctg), QXTL_CAP_NA_BITS);
    EXPECT_EQ(Bits(r.measuredCap), QXTL_CAP_NA_BITS);
    EXPECT_EQ(r.freq, 30.0f);  // the input's until a step replaces it
    ExpectLineAsFound(false);
}

// A nested test refused by the device: the abort conclude, then the
// values so far with its status, the pair not classified.
TEST_F(FastGroupTest, NestedErrorEndsDoneWithItsStatus) {
    Foreign(1000, 300, 100, 100);
    QueueStep(QX_TEST_ID_GEN_TEST, 0);  // the foreign DC block's discharge
    QueueStep(QX_TEST_ID_GEN_TEST, QX_TEST_STATUS_INTERNAL_ERROR);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    const QxtlFastGroupTestResultsType &r = R();
    EXPECT_EQ(r.nestedErrorCode, uint32_t{QX_TEST_STATUS_INTERNAL_ERROR});
    EXPECT_EQ(r.ppaStatus, 255u);
    EXPECT_EQ(Bits(r.rtr), kNm);
    ASSERT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE)[0].data,
              std::vector<uint8_t>(testConcludeAbortParams, testConcludeAbortParams + 4));
    ExpectLineAsFound(false);
}

TEST(FastGroup, ItsOwnStepsGoOnAfterTheStatusesItTolerates) {
    ExpectTreeOwnStepStatuses<FastGroupBench>(false);
}

TEST(FastGroup, ARefusedConcludeEndsDoneWithTheRefusal) {
    ExpectTreeConcludeRefusalsInTheResults<FastGroupBench>();
}

TEST_F(FastGroupTest, AbortAtAnyEventLeavesTheLineAsFound) {
    ExpectEveryAbortLeavesLineAsFound<FastGroupBench>(
        120, [](FastGroupBench &b) { return b.Start(); }, false);
}

}  // namespace
}  // namespace brixtest_tests
