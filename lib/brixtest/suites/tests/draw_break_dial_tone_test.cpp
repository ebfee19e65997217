// Dial tone draw and break (test 108): the dial-tone steps and the events
// of the exchange's tone as they come, the draw by the test relays, the
// break by one dial pulse or by the DTMF digit 1, the report of the
// detection and loss times, a line off hook at the start, refusals, the
// error endings, the inward mode's wait, and the line given back as found
// (but the talk state the test leaves), also after an abort at any event.
#include <cmath>

#include "self_test_fixture.h"

namespace brixtest_tests {
namespace {

using R = QxtlDrawBreakDialToneResultsType;

// A dial-tone step's answer data after the step and status words: the RMS
// code of the tone, then frequency and peak code of three tones.
std::vector<uint8_t> ToneData(uint16_t rms, std::vector<std::pair<uint16_t, uint16_t>> tones) {
    std::vector<uint8_t> d(16, 0);
    auto u16 = [&](unsigned at, uint16_t v) {
        d[at] = uint8_t(v);
        d[at + 1] = uint8_t(v >> 8);
    };
    u16(0, rms);
    for (unsigned i = 0; i < tones.size() && i < 3; ++i) {
        u16(2 + 4 * i, tones[i].first);
        u16(4 + 4 * i, tones[i].second);
    }
    return d;
}

class DialToneBench : public SelfTestBench {
  public:
    DialToneBench() {
        devstub::LineSettings s = devstub::Settings(kExt);
        s.lineState = QX_LINE_ACTIVE;
        devstub::SetSettings(kExt, s);
        before_ = devstub::Settings(kExt);
    }
    QxtlStatusType Start() { return Run(QXTL_TID_DRAW_BREAK_DIALTONE, nullptr, &in_); }
    const R &Res() const { return Results<R>(); }

    // The three dial-tone steps' answers, each this long after its request.
    void QueueDialToneSteps(uint32_t first, uint32_t second, uint32_t third = 0,
                            uint32_t firstMs = 1000, uint32_t secondMs = 2000) {
        QueueDialTone(first, firstMs, first == 0 ? kTone : std::vector<uint8_t>(16, 0));
        QueueDialTone(second, secondMs, std::vector<uint8_t>(16, 0));
        QueueDialTone(third, 100, std::vector<uint8_t>(16, 0));
    }
    static void QueueDialTone(uint32_t status, uint32_t ms, const std::vector<uint8_t> &data) {
        devstub::Reply r;
        r.testStatus = status;
        r.data = data;
        r.delayMs = ms;
        devstub::QueueTestAnswer(QX_TEST_ID_DIALTONE, r);
    }
    // The detector's events: a detection or loss with its timestamp, at a
    // time of the test's clock.
    static void ToneEvent(bool detect, uint16_t timestamp, uint32_t atMs) {
        devstub::QueueEvent(kExt, QX_EVCAT_TEST,
                            detect ? QX_LINE_EVID_DTONE_DET : QX_LINE_EVID_DTONE_LOSS, timestamp,
                            {}, atMs);
    }
    void PulseDecoding(bool on) {
        devstub::LineSettings s = devstub::Settings(kExt);
        s.options[QX_OPTION_ID_PULSE_MODE] = {
            uint8_t(on ? QX_OPTION_PULSE_DECODE_ON : QX_OPTION_PULSE_DECODE_OFF), 0, 0, 0};
        devstub::SetSettings(kExt, s);
        before_ = devstub::Settings(kExt);
    }
    // As found, but the talk state the test leaves the line in.
    void ExpectLineAsLeft() { ExpectLineLeft(QX_LINE_TALK); }

    // 350 and 440 Hz at peak codes 5000 and 7194, RMS code 4040.
    const std::vector<uint8_t> kTone = ToneData(4040, {{350, 5000}, {440, 7194}, {0, 0}});
    QxtlDrawBreakDialToneInputType in_{QXTL_DIALTONE_SELF, nullptr, -28.0f};
};
using DialToneTest = BenchTest<DialToneBench>;

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// The tone comes 200 ms after the draw (timestamp 1600 + 1600: 0.2 s) and
// goes 0.9 s later, while the first step listens; the second step times
// out on the silence after the dial pulse.
TEST_F(DialToneTest, DrawsTheToneAndBreaksItWithOneDialPulse) {
    QueueDialToneSteps(QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_TIMEOUT);
    ToneEvent(true, 3200, 500);
    ToneEvent(false, 10400, 900);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    const R &r = Res();
    EXPECT_EQ(r.dialToneAlreadyPresent, 0);
    EXPECT_EQ(r.dialToneDetected, 1);
    EXPECT_EQ(r.numBreak, 1);
    EXPECT_FLOAT_EQ(r.dialToneDelay, 0.2f);
    // 20 log10(4040 sqrt 2 / 32768) + 3.17; the peaks as for the key test.
    EXPECT_NEAR(r.signal, -12.00107f, 1e-4);
    EXPECT_EQ(r.tone[0].freq, 350.0f);
    EXPECT_NEAR(r.tone[0].level, -13.1596f, 1e-4);
    EXPECT_EQ(r.tone[1].freq, 440.0f);
    EXPECT_NEAR(r.tone[1].level, -9.99959f, 1e-4);
    EXPECT_EQ(r.tone[2].freq, 0.0f);
    EXPECT_EQ(r.pulseDigitStoppedDialTone, 1);
    EXPECT_EQ(r.numDetect, 1);
    EXPECT_EQ(r.numLoss, 1);
    EXPECT_FLOAT_EQ(r.detectTime[0], 0.2f);
    EXPECT_FLOAT_EQ(r.lossTime[0], 1.1f);
    EXPECT_EQ(r.lineAlreadyOffHook, 0);
    // Three dial-tone steps: the first listening 64000, the others 16000;
    // the third in mode 0; the least level -28 dBm0 as an RMS code (a peak
    // of 32768 x 10^(-31.17 / 20) = 903.6, over sqrt 2: 639).
    const std::vector<devstub::Call> steps = Steps(QX_TEST_ID_DIALTONE);
    ASSERT_EQ(steps.size(), 3u);
    const std::vector<uint8_t> first = {0, 0, 0x00, 0xFA, 200, 0, 0x80, 0x02, 0, 4, 0x40, 0x1F, 0};
    EXPECT_EQ(steps[0].data, first);
    std::vector<uint8_t> later = first;
    later[2] = 0x80, later[3] = 0x3E;
    EXPECT_EQ(steps[1].data, later);
    EXPECT_EQ(steps[2].data, later);
    // Draw, the pulse's break and make, then normal.
    EXPECT_EQ(FirstArgs("QxSetRelayState"),
              std::vector<uint32_t>({QX_RELAY_NORMAL, QX_RELAY_BRIDGED_TEST, QX_RELAY_NORMAL,
                                     QX_RELAY_BRIDGED_TEST, QX_RELAY_NORMAL}));
    EXPECT_TRUE(devstub::CallsOf("QxSetLineTone").empty());
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
    ExpectLineAsLeft();
}

// A line that decodes no pulse digits: the DTMF digit 1 played with the
// loop open, on a mask that lets DTMF digits through, then the test's mask
// again with start pulses masked, and the found mask at the end.
TEST_F(DialToneTest, BreaksTheToneWithTheDtmfDigitOneWhereNoPulsesAreDecoded) {
    PulseDecoding(false);
    QueueDialToneSteps(QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_SUCCESS);
    ToneEvent(true, 3200, 500);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().pulseDigitStoppedDialTone, 0);
    const std::vector<devstub::Call> tones = devstub::CallsOf("QxSetLineTone");
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_EQ(tones[0].data, std::vector<uint8_t>(std::begin(DTMF_DIG_1), std::end(DTMF_DIG_1)));
    EXPECT_TRUE(tones[1].data.empty());
    const std::vector<std::vector<uint8_t>> masks = OptionsSet(QX_OPTION_ID_EVENT_MASK);
    // The test's own mask is the found one here (nothing masked): not set.
    ASSERT_EQ(masks.size(), 4u);
    const std::vector<uint8_t> found = before_.options.at(QX_OPTION_ID_EVENT_MASK);
    EXPECT_EQ(masks[0][2], 0xB3);  // hook, flash, start pulse and pulse digit masked
    EXPECT_EQ(masks[1], found);    // the override: the found mask again
    EXPECT_EQ(masks[2][2], 0x20);  // start pulses masked
    EXPECT_EQ(masks[3], found);
    EXPECT_EQ(FirstArgs("QxSetRelayState"),
              std::vector<uint32_t>({QX_RELAY_NORMAL, QX_RELAY_BRIDGED_TEST, QX_RELAY_NORMAL,
                                     QX_RELAY_BRIDGED_TEST, QX_RELAY_NORMAL}));
    ExpectLineAsLeft();
}

// The times reported: a first blip of 200 samples where the loop closed is
// left out; a first detection at the draw itself is no delay; beyond 16
// detections only the count grows.
struct TimesCase {
    const char *why;
    std::vector<uint16_t> detects, losses;
    uint8_t numDetect, numLoss;
    float firstDetect;
    bool delayMeasured;
    uint16_t numBreak;
};
std::vector<uint16_t> Many(unsigned n) {
    std::vector<uint16_t> v;
    for (unsigned i = 0; i < n; ++i) v.push_back(uint16_t(4000 + 100 * i));
    return v;
}
const TimesCase kTimesCases[] = {
    {"a blip at the draw", {1600, 4000}, {1800}, 1, 0, 0.3f, true, 2},
    {"a blip of 201 samples", {1600, 4000}, {1801}, 2, 1, 0.0f, false, 2},
    {"a blip at 1400", {1400, 4000}, {1600}, 1, 0, 0.3f, true, 2},
    {"at 1700 no blip", {1700, 4000}, {1900}, 2, 1, 0.0125f, true, 2},
    {"seventeen detections", Many(17), {}, 16, 0, 0.3f, true, 17},
};
using DialToneTimes = CaseTest<DialToneTest, TimesCase>;

TEST_P(DialToneTimes, Case) {
    const TimesCase &c = GetParam();
    SCOPED_TRACE(c.why);
    QueueDialToneSteps(QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_TIMEOUT, 0, 1000);
    uint32_t at = 400;
    for (uint16_t t : c.detects) ToneEvent(true, t, at += 10);
    at = 600;
    for (uint16_t t : c.losses) ToneEvent(false, t, at += 10);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    const R &r = Res();
    EXPECT_EQ(r.numBreak, c.numBreak);
    EXPECT_EQ(r.numDetect, c.numDetect);
    EXPECT_EQ(r.numLoss, c.numLoss);
    EXPECT_FLOAT_EQ(r.detectTime[0], c.firstDetect);
    if (c.delayMeasured)
        EXPECT_FLOAT_EQ(r.dialToneDelay, c.firstDetect);
    else
        EXPECT_EQ(Bits(r.dialToneDelay), 0x00800000u);
}
INSTANTIATE_TEST_SUITE_P(DialTone, DialToneTimes, ::testing::ValuesIn(kTimesCases));

// Dial tone while the line is still on hook; and a first step that finds
// no tone: the break phase runs all the same.
TEST_F(DialToneTest, ToneAlreadyPresentAndNoToneAtAll) {
    {
        DialToneBench t;
        t.QueueDialToneSteps(QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_TIMEOUT);
        t.ToneEvent(true, 400, 100);
        ASSERT_EQ(t.Drain(t.Start()), QXTL_STATUS_DONE);
        EXPECT_EQ(t.Res().dialToneAlreadyPresent, 1);
        EXPECT_EQ(t.Res().dialToneDetected, 1);
        EXPECT_EQ(Bits(t.Res().dialToneDelay), 0x00800000u);
        t.ExpectLineAsLeft();
    }
    {
        DialToneBench t;
        t.QueueDialToneSteps(QX_TEST_STATUS_TIMEOUT, QX_TEST_STATUS_TIMEOUT);
        ASSERT_EQ(t.Drain(t.Start()), QXTL_STATUS_DONE);
        EXPECT_EQ(t.Res().dialToneDetected, 0);
        EXPECT_EQ(t.Res().numDetect, 0);
        EXPECT_EQ(t.Res().signal, 0.0f);
        EXPECT_EQ(Bits(t.Res().dialToneDelay), 0x00800000u);
        EXPECT_EQ(Steps(QX_TEST_ID_DIALTONE).size(), 3u);
        t.ExpectLineAsLeft();
    }
}

TEST_F(DialToneTest, ALineOffHookAtTheStartEndsAtOnce) {
    SubscriberOffHook(true);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().lineAlreadyOffHook, 1);
    EXPECT_EQ(Res().dialToneDetected, 0);
    EXPECT_TRUE(Steps(QX_TEST_ID_PREPARE).empty());
    EXPECT_EQ(FirstArgs("QxGetLineStatus"), std::vector<uint32_t>({QX_INPUT_HOOK}));
    ExpectLineAsFound();
}

// Compared in double: the float nearest 3.17 lies just above it.
TEST_F(DialToneTest, ALeastLevelAboveFullScaleIsRefusedBeforeAnyChange) {
    for (float minAmp : {3.2f, 3.17f}) {
        in_.minAmp = minAmp;
        EXPECT_EQ(Start(), QXTL_STATUS_ERROR_INVALID_ARG) << minAmp;
        EXPECT_TRUE(CallNames().empty());
    }
    in_.minAmp = std::nextafter(3.17f, 0.0f);
    EXPECT_EQ(Start(), QXTL_STATUS_RUNNING);
}

// A refused dial-tone step and a thermal fault: the abort conclude, the
// relays normal, the found mask, and the error: the failed step's status,
// 0 after the thermal fault alone.
TEST(DialTone, ErrorEndingsConcludeAndGiveTheRelaysBack) {
    ExpectRefusalAndThermalFaultEndings<DialToneBench>(
        [](DialToneBench &t, uint32_t status, bool thermal) {
            devstub::Reply r;
            r.testStatus = status;
            r.data = t.kTone;
            r.delayMs = 1000;
            if (thermal) r.faultBefore = QX_LINE_EVID_THERM_FLT;
            devstub::QueueTestAnswer(QX_TEST_ID_DIALTONE, r);
        },
        0);
}

TEST_F(DialToneTest, ARefusedConcludeIsSentOnceMoreThenReported) {
    QueueDialToneSteps(QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_TIMEOUT);
    ExpectRefusedConcludeSentTwiceThenReported([this] { return Start(); });
}

// The conclude's answer is taken as the steps' are: a time-out or an
// abort is no refusal.
TEST(DialTone, TheConcludeIsTakenWithTheStepsStatuses) {
    for (uint32_t status : {QX_TEST_STATUS_TIMEOUT, QX_TEST_STATUS_ABORTED}) {
        DialToneBench t;
        t.QueueDialToneSteps(QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_TIMEOUT);
        t.ExpectConcludeAnswerTaken([&] { return t.Start(); }, status);
    }
}

// Inward: nothing prepared, the line state not touched, and the test waits
// on its timer until the caller aborts it.
TEST_F(DialToneTest, InwardWaitsUntilAborted) {
    in_.mode = QXTL_DIALTONE_INWARD;
    QueueDialToneSteps(QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_TIMEOUT);
    EXPECT_EQ(AbortAfter(60, Start()), QXTL_STATUS_ABORTED);
    EXPECT_TRUE(Steps(QX_TEST_ID_PREPARE).empty());
    // The line state is not changed: the abort only puts the one found back.
    for (const devstub::Call &c : devstub::CallsOf("QxSetLineState"))
        EXPECT_EQ(c.args.at(0), before_.lineState);
    EXPECT_EQ(Steps(QX_TEST_ID_DIALTONE).size(), 2u);
    ExpectLineAsFound();
}

TEST(DialTone, AbortAtAnyEventGivesTheLineBackAsFound) {
    ExpectEveryAbortLeavesLineAsFound<DialToneBench>(
        20,
        [](DialToneBench &t) {
            t.QueueDialToneSteps(QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_TIMEOUT);
            t.ToneEvent(true, 3200, 500);
            t.ToneEvent(false, 10400, 900);
            return t.Start();
        },
        false);
}

}  // namespace
}  // namespace brixtest_tests
