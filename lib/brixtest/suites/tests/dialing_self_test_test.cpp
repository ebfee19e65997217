// The dialing self test (test 109): the verdict from the hook, pulse and
// DTMF events the line circuit reports as they come, the pulse digit's
// times, the subscriber off hook at the start, input refusals, the
// thermal-fault ending, and the line given back as found, also after an
// abort at any event.
#include "self_test_fixture.h"

namespace brixtest_tests {
namespace {

using R = QxtlDialingSelfTestResultsType;

const QxProfileDataType kTone[] = {0x00, QX_LNFG_PROFILE_TONE, 0x00, 0x02, 0xAA, 0xBB};
constexpr uint32_t kDigit = 5;

class DialingBench : public SelfTestBench {
  public:
    static constexpr uint32_t kFoundLineState = QX_LINE_ACTIVE;

    DialingBench() {
        devstub::LineSettings s = devstub::Settings(kExt);
        s.lineState = kFoundLineState;
        devstub::SetSettings(kExt, s);
        before_ = devstub::Settings(kExt);
        // A healthy line circuit: hook events when the test relays change
        // the loop, the digit dialled reported after its start pulse, the
        // tone's digit detected.
        circuit_.hookEvents = true;
        circuit_.dialledDigits = true;
        circuit_.dtmfData = 0x10 | kDigit;
        circuit_.dtmfDelayMs = 50;
        in_ = {50.0f, 10.0f, kTone, kDigit};
    }
    QxtlStatusType Start() { return Run(QXTL_TID_DIALING_SELF_TEST, nullptr, &in_); }
    const R &Res() const { return Results<R>(); }

    QxtlDialingSelfTestInputType in_{};
};
using DialingTest = BenchTest<DialingBench>;

TEST_F(DialingTest, DialsAPulseDigitAndPlaysATone) {
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().status, QXTL_DIALING_ST_PASSED);
    // Digit 3 with 50 ms make and 50 ms break, in the device's own words.
    EXPECT_EQ(Commands(0x30),
              (std::vector<std::vector<uint16_t>>{
                  {7, 0x3000, 0x0105, 0x04A1, 0x4032, 0x04B1, 0x4032, 0x1040, 0x0900}}));
    // The tone played once, then silence.
    const std::vector<devstub::Call> tones = devstub::CallsOf("QxSetLineTone");
    ASSERT_GE(tones.size(), 2u);
    EXPECT_EQ(tones[0].data, std::vector<uint8_t>(std::begin(kTone), std::end(kTone)));
    for (std::size_t i = 1; i < tones.size(); ++i) EXPECT_TRUE(tones[i].data.empty());
    EXPECT_EQ(FirstArgs("QxSetRelayState"),
              std::vector<uint32_t>({QX_RELAY_NORMAL, QX_RELAY_BRIDGED_TEST, QX_RELAY_NORMAL,
                                     QX_RELAY_BRIDGED_TEST, QX_RELAY_NORMAL, QX_RELAY_BRIDGED_TEST,
                                     QX_RELAY_NORMAL}));
    // The DTMF phase on the mask found at the start with hook, flash, start
    // pulse and pulse digit masked; the found mask at the end.
    const std::vector<std::vector<uint8_t>> masks = OptionsSet(QX_OPTION_ID_EVENT_MASK);
    ASSERT_EQ(masks.size(), 2u);
    const std::vector<uint8_t> found = before_.options.at(QX_OPTION_ID_EVENT_MASK);
    std::vector<uint8_t> dtmfOnly = found;
    dtmfOnly[2] = 0xB3;
    EXPECT_EQ(masks[0], dtmfOnly);
    EXPECT_EQ(masks[1], found);
    EXPECT_TRUE(Steps(QX_TEST_ID_PREPARE).empty());
    ExpectLineAsFound();
}

// What the line circuit reports, and the verdict.
struct DialingVerdictCase {
    const char *why;
    LineCircuit circuit;
    uint32_t status;
};
LineCircuit Circuit() {
    LineCircuit c;
    c.hookEvents = true;
    c.dialledDigits = true;
    c.dtmfData = 0x10 | kDigit;
    c.dtmfDelayMs = 50;
    return c;
}
LineCircuit With(LineCircuit c, void (*change)(LineCircuit &)) {
    change(c);
    return c;
}
const DialingVerdictCase kDialingVerdictCases[] = {
    {"every event in its order", Circuit(), QXTL_DIALING_ST_PASSED},
    {"pulse digit before its start pulse",
     With(Circuit(), [](LineCircuit &c) { c.pulseDigitFirst = true; }),
     QXTL_DIALING_ST_DTMF_DIGIT_PASSED},
    {"no start pulse", With(Circuit(), [](LineCircuit &c) { c.startPulse = false; }),
     QXTL_DIALING_ST_DTMF_DIGIT_PASSED},
    {"another pulse digit", With(Circuit(), [](LineCircuit &c) { c.pulseDigit = 4; }),
     QXTL_DIALING_ST_DTMF_DIGIT_PASSED},
    {"no pulse digit", With(Circuit(), [](LineCircuit &c) { c.pulseDigit = 0; }),
     QXTL_DIALING_ST_DTMF_DIGIT_PASSED},
    {"the tone's break only", With(Circuit(), [](LineCircuit &c) { c.dtmfData = kDigit; }),
     QXTL_DIALING_ST_PULSE_DIGIT_PASSED},
    {"another DTMF digit", With(Circuit(), [](LineCircuit &c) { c.dtmfData = 0x10 | 6; }),
     QXTL_DIALING_ST_PULSE_DIGIT_PASSED},
    // The wait for the digit is extended once by 100 after 200.
    {"DTMF digit in the extended wait",
     With(Circuit(), [](LineCircuit &c) { c.dtmfDelayMs = 250; }), QXTL_DIALING_ST_PASSED},
    {"DTMF digit after the extended wait",
     With(Circuit(), [](LineCircuit &c) { c.dtmfDelayMs = 350; }),
     QXTL_DIALING_ST_PULSE_DIGIT_PASSED},
    {"neither digit",
     With(Circuit(),
          [](LineCircuit &c) {
              c.pulseDigit = 0;
              c.dtmfDelayMs = 0;
          }),
     QXTL_DIALING_ST_FAILED},
    {"no off-hook event before the pulse digit",
     With(Circuit(), [](LineCircuit &c) { c.hookEvents = false; }),
     QXTL_DIALING_ST_ABRT_NO_PL_OFFHK_EV},
    {"no on-hook event after it", With(Circuit(), [](LineCircuit &c) { c.hookEventsAtMost = 1; }),
     QXTL_DIALING_ST_ABRT_NO_PL_ONHK_EV},
    {"no off-hook event before the tone",
     With(Circuit(), [](LineCircuit &c) { c.hookEventsAtMost = 2; }),
     QXTL_DIALING_ST_ABRT_NO_DT_OFFHK_EV},
};
using DialingVerdict = CaseTest<DialingTest, DialingVerdictCase>;

TEST_P(DialingVerdict, Case) {
    const DialingVerdictCase &c = GetParam();
    SCOPED_TRACE(c.why);
    circuit_ = c.circuit;
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().status, c.status);
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(Dialing, DialingVerdict, ::testing::ValuesIn(kDialingVerdictCases));

// A line whose event mask, as the test finds it, hides the general timer,
// hook, DTMF and thermal events: the test lets through what it takes, also
// while it listens for DTMF digits only, puts the found mask back only
// once its last timer has come, and ends with its verdict (it would wait
// for a timer that never comes otherwise).
TEST_F(DialingTest, AFoundMaskThatHidesTheTimerStillLetsTheTestEnd) {
    devstub::LineSettings s = devstub::Settings(kExt);
    s.options[QX_OPTION_ID_EVENT_MASK] = {0x04, 0,    0x43, 0, 0, 0, 0, 0,
                                          0x00, 0x01, 0,    0, 0, 0, 0, 0};
    devstub::SetSettings(kExt, s);
    before_ = devstub::Settings(kExt);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().status, QXTL_DIALING_ST_PASSED);
    // While it listens for the DTMF digit: the timer still let through.
    const std::vector<std::vector<uint8_t>> masks = OptionsSet(QX_OPTION_ID_EVENT_MASK);
    ASSERT_EQ(masks.size(), 3u);
    EXPECT_EQ(masks[1][9] & 0x01, 0);
    EXPECT_EQ(masks[1][2], 0xB3);
    EXPECT_EQ(masks[2], before_.options.at(QX_OPTION_ID_EVENT_MASK));
    ExpectLineAsFound();
}

TEST_F(DialingTest, PulseTimesAreHundredthsOfThePulsePeriod) {
    // 8 pulses per second, 60 % break: 1.25 ms units, 50 ms make, 75 ms
    // break.
    in_.pps = 8.0f;
    in_.breakPct = 60.0f;
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    const std::vector<std::vector<uint16_t>> dial = Commands(0x30);
    ASSERT_EQ(dial.size(), 1u);
    EXPECT_EQ(dial[0][4], 0x4000 | 75);
    EXPECT_EQ(dial[0][6], 0x4000 | 50);
}

// A subscriber off hook at both hook checks ends the test at once; one who
// hangs up between them is waited for.
struct SubscriberAtTheStartCase {
    const char *why;
    const char *scenario;
    uint32_t status;
};
const SubscriberAtTheStartCase kSubscriberAtTheStartCases[] = {
    {"off hook", "model 1 offhook 1\n", QXTL_DIALING_ST_ABORTED_SUB_OFFH},
    {"hangs up in time", "model 1 offhook 1\nhook 1 on 150\n", QXTL_DIALING_ST_PASSED},
};
using SubscriberAtTheStart = CaseTest<DialingTest, SubscriberAtTheStartCase>;

TEST_P(SubscriberAtTheStart, Case) {
    const SubscriberAtTheStartCase &c = GetParam();
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(devstub::ApplyScenario(c.scenario));
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().status, c.status);
    if (c.status == QXTL_DIALING_ST_ABORTED_SUB_OFFH) {
        // Normal at the hook checks and at the end; the loop never closed.
        EXPECT_EQ(FirstArgs("QxSetRelayState"),
                  std::vector<uint32_t>({QX_RELAY_NORMAL, QX_RELAY_NORMAL}));
        EXPECT_TRUE(Commands(0x30).empty());
    }
    EXPECT_EQ(devstub::Settings(kExt).lineState, before_.lineState);
}
INSTANTIATE_TEST_SUITE_P(Dialing, SubscriberAtTheStart,
                         ::testing::ValuesIn(kSubscriberAtTheStartCases));

TEST_F(DialingTest, InputsOutOfRangeAreRefusedBeforeAnyChange) {
    const struct {
        float breakPct, pps;
        const QxProfileDataType *tone;
        uint32_t digit;
        QxtlStatusType status;
    } cases[] = {
        {0.0f, 10.0f, kTone, kDigit, QXTL_STATUS_ERROR_INVALID_ARG},
        {100.0f, 10.0f, kTone, kDigit, QXTL_STATUS_ERROR_INVALID_ARG},
        {50.0f, 0.0f, kTone, kDigit, QXTL_STATUS_ERROR_INVALID_ARG},
        {50.0f, 100.0f, kTone, kDigit, QXTL_STATUS_ERROR_INVALID_ARG},
        {50.0f, 10.0f, nullptr, kDigit, QXTL_STATUS_ERROR_INVALID_ARG},
        {50.0f, 10.0f, kTone, 16, QXTL_STATUS_ERROR_INVALID_ARG},
        {99.9f, 99.9f, kTone, 15, QXTL_STATUS_RUNNING},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.breakPct);
        devstub::ClearCalls();
        in_ = {c.breakPct, c.pps, c.tone, c.digit};
        EXPECT_EQ(Start(), c.status);
        if (c.status != QXTL_STATUS_RUNNING) {
            EXPECT_TRUE(CallNames().empty());
        }
    }
}

TEST_F(DialingTest, ThermalFaultEndsTheTestAndGivesTheLineBack) {
    devstub::QueueEvent(kExt, QX_EVCAT_FAULT, QX_LINE_EVID_THERM_FLT, 0, {}, 100);  // gone
    devstub::QueueEvent(kExt, QX_EVCAT_FAULT, QX_LINE_EVID_THERM_FLT, 1, {}, 400);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, static_cast<uint32_t>(QX_TEST_STATUS_ABORTED));
    EXPECT_EQ(results_.area.error.thermalFaultDetected, 1);
    ExpectLineAsFound();
}

TEST(Dialing, AbortAtAnyEventGivesTheLineBackAsFound) {
    ExpectEveryAbortLeavesLineAsFound<DialingBench>(24, [](DialingBench &t) { return t.Start(); });
}

}  // namespace
}  // namespace brixtest_tests
