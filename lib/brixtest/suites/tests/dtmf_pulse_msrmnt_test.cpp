// The DTMF and pulse digit measurement (test 107): the keypad step's
// arguments for each mode, its answer decoded into the results (DTMF
// digits with their tones, pulse digits with their breaks, hook flashes,
// time-outs, disconnects), the loop supervision lowered for pulse digits
// and put back, a line on hook, refusals, the error endings, and the line
// given back as found, also after an abort at any event.
#include "self_test_fixture.h"

namespace brixtest_tests {
namespace {

using R = QxtlDtmfPulseMsrmntResultsType;

class KeyBench : public SelfTestBench {
  public:
    KeyBench() { SubscriberOffHook(true); }
    QxtlStatusType Start() { return Run(QXTL_TID_DTMF_PULSE_MSRMNT, nullptr, &in_); }
    const R &Res() const { return Results<R>(); }

    // The loop supervision register as the test finds it.
    void LoopSupervision(uint16_t word) {
        devstub::LineSettings s = devstub::Settings(kExt);
        s.pages[0x36] = {word};
        devstub::SetSettings(kExt, s);
        before_ = devstub::Settings(kExt);
    }
    // The keypad step's answer: its data from offset 8 of the result.
    void QueueKeypad(uint32_t status, const std::vector<uint8_t> &data) {
        std::vector<uint8_t> d = data;
        d.resize(40, 0);
        QueueStep(QX_TEST_ID_KEYPAD, status, d);
    }

    QxtlDtmfPulseMsrmntInputType in_{QXTL_KEY_BOTH};
};
using KeyTest = BenchTest<KeyBench>;

// The answer's fields at their offsets less the 8 of the step and status
// words.
struct Keypad {
    uint32_t kind = 0, digit = 0;
    uint16_t tone2Freq = 0, tone2Amp = 0, tone1Freq = 0, tone1Amp = 0, fft = 0;
    uint16_t minBreak = 0, maxBreak = 0, avgBreak = 0, ppsTenths = 0;
    uint8_t flashFlag = 0;
    uint16_t flash = 0;
    uint8_t disconnect = 0;
};
std::vector<uint8_t> Data(const Keypad &k) {
    std::vector<uint8_t> d(32, 0);
    auto u16 = [&](unsigned at, uint16_t v) {
        d[at] = uint8_t(v);
        d[at + 1] = uint8_t(v >> 8);
    };
    auto u32 = [&](unsigned at, uint32_t v) {
        for (unsigned i = 0; i < 4; ++i) d[at + i] = uint8_t(v >> (8 * i));
    };
    u32(0, k.kind), u32(4, k.digit);
    u16(8, k.tone2Freq), u16(10, k.tone2Amp), u16(12, k.tone1Freq), u16(14, k.tone1Amp);
    u16(16, k.fft), u16(18, k.minBreak), u16(20, k.maxBreak), u16(22, k.avgBreak);
    u16(24, k.ppsTenths);
    d[26] = k.flashFlag;
    u16(28, k.flash);
    d[30] = k.disconnect;
    return d;
}

constexpr uint32_t kNone = 0x7fffffff;

// Levels: a peak code of 7194 is 20 log10(7194 / 32768) + 3.17 = -9.9996
// dBm0, 5000 is -13.1596, and the full scale 32768 (a code whose top bit is
// set, read unsigned) +3.17.
struct DecodeCase {
    const char *why;
    uint32_t status;
    Keypad answer;
    R want;
};
Keypad Dtmf(uint32_t kind) {
    Keypad k;
    k.kind = kind, k.digit = 5;
    k.tone2Freq = 1336, k.tone2Amp = 5000, k.tone1Freq = 770, k.tone1Amp = 7194, k.fft = 256;
    return k;
}
Keypad Pulse() {
    Keypad k;
    k.kind = QX_KT_PULSE, k.digit = 3;
    k.minBreak = 59, k.maxBreak = 62, k.avgBreak = 61, k.ppsTenths = 101;
    return k;
}
template <class F>
Keypad With(Keypad k, F change) {
    change(k);
    return k;
}
R Results(uint8_t timeout, uint8_t disconnect, uint32_t kind, uint32_t digit) {
    R r{};
    r.timeout = timeout, r.disconnectDetected = disconnect, r.kTestResult = kind, r.digit = digit;
    return r;
}
R WithTones(R r, float level1, float level2) {
    r.tone[0] = {770.0f, level1};
    r.tone[1] = {1336.0f, level2};
    r.fftSize = 256;
    return r;
}
R PulseResults() {
    R r = Results(0, 0, QX_KT_PULSE, 3);
    r.minBreak = 59, r.maxBreak = 62, r.avgBreak = 61, r.pps = 10.1f;
    return r;
}
R FlashResults() {
    R r = Results(0, 0, QX_KT_PULSE, QX_DIG_NONE);
    r.hookFlashOk = 1, r.flash = 0.5f;
    return r;
}
const DecodeCase kDecodeCases[] = {
    {"a DTMF digit measured", QX_TEST_STATUS_SUCCESS, Dtmf(QX_KT_DTMF_MES),
     WithTones(Results(0, 0, QX_KT_DTMF_MES, 5), -9.99959f, -13.1596f)},
    {"a DTMF digit detected: the digit alone", QX_TEST_STATUS_SUCCESS, Dtmf(QX_KT_DTMF_DET),
     Results(0, 0, QX_KT_DTMF_DET, 5)},
    {"a tone over the threshold: no digit", QX_TEST_STATUS_SUCCESS, Dtmf(QX_KT_THRESH_DET),
     WithTones(Results(0, 0, QX_KT_THRESH_DET, QX_DIG_NONE), -9.99959f, -13.1596f)},
    {"an amplitude with its top bit set", QX_TEST_STATUS_SUCCESS,
     With(Dtmf(QX_KT_DTMF_MES), [](Keypad &k) { k.tone1Amp = 0x8000; }),
     WithTones(Results(0, 0, QX_KT_DTMF_MES, 5), 3.17f, -13.1596f)},
    {"a pulse digit", QX_TEST_STATUS_SUCCESS, Pulse(), PulseResults()},
    // 4000 units of 125 us.
    {"a hook flash: the flash alone", QX_TEST_STATUS_SUCCESS,
     With(Pulse(),
          [](Keypad &k) {
              k.flashFlag = 1;
              k.flash = 4000;
          }),
     FlashResults()},
    {"a pulse result on a disconnected line", QX_TEST_STATUS_SUCCESS,
     With(Pulse(), [](Keypad &k) { k.disconnect = 1; }), Results(0, 1, QX_KT_PULSE, QX_DIG_NONE)},
    {"a result kind the test does not know", QX_TEST_STATUS_SUCCESS,
     With(Pulse(), [](Keypad &k) { k.kind = 7; }), Results(0, 0, 7, QX_DIG_NONE)},
    {"the step timed out", QX_TEST_STATUS_TIMEOUT, Pulse(), Results(1, 0, kNone, QX_DIG_NONE)},
    {"the line was not ready", QX_TEST_STATUS_LINE_NOT_READY, Pulse(),
     Results(0, 1, kNone, QX_DIG_NONE)},
};
using KeyDecode = CaseTest<KeyTest, DecodeCase>;

TEST_P(KeyDecode, Case) {
    const DecodeCase &c = GetParam();
    SCOPED_TRACE(c.why);
    QueueKeypad(c.status, Data(c.answer));
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_DONE);
    const R &r = Res();
    EXPECT_EQ(r.timeout, c.want.timeout);
    EXPECT_EQ(r.disconnectDetected, c.want.disconnectDetected);
    EXPECT_EQ(r.kTestResult, c.want.kTestResult);
    EXPECT_EQ(r.digit, c.want.digit);
    EXPECT_EQ(r.hookFlashOk, c.want.hookFlashOk);
    EXPECT_EQ(r.flash, c.want.flash);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(r.tone[i].freq, c.want.tone[i].freq) << i;
        EXPECT_NEAR(r.tone[i].level, c.want.tone[i].level, 1e-4) << i;
    }
    EXPECT_EQ(r.fftSize, c.want.fftSize);
    EXPECT_EQ(r.minBreak, c.want.minBreak);
    EXPECT_EQ(r.maxBreak, c.want.maxBreak);
    EXPECT_EQ(r.avgBreak, c.want.avgBreak);
    EXPECT_EQ(r.pps, c.want.pps);
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(Key, KeyDecode, ::testing::ValuesIn(kDecodeCases));

// The keypad step's arguments: the mode, then the detector's settings;
// the DTMF words (peak -10 dBm0: 7194, RMS -12 dBm0: 7194 / sqrt 2 at
// -12 dBm0 = 4040) with DTMF or both, the pulse words with pulse or both.
TEST_F(KeyTest, TheKeypadStepsArgumentsForEachMode) {
    const std::vector<uint8_t> head = {0x00, 0x7D, 0xB8, 0x01, 0x1A, 0x1C};
    const std::vector<uint8_t> dtmf = {0x00, 0x04, 0xC8, 0x0F, 0, 0};
    const std::vector<uint8_t> pulse = {0x4E, 0x01, 0x20, 0x03, 0xC8, 0x00, 0x3B, 0x02, 0x40,
                                        0x06, 0x40, 0x06, 0x70, 0x30, 0x70, 0x30, 0};
    const struct {
        uint32_t mode;
        bool dtmf, pulse;
    } cases[] = {{QXTL_KEY_DTMF_TEST, true, false},
                 {QXTL_KEY_PULSE_TEST, false, true},
                 {QXTL_KEY_BOTH, true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        KeyBench t;
        t.in_.mode = c.mode;
        t.QueueKeypad(QX_TEST_STATUS_TIMEOUT, {});
        ASSERT_EQ(t.Drain(t.Start()), QXTL_STATUS_DONE);
        const std::vector<devstub::Call> keypad = Steps(QX_TEST_ID_KEYPAD);
        ASSERT_EQ(keypad.size(), 1u);
        std::vector<uint8_t> want = {uint8_t(c.mode), 0, 0, 0};
        want.insert(want.end(), head.begin(), head.end());
        const std::vector<uint8_t> none(dtmf.size(), 0), noPulse(pulse.size(), 0);
        want.insert(want.end(), (c.dtmf ? dtmf : none).begin(), (c.dtmf ? dtmf : none).end());
        want.insert(want.end(), (c.pulse ? pulse : noPulse).begin(),
                    (c.pulse ? pulse : noPulse).end());
        EXPECT_EQ(keypad[0].data, want);
    }
}

// The loop supervision's debounce: lowered to 25 for pulse digits where it
// is above, and put back after the keypad step; never read with DTMF
// alone.
TEST_F(KeyTest, TheLoopSupervisionIsLoweredForPulseDigitsAndPutBack) {
    const struct {
        uint32_t mode;
        uint16_t found;
        std::vector<std::vector<uint16_t>> commands;  // of register 0x36
    } cases[] = {
        {QXTL_KEY_DTMF_TEST, 80, {}},
        {QXTL_KEY_PULSE_TEST, 25, {{0x3600}}},
        {QXTL_KEY_BOTH, 20, {{0x3600}}},
        {QXTL_KEY_PULSE_TEST, 26, {{0x3600}, {0x3680, 25}, {0x3680, 26}}},
        // Read unsigned: 0x8000 is above 25.
        {QXTL_KEY_BOTH, 0x8000, {{0x3600}, {0x3680, 25}, {0x3680, 0x8000}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.found);
        KeyBench t;
        t.in_.mode = c.mode;
        t.LoopSupervision(c.found);
        t.QueueKeypad(QX_TEST_STATUS_SUCCESS, Data(Pulse()));
        ASSERT_EQ(t.Drain(t.Start()), QXTL_STATUS_DONE);
        EXPECT_EQ(Commands(0x36), c.commands);
        t.ExpectLineAsFound();
    }
}

TEST_F(KeyTest, ALineOnHookEndsBeforeTheDeviceIsPrepared) {
    SubscriberOffHook(false);
    ASSERT_EQ(Drain(Start()), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, static_cast<uint32_t>(QX_TEST_STATUS_LINE_NOT_READY));
    EXPECT_EQ(results_.area.error.thermalFaultDetected, 0);
    EXPECT_TRUE(Steps(QX_TEST_ID_PREPARE).empty());
    ExpectLineAsFound();
}

TEST_F(KeyTest, ModesAboveBothAreRefusedBeforeAnyChange) {
    in_.mode = 3;
    EXPECT_EQ(Start(), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_TRUE(CallNames().empty());
}

// A refused keypad step and a thermal fault in it end with the test
// mode concluded and the loop supervision back: the refusal as the error,
// 21 for the thermal fault.
TEST(Key, ErrorEndingsConcludeAndPutTheLoopSupervisionBack) {
    ExpectRefusalAndThermalFaultEndings<KeyBench>([](KeyBench &t, uint32_t status, bool thermal) {
        t.LoopSupervision(60);
        t.QueueStepAfterFault(QX_TEST_ID_KEYPAD, status, thermal);
    });
}

// Once the abort conclude is answered, the loop supervision goes back and
// its write's completion is awaited; then the event mask goes back and the
// error is reported.
TEST_F(KeyTest, TheErrorEndingAwaitsTheLoopSupervisionThenPutsTheMaskBack) {
    in_.mode = QXTL_KEY_PULSE_TEST;
    LoopSupervision(60);
    QueueKeypad(QX_TEST_STATUS_INTERNAL_ERROR, {});
    ASSERT_EQ(RunToConclude(Start()), QXTL_STATUS_RUNNING);
    const size_t options = devstub::CallsOf("QxSetOption").size();
    ASSERT_EQ(NextToHandler(QxtlDtmfPulseMsrmntHandler), QXTL_STATUS_RUNNING);
    EXPECT_EQ(Commands(0x36).back(), (std::vector<uint16_t>{0x3680, 60}));
    EXPECT_EQ(devstub::CallsOf("QxSetOption").size(), options);
    ASSERT_EQ(NextToHandler(QxtlDtmfPulseMsrmntHandler), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(devstub::CallsOf("QxSetOption").size(), options + 1);
    EXPECT_EQ(results_.area.error.errorCode, uint32_t{QX_TEST_STATUS_INTERNAL_ERROR});
    EXPECT_EQ(heap_.restoreFlags & (RESTORE_EVENT_MASK | RESTORE_LOOP_SUP_DSH), 0u);
    ExpectLineAsFound();
}

TEST_F(KeyTest, ARefusedConcludeIsSentOnceMoreThenReported) {
    ExpectRefusedConcludeSentTwiceThenReported([this] { return Start(); });
}

// The conclude's answer is taken as the steps' are: a time-out or a line
// not ready is no refusal.
TEST(Key, TheConcludeIsTakenWithTheStepsStatuses) {
    for (uint32_t status : {QX_TEST_STATUS_LINE_NOT_READY, QX_TEST_STATUS_TIMEOUT}) {
        KeyBench t;
        t.ExpectConcludeAnswerTaken([&] { return t.Start(); }, status);
    }
}

TEST(Key, AbortAtAnyEventGivesTheLineBackAsFound) {
    ExpectEveryAbortLeavesLineAsFound<KeyBench>(8, [](KeyBench &t) {
        t.LoopSupervision(60);
        t.QueueKeypad(QX_TEST_STATUS_SUCCESS, Data(Pulse()));
        return t.Start();
    });
}

}  // namespace
}  // namespace brixtest_tests
