// The DTMF and pulse digit measurement: the keypad record by mode, the
// keypad step's answer read by result kind, the prepare's refusal, an
// abort at each event, and the subscriber's digits on the simulated board.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "arno_bench.h"

namespace arnotest_tests {
namespace {

using Results = QxtlArnoDtmfPulseMsrmntResultsType;

class KeyBench : public ArnoBench {
  public:
    explicit KeyBench(uint32_t mode = QXTL_KEY_BOTH, devstub::Mode m = devstub::Mode::Scripted)
        : ArnoBench(QX_TERM_FXS_GENERIC, QX_DEV_GANT2_SERIES, m) {
        reinterpret_cast<QxtlArnoDtmfPulseMsrmntInputType *>(input_)->mode = mode;
    }
    QxtlStatusType RunAll() {
        const QxtlStatusType s = Run(QXTL_ARNO_TID_DTMF_PULSE_MSRMNT);
        return s == QXTL_STATUS_RUNNING ? Drain() : s;
    }
    const Results &R() const { return *reinterpret_cast<const Results *>(results_.area.bytes); }
};

std::vector<uint8_t> KeypadRecord() {
    for (const auto &c : devstub::CallsOf("QxTestLine"))
        if (c.args.at(0) == QX_TEST_ID_KEYPAD) return c.data;
    return {};
}

uint16_t U16At(const std::vector<uint8_t> &b, size_t at) {
    return uint16_t(b.at(at) | b.at(at + 1) << 8);
}

// The record's fixed part, and the DTMF and pulse parts by mode: the peak
// threshold of -10 dBm0 is 32768 x 10^(-13.17 / 20) = 7193.7, code 7194;
// the RMS threshold of -12 dBm0 is 32768 x 10^(-15.17 / 20) / sqrt 2 =
// 4040.5, code 4040.
TEST(DtmfPulseMsrmnt, KeypadRecordByMode) {
    const struct {
        uint32_t mode;
        bool dtmf, pulse;
    } cases[] = {{QXTL_KEY_DTMF_TEST, true, false},
                 {QXTL_KEY_PULSE_TEST, false, true},
                 {QXTL_KEY_BOTH, true, true}};
    const uint16_t pulse[7] = {334, 800, 200, 571, 1600, 1600, 12400};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        KeyBench b(c.mode);
        ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
        EXPECT_EQ(StepsStarted(), (std::vector<uint32_t>{QX_TEST_ID_PREPARE, QX_TEST_ID_KEYPAD,
                                                         QX_TEST_ID_CONCLUDE}));
        const std::vector<uint8_t> r = KeypadRecord();
        ASSERT_EQ(r.size(), 36u);
        EXPECT_EQ(r[0], c.mode);
        EXPECT_EQ(U16At(r, 4), 32000);
        EXPECT_EQ(U16At(r, 6), 400);
        EXPECT_EQ(U16At(r, 8), 7194);
        EXPECT_EQ(U16At(r, 10), c.dtmf ? 1024 : 0);
        EXPECT_EQ(U16At(r, 12), c.dtmf ? 4040 : 0);
        for (unsigned i = 0; i < 7; ++i) EXPECT_EQ(U16At(r, 16 + 2 * i), c.pulse ? pulse[i] : 0);
        for (size_t i = 32; i < 36; ++i) EXPECT_EQ(r[i], 0);
        EXPECT_EQ(devstub::CallsOf("QxSetRelayState").at(0).args.at(0), uint32_t{QX_RELAY_NORMAL});
        EXPECT_EQ(b.ChangedSettings(), "");
    }
    KeyBench b(3);
    EXPECT_EQ(b.RunAll(), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_TRUE(devstub::CallsOf("QxTestLine").empty());
}

// The keypad step's data after its two words: word 2 the kind, word 3 the
// digit, words 4 and 5 the tones {frequency, peak code}, word 6 {fftSize,
// minBreak}, word 7 {maxBreak, avgBreak}, then pps x 10, the hook flash
// flag, the flash's samples and the disconnect flag.
struct KeyAnswer {
    uint32_t kind, digit;
    uint16_t f4, a4, f5, a5, fft, minB, maxB, avgB, pps10;
    uint8_t flashFlag;
    uint16_t flashSamples;
    uint8_t disconnect;
};
std::vector<uint8_t> Data(const KeyAnswer &k) {
    std::vector<uint8_t> d =
        U32Bytes({k.kind, k.digit, uint32_t(k.f4 | k.a4 << 16), uint32_t(k.f5 | k.a5 << 16),
                  uint32_t(k.fft | k.minB << 16), uint32_t(k.maxB | k.avgB << 16)});
    d.push_back(uint8_t(k.pps10));
    d.push_back(uint8_t(k.pps10 >> 8));
    d.push_back(k.flashFlag);
    d.push_back(0);
    d.push_back(uint8_t(k.flashSamples));
    d.push_back(uint8_t(k.flashSamples >> 8));
    d.push_back(k.disconnect);
    d.push_back(0);
    return d;
}

// Peak code 8192 is 20 log10(1/4) + 3.17 = -8.8712 dBm0, 4096 -14.8918.
TEST(DtmfPulseMsrmnt, ReadsTheAnswerByKind) {
    const float l8192 = -8.871199f, l4096 = -14.891799f;
    const struct {
        const char *what;
        uint32_t status;
        KeyAnswer a;
        uint8_t timeout, disconnect, flashOk;
        uint32_t kind, digit;
        float flash;
        float f0, l0, f1, l1;
        uint16_t fft, minB, maxB, avgB;
        float pps;
    } cases[] = {
        {"DTMF detected",
         0,
         {QX_KT_DTMF_DET, 5, 1336, 8192, 770, 4096, 0, 0, 0, 0, 0, 0, 0, 0},
         0,
         0,
         0,
         QX_KT_DTMF_DET,
         5,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0},
        {"DTMF detected with a transform: measured",
         0,
         {QX_KT_DTMF_DET, 5, 1336, 8192, 770, 4096, 1024, 0, 0, 0, 0, 0, 0, 0},
         0,
         0,
         0,
         QX_KT_DTMF_MES,
         5,
         0,
         770,
         l4096,
         1336,
         l8192,
         1024,
         0,
         0,
         0,
         0},
        {"DTMF measured",
         0,
         {QX_KT_DTMF_MES, 12, 1477, 4096, 941, 8192, 512, 0, 0, 0, 0, 0, 0, 0},
         0,
         0,
         0,
         QX_KT_DTMF_MES,
         12,
         0,
         941,
         l8192,
         1477,
         l4096,
         512,
         0,
         0,
         0,
         0},
        {"pulse digit",
         0,
         {QX_KT_PULSE, 3, 0, 0, 0, 0, 0, 58, 62, 60, 105, 0, 0, 0},
         0,
         0,
         0,
         QX_KT_PULSE,
         3,
         0,
         0,
         0,
         0,
         0,
         0,
         58,
         62,
         60,
         10.5f},
        {"hook flash",
         0,
         {QX_KT_PULSE, 3, 0, 0, 0, 0, 0, 58, 62, 60, 105, 1, 4000, 0},
         0,
         0,
         1,
         QX_KT_PULSE,
         QXTL_ARNO_NO_DIGIT,
         0.5f,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0},
        {"disconnect",
         QX_TEST_STATUS_LINE_NOT_READY,
         {QX_KT_PULSE, 3, 0, 0, 0, 0, 0, 58, 62, 60, 105, 1, 4000, 1},
         0,
         1,
         0,
         QX_KT_PULSE,
         QXTL_ARNO_NO_DIGIT,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0},
        {"threshold",
         0,
         {QX_KT_THRESH_DET, 7, 1209, 8192, 852, 8192, 256, 0, 0, 0, 0, 0, 0, 0},
         0,
         0,
         0,
         QX_KT_THRESH_DET,
         QXTL_ARNO_NO_DIGIT,
         0,
         852,
         l8192,
         1209,
         l8192,
         256,
         0,
         0,
         0,
         0},
        {"another kind",
         0,
         {9, 7, 1209, 8192, 852, 8192, 256, 50, 50, 50, 100, 0, 0, 0},
         0,
         0,
         0,
         9,
         QXTL_ARNO_NO_DIGIT,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0},
        {"nothing dialled",
         QX_TEST_STATUS_TIMEOUT,
         {QX_KT_DTMF_MES, 5, 1336, 8192, 770, 4096, 1024, 0, 0, 0, 0, 0, 0, 0},
         1,
         0,
         0,
         QXTL_ARNO_KEY_TIMED_OUT,
         QXTL_ARNO_NO_DIGIT,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KeyBench b;
        devstub::Reply r;
        r.data = Data(c.a);
        r.testStatus = c.status;
        devstub::QueueTestAnswer(QX_TEST_ID_KEYPAD, r);
        ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
        EXPECT_EQ(b.R().timeout, c.timeout);
        EXPECT_EQ(b.R().disconnectDetected, c.disconnect);
        EXPECT_EQ(b.R().hookFlashOk, c.flashOk);
        EXPECT_EQ(b.R().kTestResult, c.kind);
        EXPECT_EQ(b.R().digit, c.digit);
        EXPECT_FLOAT_EQ(b.R().flash, c.flash);
        EXPECT_EQ(b.R().tone[0].freq, c.f0);
        EXPECT_NEAR(b.R().tone[0].level, c.l0, 1e-5f);
        EXPECT_EQ(b.R().tone[1].freq, c.f1);
        EXPECT_NEAR(b.R().tone[1].level, c.l1, 1e-5f);
        EXPECT_EQ(b.R().fftSize, c.fft);
        EXPECT_EQ(b.R().minBreak, c.minB);
        EXPECT_EQ(b.R().maxBreak, c.maxB);
        EXPECT_EQ(b.R().avgBreak, c.avgB);
        EXPECT_FLOAT_EQ(b.R().pps, c.pps);
    }
}

// A prepare the device refuses ends the test with its status; a keypad
// step it will not start with the device's status; an abort at each of
// the test's events gives the device back as found.
TEST(DtmfPulseMsrmnt, RefusalAndAbortAtEachEventLeaveTheDeviceAsFound) {
    {
        KeyBench b;
        devstub::Reply r;
        r.testStatus = QX_TEST_STATUS_RESOURCE_NA;
        devstub::QueueTestAnswer(QX_TEST_ID_PREPARE, r);
        EXPECT_EQ(b.RunAll(), QXTL_STATUS_ERROR_QX_TEST);
        EXPECT_EQ(b.results_.area.errorCode, uint32_t{QX_TEST_STATUS_RESOURCE_NA});
        EXPECT_EQ(b.ChangedSettings(), "");
    }
    {
        KeyBench b;
        devstub::FailCall("QxTestLine", QX_STATUS_MAILBOX_BUSY, 2);
        EXPECT_EQ(b.RunAll(), QXTL_STATUS_ERROR_QX_GENERAL);
        EXPECT_EQ(b.results_.area.errorCode, uint32_t{QX_STATUS_MAILBOX_BUSY});
        EXPECT_EQ(b.ChangedSettings(), "");
    }
    for (int events = 0; events <= 1; ++events) {
        SCOPED_TRACE("abort after " + std::to_string(events) + " events");
        KeyBench b;
        QxtlStatusType s = b.Run(QXTL_ARNO_TID_DTMF_PULSE_MSRMNT);
        for (int i = 0; i < events && s == QXTL_STATUS_RUNNING; ++i) ASSERT_TRUE(b.Next(&s));
        ASSERT_EQ(s, QXTL_STATUS_RUNNING);
        EXPECT_EQ(b.Drain(QxtlAbortTest(&b.ctx_)), QXTL_STATUS_ABORTED);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

// On the simulated board, the subscriber off hook keys a digit a second
// after the test starts: a DTMF key's row and column exactly and each
// tone's level within a peak code; a pulse digit with its break share to
// the percent and its rate to a tenth; a digit of the kind the mode does
// not listen for, or none, is the time-out; on hook the loop is open: the
// disconnect flag.
TEST(DtmfPulseMsrmntOnBoard, ReadsTheSubscribersDigit) {
    const struct {
        const char *scenario;
        uint32_t mode;
        uint32_t kind, digit;
        float row, column, level;
        uint16_t brk;
        float pps;
        uint8_t timeout, disconnect;
    } lines[] = {
        {"model 9 offhook 1\nkey 9 dtmf 5 1000\n", QXTL_KEY_BOTH, QX_KT_DTMF_MES, 5, 770, 1336, -8,
         0, 0, 0, 0},
        {"model 9 offhook 1\nkey 9 dtmf * 1000 -20\n", QXTL_KEY_DTMF_TEST, QX_KT_DTMF_MES, 11, 941,
         1209, -20, 0, 0, 0, 0},
        {"model 9 offhook 1\nkey 9 pulse 3 1000 10 60\n", QXTL_KEY_PULSE_TEST, QX_KT_PULSE, 3, 0, 0,
         0, 60, 10, 0, 0},
        {"model 9 offhook 1\nkey 9 pulse 0 1000 20 66\n", QXTL_KEY_BOTH, QX_KT_PULSE, 10, 0, 0, 0,
         66, 20, 0, 0},
        {"model 9 offhook 1\nkey 9 pulse 3 1000\n", QXTL_KEY_DTMF_TEST, QXTL_ARNO_KEY_TIMED_OUT,
         QXTL_ARNO_NO_DIGIT, 0, 0, 0, 0, 0, 1, 0},
        {"model 9 offhook 1\n", QXTL_KEY_BOTH, QXTL_ARNO_KEY_TIMED_OUT, QXTL_ARNO_NO_DIGIT, 0, 0, 0,
         0, 0, 1, 0},
        {"key 9 dtmf 5 1000\n", QXTL_KEY_BOTH, QX_KT_PULSE, QXTL_ARNO_NO_DIGIT, 0, 0, 0, 0, 0, 0,
         1},
    };
    for (const auto &l : lines) {
        SCOPED_TRACE(l.scenario);
        KeyBench b(l.mode, devstub::Mode::Autonomous);
        std::string err;
        ASSERT_TRUE(devstub::ApplyScenario(l.scenario, &err)) << err;
        ASSERT_EQ(b.RunAll(), QXTL_STATUS_DONE);
        EXPECT_EQ(b.R().kTestResult, l.kind);
        EXPECT_EQ(b.R().digit, l.digit);
        EXPECT_EQ(b.R().timeout, l.timeout);
        EXPECT_EQ(b.R().disconnectDetected, l.disconnect);
        EXPECT_EQ(b.R().tone[0].freq, l.row);
        EXPECT_EQ(b.R().tone[1].freq, l.column);
        if (l.row != 0) {
            EXPECT_NEAR(b.R().tone[0].level, l.level, 0.005f);
            EXPECT_NEAR(b.R().tone[1].level, l.level, 0.005f);
            EXPECT_EQ(b.R().fftSize, 1024);
        }
        EXPECT_EQ(b.R().avgBreak, l.brk);
        EXPECT_FLOAT_EQ(b.R().pps, l.pps);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

}  // namespace
}  // namespace arnotest_tests
