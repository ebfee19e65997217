// Test 107, the DTMF and pulse digit measurement: on an off-hook line the
// device's keypad step listens for one digit keyed by the subscriber (DTMF,
// pulse or either) and reports it with its tones' frequencies and levels or
// its breaks and pulse rate, a hook flash, a time-out or a disconnect. For
// pulse digits the loop supervision's debounce is lowered to at most 25
// first, so that short breaks are seen, and put back afterwards.
#include <cstring>

#include "event_screening.h"
#include "test_frame.h"

using namespace brix;

namespace {

struct QxtlDtmfPulseMsrmntScratchType {
    uint16_t state;
    uint16_t savedLoopSupDsh;  // the loop supervision register word as read
    uint32_t failedStepStatus;
    uint8_t thermalFault;
    uint8_t keypadArgs[QXTL_KEYPAD_ARGS_BYTES];
    QxtlDtmfPulseMsrmntResultsType image;
};
using Scratch = QxtlDtmfPulseMsrmntScratchType;

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

// The states, numbered as the test's table numbers them; 9 to 11 are the
// frame's error ending (11 awaits the loop supervision's write, then
// reports), 14 and 15 the conclude sent once more.
enum : uint16_t {
    kMaskRead = 0,
    kRelays = 1,
    kHook = 2,
    kPrepare = 3,
    kPrepared = 4,
    kLoopSupRead = 5,
    kKeypad = 6,
    kKeypadDone = 7,
    kLoopSupBack = 8,
    kErrorEnding = 9,
    kErrorConclude = 10,
    kErrorPutBack = 11,
    kEnding = 12,
    kDone = 13,
    kDoneAgain = 14,
    kErrorConcludeAgain = 15,
};

constexpr uint32_t kAccepted = StatusSet({QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_LINE_NOT_READY,
                                          QX_TEST_STATUS_TIMEOUT, QX_TEST_STATUS_ABORTED});
// The debounce that lets the detector see a dial pulse's break.
constexpr uint16_t kPulseDebounce = 25;
// The results before anything is found.
constexpr uint32_t kNoResult = 0x7fffffff;

// Offsets of the keypad step's result data (after the step and status
// words at 0 and 4).
enum : unsigned {
    kKindAt = 8,
    kDigitAt = 12,
    kTone2FreqAt = 16,
    kTone2AmpAt = 18,
    kTone1FreqAt = 20,
    kTone1AmpAt = 22,
    kFftAt = 24,
    kMinBreakAt = 26,
    kMaxBreakAt = 28,
    kAvgBreakAt = 30,
    kPulseRateAt = 32,
    kFlashFlagAt = 34,
    kFlashAt = 36,
    kDisconnectAt = 38,
};

void PutLe16(uint8_t *at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

// The keypad step's arguments for the mode: the DTMF detector's settings
// with DTMF, the pulse decoder's with pulse digits, both with either.
void KeypadArgs(uint32_t mode, uint8_t (&a)[QXTL_KEYPAD_ARGS_BYTES]) {
    std::memset(a, 0, sizeof a);
    const bool dtmf = mode != QXTL_KEY_PULSE_TEST, pulse = mode != QXTL_KEY_DTMF_TEST;
    for (unsigned i = 0; i < 4; ++i) a[i] = static_cast<uint8_t>(mode >> (8 * i));
    PutLe16(a + 4, 32000);
    PutLe16(a + 6, 440);
    PutLe16(a + 8, static_cast<uint16_t>(PowerdBm0ToQxPeakAmplitude(-10.0f)));
    PutLe16(a + 10, dtmf ? 1024 : 0);
    PutLe16(a + 12, dtmf ? PowerdBm0ToQxRmsAmplitude(-12.0f) : 0);
    const uint16_t pulseWords[] = {334, 800, 200, 571, 1600, 1600, 12400, 12400};
    for (unsigned i = 0; i < 8; ++i) PutLe16(a + 16 + 2 * i, pulse ? pulseWords[i] : 0);
}

// A 16-bit amplitude or frequency of the answer, unsigned.
float Unsigned16(const TestEventArg *arg, unsigned at) {
    return static_cast<float>(ResultU16(arg, at));
}

// The keypad step's answer into the results.
void Decode(const TestEventArg *arg, QxtlDtmfPulseMsrmntResultsType &r) {
    r.disconnectDetected = ResultU8(arg, kDisconnectAt);
    const uint32_t status = CompletionStatus(arg);
    if (status == QX_TEST_STATUS_LINE_NOT_READY) {
        r.disconnectDetected = 1;
        return;
    }
    if (status == QX_TEST_STATUS_TIMEOUT) {
        r.timeout = 1;
        return;
    }
    std::memcpy(&r.kTestResult, static_cast<const uint8_t *>(arg->pResultData) + kKindAt, 4);
    if (r.kTestResult > QX_KT_THRESH_DET) return;
    uint32_t digit = 0;
    std::memcpy(&digit, static_cast<const uint8_t *>(arg->pResultData) + kDigitAt, 4);
    switch (r.kTestResult) {
        case QX_KT_DTMF_DET:
            r.digit = digit;
            return;
        case QX_KT_PULSE:
            if (r.disconnectDetected == 1) return;
            r.hookFlashOk = ResultU8(arg, kFlashFlagAt);
            if (r.hookFlashOk == 1) {
                r.flash = static_cast<float>(ResultU16(arg, kFlashAt) * 0.000125);
                return;
            }
            r.digit = digit;
            r.minBreak = ResultU16(arg, kMinBreakAt);
            r.maxBreak = ResultU16(arg, kMaxBreakAt);
            r.avgBreak = ResultU16(arg, kAvgBreakAt);
            r.pps = static_cast<float>(ResultU16(arg, kPulseRateAt) / 10.0);
            return;
        case QX_KT_DTMF_MES:
            r.digit = digit;
            break;
        default:  // QX_KT_THRESH_DET: the tones alone
            break;
    }
    r.tone[0].level = QxPeakAmplitudeToPowerdBm0(Unsigned16(arg, kTone1AmpAt));
    r.tone[1].level = QxPeakAmplitudeToPowerdBm0(Unsigned16(arg, kTone2AmpAt));
    r.tone[0].freq = Unsigned16(arg, kTone1FreqAt);
    r.tone[1].freq = Unsigned16(arg, kTone2FreqAt);
    r.fftSize = ResultU16(arg, kFftAt);
}

// The loop supervision word as the test found it, back where the test
// changed it; *written tells that the write was sent (the device completes
// it with an event).
QxtlStatusType LoopSupervisionBack(BrixTestContext *ctx, bool *written) {
    BrixTestHeap *heap = ctx->pHeap;
    if ((heap->restoreFlags & RESTORE_LOOP_SUP_DSH) == 0) return QXTL_STATUS_RUNNING;
    const QxtlStatusType st = WriteLoopSupDshWrapper(ctx, ScratchOf(ctx).savedLoopSupDsh);
    if (st == QXTL_STATUS_RUNNING) {
        heap->restoreFlags &= ~static_cast<uint32_t>(RESTORE_LOOP_SUP_DSH);
        *written = true;
    }
    return st;
}

constexpr TestFrame kFrame = [] {
    TestFrame f =
        FrameOf(QXTL_TID_DTMF_PULSE_MSRMNT, CopiesResults<Scratch, &Scratch::image>, kDone);
    // The normal conclude's answer is taken as the steps'.
    f.states.doneAgain = kDoneAgain;
    f.concludeRule = AcceptedAsSteps(kAccepted);
    f.states.ErrorEnding(kErrorEnding, kErrorConclude, kErrorConcludeAgain);
    // A thermal fault before the prepare is reported without a conclude.
    // Once concluded, the loop supervision goes back and its write is
    // awaited before the event mask goes back and the error is reported.
    f.errorConclude = ErrorConclude::kWhenPrepared;
    f.states.errorPutBack = kErrorPutBack;
    f.putsBackAfterError = LoopSupervisionBack;
    f.restoresMaskAfterConclude = true;
    return f;
}();

}  // namespace

namespace brix {

RestoreSources DtmfPulseMsrmntSavedValues(BrixTestContext *ctx) {
    RestoreSources src;
    // The register word as read, whatever its sign.
    src.loopSupDsh = reinterpret_cast<const int16_t *>(&ScratchOf(ctx).savedLoopSupDsh);
    return src;
}

}  // namespace brix

extern "C" {

QxtlStatusType QxtlDtmfPulseMsrmntInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const QxtlDtmfPulseMsrmntInputType *>(pCtx->pInputs);
    if (in->mode > QXTL_KEY_BOTH) return QXTL_STATUS_ERROR_INVALID_ARG;
    Scratch &s = ScratchOf(pCtx);
    std::memset(&s, 0, sizeof s);
    s.image.kTestResult = kNoResult;
    s.image.digit = QX_DIG_NONE;
    pCtx->pHeap->thermalFaultDelivery = 1;
    pCtx->pHeap->runningTestId = QXTL_TID_DTMF_PULSE_MSRMNT;
    s.state = kMaskRead;
    return GetEventMaskWrapper(pCtx, 1);
}

QxtlStatusType QxtlDtmfPulseMsrmntHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    const auto *in = static_cast<const QxtlDtmfPulseMsrmntInputType *>(pCtx->pInputs);
    FrameRun frame(kFrame, pCtx, pArg, s.state, &s.failedStepStatus, &s.thermalFault);

    const Screening sc = ScreenEvent(pCtx->pHeap, pArg, kAccepted, frame.JudgesTheAnswer(),
                                     &s.failedStepStatus, &s.thermalFault);
    switch (sc.what) {
        case Screened::kReturn:
            return sc.status;
        case Screened::kStepRefused:
            s.state = kErrorEnding;
            break;
        case Screened::kThermalFault:
            pCtx->pHeap->thermalFaultDelivery = 0;
            s.state = kErrorEnding;
            // Before the prepare the error is reported with the next event.
            if ((pCtx->pHeap->restoreFlags & RESTORE_TEST_PREPARED) == 0)
                return QXTL_STATUS_RUNNING;
            break;
        case Screened::kRunStates:
            break;
    }

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    for (;;) {
        switch (s.state) {
            case kMaskRead:
                if (!EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION))
                    return QXTL_STATUS_RUNNING;
                if ((st = QxEventEnableWrapper(pCtx, pArg)) != QXTL_STATUS_RUNNING) return st;
                s.state = kRelays;
                continue;
            case kRelays:
                if ((st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL)) != QXTL_STATUS_RUNNING)
                    return st;
                s.state = kHook;
                if ((TerminationConfig(pCtx->termType) & 0x69u) != 0)
                    return QxTimerWrapper(pCtx, 10);
                continue;
            case kHook: {
                bool offHook = false;
                if ((st = QxGetLineStatusWrapper(pCtx, QX_INPUT_RAW_HOOK, &offHook)) !=
                    QXTL_STATUS_RUNNING)
                    return st;
                if (!offHook) {
                    if ((st = SetEventMaskWrapper(pCtx, nullptr)) != QXTL_STATUS_RUNNING) return st;
                    return TestStepError(pCtx, QX_TEST_STATUS_LINE_NOT_READY, 0);
                }
                s.state = kPrepare;
                continue;
            }
            case kPrepare:
                s.state = in->mode != QXTL_KEY_DTMF_TEST ? kPrepared : kKeypad;
                return SendPrepare(pCtx);
            case kPrepared:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                s.state = kLoopSupRead;
                return ReadLoopSupDshWrapper(pCtx);
            case kLoopSupRead:
                if (!EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_LLCMD_RX_CMP) ||
                    AnswerData(pArg) == nullptr)
                    return QXTL_STATUS_RUNNING;
                s.savedLoopSupDsh = ResultWordBE(pArg, 0);
                s.state = kKeypad;
                if (s.savedLoopSupDsh > kPulseDebounce) {
                    if ((st = WriteLoopSupDshWrapper(pCtx, kPulseDebounce)) != QXTL_STATUS_RUNNING)
                        return st;
                    pCtx->pHeap->restoreFlags |= RESTORE_LOOP_SUP_DSH;
                    return st;
                }
                continue;
            case kKeypad:
                KeypadArgs(in->mode, s.keypadArgs);
                s.state = kKeypadDone;
                return QxTestLineWrapper(pCtx, QX_TEST_ID_KEYPAD, s.keypadArgs);
            case kKeypadDone:
                if (!IsStepCompletion(pArg) || CompletedStep(pArg) != QX_TEST_ID_KEYPAD)
                    return QXTL_STATUS_RUNNING;
                Decode(pArg, s.image);
                s.state = kLoopSupBack;
                continue;
            case kLoopSupBack: {
                s.state = kEnding;
                bool written = false;
                st = LoopSupervisionBack(pCtx, &written);
                if (written || st != QXTL_STATUS_RUNNING) return st;
                continue;
            }
            case kEnding:
                return frame.Finish();
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
