// The group trees' limits and drive levels, the foreign DC block's mode by
// the line's condition, the common ground path reported on the legs, the
// shared input checks, and the steps of the extended and the fast tree:
// where a thermal fault between the runs leads, the repetitions after the
// capacitances at high gain and the 300 Hz step's EMI capacitances.
#include "group_tree.h"

#include <gtest/gtest.h>

#include "drive_level.h"
#include "engine_fixture.h"
#include "float_bits.h"
#include "linetest/brix_dcmeas.h"
#include "linetest/brix_groups.h"

namespace {

using brixtest_tests::Bits;

// High battery -52.002 V (word 1, code -8520 of 200 V), positive battery
// by the case (word 3), no DC parameter or adjustment words.
BrixTestHeap Snapshot(int16_t positive) {
    BrixTestHeap heap{};
    heap.vScaleBat = 200.0f;
    heap.regSnapshot[1] = static_cast<uint16_t>(-8520);
    heap.regSnapshot[3] = static_cast<uint16_t>(positive);
    return heap;
}

// DC window -57.002 .. 5 V without a positive battery, the AC limit
// 52.002 / 2 / root 2 + 3.5 = 21.8855 V.
TEST(GroupTree, LimitsAreFiveVoltsBeyondTheBatteriesAndTheAcSineThreeAndAHalfAbove) {
    const BrixTestHeap heap = Snapshot(0);
    struct Case {
        float tipDc, ringDc, tipAc, ringAc;
        bool tip, ring, tipAc_, ringAc_;
    } cases[] = {
        {-57.0f, 5.0f, 21.885f, 0.0f, false, false, false, false},
        {-57.01f, 5.001f, 21.886f, 30.0f, true, true, true, true},
        {0.0f, -60.0f, 0.0f, 21.9f, false, true, false, true},
    };
    for (const Case &c : cases) {
        const brix::GroupLimits g =
            brix::GroupTreeLimits(&heap, c.tipDc, c.ringDc, c.tipAc, c.ringAc, 10.0f, 10.0f);
        EXPECT_EQ(g.tipDc, c.tip) << c.tipDc;
        EXPECT_EQ(g.ringDc, c.ring) << c.ringDc;
        EXPECT_EQ(g.tipAc, c.tipAc_) << c.tipAc;
        EXPECT_EQ(g.ringAc, c.ringAc_) << c.ringAc;
    }
}

// The capacitance drive x = -(3 + 0.05 x 52.002) + 26.001 - 0.02 = 20.381 V
// below the high battery, twice that between the leads unless the
// caller's vDiff is lower. Without a positive battery of 2 V the
// susceptance takes the same, at most vCm; with 24 V the level beside the
// boosted battery: (23.999 - 7.600) + 14.001 - 0.02 = 30.380 V.
TEST(GroupTree, DriveLevelsFollowTheBatteriesAndTheCallersLimits) {
    const BrixTestHeap none = Snapshot(0), boosted = Snapshot(3932);
    const float x = brix::LevelBelowHighBattery(&none, brix::LevelMargin::k20mV);
    const float y = brix::LevelBesideBoostedBattery(&boosted);
    EXPECT_NEAR(x, 20.381, 1e-3);
    EXPECT_NEAR(y, 30.380, 1e-3);

    brix::GroupLimits g = brix::GroupTreeLimits(&none, 0, 0, 0, 0, 10.0f, 100.0f);
    EXPECT_EQ(Bits(g.cmCap), Bits(x));
    EXPECT_EQ(Bits(g.diffCap), Bits(2.0f * x));
    EXPECT_EQ(Bits(g.cmSus), Bits(10.0f));
    EXPECT_EQ(Bits(g.diffSus), Bits(2.0f * x));

    g = brix::GroupTreeLimits(&none, 0, 0, 0, 0, 100.0f, 30.0f);
    EXPECT_EQ(Bits(g.diffCap), Bits(30.0f));
    EXPECT_EQ(Bits(g.cmSus), Bits(x));
    EXPECT_EQ(Bits(g.diffSus), Bits(30.0f));

    g = brix::GroupTreeLimits(&boosted, 0, 0, 0, 0, 40.0f, 100.0f);
    EXPECT_EQ(Bits(g.cmCap), Bits(x));
    EXPECT_EQ(Bits(g.cmSus), Bits(y));
    EXPECT_EQ(Bits(g.diffSus), Bits(2.0f * y));
    g = brix::GroupTreeLimits(&boosted, 0, 0, 0, 0, 20.0f, 50.0f);
    EXPECT_EQ(Bits(g.cmSus), Bits(20.0f));
    EXPECT_EQ(Bits(g.diffSus), Bits(50.0f));
}

TEST(GroupTree, ForeignDcModeAndSettlingByTheLinesCondition) {
    struct Case {
        uint32_t testType, mode;
        uint16_t settle;
    } cases[] = {
        {QXTL_MULTI_TEST_LINE_ACTIVE_DRIVE, QXTL_OPEN_DC_LINE_ACTIVE_DRIVE, 800},
        {QXTL_MULTI_TEST_LINE_NO_ACTIVE_DRIVE, QXTL_OPEN_DC_LINE_NO_ACTIVE_DRIVE, 800},
        {QXTL_MULTI_TEST_LINE_IN_DISC_FOR_LONG, QXTL_OPEN_DC_LINE_IN_DISC_FOR_LONG, 200},
        {QXTL_MULTI_TEST_NO_AUTO_DISCONNECT, QXTL_OPEN_DC_WO_AUTO_DISCONNECT, 800},
    };
    for (const Case &c : cases) {
        const brix::ForeignDcMode m = brix::ForeignDcModeOf(c.testType);
        EXPECT_EQ(m.mode, c.mode) << c.testType;
        EXPECT_EQ(m.settleSamples, c.settle) << c.testType;
    }
}

TEST(GroupTree, CommonGroundPathGoesOnBothLegsOnlyWhenTheyAreUnmeasured) {
    const float nm = QXTL_IMPEDANCE_NOT_MEASURED;
    struct Case {
        float rGnd, rtg, rrg;
        bool replaced;
        float wantTg, wantRg;
    } cases[] = {
        {50.0f, nm, nm, true, 100.0f, 100.0f},
        {QXTL_OPEN_CIRCUIT, nm, nm, true, QXTL_OPEN_CIRCUIT, QXTL_OPEN_CIRCUIT},
        {QXTL_HARD_FAULT, nm, nm, true, QXTL_HARD_FAULT, QXTL_HARD_FAULT},
        {nm, nm, nm, false, nm, nm},
        {50.0f, 1000.0f, nm, false, 1000.0f, nm},
    };
    for (const Case &c : cases) {
        float rtg = c.rtg, rrg = c.rrg;
        EXPECT_EQ(brix::ReportGroundOnLegs(c.rGnd, &rtg, &rrg), c.replaced) << c.rGnd;
        EXPECT_EQ(Bits(rtg), Bits(c.wantTg));
        EXPECT_EQ(Bits(rrg), Bits(c.wantRg));
    }
}

// measTime and freq: a whole number of cycles, not none; the fast group
// test's shortest integration is one sample.
TEST(GroupTree, InputChecks) {
    struct Case {
        uint32_t testType;
        float vCm, vDiff, freq, measTime, least;
        bool valid;
    } cases[] = {
        {0, 0, 150, 100, 0.1f, 0, true},
        {3, 10, 10, 10, 0.1f, 0, true},
        {4, 10, 10, 100, 0.1f, 0, false},
        {0, 10, 10, 100, 0.105f, 0, false},
        {0, 10, 10, 3400, 0.128f, 0, false},  // 435.2 cycles
        {0, 10, 10, 8000, 0.000125f, 0, false},
        {0, 10, 10, 100, 0.0001f, 0.000125f, false},
        {0, 10, 10, 1000, 0.002f, 0.000125f, true},
        // The product is taken in single precision: 3000 x 0.001f is
        // 3.0000002, not a whole number.
        {0, 10, 10, 3000, 0.001f, 0.000125f, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            brix::GroupTreeInputValid(c.testType, c.vCm, c.vDiff, c.freq, c.measTime, c.least),
            c.valid)
            << c.freq << " " << c.measTime;
}

}  // namespace

namespace {

// A thermal fault between the runs: nothing before the resistances, the
// very low resistance test during them, the reduced-level repetition
// during the capacitances, the end after it.
TEST(GroupTree, ThermalFaultBetweenTheRuns) {
    struct Case {
        uint8_t resStarted, capStarted;
        bool beforeReduced;
        brix::TreeThermal want;
    } cases[] = {
        {0, 0, true, brix::TreeThermal::kIgnored},
        {1, 0, true, brix::TreeThermal::kToLowResistance},
        {1, 0, false, brix::TreeThermal::kToLowResistance},
        {1, 1, true, brix::TreeThermal::kToReducedLevels},
        {1, 1, false, brix::TreeThermal::kToEnd},
    };
    for (const Case &c : cases) {
        brix::GroupTreeFlags f{};
        f.resStarted = c.resStarted, f.capStarted = c.capStarted;
        EXPECT_EQ(brix::TreeThermalSplit(f, c.beforeReduced), c.want)
            << int(c.resStarted) << int(c.capStarted) << c.beforeReduced;
    }
}

// A capacitance run's thermal fault and saturations are its own, but a
// repetition's thermal fault and differential saturation count as the
// resistances'.
TEST(GroupTree, CapacitanceFlagsOfARunAndOfARepetition) {
    Qxtl3ElementCapGenResultsType r{};
    r.thermalFaultDetected = 1, r.diffSaturationDetected = 1, r.cmSaturationDetected = 1;
    r.degradedAccuracy = 1;
    brix::GroupTreeFlags run{}, repetition{};
    run.TakeCapacitance(r, false);
    repetition.TakeCapacitance(r, true);
    EXPECT_TRUE(run.AnyCapacitanceFlag());
    EXPECT_FALSE(run.AnyResistanceFlag());
    EXPECT_EQ(run.capDegraded, 1);
    EXPECT_FALSE(repetition.AnyCapacitanceFlag());
    EXPECT_EQ(repetition.resThermal, 1);
    EXPECT_EQ(repetition.resDiffSat, 1);
    EXPECT_TRUE(repetition.AnyResistanceSaturation());
}

// The 300 Hz calibration's EMI capacitances when it has both.
TEST(GroupTree, EmiCapacitancesOfThe300HzStep) {
    BrixCalCoeffs cal{};
    cal.cTEmi = 1e-9f, cal.cREmi = 2e-9f, cal.cTEmi300 = 3e-9f, cal.cREmi300 = 4e-9f;
    float t = 0, r = 0;
    brix::EmiOf300HzStep(cal, &t, &r);
    EXPECT_EQ(t, 3e-9f);
    EXPECT_EQ(r, 4e-9f);
    cal.cREmi300 = 0;
    brix::EmiOf300HzStep(cal, &t, &r);
    EXPECT_EQ(t, 1e-9f);
    EXPECT_EQ(r, 2e-9f);
}

// The tree's own thermal fault: the state and the flag of the run it came
// in, the line disconnected (its refusal returned), or at the end the
// thermal bit and no disconnect; before the resistances nothing. The tree
// waits in the state it was sent to: the next event runs it. A fault in the
// repetition's own state (no block running yet) goes to the end.
struct TreeThermalCase {
    uint8_t resStarted, capStarted;
    uint16_t at;
    bool refused;
    QxtlStatusType status;
    uint16_t state;
    uint8_t resThermal, capThermal;
    uint32_t mask;
    size_t disconnects;
};
constexpr uint16_t kTreeStart = 3;
constexpr uint16_t kReducedLevels = 20;
constexpr uint32_t kThermalBit = 0x40;
const TreeThermalCase kTreeThermalCases[] = {
    {0, 0, kTreeStart, false, QXTL_STATUS_RUNNING, kTreeStart, 0, 0, 0, 0},
    {1, 0, kTreeStart, false, QXTL_STATUS_RUNNING, 10, 1, 0, 0, 1},
    {1, 1, kTreeStart, false, QXTL_STATUS_RUNNING, kReducedLevels, 0, 1, 0, 1},
    {1, 1, kReducedLevels - 1, false, QXTL_STATUS_RUNNING, kReducedLevels, 0, 1, 0, 1},
    {1, 1, kReducedLevels, false, QXTL_STATUS_RUNNING, 30, 0, 0, kThermalBit, 0},
    {1, 0, kTreeStart, true, QXTL_STATUS_ERROR_QX_GENERAL, 10, 1, 0, 0, 1},
};
using TreeThermalFault = brixtest_tests::CaseTest<brixtest_tests::EngineTest, TreeThermalCase>;
TEST_P(TreeThermalFault, MovesTheTree) {
    const TreeThermalCase &c = GetParam();
    StartRunningTest();
    if (c.refused) devstub::FailCall("QxSetLineState", QX_STATUS_FAILURE, 1);
    brix::GroupTreeFlags f{};
    f.resStarted = c.resStarted, f.capStarted = c.capStarted;
    uint16_t state = c.at;
    uint32_t mask = 0;
    EXPECT_EQ(brix::TreeThermalFault(&ctx_, f, state, {10, kReducedLevels, 30}, mask, kThermalBit),
              c.status);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(f.resThermal, c.resThermal);
    EXPECT_EQ(f.capThermal, c.capThermal);
    EXPECT_EQ(mask, c.mask);
    const auto calls = devstub::CallsOf("QxSetLineState");
    ASSERT_EQ(calls.size(), c.disconnects);
    if (!calls.empty()) {
        EXPECT_EQ(calls[0].args[0], uint32_t{QX_LINE_DISCONNECT});
    }
}
INSTANTIATE_TEST_SUITE_P(GroupTree, TreeThermalFault, ::testing::ValuesIn(kTreeThermalCases));

// After the capacitances at high gain: an excessive induction or a
// saturation without a thermal fault repeats the resistances; the
// capacitances at normal gain run on the reported resistances after an
// induction, else on the run kept apart; the repetition's levels drop to
// 4 V and 8 V for the saturation (or thermal fault) that came.
TEST(GroupTree, RepetitionsAfterTheCapacitancesAtHighGain) {
    struct Case {
        uint8_t induction, cmSat, diffSat, thermal;
        bool repeats, onReported;
        float cmCap, diffCap;
    } cases[] = {
        {0, 0, 0, 0, false, false, 20.0f, 40.0f}, {1, 0, 0, 0, true, true, 20.0f, 40.0f},
        {0, 1, 0, 0, true, false, 4.0f, 40.0f},   {0, 0, 1, 0, true, false, 20.0f, 8.0f},
        {0, 1, 1, 1, false, false, 4.0f, 8.0f},   {1, 0, 0, 1, false, true, 4.0f, 8.0f},
    };
    Qxtl4ElementResistanceResultsType reported{};
    reported.rtg = 1000.0f;
    for (const Case &c : cases) {
        brix::GroupTreeRun run{};
        run.second.rtg = 2000.0f;
        run.cmCap = 20.0f, run.diffCap = 40.0f;
        run.flags.capExcessAcInduction = c.induction, run.flags.capCmSat = c.cmSat;
        run.flags.capDiffSat = c.diffSat, run.flags.capThermal = c.thermal;
        EXPECT_EQ(run.flags.RepeatsResistances(), c.repeats)
            << int(c.induction) << int(c.cmSat) << int(c.diffSat) << int(c.thermal);
        EXPECT_EQ(run.AtNormalGain(reported).rtg, c.onReported ? 1000.0f : 2000.0f);
        run.ReduceLevels();
        EXPECT_EQ(run.cmCap, c.cmCap);
        EXPECT_EQ(run.diffCap, c.diffCap);
    }
}

// The run kept apart carries the common ground path on its legs as the
// reported one does; the reported resistances are the record's four.
TEST(GroupTree, RunKeptApartAndTheReportedResistances) {
    QxtlGenResistanceResultsType r{};
    r.rtg = r.rrg = QXTL_IMPEDANCE_NOT_MEASURED;
    r.rGnd = 50.0f, r.rtr = 300.0f, r.rrt = 400.0f;
    brix::GroupTreeRun run{};
    run.KeepSecond(r);
    EXPECT_EQ(run.second.rtg, 100.0f);
    EXPECT_EQ(run.second.rrg, 100.0f);
    EXPECT_EQ(run.second.rtr, 300.0f);
    EXPECT_EQ(run.second.rrt, 400.0f);

    struct {
        float rtg, rrg, rtr, rrt;
    } img{1, 2, 3, 4};
    const Qxtl4ElementResistanceResultsType got = brix::ReportedResistances(img);
    EXPECT_EQ(got.rtg, 1.0f);
    EXPECT_EQ(got.rrg, 2.0f);
    EXPECT_EQ(got.rtr, 3.0f);
    EXPECT_EQ(got.rrt, 4.0f);
}

// After the 300 Hz step the lead capacitances carry the EMI capacitances
// of the other steps' frequency; a capacitance above 10 uF sends the tree
// to 10 Hz.
TEST(GroupTree, The300HzStepsEmiIsReplacedAndALargeCapacitanceGoesTo10Hz) {
    BrixCalCoeffs cal{};
    cal.cTEmi = 1e-9f, cal.cREmi = 2e-9f, cal.cTEmi300 = 3e-9f, cal.cREmi300 = 5e-9f;
    brix::GroupTreeRun run{};
    run.SaveEmiOf300HzStep(cal);
    struct {
        float ctg, crg, ctr;
    } img{10e-9f, 20e-9f, 30e-9f};
    run.EmiBack(cal, img);
    EXPECT_EQ(Bits(img.ctg), Bits(10e-9f + (1e-9f - 3e-9f)));
    EXPECT_EQ(Bits(img.crg), Bits(20e-9f + (2e-9f - 5e-9f)));
    EXPECT_EQ(Bits(img.ctr), Bits(30e-9f));

    struct Case {
        float ctg, crg, ctr;
        bool large;
    } cases[] = {
        {1e-5f, 1e-5f, 1e-5f, false},
        {1.1e-5f, 0, 0, true},
        {0, 1.1e-5f, 0, true},
        {0, 0, 1.1e-5f, true},
    };
    for (const Case &c : cases) {
        struct {
            float ctg, crg, ctr;
        } caps{c.ctg, c.crg, c.ctr};
        EXPECT_EQ(brix::LargeCapacitance(caps), c.large) << c.ctg << " " << c.crg << " " << c.ctr;
    }
}

}  // namespace
