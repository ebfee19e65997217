// The ringing self test (test 8) and the ringing monitor (test 9). Test 8:
// the ringing drive worked out by hand from the batteries and the amplitude,
// the AC loop step and the ringing configuration it writes, the loop it
// reports from the step's current and its verdict with the ring trip and
// the release, a line off hook when it rings, its error endings (a thermal
// fault while it rings too), and the line, its ringing configuration and
// its relays as found after an abort at any event. Test 9: the ringing
// voltage and frequency, a line off hook at the start, its error endings,
// and the line state it rang the line from given back.
#include <cmath>

#include "self_test_fixture.h"

namespace brixtest_tests {
namespace {

using R8 = QxtlRingingSelfTestResultsType;
using R9 = QxtlRingingMonitorTestResultsType;

// The bench's ringing configuration words (register 0x24).
const std::vector<uint16_t> kFoundRingConfig = {0x0101, 0x0202, 0x0303, 0x0404, 0x0505, 0x0606};

// The batteries' codes at vScaleBat 200 V: with the bench's HBatAdj of -10
// the high battery is -7864 codes, -47.998 V; a positive battery of 6554
// codes is 40.002 V.
constexpr int16_t kVbh48 = -7854, kVbh30 = -4905, kVbp40 = 6554;

class RingingBench : public SelfTestBench {
  public:
    static constexpr uint32_t kFoundLineState = QX_LINE_ACTIVE;

    RingingBench() {
        devstub::LineSettings s = devstub::Settings(kExt);
        s.lineState = kFoundLineState;
        devstub::SetSettings(kExt, s);
        before_ = devstub::Settings(kExt);
        // A healthy line circuit: the hook detector reports the loop the
        // test relays close, by its events and its raw status.
        circuit_.hookEvents = true;
        circuit_.rawHook = LineCircuit::RawHook::kSeesTheLoop;
    }
    QxtlStatusType Start(float amp = 70.0f) {
        in_ = {1, amp, nullptr, nullptr};
        return Run(QXTL_TID_RINGING_SELF_TEST, nullptr, &in_);
    }
    void Batteries(int16_t vbh, int16_t vbp) {
        LoopConditions c;
        c.vbh = vbh;
        c.vbp = vbp;
        QueueLoopConditions(c);
    }
    // The AC loop step's answer: its metallic current code.
    void AcLoop(int16_t imtCode, uint32_t status = QX_TEST_STATUS_SUCCESS) {
        std::vector<uint8_t> data(16, 0);
        data[0] = static_cast<uint8_t>(imtCode);
        data[1] = static_cast<uint8_t>(static_cast<uint16_t>(imtCode) >> 8);
        QueueStep(QX_TEST_ID_AC_RLOOP, status, data);
    }
    // The writes of the ringing configuration, in order.
    static std::vector<std::vector<uint16_t>> RingConfigWrites() {
        std::vector<std::vector<uint16_t>> out;
        for (const auto &w : Commands(0x24))
            if (w.size() == 7) out.emplace_back(w.begin() + 1, w.end());
        return out;
    }
    const R8 &Res() const { return Results<R8>(); }

    QxtlRingingSelfTestInputType in_{};
};
using RingingTest = BenchTest<RingingBench>;

// The drive: headroom 5 V + 5 % of the larger battery; peak the high
// battery less the headroom, at most amp x sqrt 2; offset 2 x (peak / 2 +
// mid); swing half the batteries' span less the headroom, at most amp /
// sqrt 2 (the configuration's upper and lower voltages and its current,
// (swing - 2.5) / 2000, from the swing before that cap). The loop from the
// current code c: (peak [- 1.25]) / (sqrt 2 (c x 1.0625 / 32768 - (offset -
// 2.5) / 200 / 1056)) - 56.
struct RingingDriveCase {
    const char *why;
    int16_t vbh, vbp;
    float amp;
    int16_t peakCode, offsetCode;
    std::vector<uint16_t> ringConfig;
    int16_t imtCode;
    uint32_t rloopBits;
};
const RingingDriveCase kRingingDriveCases[] = {
    // Headroom 7.4 V: peak 40.598 V (8869), offset -7.400 V (-1617), swing
    // 16.599 V; mid -23.999 V, upper -15.699 V, lower -32.299 V, current
    // 7.0496 mA (231 codes of 1 A). 811 codes: 1000.175 ohm.
    {"limited by the batteries",
     kVbh48,
     0,
     70.0f,
     8869,
     -1617,
     {0x0E2A, 0xF29A, 0xE470, 0x0404, 0x0505, 0x00E7},
     811,
     0x447a0b35u},
    // Peak 14.142 V (3089), offset -33.856 V (-7396), swing 7.071 V (1545);
    // upper, lower and current as above. 275 codes: 946.984 ohm.
    {"limited by the amplitude",
     kVbh48,
     0,
     10.0f,
     3089,
     -7396,
     {0x0609, 0xF29A, 0xE470, 0x0404, 0x0505, 0x00E7},
     275,
     0x446cbefau},
    // The positive battery the larger: headroom 7.0 V, peak 22.999 V
    // (5024), offset 33.002 V (7209), above peak - 2.5 so the peak counts
    // whole; swing 28.000 V, mid 5.002 V, upper 19.002 V, lower -8.998 V,
    // current 12.750 mA (418). 480 codes: 998.669 ohm.
    {"limited by the positive battery",
     kVbh30,
     kVbp40,
     70.0f,
     5024,
     7209,
     {0x17E5, 0x1037, 0xF852, 0x0404, 0x0505, 0x01A2},
     480,
     0x4479aacbu},
};
using RingingDrive = CaseTest<RingingTest, RingingDriveCase>;

TEST_P(RingingDrive, Case) {
    const RingingDriveCase &c = GetParam();
    SCOPED_TRACE(c.why);
    Batteries(c.vbh, c.vbp);
    AcLoop(c.imtCode);
    ASSERT_EQ(Drain(Start(c.amp)), QXTL_STATUS_DONE);
    EXPECT_EQ(Bits(Res().measuredRloop), c.rloopBits);
    EXPECT_EQ(Res().on2OffHookChangeDetected, 1);
    EXPECT_EQ(Res().testPassed, 1);

    // The AC loop at 20 Hz, 799 samples after 400 of settling, in test mode
    // with the high battery and the loop closed.
    const std::vector<devstub::Call> loops = Steps(QX_TEST_ID_AC_RLOOP);
    ASSERT_EQ(loops.size(), 1u);
    const auto lo = [](int16_t v) { return static_cast<uint8_t>(v); };
    const auto hi = [](int16_t v) { return static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8); };
    EXPECT_EQ(loops[0].data,
              std::vector<uint8_t>({0, 0, 20, 0, lo(c.peakCode), hi(c.peakCode), lo(c.offsetCode),
                                    hi(c.offsetCode), 0x1F, 0x03, 0x90, 0x01}));
    const std::vector<devstub::Call> batteries = Steps(QX_TEST_ID_SET_BATTERIES);
    ASSERT_EQ(batteries.size(), 2u);
    EXPECT_EQ(batteries[0].data, U32Bytes({QX_BATT_MODE_EN, QX_BS_HIGH}));
    EXPECT_EQ(batteries[1].data, U32Bytes({QX_BATT_MODE_DIS, QX_BS_HIGH}));
    EXPECT_EQ(Steps(QX_TEST_ID_PREPARE).at(0).data, std::vector<uint8_t>({1}));
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);

    // The ringing configuration while it rings, then as found.
    EXPECT_EQ(RingConfigWrites(),
              (std::vector<std::vector<uint16_t>>{c.ringConfig, kFoundRingConfig}));
    // Loop closed for the AC loop, opened; rung, closed (ring trip),
    // opened; standby, then the line state found.
    EXPECT_EQ(FirstArgs("QxSetRelayState"),
              std::vector<uint32_t>({QX_RELAY_NORMAL, QX_RELAY_BRIDGED_TEST, QX_RELAY_NORMAL,
                                     QX_RELAY_BRIDGED_TEST, QX_RELAY_NORMAL}));
    EXPECT_EQ(FirstArgs("QxSetLineState"),
              std::vector<uint32_t>({QX_LINE_RINGING, QX_LINE_STANDBY, before_.lineState}));
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(Ringing, RingingDrive, ::testing::ValuesIn(kRingingDriveCases));

// The verdict: the loop within 10 % of the test load (1000 ohm), the ring
// trip seen (by its event or by the raw hook status at the timer's end),
// and the loop seen open again after the release.
struct RingingVerdictCase {
    const char *why;
    int16_t imtCode;
    LineCircuit::RawHook rawHook;
    bool hookEvents;
    uint8_t tripSeen, passed;
};
using Hook = LineCircuit::RawHook;
const RingingVerdictCase kRingingVerdictCases[] = {
    {"the load as it is", 811, Hook::kSeesTheLoop, true, 1, 1},
    // 1099.755 ohm and 1101.313 ohm; 900.141 ohm and 899.077 ohm.
    {"just within 10 % above", 741, Hook::kSeesTheLoop, true, 1, 1},
    {"just beyond 10 % above", 740, Hook::kSeesTheLoop, true, 1, 0},
    {"just within 10 % below", 896, Hook::kSeesTheLoop, true, 1, 1},
    {"just beyond 10 % below", 897, Hook::kSeesTheLoop, true, 1, 0},
    {"ring trip seen by the raw status alone", 811, Hook::kSeesTheLoop, false, 1, 1},
    {"ring trip seen by the event alone", 811, Hook::kSubscriberOnly, true, 1, 1},
    {"ring trip not seen", 811, Hook::kSubscriberOnly, false, 0, 0},
};
using RingingVerdict = CaseTest<RingingTest, RingingVerdictCase>;

TEST_P(RingingVerdict, Case) {
    const RingingVerdictCase &c = GetParam();
    SCOPED_TRACE(c.why);
    circuit_.rawHook = c.rawHook;
    circuit_.hookEvents = c.hookEvents;
    Batteries(kVbh48, 0);
    AcLoop(c.imtCode);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().on2OffHookChangeDetected, c.tripSeen);
    EXPECT_EQ(Res().testPassed, c.passed);
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(Ringing, RingingVerdict, ::testing::ValuesIn(kRingingVerdictCases));

// The ring trip seen, but the hook detector still off hook after the
// release: no pass.
TEST_F(RingingTest, ADetectorStuckOffHookAfterTheReleaseFails) {
    circuit_.stuckOffHookFromClosing = 2;  // the ring trip's
    Batteries(kVbh48, 0);
    AcLoop(811);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().on2OffHookChangeDetected, 1);
    EXPECT_EQ(Res().testPassed, 0);
}

// Off hook when the first ringing timer ends: no pass, no ring trip tried,
// the loop still reported.
TEST_F(RingingTest, OffHookWhileRingingSkipsTheRingTrip) {
    Batteries(kVbh48, 0);
    AcLoop(811);
    ASSERT_EQ(Start(), QXTL_STATUS_RUNNING);
    QxtlStatusType st = QXTL_STATUS_RUNNING;
    while (st == QXTL_STATUS_RUNNING && devstub::CallsOf("QxSetLineState").empty())
        ASSERT_TRUE(Next(&st));
    SubscriberOffHook(true);
    ASSERT_EQ(Drain(st), QXTL_STATUS_DONE);
    EXPECT_EQ(Bits(Res().measuredRloop), 0x447a0b35u);
    EXPECT_EQ(Res().testPassed, 0);
    EXPECT_EQ(FirstArgs("QxSetRelayState"),
              std::vector<uint32_t>({QX_RELAY_NORMAL, QX_RELAY_BRIDGED_TEST, QX_RELAY_NORMAL}));
    SubscriberOffHook(false);
    ExpectLineAsFound();
}

// Hook events come as they come: none is taken for a step's answer or for
// the write of the ringing configuration, so that the ring trip is still
// tried when the ringing starts. Here the hook events of the test relays
// come at once, before the steps' answers; and a hook event comes between
// the configuration's write and its completion.
TEST(Ringing, HookEventsAtAnyTimeTakeNoAnswersPlace) {
    for (int stray = 0; stray < 2; ++stray) {
        SCOPED_TRACE(stray);
        RingingBench t;
        t.circuit_.hookDelayMs = stray == 0 ? 0 : 20;
        if (stray == 1)
            devstub::OnCall(
                "QxLowLevelCmd16",
                [] {
                    devstub::QueueEvent(RingingBench::kExt, QX_EVCAT_SIGNALING,
                                        QX_LINE_EVID_HOOK_ON);
                },
                4);  // the write, after reading HBatAdj, the DC parameters, the configuration
        t.Batteries(kVbh48, 0);
        t.AcLoop(811);
        ASSERT_EQ(t.Drain(t.Start()), QXTL_STATUS_DONE);
        EXPECT_EQ(Bits(t.Res().measuredRloop), 0x447a0b35u);
        EXPECT_EQ(t.Res().testPassed, 1);
        EXPECT_EQ(RingingBench::FirstArgs("QxSetRelayState"),
                  std::vector<uint32_t>({QX_RELAY_NORMAL, QX_RELAY_BRIDGED_TEST, QX_RELAY_NORMAL,
                                         QX_RELAY_BRIDGED_TEST, QX_RELAY_NORMAL}));
    }
}

// An amplitude that is no positive number is refused before anything is
// changed.
TEST_F(RingingTest, AnAmplitudeNotAbove0IsRefused) {
    for (float amp : {0.0f, -70.0f, NAN}) {
        SCOPED_TRACE(amp);
        devstub::ClearCalls();
        EXPECT_EQ(Start(amp), QXTL_STATUS_ERROR_INVALID_ARG);
        EXPECT_TRUE(CallNames().empty());
    }
    ExpectLineAsFound();
}

// A run with an error case's step answer queued, to its end: its status,
// the error detail where it failed, and the one conclude it sent.
template <class Bench, class Case>
void ExpectEnding(Bench &t, const Case &c) {
    ASSERT_EQ(t.Drain(t.Start()), c.status);
    if (c.status != QXTL_STATUS_DONE) {
        EXPECT_EQ(t.results_.area.error.errorCode, c.errorCode);
        EXPECT_EQ(t.results_.area.error.thermalFaultDetected, c.thermal ? 1 : 0);
    }
    const std::vector<devstub::Call> concludes = t.Steps(QX_TEST_ID_CONCLUDE);
    ASSERT_EQ(concludes.size(), 1u);
    EXPECT_EQ(concludes[0].data, c.conclude);
}

// A refused step or a thermal fault in test mode: the test concludes with
// the abort record, puts the line to standby unless the thermal fault has
// ended the ringing (here it has not begun), and reports the step's status
// or 21; the ringing configuration is not touched, and there is no line
// state read yet to give back. A test status of 21 is no error.
struct RingingErrorCase {
    const char *why;
    uint32_t acLoopStatus;
    bool thermal;
    QxtlStatusType status;
    uint32_t errorCode;
    std::vector<uint8_t> conclude;
    std::vector<uint32_t> lineStates;
    std::size_t ringConfigWrites;
};
const RingingErrorCase kRingingErrorCases[] = {
    {"refused AC loop step",
     QX_TEST_STATUS_RESOURCE_NA,
     false,
     QXTL_STATUS_ERROR_QX_TEST,
     QX_TEST_STATUS_RESOURCE_NA,
     {1, 0, 0, 0},
     {QX_LINE_STANDBY},
     0},
    {"thermal fault in the AC loop",
     0,
     true,
     QXTL_STATUS_ERROR_QX_TEST,
     QX_TEST_STATUS_ABORTED,
     {1, 0, 0, 0},
     {},
     0},
    {"AC loop step aborted",
     QX_TEST_STATUS_ABORTED,
     false,
     QXTL_STATUS_DONE,
     0,
     {0, 0, 0, 0},
     {QX_LINE_RINGING, QX_LINE_STANDBY, RingingBench::kFoundLineState},
     2},
};
using RingingError = CaseTest<RingingTest, RingingErrorCase>;

TEST_P(RingingError, Case) {
    const RingingErrorCase &c = GetParam();
    SCOPED_TRACE(c.why);
    Batteries(kVbh48, 0);
    QueueStepAfterFault(QX_TEST_ID_AC_RLOOP, c.acLoopStatus, c.thermal);
    ExpectEnding(*this, c);
    EXPECT_EQ(FirstArgs("QxSetLineState"), c.lineStates);
    EXPECT_EQ(RingConfigWrites().size(), c.ringConfigWrites);
    if (!c.lineStates.empty() && c.lineStates.back() == QX_LINE_STANDBY)
        ExpectLineLeft(QX_LINE_STANDBY);
    else
        ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(Ringing, RingingError, ::testing::ValuesIn(kRingingErrorCases));

// A thermal fault while it rings, outside test mode: no abort conclude; the
// line to standby unless the fault has ended the ringing already (here the
// device has disconnected the line); then the configuration and the line
// state found go back (the line state once more by the restore machine
// after the error), and the fault is reported.
struct RingingThermalCase {
    const char *why;
    bool ringingEnded;
    std::vector<uint32_t> lineStates;
};
const RingingThermalCase kRingingThermalCases[] = {
    {"still ringing",
     false,
     {QX_LINE_RINGING, QX_LINE_STANDBY, RingingBench::kFoundLineState,
      RingingBench::kFoundLineState}},
    {"ringing ended by the fault",
     true,
     {QX_LINE_RINGING, RingingBench::kFoundLineState, RingingBench::kFoundLineState}},
};
using RingingThermal = CaseTest<RingingTest, RingingThermalCase>;

TEST_P(RingingThermal, Case) {
    const RingingThermalCase &c = GetParam();
    SCOPED_TRACE(c.why);
    Batteries(kVbh48, 0);
    AcLoop(811);
    QxtlStatusType st = Start();
    while (st == QXTL_STATUS_RUNNING && devstub::CallsOf("QxSetLineState").empty())
        ASSERT_TRUE(Next(&st));
    ASSERT_EQ(st, QXTL_STATUS_RUNNING);
    if (c.ringingEnded) {
        devstub::LineSettings s = devstub::Settings(kExt);
        s.lineState = QX_LINE_DISCONNECT;
        devstub::SetSettings(kExt, s);
    }
    devstub::QueueEvent(kExt, QX_EVCAT_FAULT, QX_LINE_EVID_THERM_FLT, 1);
    ASSERT_EQ(Drain(st), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, static_cast<uint32_t>(QX_TEST_STATUS_ABORTED));
    EXPECT_EQ(results_.area.error.thermalFaultDetected, 1);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
    EXPECT_EQ(FirstArgs("QxSetLineState"), c.lineStates);
    EXPECT_EQ(RingConfigWrites().size(), 2u);
    EXPECT_EQ(RingConfigWrites().back(), kFoundRingConfig);
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(Ringing, RingingThermal, ::testing::ValuesIn(kRingingThermalCases));

// Aborted at any event, also while it rings with its own configuration,
// the test leaves the configuration, the relays, the mask and the line as
// it found them.
TEST(Ringing, AbortAtAnyEventLeavesTheLineAsFound) {
    ExpectEveryAbortLeavesLineAsFound<RingingBench>(20, [](RingingBench &t) {
        t.Batteries(kVbh48, 0);
        t.AcLoop(811);
        return t.Start();
    });
}

// The conclude's answer is taken as the steps' are.
TEST(Ringing, TheConcludeIsTakenWithTheStepsStatuses) {
    for (uint32_t status : {QX_TEST_STATUS_TESTING, QX_TEST_STATUS_ABORTED}) {
        RingingBench t;
        t.Batteries(kVbh48, 0);
        t.AcLoop(811);
        t.ExpectConcludeAnswerTaken([&] { return t.Start(); }, status);
    }
}

// ---- the ringing monitor ----------------------------------------------------

class MonitorBench : public SelfTestBench {
  public:
    static constexpr uint32_t kFoundLineState = QX_LINE_STANDBY_POLREV;

    MonitorBench() {
        devstub::LineSettings s = devstub::Settings(kExt);
        s.lineState = kFoundLineState;
        devstub::SetSettings(kExt, s);
        before_ = devstub::Settings(kExt);
    }
    QxtlStatusType Start() { return Run(QXTL_TID_RINGING_MONITOR_TEST); }
    void Monitor(uint16_t code, uint32_t status = QX_TEST_STATUS_SUCCESS) {
        std::vector<uint8_t> data(16, 0);
        data[0] = static_cast<uint8_t>(code);
        data[1] = static_cast<uint8_t>(code >> 8);
        QueueStep(QX_TEST_ID_MONITOR_IV, status, data);
    }
    void Frequency(uint16_t w0, uint16_t w1) {
        devstub::LineSettings s = devstub::Settings(kExt);
        s.pages[0x22] = {w0, w1};
        devstub::SetSettings(kExt, s);
        before_ = devstub::Settings(kExt);
    }
    const R9 &Res() const { return Results<R9>(); }
};
using MonitorTest = BenchTest<MonitorBench>;

// The voltage: the RMS code, unsigned, x 1.0625 x 400 / 32768; the
// frequency: bytes 1 to 3 of the register x 1000 / 2^21.
struct MonitorReadingCase {
    const char *why;
    uint16_t code;
    uint16_t w0, w1;
    uint32_t vRingBits;
    uint16_t frequency;
};
const MonitorReadingCase kMonitorReadingCases[] = {
    // 2000 codes: 25.939941 V; 0x00A3D7 = 41943: 19.99998 Hz.
    {"20 Hz", 2000, 0x0000, 0xA3D7, 0x41cf8500u, 20},
    // The register's first byte is not the frequency's.
    {"the first byte left out", 2000, 0xFF00, 0xA3D7, 0x41cf8500u, 20},
    // 0x01A3D7 = 107479: 51.25 Hz; 0x280000: 1250 Hz.
    {"51 Hz", 2000, 0x0001, 0xA3D7, 0x41cf8500u, 51},
    {"1250 Hz", 2000, 0x0028, 0x0000, 0x41cf8500u, 1250},
    // 61440 codes as unsigned: 796.875 V.
    {"a code above 32767", 0xF000, 0x0000, 0xA3D7, 0x44473800u, 20},
};
using MonitorReading = CaseTest<MonitorTest, MonitorReadingCase>;

TEST_P(MonitorReading, Case) {
    const MonitorReadingCase &c = GetParam();
    SCOPED_TRACE(c.why);
    Frequency(c.w0, c.w1);
    Monitor(c.code);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().testAbortedDue2OffHook, 0);
    EXPECT_EQ(Bits(Res().vRing), c.vRingBits);
    EXPECT_EQ(Res().frequency, c.frequency);
    // The tip-ring AC voltage, filtered, 199 samples after 100.
    const std::vector<devstub::Call> monitors = Steps(QX_TEST_ID_MONITOR_IV);
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].data,
              std::vector<uint8_t>({0, 0, 199, 0, 100, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(Steps(QX_TEST_ID_PREPARE).at(0).data, std::vector<uint8_t>({1}));
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).at(0).data, std::vector<uint8_t>({0, 0, 0, 0}));
    // Rung from the line state found, and back to it once measured.
    EXPECT_EQ(FirstArgs("QxSetLineState"),
              std::vector<uint32_t>({QX_LINE_RINGING, MonitorBench::kFoundLineState}));
    EXPECT_EQ(FirstArgs("QxSetRelayState"), std::vector<uint32_t>({QX_RELAY_NORMAL}));
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(Monitor, MonitorReading, ::testing::ValuesIn(kMonitorReadingCases));

TEST_F(MonitorTest, OffHookAtTheStartEndsWithoutRinging) {
    SubscriberOffHook(true);
    before_ = devstub::Settings(kExt);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().testAbortedDue2OffHook, 1);
    EXPECT_EQ(Bits(Res().vRing), 0x80800000u);
    EXPECT_EQ(Res().frequency, 0);
    EXPECT_TRUE(Steps(QX_TEST_ID_PREPARE).empty());
    EXPECT_TRUE(devstub::CallsOf("QxSetLineState").empty());
    ExpectLineAsFound();
}

// The hook looked at once the loop supervision's debounce (the register's
// word, halved, + 5 ms) has passed after the relays went to normal.
TEST_F(MonitorTest, LooksAtTheHookAfterTheDebounce) {
    Monitor(2000);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    std::vector<uint32_t> timers;
    for (const auto &c : devstub::CallsOf("QxGenTimerCtrl"))
        if (c.args.at(0) == QX_GEN_TIMER_START) timers.push_back(c.args.at(1));
    EXPECT_EQ(timers, std::vector<uint32_t>({10, 15, 100}));
}

// A refused step or a thermal fault: the mask goes back, the test concludes
// with the abort record, the line state goes back, and the step's status or
// 21 is reported. A test status of 1 is no error.
struct MonitorErrorCase {
    const char *why;
    uint32_t monitorStatus;
    bool thermal;
    QxtlStatusType status;
    uint32_t errorCode;
    std::vector<uint8_t> conclude;
};
const MonitorErrorCase kMonitorErrorCases[] = {
    {"refused monitor step",
     QX_TEST_STATUS_RESOURCE_NA,
     false,
     QXTL_STATUS_ERROR_QX_TEST,
     QX_TEST_STATUS_RESOURCE_NA,
     {1, 0, 0, 0}},
    {"thermal fault", 0, true, QXTL_STATUS_ERROR_QX_TEST, QX_TEST_STATUS_ABORTED, {1, 0, 0, 0}},
    {"monitor step not ready",
     QX_TEST_STATUS_LINE_NOT_READY,
     false,
     QXTL_STATUS_DONE,
     0,
     {0, 0, 0, 0}},
};
using MonitorError = CaseTest<MonitorTest, MonitorErrorCase>;

TEST_P(MonitorError, Case) {
    const MonitorErrorCase &c = GetParam();
    SCOPED_TRACE(c.why);
    QueueStepAfterFault(QX_TEST_ID_MONITOR_IV, c.monitorStatus, c.thermal);
    ExpectEnding(*this, c);
    EXPECT_EQ(FirstArgs("QxSetLineState"),
              std::vector<uint32_t>({QX_LINE_RINGING, MonitorBench::kFoundLineState}));
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(Monitor, MonitorError, ::testing::ValuesIn(kMonitorErrorCases));

// The conclude's answer is taken as the steps' are.
TEST(Monitor, TheConcludeIsTakenWithTheStepsStatuses) {
    for (uint32_t status : {QX_TEST_STATUS_LINE_NOT_READY, QX_TEST_STATUS_ABORTED}) {
        MonitorBench t;
        t.Monitor(2000);
        t.ExpectConcludeAnswerTaken([&] { return t.Start(); }, status);
    }
}

// While the error ending awaits its conclude's answer, any other event is
// an internal fault.
TEST_F(MonitorTest, AnotherEventAwaitingTheErrorConcludeIsAnInternalFault) {
    QueueStep(QX_TEST_ID_MONITOR_IV, QX_TEST_STATUS_RESOURCE_NA);
    ASSERT_EQ(RunToConclude(Start()), QXTL_STATUS_RUNNING);
    QxEvent timer{};
    timer.eventCategory = QX_EVCAT_PROCESS;
    timer.eventId = QX_LINE_EVID_GEN_TIMER;
    TestEventArg arg{&timer, nullptr};
    EXPECT_EQ(QxtlRingingMonitorTestHandler(&ctx_, &arg), QXTL_STATUS_ERROR_UNKNOWN);
}

TEST(Monitor, AbortAtAnyEventLeavesTheLineAsFound) {
    ExpectEveryAbortLeavesLineAsFound<MonitorBench>(10, [](MonitorBench &t) {
        t.Monitor(2000);
        return t.Start();
    });
}

}  // namespace
}  // namespace brixtest_tests
