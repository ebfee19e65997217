// Test 109, the dialing self test: with the loop closed by the test relays
// the device dials pulse digit 3 into its own line, and the start-pulse and
// pulse-digit events must come in order; opening and closing the loop must
// be reported as hook events; then a DTMF tone from the caller's tone
// profile is played and the device's DTMF detector must report the expected
// digit. It starts no device test step; hook and digit events come to it as
// they come. The verdict is a QXTL_DIALING_ST_ value.
#include <cstring>

#include "event_screening.h"
#include "test_frame.h"

using namespace brix;

namespace {

struct QxtlDialingSelfTestScratchType {
    uint16_t state;
    uint32_t savedLineState;
    uint16_t eventSeq, seqStartPulse, seqPulseDigit, seqTimer;
    uint8_t timerExtended, pulseDigitOk, dtmfDigitOk, pulseDigit3Seen, hookEventSeen,
        toneWaitExtended;
    QxtlDialingSelfTestResultsType image;
};
using Scratch = QxtlDialingSelfTestScratchType;

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

// The states, numbered as the test's table numbers them.
enum : uint16_t {
    kMaskRead = 0,
    kSettled = 1,
    kOffHookAgain = 2,
    kLoopClosed = 3,
    kAwaitOffHook = 4,
    kDialPulses = 5,
    kPulses = 6,
    kPulseVerdict = 7,
    kOpenLoop = 8,
    kAwaitOnHook = 9,
    kCloseLoop = 10,
    kAwaitOffHookAgain = 11,
    kDtmfOnly = 12,
    kLoopOpenForTone = 13,
    kToneSettled = 14,
    kPlayTone = 15,
    kAwaitDigit = 16,
    kLoopClosedAfterTone = 17,
    kVerdict = 18,
    kEnding = 19,
    kRelaysNormal = 20,
    kLineBack = 21,
    kAfterThermalFault = 22,
    kThermalReport = 24,
};

// Dial digit 3, as a pulse digit and in the start-pulse/pulse-digit/timer
// order of the events.
constexpr uint8_t kPulseDigit = 3;
// A DTMF digit event's data: bit 0x10 for the tone's make, the digit code in
// the low four bits.
constexpr uint16_t kDtmfMake = 0x10;

bool Is(const TestEventArg *arg, uint32_t category, uint16_t id) {
    return EventIs(arg, category, id);
}
bool IsTimer(const TestEventArg *arg) { return Is(arg, QX_EVCAT_PROCESS, QX_LINE_EVID_GEN_TIMER); }
bool IsSignal(const TestEventArg *arg, uint16_t id) { return Is(arg, QX_EVCAT_SIGNALING, id); }

// The pulse's make and break times in milliseconds: a hundredth of the
// pulse period times the share of each.
void PulseTimes(const QxtlDialingSelfTestInputType &in, uint16_t *make, uint16_t *brk) {
    const float unit = static_cast<float>(1000.0 / (static_cast<double>(in.pps) * 100.0));
    *make = ConvertFloatToUint16(
        static_cast<float>(static_cast<double>(unit) * (100.0 - static_cast<double>(in.breakPct))));
    *brk = ConvertFloatToUint16(unit * in.breakPct);
}

// The loop closed or opened, and the timer of the wait that follows; the
// hook event is to be seen afresh.
QxtlStatusType HookAndWait(BrixTestContext *ctx, Scratch &s, bool offHook, uint32_t wait) {
    QxtlStatusType st = SetHookWrapper(ctx, offHook);
    if (st != QXTL_STATUS_RUNNING) return st;
    if ((st = QxTimerWrapper(ctx, wait)) != QXTL_STATUS_RUNNING) return st;
    s.hookEventSeen = 0;
    s.toneWaitExtended = 0;
    return st;
}

// The wait for the hook event of a loop change: the event is noted; the
// timer that ends the wait moves on to `next` when it came, else to the
// ending with `missing` as the verdict. True when the state was decided.
bool HookAwaited(Scratch &s, const TestEventArg *arg, uint16_t hookEvent, uint16_t next,
                 uint32_t missing) {
    if (IsSignal(arg, hookEvent)) {
        s.hookEventSeen = 1;
        return false;
    }
    if (!IsTimer(arg)) return false;
    if (s.hookEventSeen) {
        s.state = next;
    } else {
        s.image.status = missing;
        s.state = kEnding;
    }
    return true;
}

}  // namespace

namespace brix {

RestoreSources DialingSelfTestSavedValues(BrixTestContext *ctx) {
    RestoreSources src;
    src.lineState = &ScratchOf(ctx).savedLineState;
    return src;
}

}  // namespace brix

extern "C" {

QxtlStatusType QxtlDialingSelfTestInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const QxtlDialingSelfTestInputType *>(pCtx->pInputs);
    if (!(in->breakPct > 0.0f && in->breakPct < 100.0f) || !(in->pps > 0.0f && in->pps < 100.0f) ||
        in->ToneProf == nullptr || in->expectedDigit > 15)
        return QXTL_STATUS_ERROR_INVALID_ARG;

    Scratch &s = ScratchOf(pCtx);
    std::memset(&s, 0, sizeof s);
    s.image.status = QXTL_DIALING_ST_UNKNOWN;
    QxtlStatusType st = QxGetLineStateWrapper(pCtx, &s.savedLineState);
    if (st != QXTL_STATUS_RUNNING) return st;
    s.pulseDigitOk = 0;
    if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_STANDBY)) != QXTL_STATUS_RUNNING) return st;
    st = GetEventMaskWrapper(pCtx, 1);
    pCtx->pHeap->thermalFaultDelivery = 1;
    s.state = kMaskRead;
    return st;
}

QxtlStatusType QxtlDialingSelfTestHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    const auto *in = static_cast<const QxtlDialingSelfTestInputType *>(pCtx->pInputs);

    // A thermal fault ends the test, whatever the state, with the next
    // event.
    switch (ThermalFaultOf(pArg)) {
        case ThermalFault::kRaised:
            pCtx->pHeap->thermalFaultDelivery = 0;
            s.state = kAfterThermalFault;
            return QXTL_STATUS_RUNNING;
        case ThermalFault::kCleared:
            return QXTL_STATUS_RUNNING;
        case ThermalFault::kNone:
            break;
    }

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    bool offHook = false;
    for (;;) {
        switch (s.state) {
            case kMaskRead:
                if (!Is(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION))
                    return QXTL_STATUS_RUNNING;
                if ((st = QxEventEnableWrapper(pCtx, pArg)) != QXTL_STATUS_RUNNING) return st;
                s.state = kSettled;
                return QxTimerWrapper(pCtx, 50);
            case kSettled: {
                if (!IsTimer(pArg)) return QXTL_STATUS_RUNNING;
                const uint32_t config = TerminationConfig(pCtx->termType);
                if ((config == 4 || config == 16) &&
                    (st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL)) != QXTL_STATUS_RUNNING)
                    return st;
                if ((st = QxGetLineStatusWrapper(pCtx, QX_INPUT_RAW_HOOK, &offHook)) !=
                    QXTL_STATUS_RUNNING)
                    return st;
                if (!offHook) {
                    s.state = kLoopClosed;
                    continue;
                }
                s.state = kOffHookAgain;
                return QxTimerWrapper(pCtx, 200);
            }
            case kOffHookAgain:
                if (!IsTimer(pArg)) return QXTL_STATUS_RUNNING;
                if ((st = QxGetLineStatusWrapper(pCtx, QX_INPUT_RAW_HOOK, &offHook)) !=
                    QXTL_STATUS_RUNNING)
                    return st;
                if (offHook) {
                    s.image.status = QXTL_DIALING_ST_ABORTED_SUB_OFFH;
                    s.state = kEnding;
                } else {
                    s.state = kLoopClosed;
                }
                continue;
            case kLoopClosed:
                s.state = kAwaitOffHook;
                return HookAndWait(pCtx, s, true, 200);
            case kAwaitOffHook:
                if (IsSignal(pArg, QX_LINE_EVID_HOOK_OFF)) {
                    s.hookEventSeen = 1;
                    return QxSetLineStateWrapper(pCtx, QX_LINE_TALK);
                }
                if (!IsTimer(pArg)) return QXTL_STATUS_RUNNING;
                if (s.hookEventSeen) {
                    s.state = kDialPulses;
                    continue;
                }
                if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_TALK)) != QXTL_STATUS_RUNNING)
                    return st;
                s.image.status = QXTL_DIALING_ST_ABRT_NO_PL_OFFHK_EV;
                s.state = kEnding;
                continue;
            case kDialPulses: {
                s.eventSeq = s.seqStartPulse = s.seqPulseDigit = s.seqTimer = 0;
                s.timerExtended = 0;
                s.pulseDigit3Seen = 0;
                uint16_t make = 0, brk = 0;
                PulseTimes(*in, &make, &brk);
                if ((st = QxGeneratePulseDigitWrapper(pCtx, kPulseDigit, make, brk)) !=
                    QXTL_STATUS_RUNNING)
                    return st;
                s.state = kPulses;
                return QxTimerWrapper(pCtx, 600);
            }
            case kPulses:
                if (IsSignal(pArg, QX_LINE_EVID_STARTPULSE)) {
                    s.seqStartPulse = ++s.eventSeq;
                    return QXTL_STATUS_RUNNING;
                }
                if (IsSignal(pArg, QX_LINE_EVID_PULSE_DIG)) {
                    s.seqPulseDigit = ++s.eventSeq;
                    if (pArg->pEvent->eventData == kPulseDigit) s.pulseDigit3Seen = 1;
                    return QXTL_STATUS_RUNNING;
                }
                if (!IsTimer(pArg)) return QXTL_STATUS_RUNNING;
                if (s.pulseDigit3Seen == 1 && s.timerExtended == 0) {
                    s.seqTimer = ++s.eventSeq;
                    s.timerExtended = 1;
                    return QxTimerWrapper(pCtx, 500);
                }
                s.state = kPulseVerdict;
                continue;
            case kPulseVerdict:
                s.pulseDigitOk = s.seqStartPulse == 1 && s.seqPulseDigit == 2 && s.seqTimer == 3 &&
                                         s.pulseDigit3Seen == 1
                                     ? 1
                                     : 0;
                s.state = kOpenLoop;
                continue;
            case kOpenLoop:
                if (!IsTimer(pArg)) return QXTL_STATUS_RUNNING;
                s.state = kAwaitOnHook;
                return HookAndWait(pCtx, s, false, 1500);
            case kAwaitOnHook:
                if (!HookAwaited(s, pArg, QX_LINE_EVID_HOOK_ON, kCloseLoop,
                                 QXTL_DIALING_ST_ABRT_NO_PL_ONHK_EV))
                    return QXTL_STATUS_RUNNING;
                continue;
            case kCloseLoop:
                s.state = kAwaitOffHookAgain;
                return HookAndWait(pCtx, s, true, 200);
            case kAwaitOffHookAgain:
                if (!HookAwaited(s, pArg, QX_LINE_EVID_HOOK_OFF, kDtmfOnly,
                                 QXTL_DIALING_ST_ABRT_NO_DT_OFFHK_EV))
                    return QXTL_STATUS_RUNNING;
                continue;
            case kDtmfOnly: {
                // The hook, flash and pulse events masked, DTMF digits let
                // through, on the mask the test runs with: the mask found
                // at the start with what the test takes let through (the
                // found mask itself may hide the general timer that the
                // states from here on wait for).
                uint16_t mask[8];
                EnabledEventMask(pCtx->pHeap->savedEventMask, mask);
                if ((st = QxMaskHookEnableDtmfWrapper(pCtx, mask)) != QXTL_STATUS_RUNNING)
                    return st;
                s.state = kLoopOpenForTone;
                return QxTimerWrapper(pCtx, 10);
            }
            case kLoopOpenForTone:
                if ((st = SetHookWrapper(pCtx, false)) != QXTL_STATUS_RUNNING) return st;
                s.state = kToneSettled;
                return QxTimerWrapper(pCtx, 200);
            case kToneSettled:
                if (!IsTimer(pArg)) return QXTL_STATUS_RUNNING;
                s.state = kPlayTone;
                continue;
            case kPlayTone:
                if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_TALK)) != QXTL_STATUS_RUNNING)
                    return st;
                if ((st = QxSetLineToneWrapper(pCtx, in->ToneProf, nullptr)) != QXTL_STATUS_RUNNING)
                    return st;
                if ((st = QxTimerWrapper(pCtx, 200)) != QXTL_STATUS_RUNNING) return st;
                s.dtmfDigitOk = 0;
                s.toneWaitExtended = 0;
                s.state = kAwaitDigit;
                return QXTL_STATUS_RUNNING;
            case kAwaitDigit:
                if (IsSignal(pArg, QX_LINE_EVID_DTMF_DIG)) {
                    const uint16_t d = pArg->pEvent->eventData;
                    if ((d & kDtmfMake) != 0 && (d & 0xFu) == in->expectedDigit) s.dtmfDigitOk = 1;
                    return QXTL_STATUS_RUNNING;
                }
                if (!IsTimer(pArg)) return QXTL_STATUS_RUNNING;
                if ((st = QxSetLineToneWrapper(pCtx, nullptr, nullptr)) != QXTL_STATUS_RUNNING)
                    return st;
                if (s.dtmfDigitOk == 1 || s.toneWaitExtended == 1) {
                    s.state = kLoopClosedAfterTone;
                    continue;
                }
                s.toneWaitExtended = 1;
                return QxTimerWrapper(pCtx, 100);
            case kLoopClosedAfterTone:
                if ((st = SetHookWrapper(pCtx, true)) != QXTL_STATUS_RUNNING) return st;
                s.state = kVerdict;
                return QxTimerWrapper(pCtx, 200);
            case kVerdict:
                if (!IsTimer(pArg)) return QXTL_STATUS_RUNNING;
                s.image.status = s.pulseDigitOk && s.dtmfDigitOk ? QXTL_DIALING_ST_PASSED
                                 : s.pulseDigitOk ? QXTL_DIALING_ST_PULSE_DIGIT_PASSED
                                 : s.dtmfDigitOk  ? QXTL_DIALING_ST_DTMF_DIGIT_PASSED
                                                  : QXTL_DIALING_ST_FAILED;
                s.state = kEnding;
                continue;
            case kEnding:
                if ((st = QxSetLineToneWrapper(pCtx, nullptr, nullptr)) != QXTL_STATUS_RUNNING)
                    return st;
                s.state = kRelaysNormal;
                return QxTimerWrapper(pCtx, 10);
            case kRelaysNormal:
                if (!IsTimer(pArg)) return QXTL_STATUS_RUNNING;
                if ((st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL)) != QXTL_STATUS_RUNNING)
                    return st;
                s.state = kLineBack;
                continue;
            case kLineBack:
                // The mask found at the start goes back once the last timer
                // has come: it may hide the timer.
                if ((st = SetEventMaskWrapper(pCtx, nullptr)) != QXTL_STATUS_RUNNING) return st;
                if ((st = QxSetLineStateWrapper(pCtx, s.savedLineState)) != QXTL_STATUS_RUNNING)
                    return st;
                TestResults<QxtlDialingSelfTestResultsType>(pCtx->pResults) = s.image;
                return QXTL_STATUS_DONE;
            case kAfterThermalFault:
                if ((st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL)) != QXTL_STATUS_RUNNING)
                    return st;
                s.state = kThermalReport;
                continue;
            case kThermalReport:
                if ((st = SetEventMaskWrapper(pCtx, nullptr)) != QXTL_STATUS_RUNNING) return st;
                if ((st = QxSetLineStateWrapper(pCtx, s.savedLineState)) != QXTL_STATUS_RUNNING)
                    return st;
                return TestStepError(pCtx, QX_TEST_STATUS_ABORTED, 1);
            default:
                return OutsideTheTable(s.state);
        }
    }
}

}  // extern "C"
