// The GR-909 test: its steps and records, the verdict of each stage at its
// limits on scripted answers worked by hand, its refusal and errors, an
// abort at each event, and its verdicts on lines of the simulated board
// just inside and just outside each limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "arno_bench.h"
#include "linetest/arnotest.h"

namespace arnotest_tests {
namespace {

using Results = QxtlArnoGr909AllResultsType;

constexpr uint16_t kVdcHemf = QXTL_GR909_ALL_LINE_VDC_HEMF_FAILED;
constexpr uint16_t kVdcFemf = QXTL_GR909_ALL_LINE_VDC_FEMF_FAILED;
constexpr uint16_t kVacHemf = QXTL_GR909_ALL_LINE_VAC_HEMF_FAILED;
constexpr uint16_t kVacFemf = QXTL_GR909_ALL_LINE_VAC_FEMF_FAILED;
constexpr uint16_t kRoh = QXTL_GR909_ALL_ROH_FAILED;
constexpr uint16_t kRingers = QXTL_GR909_ALL_RINGERS_FAILED;
constexpr uint16_t kResFlt = QXTL_GR909_ALL_RES_FLT_FAILED;

// The test's resistances in its scratch record, where its layout puts
// them: after the line state, the step's record and the raw words, and the
// three voltages.
struct Resistances {
    float rtg, rrg, rtr, rGnd;
};
constexpr size_t kResistancesAt = 4 + 10 + 2 + 16 + 12;

// The records the test sent with its calls of a step, in order.
std::vector<std::vector<uint8_t>> RecordsOf(uint32_t step) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto &c : devstub::CallsOf("QxTestLine"))
        if (c.args.at(0) == step) out.push_back(c.data);
    return out;
}

std::vector<uint8_t> LeRecord(std::initializer_list<int> bytes) {
    std::vector<uint8_t> out;
    for (int b : bytes) out.push_back(static_cast<uint8_t>(b));
    return out;
}

devstub::Reply Words(std::initializer_list<uint32_t> words) {
    devstub::Reply r;
    r.data = std::vector<uint8_t>();
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) r.data->push_back(static_cast<uint8_t>(w >> (8 * i)));
    return r;
}

uint32_t Pair(int16_t low, int16_t high) {
    return uint32_t(uint16_t(low)) | uint32_t(uint16_t(high)) << 16;
}

class Gr909Bench : public ArnoBench {
  public:
    using ArnoBench::ArnoBench;
    QxtlStatusType Start(ArnoCalCoeffs *cal = nullptr) { return Run(QXTL_ARNO_TID_GR909_ALL, cal); }
    const Results &R() const { return *reinterpret_cast<const Results *>(results_.area.bytes); }
    Resistances Solved() const {
        Resistances r;
        std::memcpy(&r, heap_.testArea.bytes + kResistancesAt, sizeof r);
        return r;
    }
    // The line found in another state (the bench takes it as found).
    void FoundIn(uint32_t state) {
        EXPECT_EQ(QxSetLineState(&line_.line, state), QX_STATUS_SUCCESS);
        found_ = devstub::Settings(kExt);
    }
    // The statuses the handler returns, each event until the final one.
    std::vector<QxtlStatusType> Statuses(QxtlStatusType status) {
        std::vector<QxtlStatusType> out;
        for (int i = 0;
             i < 100 && (status == QXTL_STATUS_RUNNING || status == QXTL_STATUS_RESULTS_AVAILABLE);
             ++i) {
            if (!Next(&status)) break;
            out.push_back(status);
        }
        return out;
    }
};

// The test's line on the simulated board with the line's own elements of a
// scenario (after "model 9"; empty: a healthy line), taken as found.
class BoardBench : public Gr909Bench {
  public:
    explicit BoardBench(const std::string &elements)
        : Gr909Bench(QX_TERM_FXS_GENERIC, QX_DEV_GANT2_SERIES, devstub::Mode::Autonomous) {
        if (!elements.empty()) {
            EXPECT_TRUE(devstub::ApplyScenario("model 9 " + elements + "\n")) << elements;
        }
        found_ = devstub::Settings(kExt);  // a battery of the scenario's too
        devstub::ClearCalls();
    }
};

class Gr909Test : public BenchTest<Gr909Bench> {
  protected:
    Gr909Test() { devstub::ClearCalls(); }
};

// The answers of a scripted run: the -48 V battery (code -15856), the
// three-element words, the leads' AC and DC codes (tip first), and after
// them the DC loop words or the ringer step's pair.
struct Script {
    std::vector<uint32_t> resistance = {0, 0, 0, 0};  // words 2 to 5: all open
    uint16_t tipAc = 0, ringAc = 0;
    int16_t tipDc = 0, ringDc = 0;
    std::vector<int16_t> loop;  // loop voltage codes at +4, -4, +25, -25 mA
    int16_t ringerLow = 0, ringerHigh = 0;
};

void Queue(const Script &s) {
    devstub::QueueLoopCondAnswer(LoopCondBatteries(-7928, -15856));
    std::vector<uint32_t> r = s.resistance;
    devstub::QueueTestAnswer(QX_TEST_ID_3ELE_RES, Words({r[0], r[1], r[2], r[3]}));
    devstub::QueueTestAnswer(QX_TEST_ID_OPEN_VAC, WordTwoCodes(int16_t(s.tipAc), 0));
    devstub::QueueTestAnswer(QX_TEST_ID_OPEN_VAC, WordTwoCodes(int16_t(s.ringAc), 0));
    devstub::QueueTestAnswer(QX_TEST_ID_OPEN_VDC, WordTwoCodes(s.tipDc, 0));
    devstub::QueueTestAnswer(QX_TEST_ID_OPEN_VDC, WordTwoCodes(s.ringDc, 0));
    for (int16_t v : s.loop) devstub::QueueTestAnswer(QX_TEST_ID_DC_RLOOP, Words({Pair(v, 0), 0}));
    if (s.loop.empty())
        devstub::QueueTestAnswer(QX_TEST_ID_ALT_REN, WordTwoCodes(s.ringerLow, s.ringerHigh));
}

// Three-element words of a low tip-ring resistance with both leads open: a
// metallic current of 1496 codes (4.63 mA) in the first condition with
// 1500 codes (7.0 V) between the leads, nothing in the others: rtr 1513
// ohm, rtg and rrg open, and the loop measurements follow.
Script LowLoop() {
    Script s;
    s.resistance = {Pair(1496, -1496), 0, 0, Pair(1500, 0)};
    return s;
}

// ---- the steps and their records ------------------------------------------

// A line in standby: the relay normal before the prepare, the loop
// conditions, the resistances, the leads' AC and DC voltages, the ringer
// step and the conclude. Records at the -48 V battery: Vbat = -48.00156 V,
// Vmid = k0 + Vbat / 2 = -23.00078 V, Vd = -MinTestHr(Vbat) - Vmid =
// 17.427837 V; common-mode code Vd x 32768 / 45.9 = 12441.7, differential
// Vd x 32768 / 76.5 = 7465.04, the ringer step's 2 Vd x 32768 / 153 = 7465.
TEST_F(Gr909Test, RunsItsStagesInOrderWithTheirRecords) {
    Script s;
    s.ringerLow = 100;  // 534 nF: passes
    Queue(s);
    const std::vector<QxtlStatusType> statuses = Statuses(Start());
    EXPECT_EQ(CallNames(),
              std::vector<std::string>({"QxGetLineState", "QxSetRelayState", "QxTestLine",
                                        "QxGetLoopCond", "QxTestLine", "QxTestLine", "QxTestLine",
                                        "QxTestLine", "QxTestLine", "QxTestLine", "QxTestLine"}));
    EXPECT_EQ(devstub::CallsOf("QxSetRelayState").at(0).args.back(), uint32_t{QX_RELAY_NORMAL});
    EXPECT_EQ(StepsStarted(),
              std::vector<uint32_t>({QX_TEST_ID_PREPARE, QX_TEST_ID_3ELE_RES, QX_TEST_ID_OPEN_VAC,
                                     QX_TEST_ID_OPEN_VAC, QX_TEST_ID_OPEN_VDC, QX_TEST_ID_OPEN_VDC,
                                     QX_TEST_ID_ALT_REN, QX_TEST_ID_CONCLUDE}));
    EXPECT_EQ(RecordsOf(QX_TEST_ID_3ELE_RES).at(0),
              LeRecord({1, 0, 0x9A, 0x30, 0x29, 0x1D, 134, 0, 0xE0, 0x01}));
    // {0, spare, 134 samples, settling 400 (tip AC) or 0, spare, lead}
    EXPECT_EQ(RecordsOf(QX_TEST_ID_OPEN_VAC),
              std::vector<std::vector<uint8_t>>(
                  {LeRecord({0, 0, 134, 0, 0x90, 0x01, 0, 0, QX_TEST_TIP, 0, 0, 0}),
                   LeRecord({0, 0, 134, 0, 0, 0, 0, 0, QX_TEST_RING, 0, 0, 0})}));
    EXPECT_EQ(RecordsOf(QX_TEST_ID_OPEN_VDC),
              std::vector<std::vector<uint8_t>>(
                  {LeRecord({0, 0, 134, 0, 0, 0, 0, 0, QX_TEST_TIP, 0, 0, 0}),
                   LeRecord({0, 0, 134, 0, 0, 0, 0, 0, QX_TEST_RING, 0, 0, 0})}));
    EXPECT_EQ(RecordsOf(QX_TEST_ID_ALT_REN).at(0), LeRecord({0xE0, 0x01, 0x29, 0x1D}));
    EXPECT_EQ(RecordsOf(QX_TEST_ID_CONCLUDE).at(0), LeRecord({0, 0, 0, 0}));
    // The results are final once the conclude is started: status 2 once,
    // then DONE on its completion.
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), QXTL_STATUS_DONE);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), QXTL_STATUS_RESULTS_AVAILABLE), 1);
    EXPECT_EQ(statuses.at(statuses.size() - 2), QXTL_STATUS_RESULTS_AVAILABLE);
    EXPECT_EQ(R().gr909AllTestPassed, 1);
    EXPECT_EQ(R().fltMask, 0);
    EXPECT_EQ(ChangedSettings(), "");
    EXPECT_EQ(devstub::PendingAnswers(), 0u);
}

// A line found disconnected (or tip open) has its voltages read before its
// resistances; the stages and the verdict are the same.
TEST(Gr909Order, ALineFoundOffReadsItsVoltagesFirst) {
    for (const uint32_t state : {QX_LINE_DISCONNECT, QX_LINE_TIP_OPEN}) {
        SCOPED_TRACE(state);
        Gr909Bench b;
        b.FoundIn(state);
        devstub::ClearCalls();
        Script s;
        s.ringerLow = 100;
        Queue(s);
        ASSERT_EQ(b.Drain(b.Start()), QXTL_STATUS_DONE);
        EXPECT_EQ(StepsStarted(), std::vector<uint32_t>({QX_TEST_ID_PREPARE, QX_TEST_ID_OPEN_VAC,
                                                         QX_TEST_ID_OPEN_VAC, QX_TEST_ID_OPEN_VDC,
                                                         QX_TEST_ID_OPEN_VDC, QX_TEST_ID_3ELE_RES,
                                                         QX_TEST_ID_ALT_REN, QX_TEST_ID_CONCLUDE}));
        EXPECT_EQ(b.R().gr909AllTestPassed, 1);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

// The loop measurements' currents: c mA x 32768 / k9 / 1000 with k9 =
// 510 / 5022.8125 A, 1290.88 and 8068.02: codes +-1291 and +-8068, each
// {1, spare, code, 134, 400}. A failing line concludes with the abort flag.
TEST_F(Gr909Test, TheLoopStageDrivesFourCurrents) {
    Script s = LowLoop();
    s.loop = {100, -100, 500, -500};  // 116.7 and 93.4 ohm: 25 % apart
    Queue(s);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(
        RecordsOf(QX_TEST_ID_DC_RLOOP),
        std::vector<std::vector<uint8_t>>({LeRecord({1, 0, 0x0B, 0x05, 134, 0, 0x90, 0x01}),
                                           LeRecord({1, 0, 0xF5, 0xFA, 134, 0, 0x90, 0x01}),
                                           LeRecord({1, 0, 0x84, 0x1F, 134, 0, 0x90, 0x01}),
                                           LeRecord({1, 0, 0x7C, 0xE0, 134, 0, 0x90, 0x01})}));
    EXPECT_TRUE(RecordsOf(QX_TEST_ID_ALT_REN).empty());
    EXPECT_EQ(RecordsOf(QX_TEST_ID_CONCLUDE).at(0), LeRecord({1, 0, 0, 0}));
    EXPECT_EQ(R().gr909AllTestPassed, 0);
    EXPECT_EQ(R().fltMask, kRoh);
    EXPECT_EQ(ChangedSettings(), "");
}

// ---- the verdicts at the limits ---------------------------------------------

struct VerdictCase {
    const char *why;
    Script script;
    uint16_t fltMask;
};

// The voltage limits, with a topology whose lead scales are 512 V (k14 =
// k15 = k16 = 512: a code is 1/64 V): 135 V is 8640 codes, 6 V 384, 50 V
// 3200 and 10 V 640; the limits themselves pass.
Script Volts(uint16_t tipAc, uint16_t ringAc, int16_t tipDc, int16_t ringDc) {
    Script s;
    s.tipAc = tipAc;
    s.ringAc = ringAc;
    s.tipDc = tipDc;
    s.ringDc = ringDc;
    s.ringerLow = 100;
    return s;
}

// The loop's resistance at 4 mA against 25 mA, loop codes of 153 / 32768 V:
// r1 = 2 v4 / 0.008 and r2 = 2 v25 / 0.05. Codes 120 and 810 give 140.08
// and 151.28 ohm, exactly 8 % apart (a linear loop); 811 gives 8.13 %.
// 216 and 1250 give 252.14 against 233.46 ohm, 7.99999 % apart the other
// way; 217, 8.5 %.
Script Loop(int16_t v4, int16_t v25) {
    Script s = LowLoop();
    s.loop = {v4, int16_t(-v4), v25, int16_t(-v25)};
    return s;
}

// The ringer's charge over the step of twice Vd = 17.427837 V for 60 ms: a
// slope code is k6 x 0.06 / 34.855674 V = 5.3406 nF. 60 codes are 320.43
// nF, 59 315.09; 1497 codes 7994.74 nF, 1498 8000.08.
Script Ringer(int16_t slope) {
    Script s;
    s.ringerLow = int16_t(slope + 50);
    s.ringerHigh = 50;
    return s;
}

const VerdictCase kVerdicts[] = {
    {"DC at 135 V on tip", Volts(0, 0, 8640, 0), kVdcFemf},
    {"DC above 135 V on tip", Volts(0, 0, 8641, 0), kVdcHemf | kVdcFemf},
    {"DC at -135 V on ring", Volts(0, 0, 0, -8640), kVdcFemf},
    {"DC below -135 V on ring", Volts(0, 0, 0, -8641), kVdcHemf | kVdcFemf},
    {"DC at 6 V on ring", Volts(0, 0, 0, 384), 0},
    {"DC at -6 V on tip", Volts(0, 0, -384, 0), 0},
    {"DC above 6 V on ring", Volts(0, 0, 0, 385), kVdcFemf},
    {"DC below -6 V on tip", Volts(0, 0, -385, 0), kVdcFemf},
    {"AC at 50 V on tip", Volts(3200, 0, 0, 0), kVacFemf},
    {"AC above 50 V on ring", Volts(0, 3201, 0, 0), kVacHemf | kVacFemf},
    {"AC at 10 V on ring", Volts(0, 640, 0, 0), 0},
    {"AC above 10 V on tip", Volts(641, 0, 0, 0), kVacFemf},
    {"DC and AC both hazardous", Volts(3201, 0, 0, 8641), 0x0F},
    {"loop 8 % apart: linear", Loop(120, 810), kResFlt},
    {"loop just beyond 8 %: off hook", Loop(120, 811), kRoh},
    {"loop within 8 % the other way", Loop(216, 1250), kResFlt},
    {"loop beyond 8 % the other way", Loop(217, 1250), kRoh},
    // No voltage at one current: a short, not an infinite difference.
    {"no loop voltage at 4 mA", Loop(0, 10), kResFlt},
    {"no loop voltage at 25 mA", Loop(10, 0), kResFlt},
    {"ringer of 320.4 nF", Ringer(60), 0},
    {"ringer of 315.1 nF", Ringer(59), kRingers},
    {"ringer of 7994.7 nF", Ringer(1497), 0},
    {"ringer of 8000.1 nF", Ringer(1498), kRingers},
    {"no ringer", Ringer(0), kRingers},
};

void PrintTo(const VerdictCase &c, std::ostream *os) { *os << c.why; }

class Gr909Verdicts : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(Gr909Verdicts, Case) {
    const VerdictCase &c = GetParam();
    Gr909Bench b;
    b.topo_.element[5] = 251817.0f;
    b.topo_.element[6] = 252653.59375f;
    devstub::ClearCalls();
    Queue(c.script);
    ASSERT_EQ(b.Drain(b.Start()), QXTL_STATUS_DONE);
    ASSERT_EQ(b.heap_.k[14], 512.0f);
    ASSERT_EQ(b.heap_.k[15], 512.0f);
    EXPECT_EQ(b.R().fltMask, c.fltMask);
    EXPECT_EQ(b.R().gr909AllTestPassed, c.fltMask == 0 ? 1 : 0);
    EXPECT_EQ(RecordsOf(QX_TEST_ID_CONCLUDE).at(0).at(0), c.fltMask == 0 ? 0 : 1);
    // A failing voltage stage measures nothing more.
    if ((c.fltMask & 0x0F) != 0) {
        EXPECT_EQ(StepsStarted().size(), 7u);
    }
    EXPECT_EQ(b.ChangedSettings(), "");
}

INSTANTIATE_TEST_SUITE_P(Limits, Gr909Verdicts, ::testing::ValuesIn(kVerdicts));

// Calibrated, both leads' AC readings take the mean scale k16 and their
// gains: 3000 codes of 512 V are 46.875 V, above 50 V with a gain of 1.07
// (50.156 V), within it at 1.06 (49.69 V).
TEST(Gr909Calibrated, TheAcReadingsTakeTheLeadGains) {
    const struct {
        float aGain, bGain;
        uint16_t tipAc, ringAc;
        uint16_t fltMask;
    } cases[] = {
        {1.06f, 1.0f, 3000, 0, kVacFemf},
        {1.07f, 1.0f, 3000, 0, kVacHemf | kVacFemf},
        {1.0f, 1.07f, 0, 3000, kVacHemf | kVacFemf},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.aGain * 100 + c.bGain);
        Gr909Bench b;
        b.topo_.element[5] = 251817.0f;
        b.topo_.element[6] = 252653.59375f;
        ArnoCalCoeffs cal = ArnoBench::Calibrated();
        cal.vTestCal = 20.0f;
        cal.aLinGain = c.aGain;
        cal.bLinGain = c.bGain;
        cal.vDiffGain = cal.vCMGain = cal.vABGain = cal.iDiffGain = 1.0f;
        Queue(Volts(c.tipAc, c.ringAc, 0, 0));
        ASSERT_EQ(b.Drain(b.Start(&cal)), QXTL_STATUS_DONE);
        EXPECT_EQ(b.R().fltMask, c.fltMask);
    }
}

// The hard-fault screen of the resistance solver: a lead's current beyond
// 0.056 A in the common-mode conditions (T1 = 0.056 / k7 x 32768 = 18110
// codes) marks that lead, tip first, or both when only their sum is
// beyond it; the others read 0, and the line has a resistive fault.
TEST(Gr909Resistances, AHardFaultMarksItsLead) {
    const float hard = QXTL_HARD_FAULT;
    const struct {
        const char *why;
        uint32_t b, c;  // words 3 and 4
        float rtg, rrg;
    } cases[] = {
        {"tip beyond", Pair(18111, 0), 0, hard, 0.0f},
        {"ring beyond", 0, Pair(0, -18111), 0.0f, hard},
        {"both, tip decides", Pair(18200, 18200), 0, hard, 0.0f},
        {"only the sum beyond", Pair(9100, 9100), 0, hard, hard},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        Gr909Bench b;
        Script s;
        s.resistance = {0, c.b, c.c, 0};
        Queue(s);
        devstub::ClearCalls();
        ASSERT_EQ(b.Drain(b.Start()), QXTL_STATUS_DONE);
        EXPECT_EQ(b.R().fltMask, kResFlt);
        const Resistances r = b.Solved();
        EXPECT_EQ(FloatBits(r.rtg), FloatBits(c.rtg));
        EXPECT_EQ(FloatBits(r.rrg), FloatBits(c.rrg));
        EXPECT_EQ(FloatBits(r.rtr), 0u);
        EXPECT_EQ(FloatBits(r.rGnd), 0u);
        EXPECT_TRUE(RecordsOf(QX_TEST_ID_ALT_REN).empty());
        EXPECT_TRUE(RecordsOf(QX_TEST_ID_DC_RLOOP).empty());
    }
}

TEST(Gr909Resistances, TheClampHoldsTheRange) {
    const struct {
        float value;
        uint8_t highGain;
        uint32_t term;
        float clamped;
    } cases[] = {
        {2.0e6f, 0, QX_TERM_FXS_TO_TL, 2.0e6f},   {2.000001e6f, 0, QX_TERM_FXS_TO_TL, FLT_MAX},
        {-0.5f, 0, QX_TERM_FXS_GENERIC, FLT_MAX}, {0.0f, 0, QX_TERM_FXS_GENERIC, 0.0f},
        {5.0e6f, 1, QX_TERM_FXS_GENERIC, 5.0e6f}, {5.000001e6f, 1, QX_TERM_FXS_RR, FLT_MAX},
        {2.5e7f, 1, QX_TERM_FXS_MOSK, 2.5e7f},    {2.50001e7f, 1, QX_TERM_FXS_TO_TL, FLT_MAX},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FloatBits(ClampGr909Resistance(c.value, c.highGain, c.term)),
                  FloatBits(c.clamped))
            << c.value << " " << int(c.highGain) << " " << c.term;
}

// ---- refusals and errors ----------------------------------------------------

TEST_F(Gr909Test, ARingingLineIsRefusedBeforeAnyDeviceWork) {
    for (const uint32_t state : {QX_LINE_RINGING, QX_LINE_RINGING_POLREV}) {
        FoundIn(state);
        devstub::ClearCalls();
        EXPECT_EQ(Start(), QXTL_STATUS_ERROR_RESOURCE_NA) << state;
        EXPECT_EQ(CallNames(), std::vector<std::string>({"QxGetLineState"}));
    }
}

// Its input record is wanted, though it reads none of it.
TEST_F(Gr909Test, WantsAnInputRecord) {
    EXPECT_EQ(QxtlRunTest(&line_.line, QXTL_ARNO_TID_GR909_ALL, kHandle, &topo_, nullptr, nullptr,
                          &results_, &heap_, &ctx_),
              QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_TRUE(CallNames().empty());
}

// Each failure ends the test with its status and the device given back.
TEST(Gr909Failures, EndWithTheStatusAndTheDeviceGivenBack) {
    const struct {
        const char *what;
        const char *failing;  // a device call that fails, or null
        unsigned nth;
        uint32_t failedStep;  // a step whose completion reports a failure, or 0
        QxtlStatusType status;
        uint32_t errorCode;
    } cases[] = {
        {"line state unread", "QxGetLineState", 1, 0, QXTL_STATUS_ERROR_QX_GENERAL,
         QX_STATUS_FAILURE},
        {"relay refused", "QxSetRelayState", 1, 0, QXTL_STATUS_ERROR_QX_GENERAL, QX_STATUS_FAILURE},
        {"prepare refused", "QxTestLine", 1, 0, QXTL_STATUS_ERROR_QX_GENERAL, QX_STATUS_FAILURE},
        {"loop conditions refused", "QxGetLoopCond", 1, 0, QXTL_STATUS_ERROR_QX_GENERAL,
         QX_STATUS_FAILURE},
        {"resistance step refused", "QxTestLine", 2, 0, QXTL_STATUS_ERROR_QX_GENERAL,
         QX_STATUS_FAILURE},
        {"conclude refused", "QxTestLine", 8, 0, QXTL_STATUS_ERROR_QX_GENERAL, QX_STATUS_FAILURE},
        {"resistance step failed", nullptr, 0, QX_TEST_ID_3ELE_RES, QXTL_STATUS_ERROR_QX_TEST,
         QX_TEST_STATUS_VOUT_OOR},
        {"a voltage step failed", nullptr, 0, QX_TEST_ID_OPEN_VDC, QXTL_STATUS_ERROR_QX_TEST,
         QX_TEST_STATUS_VOUT_OOR},
        {"ringer step failed", nullptr, 0, QX_TEST_ID_ALT_REN, QXTL_STATUS_ERROR_QX_TEST,
         QX_TEST_STATUS_TIMEOUT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Gr909Bench b;
        if (c.failing != nullptr) devstub::FailCall(c.failing, QX_STATUS_FAILURE, c.nth);
        if (c.failedStep != 0) {
            devstub::Reply failed;
            failed.testStatus = c.errorCode;
            devstub::QueueTestAnswer(c.failedStep, failed);
        }
        EXPECT_EQ(b.Drain(b.Start()), c.status);
        EXPECT_EQ(b.results_.area.errorCode, c.errorCode);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

TEST_F(Gr909Test, ACompletionOfAnotherStepIsUnexpected) {
    ASSERT_EQ(Start(), QXTL_STATUS_RUNNING);
    QxtlStatusType s = QXTL_STATUS_RUNNING;
    ASSERT_TRUE(Next(&s));  // the prepare's completion: the loop conditions asked
    ASSERT_TRUE(Next(&s));  // the loop conditions: the resistance step started
    EXPECT_EQ(Drain(Complete(QX_TEST_ID_OPEN_VAC)), QXTL_STATUS_ERROR_UNEXPECTED_EVENT);
    EXPECT_EQ(ChangedSettings(), "");
}

// ---- the abort ------------------------------------------------------------------

// An abort after each event leaves the device as found (the relays normal,
// the test mode ended), on each way through the stages, also after the
// results became available while the conclude is under way.
TEST(Gr909Abort, AtEachEventLeavesTheDeviceAsFound) {
    const struct {
        const char *way;
        Script script;
        uint32_t found;
        unsigned events;
    } ways[] = {
        {"ringer", Ringer(100), QX_LINE_STANDBY, 9},
        {"voltages first", Ringer(100), QX_LINE_DISCONNECT, 9},
        {"loop", Loop(100, 500), QX_LINE_STANDBY, 12},
        {"a voltage fault", Volts(0, 0, 9000, 0), QX_LINE_STANDBY, 8},
    };
    for (const auto &w : ways) {
        for (unsigned n = 0; n < w.events; ++n) {
            SCOPED_TRACE(std::string(w.way) + " after " + std::to_string(n));
            Gr909Bench b;
            if (w.found != QX_LINE_STANDBY) b.FoundIn(w.found);
            Queue(w.script);
            QxtlStatusType s = b.Start();
            for (unsigned i = 0; i < n && s != QXTL_STATUS_DONE; ++i) ASSERT_TRUE(b.Next(&s));
            ASSERT_TRUE(s == QXTL_STATUS_RUNNING || s == QXTL_STATUS_RESULTS_AVAILABLE) << s;
            EXPECT_EQ(b.Drain(QxtlAbortTest(&b.ctx_)), QXTL_STATUS_ABORTED);
            EXPECT_EQ(b.ChangedSettings(), "");
        }
    }
}

// ---- on the simulated board ------------------------------------------------------

// The verdicts on lines just inside and just outside each limit. The leads'
// voltages are read through the card's 200 kohm sense resistance (a source
// behind its 100 ohm reads 0.05 % low); a source's 100 ohm to ground is
// itself a resistive fault once its voltage passes. Resistances read
// within 2 %, the ringer's charge within a slope code (5.3 nF).
TEST(Gr909OnBoard, VerdictsJustInsideAndOutsideEachLimit) {
    const struct {
        const char *scenario;
        uint16_t fltMask;
        bool loopMeasured;
    } lines[] = {
        {"ctr 450e-9", 0, false},
        {"", kRingers, false},
        {"vdct 136", kVdcHemf | kVdcFemf, false},
        {"vdct 134", kVdcFemf, false},
        {"vdcr -136", kVdcHemf | kVdcFemf, false},
        {"vdct 6.1", kVdcFemf, false},
        {"vdcr -5.9", kResFlt, false},
        {"vact 50.5", kVacHemf | kVacFemf, false},
        {"vacr 49.5", kVacFemf, false},
        {"vacr 10.1", kVacFemf, false},
        {"vact 9.9", kResFlt, false},
        {"rtg 145e3 ctr 450e-9", kResFlt, false},
        {"rtg 155e3 ctr 450e-9", 0, false},
        {"rrg 145e3 ctr 450e-9", kResFlt, false},
        {"rrg 155e3 ctr 450e-9", 0, false},
        {"rtr 145e3 ctr 450e-9", kResFlt, false},
        {"rtr 155e3 ctr 450e-9", 0, false},
        // A loop of 2900 ohm at a battery that can drive 25 mA through it
        // is linear; at -48 V the drive holds its voltage at 25 mA, and the
        // loop reads as a receiver off hook.
        {"rtr 2900 vbath -100", kResFlt, true},
        {"rtr 2900", kRoh, true},
        {"rtr 3100", kResFlt, false},
        // A telephone off hook (its bridge's drop vb, then its resistance R)
        // reads 250 vb + R at 4 mA and 40 vb + R at 25 mA: 210 vb / (R + 40
        // vb) apart, 8.85 % at 0.3 V and 700 ohm, 7.22 % at 860 ohm.
        {"offhook 1", kRoh, true},
        {"offhook 1 vbridge 0.3 rloop 700", kRoh, true},
        {"offhook 1 vbridge 0.3 rloop 860", kResFlt, true},
        {"rtr 1000", kResFlt, true},
        {"rtr 1000 rtg 140e3 rrg 140e3", kResFlt, false},
        // The leads shorted together, both seen to ground: their parallel
        // resistance above 75 kohm leads on to the loop.
        {"rtr 10 rtg 160e3 rrg 160e3", kResFlt, true},
        {"rtr 10 rtg 140e3 rrg 140e3", kResFlt, false},
        // A dead short between them reads no voltage at 4 mA: a short, not
        // a receiver off hook.
        {"rtr 0.1 rtg 160e3 rrg 160e3", kResFlt, true},
        {"rtr 0.1", kResFlt, false},
        {"ctr 330e-9", 0, false},
        {"ctr 310e-9", kRingers, false},
        {"ctr 7.9e-6", 0, false},
        {"ctr 8.1e-6", kRingers, false},
    };
    for (const auto &l : lines) {
        SCOPED_TRACE(l.scenario);
        BoardBench b(l.scenario);
        ASSERT_EQ(b.Drain(b.Start()), QXTL_STATUS_DONE);
        EXPECT_EQ(b.R().fltMask, l.fltMask);
        EXPECT_EQ(b.R().gr909AllTestPassed, l.fltMask == 0 ? 1 : 0);
        EXPECT_EQ(RecordsOf(QX_TEST_ID_DC_RLOOP).size(), l.loopMeasured ? 4u : 0u);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

// The resistances the test solves read the line's own within 2 %.
TEST(Gr909OnBoard, TheResistancesReadTheLine) {
    const struct {
        const char *scenario;
        float rtg, rrg, rtr;
    } lines[] = {
        {"rtg 100e3 rrg 50e3 rtr 20e3", 100e3f, 50e3f, 20e3f},
        {"rtg 20e3 rrg 180e3", 20e3f, 180e3f, FLT_MAX},
    };
    for (const auto &l : lines) {
        SCOPED_TRACE(l.scenario);
        BoardBench b(l.scenario);
        ASSERT_EQ(b.Drain(b.Start()), QXTL_STATUS_DONE);
        EXPECT_EQ(b.R().fltMask, kResFlt);
        const Resistances r = b.Solved();
        for (const auto &[got, want] :
             {std::pair<float, float>{r.rtg, l.rtg}, {r.rrg, l.rrg}, {r.rtr, l.rtr}}) {
            if (want == FLT_MAX) {
                EXPECT_EQ(got, FLT_MAX);
            } else {
                EXPECT_NEAR(got, want, want * 0.02);
            }
        }
    }
}

// The resistances are those of the three-element resistance test at normal
// gain, solved from the same step's words.
TEST(Gr909OnBoard, TheResistancesAreTheThreeElementTests) {
    for (const char *line :
         {"rtg 100e3 rrg 50e3 rtr 20e3", "rtr 1000 rtg 140e3", "rtr 10 rtg 160e3 rrg 160e3",
          "rtg 300", "rtr 500 rrg 20e3", "offhook 1"}) {
        SCOPED_TRACE(line);
        float three[4];
        {
            BoardBench b(line);
            // The bench's input record is zero: normal gain, no foreign estimate.
            ASSERT_EQ(b.Drain(b.Run(QXTL_ARNO_TID_3ELE_RES)), QXTL_STATUS_DONE);
            std::memcpy(three, b.results_.area.bytes, sizeof three);
        }
        BoardBench b(line);
        ASSERT_EQ(b.Drain(b.Start()), QXTL_STATUS_DONE);
        const Resistances r = b.Solved();
        const float mine[4] = {r.rtg, r.rrg, r.rtr, r.rGnd};
        for (int n = 0; n < 4; ++n) {
            if (three[n] == FLT_MAX || three[n] < 1.0f) {
                EXPECT_EQ(FloatBits(mine[n]), FloatBits(three[n])) << n;
            } else {
                EXPECT_NEAR(mine[n], three[n], three[n] * 1e-5) << n;
            }
        }
    }
}

}  // namespace
}  // namespace arnotest_tests
