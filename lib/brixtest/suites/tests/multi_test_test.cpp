// The multi test (106): the input refusal, the voltage readings measured
// again at 10 dB loss when beyond range, the battery window and AC limit of
// a line the board does not drive, the resistance runs (again at normal
// gain, the very low resistance measurement, the receiver off-hook test on
// a low tip-ring resistance), failed steps and thermal faults, and the line
// left as found after an abort at every event.
#include <cmath>
#include <vector>

#include "dc_fixture.h"

namespace brixtest_tests {
namespace {

constexpr uint32_t kNm = QXTL_NOT_MEASURED_BITS;
constexpr uint32_t kBeyond = QX_TEST_STATUS_VOUT_OOR;

// A code of the voltage steps (400 V full scale), as the test reads it at
// 0 dB, and at 10 dB loss.
float Volts(int code) { return static_cast<float>(code) * 400.0f / 32768.0f; }
float AtLoss(int code) { return static_cast<float>(static_cast<double>(Volts(code)) / 0.33333333); }

// DcBench: high battery -47.998 V (regSnapshot word 1), no positive
// battery (word 3): with lineMode 1 a DC voltage below -46.998 V or above
// 4 V is outside the window, an AC voltage above
// (47.998 - 2) x 0.5 / sqrt 2 = 16.263 V above the limit.
class MultiBench : public DcBench {
  public:
    QxtlStatusType Start(QxtlMultiTestInputType in = {QXTL_MULTI_TEST_LINE_ACTIVE_DRIVE, 0}) {
        in_ = in;
        return Run(QXTL_TID_MULTI_TEST, nullptr, &in_);
    }
    const QxtlMultiTestResultsType &R() const {
        return *reinterpret_cast<const QxtlMultiTestResultsType *>(results_.area.bytes);
    }

    struct Reading {
        int code;
        uint32_t status;
    };
    void Queue(uint32_t step, const std::vector<Reading> &readings) {
        for (const Reading &r : readings) QueueStep(step, r.status, Le16({r.code, 0, 0, 0}));
    }
    // Foreign DC of both leads at 0 dB.
    void Dc(int tip, int ring) { Queue(QX_TEST_ID_OPEN_VDC, {{tip, 0}, {ring, 0}}); }
    // -24 V on both leads: within the battery window of the very low
    // resistance measurement.
    void HalfBattery(Network &n) {
        Dc(-1966, -1966);
        n.vTipSource = n.vRingSource = -24.0;
    }
    // The DC loop of the receiver off-hook test at 4 mA and 12 mA.
    void Loop(double r4, double r12) {
        for (const auto &[r, i] : {std::pair{r4, 0.004}, std::pair{r12, 0.012}}) {
            const double measured = 1.0 / (1.0 / r + 4.0e-5);
            const int x = static_cast<int>(std::lround(measured * i * 65536.0 / 800.0));
            QueueStep(QX_TEST_ID_DC_RLOOP, 0, Le16({-x, 0, 0, 0, 0, 0, 0, 0}));
            QueueStep(QX_TEST_ID_DC_RLOOP, 0, Le16({x, 0, 0, 0, 0, 0, 0, 0}));
        }
    }

    // The sense gains set, in order.
    static std::vector<uint32_t> Gains() {
        std::vector<uint32_t> out;
        for (const auto &c : Steps(QX_TEST_ID_SET_SENSE_GAIN_BRIX))
            out.push_back(static_cast<uint32_t>(c.data[0] | (c.data[1] << 8)));
        return out;
    }
    // The gain of each general resistance run (its first step's).
    static std::vector<bool> HighGainRuns() {
        std::vector<bool> out;
        bool first = true;
        for (const auto &c : GenSteps()) {
            const uint32_t gain = static_cast<uint32_t>(c.data[28] | (c.data[29] << 8));
            if (first) out.push_back(gain == QX_TEST_MEAS_HIGH_GAIN);
            // A run ends with its closing step (no gain).
            first = gain != QX_TEST_MEAS_HIGH_GAIN && gain != QX_TEST_MEAS_NORM_GAIN;
        }
        return out;
    }
    static bool ResistancesMeasured() { return !GenSteps().empty(); }

    // RunOnNetwork, with the test aborted after `events` events (the
    // network's answers among them); the abort runs to its end.
    QxtlStatusType AbortOnNetworkAfter(const Network &n, unsigned events, QxtlStatusType status) {
        devstub::Reply held;
        held.never = true;
        for (unsigned i = 0; i < 16; ++i) devstub::QueueTestAnswer(QX_TEST_ID_GEN_TEST, held);
        std::size_t answered = 0;
        unsigned seen = 0;
        bool aborted = false;
        for (int i = 0; i < 400 && status == QXTL_STATUS_RUNNING; ++i) {
            if (!aborted && seen == events) {
                aborted = true;
                status = QxtlAbortTest(&ctx_);
                continue;
            }
            ++seen;
            if (Next(&status)) continue;
            const std::vector<devstub::Call> gen = GenSteps();
            if (gen.size() <= answered) break;
            const std::vector<uint8_t> res = GenAnswer(n, gen[answered].data);
            status = Send(QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP,
                          static_cast<uint16_t>(gen[answered].args[1]), 0, &res);
            ++answered;
        }
        return status;
    }

    // The very low resistance measurement leaves the IntrTest bias and lead
    // selection registers as it last wrote them.
    void LeavesTheBiasRegisters() { unrestoredPages_ = {0x3E, 0x43}; }

    QxtlMultiTestInputType in_{};
};
using MultiTest = BenchTest<MultiBench>;

// lineMode 4 runs as 0, 2 and 3 do (the IDC step of a driven line); 1 sets
// the relays by the termination instead; above 4 nothing is sent.
TEST_F(MultiTest, LineModeAboveFourIsRefusedBeforeAnythingIsSent) {
    const struct {
        uint32_t lineMode;
        QxtlStatusType status;
        size_t idcSteps;
    } cases[] = {{5, QXTL_STATUS_ERROR_INVALID_ARG, 0},
                 {0xFFFFFFFFu, QXTL_STATUS_ERROR_INVALID_ARG, 0},
                 {4, QXTL_STATUS_RUNNING, 1},
                 {1, QXTL_STATUS_RUNNING, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lineMode);
        MultiBench b;
        const QxtlStatusType st = b.Start({c.lineMode, 0});
        EXPECT_EQ(st, c.status);
        if (st != QXTL_STATUS_RUNNING) {
            EXPECT_TRUE(devstub::CallsOf("QxTestLine").empty());
            continue;
        }
        EXPECT_EQ(b.AbortAfter(12, st), QXTL_STATUS_ABORTED);
        EXPECT_EQ(Steps(QX_TEST_ID_IDC).size(), c.idcSteps);
        b.ExpectLineAsFound(false);
    }
}

// ---- the voltage phase ------------------------------------------------------------

// Ring DC at 4.5 V lies outside the window of lineMode 1 (bit 0x2), so the
// test concludes after the voltages and reports them.
struct VoltageCase {
    const char *what;
    std::vector<MultiBench::Reading> ac, diff, dc;  // in the order they are read
    float vTipAc, vDiffAc, vTipDc;                  // NaN: not measured
    uint32_t fltMask;
    std::vector<uint32_t> gains;
};
const float kNotMeasured = std::nanf("");
const VoltageCase kVoltageCases[] = {
    {"AC at the code limit is within range",
     {{22591, 0}, {0, 0}},
     {{100, 0}},
     {{0, 0}, {369, 0}},
     Volts(22591),
     Volts(100),
     0.0f,
     QXTL_MULTI_EXCESSIVE_TIP_AC_VOLTAGE | QXTL_MULTI_EXCESSIVE_RING_DC_VOLTAGE,
     {0}},
    {"AC one code above it is read at 10 dB loss, tip-ring with it",
     {{22592, 0}, {0, 0}, {1000, 0}},
     {{200, 0}},
     {{0, 0}, {369, 0}},
     AtLoss(1000),
     AtLoss(200),
     0.0f,
     QXTL_MULTI_EXCESSIVE_TIP_AC_VOLTAGE | QXTL_MULTI_EXCESSIVE_RING_DC_VOLTAGE,
     {0, 32, 0}},
    {"AC beyond range at both gains is not measured",
     {{0, kBeyond}, {0, 0}, {0, kBeyond}},
     {{200, 0}},
     {{0, 0}, {369, 0}},
     kNotMeasured,
     AtLoss(200),
     0.0f,
     QXTL_MULTI_EXCESSIVE_RING_DC_VOLTAGE,
     {0, 32, 0}},
    {"tip-ring AC alone beyond range: its reading at 10 dB loss",
     {{100, 0}, {100, 0}},
     {{0, kBeyond}, {300, 0}},
     {{0, 0}, {369, 0}},
     Volts(100),
     AtLoss(300),
     0.0f,
     QXTL_MULTI_EXCESSIVE_RING_DC_VOLTAGE,
     {0, 32, 0}},
    {"DC beyond range at both gains is not measured, nor tip-ring",
     {{0, 0}, {0, 0}},
     {{0, 0}},
     {{0, kBeyond}, {369, 0}, {0, kBeyond}},
     0.0f,
     0.0f,
     kNotMeasured,
     QXTL_MULTI_EXCESSIVE_TIP_DC_VOLTAGE | QXTL_MULTI_EXCESSIVE_RING_DC_VOLTAGE,
     {0, 32}},
    {"DC one code beyond the negative limit is read at 10 dB loss",
     {{0, 0}, {0, 0}},
     {{0, 0}},
     {{-31950, 0}, {369, 0}, {-1000, 0}},
     0.0f,
     0.0f,
     AtLoss(-1000),
     QXTL_MULTI_EXCESSIVE_RING_DC_VOLTAGE,
     {0, 32}},
    {"DC at the negative limit is within range",
     {{0, 0}, {0, 0}},
     {{0, 0}},
     {{-31949, 0}, {369, 0}},
     0.0f,
     0.0f,
     Volts(-31949),
     QXTL_MULTI_EXCESSIVE_TIP_DC_VOLTAGE | QXTL_MULTI_EXCESSIVE_RING_DC_VOLTAGE,
     {0}},
};

using MultiVoltages = CaseTest<MultiTest, VoltageCase>;

void ExpectVoltage(float got, float want, const char *what) {
    if (std::isnan(want)) {
        EXPECT_EQ(Bits(got), kNm) << what;
    } else {
        EXPECT_FLOAT_EQ(got, want) << what;
    }
}

TEST_P(MultiVoltages, ReadAgainAtLossWhenBeyondRange) {
    const VoltageCase &c = GetParam();
    SCOPED_TRACE(c.what);
    Queue(QX_TEST_ID_OPEN_VAC, c.ac);
    Queue(QX_TEST_ID_DIFF_VAC, c.diff);
    Queue(QX_TEST_ID_OPEN_VDC, c.dc);
    ASSERT_EQ(Drain(Start({QXTL_MULTI_TEST_LINE_NO_ACTIVE_DRIVE, 0})), QXTL_STATUS_DONE);
    const QxtlMultiTestResultsType &r = R();
    ExpectVoltage(r.vTip_ac, c.vTipAc, "vTip_ac");
    ExpectVoltage(r.vDiff_ac, c.vDiffAc, "vDiff_ac");
    ExpectVoltage(r.vTip_dc, c.vTipDc, "vTip_dc");
    ExpectVoltage(r.vRing_dc, Volts(369), "vRing_dc");
    ExpectVoltage(r.vDiff_dc, std::isnan(c.vTipDc) ? kNotMeasured : c.vTipDc - Volts(369),
                  "vDiff_dc");
    EXPECT_EQ(r.fltMask, c.fltMask);
    EXPECT_EQ(r.skipOffsetMeas, 1);
    EXPECT_EQ(Bits(r.rtg), kNm);
    EXPECT_EQ(Bits(r.ctg), QXTL_CAP_NA_BITS);
    EXPECT_EQ(Gains(), c.gains);
    EXPECT_FALSE(ResistancesMeasured());
    ExpectLineAsFound(false);
}

INSTANTIATE_TEST_SUITE_P(Cases, MultiVoltages, ::testing::ValuesIn(kVoltageCases));

// The reading at 10 dB loss is divided by 0.33333333 in double precision:
// with a tip scale of 407.407 V (a sense resistance of 3.3 Mohm) code 110
// reads 1.36763966 V, and at loss 4.1029191 V, bits 0x40834B1D (divided by
// the single-precision constant it is one unit less in the last place).
TEST_F(MultiTest, TheLossReadingIsDividedInDoublePrecision) {
    topo_.rSA = 3300000.0f;
    Queue(QX_TEST_ID_OPEN_VAC, {{22592, 0}, {0, 0}, {110, 0}});
    Queue(QX_TEST_ID_DIFF_VAC, {{200, 0}});
    Queue(QX_TEST_ID_OPEN_VDC, {{0, 0}, {369, 0}});
    ASSERT_EQ(Drain(Start({QXTL_MULTI_TEST_LINE_NO_ACTIVE_DRIVE, 0})), QXTL_STATUS_DONE);
    EXPECT_EQ(Bits(R().vTip_ac), 0x40834B1Du);
}

// The channel mask bit is set for the readings only: the register is as
// found before the resistance phase.
TEST_F(MultiTest, VoltagesReadWithTheChannelMaskBitThenPutBack) {
    uint16_t maskDuringReadings = 0;
    devstub::OnCall(
        "QxTestLine", [&] { maskDuringReadings = devstub::Settings(kExt).pages[0x4C][0]; }, 4);
    uint16_t maskAtResistances = 0;
    devstub::OnCall(
        "QxTestLine", [&] { maskAtResistances = devstub::Settings(kExt).pages[0x4C][0]; }, 9);
    Drain(Start());
    EXPECT_EQ(Steps(QX_TEST_ID_OPEN_VAC).size(), 2u);
    EXPECT_EQ(maskDuringReadings, 0x0111);
    EXPECT_EQ(maskAtResistances, 0x0101);
    ASSERT_FALSE(Steps(QX_TEST_ID_HOOK_STATUS).empty());
}

// lineMode 1: the battery window (1 V inside the batteries, the upper one
// at least 5 V) and the AC limit; a fault ends the test after the
// voltages, the other line modes go on to the resistances.
struct WindowCase {
    uint32_t lineMode;
    int tipDc, tipAc, ringAc;
    uint32_t fltMask;
};
const WindowCase kWindowCases[] = {
    {1, -3891, 0, 0, QXTL_MULTI_EXCESSIVE_TIP_DC_VOLTAGE},  // -47.497 V
    {1, -3809, 0, 0, 0},                                    // -46.497 V
    {1, 336, 0, 0, QXTL_MULTI_EXCESSIVE_TIP_DC_VOLTAGE},    // 4.102 V
    {1, 0, 1333, 0, QXTL_MULTI_EXCESSIVE_TIP_AC_VOLTAGE},   // 16.272 V
    {1, 0, 1332, 0, 0},                                     // 16.260 V
    {1, 0, 0, 1333, QXTL_MULTI_EXCESSIVE_RING_AC_VOLTAGE},
    {0, -3891, 1333, 1333, 0},
    {3, 336, 0, 0, 0},
};
using MultiWindow = CaseTest<MultiTest, WindowCase>;

TEST_P(MultiWindow, FaultEndsTheTestAfterTheVoltages) {
    const WindowCase &c = GetParam();
    SCOPED_TRACE(c.tipDc);
    Queue(QX_TEST_ID_OPEN_VAC, {{c.tipAc, 0}, {c.ringAc, 0}});
    Dc(c.tipDc, 0);
    const QxtlStatusType st = RunOnNetwork(Network{}, Start({c.lineMode, 0}));
    EXPECT_EQ(ResistancesMeasured(), c.fltMask == 0);
    if (c.fltMask == 0) return;
    ASSERT_EQ(st, QXTL_STATUS_DONE);
    EXPECT_EQ(R().fltMask, c.fltMask);
    EXPECT_FLOAT_EQ(R().vTip_dc, Volts(c.tipDc));
    ExpectLineAsFound(false);
}

INSTANTIATE_TEST_SUITE_P(Cases, MultiWindow, ::testing::ValuesIn(kWindowCases));

// ---- the resistance phase ---------------------------------------------------------

// 2 kohm to ground saturates the high gain (2.8 mA) but not the normal
// gain: one run more, at normal gain, and no very low resistance run.
TEST_F(MultiTest, SaturatedHighGainRunIsRepeatedOnceAtNormalGain) {
    Network n;
    n.rtg = 2000;
    RunOnNetwork(n, Start(), 12);
    EXPECT_EQ(HighGainRuns(), (std::vector<bool>{true, false}));
    EXPECT_TRUE(devstub::CallsOf("QxGetLoopCond").empty());
}

// Saturated at both gains: the very low resistance measurement gives the
// values and the test concludes after it, with the receiver off-hook test
// only when both legs are above 1 kohm.
struct LowResistanceCase {
    const char *what;
    Network n;
    bool offHook;
    uint32_t fltMask;
    double rtg, rtr;
    uint8_t rGndReportedOnR;
};
const LowResistanceCase kLowResistanceCases[] = {
    {"tip to ground", {50, kNone, kNone}, false, QXTL_MULTI_EXCESSIVE_LOW_RESISTANCE, 50, kNone, 0},
    {"tip-ring with a receiver off hook",
     {kNone, kNone, 20},
     true,
     QXTL_MULTI_EXCESSIVE_LOW_RESISTANCE | QXTL_MULTI_RECEIVER_OFF_HOOK,
     kNone,
     20,
     1},
    // Shorted leads give one ground resistance, 2 kohm: each leg twice it.
    {"a shorted loop with both legs to ground",
     {4000, 4000, 10},
     false,
     QXTL_MULTI_EXCESSIVE_LOW_RESISTANCE,
     4000,
     10,
     1},
};
using MultiLowResistance = CaseTest<MultiTest, LowResistanceCase>;

TEST_P(MultiLowResistance, TakesOverAndEndsTheTest) {
    const LowResistanceCase &c = GetParam();
    SCOPED_TRACE(c.what);
    Network n = c.n;
    HalfBattery(n);
    LeavesTheBiasRegisters();
    if (c.offHook) Loop(1000, 800);
    // The receiver off-hook test runs on legs above 1 kohm.
    const bool receiverTest = c.rtg == kNone || c.rtg > 1000;
    ASSERT_EQ(RunOnNetwork(n, Start(), 16), QXTL_STATUS_DONE);
    const QxtlMultiTestResultsType &r = R();
    EXPECT_EQ(HighGainRuns(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(r.fltMask, c.fltMask);
    ExpectResistance(r.rtg, c.rtg, "rtg");
    ExpectResistance(r.rtr, c.rtr, "rtr");
    EXPECT_EQ(r.rGndReportedOnR, c.rGndReportedOnR);
    EXPECT_EQ(Steps(QX_TEST_ID_DC_RLOOP).empty(), !receiverTest);
    EXPECT_TRUE(Steps(QX_TEST_ID_3ELE_CAP).empty());
    EXPECT_EQ(Bits(r.ctg), QXTL_CAP_NA_BITS);
    EXPECT_EQ(r.thermalFaultDetected, 0);
    ExpectLineAsFound(false);
}

INSTANTIATE_TEST_SUITE_P(Cases, MultiLowResistance, ::testing::ValuesIn(kLowResistanceCases));

// The very low resistance measurement out of range on its first call (the
// foreign voltages outside its battery window): both its bits, and the test
// concludes at once with the resistances the general runs reported (50 ohm
// to ground a hard fault), nothing of the block's.
TEST_F(MultiTest, VeryLowResistanceOutOfRangeAtOnceKeepsTheGeneralResistances) {
    Network n;
    n.rtg = 50;
    ASSERT_EQ(RunOnNetwork(n, Start(), 16), QXTL_STATUS_DONE);
    EXPECT_EQ(R().fltMask,
              uint32_t{QXTL_MULTI_EXCESSIVE_LOW_RESISTANCE | QXTL_MULTI_RES_OUT_OF_RANGE});
    EXPECT_EQ(Bits(R().rtg), QXTL_HARD_FAULT_BITS);
    EXPECT_EQ(Bits(R().rrt), QXTL_HARD_FAULT_BITS);
    EXPECT_EQ(R().failedStepStatus, 0u);
    EXPECT_TRUE(Steps(QX_TEST_ID_3ELE_CAP).empty());
}

// A receiver off hook on a tip-ring resistance below 3 kohm: no
// capacitance can be measured.
TEST_F(MultiTest, ReceiverOffHookOnALowLoopSkipsTheCapacitances) {
    Network n;
    n.rtr = 1000;
    Loop(1000, 800);
    ASSERT_EQ(RunOnNetwork(n, Start(), 12), QXTL_STATUS_DONE);
    const QxtlMultiTestResultsType &r = R();
    EXPECT_EQ(r.fltMask, uint32_t{QXTL_MULTI_RECEIVER_OFF_HOOK});
    ExpectResistance(r.rtr, 1000, "rtr");
    EXPECT_EQ(Bits(r.ctg), QXTL_CAP_NA_BITS);
    EXPECT_EQ(Bits(r.crg), QXTL_CAP_NA_BITS);
    EXPECT_EQ(Bits(r.ctr), QXTL_CAP_NA_BITS);
    EXPECT_TRUE(Steps(QX_TEST_ID_3ELE_CAP).empty());
    ExpectLineAsFound(false);
}

// ---- errors and thermal faults ----------------------------------------------------

// A step refused by the device ends the test with its status after the
// abort conclude; the channel mask is put back wherever the step fell.
struct FailedStepCase {
    uint32_t step;
    unsigned before;  // answers of the same step that pass first
};
// Each fails with a status that none of the test's steps takes.
const FailedStepCase kFailedStepCases[] = {
    {QX_TEST_ID_IDC, 0},
    {QX_TEST_ID_OPEN_VAC, 1},
    {QX_TEST_ID_OPEN_VDC, 0},
    {QX_TEST_ID_HOOK_STATUS, 0},
};
using MultiFailedStep = CaseTest<MultiTest, FailedStepCase>;

TEST_P(MultiFailedStep, EndsWithItsStatusAndTheLineAsFound) {
    const FailedStepCase &c = GetParam();
    SCOPED_TRACE(c.step);
    for (unsigned k = 0; k < c.before; ++k) QueueStep(c.step, 0);
    QueueStep(c.step, QX_TEST_STATUS_TIMEOUT);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, uint32_t{QX_TEST_STATUS_TIMEOUT});
    EXPECT_EQ(results_.area.error.thermalFaultDetected, 0);
    const auto conclude = Steps(QX_TEST_ID_CONCLUDE);
    ASSERT_EQ(conclude.size(), 1u);
    EXPECT_EQ(conclude[0].data,
              std::vector<uint8_t>(testConcludeAbortParams, testConcludeAbortParams + 4));
    EXPECT_EQ(heap_.thermalFaultDelivery, 0);
    ExpectLineAsFound(false);
}

INSTANTIATE_TEST_SUITE_P(Cases, MultiFailedStep, ::testing::ValuesIn(kFailedStepCases));

// A thermal fault during the voltages is passed over; one between the
// resistance runs (here while the hook status is read) disconnects the
// line and hands over to the very low resistance measurement.
TEST_F(MultiTest, ThermalFaultBetweenTheResistanceRunsTakesTheVeryLowResistanceWay) {
    Network n;
    HalfBattery(n);
    LeavesTheBiasRegisters();
    QueueStepAfterFault(QX_TEST_ID_OPEN_VAC, 0, true);
    QueueStepAfterFault(QX_TEST_ID_HOOK_STATUS, 0, true);
    ASSERT_EQ(RunOnNetwork(n, Start(), 16), QXTL_STATUS_DONE);
    const QxtlMultiTestResultsType &r = R();
    EXPECT_EQ(r.thermalFaultDetected, 1);
    EXPECT_EQ(r.fltMask, uint32_t{QXTL_MULTI_EXCESSIVE_LOW_RESISTANCE});
    EXPECT_EQ(Steps(QX_TEST_ID_OPEN_VAC).size(), 2u);
    EXPECT_TRUE(HighGainRuns().empty() || !HighGainRuns()[0]);
    EXPECT_EQ(devstub::CallsOf("QxGetLoopCond").size(), 1u);
    EXPECT_EQ(heap_.thermalFaultDelivery, 0);
    ExpectLineAsFound(false);
}

// A thermal fault in the capacitance step (at 28 dB here) concludes the
// test mode with the abort record, prepares it again, disconnects the line
// and measures once more at 10 Hz; a second one in that retest ends the
// test there, the thermal fault reported and no capacitance computed.
struct CapThermalCase {
    unsigned faults;
    uint8_t thermal;
    uint32_t capBits;  // ctg's bits: QXTL_CAP_NA_BITS, or 0 for a value
};
const CapThermalCase kCapThermalCases[] = {{1, 0, 0}, {2, 1, QXTL_CAP_NA_BITS}};
using MultiCapThermal = CaseTest<MultiTest, CapThermalCase>;

TEST_P(MultiCapThermal, ConcludesPreparesAgainAndRetestsOnce) {
    const CapThermalCase &c = GetParam();
    SCOPED_TRACE(c.faults);
    for (unsigned k = 0; k < c.faults; ++k) QueueStepAfterFault(QX_TEST_ID_3ELE_CAP, 0, true);
    ASSERT_EQ(RunOnNetwork(Network{}, Start(), 12), QXTL_STATUS_DONE);
    EXPECT_EQ(R().thermalFaultDetected, c.thermal);
    if (c.capBits != 0) {
        EXPECT_EQ(Bits(R().ctg), c.capBits);
    }
    const auto cap = Steps(QX_TEST_ID_3ELE_CAP);
    ASSERT_EQ(cap.size(), 2u);
    const auto freq = [](const devstub::Call &call) { return call.data[6] | (call.data[7] << 8); };
    EXPECT_EQ(freq(cap[0]), 70);
    EXPECT_EQ(freq(cap[1]), 10);
    const auto conclude = Steps(QX_TEST_ID_CONCLUDE);
    ASSERT_EQ(conclude.size(), 2u);
    const std::vector<uint8_t> abort(testConcludeAbortParams, testConcludeAbortParams + 4);
    EXPECT_EQ(conclude[0].data, abort);
    EXPECT_EQ(conclude[1].data == abort, c.faults == 2);
    EXPECT_EQ(Steps(QX_TEST_ID_PREPARE).size(), 2u);
    EXPECT_EQ(heap_.thermalFaultDelivery, 0);
    ExpectLineAsFound(false);
}

INSTANTIATE_TEST_SUITE_P(Cases, MultiCapThermal, ::testing::ValuesIn(kCapThermalCases));

// ---- abort ----------------------------------------------------------------------

// Voltages beyond range on both leads (every gain step), the resistance
// runs at both gains and the receiver off-hook test: aborted at each event
// of the run. The very low resistance measurement leaves the IntrTest
// bias registers as it last wrote them; it does not run here.
TEST_F(MultiTest, EveryAbortLeavesTheLineAsFound) {
    Network n;
    n.rtr = 1000;
    const auto start = [](MultiBench &b) {
        b.Queue(QX_TEST_ID_OPEN_VAC, {{30000, 0}, {0, kBeyond}, {1000, 0}, {0, kBeyond}});
        b.Queue(QX_TEST_ID_OPEN_VDC, {{32000, 0}, {-32000, 0}, {100, 0}, {0, kBeyond}});
        b.Loop(1000, 800);
        return b.Start();
    };
    for (unsigned k = 0;; ++k) {
        SCOPED_TRACE(k);
        MultiBench b;
        const QxtlStatusType st = b.AbortOnNetworkAfter(n, k, start(b));
        b.ExpectLineAsFound(false);
        if (st == QXTL_STATUS_DONE) {
            EXPECT_GT(k, 40u);
            EXPECT_EQ(b.R().fltMask, uint32_t{QXTL_MULTI_RECEIVER_OFF_HOOK |
                                              QXTL_MULTI_EXCESSIVE_RING_DC_VOLTAGE});
            break;
        }
        ASSERT_EQ(st, QXTL_STATUS_ABORTED);
    }
}

}  // namespace
}  // namespace brixtest_tests
