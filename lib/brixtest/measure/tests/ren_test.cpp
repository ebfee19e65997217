// Ringer equivalence number (tests 7 and 15): the drive amplitude, the
// regular, electronic and phase ways' arithmetic, the pulse limited to the
// battery headroom, refused arguments, the error endings top level and
// nested, and the device left as found.
#include <cmath>
#include <complex>

#include "dc_fixture.h"

namespace brixtest_tests {
namespace {

// DcBench: iScaleImt 1 A, rFeed + 18 = 50 ohm, no connection or injection
// resistance, cVFeed 0; the default record's cAB is the topology's
// cSplitter.
constexpr float kK1 = 3.2425931e-5f, kK2 = 3.2425924e-5f;
constexpr double kPi = 3.141592653589793;

class RenBench : public DcBench {
  public:
    RenBench() {
        // Loop conditions: high battery -47.998 V (code -7864).
        devstub::Reply lc;
        lc.data = U32Bytes(
            {0, 0, static_cast<uint32_t>(static_cast<uint16_t>(kHighBatteryCode)) << 16, 0, 0, 0});
        devstub::QueueLoopCondAnswer(lc);
    }
    QxtlStatusType StartRen(uint32_t type, float vTest) {
        renIn_ = {type, vTest};
        return Run(QXTL_TID_REN, nullptr, &renIn_);
    }
    QxtlStatusType StartRenPhase(float vTest, float rtr, float rLoop,
                                 BrixCalCoeffs *cal = nullptr) {
        phaseIn_ = {vTest, rtr, rLoop};
        return Run(QXTL_TID_REN_PHASE, cal, &phaseIn_);
    }
    // The answer of a 20 Hz step: metallic and longitudinal current codes,
    // and the phase in tenths of a degree.
    void Drive(uint32_t step, int imt, int ilg, int phase = 0) {
        QueueStep(step, 0, Le16({imt, ilg, phase, 0, 0, 0, 0, 0}));
    }
    void Pulse(int first, int second) {
        QueueStep(QX_TEST_ID_ALT_REN, 0, Le16({first, second, 0, 0, 0, 0, 0, 0}));
    }
    static int16_t Amplitude(const devstub::Call &c) {
        return static_cast<int16_t>(c.data[4] | c.data[5] << 8);
    }
    const QxtlRenResultsType &Ren() const {
        return *reinterpret_cast<const QxtlRenResultsType *>(results_.area.bytes);
    }
    const QxtlRenPhaseResultsType &Phase() const {
        return *reinterpret_cast<const QxtlRenPhaseResultsType *>(results_.area.bytes);
    }
    std::vector<uint32_t> BatterySelections() const {
        std::vector<uint32_t> out;
        for (const auto &c : Steps(QX_TEST_ID_SET_BATTERIES)) out.push_back(c.data[0]);
        return out;
    }
    QxtlRenInputType renIn_{};
    QxtlRenPhaseInputType phaseIn_{};
};
using RenTest = BenchTest<RenBench>;

// ---- the regular way --------------------------------------------------------

struct RegularCase {
    const char *what;
    float vTest;
    int imt, ilg;
    int16_t amplitude;
    uint8_t degraded;
};
const RegularCase kRegularCases[] = {
    // 12 V RMS: 12 x sqrt(2) x 1.0000205 x 32768 / 150 = 3707.27.
    {"12 V", 12.0f, 52, 0, 3707, 0},
    // A longitudinal current of exactly a quarter of the metallic one is
    // not degraded: 130 x 0.1 = 0.25 x 52 codes.
    {"a quarter longitudinal", 12.0f, 52, 130, 3707, 0},
    {"more than a quarter", 12.0f, 52, 131, 3707, 1},
    // From about 106 V RMS the code saturates, the impedance still formed
    // with vTest.
    {"150 V", 150.0f, 650, 0, 32767, 0},
    {"0 stands for 150 V", 0.0f, 650, 0, 32767, 0},
};
using RegularWay = CaseTest<RenTest, RegularCase>;

TEST_P(RegularWay, Case) {
    const RegularCase &c = GetParam();
    SCOPED_TRACE(c.what);
    Drive(QX_TEST_ID_AC_RLOOP, c.imt, c.ilg);
    ASSERT_EQ(Drain(StartRen(QXTL_REN_REGULAR_PHNE_TEST, c.vTest)), QXTL_STATUS_DONE);
    const auto drive = Steps(QX_TEST_ID_AC_RLOOP);
    ASSERT_EQ(drive.size(), 1u);
    // flag 0, 20 Hz, the amplitude, no offset, 799 and 400 samples.
    const int16_t a = c.amplitude;
    EXPECT_EQ(drive[0].data, std::vector<uint8_t>({0, 0, 20, 0, static_cast<uint8_t>(a & 0xFF),
                                                   static_cast<uint8_t>((a >> 8) & 0xFF), 0, 0,
                                                   0x1F, 3, 0x90, 1}));
    // The boost battery around the step.
    EXPECT_EQ(BatterySelections(), std::vector<uint32_t>({QX_BATT_MODE_EN, QX_BATT_MODE_DIS}));
    const float vTest = c.vTest == 0.0f ? 150.0f : c.vTest;
    const float i = c.imt * kK1 * 1.0f;
    const float z = static_cast<float>(static_cast<double>(vTest / i) - 2.0 * 50.0);
    EXPECT_EQ(Ren().measuredZload, z);
    EXPECT_EQ(Ren().ren, 7000.0f / z);
    EXPECT_EQ(Ren().measuredCap, 0.0f);
    EXPECT_EQ(Ren().degradedByCmc, c.degraded);
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(Ren, RegularWay, ::testing::ValuesIn(kRegularCases));

TEST_F(RenTest, RegularWayWithoutCurrentIsAnOpenLoop) {
    Drive(QX_TEST_ID_AC_RLOOP, 0, 0);
    ASSERT_EQ(Drain(StartRen(QXTL_REN_REGULAR_PHNE_TEST, 12.0f)), QXTL_STATUS_DONE);
    EXPECT_EQ(Bits(Ren().ren), QXTL_OPEN_CIRCUIT_BITS);
    EXPECT_EQ(Bits(Ren().measuredZload), QXTL_OPEN_CIRCUIT_BITS);
}

// The series resistances of the topology: the feed and the device's 18
// ohm, and the connection and injection resistances, unless the topology
// is of the earlier layout.
TEST_F(RenTest, ImpedanceTakesTheTestPathOut) {
    topo_.rFeed = 50.0f;
    topo_.rConnect = 10.0f;
    topo_.rInject = 1000.0f;
    for (uint32_t version : {BRIX_TOPOLOGY_VERSION, BRIX_TOPOLOGY_VERSION_OLD}) {
        SCOPED_TRACE(version);
        topo_.versionID = version;
        Drive(QX_TEST_ID_AC_RLOOP, 40, 0);
        ASSERT_EQ(Drain(StartRen(QXTL_REN_REGULAR_PHNE_TEST, 12.0f)), QXTL_STATUS_DONE);
        const double series = version == BRIX_TOPOLOGY_VERSION ? 2.0 * 1010.0 : 0.0;
        const float i = 40 * kK1;
        EXPECT_EQ(Ren().measuredZload,
                  static_cast<float>(static_cast<double>(12.0f / i) - 2.0 * 68.0 - series));
    }
}

// ---- the electronic way -------------------------------------------------------

struct ElectronicCase {
    const char *what;
    float vTest;
    int first, second;
    float vDrive;
};
// High battery -47.998 V, no adjustment, DC parameter word 0: the centre of
// the line at -23.999 V, the headroom 5.3999 V, the pulse at most 37.198 V.
const float kLimit = [] {
    const float vMid = static_cast<float>(
        static_cast<double>(static_cast<float>(-7864 * 200.0 / 300.0)) * 150.0 / 32768.0);
    const float hr = static_cast<float>(3.0 + 0.05 * static_cast<double>(7864 * 200.0f / 32768.0f));
    return 2.0f * (-hr - vMid);
}();
const ElectronicCase kElectronicCases[] = {
    {"8 V", 8.0f, 120, -20, 8.0f},
    {"150 V is limited", 150.0f, 400, 0, kLimit},
    // The difference of the two codes is 16 bits: 30000 - (-30000) wraps
    // to -5536.
    {"codes far apart", 8.0f, 30000, -30000, 8.0f},
};
using ElectronicWay = CaseTest<RenTest, ElectronicCase>;

TEST_P(ElectronicWay, Case) {
    const ElectronicCase &c = GetParam();
    SCOPED_TRACE(c.what);
    Pulse(c.first, c.second);
    ASSERT_EQ(Drain(StartRen(QXTL_REN_ELECTRONIC_PHNE_TEST, c.vTest)), QXTL_STATUS_DONE);
    EXPECT_NEAR(kLimit, 37.198f, 0.001f);
    EXPECT_EQ(BatterySelections(), std::vector<uint32_t>({QX_BATT_MODE_DIS}));
    const auto pulse = Steps(QX_TEST_ID_ALT_REN);
    ASSERT_EQ(pulse.size(), 1u);
    // 1599 samples (0.2 s), the pulse height's code.
    const int16_t code = ConvertFloatToInt16(c.vDrive * 32768.0f / 150.0f);
    EXPECT_EQ(pulse[0].data, std::vector<uint8_t>({0x3F, 6, static_cast<uint8_t>(code & 0xFF),
                                                   static_cast<uint8_t>((code >> 8) & 0xFF)}));
    const int16_t dI = static_cast<int16_t>(c.first - c.second);
    const float i = dI * 1.0f / 32768.0f;
    const float cap =
        static_cast<float>(static_cast<double>(i) * 0.2 / c.vDrive - static_cast<double>(1.5e-8f));
    EXPECT_EQ(Ren().measuredCap, cap);
    EXPECT_EQ(Ren().ren, cap / 4.5e-7f);
    EXPECT_EQ(Bits(Ren().measuredZload), QXTL_NOT_MEASURED_BITS);
    EXPECT_EQ(Ren().degradedByCmc, 0);
    EXPECT_TRUE(Steps(QX_TEST_ID_AC_RLOOP).empty());
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(Ren, ElectronicWay, ::testing::ValuesIn(kElectronicCases));

TEST_F(RenTest, ArgumentsOutOfRangeAreRefused) {
    const std::pair<uint32_t, float> bad[] = {{2, 12.0f}, {0, -1.0f}, {1, 150.1f}, {0, NAN}};
    for (const auto &[type, v] : bad) {
        devstub::ClearCalls();
        EXPECT_EQ(StartRen(type, v), QXTL_STATUS_ERROR_INVALID_ARG);
        EXPECT_TRUE(devstub::CallsOf("QxTestLine").empty());
    }
}

struct RenErrorCase {
    const char *what;
    bool thermal;  // a thermal fault with the step's answer, else the step is refused
    uint32_t errorCode;
    uint8_t thermalFault;
};
const RenErrorCase kRenErrorCases[] = {
    {"refused step", false, QX_TEST_STATUS_INTERNAL_ERROR, 0},
    {"thermal fault", true, QX_TEST_STATUS_ABORTED, 1},
};

devstub::Reply FailingStep(const RenErrorCase &c) {
    devstub::Reply r;
    r.testStatus = c.thermal ? QX_TEST_STATUS_SUCCESS : QX_TEST_STATUS_INTERNAL_ERROR;
    r.data = std::vector<uint8_t>(16, 0);
    if (c.thermal) r.faultBefore = QX_LINE_EVID_THERM_FLT;
    return r;
}

using RenErrorEnding = CaseTest<RenTest, RenErrorCase>;

// At top level: the mask put back, the abort conclude, the error.
TEST_P(RenErrorEnding, AtTopLevel) {
    const RenErrorCase &c = GetParam();
    SCOPED_TRACE(c.what);
    devstub::QueueTestAnswer(QX_TEST_ID_AC_RLOOP, FailingStep(c));
    ASSERT_EQ(Drain(StartRen(QXTL_REN_REGULAR_PHNE_TEST, 12.0f)), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, c.errorCode);
    EXPECT_EQ(results_.area.error.thermalFaultDetected, c.thermalFault);
    const auto concludes = Steps(QX_TEST_ID_CONCLUDE);
    ASSERT_EQ(concludes.size(), 1u);
    EXPECT_EQ(concludes[0].data, std::vector<uint8_t>({1, 0, 0, 0}));
    EXPECT_EQ(Steps(QX_TEST_ID_PREPARE).size(), 1u);
    ExpectLineAsFound();
}

// Nested: the abort conclude, then the device prepared again for the
// parent, then the error; the event mask is the parent's.
TEST_P(RenErrorEnding, Nested) {
    const RenErrorCase &c = GetParam();
    SCOPED_TRACE(c.what);
    devstub::QueueTestAnswer(QX_TEST_ID_ALT_REN, FailingStep(c));
    ASSERT_EQ(
        RunNested([&] { return QxtlRenVariableInit(&ctx_, QXTL_REN_ELECTRONIC_PHNE_TEST, 8); },
                  QxtlRenHandler),
        QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, c.errorCode);
    EXPECT_EQ(results_.area.error.thermalFaultDetected, c.thermalFault);
    std::vector<std::string> ending;
    for (const auto &call : devstub::CallsOf("QxTestLine"))
        if (call.args[0] == QX_TEST_ID_CONCLUDE || call.args[0] == QX_TEST_ID_PREPARE)
            ending.push_back(std::to_string(call.args[0]) + ":" + std::to_string(call.data[0]));
    EXPECT_EQ(ending, std::vector<std::string>({"1:1", "0:1"}));
    EXPECT_TRUE(devstub::CallsOf("QxGetOption").empty());
}
INSTANTIATE_TEST_SUITE_P(Ren, RenErrorEnding, ::testing::ValuesIn(kRenErrorCases));

// Nested, the block ends with its last step's completion: no event mask of
// its own, no conclude.
TEST_F(RenTest, NestedRunEndsWithoutConcluding) {
    Drive(QX_TEST_ID_AC_RLOOP, 52, 0);
    ASSERT_EQ(RunNested([&] { return QxtlRenVariableInit(&ctx_, QXTL_REN_REGULAR_PHNE_TEST, 12); },
                        QxtlRenHandler),
              QXTL_NESTED_TEST_DONE);
    EXPECT_TRUE(Steps(QX_TEST_ID_CONCLUDE).empty());
    EXPECT_TRUE(Steps(QX_TEST_ID_PREPARE).empty());
    EXPECT_TRUE(devstub::CallsOf("QxGetOption").empty());
    EXPECT_EQ(Ren().ren,
              7000.0f / static_cast<float>(static_cast<double>(12.0f / (52 * kK1)) - 100.0));
}

TEST_F(RenTest, RefusedConcludeIsSentOnceMoreThenReported) {
    Drive(QX_TEST_ID_AC_RLOOP, 52, 0);
    ExpectRefusedConcludeSentTwiceThenReported(
        [&] { return StartRen(QXTL_REN_REGULAR_PHNE_TEST, 12.0f); });
}

// The conclude's answer is taken as the steps' are.
TEST(Ren, TheConcludeIsTakenWithTheStepsStatuses) {
    for (uint32_t status :
         {QX_TEST_STATUS_LINE_NOT_READY, QX_TEST_STATUS_TESTING, QX_TEST_STATUS_ABORTED}) {
        RenBench t;
        t.Drive(QX_TEST_ID_AC_RLOOP, 52, 0);
        t.ExpectConcludeAnswerTaken([&] { return t.StartRen(QXTL_REN_REGULAR_PHNE_TEST, 12.0f); },
                                    status);
    }
}

TEST(Ren, AbortAtAnyEventLeavesTheDeviceAsFound) {
    // prepare, mask read, batteries, loop conditions, two registers, pulse,
    // conclude
    ExpectEveryAbortLeavesLineAsFound<RenBench>(9, [](RenBench &t) {
        t.Pulse(100, 0);
        return t.StartRen(QXTL_REN_ELECTRONIC_PHNE_TEST, 8.0f);
    });
}

// ---- the phase test -------------------------------------------------------------

// The ladder of the phase test worked in double precision: the loop seen
// through the feed, the tip-ring capacitance, the series pair, the tip-ring
// resistance and the loop resistance taken out in turn.
struct Ladder {
    double zren, phase;
};
Ladder Solve(double vTest, double i, double phaseDeg, double cAB, double rtr, double rLoop) {
    using C = std::complex<double>;
    const C z1 = std::polar(vTest / i, phaseDeg * kPi / 180.0) - 100.0;
    C y = 1.0 / z1 - C(0, 2 * kPi * 20 * cAB);
    C z = 1.0 / y;
    y = 1.0 / z;
    if (rtr != 0) y -= 1.0 / rtr;
    z = 1.0 / y - rLoop;
    return {std::abs(z), std::arg(z) * 180.0 / kPi};
}

struct PhaseCase {
    const char *what;
    int imt, phaseCode;
    float cAB, rtr, rLoop;
};
const PhaseCase kPhaseCases[] = {
    // Nothing to take out but the feed: vTest / I - 100 ohm, phase 0.
    {"resistive", 52, 0, 0.0f, QXTL_OPEN_CIRCUIT, 0.0f},
    {"capacitive with everything taken out", 52, -450, 1e-6f, 10000.0f, 300.0f},
    {"inductive", 80, 300, 0.0f, QXTL_OPEN_CIRCUIT, 100.0f},
};
using PhaseWay = CaseTest<RenTest, PhaseCase>;

TEST_P(PhaseWay, Case) {
    const PhaseCase &c = GetParam();
    SCOPED_TRACE(c.what);
    BrixCalCoeffs cal = Calibrated();
    cal.calibrated = 0;  // taken as it is: no calibration-first start
    cal.onlyEmiCapsCalibrated = 1;
    cal.cAB = c.cAB;
    Drive(QX_TEST_ID_AC_RLOOP_PHASE, c.imt, 0, c.phaseCode);
    ASSERT_EQ(Drain(StartRenPhase(12.0f, c.rtr, c.rLoop, &cal)), QXTL_STATUS_DONE);
    // The same drive as test 7's, but its step returns the phase.
    const auto drive = Steps(QX_TEST_ID_AC_RLOOP_PHASE);
    ASSERT_EQ(drive.size(), 1u);
    EXPECT_EQ(Amplitude(drive[0]), 3707);
    EXPECT_EQ(BatterySelections(), std::vector<uint32_t>({QX_BATT_MODE_EN, QX_BATT_MODE_DIS}));
    const Ladder want = Solve(12.0, c.imt * static_cast<double>(kK2), c.phaseCode / 10.0, c.cAB,
                              c.rtr == QXTL_OPEN_CIRCUIT ? 0.0 : c.rtr, c.rLoop);
    EXPECT_NEAR(Phase().measuredZren, want.zren, want.zren * 2e-6);
    EXPECT_NEAR(Phase().phase, want.phase, 1e-4);
    EXPECT_EQ(Phase().ren, 7000.0f / Phase().measuredZren);
    EXPECT_EQ(Phase().degradedByCmc, 0);
    if (c.phaseCode == 0) {
        EXPECT_EQ(Phase().phase, 0.0f);
    }
    // No event mask changed, the test concludes.
    EXPECT_TRUE(devstub::CallsOf("QxGetOption").empty());
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(RenPhase, PhaseWay, ::testing::ValuesIn(kPhaseCases));

TEST_F(RenTest, PhaseWayWithoutCurrentIsAnOpenLoop) {
    Drive(QX_TEST_ID_AC_RLOOP_PHASE, 0, 40, 100);
    ASSERT_EQ(Drain(StartRenPhase(12.0f, QXTL_OPEN_CIRCUIT, 0)), QXTL_STATUS_DONE);
    EXPECT_EQ(Bits(Phase().ren), QXTL_OPEN_CIRCUIT_BITS);
    EXPECT_EQ(Bits(Phase().measuredZren), QXTL_OPEN_CIRCUIT_BITS);
    EXPECT_EQ(Phase().phase, 0.0f);
    // Any longitudinal current is more than a quarter of none.
    EXPECT_EQ(Phase().degradedByCmc, 1);
}

using PhaseErrorEnding = CaseTest<RenTest, RenErrorCase>;

// The line disconnected, the abort conclude, the error.
TEST_P(PhaseErrorEnding, Case) {
    const RenErrorCase &c = GetParam();
    SCOPED_TRACE(c.what);
    devstub::QueueTestAnswer(QX_TEST_ID_AC_RLOOP_PHASE, FailingStep(c));
    ASSERT_EQ(Drain(StartRenPhase(12.0f, QXTL_OPEN_CIRCUIT, 0)), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, c.errorCode);
    EXPECT_EQ(results_.area.error.thermalFaultDetected, c.thermalFault);
    const auto concludes = Steps(QX_TEST_ID_CONCLUDE);
    ASSERT_EQ(concludes.size(), 1u);
    EXPECT_EQ(concludes[0].data, std::vector<uint8_t>({1, 0, 0, 0}));
    ExpectLineLeft(QX_LINE_DISCONNECT);
}
INSTANTIATE_TEST_SUITE_P(RenPhase, PhaseErrorEnding, ::testing::ValuesIn(kRenErrorCases));

TEST(RenPhase, AbortAtAnyEventLeavesTheDeviceAsFound) {
    // prepare, batteries, drive, batteries, conclude
    ExpectEveryAbortLeavesLineAsFound<RenBench>(6, [](RenBench &t) {
        t.Drive(QX_TEST_ID_AC_RLOOP_PHASE, 52, 0, -300);
        return t.StartRenPhase(12.0f, QXTL_OPEN_CIRCUIT, 0);
    });
}

}  // namespace
}  // namespace brixtest_tests
