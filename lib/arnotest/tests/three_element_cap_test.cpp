// The three-element capacitance test: on the simulated board, which answers
// each step from its line model at the Arno card's own scales, it reads the
// line's capacitances, impedances and foreign AC voltages within its
// accuracy, with the resistances measured first or given, and in fuse mode
// the fuse that is open; on the scripted device, its drive codes, its
// arithmetic on made-up codes worked by hand, the drive cut on an
// overload, the lines it does not measure, the input it refuses, and the
// line it leaves after an abort at each of its events.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "arno_bench.h"
#include "linetest/arnotest.h"
#include "three_element_cap.h"

namespace arnotest_tests {

namespace {

using Results = QxtlArno3ElementCapacitanceResultsType;
using Input = QxtlArno3ElementCapacitanceInputType;
using ResResults = QxtlArno3ElementResistanceResultsType;

constexpr double kOpen = double(FLT_MAX);
constexpr double kNa = double(QXTL_CAP_NA);

const Results &ResultsOf(const ArnoBench &b) {
    return *reinterpret_cast<const Results *>(b.results_.area.bytes);
}

// A whole results record of the resistance test, as a caller hands it.
ArnoTestResults ResistanceRecord(float rtg, float rrg, float rtr, float rGnd = 0.0f) {
    ArnoTestResults r{};
    r.testId = QXTL_ARNO_TID_3ELE_RES;
    auto &rr = *reinterpret_cast<ResResults *>(r.area.bytes);
    rr.rtg = rtg;
    rr.rrg = rrg;
    rr.rtr = rtr;
    rr.rGnd = rGnd;
    return r;
}

// A bench with the test's typed input.
struct CapBench : ArnoBench {
    explicit CapBench(uint32_t term = QX_TERM_FXS_GENERIC,
                      devstub::Mode mode = devstub::Mode::Scripted)
        : ArnoBench(term, QX_DEV_GANT2_SERIES, mode) {}
    QxtlStatusType Start(const ArnoTestResults *resistances = nullptr, float vDiffMax = 100.0f,
                         ArnoCalCoeffs *cal = nullptr) {
        in_.resistances = resistances;
        in_.vDiffMax = vDiffMax;
        return Run(QXTL_ARNO_TID_3ELE_CAP, cal, &in_);
    }
    // Fuse mode as the fuse test sets it, once the test has started: the
    // resistances given, no drive limit to speak of (1e6 V), fuse mode on.
    void FuseMode(float rtg, float rrg, float rtr) {
        arno::CapScratch &s = arno::CapScratchOf(&ctx_);
        s.rtg = rtg;
        s.rrg = rrg;
        s.rtr = rtr;
        s.vDiffMax = 1e6f;
        s.phase = arno::kCapResistancesGiven;
        s.fuseMode = 1;
    }
    const arno::FuseVerdict &Verdict() const {
        return *reinterpret_cast<const arno::FuseVerdict *>(results_.area.bytes);
    }
    Input in_{};
};

// A bench on the autonomous board, its line set up by a scenario.
struct BoardBench : CapBench {
    BoardBench(uint32_t term, const std::string &line) : CapBench(term, devstub::Mode::Autonomous) {
        std::string err;
        if (!line.empty()) {
            EXPECT_TRUE(devstub::ApplyScenario("model 9 " + line + "\n", &err)) << err;
        }
        found_ = devstub::Settings(kExt);
    }
};

// A value read against the line's true one: relative tolerance, or the
// marker itself.
void ExpectReads(float got, double want, double tol, const char *what) {
    if (want == kOpen || want == kNa) {
        EXPECT_EQ(FloatBits(got), FloatBits(float(want))) << what << " " << got;
    } else {
        EXPECT_NEAR(got, want, std::fabs(want) * tol) << what;
    }
}

// The impedance magnitude at 55 Hz of a lead's true R (0: none) and C.
double TrueImpedance(double r, double c) {
    const double w = 2 * M_PI * 55;
    if (c == kNa) return 0.0;
    if (r == 0.0) return c == 0.0 ? kOpen : 1.0 / (w * c);
    return r / std::sqrt(1.0 + (w * r * c) * (w * r * c));
}

struct BoardCase {
    const char *what;
    uint32_t term;
    const char *line;
    double rtg, rrg, rtr;  // the line's resistances (0: none)
    double ctg, crg, ctr;
    double tol;
};

// Lines and what the test reads on them. The high gain, at which lines
// below some 0.5 uF are read, reads the longitudinal path 0.16 % below
// and the metallic one 0.16 % above the mean gain the test takes out.
const BoardCase kBoardCases[] = {
    {"generic, an open cable's capacitances", QX_TERM_FXS_GENERIC, "ctg 5e-8 crg 5e-8 ctr 1e-7", 0,
     0, 0, 5e-8, 5e-8, 1e-7, 0.006},
    {"generic, unequal leads", QX_TERM_FXS_GENERIC, "ctg 2e-8 crg 8e-8 ctr 4e-8", 0, 0, 0, 2e-8,
     8e-8, 4e-8, 0.008},
    {"generic, leakage beside", QX_TERM_FXS_GENERIC,
     "rtg 1000000 rrg 2000000 rtr 3000000 ctg 3e-8 crg 6e-8 ctr 5e-8", 1e6, 2e6, 3e6, 3e-8, 6e-8,
     5e-8, 0.006},
    {"generic, small capacitances", QX_TERM_FXS_GENERIC, "ctg 5e-9 crg 5e-9 ctr 2e-9", 0, 0, 0,
     5e-9, 5e-9, 2e-9, 0.015},
    {"generic, large capacitances at normal gain", QX_TERM_FXS_GENERIC,
     "ctg 1e-6 crg 8e-7 ctr 5e-7", 0, 0, 0, 1e-6, 8e-7, 5e-7, 0.003},
    {"RR, run as generic", QX_TERM_FXS_RR, "ctg 4e-8 crg 4e-8 ctr 6e-8", 0, 0, 0, 4e-8, 4e-8, 6e-8,
     0.006},
    {"Mosk", QX_TERM_FXS_MOSK, "ctg 3e-8 crg 5e-8 ctr 2e-8", 0, 0, 0, 3e-8, 5e-8, 2e-8, 0.008},
    {"TO_TL", QX_TERM_FXS_TO_TL, "ctg 6e-8 crg 3e-8 ctr 8e-8", 0, 0, 0, 6e-8, 3e-8, 8e-8, 0.006},
    {"a low tip-ring resistance: no ctr", QX_TERM_FXS_GENERIC, "rtr 1000 ctg 5e-8 crg 5e-8", 0, 0,
     1000, 5e-8, 5e-8, kNa, 0.006},
    {"a low tip resistance: none at all", QX_TERM_FXS_GENERIC, "rtg 1500 ctg 5e-8 crg 5e-8", 1500,
     0, 0, kNa, kNa, kNa, 0},
};

class CapOnBoard : public ::testing::TestWithParam<BoardCase> {};

TEST_P(CapOnBoard, ReadsTheLine) {
    const BoardCase &c = GetParam();
    BoardBench b(c.term, c.line);
    ASSERT_EQ(b.Drain(b.Start()), QXTL_STATUS_DONE);
    const Results &r = ResultsOf(b);
    ExpectReads(r.ctg, c.ctg, c.tol, "ctg");
    ExpectReads(r.crg, c.crg, c.tol, "crg");
    ExpectReads(r.ctr, c.ctr, c.tol, "ctr");
    // The impedances follow, at the resistance test's accuracy beside.
    const double tol = c.tol + 0.02;
    ExpectReads(r.ztg, TrueImpedance(c.rtg, c.ctg), tol, "ztg");
    ExpectReads(r.zrg, TrueImpedance(c.rrg, c.crg), tol, "zrg");
    ExpectReads(r.ztr, TrueImpedance(c.rtr, c.ctr), tol, "ztr");
    EXPECT_EQ(r.degradedAccuracy, 0);
    EXPECT_EQ(r.vtgAc, 0.0f);
    EXPECT_EQ(r.vrgAc, 0.0f);
    EXPECT_EQ(b.ChangedSettings(), "") << "the line is given back as found";
}

INSTANTIATE_TEST_SUITE_P(Lines, CapOnBoard, ::testing::ValuesIn(kBoardCases),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

// Resistances handed in by the caller: the line is not measured for them
// again, and the capacitances read as when they are.
TEST(CapOnBoardGiven, ResistancesFromAnEarlierRun) {
    BoardBench b(QX_TERM_FXS_TO_TL, "rtg 1000000 rrg 2000000 ctg 3e-8 crg 6e-8 ctr 5e-8");
    const ArnoTestResults res = ResistanceRecord(1e6f, 2e6f, FLT_MAX);
    ASSERT_EQ(b.Drain(b.Start(&res)), QXTL_STATUS_DONE);
    for (uint32_t step : StepsStarted()) EXPECT_NE(step, QX_TEST_ID_3ELE_RES);
    const Results &r = ResultsOf(b);
    EXPECT_NEAR(r.ctg, 3e-8, 3e-8 * 0.006);
    EXPECT_NEAR(r.crg, 6e-8, 6e-8 * 0.006);
    EXPECT_NEAR(r.ctr, 5e-8, 5e-8 * 0.006);
    EXPECT_EQ(b.ChangedSettings(), "");
}

// The resistances of the line against its capacitances: a lead whose
// resistance carries most of its current reads its capacitance degraded;
// tip and ring shorted together count each lead at twice the pair's
// resistance to ground and give no tip-ring capacitance.
TEST(CapOnBoardLeaky, DegradedAndShortedLines) {
    {
        BoardBench b(QX_TERM_FXS_GENERIC, "rtg 20000 ctg 5e-8 crg 5e-8 ctr 5e-8");
        ASSERT_EQ(b.Drain(b.Start()), QXTL_STATUS_DONE);
        const Results &r = ResultsOf(b);
        EXPECT_EQ(r.degradedAccuracy, 1);
        // The tip's drop in the card's output network puts a current
        // through ctr in common mode, which the test takes for ring's.
        EXPECT_NEAR(r.crg, 5e-8, 5e-8 * 0.012);
        EXPECT_NEAR(r.ctg, 5e-8, 5e-8 * 0.1) << "tip's capacitance beside 20 kohm";
    }
    {
        BoardBench b(QX_TERM_FXS_GENERIC, "rtr 10 rtg 400000 rrg 400000 ctg 4e-8 crg 4e-8");
        ASSERT_EQ(b.Drain(b.Start()), QXTL_STATUS_DONE);
        const Results &r = ResultsOf(b);
        EXPECT_NEAR(r.ctg, 4e-8, 4e-8 * 0.01);
        EXPECT_NEAR(r.crg, 4e-8, 4e-8 * 0.01);
        EXPECT_EQ(FloatBits(r.ctr), QXTL_CAP_NA_BITS);
        EXPECT_NEAR(r.ztg, TrueImpedance(4e5, 4e-8), TrueImpedance(4e5, 4e-8) * 0.03);
    }
}

// A foreign AC source on tip behind its resistance: the test reads the
// AC voltage it makes on the tip against the line's capacitance at 60 Hz,
// the source's voltage over |1 + j w R C|.
TEST(CapOnBoardForeign, TheTipsAcVoltage) {
    const struct {
        double volts, rSource, c;
    } cases[] = {{5.0, 100000.0, 1e-8}, {20.0, 300000.0, 2e-8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.volts);
        std::ostringstream line;
        line << "vact " << c.volts << " acfreq 60 rsrct " << c.rSource << " ctg " << c.c << " crg "
             << c.c;
        BoardBench b(QX_TERM_FXS_GENERIC, line.str());
        ASSERT_EQ(b.Drain(b.Start()), QXTL_STATUS_DONE);
        const Results &r = ResultsOf(b);
        const double x = 2 * M_PI * 60 * c.rSource * c.c;
        const double want = c.volts / std::sqrt(1 + x * x);
        EXPECT_NEAR(r.vtgAc, want, want * 0.005);
        EXPECT_NEAR(r.vrgAc, 0.0, 0.05);
        EXPECT_NEAR(r.ctg, c.c, c.c * 0.01);
    }
}

// Fuse mode, as the fuse test sets it on a line of high resistances: the
// capacitances each fuse leaves the card decide which is open, on the
// generic line by the line measurement alone, on the others against the
// card's own paths with the line switched off.
TEST(CapOnBoardFuse, TheOpenFuse) {
    const struct {
        const char *line;
        uint8_t tip, ring;
    } lines[] = {
        {"ctg 2e-8 crg 2e-8 ctr 2e-8", 0, 0},
        {"fusetip 1 ctg 2e-8 crg 2e-8 ctr 2e-8", 1, 0},
        {"fusering 1 ctg 2e-8 crg 2e-8 ctr 2e-8", 0, 1},
        {"fusetip 1 fusering 1 ctg 2e-8 crg 2e-8 ctr 2e-8", 1, 1},
        {"ctg 3e-7 crg 3e-7 ctr 5e-8", 0, 0},
    };
    for (uint32_t term : {QX_TERM_FXS_GENERIC, QX_TERM_FXS_MOSK, QX_TERM_FXS_TO_TL}) {
        for (const auto &l : lines) {
            SCOPED_TRACE(testing::Message() << "term " << term << ": " << l.line);
            BoardBench b(term, l.line);
            const ArnoTestResults res = ResistanceRecord(FLT_MAX, FLT_MAX, FLT_MAX);
            ASSERT_EQ(b.Start(&res, 1e6f), QXTL_STATUS_RUNNING);
            b.FuseMode(FLT_MAX, FLT_MAX, FLT_MAX);
            ASSERT_EQ(b.Drain(), QXTL_STATUS_DONE);
            EXPECT_EQ(b.Verdict().tipFuseOpen, l.tip);
            EXPECT_EQ(b.Verdict().ringFuseOpen, l.ring);
            EXPECT_EQ(b.Verdict().testFailed, 0);
            EXPECT_EQ(b.ChangedSettings(), "");
        }
    }
}

// An abort at each event of the longest runs leaves the line as found:
// the relay, the test-out bus and the sense gain given back, the device
// concluded.
TEST(CapAbort, AtEachEventLeavesTheLineAsFound) {
    const struct {
        uint32_t term;
        bool given, fuse;
    } runs[] = {{QX_TERM_FXS_GENERIC, false, false},
                {QX_TERM_FXS_TO_TL, true, true},
                {QX_TERM_FXS_MOSK, false, false}};
    for (const auto &run : runs) {
        for (int events = 0;; ++events) {
            SCOPED_TRACE(testing::Message() << "term " << run.term << " after " << events);
            BoardBench b(run.term, "rtg 1000000 ctg 2e-8 crg 2e-8 ctr 2e-8");
            const ArnoTestResults res = ResistanceRecord(FLT_MAX, FLT_MAX, FLT_MAX);
            QxtlStatusType s = b.Start(run.given ? &res : nullptr);
            if (run.fuse) b.FuseMode(FLT_MAX, FLT_MAX, FLT_MAX);
            for (int n = 0; n < events && s == QXTL_STATUS_RUNNING; ++n) ASSERT_TRUE(b.Next(&s));
            if (s != QXTL_STATUS_RUNNING) {
                EXPECT_EQ(s, QXTL_STATUS_DONE);
                EXPECT_GT(events, 5);
                break;
            }
            s = QxtlAbortTest(&b.ctx_);
            EXPECT_EQ(b.Drain(s), QXTL_STATUS_ABORTED);
            EXPECT_EQ(b.ChangedSettings(), "");
            EXPECT_FALSE(devstub::Settings(ArnoBench::kExt).testPrepared);
        }
    }
}

// ---- the scripted device ------------------------------------------------

// A capacitance step's answer of the six codes m0 to m5.
devstub::Reply CapCodes(int m0, int m1, int m2, int m3, int m4, int m5) {
    return WithData(U32Bytes({Word(m0, m1), Word(m2, m3), Word(m4, m5)}));
}

// A record of unit gains and no offsets, with the card's 15 nF EMI
// capacitances.
ArnoCalCoeffs UnitRecord() {
    ArnoCalCoeffs cal{};
    cal.calibrated = 1;
    cal.K1 = cal.K4 = 1.0f;
    cal.vTestCal = 20.0f;
    cal.vDiffGain = cal.vCMGain = cal.vABGain = 1.0f;
    cal.cTEmi = cal.cREmi = 1.5e-8f;
    return cal;
}

// The argument records of the capacitance steps started, in order.
std::vector<std::vector<uint8_t>> CapRecords() {
    std::vector<std::vector<uint8_t>> out;
    for (const auto &c : devstub::CallsOf("QxTestLine"))
        if (c.args.at(0) == QX_TEST_ID_3ELE_CAP) out.push_back(c.data);
    return out;
}

std::vector<uint8_t> CapRecord(int16_t cm, int16_t diff, int16_t gm, int16_t gl,
                               uint16_t integration) {
    std::vector<uint8_t> r(16, 0);
    const auto put = [&r](size_t at, uint16_t v) {
        r[at] = uint8_t(v);
        r[at + 1] = uint8_t(v >> 8);
    };
    put(2, uint16_t(cm));
    put(4, uint16_t(diff));
    put(6, 55);
    put(8, uint16_t(gm));
    put(10, uint16_t(gl));
    put(12, integration);
    put(14, 480);
    return r;
}

constexpr uint32_t P = QX_TEST_ID_PREPARE, R = QX_TEST_ID_3ELE_RES, C = QX_TEST_ID_3ELE_CAP,
                   G = QX_TEST_ID_SET_SENSE_GAIN, E = QX_TEST_ID_CONCLUDE;

// The drive of a battery of -48 V, worked by hand: Vbat = -15856 x 99.2 /
// 32768 = -48.0015625, Vmid = -23.00078125, MinTestHr = 5.5729418, so Vcm
// = 17.427839 V: common-mode code 17.427839 x 32768 / 45.9 = 12441.73 ->
// 12442; the differential drive twice that below the limit, 34.855679 x
// 32768 / 153 = 7465.04 -> 7465, or the limit of 20 V, 4283.40 -> 4283;
// without calibration the metallic gain (k6 / k8 - 1) x 32768 = 54.34 ->
// 54 and the longitudinal -54. The same record again at high gain; a
// drive cut to a quarter after an overload: 3110.43 -> 3110 and 1866.26
// -> 1866.
TEST(CapScripted, DriveCodes) {
    const struct {
        const char *what;
        float vDiffMax;
        std::vector<devstub::Reply> answers;
        std::vector<std::vector<uint8_t>> records;
    } cases[] = {
        {"small currents: again at high gain",
         100.0f,
         {CapCodes(100, 100, 100, 0, 0, 4000), CapCodes(100, 100, 100, 0, 0, 4000)},
         {CapRecord(12442, 7465, 54, -54, 1600), CapRecord(12442, 7465, 54, -54, 1600)}},
        {"the differential drive's limit",
         20.0f,
         {CapCodes(100, 100, 100, 0, 0, 4000), CapCodes(100, 100, 100, 0, 0, 4000)},
         {CapRecord(12442, 4283, 54, -54, 1600), CapRecord(12442, 4283, 54, -54, 1600)}},
        {"an overload in common mode and across the leads",
         100.0f,
         {CapCodes(17200, 7000, 6000, 0, 0, 4000), CapCodes(3000, 2500, 2000, 0, 0, 4000)},
         {CapRecord(12442, 7465, 54, -54, 1600), CapRecord(3110, 1866, 54, -54, 1600)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CapBench b;
        devstub::QueueLoopCondAnswer(WithData(LoopWords(-7928, -15856)));
        for (const auto &a : c.answers) devstub::QueueTestAnswer(C, a);
        const ArnoTestResults res = ResistanceRecord(FLT_MAX, FLT_MAX, FLT_MAX);
        EXPECT_EQ(b.Drain(b.Start(&res, c.vDiffMax)), QXTL_STATUS_DONE);
        EXPECT_EQ(CapRecords(), c.records);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

struct ArithmeticCase {
    const char *what;
    float rtg, rrg, rtr;
    std::vector<devstub::Reply> answers;
    double ctg, crg, ctr, ztg, zrg, ztr, vtgAc, vrgAc;
};

// The solution on made-up codes, worked by hand with the record of unit
// gains on the battery above (Vcm 17.427839 V, the differential drive
// 34.855679 V). Codes m0 to m5 of 3000, 2500, 2000, 300, 100, 4000: the
// currents are the codes times k8 / 32768 = 0.10149282 / 32768, the
// foreign tip current i3 = 0.9291945 mA; the drive's currents (the
// foreign part taken out, the detector's 1.0010928 put back) qt = 7.695734
// mA and qx = 9.255472 mA; the tip's impedance Zt = Vcm / (qt sqrt 2) =
// 1601.321 ohm, 1.807087 uF at 55 Hz (w = 345.5752); across the leads U =
// 4000 x 153 x 1.0010928 / 32768 = 18.69717 V and, the tip's share U / 2Zt
// taken out, 0.528909 uF; through k11 = 110.34 ohm the tip sees 17.38661 V,
// which gives tip 1.811372 uF, less the card's 15 nF: 1.796372 uF; ring
// likewise 1.441605 uF; ctr corrected by half the tip's change 0.5267665
// uF. The AC voltages at 60 Hz: the foreign currents over the leads'
// capacitances, 1.373138 V and 0.5703519 V. With resistances of 1, 2 and
// 3 Mohm their conductances come out of the admittances first. Small
// codes are measured again at high gain; a high-gain pass beyond its
// range leaves the normal-gain pass, which was kept, to stand.
const ArithmeticCase kArithmetic[] = {
    {"open leads",
     FLT_MAX,
     FLT_MAX,
     FLT_MAX,
     {CapCodes(3000, 2500, 2000, 300, 100, 4000)},
     1.796372e-06,
     1.441605e-06,
     5.267665e-07,
     1610.873,
     2007.294,
     5493.376,
     1.373138,
     0.5703519},
    {"resistances",
     1e6f,
     2e6f,
     3e6f,
     {CapCodes(3000, 2500, 2000, 300, 100, 4000)},
     1.796568e-06,
     1.441685e-06,
     5.266661e-07,
     1610.694,
     2007.183,
     5494.413,
     1.372987,
     0.5703202},
    {"the high gain beyond its range",
     FLT_MAX,
     FLT_MAX,
     FLT_MAX,
     {CapCodes(400, 300, 300, 0, 0, 4000), CapCodes(400, 30000, 300, 0, 0, 4000)},
     2.034364e-07,
     2.034364e-07,
     8.273765e-08,
     14224.23,
     14224.23,
     34974.72,
     0.0,
     0.0},
};

TEST(CapScripted, Arithmetic) {
    for (const ArithmeticCase &c : kArithmetic) {
        SCOPED_TRACE(c.what);
        CapBench b;
        ArnoCalCoeffs cal = UnitRecord();
        devstub::QueueLoopCondAnswer(WithData(LoopWords(-7928, -15856)));
        for (const auto &a : c.answers) devstub::QueueTestAnswer(C, a);
        const ArnoTestResults res = ResistanceRecord(c.rtg, c.rrg, c.rtr);
        ASSERT_EQ(b.Drain(b.Start(&res, 100.0f, &cal)), QXTL_STATUS_DONE);
        const Results &r = ResultsOf(b);
        EXPECT_NEAR(r.ctg, c.ctg, c.ctg * 1e-5);
        EXPECT_NEAR(r.crg, c.crg, c.crg * 1e-5);
        EXPECT_NEAR(r.ctr, c.ctr, c.ctr * 1e-5);
        EXPECT_NEAR(r.ztg, c.ztg, c.ztg * 1e-5);
        EXPECT_NEAR(r.zrg, c.zrg, c.zrg * 1e-5);
        EXPECT_NEAR(r.ztr, c.ztr, c.ztr * 1e-5);
        EXPECT_NEAR(r.vtgAc, c.vtgAc, 1e-5);
        EXPECT_NEAR(r.vrgAc, c.vrgAc, 1e-5);
        EXPECT_EQ(r.degradedAccuracy, 0);
    }
}

// The lines it does not measure and the drive it cannot bring down: the
// capacitances not available, the impedances and AC voltages 0, and the
// steps it took to find that.
TEST(CapScripted, NotAvailable) {
    const struct {
        const char *what;
        float rtg, rrg, rtr;
        std::vector<devstub::Reply> answers;
        std::vector<uint32_t> steps;
    } cases[] = {
        {"rtg of 1500 ohm", 1500.0f, FLT_MAX, FLT_MAX, {}, {P, E}},
        {"a hard fault on ring", FLT_MAX, QXTL_HARD_FAULT, FLT_MAX, {}, {P, E}},
        {"foreign currents beyond 56 mA",
         FLT_MAX,
         FLT_MAX,
         FLT_MAX,
         {CapCodes(3000, 2500, 2000, 6500, 6400, 4000)},
         {P, C, E}},
        {"a second overload of the common mode",
         FLT_MAX,
         FLT_MAX,
         FLT_MAX,
         {CapCodes(3000, 7000, 6000, 0, 0, 4000), CapCodes(3000, 7000, 6000, 0, 0, 4000)},
         {P, C, C, E}},
        {"a second overload across the leads",
         FLT_MAX,
         FLT_MAX,
         FLT_MAX,
         {CapCodes(17200, 2500, 2000, 0, 0, 4000), CapCodes(17200, 2500, 2000, 0, 0, 4000)},
         {P, C, C, E}},
        {"small currents beside exactly 50 kohm",
         50000.0f,
         FLT_MAX,
         FLT_MAX,
         {CapCodes(100, 100, 100, 0, 0, 4000)},
         {P, C, E}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CapBench b;
        devstub::QueueLoopCondAnswer(WithData(LoopWords(-7928, -15856)));
        for (const auto &a : c.answers) devstub::QueueTestAnswer(C, a);
        const ArnoTestResults res = ResistanceRecord(c.rtg, c.rrg, c.rtr);
        ASSERT_EQ(b.Drain(b.Start(&res)), QXTL_STATUS_DONE);
        const Results &r = ResultsOf(b);
        EXPECT_EQ(FloatBits(r.ctg), QXTL_CAP_NA_BITS);
        EXPECT_EQ(FloatBits(r.crg), QXTL_CAP_NA_BITS);
        EXPECT_EQ(FloatBits(r.ctr), QXTL_CAP_NA_BITS);
        EXPECT_EQ(r.ztg, 0.0f);
        EXPECT_EQ(r.zrg, 0.0f);
        EXPECT_EQ(r.ztr, 0.0f);
        EXPECT_EQ(r.vtgAc, 0.0f);
        EXPECT_EQ(r.vrgAc, 0.0f);
        EXPECT_EQ(StepsStarted(), c.steps);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

// Only the tip-ring capacitance not available (no tip-ring voltage read
// beside a finite resistance): the other two are reported, and the
// impedances are 0, not what the result area held before.
TEST(CapScripted, OneNotAvailableLeavesNoStaleImpedance) {
    CapBench b;
    ArnoCalCoeffs cal = UnitRecord();
    devstub::QueueLoopCondAnswer(WithData(LoopWords(-7928, -15856)));
    devstub::QueueTestAnswer(C, CapCodes(3000, 2500, 2000, 300, 100, 0));
    const ArnoTestResults res = ResistanceRecord(1e6f, 2e6f, 3e6f);
    std::memset(b.results_.area.bytes, 0x41, sizeof b.results_.area.bytes);
    ASSERT_EQ(b.Drain(b.Start(&res, 100.0f, &cal)), QXTL_STATUS_DONE);
    const Results &r = ResultsOf(b);
    EXPECT_NEAR(r.ctg, 1.8071e-06, 1e-9) << "tip's capacitance without the lead correction";
    EXPECT_EQ(FloatBits(r.ctr), QXTL_CAP_NA_BITS);
    EXPECT_EQ(r.ztg, 0.0f);
    EXPECT_EQ(r.zrg, 0.0f);
    EXPECT_EQ(r.ztr, 0.0f);
    EXPECT_EQ(r.degradedAccuracy, 0);
    EXPECT_EQ(r.vtgAc, 0.0f);
    EXPECT_EQ(r.vrgAc, 0.0f);
}

// The steps and relays of each path: the resistance test run nested first
// (its last completion starts the capacitance measurement); resistances
// given; high gain; fuse mode against the card's own paths on TO_TL and
// Mosk lines (the test-out bus taken for the reference), on the line
// alone on a generic one; tip and ring shorted together, measured as two
// leads of twice the pair's resistance.
TEST(CapScripted, StepsOfEachPath) {
    const devstub::Reply small = CapCodes(100, 100, 100, 0, 0, 4000);
    const devstub::Reply big = CapCodes(3000, 2500, 2000, 0, 0, 4000);
    const struct {
        const char *what;
        uint32_t term;
        bool nested, fuse;
        devstub::Reply answer;
        std::vector<uint32_t> steps;
        std::vector<uint32_t> relays;
    } cases[] = {
        {"nested resistances",
         QX_TERM_FXS_GENERIC,
         true,
         false,
         big,
         {P, R, C, E},
         {QX_RELAY_NORMAL, QX_RELAY_NORMAL}},
        {"given, normal gain",
         QX_TERM_FXS_GENERIC,
         false,
         false,
         big,
         {P, C, E},
         {QX_RELAY_NORMAL}},
        {"given, high gain",
         QX_TERM_FXS_TO_TL,
         false,
         false,
         small,
         {P, C, G, C, G, E},
         {QX_RELAY_NORMAL}},
        {"fuse mode, TO_TL",
         QX_TERM_FXS_TO_TL,
         false,
         true,
         small,
         {P, C, G, C, C, G, E},
         {QX_RELAY_NORMAL, QX_RELAY_TESTOUT, QX_RELAY_NORMAL}},
        {"fuse mode, Mosk",
         QX_TERM_FXS_MOSK,
         false,
         true,
         small,
         {P, C, G, C, C, G, E},
         {QX_RELAY_NORMAL, QX_RELAY_DISCONNECT, QX_RELAY_NORMAL}},
        {"fuse mode, generic",
         QX_TERM_FXS_GENERIC,
         false,
         true,
         small,
         {P, C, G, C, G, E},
         {QX_RELAY_NORMAL}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CapBench b(c.term);
        devstub::QueueLoopCondAnswer(WithData(LoopWords(-7928, -15856)));
        if (c.nested) {
            devstub::QueueLoopCondAnswer(WithData(LoopWords(-7928, -15856)));
            devstub::QueueTestAnswer(
                R, WithData(U32Bytes({Word(-10, -10), Word(-100, -100), Word(60, 60), 0})));
        }
        for (int n = 0; n < 3; ++n) devstub::QueueTestAnswer(C, c.answer);
        const ArnoTestResults res = ResistanceRecord(FLT_MAX, FLT_MAX, FLT_MAX);
        QxtlStatusType s = b.Start(c.nested ? nullptr : &res);
        if (c.fuse) b.FuseMode(FLT_MAX, FLT_MAX, FLT_MAX);
        EXPECT_EQ(b.Drain(s), QXTL_STATUS_DONE);
        EXPECT_EQ(StepsStarted(), c.steps);
        std::vector<uint32_t> relays;
        for (const auto &call : devstub::CallsOf("QxSetRelayState"))
            relays.push_back(call.args.at(0));
        EXPECT_EQ(relays, c.relays);
        if (c.fuse && c.term != QX_TERM_FXS_GENERIC) {
            const auto records = CapRecords();
            ASSERT_EQ(records.size(), 3u);
            EXPECT_EQ(records[2][12] | records[2][13] << 8, 291) << "the reference's integration";
            EXPECT_EQ(records[1][12] | records[1][13] << 8, 1600);
        }
        EXPECT_EQ(b.ChangedSettings(), "");
    }
    // Shorted leads: the resistances each lead counts.
    CapBench b;
    devstub::QueueLoopCondAnswer(WithData(LoopWords(-7928, -15856)));
    devstub::QueueTestAnswer(C, big);
    const ArnoTestResults res = ResistanceRecord(0.0f, 0.0f, QXTL_HARD_FAULT, 100000.0f);
    ASSERT_EQ(b.Drain(b.Start(&res)), QXTL_STATUS_DONE);
    EXPECT_EQ(StepsStarted(), (std::vector<uint32_t>{P, C, E}));
    EXPECT_EQ(arno::CapScratchOf(&b.ctx_).rtg, 200000.0f);
    EXPECT_EQ(arno::CapScratchOf(&b.ctx_).rrg, 200000.0f);
    EXPECT_EQ(FloatBits(ResultsOf(b).ctr), QXTL_CAP_NA_BITS) << "no tip-ring capacitance";
}

// Fuse mode's verdicts on made-up codes: the foreign currents through
// both fuses at normal gain, one lead's alone, and at high gain the
// capacitances each lead shows against the termination's threshold
// (generic 3 nF, the card's 15 nF EMI capacitance taken out).
TEST(CapScripted, FuseVerdicts) {
    const struct {
        const char *what;
        std::vector<devstub::Reply> answers;
        uint8_t tip, ring, failed;
        size_t caps;
    } cases[] = {
        {"foreign currents on both leads", {CapCodes(300, 300, 300, 200, 200, 4000)}, 0, 0, 0, 1},
        {"only the tip's current", {CapCodes(400, 400, 10, 400, 5, 4000)}, 0, 1, 0, 1},
        {"only the ring's current", {CapCodes(10, 10, 400, 5, 400, 4000)}, 1, 0, 0, 1},
        {"large capacitances on both leads", {CapCodes(3000, 2500, 2500, 0, 0, 4000)}, 0, 0, 0, 1},
        // At high gain 25.9 times the codes, the tip-ring drive twice the
        // common mode's: 534 codes a lead the card's 15 nF alone (a blown
        // fuse), 1246 the line's 20 nF beside it; across the leads the
        // tip's current of its 35 nF and twice 20 nF to ring.
        {"tip shows only the card",
         {CapCodes(21, 21, 48, 0, 0, 7457), CapCodes(534, 534, 1246, 0, 0, 7457)},
         1,
         0,
         0,
         2},
        {"both leads show the line",
         {CapCodes(103, 48, 48, 0, 0, 7457), CapCodes(2670, 1246, 1246, 0, 0, 7457)},
         0,
         0,
         0,
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CapBench b;
        ArnoCalCoeffs cal = UnitRecord();
        devstub::QueueLoopCondAnswer(WithData(LoopWords(-7928, -15856)));
        for (const auto &a : c.answers) devstub::QueueTestAnswer(C, a);
        const ArnoTestResults res = ResistanceRecord(FLT_MAX, FLT_MAX, FLT_MAX);
        const QxtlStatusType s = b.Start(&res, 1e6f, &cal);
        b.FuseMode(FLT_MAX, FLT_MAX, FLT_MAX);
        ASSERT_EQ(b.Drain(s), QXTL_STATUS_DONE);
        EXPECT_EQ(b.Verdict().tipFuseOpen, c.tip);
        EXPECT_EQ(b.Verdict().ringFuseOpen, c.ring);
        EXPECT_EQ(b.Verdict().testFailed, c.failed);
        EXPECT_EQ(CapRecords().size(), c.caps);
    }
}

TEST(CapScripted, RefusesItsInput) {
    for (float vDiffMax : {0.0f, -5.0f, std::nanf("")}) {
        CapBench b;
        EXPECT_EQ(b.Start(nullptr, vDiffMax), QXTL_STATUS_ERROR_INVALID_ARG) << vDiffMax;
        EXPECT_TRUE(StepsStarted().empty());
    }
    // A results record of another test is no resistance record: the
    // resistances are measured.
    CapBench b;
    ArnoTestResults other = ResistanceRecord(1e6f, 1e6f, 1e6f);
    other.testId = QXTL_ARNO_TID_3ELE_CAP;
    devstub::QueueLoopCondAnswer(WithData(LoopWords(-7928, -15856)));
    devstub::QueueLoopCondAnswer(WithData(LoopWords(-7928, -15856)));
    EXPECT_EQ(b.Drain(b.Start(&other)), QXTL_STATUS_DONE);
    EXPECT_EQ(StepsStarted().at(1), R);
}

}  // namespace

}  // namespace arnotest_tests
