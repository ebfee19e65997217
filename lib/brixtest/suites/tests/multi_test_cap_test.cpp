// The multi test's capacitance phase on the scripted device: the phase's
// states run as the test's Handler runs them (from state 59, each successor
// at once within the same call when a state asks for it), on the answers
// queued for its steps, until the phase hands over to the conclusion. The
// board and the codes are those of the arithmetic's own tests
// (multi_cap_solver_test.cpp), so the values are the ones worked out there.
#include <string>
#include <vector>

#include "dc_fixture.h"
#include "multi_test_scratch.h"

namespace brixtest_tests {
namespace {

using brix::MultiTestScratch;

constexpr float kOpen = QXTL_OPEN_CIRCUIT;

struct Step {
    uint32_t id;
    std::vector<uint8_t> data;
};

// The argument record of the capacitance step.
std::vector<uint8_t> CapArgs(int levelCode, int level2Code, int freq) {
    std::vector<uint8_t> a = Le16({0, levelCode, level2Code, freq, 0, 0, 799, 480});
    return a;
}
std::vector<uint8_t> Gain(uint32_t g) { return U32Bytes({g}); }

class MultiCapBench : public DcBench {
  public:
    MultiCapBench() {
        // rFeedTotal 70.5 ohm, rConnect + rInject 15 ohm, a 100 nF drive
        // filter, 2 nF on the IVD path, vScaleDiff 432.09875 V.
        topo_ = Topology();
        topo_.rSA = 4000000.0f;
        topo_.rSB = 3000000.0f;
        topo_.rInject = 2.75f;
        topo_.cVFeed = 1e-7f;
        topo_.cIVD = 2e-9f;
        StartRunningTest();
        BrixCalCoeffs &cal = *ctx_.pCalCoeffs;
        cal.rTip = 4.4e6f;
        cal.rRing = 3.3e6f;
        cal.cTEmi = 2.2e-8f;
        cal.cREmi = 2.7e-8f;
        cal.cAB = 1.5e-8f;
        s_ = &brix::TestScratch<MultiTestScratch>(&heap_);
        *s_ = MultiTestScratch{};
        // As the resistance phase leaves it: a line without resistive
        // faults, measured at high gain, the drive level 9.5 V.
        s_->state = brix::kMultiCapFirst;
        s_->vLevel = 9.5f;
        s_->vLevel2 = 19.0f;
        s_->resMode = QXTL_GAIN_HIGH;
        QxtlMultiTestResultsType &w = s_->work;
        w.rtg = w.rrg = w.rtr = w.rrt = kOpen;
        w.ctg = w.crg = w.ctr = QXTL_CAP_NA;
        heap_.thermalFaultDelivery = 1;
    }

    // A capacitance step's answer with its six codes.
    void Cap(std::initializer_list<int> codes) { QueueStep(QX_TEST_ID_3ELE_CAP, 0, Le16(codes)); }
    void Hook(uint8_t state) {
        std::vector<uint8_t> d(16, 0);
        d[0] = state;
        QueueStep(QX_TEST_ID_HOOK_STATUS, 0, d);
    }

    // Runs the phase from the state in s_ to the state it hands over to.
    QxtlStatusType RunPhase() {
        TestEventArg none{};
        TestEventArg *arg = &none;
        QxtlStatusType st = QXTL_STATUS_RUNNING;
        for (int i = 0; i < 50; ++i) {
            bool atOnce = false;
            do {
                st = brix::MultiCapacitanceStates(&ctx_, arg, s_, &atOnce);
            } while (st == QXTL_STATUS_RUNNING && atOnce && InPhase());
            if (st != QXTL_STATUS_RUNNING || !InPhase()) return st;
            if (!KWrapGetEventBlocking(0, 10000000, &event_, 1, line_.devs)) return st;
            arg_ = {&event_, nullptr};
            if (event_.hasResults) {
                QxGetResults(&event_, resultBuf_);
                arg_.pResultData = resultBuf_;
            }
            arg = &arg_;
        }
        return st;
    }
    bool InPhase() const {
        return s_->state >= brix::kMultiCapFirst && s_->state <= brix::kMultiCapLast;
    }

    // The device steps sent, with their argument records.
    static std::vector<Step> StepsSent() {
        std::vector<Step> out;
        for (const auto &c : devstub::CallsOf("QxTestLine")) out.push_back({c.args[0], c.data});
        return out;
    }
    static void ExpectSteps(const std::vector<Step> &want) {
        const std::vector<Step> got = StepsSent();
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].id, want[i].id) << "step " << i;
            EXPECT_EQ(got[i].data, want[i].data) << "step " << i << " (" << got[i].id << ")";
        }
    }

    void ExpectCaps(uint32_t ctg, uint32_t crg, uint32_t ctr) const {
        EXPECT_EQ(Bits(s_->work.ctg), ctg) << s_->work.ctg;
        EXPECT_EQ(Bits(s_->work.crg), crg) << s_->work.crg;
        EXPECT_EQ(Bits(s_->work.ctr), ctr) << s_->work.ctr;
    }

    MultiTestScratch *s_ = nullptr;
};
using MultiCapTest = BenchTest<MultiCapBench>;

const Step kSetBatteries{QX_TEST_ID_SET_BATTERIES, U32Bytes({0, 1})};
const Step kGain28dB{QX_TEST_ID_SET_SENSE_GAIN_BRIX, Gain(16)};
const Step kGain0dB{QX_TEST_ID_SET_SENSE_GAIN_BRIX, Gain(0)};
const Step kHookStatus{QX_TEST_ID_HOOK_STATUS, {}};
// 9.5 V and 19 V: codes 2075.3 and 4150.6; the retest's 4 V and 8 V 874
// and 1748.
const Step kCap70{QX_TEST_ID_3ELE_CAP, CapArgs(2075, 4151, 70)};
const Step kCap10{QX_TEST_ID_3ELE_CAP, CapArgs(2075, 4151, 10)};

TEST_F(MultiCapTest, HealthyLineAt28dB) {
    Cap({8211, 2903, 3387, 0, 0, 1440});
    Hook(0);
    EXPECT_EQ(RunPhase(), QXTL_STATUS_RUNNING);
    EXPECT_EQ(s_->state, brix::kMultiConclude);
    ExpectSteps({kSetBatteries, kGain28dB, kCap70, kGain0dB, kHookStatus});
    // 120, 140 and 60 nF less the board's 22, 27 and 17 nF.
    ExpectCaps(0x33d2736du, 0x33f2ae08u, 0x3338bf90u);
    EXPECT_EQ(s_->work.fltMask, 0u);
    EXPECT_EQ(s_->capFreq, 70.0f);
    EXPECT_EQ(s_->capGain, 25.0f);
    EXPECT_EQ(s_->capWork.rtrComb, kOpen);
    EXPECT_EQ(Bits(s_->capWork.zTg), 0x4694072cu);
    EXPECT_EQ(s_->flags & brix::kMultiCapRetestSetUp, 0u);
}

TEST_F(MultiCapTest, AfterANormalGainResistanceRunStraightAt0dB) {
    s_->resMode = QXTL_GAIN_NORM;
    Cap({328, 116, 135, 0, 0, 1440});
    Hook(0);
    EXPECT_EQ(RunPhase(), QXTL_STATUS_RUNNING);
    EXPECT_EQ(s_->state, brix::kMultiConclude);
    ExpectSteps({kSetBatteries, kGain28dB, kGain0dB, kCap70, kGain0dB, kHookStatus});
    ExpectCaps(0x33d22f43u, 0x33f19d4eu, 0x333852eeu);
    EXPECT_EQ(s_->capGain, 1.0f);
}

// The tip current beyond range at 28 dB (code 16213): without retest the
// tip and tip-ring capacitances are marked and not computed, the ring's
// is; with retest nothing is marked and the step is repeated at 0 dB.
TEST_F(MultiCapTest, BeyondRangeAt28dBWithoutRetestMarks) {
    Cap({8211, 16213, 3387, 0, 0, 1440});
    Hook(0);
    EXPECT_EQ(RunPhase(), QXTL_STATUS_RUNNING);
    EXPECT_EQ(s_->state, brix::kMultiConclude);
    ExpectSteps({kSetBatteries, kGain28dB, kCap70, kGain0dB, kHookStatus});
    EXPECT_EQ(s_->work.fltMask,
              static_cast<uint32_t>(QXTL_MULTI_CTG_OUT_OF_RANGE | QXTL_MULTI_CTR_OUT_OF_RANGE));
    ExpectCaps(QXTL_CAP_NA_BITS, 0x33f2ae08u, QXTL_CAP_NA_BITS);
    EXPECT_EQ(s_->capHighGainOvr, 0u);
}

TEST_F(MultiCapTest, BeyondRangeAt28dBWithRetestMeasuresAt0dB) {
    s_->capRetest = 1;
    Cap({8211, 16213, 3387, 0, 0, 1440});
    Cap({328, 116, 135, 0, 0, 1440});
    Hook(0);
    EXPECT_EQ(RunPhase(), QXTL_STATUS_RUNNING);
    EXPECT_EQ(s_->state, brix::kMultiConclude);
    ExpectSteps({kSetBatteries, kGain28dB, kCap70, kGain0dB, kCap70, kGain0dB, kHookStatus});
    EXPECT_EQ(s_->work.fltMask, 0u);
    EXPECT_EQ(s_->capHighGainOvr, 1u);
    ExpectCaps(0x33d22f43u, 0x33f19d4eu, 0x333852eeu);
}

TEST_F(MultiCapTest, InducedAcBeyondRangeEndsThePhase) {
    s_->resMode = QXTL_GAIN_NORM;
    Cap({328, 116, 135, 20838, 0, 1440});
    EXPECT_EQ(RunPhase(), QXTL_STATUS_RUNNING);
    EXPECT_EQ(s_->state, brix::kMultiConclude);
    ExpectSteps({kSetBatteries, kGain28dB, kGain0dB, kCap70});
    EXPECT_EQ(s_->work.fltMask, static_cast<uint32_t>(QXTL_MULTI_EXCESSIVE_AC_INDUCTION));
    ExpectCaps(QXTL_CAP_NA_BITS, QXTL_CAP_NA_BITS, QXTL_CAP_NA_BITS);
}

// A lead current beyond range at 0 dB: again at 10 Hz with the lead level
// down to 4 V (the tip-ring level stays); with retests asked for, the
// device test is concluded and prepared again first.
struct RetestCase {
    const char *name;
    uint32_t capRetest;
    std::vector<Step> between;  // the steps between the 0 dB step and the retest's gain
};

class MultiCapRetest : public CaseTest<MultiCapTest, RetestCase> {};

TEST_P(MultiCapRetest, LeadCurrentBeyondRangeAt0dB) {
    const RetestCase &c = GetParam();
    s_->resMode = QXTL_GAIN_NORM;
    s_->capRetest = c.capRetest;
    Cap({328, 20845, 135, 0, 0, 1440});
    Cap({23, 3, 4, 0, 0, 720});  // the healthy line at 4 V and 10 Hz
    Hook(0);
    EXPECT_EQ(RunPhase(), QXTL_STATUS_RUNNING);
    EXPECT_EQ(s_->state, brix::kMultiConclude);
    std::vector<Step> want = {kSetBatteries, kGain28dB, kGain0dB, kCap70};
    want.insert(want.end(), c.between.begin(), c.between.end());
    want.insert(want.end(),
                {kGain0dB, {QX_TEST_ID_3ELE_CAP, CapArgs(874, 4151, 10)}, kGain0dB, kHookStatus});
    ExpectSteps(want);
    EXPECT_EQ(s_->capTRgOvr, 1u);
    EXPECT_EQ(s_->capTrOvr, 0u);
    EXPECT_EQ(s_->vLevel, 4.0f);
    EXPECT_EQ(s_->vLevel2, 19.0f);
    EXPECT_EQ(s_->capFreq, 10.0f);
    EXPECT_NE(s_->flags & brix::kMultiCapRetestSetUp, 0u);
    EXPECT_EQ(heap_.thermalFaultDelivery, 1u);
    ExpectCaps(0x33ade29eu, 0x33ecdc16u, 0x335325d6u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MultiCapRetest,
    ::testing::Values(RetestCase{"withoutRetest", 0, {}},
                      RetestCase{
                          "withRetest",
                          1,
                          {{QX_TEST_ID_CONCLUDE, std::vector<uint8_t>(testConcludeAbortParams,
                                                                      testConcludeAbortParams + 4)},
                           {QX_TEST_ID_PREPARE, {1}}}}),
    [](const ::testing::TestParamInfo<RetestCase> &i) { return std::string(i.param.name); });

TEST_F(MultiCapTest, TwentyMicroAt70HzIsMeasuredOnceMoreAt10Hz) {
    s_->resMode = QXTL_GAIN_NORM;
    Cap({8000, 15467, 135, 0, 0, 1440});  // 20 uF tip-ground at 70 Hz
    Cap({1967, 1375, 10, 0, 0, 720});     // the same line at 10 Hz
    Hook(0);
    EXPECT_EQ(RunPhase(), QXTL_STATUS_RUNNING);
    EXPECT_EQ(s_->state, brix::kMultiConclude);
    // The same levels and gain, at 10 Hz once: its 20 uF stands.
    ExpectSteps({kSetBatteries, kGain28dB, kGain0dB, kCap70, kCap10, kGain0dB, kHookStatus});
    ExpectCaps(0x37a792f7u, 0x33fc657au, 0x334f1e4eu);
    EXPECT_EQ(s_->flags & brix::kMultiCapRetestSetUp, 0u);
}

TEST_F(MultiCapTest, ThermalFaultRetestAtFourAndEightVolts) {
    // Re-entered after the conclusion of a thermal fault in the phase.
    s_->state = brix::kMultiCapRetest;
    s_->work.thermalFaultDetected = 1;
    s_->levelCode = 2075;
    s_->level2Code = 4151;
    heap_.thermalFaultDelivery = 0;
    Cap({23, 3, 4, 0, 0, 720});
    Hook(0);
    EXPECT_EQ(RunPhase(), QXTL_STATUS_RUNNING);
    EXPECT_EQ(s_->state, brix::kMultiConclude);
    ExpectSteps({kGain0dB, {QX_TEST_ID_3ELE_CAP, CapArgs(874, 1748, 10)}, kGain0dB, kHookStatus});
    EXPECT_EQ(s_->vLevel, 4.0f);
    EXPECT_EQ(s_->vLevel2, 8.0f);
    EXPECT_EQ(heap_.thermalFaultDelivery, 1u);
}

TEST_F(MultiCapTest, GroundFaultOf1kOhmDegradesTheAccuracy) {
    s_->resMode = QXTL_GAIN_NORM;
    s_->work.rtg = 1000.0f;
    Cap({3081, 2029, 135, 0, 0, 1440});  // 1 kohm beside 100 nF to ground
    Hook(0);
    EXPECT_EQ(RunPhase(), QXTL_STATUS_RUNNING);
    EXPECT_EQ(s_->work.fltMask, static_cast<uint32_t>(QXTL_MULTI_DEGRADED_CAP_ACCURACY));
    ExpectCaps(0u, 0x33f19d4eu, 0x33ced01du);
}

struct HookCase {
    uint8_t atStart, now;
    uint32_t fltMask;
};

class MultiCapHook : public CaseTest<MultiCapTest, HookCase> {};

TEST_P(MultiCapHook, OffHookDuringTheTest) {
    const HookCase &c = GetParam();
    s_->hookAtStart = c.atStart;
    Cap({8211, 2903, 3387, 0, 0, 1440});
    Hook(c.now);
    EXPECT_EQ(RunPhase(), QXTL_STATUS_RUNNING);
    EXPECT_EQ(s_->work.fltMask, c.fltMask);
}

INSTANTIATE_TEST_SUITE_P(Cases, MultiCapHook,
                         ::testing::Values(HookCase{0, 0, 0}, HookCase{0, 1, QXTL_MULTI_OFF_HOOK},
                                           HookCase{1, 1, 0}, HookCase{1, 0, 0}));

TEST_F(MultiCapTest, FailedCallKeepsTheState) {
    devstub::FailCall("QxTestLine", QX_STATUS_FAILURE);
    bool atOnce = true;
    TestEventArg none{};
    EXPECT_NE(brix::MultiCapacitanceStates(&ctx_, &none, s_, &atOnce), QXTL_STATUS_RUNNING);
    EXPECT_EQ(s_->state, brix::kMultiCapFirst);
    EXPECT_FALSE(atOnce);
    s_->state = brix::kMultiConclude;
    EXPECT_EQ(brix::MultiCapacitanceStates(&ctx_, &none, s_, &atOnce), QXTL_STATUS_ERROR_UNKNOWN);
}

}  // namespace
}  // namespace brixtest_tests
