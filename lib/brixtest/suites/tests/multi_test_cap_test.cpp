// The multi test's capacitance phase on the scripted device. First the
// phase's states alone, run as the test's Handler runs them (from state 59,
// each successor at once within the same call when a state asks for it),
// on the answers queued for its steps, until the phase hands over to the
// conclusion; the board and the codes are those of the arithmetic's own
// tests (multi_cap_solver_test.cpp), so the values are the ones worked out
// there. Then the phase within the whole test: its results reported, the
// thermal faults that conclude, prepare again and retest or end the test,
// and an abort at each of its events leaving the line as found.
#include <string>
#include <vector>

#include "dc_fixture.h"
#include "multi_cap_solver.h"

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

// ---- the phase within the whole test ---------------------------------------------

// The whole test on DcBench's board (rFeedTotal 50 ohm, no series
// resistance, vScaleDiff 400 V), every other step answered with zeros: no
// foreign voltage, an open line to the resistance runs at high gain, the
// drive level 18.6 V, 10 V at the capacitance step (codes 2185 and 4369).
class MultiRunBench : public DcBench {
  public:
    QxtlStatusType Start(uint32_t capRetest = 0) {
        in_ = {QXTL_MULTI_TEST_LINE_ACTIVE_DRIVE, capRetest};
        return Run(QXTL_TID_MULTI_TEST, nullptr, &in_);
    }
    const QxtlMultiTestResultsType &R() const {
        return *reinterpret_cast<const QxtlMultiTestResultsType *>(results_.area.bytes);
    }
    void Cap(const brix::CapStepCodes &c, bool thermalBefore = false) {
        devstub::Reply r;
        r.data = Le16({c.c[0], c.c[1], c.c[2], c.c[3], c.c[4], c.c[5]});
        if (thermalBefore) r.faultBefore = QX_LINE_EVID_THERM_FLT;
        devstub::QueueTestAnswer(QX_TEST_ID_3ELE_CAP, r);
    }
    static std::vector<std::vector<uint8_t>> CapArgsSent() {
        std::vector<std::vector<uint8_t>> out;
        for (const auto &c : Steps(QX_TEST_ID_3ELE_CAP)) out.push_back(c.data);
        return out;
    }
    // What the phase's arithmetic makes of codes at the frequency and gain
    // given, on this board and an open line.
    brix::MultiCapCorrected Expected(const brix::CapStepCodes &c, float freq, float gain,
                                     float vLevel = 10.0f) {
        const brix::MultiCapBoard b = brix::MultiCapBoardOf(&ctx_);
        const brix::MultiCapSolved s =
            brix::MultiCapSolve(b, c, freq, gain, vLevel, {kOpen, kOpen, kOpen, kOpen, 0});
        return brix::MultiCapFinalCorrections(b, brix::MultiCapFrequencyOf(freq).omega, s.ctg,
                                              s.crg, s.ctr, s.work.rtrComb, kOpen, kOpen);
    }
    void ExpectCaps(const brix::MultiCapCorrected &c) const {
        EXPECT_EQ(Bits(R().ctg), Bits(c.ctg)) << R().ctg;
        EXPECT_EQ(Bits(R().crg), Bits(c.crg)) << R().crg;
        EXPECT_EQ(Bits(R().ctr), Bits(c.ctr)) << R().ctr;
    }
    QxtlMultiTestInputType in_{};
};
using MultiRunTest = BenchTest<MultiRunBench>;

constexpr brix::CapStepCodes kLine28dB = {{8211, 2903, 3387, 0, 0, 1440}};
constexpr brix::CapStepCodes kLine10Hz = {{1967, 1375, 10, 0, 0, 720}};

TEST_F(MultiRunTest, CapacitancesOfTheWholeTest) {
    Cap(kLine28dB);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(R().fltMask, 0u);
    ExpectCaps(Expected(kLine28dB, 70.0f, 25.0f));
    EXPECT_EQ(CapArgsSent(), std::vector<std::vector<uint8_t>>{CapArgs(2185, 4369, 70)});
    EXPECT_EQ(heap_.thermalFaultDelivery, 0);
    ExpectLineAsFound(false);
}

// Codes beyond range at 28 dB (with retest: measured at 0 dB), 20 uF to
// ground at 0 dB (measured again at 10 Hz), a lead current beyond range at
// 0 dB (the retest).
constexpr brix::CapStepCodes kOver28dB = {{8211, 16213, 3387, 0, 0, 1440}};
constexpr brix::CapStepCodes kLarge0dB = {{8000, 15467, 135, 0, 0, 1440}};
constexpr brix::CapStepCodes kLeadOver0dB = {{328, 20845, 135, 0, 0, 1440}};

// A thermal fault while the phase waits for a capacitance step concludes
// the device test, prepares it again, disconnects the line and goes on
// with the retest at 10 Hz (at 4 V and 8 V when the fault came during a
// measurement at 10 Hz); a fault after the retest's set-up ends the test.
struct ThermalCase {
    const char *name;
    uint32_t capRetest;
    std::vector<std::pair<brix::CapStepCodes, bool>> answers;  // codes, a fault before
    std::vector<std::vector<uint8_t>> args;
    uint8_t thermalFaultDetected;
    bool measured;     // the last answer's capacitances are reported
    float lastVLevel;  // its drive level
};

class MultiCapPhaseThermal : public CaseTest<MultiRunTest, ThermalCase> {};

TEST_P(MultiCapPhaseThermal, RetestOrEnd) {
    const ThermalCase &c = GetParam();
    for (const auto &[codes, fault] : c.answers) Cap(codes, fault);
    ASSERT_EQ(Drain(Start(c.capRetest)), QXTL_STATUS_DONE);
    EXPECT_EQ(CapArgsSent(), c.args);
    EXPECT_EQ(R().thermalFaultDetected, c.thermalFaultDetected);
    EXPECT_EQ(R().fltMask, 0u);
    if (c.measured) {
        ExpectCaps(Expected(c.answers.back().first, 10.0f, 1.0f, c.lastVLevel));
    } else {
        EXPECT_EQ(Bits(R().ctg), QXTL_CAP_NA_BITS);
        EXPECT_EQ(Bits(R().ctr), QXTL_CAP_NA_BITS);
    }
    EXPECT_FALSE(Steps(QX_TEST_ID_PREPARE).empty());
    EXPECT_EQ(heap_.thermalFaultDelivery, 0);
    ExpectLineLeft(QX_LINE_DISCONNECT);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MultiCapPhaseThermal,
    ::testing::Values(
        ThermalCase{"at28dB",
                    0,
                    {{kLine28dB, true}, {kLine10Hz, false}},
                    {CapArgs(2185, 4369, 70), CapArgs(2185, 4369, 10)},
                    0,
                    true,
                    10.0f},
        ThermalCase{"at0dB",
                    1,
                    {{kOver28dB, false}, {kLine28dB, true}, {kLine10Hz, false}},
                    {CapArgs(2185, 4369, 70), CapArgs(2185, 4369, 70), CapArgs(2185, 4369, 10)},
                    0,
                    true,
                    10.0f},
        ThermalCase{"at10HzAfterALargeValue",
                    1,
                    {{kOver28dB, false}, {kLarge0dB, false}, {kLine10Hz, true}, {kLine10Hz, false}},
                    {CapArgs(2185, 4369, 70), CapArgs(2185, 4369, 70), CapArgs(2185, 4369, 10),
                     CapArgs(874, 1748, 10)},
                    1,
                    true,
                    4.0f},
        ThermalCase{"afterTheRetestSetUp",
                    0,
                    {{kLine28dB, true}, {kLine10Hz, true}},
                    {CapArgs(2185, 4369, 70), CapArgs(2185, 4369, 10)},
                    1,
                    false,
                    0.0f}),
    [](const ::testing::TestParamInfo<ThermalCase> &i) { return std::string(i.param.name); });

// The phase with its retest (concluded and prepared again within the
// phase), aborted at each of its events: the line as found every time.
TEST(MultiCapAbort, EveryAbortLeavesTheLineAsFound) {
    for (unsigned k = 0;; ++k) {
        SCOPED_TRACE(k);
        MultiRunBench b;
        b.Cap(kOver28dB);
        b.Cap(kLeadOver0dB);
        b.Cap(kLine10Hz);
        const QxtlStatusType st = b.AbortAfter(k, b.Start(1));
        b.ExpectLineAsFound(false);
        if (st == QXTL_STATUS_DONE) {
            EXPECT_EQ(b.CapArgsSent().size(), 3u);
            EXPECT_GT(k, 20u);
            break;
        }
        ASSERT_EQ(st, QXTL_STATUS_ABORTED);
    }
}

}  // namespace
}  // namespace brixtest_tests
