// The fuse test: on the simulated board the fuse that is open, and lines
// whose ringer, resistances or hard faults show both fuses intact without
// the capacitance measurement; what it makes of the resistances, limits
// included; a child's failure; and the line it leaves after an abort at
// each of its events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

#include "arno_bench.h"
#include "fuse.h"
#include "linetest/arnotest.h"

namespace arnotest_tests {

namespace {

using Verdict = QxtlArnoFuseTestResultsType;

constexpr uint32_t P = QX_TEST_ID_PREPARE, A = QX_TEST_ID_ALT_REN, R = QX_TEST_ID_3ELE_RES,
                   K = QX_TEST_ID_3ELE_CAP, C = QX_TEST_ID_CONCLUDE;

struct FuseBench : ArnoBoardBench {
    FuseBench(uint32_t term, const std::string &line) : ArnoBoardBench(term, line) {}
    QxtlStatusType RunAll() { return Drain(Run(QXTL_ARNO_TID_FUSE_TEST)); }
    const Verdict &V() const { return *reinterpret_cast<const Verdict *>(results_.area.bytes); }
};

bool Started(uint32_t step) {
    const std::vector<uint32_t> s = StepsStarted();
    return std::find(s.begin(), s.end(), step) != s.end();
}

struct BoardCase {
    const char *what;
    uint32_t term;
    const char *line;
    uint8_t tip, ring;
    bool capacitances;  // the capacitance test ran
};

// The cable's 20 nF each way keeps the capacitance between the leads (some
// 30 nF as the ringer test reads it) below a ringer's 50 nF; behind a
// blown fuse a lead's elements are reached only through those between the
// leads, and its resistance to ground with them.
const BoardCase kBoardCases[] = {
    {"both fuses intact", QX_TERM_FXS_GENERIC, "ctg 2e-8 crg 2e-8 ctr 2e-8", 0, 0, true},
    {"tip fuse open", QX_TERM_FXS_GENERIC, "fusetip 1 ctg 2e-8 crg 2e-8 ctr 2e-8", 1, 0, true},
    {"ring fuse open, Mosk", QX_TERM_FXS_MOSK, "fusering 1 ctg 2e-8 crg 2e-8 ctr 2e-8", 0, 1, true},
    {"both open, TO_TL", QX_TERM_FXS_TO_TL, "fusetip 1 fusering 1 ctg 2e-8 crg 2e-8 ctr 2e-8", 1, 1,
     true},
    {"tip fuse open, RR seen as generic", QX_TERM_FXS_RR, "fusetip 1 ctg 2e-8 crg 2e-8 ctr 2e-8", 1,
     0, true},
    {"tip fuse open, its leaks to ground behind it", QX_TERM_FXS_GENERIC,
     "fusetip 1 rtg 100000 rrg 100000 ctg 2e-8 crg 2e-8 ctr 2e-8", 1, 0, true},
    {"a ringer between the leads", QX_TERM_FXS_GENERIC, "ren 1", 0, 0, false},
    {"80 nF between the leads", QX_TERM_FXS_GENERIC, "ctr 8e-8", 0, 0, false},
    {"leaks of both leads to ground", QX_TERM_FXS_GENERIC, "rtg 500000 rrg 800000 ctg 2e-8", 0, 0,
     false},
    {"a tip-ring path", QX_TERM_FXS_MOSK, "rtr 1500000", 0, 0, false},
};

class FuseOnBoard : public ::testing::TestWithParam<BoardCase> {};

TEST_P(FuseOnBoard, TellsTheOpenFuse) {
    const BoardCase &c = GetParam();
    FuseBench b(c.term, c.line);
    ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
    EXPECT_EQ(b.V().tipFuseOpen, c.tip);
    EXPECT_EQ(b.V().ringFuseOpen, c.ring);
    EXPECT_EQ(b.V().testFailed, 0);
    EXPECT_EQ(Started(K), c.capacitances);
    const std::vector<uint32_t> steps = StepsStarted();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), P), 1) << "prepared once";
    EXPECT_EQ(std::count(steps.begin(), steps.end(), C), 1) << "concluded once";
    EXPECT_EQ(b.ChangedSettings(), "");
}

INSTANTIATE_TEST_SUITE_P(Lines, FuseOnBoard, ::testing::ValuesIn(kBoardCases),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

// The three tests one after the other: the ringer test's step, the
// resistance test's at high gain, and the capacitance test's on the same
// preparation; a line that needs no capacitance ends on the fuse test's
// own conclude, a ringer's right after the ringer test.
TEST(FuseSteps, TheChildrenOneAfterTheOther) {
    constexpr uint32_t G = QX_TEST_ID_SET_SENSE_GAIN;
    const struct {
        const char *line;
        std::vector<uint32_t> steps;
    } cases[] = {
        {"ren 2", {P, A, C}},
        {"rtr 100000", {P, A, G, R, G, C}},
        {"ctg 2e-8 crg 2e-8 ctr 2e-8", {P, A, G, R, G, K, G, K, G, C}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        FuseBench b(QX_TERM_FXS_GENERIC, c.line);
        ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
        EXPECT_EQ(StepsStarted(), c.steps);
    }
}

// The resistances as the fuse test reads them: a path to ground on both
// leads or across them of at most the limit, 1 Mohm on GENERIC lines and
// 2 Mohm on the others, is seen through both fuses; a hard fault on one
// lead only or a value not measured leaves the line undecided.
TEST(FuseStage, FromTheResistances) {
    using arno::FuseStage;
    constexpr float kOpen = FLT_MAX, kHard = QXTL_HARD_FAULT;
    const struct {
        uint32_t term;
        float rtg, rrg, rtr;
        FuseStage want;
    } cases[] = {
        {QX_TERM_FXS_GENERIC, kHard, kHard, 0.0f, FuseStage::kIntact},
        {QX_TERM_FXS_GENERIC, kHard, kOpen, kOpen, FuseStage::kUndecided},
        {QX_TERM_FXS_GENERIC, kOpen, kHard, kOpen, FuseStage::kUndecided},
        {QX_TERM_FXS_GENERIC, 0.0f, kOpen, kOpen, FuseStage::kUndecided},
        {QX_TERM_FXS_GENERIC, kOpen, kOpen, 0.0f, FuseStage::kUndecided},
        {QX_TERM_FXS_GENERIC, kOpen, kOpen, 1.0e6f, FuseStage::kIntact},
        {QX_TERM_FXS_GENERIC, kOpen, kOpen, 1.0000001e6f, FuseStage::kMeasureCapacitances},
        {QX_TERM_FXS_GENERIC, 1.0e6f, 1.0e6f, kOpen, FuseStage::kIntact},
        {QX_TERM_FXS_GENERIC, 1.0e6f, 1.0000001e6f, kOpen, FuseStage::kMeasureCapacitances},
        {QX_TERM_FXS_MOSK, kOpen, kOpen, 2.0e6f, FuseStage::kIntact},
        {QX_TERM_FXS_TO_TL, 1.5e6f, 2.0e6f, 3.0e6f, FuseStage::kIntact},
        {QX_TERM_FXS_MOSK, 1.5e6f, 2.1e6f, 3.0e6f, FuseStage::kMeasureCapacitances},
        {QX_TERM_FXS_GENERIC, kOpen, kOpen, kOpen, FuseStage::kMeasureCapacitances},
        {QX_TERM_FXS_GENERIC, kOpen, kOpen, kHard, FuseStage::kIntact},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "term " << c.term << " rtg " << c.rtg << " rrg " << c.rrg
                                        << " rtr " << c.rtr);
        EXPECT_EQ(arno::FuseStageOf(c.term, c.rtg, c.rrg, c.rtr), c.want);
    }
}

// An undecided line is a result, not an error: a lead shorted to ground,
// or both leads low, saturate the high-gain measurement, which then reads
// nothing (the hard faults of the rule above come from normal gain only).
TEST(FuseUndecided, ReportsTheTestFailed) {
    for (const char *line : {"rtg 10", "rtg 1000 rrg 1000", "rrg 300 ctg 2e-8"}) {
        SCOPED_TRACE(line);
        FuseBench b(QX_TERM_FXS_GENERIC, line);
        ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
        EXPECT_EQ(b.V().tipFuseOpen | b.V().ringFuseOpen, 0);
        EXPECT_EQ(b.V().testFailed, 1);
        EXPECT_FALSE(Started(K));
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

// A child's failure ends the test with its status, and an abort at each
// event of the runs through each child leaves the line as found: the
// relays, the sense gain, the test-out bus of the capacitance test's
// reference, the device concluded.
TEST(FuseAbort, FailuresAndAbortAtEachEventLeaveTheLineAsFound) {
    for (uint32_t step : {A, R, K}) {
        SCOPED_TRACE(testing::Message() << "step " << step << " refused");
        FuseBench b(QX_TERM_FXS_GENERIC, "ctg 2e-8 crg 2e-8 ctr 2e-8");
        devstub::Reply r;
        r.testStatus = QX_TEST_STATUS_VOUT_OOR;
        devstub::QueueTestAnswer(step, r);
        EXPECT_EQ(b.RunAll(), QXTL_STATUS_ERROR_QX_TEST);
        EXPECT_EQ(b.results_.area.errorCode, uint32_t{QX_TEST_STATUS_VOUT_OOR});
        EXPECT_EQ(b.ChangedSettings(), "");
        EXPECT_FALSE(devstub::Settings(ArnoBench::kExt).testPrepared);
    }
    const struct {
        uint32_t term;
        const char *line;
    } runs[] = {
        {QX_TERM_FXS_MOSK, "fusetip 1 ctg 2e-8 crg 2e-8 ctr 2e-8"},
        {QX_TERM_FXS_TO_TL, "ctg 2e-8 crg 2e-8 ctr 2e-8"},
        {QX_TERM_FXS_GENERIC, "rtr 100000"},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(testing::Message() << "term " << run.term << " " << run.line);
        AbortAtEachEvent([&] { return FuseBench(run.term, run.line); },
                         [](FuseBench &b) { return b.Run(QXTL_ARNO_TID_FUSE_TEST); });
    }
}

}  // namespace

}  // namespace arnotest_tests
