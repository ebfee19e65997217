// The three-element resistance test: on the simulated board, which answers
// each step from its line model at the Arno card's own scales, it reads the
// line's resistances (and the foreign source of a lead) within its
// accuracy on every termination and in both gains; on the scripted device,
// the steps it sends, the saturation verdicts, the input it refuses and
// the line it leaves after an abort at each of its events.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "arno_bench.h"
#include "linetest/arnotest.h"
#include "resistance_words.h"

namespace arnotest_tests {

namespace {

using Results = QxtlArno3ElementResistanceResultsType;
using Input = QxtlArno3ElementResistanceInputType;

const Results &ResultsOf(const ArnoBench &b) {
    return *reinterpret_cast<const Results *>(b.results_.area.bytes);
}

// A bench on the autonomous board, its line set up by a scenario.
struct BoardBench : ArnoBoardBench {
    using ArnoBoardBench::ArnoBoardBench;
    QxtlStatusType RunTest(uint8_t gainMode, uint8_t frgnVi) {
        input_[0] = gainMode;
        input_[1] = frgnVi;
        return Drain(Run(QXTL_ARNO_TID_3ELE_RES));
    }
};

// A value read against the line's true one: relative tolerance, or the
// marker itself.
void ExpectReads(float got, double want, double tol, const char *what) {
    if (want == double(FLT_MAX) || want == 0.0 || want == double(QXTL_HARD_FAULT) ||
        want == double(QXTL_CURRENT_NOT_MEASURED)) {
        EXPECT_EQ(FloatBits(got), FloatBits(float(want))) << what << " " << got;
    } else {
        EXPECT_NEAR(got, want, std::fabs(want) * tol) << what;
    }
}

constexpr double kOpen = double(FLT_MAX);
constexpr double kHard = double(QXTL_HARD_FAULT);

struct BoardCase {
    const char *what;
    uint32_t term;
    uint8_t gainMode, frgnVi;
    const char *line;
    double rtg, rrg, rtr, rGnd;
    double tol;  // of the resistances
};

// Lines and what the test reads on them. Normal gain resolves a current
// code of 3.1 uA on a drive of about 17 V a condition: 1 % up to 100 kohm,
// a few percent towards its 2 Mohm range; high gain 26 times finer.
const BoardCase kBoardCases[] = {
    {"generic, three resistances", QX_TERM_FXS_GENERIC, 0, 0, "rtg 100000 rrg 200000 rtr 50000",
     1e5, 2e5, 5e4, 0, 0.02},
    {"generic, low leakages", QX_TERM_FXS_GENERIC, 0, 0, "rtg 20000 rrg 40000 rtr 10000", 2e4, 4e4,
     1e4, 0, 0.02},
    {"generic, a healthy line reads open", QX_TERM_FXS_GENERIC, 0, 0, "", kOpen, kOpen, kOpen, 0,
     0},
    {"generic, high gain", QX_TERM_FXS_GENERIC, 1, 0, "rtg 1000000 rrg 3000000 rtr 2000000", 1e6,
     3e6, 2e6, 0, 0.03},
    {"RR, high gain", QX_TERM_FXS_RR, 1, 0, "rtg 400000 rrg 800000", 4e5, 8e5, kOpen, 0, 0.02},
    {"TO_TL, high gain against the reference", QX_TERM_FXS_TO_TL, 1, 0,
     "rtg 10000000 rrg 4000000 rtr 1000000", 1e7, 4e6, 1e6, 0, 0.05},
    {"Mosk, normal gain", QX_TERM_FXS_MOSK, 0, 0, "rtg 30000 rtr 150000", 3e4, kOpen, 1.5e5, 0,
     0.02},
    {"tip shorted to ground: a hard fault", QX_TERM_FXS_GENERIC, 0, 0, "rtg 10", kHard, 0, 0, 0, 0},
    {"ring shorted to ground", QX_TERM_FXS_GENERIC, 0, 0, "rrg 10 rtg 100000", 0, kHard, 0, 0, 0},
    {"both leads shorted, tip's code decides first", QX_TERM_FXS_GENERIC, 0, 0, "rtg 300 rrg 300",
     kHard, 0, 0, 0, 0},
    {"both leads low, neither code above alone", QX_TERM_FXS_GENERIC, 0, 0, "rtg 1000 rrg 1000",
     kHard, kHard, 0, 0, 0},
    {"leads shorted together", QX_TERM_FXS_GENERIC, 0, 0, "rtr 10 rtg 20000 rrg 20000", 0, 0, kHard,
     1e4, 0.02},
    {"a blown tip fuse: the tip's leak reached only across the line", QX_TERM_FXS_GENERIC, 0, 0,
     "fusetip 1 rtg 50000 rrg 100000 rtr 100000", kOpen, 6e4, kOpen, 0, 0.02},
    {"both fuses blown, high gain", QX_TERM_FXS_GENERIC, 1, 0,
     "fusetip 1 fusering 1 rtg 20000 rrg 20000", kOpen, kOpen, kOpen, 0, 0},
};

class ThreeElementOnBoard : public ::testing::TestWithParam<BoardCase> {};

TEST_P(ThreeElementOnBoard, ReadsTheLine) {
    const BoardCase &c = GetParam();
    BoardBench b(c.term, c.line);
    ASSERT_EQ(b.RunTest(c.gainMode, c.frgnVi), QXTL_STATUS_DONE);
    const Results &r = ResultsOf(b);
    ExpectReads(r.rtg, c.rtg, c.tol, "rtg");
    ExpectReads(r.rrg, c.rrg, c.tol, "rrg");
    ExpectReads(r.rtr, c.rtr, c.tol, "rtr");
    ExpectReads(r.rGnd, c.rGnd, c.tol, "rGnd");
    EXPECT_EQ(FloatBits(r.vTip) | FloatBits(r.vRing) | FloatBits(r.iTip) | FloatBits(r.iRing), 0u)
        << "no foreign estimate asked for";
    EXPECT_EQ(b.ChangedSettings(), "") << "the line is given back as found";
}

INSTANTIATE_TEST_SUITE_P(Lines, ThreeElementOnBoard, ::testing::ValuesIn(kBoardCases),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

struct ForeignCase {
    const char *what;
    uint32_t term;
    const char *line;
    double rtg, vTip, iTip;
};

// A foreign source on tip: a battery behind its resistance, which the test
// reads as tip's resistance to ground, its voltage, and the current the
// drive puts into it (the source's voltage over its resistance, negated).
const ForeignCase kForeignCases[] = {
    {"generic", QX_TERM_FXS_GENERIC, "vdct -30 rsrct 50000", 5e4, -30.0, 30.0 / 5e4},
    {"Mosk, the offsets measured off the line", QX_TERM_FXS_MOSK, "vdct 12 rsrct 80000", 8e4, 12.0,
     -12.0 / 8e4},
    {"TO_TL", QX_TERM_FXS_TO_TL, "vdct -50 rsrct 150000", 1.5e5, -50.0, 50.0 / 1.5e5},
};

TEST(ThreeElementForeign, ReadsASourceOnTip) {
    for (const ForeignCase &c : kForeignCases) {
        SCOPED_TRACE(c.what);
        BoardBench b(c.term, c.line);
        ASSERT_EQ(b.RunTest(0, 1), QXTL_STATUS_DONE);
        const Results &r = ResultsOf(b);
        EXPECT_NEAR(r.rtg, c.rtg, c.rtg * 0.02);
        EXPECT_EQ(FloatBits(r.rrg), QXTL_OPEN_CIRCUIT_BITS);
        EXPECT_NEAR(r.vTip, c.vTip, 0.5);
        EXPECT_NEAR(r.iTip, c.iTip, 2e-5);
        EXPECT_EQ(r.vRing, 0.0f) << "ring open: no voltage to read";
        EXPECT_NEAR(r.iRing, 0.0, 1e-5);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

// A lead that reads 0 ohms (the leads shorted together: both to ground
// read 0) has no foreign current: not measured, never an infinite one.
TEST(ThreeElementForeign, NoCurrentThroughAZeroResistance) {
    BoardBench b(QX_TERM_FXS_GENERIC, "rtr 10");
    ASSERT_EQ(b.RunTest(0, 1), QXTL_STATUS_DONE);
    const Results &r = ResultsOf(b);
    EXPECT_EQ(FloatBits(r.rtr), QXTL_HARD_FAULT_BITS);
    EXPECT_EQ(r.rtg, 0.0f);
    EXPECT_EQ(r.rrg, 0.0f);
    // The Arno family's marker, which its program prints as not measured.
    EXPECT_EQ(FloatBits(r.iTip), QXTL_NOT_MEASURED_BITS);
    EXPECT_EQ(FloatBits(r.iRing), QXTL_NOT_MEASURED_BITS);
    EXPECT_TRUE(std::isfinite(r.vTip) && std::isfinite(r.vRing));
}

// ---- the scripted device ------------------------------------------------

struct StepsCase {
    uint32_t term;
    uint8_t gainMode, frgnVi;
    std::vector<uint32_t> steps;
    std::vector<uint32_t> relays;  // relay states set, in order
};

TEST_F(ArnoTest, ThreeElementStepsOnEachTermination) {
    constexpr uint32_t P = QX_TEST_ID_PREPARE, R = QX_TEST_ID_3ELE_RES,
                       G = QX_TEST_ID_SET_SENSE_GAIN, I = QX_TEST_ID_IDC, C = QX_TEST_ID_CONCLUDE;
    const StepsCase cases[] = {
        {QX_TERM_FXS_GENERIC, 0, 0, {P, R, C}, {QX_RELAY_NORMAL}},
        {QX_TERM_FXS_GENERIC, 0, 1, {P, R, C}, {QX_RELAY_NORMAL}},
        {QX_TERM_FXS_RR, 1, 0, {P, G, R, G, C}, {QX_RELAY_NORMAL}},
        {QX_TERM_FXS_MOSK,
         1,
         1,
         {P, G, R, R, G, C},
         {QX_RELAY_NORMAL, QX_RELAY_DISCONNECT, QX_RELAY_NORMAL}},
        {QX_TERM_FXS_TO_TL,
         1,
         0,
         {P, G, R, R, G, C},
         {QX_RELAY_NORMAL, QX_RELAY_TESTOUT, QX_RELAY_NORMAL}},
        {QX_TERM_FXS_TO_TL,
         0,
         1,
         {P, R, I, C},
         {QX_RELAY_NORMAL, QX_RELAY_TESTOUT, QX_RELAY_NORMAL}},
    };
    for (const StepsCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "term " << c.term << " gain " << int(c.gainMode)
                                        << " frgnVi " << int(c.frgnVi));
        ArnoBench b(c.term);
        b.input_[0] = c.gainMode;
        b.input_[1] = c.frgnVi;
        // A line of 100 kohm from each lead: solved, so the foreign path runs.
        devstub::QueueLoopCondAnswer(WithData(LoopWords(-7928, -15856)));
        const devstub::Reply meas =
            WithData(U32Bytes({Word(-10, -10), Word(-100, -100), Word(60, 60), 0}));
        devstub::QueueTestAnswer(R, meas);
        devstub::QueueTestAnswer(R, meas);
        EXPECT_EQ(b.Drain(b.Run(QXTL_ARNO_TID_3ELE_RES)), QXTL_STATUS_DONE);
        EXPECT_EQ(StepsStarted(), c.steps);
        std::vector<uint32_t> relays;
        for (const auto &call : devstub::CallsOf("QxSetRelayState"))
            relays.push_back(call.args.at(0));
        EXPECT_EQ(relays, c.relays);
        const auto tests = devstub::CallsOf("QxTestLine");
        const std::vector<uint8_t> &first = tests.at(c.gainMode == 0 ? 1 : 2).data;
        ASSERT_EQ(first.size(), 10u);
        EXPECT_EQ(first[0], c.term == QX_TERM_FXS_MOSK || c.term == QX_TERM_FXS_TO_TL
                                ? (c.gainMode == 1 ? 1 : 0)
                                : 0);
        if (c.gainMode == 1) {
            EXPECT_EQ(tests.at(1).data, U32Bytes({0, 0}));
            EXPECT_EQ(tests.at(tests.size() - 2).data, U32Bytes({1, 1}));
        }
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

// The drive codes of a battery of -48 V on a generic line, worked by hand:
// Vbat = -15856 x 99.2 / 32768 = -48.0015625; Vmid = 1 - 24.00078125 =
// -23.00078125; MinTestHr = 2.400078125 + 3.17286363288515 = 5.5729418;
// Vd = 17.427841; the common-mode code 17.427841 x 32768 / 45.9 = 12441.73
// -> 12442, the differential 17.427841 x 32768 / 76.5 = 7465.04 -> 7465;
// integration 800, settling 480.
TEST_F(ArnoTest, ThreeElementDriveCodes) {
    devstub::QueueLoopCondAnswer(WithData(LoopWords(-7928, -15856)));
    EXPECT_EQ(Drain(Run(QXTL_ARNO_TID_3ELE_RES)), QXTL_STATUS_DONE);
    const std::vector<uint8_t> args = devstub::CallsOf("QxTestLine").at(1).data;
    const std::vector<uint8_t> want = {0, 0, 0x9A, 0x30, 0x29, 0x1D, 0x20, 0x03, 0xE0, 0x01};
    EXPECT_EQ(args, want);
}

// The solver and the foreign estimate on made-up codes, worked by hand
// with a record of unit gains and no offsets (so the currents are the
// codes times k8 / 32768 = 0.1014928 / 32768) on the battery above:
// offsets extrapolated to no drive, q = (Vmid + Vd) / 2 / Vd = -0.159886:
// oA = trunc(700 - 1600 q) = 955, oB = trunc(500 - 1600 q) = 755; the node
// voltages through k11 = 110.34219 and k12 = -40.34219 give rtg = rrg =
// 6963.447 ohm, rtr = 20752.06 ohm; the third condition's raw codes
// (700, 500) give vTip = -20.84729 V, vRing = -16.44035 V, iTip =
// 2.993818 mA and iRing = 2.360950 mA.
TEST_F(ArnoTest, ThreeElementArithmetic) {
    ArnoCalCoeffs cal{};
    cal.calibrated = 1;
    cal.K1 = cal.K4 = 1.0f;
    cal.vTestCal = 20.0f;
    cal.vDiffGain = cal.vCMGain = cal.vABGain = 1.0f;
    input_[1] = 1;
    devstub::QueueLoopCondAnswer(WithData(LoopWords(-7928, -15856)));
    devstub::QueueTestAnswer(QX_TEST_ID_3ELE_RES, WithData(WorkedNetworkWords()));
    ASSERT_EQ(Drain(Run(QXTL_ARNO_TID_3ELE_RES, &cal)), QXTL_STATUS_DONE);
    const Results &r = ResultsOf(*this);
    EXPECT_NEAR(r.rtg, 6963.447, 0.02);
    EXPECT_NEAR(r.rrg, 6963.447, 0.02);
    EXPECT_NEAR(r.rtr, 20752.06, 0.5);
    EXPECT_EQ(r.rGnd, 0.0f);
    EXPECT_NEAR(r.vTip, -20.84729, 1e-4);
    EXPECT_NEAR(r.vRing, -16.44035, 1e-4);
    EXPECT_NEAR(r.iTip, 2.993818e-3, 1e-8);
    EXPECT_NEAR(r.iRing, 2.360950e-3, 1e-8);
}

// Saturation in normal gain against the code of 56 mA on the longitudinal
// path (0.056 / k7 x 32768 = 18110.2): the lead whose own code passes it
// is the hard fault; a code of exactly the limit goes on.
TEST_F(ArnoTest, ThreeElementSaturation) {
    struct Case {
        const char *what;
        uint32_t w3, w4;
        uint32_t rtg, rrg, rtr;
    } cases[] = {
        {"tip's code above", Word(-18111, 0), Word(100, 100), QXTL_HARD_FAULT_BITS, 0, 0},
        {"ring's code above", Word(-9000, -9200), Word(10, 18200), 0, QXTL_HARD_FAULT_BITS, 0},
        {"only the sum above", Word(-9100, -9100), Word(10, 10), QXTL_HARD_FAULT_BITS,
         QXTL_HARD_FAULT_BITS, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ArnoBench b;
        devstub::QueueLoopCondAnswer(WithData(LoopWords(-7928, -15856)));
        devstub::QueueTestAnswer(QX_TEST_ID_3ELE_RES,
                                 WithData(U32Bytes({Word(0, 0), c.w3, c.w4, 0})));
        EXPECT_EQ(b.Drain(b.Run(QXTL_ARNO_TID_3ELE_RES)), QXTL_STATUS_DONE);
        const Results &r = ResultsOf(b);
        EXPECT_EQ(FloatBits(r.rtg), c.rtg);
        EXPECT_EQ(FloatBits(r.rrg), c.rrg);
        EXPECT_EQ(FloatBits(r.rtr), c.rtr);
        EXPECT_EQ(r.rGnd, 0.0f);
    }
}

TEST_F(ArnoTest, ThreeElementRefusesItsInput) {
    const struct {
        uint32_t term;
        uint8_t gain, frgn;
        QxtlStatusType want;
    } cases[] = {
        {QX_TERM_FXS_GENERIC, 1, 1, QXTL_STATUS_ERROR_INVALID_ARG},
        {QX_TERM_FXS_RR, 1, 1, QXTL_STATUS_ERROR_INVALID_ARG},
        {QX_TERM_FXS_GENERIC, 2, 0, QXTL_STATUS_ERROR_INVALID_ARG},
        {QX_TERM_FXS_MOSK, 1, 1, QXTL_STATUS_RUNNING},
    };
    for (const auto &c : cases) {
        ArnoBench b(c.term);
        b.input_[0] = c.gain;
        b.input_[1] = c.frgn;
        EXPECT_EQ(b.Run(QXTL_ARNO_TID_3ELE_RES), c.want) << c.term << " " << int(c.gain);
        if (c.want == QXTL_STATUS_RUNNING) b.Drain();
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

// Nested (heap.nested set by the test that runs it), it ends with the
// nested status after its last measurement, its results in the area and
// the line still prepared for the parent.
TEST_F(ArnoTest, ThreeElementNestedStopsBeforeTheConclude) {
    devstub::QueueLoopCondAnswer(WithData(LoopWords(-7928, -15856)));
    ASSERT_EQ(Run(QXTL_ARNO_TID_3ELE_RES), QXTL_STATUS_RUNNING);
    QxtlStatusType s = QXTL_STATUS_RUNNING;
    for (int n = 0; n < 2; ++n) ASSERT_TRUE(Next(&s));
    ASSERT_EQ(s, QXTL_STATUS_RUNNING);
    // The measurement's completion, handed on by the test that runs it.
    heap_.nested = 1;
    ASSERT_TRUE(KWrapGetEventBlocking(0, 10000000, &event_, 1, line_.devs));
    QxGetResults(&event_, resultBuf_);
    TestEventArg a{&event_, resultBuf_};
    EXPECT_EQ(Qxtl3ElementResistanceHandler(&ctx_, &a), QXTL_ARNO_NESTED_TEST_DONE);
    EXPECT_EQ(StepsStarted(), (std::vector<uint32_t>{QX_TEST_ID_PREPARE, QX_TEST_ID_3ELE_RES}));
    EXPECT_TRUE(devstub::Settings(kExt).testPrepared);
    heap_.nested = 0;
    EXPECT_EQ(QxtlAbortTest(&ctx_), QXTL_STATUS_RUNNING);
    EXPECT_EQ(Drain(), QXTL_STATUS_ABORTED);
}

// An abort at each event of the longest runs leaves the line as found:
// the relay, the test-out bus and the sense gain given back, the device
// concluded.
TEST(ThreeElementAbort, AtEachEventLeavesTheLineAsFound) {
    const struct {
        uint32_t term;
        uint8_t gain, frgn;
    } runs[] = {{QX_TERM_FXS_TO_TL, 1, 1}, {QX_TERM_FXS_MOSK, 0, 1}, {QX_TERM_FXS_GENERIC, 1, 0}};
    for (const auto &run : runs) {
        for (int events = 0;; ++events) {
            SCOPED_TRACE(testing::Message() << "term " << run.term << " after " << events);
            BoardBench b(run.term, "rtg 100000 rrg 100000");
            b.input_[0] = run.gain;
            b.input_[1] = run.frgn;
            QxtlStatusType s = b.Run(QXTL_ARNO_TID_3ELE_RES);
            for (int n = 0; n < events && s == QXTL_STATUS_RUNNING; ++n) ASSERT_TRUE(b.Next(&s));
            if (s != QXTL_STATUS_RUNNING) {
                EXPECT_EQ(s, QXTL_STATUS_DONE);
                break;
            }
            s = QxtlAbortTest(&b.ctx_);
            EXPECT_EQ(b.Drain(s), QXTL_STATUS_ABORTED);
            EXPECT_EQ(b.ChangedSettings(), "");
            EXPECT_FALSE(devstub::Settings(ArnoBench::kExt).testPrepared);
        }
    }
}

}  // namespace

}  // namespace arnotest_tests
