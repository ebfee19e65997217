// The multi test's capacitance arithmetic, bit for bit against values
// worked out by hand step by step in the precision each rule keeps. The
// codes of the solver's cases are those of lines with known elements
// (tip-ground, ring-ground and tip-ring capacitance, resistances) driven
// through the board's feed path, so the solved values come back close to
// the elements as well.
#include "multi_cap_solver.h"

#include <cfloat>
#include <string>

#include <gtest/gtest.h>

#include "float_bits.h"

namespace {

using brix::CapStepCodes;
using brix::MultiCapBoard;
using brixtest_tests::Bits;
using brixtest_tests::FromBits;

constexpr float kOpen = QXTL_OPEN_CIRCUIT;
constexpr float kNa = QXTL_CAP_NA;
constexpr float kNotMeasured = QXTL_IMPEDANCE_NOT_MEASURED;

// rFeed 52.5 + 18 ohm, rConnect 12.25 + rInject 2.75 ohm, a 100 nF drive
// filter, 2 nF on the IVD path, the tip-ring scale of 4 and 3 Mohm sense
// resistors, and EMI and tip-ring capacitances of a calibrated line.
constexpr MultiCapBoard kBoard = {15.0f,  70.5f,  1e-7f,   2e-9f,   432.0987548828125f,
                                  4.4e6f, 3.3e6f, 2.2e-8f, 2.7e-8f, 1.5e-8f};

// 2 pi 70 and 2 pi 10, rounded to single.
constexpr float kOmega70 = 439.8229675292969f;
constexpr float kOmega10 = 62.831851959228516f;

TEST(MultiCapSolver, BoardFromTheRecordsInUse) {
    BrixTopology topo{};
    topo.cVFeed = 1e-7f;
    topo.cIVD = 2e-9f;
    topo.rConnect = 12.25f;
    topo.rInject = 2.75f;
    topo.versionID = BRIX_TOPOLOGY_VERSION;
    BrixCalCoeffs cal{};
    cal.rTip = 4.4e6f;
    cal.rRing = 3.3e6f;
    cal.cTEmi = 2.2e-8f;
    cal.cREmi = 2.7e-8f;
    cal.cAB = 1.5e-8f;
    BrixTestHeap heap{};
    heap.rFeedTotal = 70.5f;
    heap.vScaleDiff = 432.0987548828125f;
    BrixTestContext ctx{};
    ctx.pTopology = &topo;
    ctx.pCalCoeffs = &cal;
    ctx.pHeap = &heap;

    MultiCapBoard b = brix::MultiCapBoardOf(&ctx);
    EXPECT_EQ(b.rS, 15.0f);
    EXPECT_EQ(b.rFeedTotal, 70.5f);
    EXPECT_EQ(b.cVFeed, 1e-7f);
    EXPECT_EQ(b.cIVD, 2e-9f);
    EXPECT_EQ(b.vScaleDiff, 432.0987548828125f);
    EXPECT_EQ(b.rTip, 4.4e6f);
    EXPECT_EQ(b.rRing, 3.3e6f);
    EXPECT_EQ(b.cTEmi, 2.2e-8f);
    EXPECT_EQ(b.cREmi, 2.7e-8f);
    EXPECT_EQ(b.cAB, 1.5e-8f);

    // The earlier layout has neither the series resistance nor the IVD path.
    topo.versionID = BRIX_TOPOLOGY_VERSION_OLD;
    b = brix::MultiCapBoardOf(&ctx);
    EXPECT_EQ(b.rS, 0.0f);
    EXPECT_EQ(b.cIVD, 0.0f);
    EXPECT_EQ(b.cAB, 1.5e-8f);
}

TEST(MultiCapSolver, FrequencyConstants) {
    const brix::MultiCapFrequency f70 = brix::MultiCapFrequencyOf(70.0f);
    EXPECT_EQ(Bits(f70.k), 0x3f800da6u);  // 1.0004165
    EXPECT_EQ(f70.omega, kOmega70);
    const brix::MultiCapFrequency f10 = brix::MultiCapFrequencyOf(10.0f);
    EXPECT_EQ(f10.k, 2.0f);
    EXPECT_EQ(f10.omega, kOmega10);
}

TEST(MultiCapSolver, DriveLevelsAtMostTenVolts) {
    // 12.3 V becomes 10 V: 10 x 32768 / 150 = 2184.53, 20 V 4369.07.
    brix::MultiCapLevels l = brix::MultiCapDriveLevels(12.3f);
    EXPECT_EQ(l.vLevel, 10.0f);
    EXPECT_EQ(l.vLevel2, 20.0f);
    EXPECT_EQ(l.levelCode, 2185);
    EXPECT_EQ(l.level2Code, 4369);
    // Below 10 V (and of either sign) the level stays: -3.5 V is -764.59.
    l = brix::MultiCapDriveLevels(-3.5f);
    EXPECT_EQ(l.vLevel, -3.5f);
    EXPECT_EQ(l.vLevel2, -7.0f);
    EXPECT_EQ(l.levelCode, -765);
    EXPECT_EQ(l.level2Code, -1529);  // -1529.17
}

struct RetestCase {
    const char *name;
    bool tRgOver, trOver, thermal;
    float vLevel, vLevel2;
    int16_t levelCode, level2Code;
};

class MultiCapRetestLevels : public ::testing::TestWithParam<RetestCase> {};

TEST_P(MultiCapRetestLevels, FourAndEightVoltsWhereBeyondRange) {
    const RetestCase &c = GetParam();
    const brix::MultiCapLevels before = {9.5f, 19.0f, 2075, 4151};
    const brix::MultiCapLevels l =
        brix::MultiCapRetestLevels(before, c.tRgOver, c.trOver, c.thermal);
    EXPECT_EQ(l.vLevel, c.vLevel);
    EXPECT_EQ(l.vLevel2, c.vLevel2);
    EXPECT_EQ(l.levelCode, c.levelCode);
    EXPECT_EQ(l.level2Code, c.level2Code);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MultiCapRetestLevels,
    ::testing::Values(RetestCase{"none", false, false, false, 9.5f, 19.0f, 2075, 4151},
                      RetestCase{"lead", true, false, false, 4.0f, 19.0f, 874, 4151},
                      RetestCase{"tipRing", false, true, false, 9.5f, 8.0f, 2075, 1748},
                      RetestCase{"both", true, true, false, 4.0f, 8.0f, 874, 1748},
                      RetestCase{"thermal", false, false, true, 4.0f, 8.0f, 874, 1748}),
    [](const ::testing::TestParamInfo<RetestCase> &i) { return std::string(i.param.name); });

TEST(MultiCapSolver, StepArguments) {
    const brix::MultiCapLevels l = {9.5f, 19.0f, 2075, 4151};
    for (float freq : {70.0f, 10.0f}) {
        const QxTest3EleCapArgsType a = brix::MultiCapStepArgs(l, freq);
        uint8_t bytes[QX_TEST_3ELE_CAP_ARGS_BYTES];
        BrixPut3EleCapArgs(&a, bytes);
        const uint8_t f = static_cast<uint8_t>(freq);
        const uint8_t expected[QX_TEST_3ELE_CAP_ARGS_BYTES] = {
            0, 0, 0x1b, 0x08, 0x37, 0x10, f, 0, 0, 0, 0, 0, 0x1f, 0x03, 0xe0, 0x01};
        for (unsigned i = 0; i < sizeof bytes; ++i) EXPECT_EQ(bytes[i], expected[i]) << i;
    }
}

// The thresholds lie between neighbouring codes: at 70 Hz (k = 1.0004165)
// a current code of 16213 is beyond 16219.33 and 16212 is not, a code of
// the induced current (x 1.0007716) 16207 is beyond and 16206 is not.
struct HighGainCase {
    const char *name;
    CapStepCodes codes;
    bool capRetest;
    uint32_t faultBits;
    bool overRange;
};

class MultiCapHighGain : public ::testing::TestWithParam<HighGainCase> {};

TEST_P(MultiCapHighGain, MarksOrMeasuresAgain) {
    const HighGainCase &c = GetParam();
    const float k = brix::MultiCapFrequencyOf(70.0f).k;
    const brix::MultiHighGainVerdict v = brix::MultiHighGainRangeCheck(c.codes, k, c.capRetest);
    EXPECT_EQ(v.faultBits, c.faultBits);
    EXPECT_EQ(v.overRange, c.overRange);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MultiCapHighGain,
    ::testing::Values(
        HighGainCase{"withinRange", {{16212, 16212, 16212, 16206, 16206, 0}}, false, 0, false},
        // A tip current beyond range loses the tip-ring capacitance too.
        HighGainCase{"tipCurrent", {{8211, 16213, 3387, 0, 0, 1440}}, false, 0x50, false},
        HighGainCase{"tipInduced", {{8211, 2903, 3387, 16207, 0, 1440}}, false, 0x50, false},
        HighGainCase{"ringCurrent", {{8211, 2903, 16213, 0, 0, 1440}}, false, 0x20, false},
        HighGainCase{"ringInduced", {{8211, 2903, 3387, 0, 16207, 1440}}, false, 0x20, false},
        HighGainCase{"tipRingCurrent", {{16213, 2903, 3387, 0, 0, 1440}}, false, 0x40, false},
        // With the retest nothing is marked: the codes ask for 0 dB.
        HighGainCase{"retestTip", {{8211, 16213, 3387, 0, 0, 1440}}, true, 0, true},
        HighGainCase{"retestRingInduced", {{8211, 2903, 3387, 0, 16207, 1440}}, true, 0, true},
        HighGainCase{"retestTipRing", {{16213, 2903, 3387, 0, 0, 1440}}, true, 0, true},
        HighGainCase{"retestWithin", {{16212, 16212, 16212, 16206, 16206, 0}}, true, 0, false}),
    [](const ::testing::TestParamInfo<HighGainCase> &i) { return std::string(i.param.name); });

// At 0 dB: 20853.43 lies between the induced codes 20837 and 20838 and
// between the current codes 20844 and 20845; 18536.38 between the
// tip-ring codes 18528 and 18529.
struct LowGainCase {
    const char *name;
    CapStepCodes codes;
    bool induction, tRgOver, trOver;
};

class MultiCapLowGain : public ::testing::TestWithParam<LowGainCase> {};

TEST_P(MultiCapLowGain, InductionAndCurrentsBeyondRange) {
    const LowGainCase &c = GetParam();
    const float k = brix::MultiCapFrequencyOf(70.0f).k;
    const brix::MultiLowGainVerdict v = brix::MultiLowGainRangeCheck(c.codes, k);
    EXPECT_EQ(v.induction, c.induction);
    EXPECT_EQ(v.tRgOver, c.tRgOver);
    EXPECT_EQ(v.trOver, c.trOver);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MultiCapLowGain,
    ::testing::Values(
        LowGainCase{"withinRange", {{18528, 20844, 20844, 20837, 20837, 0}}, false, false, false},
        LowGainCase{"tipInduced", {{328, 116, 135, 20838, 0, 1440}}, true, false, false},
        LowGainCase{"ringInduced", {{328, 116, 135, 0, 20838, 1440}}, true, false, false},
        LowGainCase{"tipCurrent", {{328, 20845, 135, 0, 0, 1440}}, false, true, false},
        LowGainCase{"ringCurrent", {{328, 116, 20845, 0, 0, 1440}}, false, true, false},
        LowGainCase{"tipRingCurrent", {{18529, 116, 135, 0, 0, 1440}}, false, false, true}),
    [](const ::testing::TestParamInfo<LowGainCase> &i) { return std::string(i.param.name); });

TEST(MultiCapSolver, CapToGroundOutsideItsRange) {
    // Open, or an impedance above the parallel resistance: nothing to take.
    EXPECT_EQ(brix::MultiCapToGround(kBoard, kOmega70, kOpen, kOpen), 0.0f);
    EXPECT_EQ(brix::MultiCapToGround(kBoard, kOmega70, 1084.37f, 999.77f), 0.0f);
    // The feed path alone (70.5 + 15 ohm), or no resistance: not solvable.
    EXPECT_EQ(Bits(brix::MultiCapToGround(kBoard, kOmega70, 85.5f, 1e5f)), QXTL_CAP_NA_BITS);
    EXPECT_EQ(Bits(brix::MultiCapToGround(kBoard, kOmega70, 0.0f, 0.0f)), QXTL_CAP_NA_BITS);
    // Below the feed path the root's argument is negative: 0.
    EXPECT_EQ(brix::MultiCapToGround(kBoard, kOmega70, 50.0f, 1e5f), 0.0f);
    // At the parallel resistance itself it is still solved.
    EXPECT_EQ(Bits(brix::MultiCapToGround(kBoard, kOmega70, 1e5f, 1e5f)), 0x30814098u);
}

TEST(MultiCapSolver, CapTipRingOutsideItsRange) {
    EXPECT_EQ(Bits(brix::MultiCapTipRing(kBoard, kOmega70, 0.0f, 19.0f, 1e-7f, 8.8e6f)),
              QXTL_CAP_NA_BITS);
    EXPECT_EQ(Bits(brix::MultiCapTipRing(kBoard, kOmega70, 0.001f, 19.0f, 1e-7f, 0.0f)),
              QXTL_CAP_NA_BITS);
    // V / A equal to the two series resistances (30 ohm): not solvable.
    EXPECT_EQ(Bits(brix::MultiCapTipRing(kBoard, kOmega70, 1.0f, 30.0f, 1e-7f, 1e6f)),
              QXTL_CAP_NA_BITS);
    // No tip-ring voltage (c5 0): the root's argument is negative, and half
    // the ground capacitance is taken off nothing.
    EXPECT_EQ(Bits(brix::MultiCapTipRing(kBoard, kOmega70, FromBits(0x3a836e43u), 0.0f,
                                         FromBits(0x3400d907u), 8.8e6f)),
              0xb380d907u);  // -6.0e-8
    // In the earlier layout, without series resistance, that is 0 / 0.
    MultiCapBoard earlier = kBoard;
    earlier.rS = 0.0f;
    earlier.cIVD = 0.0f;
    EXPECT_EQ(Bits(brix::MultiCapTipRing(earlier, kOmega70, 0.001f, 0.0f, 1e-7f, 8.8e6f)),
              QXTL_CAP_NA_BITS);
}

TEST(MultiCapSolver, CombinedTipRing) {
    EXPECT_EQ(brix::MultiCombinedTipRing(1000.0f, kNotMeasured), 1000.0f);
    EXPECT_EQ(brix::MultiCombinedTipRing(kOpen, kNotMeasured), kOpen);
    EXPECT_EQ(brix::MultiCombinedTipRing(kOpen, kOpen), kOpen);
    EXPECT_EQ(brix::MultiCombinedTipRing(kOpen, 1500.0f), 3000.0f);
    EXPECT_EQ(brix::MultiCombinedTipRing(1500.0f, kOpen), 3000.0f);
    // A resistor alike both ways is itself, not the two directions in
    // parallel; unlike directions give the mean of their conductances.
    EXPECT_EQ(brix::MultiCombinedTipRing(50000.0f, 50000.0f), 50000.0f);
    EXPECT_EQ(brix::MultiCombinedTipRing(1000.0f, 3000.0f), 1500.0f);
    EXPECT_EQ(Bits(brix::MultiCombinedTipRing(50000.0f, 52000.0f)), 0x47472464u);  // 50980.4
}

TEST(MultiCapSolver, LowerFrequencyAbove12MicroAt70Hz) {
    // 1.2e-5f lies just above 12 uF, which the comparison in double sees.
    EXPECT_TRUE(brix::MultiCapNeedsLowerFrequency(70.0f, 1.2e-5f, 1e-7f, 6e-8f));
    EXPECT_TRUE(brix::MultiCapNeedsLowerFrequency(70.0f, 1e-7f, 1.3e-5f, 6e-8f));
    EXPECT_TRUE(brix::MultiCapNeedsLowerFrequency(70.0f, 1e-7f, 1e-7f, 1.3e-5f));
    EXPECT_FALSE(brix::MultiCapNeedsLowerFrequency(70.0f, 1.1999999e-5f, 1e-7f, 6e-8f));
    // Not computed is not large; at 10 Hz the value stands.
    EXPECT_FALSE(brix::MultiCapNeedsLowerFrequency(70.0f, kNa, kNa, kNa));
    EXPECT_FALSE(brix::MultiCapNeedsLowerFrequency(10.0f, 2e-5f, 2e-5f, 2e-5f));
}

// A line of 120 nF tip-ground, 140 nF ring-ground and 60 nF tip-ring,
// without resistive faults, at 28 dB and 70 Hz with 9.5 V drive.
constexpr CapStepCodes kHealthy28dB = {{8211, 2903, 3387, 0, 0, 1440}};
constexpr brix::MultiCapLine kNoFault = {kOpen, kOpen, kOpen, kOpen, 0};

TEST(MultiCapSolver, WorkingValuesOfAHealthyLine) {
    const brix::MultiCapSolved s =
        brix::MultiCapSolve(kBoard, kHealthy28dB, 70.0f, 25.0f, 9.5f, kNoFault);
    EXPECT_FALSE(s.retestAt10Hz);
    // 1440 x 432.09875 x 1.0004165 x 2^-15.
    EXPECT_EQ(Bits(s.work.vCap), 0x4197f916u);  // 18.996624 V
    // 1.0004165 x 2903 x 0.1 / 32768 / 25.
    EXPECT_EQ(Bits(s.work.ampTip), 0x39b9de8fu);      // 354.5 uA
    EXPECT_EQ(Bits(s.work.ampRing), 0x39d8dbbau);     // 413.6 uA
    EXPECT_EQ(Bits(s.work.ampTipRing), 0x3a836e43u);  // 1.0027 mA
    // 9.5 / (amplitude x sqrt 2 x 1.0000387).
    EXPECT_EQ(Bits(s.work.zTg), 0x4694072cu);  // 18947.586
    EXPECT_EQ(Bits(s.work.zRg), 0x467dbff1u);  // 16239.985
    EXPECT_EQ(s.work.rtrComb, kOpen);
    EXPECT_EQ(s.work.rTgEff, 4.4e6f);  // the sense path alone
    EXPECT_EQ(s.work.rRgEff, 3.3e6f);
    EXPECT_EQ(s.work.rTrEff, 8.8e6f);     // both sense paths in series
    EXPECT_EQ(Bits(s.ctg), 0x3400d907u);  // 119.999 nF
    EXPECT_EQ(Bits(s.crg), 0x341654b8u);  // 140.007 nF
    EXPECT_EQ(Bits(s.ctr), 0x3380e1a1u);  // 60.015 nF
}

struct SolveCase {
    const char *name;
    CapStepCodes codes;
    float capFreq, capGain;
    brix::MultiCapLine line;
    uint32_t ctg, crg, ctr;  // bits
    bool retestAt10Hz;
};

class MultiCapSolve : public ::testing::TestWithParam<SolveCase> {};

TEST_P(MultiCapSolve, Capacitances) {
    const SolveCase &c = GetParam();
    const brix::MultiCapSolved s =
        brix::MultiCapSolve(kBoard, c.codes, c.capFreq, c.capGain, 9.5f, c.line);
    EXPECT_EQ(Bits(s.ctg), c.ctg) << s.ctg;
    EXPECT_EQ(Bits(s.crg), c.crg) << s.crg;
    EXPECT_EQ(Bits(s.ctr), c.ctr) << s.ctr;
    EXPECT_EQ(s.retestAt10Hz, c.retestAt10Hz);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MultiCapSolve,
    ::testing::Values(SolveCase{"healthy0dB",
                                {{328, 116, 135, 0, 0, 1440}},
                                70.0f,
                                1.0f,
                                kNoFault,
                                0x3400b6f2u,
                                0x3415cc5bu,
                                0x3380ab50u,
                                false},
                      // Marked beyond range at 28 dB: not computed; the ring's still is.
                      SolveCase{"tipBeyondRange",
                                kHealthy28dB,
                                70.0f,
                                25.0f,
                                {kOpen, kOpen, kOpen, kOpen, 0x50},
                                QXTL_CAP_NA_BITS,
                                0x341654b8u,
                                QXTL_CAP_NA_BITS,
                                false},
                      SolveCase{"ringBeyondRange",
                                kHealthy28dB,
                                70.0f,
                                25.0f,
                                {kOpen, kOpen, kOpen, kOpen, 0x20},
                                0x3400d907u,
                                QXTL_CAP_NA_BITS,
                                0x3380e1a1u,
                                false},
                      // No tip-ring voltage: minus half the tip's capacitance to ground.
                      SolveCase{"noTipRingVoltage",
                                {{8211, 2903, 3387, 0, 0, 0}},
                                70.0f,
                                25.0f,
                                kNoFault,
                                0x3400d907u,
                                0x341654b8u,
                                0xb380d907u,
                                false},
                      // 20 uF tip-ground at 70 Hz: again at 10 Hz, where 20 uF stands.
                      SolveCase{"twentyMicroAt70Hz",
                                {{27296, 15467, 135, 0, 0, 1440}},
                                70.0f,
                                1.0f,
                                kNoFault,
                                0x37a7c422u,
                                0x3415cc5bu,
                                0x33854100u,
                                true},
                      SolveCase{"twentyMicroAt10Hz",
                                {{1967, 1375, 10, 0, 0, 720}},
                                10.0f,
                                1.0f,
                                kNoFault,
                                0x37a7c236u,
                                0x341b3071u,
                                0x338c1100u,
                                false},
                      // 11 uF between the wires: the leads' share of the tip-ring current
                      // is taken off (ctg 119.9 nF becomes 115.7 nF).
                      SolveCase{"elevenMicroTipRing",
                                {{29956, 116, 135, 0, 0, 1440}},
                                70.0f,
                                1.0f,
                                kNoFault,
                                0x33f88da3u,
                                0x34115f0cu,
                                0x37389f05u,
                                false},
                      SolveCase{"elevenMicroWithLeakage",
                                {{29938, 116, 135, 0, 0, 1440}},
                                70.0f,
                                1.0f,
                                {kOpen, kOpen, 50000.0f, 52000.0f, 0},
                                0x33f88db3u,
                                0x34115f14u,
                                0x37389d68u,
                                false},
                      // 10 uF tip-ground and 11 uF across 47 ohm: with the tip-ring share
                      // taken off, the tip's impedance falls below the feed path (no
                      // solution), so its first value stays.
                      SolveCase{"refinementWithoutSolution",
                                {{8887, 9058, 97, 0, 0, 152}},
                                70.0f,
                                1.0f,
                                {kOpen, kOpen, 47.0f, 47.0f, 0},
                                0x3727c830u,
                                0x35cb3096u,
                                0x372fce44u,
                                false},
                      // 50 kohm between the wires beside 60 nF: 60.02 nF (taking the two
                      // directions in parallel, 25 kohm, would give 30.5 nF).
                      SolveCase{"tipRingLeak50k",
                                {{8782, 2903, 3387, 0, 0, 1440}},
                                70.0f,
                                25.0f,
                                {kOpen, kOpen, 50000.0f, 50000.0f, 0},
                                0x3400d907u,
                                0x341654b8u,
                                0x3380e4e5u,
                                false},
                      // 66.4 kohm to ground beside 120 nF: the feed path's share
                      // (2 x 85.5 + 65.5 kohm) / 65.5 kohm in double.
                      SolveCase{"ground66k",
                                {{8295, 3018, 3387, 0, 0, 1440}},
                                70.0f,
                                25.0f,
                                {66420.0f, kOpen, kOpen, kOpen, 0},
                                0x3400d4eeu,
                                0x341654b8u,
                                0x3380e828u,
                                false},
                      // 1 kohm to ground beside 100 nF: the measured impedance lies above
                      // the parallel resistance, so no tip capacitance is taken.
                      SolveCase{"groundFault1k",
                                {{3081, 2029, 135, 0, 0, 1440}},
                                70.0f,
                                1.0f,
                                {1000.0f, kOpen, kOpen, kOpen, 0},
                                0x00000000u,
                                0x3415cc5bu,
                                0x33f351f6u,
                                false}),
    [](const ::testing::TestParamInfo<SolveCase> &i) { return std::string(i.param.name); });

TEST(MultiCapSolver, RetestAt70HzLeavesTheWorkingValues) {
    // The 1 kohm ground fault keeps its parallel resistance in the working
    // values: 1000 || 4.4 Mohm, and twice that between the wires.
    const brix::MultiCapSolved s =
        brix::MultiCapSolve(kBoard, {{3081, 2029, 135, 0, 0, 1440}}, 70.0f, 1.0f, 9.5f,
                            {1000.0f, kOpen, kOpen, kOpen, 0});
    EXPECT_EQ(Bits(s.work.zTg), 0x44878bf2u);     // 1084.37
    EXPECT_EQ(Bits(s.work.rTgEff), 0x4479f175u);  // 999.77
    EXPECT_EQ(Bits(s.work.rTrEff), 0x44f9f175u);  // 1999.55
}

struct FinalCase {
    const char *name;
    float ctg, crg, ctr, rtrComb, rtg, rrg;
    uint32_t ctgOut, crgOut, ctrOut;  // bits
    bool degraded;
};

class MultiCapFinal : public ::testing::TestWithParam<FinalCase> {};

TEST_P(MultiCapFinal, BoardCapacitancesOffAndAccuracy) {
    const FinalCase &c = GetParam();
    const brix::MultiCapCorrected r = brix::MultiCapFinalCorrections(
        kBoard, kOmega70, c.ctg, c.crg, c.ctr, c.rtrComb, c.rtg, c.rrg);
    EXPECT_EQ(Bits(r.ctg), c.ctgOut) << r.ctg;
    EXPECT_EQ(Bits(r.crg), c.crgOut) << r.crg;
    EXPECT_EQ(Bits(r.ctr), c.ctrOut) << r.ctr;
    EXPECT_EQ(r.degraded, c.degraded);
}

// The limits at 70 Hz: 1 / (omega C sqrt 2) of 122 nF + 22 nF tip-ground
// is 13178 ohm, of 140 nF + 27 nF ring-ground 11484 ohm, of 60 nF tip-ring
// (with the board's 17 nF) 26795 ohm.
INSTANTIATE_TEST_SUITE_P(
    Cases, MultiCapFinal,
    ::testing::Values(FinalCase{"healthy", FromBits(0x3400d907u), FromBits(0x341654b8u),
                                FromBits(0x3380e1a1u), kOpen, kOpen, kOpen, 0x33d2736du,
                                0x33f2ae08u, 0x3338bf90u, false},
                      // Below the board's own capacitances: 0.
                      FinalCase{"belowTheBoard", 1.5e-8f, 2.0e-8f, 1.6e-8f, kOpen, kOpen, kOpen, 0u,
                                0u, 0u, false},
                      FinalCase{"notComputedStays", kNa, 1.4e-7f, kNa, kOpen, kOpen, kOpen,
                                QXTL_CAP_NA_BITS, 0x33f2aa68u, QXTL_CAP_NA_BITS, false},
                      FinalCase{"ground100kOhm", 1.22e-7f, 1.4e-7f, 6e-8f, kOpen, 100000.0f, kOpen,
                                0x33d6bf95u, 0x33f2aa68u, 0x3338af00u, false},
                      FinalCase{"ground1kOhm", 1.22e-7f, 1.4e-7f, 6e-8f, kOpen, 1000.0f, kOpen,
                                0x33d6bf95u, 0x33f2aa68u, 0x3338af00u, true},
                      // As the solver leaves the 1 kohm fault beside 100 nF: no tip
                      // capacitance, and the ground resistance far below 22 nF's 73 kohm.
                      FinalCase{"ground1kOhmSolved", 0.0f, FromBits(0x3415cc5bu),
                                FromBits(0x33f351f6u), kOpen, 1000.0f, kOpen, 0u, 0x33f19d4eu,
                                0x33ced01du, true},
                      FinalCase{"tipRing1kOhm", 1.22e-7f, 1.4e-7f, 6e-8f, 1000.0f, kOpen, kOpen,
                                0x33d6bf95u, 0x33f2aa68u, 0x3338af00u, true},
                      FinalCase{"ring5kOhm", 1.22e-7f, 1.4e-7f, 6e-8f, kOpen, kOpen, 5000.0f,
                                0x33d6bf95u, 0x33f2aa68u, 0x3338af00u, true},
                      FinalCase{"ring20kOhm", 1.22e-7f, 1.4e-7f, 6e-8f, kOpen, kOpen, 20000.0f,
                                0x33d6bf95u, 0x33f2aa68u, 0x3338af00u, false}),
    [](const ::testing::TestParamInfo<FinalCase> &i) { return std::string(i.param.name); });

}  // namespace
