// Monitor IV (test 13, the MonitorIv block) and line voltages (test 306):
// the reading's arithmetic for every quantity, the step's record, the line
// states that allow a reading, refused arguments, the error endings top
// level and nested, and the device left as found.
#include <cmath>

#include "dc_fixture.h"

namespace brixtest_tests {
namespace {

// DcBench's scales: 400 V for every voltage, 1 A for the metallic current.
constexpr float kVolt = 400.0f / 32768.0f;

class MonitorBench : public DcBench {
  public:
    QxtlStatusType StartMonitor(float stlTime, float intTime, uint32_t type, uint32_t meas) {
        in_ = {stlTime, intTime, type, meas};
        return Run(QXTL_TID_MONITOR_IV, nullptr, &in_);
    }
    QxtlStatusType StartLineVoltages() { return Run(QXTL_TID_LINE_VOLTAGES, nullptr, &in_); }
    void Reading(int code, uint32_t status = QX_TEST_STATUS_SUCCESS) {
        QueueStep(QX_TEST_ID_MONITOR_IV, status, Le16({code, 0, 0, 0, 0, 0, 0, 0}));
    }
    void SetLineState(uint32_t lineState) {
        devstub::LineSettings s = devstub::Settings(kExt);
        s.lineState = lineState;
        devstub::SetSettings(kExt, s);
        before_ = devstub::Settings(kExt);
    }
    const QxtlMonitorIvTestResultsType &Res() const {
        return *reinterpret_cast<const QxtlMonitorIvTestResultsType *>(results_.area.bytes);
    }
    const QxtlGetLineVoltageResultsType &LineV() const {
        return *reinterpret_cast<const QxtlGetLineVoltageResultsType *>(results_.area.bytes);
    }
    std::vector<uint8_t> PrepareArguments() const {
        std::vector<uint8_t> out;
        for (const auto &c : Steps(QX_TEST_ID_PREPARE)) out.push_back(c.data.at(0));
        return out;
    }
    QxtlMonitorIvTestInputType in_{};
};
using MonitorTest = BenchTest<MonitorBench>;

constexpr float kNoV = QXTL_VOLTAGE_NOT_MEASURED;

struct ReadingCase {
    const char *what;
    uint32_t type, meas;
    int code;
    uint32_t status;
    float vOut, iOut;
    uint8_t saturated;
};
const ReadingCase kReadingCases[] = {
    {"tip", QXTL_TYPE_DC, QXTL_MEAS_VA, 1000, 0, 1000 * kVolt, kNoV, 0},
    {"ring", QXTL_TYPE_DC_NOFILT, QXTL_MEAS_VB, -3932, 0, -3932 * kVolt, kNoV, 0},
    {"tip to ring", QXTL_TYPE_DC, QXTL_MEAS_VAB, 2000, 0, 2000 * kVolt, kNoV, 0},
    // iScaleImt 1 A: 820 / 32768.
    {"metallic current", QXTL_TYPE_DC, QXTL_MEAS_IMT, 820, 0, kNoV, 820.0f / 32768.0f, 0},
    // 0.1 A full scale, in double precision.
    {"longitudinal current", QXTL_TYPE_DC, QXTL_MEAS_ILG, 33, 0, kNoV,
     static_cast<float>(33 * 0.1 / 32768.0), 0},
    // An AC reading is unsigned: -1 stands for 65535.
    {"AC tip", QXTL_TYPE_AC, QXTL_MEAS_VA, -1, 0, 65535 * kVolt, kNoV, 0},
    {"AC current", QXTL_TYPE_AC_NOFILT, QXTL_MEAS_IMT, -32768, 0, kNoV, 32768.0f / 32768.0f, 0},
    // A DC reading stays signed.
    {"DC tip below ground", QXTL_TYPE_DC, QXTL_MEAS_VA, -1, 0, -1 * kVolt, kNoV, 0},
    // Out of range: no value.
    {"saturated", QXTL_TYPE_DC, QXTL_MEAS_VA, 32767, QX_TEST_STATUS_VOUT_OOR, kNoV, kNoV, 1},
    // Not ready and aborted are taken like success.
    {"line not ready", QXTL_TYPE_DC, QXTL_MEAS_VB, 100, QX_TEST_STATUS_LINE_NOT_READY, 100 * kVolt,
     kNoV, 0},
};
using ReadingOfEachQuantity = CaseTest<MonitorTest, ReadingCase>;

TEST_P(ReadingOfEachQuantity, Case) {
    const ReadingCase &c = GetParam();
    SCOPED_TRACE(c.what);
    Reading(c.code, c.status);
    ASSERT_EQ(Drain(StartMonitor(0.05f, 0.1f, c.type, c.meas)), QXTL_STATUS_DONE);
    EXPECT_EQ(Bits(Res().vOut), Bits(c.vOut));
    EXPECT_EQ(Bits(Res().iOut), Bits(c.iOut));
    EXPECT_EQ(Res().saturationDetected, c.saturated);
    EXPECT_EQ(Res().invalidLineState, 0);
    // Prepared with argument 0, 100 settling and 199 integration samples
    // at 2000 per second, the filter off for the NOFILT types.
    EXPECT_EQ(PrepareArguments(), std::vector<uint8_t>({0}));
    const uint8_t noFilter = c.type == QXTL_TYPE_DC_NOFILT || c.type == QXTL_TYPE_AC_NOFILT;
    const uint32_t stepType = c.type >= QXTL_TYPE_AC ? QX_TEST_TYPE_AC : QX_TEST_TYPE_DC;
    std::vector<uint8_t> record = {noFilter, 0, 199, 0, 100, 0, 0, 0};
    for (uint8_t b : U32Bytes({stepType, c.meas})) record.push_back(b);
    EXPECT_EQ(Steps(QX_TEST_ID_MONITOR_IV).at(0).data, record);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
    // It only reads the event mask: nothing to put back.
    EXPECT_TRUE(devstub::CallsOf("QxSetOption").empty());
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(Monitor, ReadingOfEachQuantity, ::testing::ValuesIn(kReadingCases));

TEST_F(MonitorTest, TimesOfZeroGiveZeroSamples) {
    Reading(0);
    ASSERT_EQ(Drain(StartMonitor(0, 0, QXTL_TYPE_DC, QXTL_MEAS_VA)), QXTL_STATUS_DONE);
    const std::vector<uint8_t> data = Steps(QX_TEST_ID_MONITOR_IV).at(0).data;
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 2, data.begin() + 6),
              std::vector<uint8_t>({0, 0, 0, 0}));
}

struct GateCase {
    const char *what;
    uint32_t meas, lineState;
    bool ringConfigRead;
    uint8_t ringConfigByte6;
    bool measured;
};
const GateCase kGateCases[] = {
    {"voltage, line disabled", QXTL_MEAS_VA, QX_LINE_DISABLED, false, 0, false},
    {"voltage, line disconnected", QXTL_MEAS_VAB, QX_LINE_DISCONNECT, false, 0, true},
    {"voltage, ringing", QXTL_MEAS_VB, QX_LINE_RINGING, false, 0, true},
    {"metallic current, line disconnected", QXTL_MEAS_IMT, QX_LINE_DISCONNECT, false, 0, false},
    {"metallic current, tip open", QXTL_MEAS_IMT, QX_LINE_TIP_OPEN, false, 0, false},
    {"metallic current, ring open", QXTL_MEAS_IMT, QX_LINE_RING_OPEN, false, 0, false},
    {"longitudinal current, tip open", QXTL_MEAS_ILG, QX_LINE_TIP_OPEN, false, 0, true},
    {"longitudinal current, line disabled", QXTL_MEAS_ILG, QX_LINE_DISABLED, false, 0, false},
    // Ringing: the ringing configuration decides.
    {"metallic current, ringing", QXTL_MEAS_IMT, QX_LINE_RINGING_POLREV, true, 0x02, true},
    {"metallic current, ringing, bit 0 set", QXTL_MEAS_IMT, QX_LINE_RINGING, true, 0x03, false},
    {"longitudinal current, ringing, bit 0 set", QXTL_MEAS_ILG, QX_LINE_RINGING, true, 0x01, false},
    {"metallic current, feeding", QXTL_MEAS_IMT, QX_LINE_ACTIVE, false, 0, true},
};
using LineStateAllowsTheReading = CaseTest<MonitorTest, GateCase>;

TEST_P(LineStateAllowsTheReading, Case) {
    const GateCase &c = GetParam();
    SCOPED_TRACE(c.what);
    SetLineState(c.lineState);
    devstub::Reply config;
    config.words =
        std::vector<uint16_t>({0, 0, 0, static_cast<uint16_t>(c.ringConfigByte6 << 8), 0, 0});
    devstub::QueueLowLevelAnswer(0x24, config);
    Reading(500);
    ASSERT_EQ(Drain(StartMonitor(0.05f, 0.1f, QXTL_TYPE_DC, c.meas)), QXTL_STATUS_DONE);
    const bool configRead = !devstub::CallsOf("QxLowLevelCmd16").empty();
    EXPECT_EQ(configRead, c.ringConfigRead);
    EXPECT_EQ(Res().invalidLineState, c.measured ? 0 : 1);
    EXPECT_EQ(Steps(QX_TEST_ID_MONITOR_IV).size(), c.measured ? 1u : 0u);
    // Without a reading the device is neither prepared nor concluded.
    EXPECT_EQ(Steps(QX_TEST_ID_PREPARE).size(), c.measured ? 1u : 0u);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), c.measured ? 1u : 0u);
    if (!c.measured) {
        EXPECT_EQ(Bits(Res().vOut), Bits(kNoV));
        EXPECT_EQ(Bits(Res().iOut), Bits(kNoV));
    }
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(Monitor, LineStateAllowsTheReading, ::testing::ValuesIn(kGateCases));

TEST_F(MonitorTest, ArgumentsOutOfRangeAreRefusedBeforeTheDeviceIsAsked) {
    const struct {
        float stl, in;
        uint32_t type, meas;
    } bad[] = {{-0.01f, 0.1f, 0, 0},
               {0.1f, 8.01f, 0, 0},
               {NAN, 0.1f, 0, 0},
               {0.1f, 0.1f, 4, 0},
               {0.1f, 0.1f, 0, 5}};
    for (const auto &b : bad) {
        devstub::ClearCalls();
        EXPECT_EQ(StartMonitor(b.stl, b.in, b.type, b.meas), QXTL_STATUS_ERROR_INVALID_ARG);
        EXPECT_TRUE(devstub::CallsOf("QxGetOption").empty());
        EXPECT_TRUE(devstub::CallsOf("QxTestLine").empty());
    }
    EXPECT_EQ(StartMonitor(8.0f, 8.0f, QXTL_TYPE_AC_NOFILT, QXTL_MEAS_ILG), QXTL_STATUS_RUNNING);
}

TEST_F(MonitorTest, RefusedReadingConcludesAndReportsItsStatus) {
    Reading(0, QX_TEST_STATUS_INTERNAL_ERROR);
    ASSERT_EQ(Drain(StartMonitor(0.05f, 0.1f, QXTL_TYPE_DC, QXTL_MEAS_VA)),
              QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, uint32_t(QX_TEST_STATUS_INTERNAL_ERROR));
    EXPECT_EQ(results_.area.error.thermalFaultDetected, 0);
    const auto concludes = Steps(QX_TEST_ID_CONCLUDE);
    ASSERT_EQ(concludes.size(), 1u);
    EXPECT_EQ(concludes[0].data, std::vector<uint8_t>({1, 0, 0, 0}));
    EXPECT_EQ(PrepareArguments(), std::vector<uint8_t>({0}));
    ExpectLineAsFound();
}

TEST_F(MonitorTest, RefusedConcludeIsSentOnceMoreThenReported) {
    Reading(100);
    ExpectRefusedConcludeSentTwiceThenReported(
        [&] { return StartMonitor(0.05f, 0.1f, QXTL_TYPE_DC, QXTL_MEAS_VA); });
}

// The monitor test takes its conclude's answer as its step's; the line
// voltages test looks at no status of it.
TEST(MonitorConclude, EachTestTakesTheAnswersItsStepsTake) {
    for (uint32_t status : {QX_TEST_STATUS_LINE_NOT_READY, QX_TEST_STATUS_VOUT_OOR}) {
        MonitorBench t;
        t.Reading(100);
        t.ExpectConcludeAnswerTaken(
            [&] { return t.StartMonitor(0.05f, 0.1f, QXTL_TYPE_DC, QXTL_MEAS_VA); }, status);
    }
    MonitorBench t;
    t.Reading(-328);
    t.Reading(-3604);
    t.ExpectConcludeAnswerTaken([&] { return t.StartLineVoltages(); },
                                QX_TEST_STATUS_INTERNAL_ERROR);
}

TEST(Monitor, AbortAtAnyEventLeavesTheDeviceAsFound) {
    // mask read, prepare, reading, conclude
    ExpectEveryAbortLeavesLineAsFound<MonitorBench>(5, [](MonitorBench &t) {
        t.Reading(100);
        return t.StartMonitor(0.05f, 0.1f, QXTL_TYPE_DC, QXTL_MEAS_VA);
    });
}

// ---- line voltages ---------------------------------------------------------------

struct LineVoltageCase {
    const char *what;
    int codeA, codeB;
    uint32_t statusB;
    float vA, vB, vAB;
    uint8_t satA, satB;
};
const LineVoltageCase kLineVoltageCases[] = {
    {"both leads", -328, -3604, 0, -328 * kVolt, -3604 * kVolt, -328 * kVolt - -3604 * kVolt, 0, 0},
    // The saturated lead is not measured, nor is the difference; the other
    // keeps its value.
    {"ring saturated", -328, 32767, QX_TEST_STATUS_VOUT_OOR, -328 * kVolt, kNoV, kNoV, 0, 1},
};
using LineVoltagesOfBothLeads = CaseTest<MonitorTest, LineVoltageCase>;

TEST_P(LineVoltagesOfBothLeads, Case) {
    const LineVoltageCase &c = GetParam();
    SCOPED_TRACE(c.what);
    SetLineState(QX_LINE_ACTIVE);
    Reading(c.codeA);
    Reading(c.codeB, c.statusB);
    ASSERT_EQ(Drain(StartLineVoltages()), QXTL_STATUS_DONE);
    EXPECT_EQ(Bits(LineV().vADrive), Bits(c.vA));
    EXPECT_EQ(Bits(LineV().vBDrive), Bits(c.vB));
    EXPECT_EQ(Bits(LineV().vABDrive), Bits(c.vAB));
    EXPECT_EQ(LineV().saturationDetectedA, c.satA);
    EXPECT_EQ(LineV().saturationDetectedB, c.satB);
    EXPECT_EQ(LineV().loopDisconnectedForTest, 0);
    // Lead A, then lead B, DC and filtered, 0.05 s settling and 0.1 s
    // integration; prepared once, with argument 0.
    const auto steps = Steps(QX_TEST_ID_MONITOR_IV);
    ASSERT_EQ(steps.size(), 2u);
    std::vector<uint8_t> a = {0, 0, 199, 0, 100, 0, 0, 0}, b = a;
    for (uint8_t x : U32Bytes({QX_TEST_TYPE_DC, QX_TEST_MEAS_VA})) a.push_back(x);
    for (uint8_t x : U32Bytes({QX_TEST_TYPE_DC, QX_TEST_MEAS_VB})) b.push_back(x);
    EXPECT_EQ(steps[0].data, a);
    EXPECT_EQ(steps[1].data, b);
    EXPECT_EQ(PrepareArguments(), std::vector<uint8_t>({0}));
    // It leaves the line in standby, the relays normal.
    ExpectLineLeft(QX_LINE_STANDBY);
}
INSTANTIATE_TEST_SUITE_P(LineVoltages, LineVoltagesOfBothLeads,
                         ::testing::ValuesIn(kLineVoltageCases));

// A failing reading of lead B: the block concludes, prepares the device
// again for the test (argument 0), and the test puts the mask back,
// concludes and reports the block's error.
struct NestedErrorCase {
    const char *what;
    bool thermal;  // a thermal fault during the reading, else the reading is refused
    uint32_t errorCode;
    uint8_t thermalFault;
};
const NestedErrorCase kNestedErrorCases[] = {
    {"refused reading", false, QX_TEST_STATUS_INTERNAL_ERROR, 0},
    {"thermal fault", true, QX_TEST_STATUS_ABORTED, 1},
};
using FailingReadingEndsTheLineVoltagesTest = CaseTest<MonitorTest, NestedErrorCase>;

TEST_P(FailingReadingEndsTheLineVoltagesTest, Case) {
    const NestedErrorCase &c = GetParam();
    SCOPED_TRACE(c.what);
    Reading(-328);
    devstub::Reply r;
    r.testStatus = c.thermal ? QX_TEST_STATUS_SUCCESS : QX_TEST_STATUS_INTERNAL_ERROR;
    r.data = std::vector<uint8_t>(16, 0);
    if (c.thermal) r.faultBefore = QX_LINE_EVID_THERM_FLT;
    devstub::QueueTestAnswer(QX_TEST_ID_MONITOR_IV, r);
    ASSERT_EQ(Drain(StartLineVoltages()), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, c.errorCode);
    EXPECT_EQ(results_.area.error.thermalFaultDetected, c.thermalFault);
    EXPECT_EQ(PrepareArguments(), std::vector<uint8_t>({0, 0}));
    const auto concludes = Steps(QX_TEST_ID_CONCLUDE);
    ASSERT_EQ(concludes.size(), 2u);
    for (const auto &k : concludes) EXPECT_EQ(k.data, std::vector<uint8_t>({1, 0, 0, 0}));
    ExpectLineLeft(QX_LINE_STANDBY);
}
INSTANTIATE_TEST_SUITE_P(LineVoltages, FailingReadingEndsTheLineVoltagesTest,
                         ::testing::ValuesIn(kNestedErrorCases));

// A thermal fault while no block runs ends the test as the others end
// theirs: errorCode QX_TEST_STATUS_ABORTED and the thermal fault detected.
TEST_F(MonitorTest, ThermalFaultEndsTheLineVoltagesTestAsAborted) {
    devstub::Reply prepared;
    prepared.faultBefore = QX_LINE_EVID_THERM_FLT;
    devstub::QueueTestAnswer(QX_TEST_ID_PREPARE, prepared);
    ASSERT_EQ(Drain(StartLineVoltages()), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, uint32_t(QX_TEST_STATUS_ABORTED));
    EXPECT_EQ(results_.area.error.thermalFaultDetected, 1);
    EXPECT_TRUE(Steps(QX_TEST_ID_MONITOR_IV).empty());
    ExpectLineAsFound();
}

TEST(LineVoltages, AbortAtAnyEventLeavesTheDeviceAsFound) {
    // prepare, mask read, two readings, conclude
    ExpectEveryAbortLeavesLineAsFound<MonitorBench>(
        6,
        [](MonitorBench &t) {
            t.Reading(-328);
            t.Reading(-3604);
            return t.StartLineVoltages();
        },
        false);
}

}  // namespace
}  // namespace brixtest_tests
