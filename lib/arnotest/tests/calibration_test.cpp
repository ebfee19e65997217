// The calibration test: on the simulated board, whose Arno card switches
// its test-bus references in by the relay pattern, a FULL and an EMI
// calibration of the healthy card give the card's own gains and offsets,
// and the record they give reads the line's true values in the next test;
// on the scripted device, the arithmetic of every field against values
// worked by hand, the null step's retry, the steps and patterns in their
// order, the input it refuses and the line it leaves after an abort at
// each of its events.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "arno_bench.h"
#include "linetest/arnotest.h"
#include "telecom_stub.h"

namespace arnotest_tests {

namespace {

using Input = QxtlArnoCalibrationInputType;
using Resistances = QxtlArno3ElementResistanceResultsType;

// The built-in topology's constants (the library's derived constants).
constexpr double kK6 = 1.02 / (3010.0 * 0.0033333333333333335);
constexpr double kK7 = 1.02 / (6040.0 * 0.0016666666666666668);
constexpr double kK8 = (kK6 + kK7) * 0.5;
constexpr double kK14 = 200000.0 * 1.02 / (3010.0 / 6.0);
constexpr double kK15 = 200000.0 * 1.02 / (6040.0 / 12.0);
constexpr double kK16 = (kK14 + kK15) * 0.5;
constexpr double kDiagonal = (kK8 / kK7 + kK8 / kK6) * 0.5;
constexpr double kCross = (kK8 / kK7 - kK8 / kK6) * 0.5;

ArnoCalCoeffs *RecordOf(const ArnoBench &b) {
    ArnoCalCoeffs *cal;
    std::memcpy(&cal, b.results_.area.bytes, sizeof cal);
    return cal;
}

// A bench on the autonomous board, its line set up by a scenario.
struct BoardBench : ArnoBoardBench {
    using ArnoBoardBench::ArnoBoardBench;
    QxtlStatusType Calibrate(uint8_t mode, ArnoCalCoeffs *cal) {
        input_[0] = mode;
        return Drain(Run(QXTL_ARNO_TID_CALIBRATE, cal));
    }
    // The three-element test at normal gain with the record.
    QxtlStatusType Resistance(ArnoCalCoeffs *cal) {
        uint8_t in[2] = {0, 0};
        return Drain(Run(QXTL_ARNO_TID_3ELE_RES, cal, in));
    }
    const Resistances &R() const {
        return *reinterpret_cast<const Resistances *>(results_.area.bytes);
    }
};

// The fields a calibration of the healthy card gives: the card's paths are
// ideal, so the gains and offsets are those that leave each reading as the
// card's scales give it. Within a code of each reading.
void ExpectHealthyCard(const ArnoCalCoeffs &c, uint32_t term) {
    EXPECT_EQ(c.calibrated, 1);
    EXPECT_EQ(c.onlyEmiCapsCalibrated, 0);
    EXPECT_EQ(c.vTipOffset, 0);
    EXPECT_EQ(c.vRingOffset, 0);
    // The calibrated scale k16 x gain is the lead's own, k14 or k15.
    EXPECT_NEAR(c.aLinGain, kK14 / kK16, 2e-4);
    EXPECT_NEAR(c.bLinGain, kK15 / kK16, 2e-4);
    EXPECT_EQ(c.iAOffset, 0);
    EXPECT_EQ(c.iBOffset, 0);
    EXPECT_EQ(c.rLCAS, 0.0f);
    EXPECT_NEAR(c.K1, kDiagonal, 2e-4);
    EXPECT_NEAR(c.K4, kDiagonal, 2e-4);
    EXPECT_NEAR(c.K2, kCross, 2e-4);
    EXPECT_NEAR(c.K3, kCross, 2e-4);
    EXPECT_NEAR(c.vDiffGain, 1.0, 1e-3);
    EXPECT_NEAR(c.vCMGain, 1.0, 1e-3);
    EXPECT_NEAR(c.vABGain, 1.0, 1e-3);
    EXPECT_NEAR(c.iDiffGain, 1.0, 2e-3);
    EXPECT_LE(std::abs(c.vDiffCmOffset) + std::abs(c.vDiffDrift) + std::abs(c.vDiffOffset), 2);
    EXPECT_LE(std::abs(c.vCMOffset), 2);
    EXPECT_LE(std::abs(c.vABOffset), 1);
    EXPECT_LE(std::abs(c.iDiffOffset), 8);
    EXPECT_NEAR(c.cTEmi, 15e-9, 15e-9 * 0.005);
    EXPECT_NEAR(c.cREmi, 15e-9, 15e-9 * 0.005);
    // The high-gain offsets are measured on a generic (or RR) line only.
    EXPECT_EQ(c.iAllOffsetHg | c.iBllOffsetHg | c.iAhhOffsetHg | c.iBhhOffsetHg | c.iAhlOffsetHg |
                  c.iBhlOffsetHg,
              0)
        << term;
}

struct FullCase {
    const char *what;
    uint32_t term;
    const char *line;      // the line the card serves while it is calibrated
    double rtg, rrg, rtr;  // what the next test reads (0: not checked)
};

constexpr double kOpen = double(FLT_MAX);

const FullCase kFullCases[] = {
    {"generic", QX_TERM_FXS_GENERIC, "rtg 100000 rrg 200000 rtr 50000", 1e5, 2e5, 5e4},
    {"RR, seen as generic", QX_TERM_FXS_RR, "rtg 100000 rrg 200000 rtr 50000", 1e5, 2e5, 5e4},
    {"Mosk", QX_TERM_FXS_MOSK, "rtg 30000 rtr 150000", 3e4, kOpen, 1.5e5},
    {"TO_TL", QX_TERM_FXS_TO_TL, "rtg 20000 rrg 40000 rtr 10000", 2e4, 4e4, 1e4},
    {"a line with a foreign source and a capacitance", QX_TERM_FXS_GENERIC,
     "vdct -20 rsrct 10000 ctg 1e-7", 0, 0, 0},
};

void ExpectReads(float got, double want, const char *what) {
    if (want == kOpen)
        EXPECT_EQ(FloatBits(got), FloatBits(FLT_MAX)) << what;
    else
        EXPECT_NEAR(got, want, want * 0.02) << what;
}

class FullCalibrationOnBoard : public ::testing::TestWithParam<FullCase> {};

// FULL mode writes every field from the card's references, whatever the
// line, and the test that runs next on the same line with the record reads
// its true values.
TEST_P(FullCalibrationOnBoard, GivesTheCardsRecordWhichTheNextTestUses) {
    const FullCase &c = GetParam();
    ArnoCalCoeffs cal{};
    std::memset(&cal, 0x5A, sizeof cal);  // whatever the file held before
    BoardBench b(c.term, c.line);
    ASSERT_EQ(b.Calibrate(QXTL_ARNO_CAL_FULL, &cal), QXTL_STATUS_DONE);
    EXPECT_EQ(RecordOf(b), &cal);
    ExpectHealthyCard(cal, c.term);
    EXPECT_EQ(b.ChangedSettings(), "");
    EXPECT_FALSE(devstub::Settings(ArnoBench::kExt).testPrepared);
    EXPECT_EQ(RegisterValue(ARNO_BUS_RELAY_REGISTER) & ARNO_TEST_BUS_RELAY_MASK, 0x3800u)
        << "the test bus is left at pattern 0";
    if (c.rtg == 0) return;
    // The next test on the same device: the calibration's conclude has put
    // the line back on the card.
    ASSERT_EQ(b.Resistance(&cal), QXTL_STATUS_DONE);
    EXPECT_EQ(b.ctx_.cal, &cal);
    ExpectReads(b.R().rtg, c.rtg, "rtg");
    ExpectReads(b.R().rrg, c.rrg, "rrg");
    ExpectReads(b.R().rtr, c.rtr, "rtr");
}

INSTANTIATE_TEST_SUITE_P(Lines, FullCalibrationOnBoard, ::testing::ValuesIn(kFullCases),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

// ---- the scripted device ------------------------------------------------

devstub::Reply WithData(std::vector<uint8_t> data, uint32_t status = QX_TEST_STATUS_SUCCESS) {
    devstub::Reply r;
    r.data = std::move(data);
    r.testStatus = status;
    return r;
}

uint32_t Word(int a, int b) {
    return uint32_t(uint16_t(int16_t(a))) | uint32_t(uint16_t(int16_t(b))) << 16;
}

// A reading: result word 2's low half.
devstub::Reply Reading(int code, uint32_t status = QX_TEST_STATUS_SUCCESS) {
    return WithData(U32Bytes({Word(code, 0)}), status);
}

std::vector<uint8_t> LoopWords(int16_t vbl, int16_t vbh) {
    return U32Bytes({0, 0, Word(vbl, vbh), 0, 0, 0});
}

// The test-bus relay patterns written, in order.
std::vector<int> PatternsWritten() {
    std::vector<int> out;
    for (const RegWrite &w : RegWrites()) {
        if (w.reg != ARNO_BUS_RELAY_REGISTER || w.mask != ARNO_TEST_BUS_RELAY_MASK) continue;
        for (int p = 0; p < 8; ++p)
            if (qxtlRelay2IoMap[p] == w.value) out.push_back(p);
    }
    return out;
}

std::vector<uint32_t> RelaysSet() {
    std::vector<uint32_t> out;
    for (const auto &call : devstub::CallsOf("QxSetRelayState")) out.push_back(call.args.at(0));
    return out;
}

// The answers of a FULL calibration, made up about those of a healthy card
// (the Vd of a -48 V battery drives about 12 mA through the 2555 ohm
// network, the 2 kohm references draw about 14 mA at -29.55 V), the tip's
// first null not converging.
void QueueFullAnswers(std::vector<uint32_t> highGain) {
    for (int code : {12, -8, -2400, -2380})
        devstub::QueueTestAnswer(QX_TEST_ID_OPEN_VDC, Reading(code));
    for (int code : {40, -30, 8215, -8190})
        devstub::QueueTestAnswer(QX_TEST_ID_DC_RLOOP, Reading(code));
    devstub::QueueLoopCondAnswer(WithData(LoopWords(-7928, -15856)));
    for (uint32_t w : {Word(3, -2), Word(-4520, -10), Word(-6, -4510)})
        devstub::QueueTestAnswer(QX_TEST_ID_IDC, WithData(U32Bytes({w})));
    devstub::QueueTestAnswer(QX_TEST_ID_NULL_IGND, Reading(-4600, QX_TEST_STATUS_NO_CONVERGENCE));
    devstub::QueueTestAnswer(QX_TEST_ID_NULL_IGND, Reading(-4690));
    devstub::QueueTestAnswer(QX_TEST_ID_NULL_IGND, Reading(-4680));
    const std::vector<std::vector<uint32_t>> threeEle = {
        {Word(3890, -3880), Word(5, 3), Word(-4, 6), Word(7000, 0)},
        {Word(-3905, 3898), 0, 0, 0},
        {Word(-850, -5), Word(-6190, -40), Word(-858, -6), 0},
        {0, 0, 0, Word(7470, 0)},
        {0, 0, 0, Word(-7455, 0)},
        highGain,
    };
    for (const auto &words : threeEle) {
        std::vector<uint8_t> data;
        for (uint32_t w : words)
            for (int i = 0; i < 4; ++i) data.push_back(uint8_t(w >> (8 * i)));
        devstub::QueueTestAnswer(QX_TEST_ID_3ELE_RES, WithData(data));
    }
    devstub::QueueTestAnswer(QX_TEST_ID_3ELE_CAP,
                             WithData(U32Bytes({Word(0, 540), Word(525, 0), 0})));
}

// Every field of a FULL calibration on a generic line, worked by hand from
// the answers above with the built-in topology's constants (k6 =
// 0.1016611, k7 = 0.1013245, k8 = 0.1014928, k9 = 0.1015367, k10 =
// 301.3687, k11 = 110.3422, k13 = 25.87569, k16 = 405.9713):
// aLinGain = -29.55 / (-2412 x k16 / 32768) = 0.9888601, bLinGain =
// -29.55 / (-2372 x k16 / 32768) = 1.005536; rLCAS = 70 x 0.0466919 =
// 3.268433; Vbat = -48.00156, Vmid = -23.00078, the mid code
// trunc(-6.549218 x 713.8998) = -4675; with the offsets (3, -2) the
// currents a2 = -4523 x k8 / 32768 and so on, R = 2001.634 and the null's
// lead at -29.55 - k11 t: K1 = 1.001321, K2 = 0.001992094, K3 =
// 0.001771075, K4 = 0.9978179; Vd = 17.42784 (drive codes 12442, 7465);
// X = -0.06659137, Y = -0.01337440, P = 34.45110, M = -34.63725:
// vDiffCmOffset -9, vDiffDrift 11, vDiffOffset -20, vDiffGain = 0.9910629;
// vCMGain = 1.000104, vCMOffset -159; vABGain = 0.9914001, vABOffset 28;
// iDiffGain = 0.9894625, iDiffOffset -9; the capacitance step's codes
// (12440, 7532, 62, -62) and its amplitudes 540 and 525: cTEmi =
// 15.17459 nF, cREmi = 14.80487 nF.
TEST_F(ArnoTest, FullCalibrationArithmetic) {
    ArnoCalCoeffs cal{};
    input_[0] = QXTL_ARNO_CAL_FULL;
    QueueFullAnswers({Word(11, -12), Word(13, 14), Word(-15, 16), 0});
    ASSERT_EQ(Drain(Run(QXTL_ARNO_TID_CALIBRATE, &cal)), QXTL_STATUS_DONE);
    EXPECT_EQ(RecordOf(*this), &cal);
    EXPECT_EQ(cal.calibrated, 1);
    EXPECT_EQ(cal.onlyEmiCapsCalibrated, 0);
    const struct {
        const char *field;
        float got;
        double want;
    } floats[] = {
        {"aLinGain", cal.aLinGain, 0.9888600707054138},
        {"bLinGain", cal.bLinGain, 1.00553560256958},
        {"rLCAS", cal.rLCAS, 3.2684326171875},
        {"K1", cal.K1, 1.0013214349746704},
        {"K2", cal.K2, 0.0019920943304896355},
        {"K3", cal.K3, 0.0017710746033117175},
        {"K4", cal.K4, 0.997817873954773},
        {"vTestCal", cal.vTestCal, 17.427841186523438},
        {"vDiffGain", cal.vDiffGain, 0.9910628795623779},
        {"vCMGain", cal.vCMGain, 1.0001038312911987},
        {"vABGain", cal.vABGain, 0.9914001226425171},
        {"iDiffGain", cal.iDiffGain, 0.9894624948501587},
        {"cTEmi", cal.cTEmi, 1.517458692035234e-08},
        {"cREmi", cal.cREmi, 1.4804871995011126e-08},
    };
    for (const auto &f : floats) EXPECT_NEAR(f.got, f.want, std::fabs(f.want) * 2e-6) << f.field;
    const struct {
        const char *field;
        int got, want;
    } codes[] = {
        {"vTipOffset", cal.vTipOffset, 12},
        {"vRingOffset", cal.vRingOffset, -8},
        {"iAOffset", cal.iAOffset, 3},
        {"iBOffset", cal.iBOffset, -2},
        {"vDiffCmOffset", cal.vDiffCmOffset, -9},
        {"vDiffDrift", cal.vDiffDrift, 11},
        {"vDiffOffset", cal.vDiffOffset, -20},
        {"vCMOffset", cal.vCMOffset, -159},
        {"vABOffset", cal.vABOffset, 28},
        {"iDiffOffset", cal.iDiffOffset, -9},
        {"iAhlOffsetHg", cal.iAhlOffsetHg, 11},
        {"iBhlOffsetHg", cal.iBhlOffsetHg, -12},
        {"iAhhOffsetHg", cal.iAhhOffsetHg, 13},
        {"iBhhOffsetHg", cal.iBhhOffsetHg, 14},
        {"iAllOffsetHg", cal.iAllOffsetHg, -15},
        {"iBllOffsetHg", cal.iBllOffsetHg, 16},
    };
    for (const auto &c : codes) EXPECT_EQ(c.got, c.want) << c.field;

    // The steps and the patterns in their order; the tip's null once more
    // from the code it reached.
    constexpr uint32_t P = QX_TEST_ID_PREPARE, V = QX_TEST_ID_OPEN_VDC, L = QX_TEST_ID_DC_RLOOP,
                       I = QX_TEST_ID_IDC, N = QX_TEST_ID_NULL_IGND, R = QX_TEST_ID_3ELE_RES,
                       G = QX_TEST_ID_SET_SENSE_GAIN, C = QX_TEST_ID_3ELE_CAP,
                       E = QX_TEST_ID_CONCLUDE;
    EXPECT_EQ(StepsStarted(), (std::vector<uint32_t>{P, V, V, V, V, L, L, I, N, N, N, I, I,
                                                     R, R, R, R, R, L, L, G, C, R, G, E}));
    EXPECT_EQ(PatternsWritten(), (std::vector<int>{2, 6, 3, 7, 4, 0, 3, 7, 2, 6, 5, 2, 0, 5, 0}));
    EXPECT_EQ(RelaysSet(), (std::vector<uint32_t>{QX_RELAY_NORMAL}));
    const auto tests = devstub::CallsOf("QxTestLine");
    const struct {
        size_t at;
        std::vector<uint8_t> record;
    } records[] = {
        {1, {1, 0, 40, 0, 80, 0, 0, 0, 1, 0, 0, 0}},              // the tip's reference input
        {2, {1, 0, 40, 0, 80, 0, 0, 0, 0, 0, 0, 0}},              // the ring's
        {5, {1, 0, 0x08, 0x3F, 40, 0, 160, 0}},                   // +50 mA: code 16136
        {6, {1, 0, 0xF8, 0xC0, 40, 0, 160, 0}},                   // -50 mA
        {7, {1, 0, 0xBD, 0xED, 40, 0, 80, 0}},                    // the mid code -4675
        {8, {0xBD, 0xED, 3, 0, 1, 0, 0, 0, 0x90, 0x01}},          // tip null from the mid code
        {9, {0x08, 0xEE, 3, 0, 1, 0, 0, 0, 0x90, 0x01}},          // again from -4600
        {10, {0xBD, 0xED, 0xFE, 0xFF, 0, 0, 0, 0, 0x90, 0x01}},   // ring null
        {11, {1, 0, 0xAE, 0xED, 40, 0, 240, 0}},                  // the tip's null code -4690
        {13, {1, 0, 0x9A, 0x30, 0x29, 0x1D, 40, 0, 0xE0, 0x01}},  // Vd: 12442, 7465
        {14, {1, 0, 0, 0, 0xD7, 0xE2, 40, 0, 0xE0, 0x01}},
        {18, {1, 0, 0xE9, 0x12, 40, 0, 0xB0, 0x04}},  // +15 mA: code 4841
        {20, {0, 0, 0, 0, 0, 0, 0, 0}},               // high gain
        {21, {0, 0, 0x98, 0x30, 0x6C, 0x1D, 55, 0, 62, 0, 0xC2, 0xFF, 0x23, 0x01, 0xE0, 0x01}},
        {22, {1, 0, 0x9A, 0x30, 0x29, 0x1D, 0xF0, 0, 0xE0, 0x01}},
        {23, {1, 0, 0, 0, 1, 0, 0, 0}},
    };
    for (const auto &r : records) {
        ASSERT_LT(r.at, tests.size());
        std::vector<uint8_t> got = tests[r.at].data;
        got.resize(r.record.size());
        EXPECT_EQ(got, r.record) << "step " << r.at;
    }
    EXPECT_EQ(ChangedSettings(), "");
}

// The six high-gain offsets: measured on a generic line and on an RR line
// (which the test sees as generic, so its state 26 runs), and 0 on the
// terminations that reach the test bus, whatever the record held.
TEST(CalibrationEdges, HighGainOffsetsByTermination) {
    const struct {
        uint32_t term;
        bool measured;
        std::vector<uint32_t> relays;
    } cases[] = {
        {QX_TERM_FXS_GENERIC, true, {QX_RELAY_NORMAL}},
        {QX_TERM_FXS_RR, true, {QX_RELAY_NORMAL}},
        {QX_TERM_FXS_MOSK, false, {QX_RELAY_SPLIT_TEST, QX_RELAY_DISCONNECT, QX_RELAY_NORMAL}},
        {QX_TERM_FXS_TO_TL, false, {QX_RELAY_NORMAL, QX_RELAY_TESTOUT, QX_RELAY_NORMAL}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.term);
        ArnoBench b(c.term);
        ArnoCalCoeffs cal{};
        cal.iAllOffsetHg = cal.iBhlOffsetHg = 77;
        b.input_[0] = QXTL_ARNO_CAL_FULL;
        QueueFullAnswers({Word(11, -12), Word(13, 14), Word(-15, 16), 0});
        ASSERT_EQ(b.Drain(b.Run(QXTL_ARNO_TID_CALIBRATE, &cal)), QXTL_STATUS_DONE);
        EXPECT_EQ(cal.iAllOffsetHg, c.measured ? -15 : 0);
        EXPECT_EQ(cal.iBhlOffsetHg, c.measured ? -12 : 0);
        EXPECT_EQ(cal.iAhhOffsetHg, c.measured ? 13 : 0);
        EXPECT_EQ(RelaysSet(), c.relays);
        EXPECT_EQ(cal.calibrated, 1);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

// The access switch's resistance from the short at +-50 mA: negative only
// on a Mosk line, 0 on the others.
TEST(CalibrationEdges, NegativeAccessSwitchOnlyOnMosk) {
    for (uint32_t term : {QX_TERM_FXS_GENERIC, QX_TERM_FXS_MOSK}) {
        ArnoBench b(term);
        ArnoCalCoeffs cal{};
        b.input_[0] = QXTL_ARNO_CAL_FULL;
        for (int code : {0, 0, -2400, -2400})
            devstub::QueueTestAnswer(QX_TEST_ID_OPEN_VDC, Reading(code));
        for (int code : {-10, 10}) devstub::QueueTestAnswer(QX_TEST_ID_DC_RLOOP, Reading(code));
        ASSERT_EQ(b.Run(QXTL_ARNO_TID_CALIBRATE, &cal), QXTL_STATUS_RUNNING);
        QxtlStatusType s = QXTL_STATUS_RUNNING;
        for (int n = 0; n < 7 && s == QXTL_STATUS_RUNNING; ++n) ASSERT_TRUE(b.Next(&s));
        EXPECT_EQ(FloatBits(cal.rLCAS),
                  FloatBits(term == QX_TERM_FXS_MOSK ? float(-20 * 0.04669189453125) : 0.0f));
        b.Drain(QxtlAbortTest(&b.ctx_));
    }
}

// The null step's answer: no convergence is taken once on each lead's
// null; on the retry, or on any other step, it ends the test with the
// device's status.
TEST(CalibrationEdges, NullConvergence) {
    const struct {
        const char *what;
        std::vector<uint32_t> nullStatuses;
        QxtlStatusType want;
        unsigned nulls;
    } cases[] = {
        {"both converge", {0, 0}, QXTL_STATUS_DONE, 2},
        {"the ring's once more", {0, 23, 0}, QXTL_STATUS_DONE, 3},
        {"both once more", {23, 0, 23, 0}, QXTL_STATUS_DONE, 4},
        {"the retry fails", {23, 23}, QXTL_STATUS_ERROR_QX_TEST, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ArnoBench b;
        ArnoCalCoeffs cal{};
        b.input_[0] = QXTL_ARNO_CAL_FULL;
        for (uint32_t st : c.nullStatuses)
            devstub::QueueTestAnswer(QX_TEST_ID_NULL_IGND, Reading(-4680, st));
        EXPECT_EQ(b.Drain(b.Run(QXTL_ARNO_TID_CALIBRATE, &cal)), c.want);
        unsigned nulls = 0;
        for (uint32_t step : StepsStarted()) nulls += step == QX_TEST_ID_NULL_IGND;
        EXPECT_EQ(nulls, c.nulls);
        if (c.want != QXTL_STATUS_DONE) {
            EXPECT_EQ(b.results_.area.errorCode, 23u);
            EXPECT_EQ(cal.calibrated, 0);
        }
        EXPECT_EQ(b.ChangedSettings(), "");
        EXPECT_EQ(RegisterValue(ARNO_BUS_RELAY_REGISTER) & ARNO_TEST_BUS_RELAY_MASK, 0x3800u);
    }
    // No convergence on a step other than the nulls.
    ArnoBench b;
    ArnoCalCoeffs cal{};
    b.input_[0] = QXTL_ARNO_CAL_FULL;
    devstub::QueueTestAnswer(QX_TEST_ID_IDC, Reading(0, QX_TEST_STATUS_NO_CONVERGENCE));
    EXPECT_EQ(b.Drain(b.Run(QXTL_ARNO_TID_CALIBRATE, &cal)), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(b.results_.area.errorCode, 23u);
    EXPECT_EQ(b.ChangedSettings(), "");
}

// EMI mode on an uncalibrated record: the default record first, then only
// the EMI capacitances at the defaults' gains (k6 / k8 and k7 / k8: codes
// 54 and -54) with the amplitudes taken without the matrix; the record ends
// uncalibrated with only its EMI capacitances calibrated. On a calibrated
// record the record's gains and matrix are used, the rest of it kept. By
// hand, with c = k8 x 1.0010928 / (k13 x 32768) = 1.198402e-07 A a code:
// on TO_TL (k0 = 1) Vd = 17.42784 V, 12.32345 V rms; 540 x c = 64.71371
// uA: cTEmi = 15.19464 nF, 525 x c: cREmi = 14.77257 nF (with K1 = 2 and
// K4 = 0.5: 7.597319 and 29.54513 nF); on Mosk (k0 = 1.2) Vd = 17.22784 V:
// 15.37104 and 14.94406 nF.
TEST(CalibrationEmi, OnTheTestBusTerminations) {
    const struct {
        uint32_t term;
        bool calibrated;
        uint32_t relay;
        double cT, cR;
    } cases[] = {
        {QX_TERM_FXS_MOSK, false, QX_RELAY_DISCONNECT, 1.5371035999578453e-08,
         1.4944061987876012e-08},
        {QX_TERM_FXS_TO_TL, false, QX_RELAY_TESTOUT, 1.519463843635549e-08, 1.4772565393172954e-08},
        {QX_TERM_FXS_TO_TL, true, QX_RELAY_TESTOUT, 7.597319218177745e-09, 2.9545130786345908e-08},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.term << " calibrated " << c.calibrated);
        ArnoBench b(c.term);
        ArnoCalCoeffs cal{};
        std::memset(&cal, 0x11, sizeof cal);
        cal.calibrated = c.calibrated ? 1 : 0;
        cal.onlyEmiCapsCalibrated = 1;
        if (c.calibrated) {
            cal.K1 = 2.0f;
            cal.K4 = 0.5f;
            cal.K2 = cal.K3 = 0.0f;
            cal.vCMGain = cal.vDiffGain = 1.0f;
        }
        b.input_[0] = QXTL_ARNO_CAL_EMI;
        devstub::QueueLoopCondAnswer(WithData(LoopWords(-7928, -15856)));
        devstub::QueueTestAnswer(QX_TEST_ID_3ELE_CAP,
                                 WithData(U32Bytes({Word(0, 540), Word(525, 0), 0})));
        ASSERT_EQ(b.Drain(b.Run(QXTL_ARNO_TID_CALIBRATE, &cal)), QXTL_STATUS_DONE);
        EXPECT_EQ(cal.calibrated, c.calibrated ? 1 : 0);
        EXPECT_EQ(cal.onlyEmiCapsCalibrated, 1);
        EXPECT_NEAR(cal.cTEmi, c.cT, c.cT * 2e-6);
        EXPECT_NEAR(cal.cREmi, c.cR, c.cR * 2e-6);
        if (c.calibrated) {
            EXPECT_EQ(cal.iAOffset, 0x1111) << "the rest of the record is kept";
        } else {
            EXPECT_EQ(cal.iAOffset, 0) << "the default record came first";
            EXPECT_EQ(cal.aLinGain, 1.0f);
            EXPECT_EQ(cal.rLCAS, c.term == QX_TERM_FXS_MOSK ? 72.0f : 0.0f);
        }
        constexpr uint32_t P = QX_TEST_ID_PREPARE, G = QX_TEST_ID_SET_SENSE_GAIN,
                           C = QX_TEST_ID_3ELE_CAP, E = QX_TEST_ID_CONCLUDE;
        EXPECT_EQ(StepsStarted(), (std::vector<uint32_t>{P, G, C, G, E}));
        EXPECT_EQ(RelaysSet(), (std::vector<uint32_t>{c.relay, QX_RELAY_NORMAL}));
        EXPECT_TRUE(PatternsWritten().empty());
        const std::vector<uint8_t> cap = devstub::CallsOf("QxTestLine").at(2).data;
        const std::vector<uint8_t> gains = c.calibrated ? std::vector<uint8_t>{0, 0, 0, 0}
                                                        : std::vector<uint8_t>{54, 0, 0xCA, 0xFF};
        EXPECT_EQ(std::vector<uint8_t>(cap.begin() + 8, cap.begin() + 12), gains);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

// What the test refuses before it does anything, and a bus already taken.
TEST(CalibrationRefuses, ItsInputAndATakenBus) {
    const struct {
        const char *what;
        uint32_t term;
        uint8_t mode;
        bool record;
        QxtlStatusType want;
    } cases[] = {
        {"EMI on a generic line", QX_TERM_FXS_GENERIC, 1, true, QXTL_STATUS_ERROR_INVALID_ARG},
        {"EMI on RR, seen as generic", QX_TERM_FXS_RR, 1, true, QXTL_STATUS_ERROR_INVALID_ARG},
        {"a mode of neither", QX_TERM_FXS_MOSK, 2, true, QXTL_STATUS_ERROR_INVALID_ARG},
        {"no record", QX_TERM_FXS_MOSK, 0, false, QXTL_STATUS_ERROR_INVALID_ARG},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ArnoBench b(c.term);
        ArnoCalCoeffs cal{};
        cal.calibrated = 1;
        b.input_[0] = c.mode;
        EXPECT_EQ(b.Run(QXTL_ARNO_TID_CALIBRATE, c.record ? &cal : nullptr), c.want);
        EXPECT_TRUE(StepsStarted().empty());
        EXPECT_EQ(cal.calibrated, 1) << "the record untouched";
        EXPECT_EQ(b.ChangedSettings(), "");
    }
    for (uint8_t mode : {QXTL_ARNO_CAL_FULL, QXTL_ARNO_CAL_EMI}) {
        ArnoBench b(QX_TERM_FXS_MOSK);
        ArnoCalCoeffs cal{};
        ASSERT_EQ(QxtlSysCaptureTestOutBus(), 1);
        b.input_[0] = mode;
        EXPECT_EQ(b.Run(QXTL_ARNO_TID_CALIBRATE, &cal), QXTL_STATUS_ERROR_RESOURCE_NA);
        EXPECT_EQ(QxtlSysReleaseTestOutBus(), 1);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

// EMI mode on the lines that reach the test bus, from an uncalibrated
// record and from the record of a FULL calibration of the same line: the
// card's 15 nF from each lead (within 0.5 %: the high gain's ratio on the
// longitudinal path is 0.16 % below the mean that the test divides by);
// the next test on the line takes the record.
TEST(CalibrationOnBoard, EmiOnTheTestBusLines) {
    for (uint32_t term : {QX_TERM_FXS_MOSK, QX_TERM_FXS_TO_TL}) {
        for (bool afterFull : {false, true}) {
            SCOPED_TRACE(testing::Message() << term << (afterFull ? " after FULL" : " alone"));
            BoardBench b(term, "rtg 30000 rrg 80000 rtr 150000");
            ArnoCalCoeffs cal{};
            if (afterFull) {
                ASSERT_EQ(b.Calibrate(QXTL_ARNO_CAL_FULL, &cal), QXTL_STATUS_DONE);
            }
            ASSERT_EQ(b.Calibrate(QXTL_ARNO_CAL_EMI, &cal), QXTL_STATUS_DONE);
            EXPECT_EQ(cal.calibrated, afterFull ? 1 : 0);
            EXPECT_EQ(cal.onlyEmiCapsCalibrated, 1);
            EXPECT_NEAR(cal.cTEmi, 15e-9, 15e-9 * 0.005);
            EXPECT_NEAR(cal.cREmi, 15e-9, 15e-9 * 0.005);
            EXPECT_EQ(b.ChangedSettings(), "");
            ASSERT_EQ(b.Resistance(&cal), QXTL_STATUS_DONE);
            EXPECT_EQ(b.ctx_.cal, &cal);
            EXPECT_NEAR(b.R().rtg, 3e4, 600);
            EXPECT_NEAR(b.R().rrg, 8e4, 1600);
            EXPECT_NEAR(b.R().rtr, 1.5e5, 3000);
        }
    }
}

// The references are on the card's reference side only: a step of the
// line (first byte 0) measures the line whatever pattern the test bus
// holds.
TEST(CalibrationOnBoard, APatternLeavesTheLinesStepsAlone) {
    for (uint32_t pattern : {2u, 5u, 7u}) {
        SCOPED_TRACE(pattern);
        BoardBench b(QX_TERM_FXS_GENERIC, "rtg 100000 rrg 200000 rtr 50000");
        telestub::SetRegister(ARNO_BUS_RELAY_REGISTER, qxtlRelay2IoMap[pattern]);
        ASSERT_EQ(b.Resistance(nullptr), QXTL_STATUS_DONE);
        ExpectReads(b.R().rtg, 1e5, "rtg");
        ExpectReads(b.R().rrg, 2e5, "rrg");
        ExpectReads(b.R().rtr, 5e4, "rtr");
    }
}

// A card whose null steps do not converge on demand (`nullfail`): one
// that stops short is run once more from where it stopped; a second one
// on the same lead ends the test with the device's status, the line given
// back as found.
TEST(CalibrationOnBoard, NullThatDoesNotConverge) {
    {
        BoardBench b(QX_TERM_FXS_GENERIC, "nullfail 1");
        ArnoCalCoeffs cal{};
        ASSERT_EQ(b.Calibrate(QXTL_ARNO_CAL_FULL, &cal), QXTL_STATUS_DONE);
        unsigned nulls = 0;
        for (uint32_t step : StepsStarted()) nulls += step == QX_TEST_ID_NULL_IGND;
        EXPECT_EQ(nulls, 3u);
        ExpectHealthyCard(cal, QX_TERM_FXS_GENERIC);
    }
    BoardBench b(QX_TERM_FXS_GENERIC, "nullfail 2");
    ArnoCalCoeffs cal{};
    EXPECT_EQ(b.Calibrate(QXTL_ARNO_CAL_FULL, &cal), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(b.results_.area.errorCode, uint32_t{QX_TEST_STATUS_NO_CONVERGENCE});
    EXPECT_EQ(cal.calibrated, 0);
    EXPECT_EQ(b.ChangedSettings(), "");
    EXPECT_FALSE(devstub::Settings(ArnoBench::kExt).testPrepared);
}

// An abort at each event leaves the line as found: the relay, the buses,
// the sense gain and the test bus's pattern given back and the device
// concluded; the record is left part-written with its flag showing it as
// not calibrated (FULL clears calibrated, EMI onlyEmiCapsCalibrated) until
// the last field is written, before the test's own conclude.
TEST(CalibrationAbort, AtEachEventLeavesTheLineAsFound) {
    const struct {
        uint32_t term;
        uint8_t mode;
    } runs[] = {{QX_TERM_FXS_GENERIC, QXTL_ARNO_CAL_FULL},
                {QX_TERM_FXS_MOSK, QXTL_ARNO_CAL_FULL},
                {QX_TERM_FXS_TO_TL, QXTL_ARNO_CAL_EMI}};
    for (const auto &run : runs) {
        for (int events = 0;; ++events) {
            SCOPED_TRACE(testing::Message() << "term " << run.term << " after " << events);
            BoardBench b(run.term, "rtg 100000 rrg 100000");
            ArnoCalCoeffs cal{};
            cal.calibrated = cal.onlyEmiCapsCalibrated = 1;
            b.input_[0] = run.mode;
            QxtlStatusType s = b.Run(QXTL_ARNO_TID_CALIBRATE, &cal);
            for (int n = 0; n < events && s == QXTL_STATUS_RUNNING; ++n) ASSERT_TRUE(b.Next(&s));
            if (s != QXTL_STATUS_RUNNING) {
                EXPECT_EQ(s, QXTL_STATUS_DONE);
                EXPECT_GT(events, 4);
                break;
            }
            // Every field is written once the test's own conclude is
            // under way.
            const bool written = b.heap_.lastTestStep == QX_TEST_ID_CONCLUDE;
            EXPECT_EQ(b.Drain(QxtlAbortTest(&b.ctx_)), QXTL_STATUS_ABORTED);
            EXPECT_EQ(b.ChangedSettings(), "");
            EXPECT_FALSE(devstub::Settings(ArnoBench::kExt).testPrepared);
            EXPECT_EQ(RegisterValue(ARNO_BUS_RELAY_REGISTER) & ARNO_TEST_BUS_RELAY_MASK,
                      events > 0 && run.mode == QXTL_ARNO_CAL_FULL ? 0x3800u : 0u);
            EXPECT_EQ(run.mode == QXTL_ARNO_CAL_FULL ? cal.calibrated : cal.onlyEmiCapsCalibrated,
                      written ? 1 : 0);
        }
    }
}

}  // namespace

}  // namespace arnotest_tests
