// Group test (307): the input checks, the battery-limit check that decides
// whether the resistances and admittances are measured, a nested test's
// error ending, and the device left as found after an abort at any event.
#include "dc_fixture.h"

namespace brixtest_tests {
namespace {

constexpr uint32_t kNm = QXTL_NOT_MEASURED_BITS;
// Codes at 400 V full scale less the device's 0.13 V (foreign DC), at
// 400 V full scale (foreign AC), at 200 V (batteries of the loop
// conditions).
constexpr double kDcVolt = 400.0 / 32768.0;

class GroupBench : public DcBench {
  public:
    QxtlStatusType Start(QxtlGroupTestInputType in = {0.5f, 10.0f, 20.0f, 100.0f, 0.1f}) {
        in_ = in;
        return Run(QXTL_TID_GROUP_TEST, nullptr, &in_);
    }
    // The line's foreign voltages as codes: DC tip, ring (a quick reading
    // of each, then each read twice),
    // AC tip, ring, tip-ring; and the loop conditions' high and positive
    // batteries (the reference voltage's request comes first, then the
    // foreign DC block's).
    void Line(int tipDc, int ringDc, int tipAc, int ringAc, int16_t vbh, int16_t vbp) {
        for (int c : {tipDc, ringDc, tipDc, tipDc, ringDc, ringDc})
            QueueStep(QX_TEST_ID_OPEN_VDC, 0, Le16({c, 0, 0, 0, 0, 0, 0, 0}));
        for (int c : {tipAc, ringAc})
            QueueStep(QX_TEST_ID_OPEN_VAC, 0, Le16({c, 0, 0, 0, 0, 0, 0, 0}));
        QueueStep(QX_TEST_ID_DIFF_VAC, 0, Le16({100, 0, 0, 0, 0, 0, 0, 0}));
        devstub::QueueLoopCondAnswer(devstub::Reply{});
        devstub::Reply lc;
        lc.data = U32Bytes({0, 0, static_cast<uint32_t>(static_cast<uint16_t>(vbh)) << 16,
                            static_cast<uint16_t>(vbp), 0, 0});
        devstub::QueueLoopCondAnswer(lc);  // the foreign DC block's
        devstub::QueueLoopCondAnswer(lc);  // the limit check's
    }
    // The general steps sent after the limit check's loop conditions.
    static unsigned StepsAfterLimitCheck() {
        unsigned n = 0;
        for (const auto &c : devstub::Calls()) {
            if (c.fn == "QxGetLoopCond") n = 0;
            if (c.fn == "QxTestLine" && c.args[0] == QX_TEST_ID_GEN_TEST) ++n;
        }
        return n;
    }
    const QxtlGroupTestResultsType &R() const {
        return *reinterpret_cast<const QxtlGroupTestResultsType *>(results_.area.bytes);
    }
    QxtlGroupTestInputType in_{};
};
using GroupTest = BenchTest<GroupBench>;

struct RefusedInputCase {
    const char *why;
    QxtlGroupTestInputType in;
};
const RefusedInputCase kRefusedInputs[] = {
    {"vCm below 0", {0, -0.5f, 20, 100, 0.1f}},
    {"vCm above 150", {0, 150.5f, 20, 100, 0.1f}},
    {"vDiff above 150", {0, 10, 151, 100, 0.1f}},
    {"freq below 10", {0, 10, 20, 9.5f, 1.0f / 9.5f}},
    {"freq above 3400", {0, 10, 20, 3400.5f, 0.1f}},
    {"measTime 0", {0, 10, 20, 100, 0}},
    {"measTime above 0.128 s", {0, 10, 20, 100, 0.13f}},
    {"10.5 cycles", {0, 10, 20, 100, 0.105f}},
};
using RefusesItsInput = CaseTest<GroupTest, RefusedInputCase>;
TEST_P(RefusesItsInput, BeforeAnythingIsSent) {
    const RefusedInputCase &c = GetParam();
    EXPECT_EQ(Start(c.in), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_TRUE(Steps(QX_TEST_ID_PREPARE).empty());
    EXPECT_TRUE(devstub::CallsOf("QxSetRelayState").empty());
}
INSTANTIATE_TEST_SUITE_P(Group, RefusesItsInput, ::testing::ValuesIn(kRefusedInputs));

// Foreign DC tip 1000 (12.077 V) unless a case says otherwise, ring -500 (-6.234 V); batteries
// -47.998 and 23.999 V unless a case says otherwise. The AC limit is half the window over the
// square root of 2: 25.456 V with those batteries.
struct LimitCase {
    const char *why;
    int tipDc, tipAc, ringAc;
    int16_t vbh, vbp;
    uint16_t mask;
};
const LimitCase kLimitCases[] = {
    {"within every limit", 1000, 1000, 2000, -7864, 3932, 0},
    // The positive battery at 0 V: the tip's 12.077 V is above it (AC
    // limit 16.97 V).
    {"tip above the positive battery", 1000, 1000, 1000, -7864, 0, QXTL_EXCESSIVE_TIP_DC_VOLTAGE},
    // The high battery at -4.998 V: the ring's -6.234 V is below it (AC
    // limit 10.25 V).
    {"ring below the high battery", 1000, 500, 200, -819, 3932, QXTL_EXCESSIVE_RING_DC_VOLTAGE},
    // 36.62 V and 26.86 V RMS against 25.456 V.
    {"both leads above the AC limit", 1000, 3000, 2200, -7864, 3932,
     QXTL_EXCESSIVE_TIP_AC_VOLTAGE | QXTL_EXCESSIVE_RING_AC_VOLTAGE},
    // 20 is 0.114 V: above a positive battery of 0 V, but within the 0.5 V
    // tolerance the block read it to.
    {"tip a code above 0 V without a positive battery", 20, 1000, 1000, -7864, 0, 0},
    // 2085 is 25.452 V, just below the limit.
    {"ring AC just below the limit", 1000, 3000, 2085, -7864, 3932, QXTL_EXCESSIVE_TIP_AC_VOLTAGE},
};
using LimitCheck = CaseTest<GroupTest, LimitCase>;
TEST_P(LimitCheck, DecidesWhetherTheResistancesAreMeasured) {
    const LimitCase &c = GetParam();
    Line(c.tipDc, -500, c.tipAc, c.ringAc, c.vbh, c.vbp);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    const QxtlGroupTestResultsType &r = R();
    EXPECT_EQ(r.fltMask & ~QXTL_NO_FOREIGN_DC_CONVERGENCE, c.mask);
    EXPECT_FLOAT_EQ(r.vTipDc, static_cast<float>(c.tipDc * kDcVolt - 0.13));
    EXPECT_FLOAT_EQ(r.vRingDc, static_cast<float>(-500 * kDcVolt - 0.13));
    EXPECT_FLOAT_EQ(r.vTipAc, static_cast<float>(c.tipAc * kDcVolt));
    EXPECT_FLOAT_EQ(r.vRingAc, static_cast<float>(c.ringAc * kDcVolt));
    const bool measured = c.mask == 0;
    EXPECT_EQ(StepsAfterLimitCheck() == 0, !measured);
    EXPECT_EQ(Bits(r.rtr) == kNm, !measured);
    if (!measured) {
        for (float f : {r.rtGnd, r.rtBat, r.rrGnd, r.rrBat, r.rrt, r.gtg, r.btr})
            EXPECT_EQ(Bits(f), kNm);
    }
    ExpectLineAsFound(false);
}
INSTANTIATE_TEST_SUITE_P(Group, LimitCheck, ::testing::ValuesIn(kLimitCases));

// A 10 ohm tip-ring resistance saturates the general measurement at both
// gains, so the six-element test's network ends with the very low
// resistance measurement, whose record lies over the general one's. The
// susceptance still runs at normal gain only, as the general measurement
// last ran at normal gain.
TEST_F(GroupTest, SusceptanceGainFollowsTheLastGeneralRunAfterTheVeryLowResistance) {
    Line(1000, -500, 1000, 2000, -7864, 3932);
    ASSERT_EQ(RunOnNetwork({kNone, kNone, 10}, Start(), 40), QXTL_STATUS_DONE);
    std::vector<devstub::Call> dft;
    for (const devstub::Call &c : GenSteps())
        if (c.data.at(0) == QX_TEST_FILTER_HPF && c.data.at(4) == QX_TEST_TYPE_DFT)
            dft.push_back(c);
    ASSERT_FALSE(dft.empty());
    EXPECT_EQ(dft[0].data.at(28), QX_TEST_MEAS_NORM_GAIN);
}

TEST_F(GroupTest, NestedErrorConcludesAbortedAndReportsTheChildsStatus) {
    QueueStep(QX_TEST_ID_OPEN_VDC, QX_TEST_STATUS_INTERNAL_ERROR);
    EXPECT_EQ(Drain(Start()), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, QX_TEST_STATUS_INTERNAL_ERROR);
    EXPECT_TRUE(GenSteps().empty());
    ExpectLineAsFound(false);
}

// A step request refused by the device API at any count, the foreign
// voltage blocks' among them while channel mask 1 has their bit: the
// restore machine finds the failed block's saved register and puts it back.
TEST(GroupTestRefusedRequest, AtAnyCountLeavesTheLineAsFound) {
    for (unsigned n = 1; n <= 14; ++n) {
        SCOPED_TRACE(n);
        GroupBench b;
        b.Line(1000, -500, 1000, 2000, -7864, 3932);
        devstub::FailCall("QxTestLine", QX_STATUS_DEVICE_BUSY, n);
        EXPECT_EQ(b.RunOnNetwork({100000, 200000, 50000}, b.Start(), 40),
                  QXTL_STATUS_ERROR_QX_GENERAL);
        EXPECT_EQ(b.results_.area.error.errorCode, uint32_t{QX_STATUS_DEVICE_BUSY});
        b.ExpectLineAsFound(false);
    }
}

TEST_F(GroupTest, AbortAtAnyEventLeavesTheLineAsFound) {
    ExpectEveryAbortLeavesLineAsFound<GroupBench>(
        60, [](GroupBench &b) { return b.Start(); }, false);
}

}  // namespace
}  // namespace brixtest_tests
