// The distance-to-open test: on the simulated board the distance to the
// open of a cable of 50 nF a kilometre to ground, and the leak that stops
// it, with the resistances and capacitances measured or given; its
// arithmetic on given records worked by hand; the records it refuses; and
// the line it leaves after an abort at each of its events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

#include "arno_bench.h"
#include "linetest/arnotest.h"

namespace arnotest_tests {

namespace {

using Input = QxtlArnoDistanceToOpenInputType;
using Results = QxtlArnoDistanceToOpenResultsType;

constexpr uint32_t P = QX_TEST_ID_PREPARE, R = QX_TEST_ID_3ELE_RES, K = QX_TEST_ID_3ELE_CAP,
                   C = QX_TEST_ID_CONCLUDE;

// An earlier test's whole results record.
ArnoTestResults ResistanceRecord(float rtg, float rrg, float rtr, uint32_t testId = 0) {
    ArnoTestResults r{};
    r.testId = testId;
    auto &res = *reinterpret_cast<QxtlArno3ElementResistanceResultsType *>(r.area.bytes);
    res.rtg = rtg;
    res.rrg = rrg;
    res.rtr = rtr;
    return r;
}

ArnoTestResults CapacitanceRecord(float ctg, float crg, float ctr, uint32_t testId = 15) {
    ArnoTestResults r{};
    r.testId = testId;
    auto &cap = *reinterpret_cast<QxtlArno3ElementCapacitanceResultsType *>(r.area.bytes);
    cap.ctg = ctg;
    cap.crg = crg;
    cap.ctr = ctr;
    return r;
}

struct DistanceBench : ArnoBoardBench {
    DistanceBench(uint32_t term, const std::string &line) : ArnoBoardBench(term, line) {}
    QxtlStatusType Start(const ArnoTestResults *res, const ArnoTestResults *cap) {
        *reinterpret_cast<Input *>(input_) = Input{res, cap};
        return Run(QXTL_ARNO_TID_DISTANCE_TO_OPEN);
    }
    QxtlStatusType RunAll(const ArnoTestResults *res, const ArnoTestResults *cap) {
        return Drain(Start(res, cap));
    }
    const Results &Out() const { return *reinterpret_cast<const Results *>(results_.area.bytes); }
};

size_t Count(uint32_t step) {
    const std::vector<uint32_t> s = StepsStarted();
    return size_t(std::count(s.begin(), s.end(), step));
}

// The records given by the caller, worked by hand: the device is not
// touched. 50 and 49 nF match to 98 %: their mean, 49.5 nF, 990 m; 50 and
// 40 nF to 80 %: the smaller, 800 m. A resistance of exactly 150 kohm is
// no leak; a capacitance not available fails the capacitance part; a lead
// of 0 F leaves the distance 0.
TEST(DistanceGiven, ComputedInTheInit) {
    constexpr float kNa = QXTL_CAP_NA;
    const struct {
        const char *what;
        ArnoTestResults res, cap;
        float distance;
        uint8_t leak, capFailed;
        uint32_t measuredCapBits;
    } cases[] = {
        {"match 98 %", ResistanceRecord(FLT_MAX, FLT_MAX, FLT_MAX),
         CapacitanceRecord(5e-8f, 4.9e-8f, 1e-9f), 990.0f, 0, 0,
         FloatBits((5e-8f + 4.9e-8f) / 2.0f)},
        {"match 80 %", ResistanceRecord(1e6f, 2e6f, 3e6f), CapacitanceRecord(4e-8f, 5e-8f, 0.0f),
         800.0f, 0, 0, FloatBits(4e-8f)},
        {"150 kohm is no leak", ResistanceRecord(150000.0f, 150000.0f, 150000.0f),
         CapacitanceRecord(1e-8f, 1e-8f, 0.0f), 200.0f, 0, 0, FloatBits(1e-8f)},
        {"ring just below", ResistanceRecord(150000.0f, 149999.98f, FLT_MAX),
         CapacitanceRecord(1e-8f, 1e-8f, 0.0f), 0.0f, 1, 0, QXTL_CAP_NA_BITS},
        {"tip-ring hard fault", ResistanceRecord(FLT_MAX, FLT_MAX, QXTL_HARD_FAULT),
         CapacitanceRecord(1e-8f, 1e-8f, 0.0f), 0.0f, 1, 0, QXTL_CAP_NA_BITS},
        {"tip's capacitance not available", ResistanceRecord(FLT_MAX, FLT_MAX, FLT_MAX),
         CapacitanceRecord(kNa, 1e-8f, 0.0f), 0.0f, 0, 1, QXTL_CAP_NA_BITS},
        {"ring's 0 F", ResistanceRecord(FLT_MAX, FLT_MAX, FLT_MAX),
         CapacitanceRecord(1e-8f, 0.0f, 0.0f), 0.0f, 0, 0, QXTL_CAP_NA_BITS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DistanceBench b(QX_TERM_FXS_GENERIC, "");
        for (auto &byte : b.results_.area.bytes) byte = 0x5A;
        ASSERT_EQ(b.Start(&c.res, &c.cap), QXTL_STATUS_DONE);
        EXPECT_NEAR(b.Out().distanceToOpen, c.distance, 1e-3);
        EXPECT_EQ(b.Out().excessiveLeakage, c.leak);
        EXPECT_EQ(b.Out().capacitanceTestFailed, c.capFailed);
        EXPECT_EQ(FloatBits(b.Out().measuredCap), c.measuredCapBits);
        EXPECT_TRUE(StepsStarted().empty());
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

TEST(DistanceGiven, RecordsOfAnotherTestAreRefused) {
    const ArnoTestResults res = ResistanceRecord(FLT_MAX, FLT_MAX, FLT_MAX);
    const ArnoTestResults cap = CapacitanceRecord(1e-8f, 1e-8f, 0.0f);
    const ArnoTestResults fiveElement = ResistanceRecord(FLT_MAX, FLT_MAX, FLT_MAX, 24);
    const ArnoTestResults resAsCap = CapacitanceRecord(1e-8f, 1e-8f, 0.0f, 0);
    const struct {
        const ArnoTestResults *res, *cap;
    } cases[] = {{&fiveElement, nullptr}, {nullptr, &resAsCap}, {&res, &res}, {&cap, &cap}};
    for (const auto &c : cases) {
        DistanceBench b(QX_TERM_FXS_GENERIC, "");
        EXPECT_EQ(b.Start(c.res, c.cap), QXTL_STATUS_ERROR_INVALID_ARG);
        EXPECT_TRUE(StepsStarted().empty());
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

struct BoardCase {
    const char *what;
    uint32_t term;
    const char *line;
    double distance;  // metres; 0 with a leak
    bool leak;
};

// The cable's capacitance to ground of 50 nF a kilometre (and 40 nF between
// the wires), read by the capacitance test within 0.6 %: its distance
// within 1 %; unequal leads give the smaller; a leak stops the test after
// the resistances.
const BoardCase kBoardCases[] = {
    {"an open at 1 km", QX_TERM_FXS_GENERIC, "open 1000 cablecg 5e-8", 1000, false},
    {"an open at 400 m, Mosk", QX_TERM_FXS_MOSK, "open 400 cablecg 5e-8", 400, false},
    {"an open at 2.5 km, TO_TL", QX_TERM_FXS_TO_TL, "open 2500 cablecg 5e-8", 2500, false},
    {"an open at 1.5 km, RR seen as generic", QX_TERM_FXS_RR, "open 1500 cablecg 5e-8", 1500,
     false},
    {"leads of 50 and 40 nF: the smaller", QX_TERM_FXS_GENERIC, "ctg 5e-8 crg 4e-8", 800, false},
    {"with leaks above 150 kohm", QX_TERM_FXS_GENERIC,
     "open 1000 cablecg 5e-8 rtg 1000000 rrg 2000000", 1000, false},
    {"tip's leak of 100 kohm", QX_TERM_FXS_GENERIC, "open 1000 cablecg 5e-8 rtg 100000", 0, true},
    {"a tip-ring path of 50 kohm, Mosk", QX_TERM_FXS_MOSK, "open 1000 cablecg 5e-8 rtr 50000", 0,
     true},
};

class DistanceOnBoard : public ::testing::TestWithParam<BoardCase> {};

// Measured both: the resistance test nested, then the capacitance test at
// top level; a leak ends on the test's own conclude.
TEST_P(DistanceOnBoard, ReadsTheDistance) {
    const BoardCase &c = GetParam();
    DistanceBench b(c.term, c.line);
    ASSERT_EQ(b.RunAll(nullptr, nullptr), QXTL_STATUS_DONE);
    EXPECT_NEAR(b.Out().distanceToOpen, c.distance, c.distance * 0.01);
    EXPECT_EQ(b.Out().excessiveLeakage, c.leak ? 1 : 0);
    EXPECT_EQ(b.Out().capacitanceTestFailed, 0);
    if (c.leak) {
        EXPECT_EQ(FloatBits(b.Out().measuredCap), QXTL_CAP_NA_BITS);
    }
    EXPECT_EQ(Count(P), 1u);
    EXPECT_EQ(Count(R), 1u);
    EXPECT_EQ(Count(K) != 0, !c.leak);
    EXPECT_EQ(Count(C), 1u);
    EXPECT_EQ(b.ChangedSettings(), "");
}

INSTANTIATE_TEST_SUITE_P(Lines, DistanceOnBoard, ::testing::ValuesIn(kBoardCases),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

// One record given: the resistances (the capacitance test alone, on
// them), or the capacitances (the resistance test alone, at top level,
// which still stops the test on a leak).
TEST(DistanceOneGiven, MeasuresTheOther) {
    const ArnoTestResults noLeak = ResistanceRecord(FLT_MAX, FLT_MAX, FLT_MAX);
    const ArnoTestResults cap = CapacitanceRecord(3e-8f, 3e-8f, 0.0f);
    const struct {
        const char *what, *line;
        const ArnoTestResults *res, *cap;
        double distance;
        uint8_t leak;
        size_t resSteps, capSteps;
    } cases[] = {
        {"resistances given", "open 1000 cablecg 5e-8", &noLeak, nullptr, 1000, 0, 0, 2},
        {"capacitances given", "open 1000 cablecg 5e-8", nullptr, &cap, 600, 0, 1, 0},
        {"capacitances given, a leak", "rrg 50000", nullptr, &cap, 0, 1, 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DistanceBench b(QX_TERM_FXS_GENERIC, c.line);
        ASSERT_EQ(b.RunAll(c.res, c.cap), QXTL_STATUS_DONE);
        EXPECT_NEAR(b.Out().distanceToOpen, c.distance, c.distance * 0.01);
        EXPECT_EQ(b.Out().excessiveLeakage, c.leak);
        EXPECT_EQ(Count(R), c.resSteps);
        EXPECT_EQ(Count(K), c.capSteps);
        EXPECT_EQ(Count(P), 1u);
        EXPECT_EQ(Count(C), 1u);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

// A child's failure ends the test with its status, and an abort at each
// event of each way through leaves the line as found.
TEST(DistanceAbort, FailuresAndAbortAtEachEventLeaveTheLineAsFound) {
    for (uint32_t step : {R, K}) {
        SCOPED_TRACE(testing::Message() << "step " << step << " refused");
        DistanceBench b(QX_TERM_FXS_GENERIC, "open 1000 cablecg 5e-8");
        devstub::Reply r;
        r.testStatus = QX_TEST_STATUS_VOUT_OOR;
        devstub::QueueTestAnswer(step, r);
        EXPECT_EQ(b.RunAll(nullptr, nullptr), QXTL_STATUS_ERROR_QX_TEST);
        EXPECT_EQ(b.results_.area.errorCode, uint32_t{QX_TEST_STATUS_VOUT_OOR});
        EXPECT_EQ(b.ChangedSettings(), "");
        EXPECT_FALSE(devstub::Settings(ArnoBench::kExt).testPrepared);
    }
    const ArnoTestResults noLeak = ResistanceRecord(FLT_MAX, FLT_MAX, FLT_MAX);
    const ArnoTestResults cap = CapacitanceRecord(3e-8f, 3e-8f, 0.0f);
    const struct {
        uint32_t term;
        const char *line;
        const ArnoTestResults *res, *cap;
    } runs[] = {
        {QX_TERM_FXS_GENERIC, "open 1000 cablecg 5e-8", nullptr, nullptr},
        {QX_TERM_FXS_MOSK, "open 1000 cablecg 5e-8", nullptr, nullptr},
        {QX_TERM_FXS_GENERIC, "rtg 100000", nullptr, nullptr},
        {QX_TERM_FXS_TO_TL, "open 1000 cablecg 5e-8", &noLeak, nullptr},
        {QX_TERM_FXS_GENERIC, "open 1000 cablecg 5e-8", nullptr, &cap},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(testing::Message() << "term " << run.term << " " << run.line
                                        << (run.res ? ", resistances given" : "")
                                        << (run.cap ? ", capacitances given" : ""));
        AbortAtEachEvent([&] { return DistanceBench(run.term, run.line); },
                         [&](DistanceBench &b) { return b.Start(run.res, run.cap); });
    }
}

}  // namespace

}  // namespace arnotest_tests
