// The five-element resistance test: on the simulated board it splits each
// lead's resistance to ground into its parts to ground and to the battery
// within its accuracy; on the scripted device, its arithmetic worked by
// hand, a foreign voltage that does not settle, the hard faults, the input
// it refuses and the line it leaves after a failure and an abort at each
// of its events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "arno_bench.h"
#include "linetest/arnotest.h"
#include "resistance_words.h"

namespace arnotest_tests {

namespace {

using Results = QxtlArnoFiveElementResistanceResultsType;
using Input = QxtlArnoFiveElementResistanceInputType;

constexpr double kOpen = double(FLT_MAX);
constexpr double kHard = double(QXTL_HARD_FAULT);

class FiveElementBench : public ArnoBench {
  public:
    explicit FiveElementBench(uint32_t term = QX_TERM_FXS_GENERIC,
                              devstub::Mode mode = devstub::Mode::Scripted)
        : ArnoBench(term, QX_DEV_GANT2_SERIES, mode) {}
    Input &In() { return *reinterpret_cast<Input *>(input_); }
    QxtlStatusType RunAll(uint8_t gainMode, uint8_t useFrgnDc, ArnoCalCoeffs *cal = nullptr) {
        In() = Input{gainMode, useFrgnDc};
        return Drain(Run(QXTL_ARNO_TID_5ELE_RES, cal));
    }
    const Results &R() const { return *reinterpret_cast<const Results *>(results_.area.bytes); }
};

// A value read against the line's true one: relative tolerance, or the
// marker (or 0) itself.
void ExpectReads(float got, double want, double tol, const char *what) {
    if (want == kOpen || want == 0.0 || want == kHard) {
        EXPECT_EQ(FloatBits(got), FloatBits(float(want))) << what << " " << got;
    } else {
        EXPECT_NEAR(got, want, std::fabs(want) * tol) << what;
    }
}

struct BoardCase {
    const char *what;
    uint32_t term;
    uint8_t gainMode, useFrgnDc;
    const char *line;
    double rtGnd, rtBat, rrGnd, rrBat, rtr;
    double tol;
};

// Lines of the default board (batteries -48 and -24 V): a lead's part to
// the battery is a source of -48 V behind it. With the foreign DC voltages
// read first (within a code, the card's sense load taken out) the parts
// read within 1 %, the three-element test's own accuracy (0.3 % seen;
// rtr 1.2 % at 100 kohm); estimated by the three-element test, within 2 %.
// A tip-ring short shares the leads' parallel resistance to ground between
// them, an open one (no leak at all) stays open.
const BoardCase kBoardCases[] = {
    {"tip 20 k to ground and 10 k to the battery", QX_TERM_FXS_GENERIC, 0, 1,
     "rtg 20000 vdct -48 rsrct 10000", 2e4, 1e4, kOpen, kOpen, kOpen, 0.01},
    {"ring 40 k and 20 k, tip-ring 100 k", QX_TERM_FXS_GENERIC, 0, 1,
     "rrg 40000 vdcr -48 rsrcr 20000 rtr 100000", kOpen, kOpen, 4e4, 2e4, 1e5, 0.015},
    {"both leads split", QX_TERM_FXS_MOSK, 0, 1,
     "rtg 50000 vdct -48 rsrct 50000 rrg 30000 vdcr -48 rsrcr 60000", 5e4, 5e4, 3e4, 6e4, kOpen,
     0.01},
    {"a positive source: all of it to ground", QX_TERM_FXS_TO_TL, 0, 1, "vdct 30 rsrct 50000", 5e4,
     kOpen, kOpen, kOpen, kOpen, 0.01},
    {"a source beyond the battery: all of it to the battery", QX_TERM_FXS_RR, 0, 1,
     "vdct -60 rsrct 30000", kOpen, 3e4, kOpen, kOpen, kOpen, 0.01},
    {"a healthy line", QX_TERM_FXS_GENERIC, 0, 1, "", kOpen, kOpen, kOpen, kOpen, kOpen, 0},
    {"high gain, the part to ground beyond its 10 Mohm", QX_TERM_FXS_GENERIC, 1, 1,
     "rtg 20000000 vdct -48 rsrct 5000000", kOpen, 5e6, kOpen, kOpen, kOpen, 0.01},
    {"estimated by the three-element test (Mosk)", QX_TERM_FXS_MOSK, 0, 0,
     "rtg 20000 vdct -48 rsrct 10000", 2e4, 1e4, kOpen, kOpen, kOpen, 0.02},
    {"estimated at high gain (TO_TL)", QX_TERM_FXS_TO_TL, 1, 0,
     "rrg 2000000 vdcr -48 rsrcr 1000000", kOpen, kOpen, 2e6, 1e6, kOpen, 0.01},
    {"tip-ring shorted: rGnd 30 k shared", QX_TERM_FXS_GENERIC, 0, 1, "rtr 10 rtg 60000 rrg 60000",
     6e4, 0, 6e4, 0, kHard, 0.01},
    {"tip-ring shorted, no leak to ground: none read", QX_TERM_FXS_GENERIC, 0, 1, "rtr 10", 0, 0, 0,
     0, kHard, 0},
    {"tip-ring shorted, leaks beyond the range", QX_TERM_FXS_GENERIC, 0, 1,
     "rtr 10 rtg 20000000 rrg 20000000", kOpen, 0, kOpen, 0, kHard, 0},
    {"tip shorted to ground", QX_TERM_FXS_GENERIC, 0, 1, "rtg 10", kHard, 0, 0, 0, 0, 0},
};

class FiveElementOnBoard : public ::testing::TestWithParam<BoardCase> {};

TEST_P(FiveElementOnBoard, SplitsTheLeads) {
    const BoardCase &c = GetParam();
    FiveElementBench b(c.term, devstub::Mode::Autonomous);
    std::string err;
    if (*c.line != '\0') {
        ASSERT_TRUE(devstub::ApplyScenario(std::string("model 9 ") + c.line + "\n", &err)) << err;
    }
    ASSERT_EQ(b.RunAll(c.gainMode, c.useFrgnDc), QXTL_STATUS_DONE);
    ExpectReads(b.R().rtGnd, c.rtGnd, c.tol, "rtGnd");
    ExpectReads(b.R().rtBat, c.rtBat, c.tol, "rtBat");
    ExpectReads(b.R().rrGnd, c.rrGnd, c.tol, "rrGnd");
    ExpectReads(b.R().rrBat, c.rrBat, c.tol, "rrBat");
    ExpectReads(b.R().rtr, c.rtr, c.tol, "rtr");
    // What it leaves: the line disconnected when the foreign DC voltage
    // test ran, the relay normal, every bus given back.
    EXPECT_EQ(b.ChangedSettings(), c.useFrgnDc == 1 ? "line state: 0 -> 8\n" : "");
}

INSTANTIATE_TEST_SUITE_P(Lines, FiveElementOnBoard, ::testing::ValuesIn(kBoardCases),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

// ---- the scripted device ------------------------------------------------

// The batteries -24 and -48 V, twice: the foreign DC test and the
// three-element test each ask.
void Batteries() {
    devstub::QueueLoopCondAnswer(WithData(LoopWords(-7928, -15856)));
    devstub::QueueLoopCondAnswer(WithData(LoopWords(-7928, -15856)));
}

void LeadReadings(const std::vector<int16_t> &codes) {
    for (int16_t c : codes)
        devstub::QueueTestAnswer(QX_TEST_ID_OPEN_VDC,
                                 WithData(U32Bytes({uint32_t(uint16_t(c)), 0})));
}

ArnoCalCoeffs UnitRecord() {
    ArnoCalCoeffs cal{};
    cal.calibrated = 1;
    cal.K1 = cal.K4 = 1.0f;
    cal.vTestCal = 20.0f;
    cal.vDiffGain = cal.vCMGain = cal.vABGain = cal.aLinGain = cal.bLinGain = 1.0f;
    return cal;
}

// The foreign DC codes -2000 (tip) and 1000 (ring) read at k16 / 32768 =
// 405.97125 / 32768 V a code: vTip = -24.778519 V, vRing = 12.389259 V.
// With the sense load (200 kohm) and tip-ring finite: across = (vTip -
// vRing) / rtr = -1.7910340e-3 A; VT = vTip + (vTip / 200000 + across) x
// rtg = -38.113049 V, VR = vRing + (vRing / 200000 - across) x rrg =
// 25.292435 V. The battery -48.0015625 V: tip between it and 0 splits,
// rtBat = rtg x Vbat / VT = 8770.128 ohm, rtGnd = rtg x Vbat / (Vbat - VT)
// = 33802.49 ohm; ring above 0 is all to ground.
TEST_F(ArnoTest, FiveElementArithmetic) {
    ArnoCalCoeffs cal = UnitRecord();
    Batteries();
    // The first readings, then each lead twice (settled by a repeat).
    LeadReadings({-2000, 1000, -2000, -2000, 1000, 1000});
    devstub::QueueTestAnswer(QX_TEST_ID_3ELE_RES, WithData(WorkedNetworkWords()));
    input_[0] = 0;
    input_[1] = 1;
    ASSERT_EQ(Drain(Run(QXTL_ARNO_TID_5ELE_RES, &cal)), QXTL_STATUS_DONE);
    const Results &r = *reinterpret_cast<const Results *>(results_.area.bytes);
    EXPECT_NEAR(r.rtBat, 8770.128, 0.1);
    EXPECT_NEAR(r.rtGnd, 33802.49, 0.5);
    EXPECT_NEAR(r.rrGnd, 6963.447, 0.02);
    EXPECT_EQ(FloatBits(r.rrBat), QXTL_OPEN_CIRCUIT_BITS);
    EXPECT_NEAR(r.rtr, 20752.06, 0.5);
    constexpr uint32_t P = QX_TEST_ID_PREPARE, V = QX_TEST_ID_OPEN_VDC, I = QX_TEST_ID_IDC,
                       R = QX_TEST_ID_3ELE_RES, C = QX_TEST_ID_CONCLUDE;
    EXPECT_EQ(StepsStarted(), (std::vector<uint32_t>{P, V, V, I, V, V, V, V, R, C}))
        << "the device prepared once, concluded once";
}

// The children's steps one after the other, the device prepared once and
// concluded once: the foreign DC test first (also before a high-gain
// measurement), or the three-element test alone with its own estimate.
TEST(FiveElementSteps, TheChildrenOneAfterTheOther) {
    constexpr uint32_t P = QX_TEST_ID_PREPARE, V = QX_TEST_ID_OPEN_VDC, I = QX_TEST_ID_IDC,
                       R = QX_TEST_ID_3ELE_RES, G = QX_TEST_ID_SET_SENSE_GAIN,
                       C = QX_TEST_ID_CONCLUDE;
    const struct {
        uint32_t term;
        uint8_t gainMode, useFrgnDc;
        std::vector<uint32_t> steps;
    } cases[] = {
        {QX_TERM_FXS_GENERIC, 1, 1, {P, V, V, I, V, V, V, V, G, R, G, C}},
        {QX_TERM_FXS_TO_TL, 0, 1, {P, V, V, I, V, V, V, V, V, V, R, C}},
        {QX_TERM_FXS_MOSK, 1, 0, {P, G, R, R, G, C}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "term " << c.term << " gain " << int(c.gainMode)
                                        << " useFrgnDc " << int(c.useFrgnDc));
        FiveElementBench b(c.term, devstub::Mode::Autonomous);
        std::string err;
        ASSERT_TRUE(devstub::ApplyScenario("model 9 rtg 100000 rrg 100000\n", &err)) << err;
        ASSERT_EQ(b.RunAll(c.gainMode, c.useFrgnDc), QXTL_STATUS_DONE);
        EXPECT_EQ(StepsStarted(), c.steps);
    }
}

// A foreign voltage that does not settle leaves its stale readings in the
// result area (here a pattern): the parts are not measured (0), rtr is the
// three-element test's; the hard-fault rules come first.
TEST(FiveElementUnsettled, ReportsThePartsNotMeasured) {
    std::vector<int16_t> creeping = {-2000, 1000};
    for (int n = 0; n < 50; ++n) creeping.push_back(int16_t(-2000 - 40 * n));
    const struct {
        const char *what;
        std::vector<uint8_t> words;  // three-element words 2 to 5
        uint32_t rtGnd, rtr;
    } cases[] = {
        {"a network", WorkedNetworkWords(), 0, FloatBits(20752.06f)},
        {"tip shorted to ground", U32Bytes({Word(0, 0), Word(-18111, 0), Word(100, 100), 0}),
         QXTL_HARD_FAULT_BITS, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FiveElementBench b;
        ArnoCalCoeffs cal = UnitRecord();
        Batteries();
        LeadReadings(creeping);
        devstub::QueueTestAnswer(QX_TEST_ID_3ELE_RES, WithData(c.words));
        b.In() = Input{0, 1};
        ASSERT_EQ(b.Run(QXTL_ARNO_TID_5ELE_RES, &cal), QXTL_STATUS_RUNNING);
        for (unsigned n = 4; n < 16; ++n) b.results_.area.bytes[n] = 0x5A;
        ASSERT_EQ(b.Drain(), QXTL_STATUS_DONE);
        EXPECT_EQ(FloatBits(b.R().rtGnd), c.rtGnd);
        EXPECT_EQ(FloatBits(b.R().rtBat) | FloatBits(b.R().rrGnd) | FloatBits(b.R().rrBat), 0u);
        if (c.rtr == 0) {
            EXPECT_EQ(FloatBits(b.R().rtr), 0u);
        } else {
            EXPECT_NEAR(b.R().rtr, 20752.06, 0.5);
        }
        const std::vector<uint32_t> steps = StepsStarted();
        EXPECT_EQ(std::count(steps.begin(), steps.end(), uint32_t{QX_TEST_ID_3ELE_RES}), 1)
            << "the three-element test still runs";
        EXPECT_EQ(steps.back(), uint32_t{QX_TEST_ID_CONCLUDE});
    }
}

TEST(FiveElementInput, RefusedBeforeTheDeviceIsTouched) {
    const struct {
        uint32_t term;
        Input in;
        QxtlStatusType want;
    } cases[] = {
        {QX_TERM_FXS_GENERIC, {0, 0}, QXTL_STATUS_ERROR_INVALID_ARG},
        {QX_TERM_FXS_RR, {1, 0}, QXTL_STATUS_ERROR_INVALID_ARG},
        {QX_TERM_FXS_MOSK, {2, 1}, QXTL_STATUS_ERROR_INVALID_ARG},
        {QX_TERM_FXS_MOSK, {0, 2}, QXTL_STATUS_ERROR_INVALID_ARG},
        {QX_TERM_FXS_TO_TL, {1, 0}, QXTL_STATUS_RUNNING},
        {QX_TERM_FXS_RR, {1, 1}, QXTL_STATUS_RUNNING},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "term " << c.term << " gain " << int(c.in.gainMode)
                                        << " useFrgnDc " << int(c.in.useFrgnDc));
        FiveElementBench b(c.term);
        b.In() = c.in;
        EXPECT_EQ(b.Run(QXTL_ARNO_TID_5ELE_RES), c.want);
        if (c.want == QXTL_STATUS_RUNNING) {
            EXPECT_EQ(b.Drain(), QXTL_STATUS_DONE);
        } else {
            EXPECT_TRUE(StepsStarted().empty());
            EXPECT_EQ(b.ChangedSettings(), "");
        }
    }
}

// A child's failure ends the test with its status (a test-out bus another
// test holds, in the foreign DC test on a Mosk line; a step the device
// refuses in the three-element test), and an abort at each event of the
// longest runs leaves the line as found: the foreign DC test's line state
// and relays, the ringing and test-out buses, the sense gain, the device
// concluded.
TEST(FiveElementAbort, FailuresAndAbortAtEachEventLeaveTheLineAsFound) {
    {
        FiveElementBench b(QX_TERM_FXS_MOSK, devstub::Mode::Autonomous);
        ASSERT_EQ(QxtlSysCaptureTestOutBus(), 1);
        EXPECT_EQ(b.RunAll(0, 1), QXTL_STATUS_ERROR_RESOURCE_NA);
        EXPECT_EQ(QxtlSysReleaseTestOutBus(), 1);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
    {
        FiveElementBench b(QX_TERM_FXS_GENERIC, devstub::Mode::Autonomous);
        devstub::Reply r;
        r.testStatus = QX_TEST_STATUS_VOUT_OOR;
        devstub::QueueTestAnswer(QX_TEST_ID_3ELE_RES, r);
        EXPECT_EQ(b.RunAll(1, 1), QXTL_STATUS_ERROR_QX_TEST);
        EXPECT_EQ(b.results_.area.errorCode, uint32_t{QX_TEST_STATUS_VOUT_OOR});
        EXPECT_EQ(b.ChangedSettings(), "");
    }
    const struct {
        uint32_t term;
        uint8_t gain, useFrgnDc;
    } runs[] = {{QX_TERM_FXS_GENERIC, 1, 1}, {QX_TERM_FXS_RR, 0, 1}, {QX_TERM_FXS_MOSK, 1, 0}};
    for (const auto &run : runs) {
        SCOPED_TRACE(testing::Message() << "term " << run.term << " gain " << int(run.gain)
                                        << " useFrgnDc " << int(run.useFrgnDc));
        AbortAtEachEvent([&] { return FiveElementBench(run.term, devstub::Mode::Autonomous); },
                         [&](FiveElementBench &b) {
                             std::string err;
                             EXPECT_TRUE(devstub::ApplyScenario(
                                 "model 9 rtg 20000 vdct -48 rsrct 10000\n", &err))
                                 << err;
                             b.In() = Input{run.gain, run.useFrgnDc};
                             return b.Run(QXTL_ARNO_TID_5ELE_RES);
                         });
    }
}

}  // namespace

}  // namespace arnotest_tests
