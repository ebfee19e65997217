// The DTMF and pulse digit measurement: the device's keypad step listens
// for the next digit the subscriber dials and analyses it.
#include "conclude_status.h"

namespace arno {

namespace {

using Results = QxtlArnoDtmfPulseMsrmntResultsType;

// The state that awaits the conclude's answer.
constexpr uint32_t kConcluding = 2;

// The pulse part of the record: the break and make limits of a pulse and
// of the pauses between digits, in samples.
constexpr uint16_t kPulseTimes[7] = {334, 800, 200, 571, 1600, 1600, 12400};

ArnoKeypadArgsType KeypadArgs(uint32_t mode) {
    ArnoKeypadArgsType a{};
    a.mode = static_cast<uint8_t>(mode);
    a.windowSamples = 32000;
    a.fourHundred = 400;
    a.peakThreshold = PowerdBm0ToQxPeakAmplitude(-10.0f);
    if (mode != QXTL_KEY_PULSE_TEST) {
        a.fftSize = 1024;
        a.rmsThreshold = PowerdBm0ToQxRmsAmplitude(-12.0f);
    }
    if (mode != QXTL_KEY_DTMF_TEST)
        for (unsigned i = 0; i < 7; ++i) a.pulseTimes[i] = kPulseTimes[i];
    return a;
}

uint16_t Low(uint32_t w) { return static_cast<uint16_t>(w & 0xFFFFu); }
uint16_t High(uint32_t w) { return static_cast<uint16_t>(w >> 16); }

// A tone of a result word: its frequency in the low half, its peak
// amplitude code in the high half.
QxtlArnoDialToneType ToneOf(uint32_t w) {
    return {static_cast<float>(Low(w)), QxPeakAmplitudeToPowerdBm0(static_cast<int16_t>(High(w)))};
}

void ReadTones(Results &r, const void *data) {
    r.tone[0] = ToneOf(testcore::ResultWord(data, 5));
    r.tone[1] = ToneOf(testcore::ResultWord(data, 4));
    r.fftSize = Low(testcore::ResultWord(data, 6));
}

// The keypad step's answer into the results.
void ReadKeypad(ArnoTestContext *ctx, const void *data) {
    Results &r = TestResults<Results>(ctx->results);
    r = Results{};
    r.digit = QXTL_ARNO_NO_DIGIT;
    if (testcore::ResultWord(data, 1) == QX_TEST_STATUS_TIMEOUT) {
        r.kTestResult = QXTL_ARNO_KEY_TIMED_OUT;
        r.timeout = 1;
        return;
    }
    const uint32_t w6 = testcore::ResultWord(data, 6), w7 = testcore::ResultWord(data, 7);
    const uint32_t w8 = testcore::ResultWord(data, 8), w9 = testcore::ResultWord(data, 9);
    r.kTestResult = testcore::ResultWord(data, 2);
    if (r.kTestResult == QX_KT_DTMF_DET && Low(w6) != 0) r.kTestResult = QX_KT_DTMF_MES;
    switch (r.kTestResult) {
        case QX_KT_DTMF_DET:
            r.digit = testcore::ResultWord(data, 3);
            break;
        case QX_KT_DTMF_MES:
            r.digit = testcore::ResultWord(data, 3);
            ReadTones(r, data);
            break;
        case QX_KT_PULSE:
            r.disconnectDetected = static_cast<uint8_t>(High(w9) & 0xFFu);
            if (r.disconnectDetected == 1) break;
            r.hookFlashOk = static_cast<uint8_t>(High(w8) & 0xFFu);
            if (r.hookFlashOk == 1) {
                r.flash = static_cast<float>(Low(w9)) * 0.000125f;
            } else {
                r.digit = testcore::ResultWord(data, 3);
                r.minBreak = High(w6);
                r.maxBreak = Low(w7);
                r.avgBreak = High(w7);
                r.pps = static_cast<float>(Low(w8)) / 10.0f;
            }
            break;
        case QX_KT_THRESH_DET:
            ReadTones(r, data);
            break;
        default:
            break;
    }
}

}  // namespace

}  // namespace arno

using namespace arno;

extern "C" QxtlStatusType QxtlDtmfPulseMsrmntInit(ArnoTestContext *ctx) {
    const auto *in = static_cast<const QxtlArnoDtmfPulseMsrmntInputType *>(ctx->inputs);
    if (in->mode > QXTL_KEY_BOTH) return QXTL_STATUS_ERROR_INVALID_ARG;
    ctx->state = 0;
    return QxTestLineWrapper(ctx, QX_TEST_ID_PREPARE, nullptr);
}

extern "C" QxtlStatusType QxtlDtmfPulseMsrmntHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    if (ctx->state == kConcluding) return ConcludeCompletionStatus(ctx, arg);
    // The keypad step's answer is a result whatever its status; the
    // prepare's must succeed (a time-out aside).
    const uint32_t accepted =
        ctx->state == 1 ? kAnyStatus
                        : StatusBit(QX_TEST_STATUS_SUCCESS) | StatusBit(QX_TEST_STATUS_TIMEOUT);
    QxtlStatusType status;
    if (ScreenEvent(ctx, arg, kConcluding - 1, &status, accepted)) return status;
    if (!IsStepCompletion(*arg->pEvent)) return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
    if (ctx->state == 0) {
        if (QxtlStatusType s = QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL)) return s;
        const auto *in = static_cast<const QxtlArnoDtmfPulseMsrmntInputType *>(ctx->inputs);
        ArnoKeypadArgsType a = KeypadArgs(in->mode);
        ctx->state = 1;
        return QxTestLineWrapper(ctx, QX_TEST_ID_KEYPAD, &a);
    }
    ReadKeypad(ctx, arg->pResultData);
    ctx->state = kConcluding;
    return QxTestLineWrapper(ctx, QX_TEST_ID_CONCLUDE, const_cast<uint8_t *>(testConcludeParams));
}
