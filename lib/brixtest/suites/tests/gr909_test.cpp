// The GR-909 suite (test 10): the voltage verdicts at their limits, the
// resistance step solved on a network, the receiver off-hook and ringer
// verdicts, the order the drive state decides, the refusal of a ringing
// line, failed steps and thermal faults, and the line left as found after
// an abort at every event.
#include <algorithm>
#include <cmath>
#include <vector>

#include "dc_fixture.h"

namespace brixtest_tests {
namespace {

// DcBench: vScaleA = vScaleB = vScaleDiff = 400 V (12.2 mV a code),
// vScaleBat 200 V, iScaleImt 1 A, rFeedTotal 50 ohm, no series resistance;
// high battery -47.998 V (code -7864), DC parameter word 2 and HBatAdj 0.
// The drive: centre (-7864 x 200 / 300) x 150 / 32768 = -23.999 V, level
// -(3 + 0.05 x 47.998) + 23.999 = 18.599 V, level code 4063.
constexpr int16_t kLevelCode = 4063;
constexpr double kCentre = -5242.66650390625 * 150.0 / 32768.0;
constexpr double kLevel = 4063 * 150.0 / 32768.0;

class Gr909Bench : public DcBench {
  public:
    Gr909Bench() {
        devstub::LineSettings s = devstub::Settings(kExt);
        s.pages[0x5A] = {0};  // drive state: voltages first
        s.pages[0x3E] = {0, 0, 0, 0, 0, 0};
        devstub::SetSettings(kExt, s);
        before_ = devstub::Settings(kExt);
        devstub::Reply lc;
        lc.data = Le16({0, 0, 0, 0, kLowBatteryCode, kHighBatteryCode, 0, 0});
        devstub::QueueLoopCondAnswer(lc);
    }

    QxtlStatusType Start() { return Run(QXTL_TID_GR909_ALL); }

    // The four voltage readings, codes of 400 V: tip AC, ring AC, tip DC,
    // ring DC, each with its device test status.
    void Voltages(int tipAc, int ringAc, int tipDc, int ringDc,
                  std::vector<uint32_t> statuses = {0, 0, 0, 0}) {
        QueueStep(QX_TEST_ID_OPEN_VAC, statuses[0], Le16({tipAc, 0, 0, 0}));
        QueueStep(QX_TEST_ID_OPEN_VAC, statuses[1], Le16({ringAc, 0, 0, 0}));
        QueueStep(QX_TEST_ID_OPEN_VDC, statuses[2], Le16({tipDc, 0, 0, 0}));
        QueueStep(QX_TEST_ID_OPEN_VDC, statuses[3], Le16({ringDc, 0, 0, 0}));
    }
    void Healthy() { Voltages(8, 8, 16, -16); }

    // The resistance step's six current codes on the network: A, B with tip
    // at the centre plus the level and ring at the centre less it, C, D
    // both leads at the centre less the level, E, F both at the centre plus
    // it; each driver behind 50 ohm, the board's sense paths to ground and
    // its tip-ring path (tip above ring) in parallel with the line.
    void Resistances(const Network &n) {
        const auto cond = [](double r) { return r == kNone ? 0.0 : 1.0 / r; };
        const double rf = 50.0;
        const double gA = cond(n.rtg) + 1.0 / RTip(), gB = cond(n.rrg) + 1.0 / RRing();
        const auto currents = [&](double dA, double dB, int *iA, int *iB) {
            const double gAB = cond(n.rtr) + (dB > dA ? 1.0 / 21590000.0 : 1.0 / 42230000.0);
            const double a11 = 1.0 / rf + gA + gAB, a12 = -gAB, a22 = 1.0 / rf + gB + gAB;
            const double b1 = dA / rf, b2 = dB / rf, det = a11 * a22 - a12 * a12;
            const double vA = (b1 * a22 - a12 * b2) / det, vB = (a11 * b2 - a12 * b1) / det;
            *iA = Code((dA - vA) / rf * 32768.0 / 0.1);
            *iB = Code((dB - vB) / rf * 32768.0 / 0.1);
        };
        int c[6];
        currents(kCentre + kLevel, kCentre - kLevel, &c[0], &c[1]);
        currents(kCentre - kLevel, kCentre - kLevel, &c[2], &c[3]);
        currents(kCentre + kLevel, kCentre + kLevel, &c[4], &c[5]);
        QueueStep(QX_TEST_ID_3ELE_RES, 0, Le16({c[0], c[1], c[2], c[3], c[4], c[5], 0, 0}));
    }

    // The DC loop's voltage codes at +4, -4, -25 and +25 mA of a loop that
    // reads r4 at 4 mA and r25 at 25 mA beyond the device's 25 kohm shunt;
    // saturated25 sets the saturation byte of both 25 mA readings.
    void Loop(double r4, double r25, bool saturated25 = false) {
        const auto seen = [](double r) { return 1.0 / (1.0 / r + 1.0 / 25000.0); };
        const double amps[] = {0.004, -0.004, -0.025, 0.025};
        for (int k = 0; k < 4; ++k) {
            const double r = seen(k < 2 ? r4 : r25);
            std::vector<uint8_t> d = Le16({Code(amps[k] * r * 32768.0 / 400.0), 0, 0, 0});
            d[4] = saturated25 && k >= 2 ? 1 : 0;
            QueueStep(QX_TEST_ID_DC_RLOOP, 0, d);
        }
    }

    // The ringer step's mean metallic current over the pulse less the one
    // it settles to, in codes of 1 A: each code 49.22 nF at 2 x 18.599 V.
    void Ringer(int codes) { QueueStep(QX_TEST_ID_ALT_REN, 0, Le16({codes + 5, 5, 0, 0})); }

    const QxtlGr909AllResultsType &Verdict() const {
        return *reinterpret_cast<const QxtlGr909AllResultsType *>(results_.area.bytes);
    }
    static std::vector<int16_t> I16s(const devstub::Call &c) {
        std::vector<int16_t> out(c.data.size() / 2);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<int16_t>(c.data[2 * i] | (c.data[2 * i + 1] << 8));
        return out;
    }
};
using Gr909Test = BenchTest<Gr909Bench>;

// ---- the voltage checks -----------------------------------------------------

struct VoltageCase {
    const char *what;
    int tipAc, ringAc, tipDc, ringDc;
    uint16_t mask;
    std::vector<uint32_t> statuses = {0, 0, 0, 0};
};
const VoltageCase kVoltageCases[] = {
    // 140 V DC: beyond both limits of its kind.
    {"140 V DC on tip", 8, 8, Code(140 * 32768.0 / 400), 0, 0x3},
    // 135 V is the hazardous limit, 6 V the foreign one (491 codes
    // 5.994 V, 492 codes 6.006 V; 11059 codes 134.998 V, 11060 135.01 V).
    {"just below 135 V DC", 8, 8, 0, -11059, 0x2},
    {"just beyond -135 V DC", 8, 8, 0, -11060, 0x3},
    {"just below 6 V DC on ring", 8, 8, 0, 491, 0x0},
    {"just beyond 6 V DC on ring", 8, 8, 0, 492, 0x2},
    {"just beyond -6 V DC on tip", 8, 8, -492, 0, 0x2},
    // AC: 819 codes 9.998 V passes, 820 codes 10.01 V does not; 4096
    // codes are exactly 50 V (not above it), 4097 are.
    {"just below 10 V AC", 819, 0, 0, 0, 0x0},
    {"just above 10 V AC on ring", 0, 820, 0, 0, 0x8},
    {"exactly 50 V AC", 4096, 0, 0, 0, 0x8},
    {"just above 50 V AC", 0, 4097, 0, 0, 0xC},
    {"every limit at once", 4097, 0, 11060, 0, 0xF},
};

class Gr909Voltages : public CaseTest<Gr909Test, VoltageCase> {};

TEST_P(Gr909Voltages, VerdictOfTheFourReadings) {
    const VoltageCase &c = GetParam();
    Voltages(c.tipAc, c.ringAc, c.tipDc, c.ringDc, c.statuses);
    Network healthy;
    Resistances(healthy);
    Ringer(20);
    if (c.mask == 0) {
        // Passed on to the resistance step and the ringer.
        EXPECT_EQ(Drain(Start()), QXTL_STATUS_DONE);
        EXPECT_EQ(Verdict().gr909AllTestPassed, 1);
        EXPECT_EQ(Verdict().fltMask, 0);
        EXPECT_EQ(Steps(QX_TEST_ID_3ELE_RES).size(), 1u);
        return;
    }
    // The early verdict: the conclude is sent with status 2 (the channel
    // mask's write, not awaited, answers in between), its completion ends
    // the suite DONE; no resistance or ringer step runs.
    QxtlStatusType st = Start();
    std::vector<QxtlStatusType> statuses;
    while (st == QXTL_STATUS_RUNNING || st == QXTL_STATUS_RESULTS_AVAILABLE) {
        statuses.push_back(st);
        if (!Next(&st)) break;
    }
    EXPECT_EQ(st, QXTL_STATUS_DONE);
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), QXTL_STATUS_RESULTS_AVAILABLE),
              statuses.end());
    EXPECT_EQ(Verdict().gr909AllTestPassed, 0);
    EXPECT_EQ(Verdict().fltMask, c.mask);
    EXPECT_TRUE(Steps(QX_TEST_ID_3ELE_RES).empty());
    EXPECT_TRUE(Steps(QX_TEST_ID_ALT_REN).empty());
    ExpectLineAsFound();
}

INSTANTIATE_TEST_SUITE_P(Cases, Gr909Voltages, ::testing::ValuesIn(kVoltageCases));

TEST_F(Gr909Test, VoltagesReadWithTheChannelMaskBitThenPutBack) {
    Healthy();
    Resistances(Network{});
    Ringer(20);
    uint16_t maskDuringReadings = 0;
    devstub::OnCall(
        "QxTestLine", [&] { maskDuringReadings = devstub::Settings(kExt).pages[0x4C][0]; }, 5);
    EXPECT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    const auto open = Steps(QX_TEST_ID_OPEN_VAC);
    ASSERT_EQ(open.size(), 2u);
    // Tip first with 400 settling samples, ring with none; 132 integrated.
    const QxTestOpenVdcArgsType tip{0, 0, 132, 400, 0, QX_TEST_TIP};
    const QxTestOpenVdcArgsType ring{0, 0, 132, 0, 0, QX_TEST_RING};
    uint8_t want[QX_TEST_OPEN_VDC_ARGS_BYTES];
    BrixPutOpenVdcArgs(&tip, want);
    EXPECT_EQ(open[0].data, std::vector<uint8_t>(want, want + sizeof want));
    BrixPutOpenVdcArgs(&ring, want);
    EXPECT_EQ(open[1].data, std::vector<uint8_t>(want, want + sizeof want));
    EXPECT_EQ(maskDuringReadings, 0x0111);
    ExpectLineAsFound();
}

// ---- the resistances ---------------------------------------------------------

struct ResistanceCase {
    const char *what;
    Network n;
    uint16_t mask;  // 0: passed on to the ringer step
    bool loop;      // the DC loop measurements ran
};
const ResistanceCase kResistanceCases[] = {
    {"an open line", {}, 0, false},
    {"160 kohm tip to ground", {160000, kNone, kNone}, 0, false},
    {"140 kohm tip to ground", {140000, kNone, kNone}, 0x40, false},
    {"140 kohm ring to ground", {kNone, 140000, kNone}, 0x40, false},
    {"160 kohm tip to ring", {kNone, kNone, 160000}, 0, false},
    {"140 kohm tip to ring", {kNone, kNone, 140000}, 0x40, false},
    // Below 3 kohm between the wires with no ground fault: a receiver off
    // hook is suspected; a linear loop ends with the resistive fault.
    {"1 kohm tip to ring", {kNone, kNone, 1000}, 0x40, true},
    {"1 kohm tip to ring and 100 kohm to ground", {100000, kNone, 1000}, 0x40, false},
    // A tip-ground path that saturates the current (|C| beyond 29491) is
    // the hard-fault marker, below 150 kohm.
    {"tip shorted to ground", {10, kNone, kNone}, 0x40, false},
};

class Gr909Resistances : public CaseTest<Gr909Test, ResistanceCase> {};

TEST_P(Gr909Resistances, VerdictOfTheSolvedNetwork) {
    const ResistanceCase &c = GetParam();
    Healthy();
    Resistances(c.n);
    Loop(1000, 1000);
    Ringer(20);
    EXPECT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(Verdict().fltMask, c.mask);
    EXPECT_EQ(Verdict().gr909AllTestPassed, c.mask == 0 ? 1 : 0);
    EXPECT_EQ(Steps(QX_TEST_ID_DC_RLOOP).size(), c.loop ? 4u : 0u);
    EXPECT_EQ(Steps(QX_TEST_ID_ALT_REN).size(), c.mask == 0 ? 1u : 0u);
    ExpectLineAsFound();
}

INSTANTIATE_TEST_SUITE_P(Cases, Gr909Resistances, ::testing::ValuesIn(kResistanceCases));

TEST_F(Gr909Test, ResistanceStepDrivesTheComputedLevelWithForcedBatteries) {
    Healthy();
    Resistances(Network{});
    Ringer(20);
    EXPECT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    const auto res = Steps(QX_TEST_ID_3ELE_RES);
    ASSERT_EQ(res.size(), 1u);
    EXPECT_EQ(res[0].data, (std::vector<uint8_t>{1, 0, 0xDF, 0x0F, 0xBE, 0x1F, 132, 0, 0x58, 2}));
    const auto ren = Steps(QX_TEST_ID_ALT_REN);
    ASSERT_EQ(ren.size(), 1u);
    EXPECT_EQ(I16s(ren[0]), (std::vector<int16_t>{479, 2 * kLevelCode}));
    // The batteries forced to the measured codes around the step alone.
    const auto batt = devstub::CallsOf("QxSetBatteries");
    ASSERT_EQ(batt.size(), 2u);
    EXPECT_EQ(batt[0].args[0], QX_BATT_MODE_EN);
    EXPECT_EQ(I16s(batt[0]), (std::vector<int16_t>{kLowBatteryCode, kHighBatteryCode, 0}));
    EXPECT_EQ(batt[1].args[0], QX_BATT_MODE_DIS);
    // Sense gain 0 dB, the batteries selected high.
    EXPECT_EQ(Steps(QX_TEST_ID_SET_BATTERIES)[0].data, U32Bytes({0, 1}));
    EXPECT_EQ(Steps(QX_TEST_ID_SET_SENSE_GAIN_BRIX)[0].data, U32Bytes({0}));
}

// The drive state decides the order: states other than 0, 1 and 4 (and 8
// only with both IntrTest bits) measure the resistances first, before the
// channel mask is touched.
struct OrderCase {
    uint16_t driveState;
    uint16_t intrTestWord5;
    bool resistanceFirst;
};
const OrderCase kOrderCases[] = {
    {0, 0, false}, {1, 0, false}, {4, 0, false},    {2, 0, true},
    {8, 2, false}, {8, 3, true},  {0x14, 0, false},  // low four bits only
};

class Gr909Order : public CaseTest<Gr909Test, OrderCase> {};

TEST_P(Gr909Order, DriveStateDecidesWhatComesFirst) {
    const OrderCase &c = GetParam();
    devstub::LineSettings s = devstub::Settings(kExt);
    s.pages[0x5A] = {c.driveState};
    s.pages[0x3E] = {0, 0, 0, 0, 0, c.intrTestWord5};
    devstub::SetSettings(kExt, s);
    before_ = devstub::Settings(kExt);
    Healthy();
    Resistances(Network{});
    Ringer(20);
    EXPECT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    std::vector<std::string> order;
    for (const auto &call : devstub::Calls()) {
        if (call.fn == "QxTestLine" && call.args[0] == QX_TEST_ID_3ELE_RES) order.push_back("res");
        if (call.fn == "QxTestLine" && call.args[0] == QX_TEST_ID_OPEN_VAC) order.push_back("vac");
    }
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0] == "res", c.resistanceFirst);
    EXPECT_EQ(Verdict().gr909AllTestPassed, 1);
    ExpectLineAsFound();
}

INSTANTIATE_TEST_SUITE_P(Cases, Gr909Order, ::testing::ValuesIn(kOrderCases));

// ---- the receiver off hook -----------------------------------------------------

struct OffHookCase {
    const char *what;
    double r4, r25;
    bool saturated;
    uint16_t mask;
};
const OffHookCase kOffHookCases[] = {
    {"a linear loop", 1000, 1000, false, 0x40},
    {"8 % apart is still linear", 1000, 1079, false, 0x40},
    {"a telephone, 1450 and 900 ohm", 1450, 900, false, 0x10},
    // A loop below 150 ohm at 4 mA is no receiver.
    {"a short loop", 120, 60, false, 0x40},
    {"the 25 mA readings saturated", 1450, 900, true, 0x40},
};

class Gr909OffHook : public CaseTest<Gr909Test, OffHookCase> {};

TEST_P(Gr909OffHook, FourAndTwentyFiveMilliamperesCompared) {
    const OffHookCase &c = GetParam();
    Healthy();
    Resistances({kNone, kNone, 1000});
    Loop(c.r4, c.r25, c.saturated);
    EXPECT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(Verdict().fltMask, c.mask);
    EXPECT_EQ(Verdict().gr909AllTestPassed, 0);
    // +4, -4, -25, +25 mA of 0.07 A: 1872.457 and 11702.857 rounded.
    std::vector<int16_t> currents;
    for (const auto &call : Steps(QX_TEST_ID_DC_RLOOP)) {
        EXPECT_EQ(call.data[0], 1);
        EXPECT_EQ(I16s(call)[2], 32);
        EXPECT_EQ(I16s(call)[3], 100);
        currents.push_back(I16s(call)[1]);
    }
    EXPECT_EQ(currents, (std::vector<int16_t>{1872, -1872, -11703, 11703}));
    EXPECT_TRUE(Steps(QX_TEST_ID_ALT_REN).empty());
    ExpectLineAsFound();
}

INSTANTIATE_TEST_SUITE_P(Cases, Gr909OffHook, ::testing::ValuesIn(kOffHookCases));

// ---- the ringer load ----------------------------------------------------------

struct RingerCase {
    int codes;
    uint16_t mask;
};
// 6 codes 295 nF, 7 codes 344.6 nF, 162 codes 7974 nF, 163 codes 8023 nF.
const RingerCase kRingerCases[] = {{6, 0x20}, {7, 0}, {162, 0}, {163, 0x20}, {-20, 0x20}};

class Gr909Ringer : public CaseTest<Gr909Test, RingerCase> {};

TEST_P(Gr909Ringer, LoadBetween320And8000Nanofarads) {
    const RingerCase &c = GetParam();
    Healthy();
    Resistances(Network{});
    Ringer(c.codes);
    EXPECT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(Verdict().fltMask, c.mask);
    EXPECT_EQ(Verdict().gr909AllTestPassed, c.mask == 0 ? 1 : 0);
    ExpectLineAsFound();
}

INSTANTIATE_TEST_SUITE_P(Cases, Gr909Ringer, ::testing::ValuesIn(kRingerCases));

// ---- refusals, errors and aborts ------------------------------------------------

TEST_F(Gr909Test, RingingLineRefusedBeforeAnythingChanges) {
    for (uint32_t state : {QX_LINE_RINGING, QX_LINE_RINGING_POLREV}) {
        devstub::LineSettings s = devstub::Settings(kExt);
        s.lineState = state;
        devstub::SetSettings(kExt, s);
        devstub::ClearCalls();
        EXPECT_EQ(Start(), QXTL_STATUS_ERROR_RESOURCE_NA);
        EXPECT_TRUE(devstub::CallsOf("QxSetRelayState").empty());
        EXPECT_TRUE(devstub::CallsOf("QxTestLine").empty());
    }
}

// Any status but success ends the suite with it; a voltage reading beyond
// the sense range is such a failed step, not a verdict.
TEST_F(Gr909Test, FailedStepEndsWithItsStatus) {
    struct Case {
        const char *what;
        std::vector<uint32_t> statuses;  // tip AC, ring AC, tip DC, ring DC
        uint32_t code;
    } cases[] = {
        {"ring DC refused",
         {0, 0, 0, QX_TEST_STATUS_INTERNAL_ERROR},
         QX_TEST_STATUS_INTERNAL_ERROR},
        {"tip DC beyond the range", {0, 0, QX_TEST_STATUS_VOUT_OOR, 0}, QX_TEST_STATUS_VOUT_OOR},
        {"ring AC beyond the range", {0, QX_TEST_STATUS_VOUT_OOR, 0, 0}, QX_TEST_STATUS_VOUT_OOR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Gr909Bench b;
        b.Voltages(8, 8, 16, -16, c.statuses);
        EXPECT_EQ(b.Drain(b.Start()), QXTL_STATUS_ERROR_QX_TEST);
        EXPECT_EQ(b.results_.area.error.errorCode, c.code);
        EXPECT_EQ(b.results_.area.error.thermalFaultDetected, 0);
        EXPECT_TRUE(b.Steps(QX_TEST_ID_3ELE_RES).empty());
        b.ExpectLineAsFound();
    }
}

TEST_F(Gr909Test, ThermalFaultConcludesWithTheNextEvent) {
    // A fault that has gone (bit 0 clear) is passed over.
    devstub::Reply cleared;
    cleared.data = Le16({8, 0, 0, 0});
    cleared.faultBefore = QX_LINE_EVID_THERM_FLT;
    cleared.faultData = 0;
    devstub::QueueTestAnswer(QX_TEST_ID_OPEN_VAC, cleared);
    QueueStep(QX_TEST_ID_OPEN_VAC, 0, Le16({8, 0, 0, 0}));
    QueueStepAfterFault(QX_TEST_ID_OPEN_VDC, 0, true);
    EXPECT_EQ(Drain(Start()), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, QX_TEST_STATUS_ABORTED);
    EXPECT_EQ(results_.area.error.thermalFaultDetected, 1);
    // The fault came before the tip's DC reading: its completion concludes.
    EXPECT_EQ(Steps(QX_TEST_ID_OPEN_VDC).size(), 1u);
    const auto conclude = Steps(QX_TEST_ID_CONCLUDE);
    ASSERT_EQ(conclude.size(), 1u);
    EXPECT_EQ(conclude[0].data[0], 0);
    EXPECT_EQ(heap_.thermalFaultDelivery, 0);
    ExpectLineAsFound();
}

TEST_F(Gr909Test, EveryAbortLeavesTheLineAsFound) {
    ExpectEveryAbortLeavesLineAsFound<Gr909Bench>(18, [](Gr909Bench &t) {
        t.Healthy();
        t.Resistances({kNone, kNone, 1000});
        t.Loop(1450, 900);
        return t.Start();
    });
}

}  // namespace
}  // namespace brixtest_tests
