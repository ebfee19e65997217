// The dialing self test: the line circuit's digit detectors. The Init
// dials the pulse digit 3 into the line by switching the test load with
// the relays; the Handler takes the pulse digit, plays a DTMF tone from
// the caller's tone profile and takes its digit. The device is never put
// into test mode.
#include "engine.h"

namespace arno {

namespace {

using Input = QxtlArnoDialingSelfTestInputType;
using Results = QxtlArnoDialingSelfTestResultsType;

// The pauses, in ticks of 125 us.
constexpr uint32_t k50Ms = 400;
constexpr uint32_t k200Ms = 1600;
constexpr uint32_t k500Ms = 4000;

constexpr unsigned kPulses = 3;

const Input &InputOf(const ArnoTestContext *ctx) {
    return *static_cast<const Input *>(ctx->inputs);
}

uint32_t &StatusOf(ArnoTestContext *ctx) { return TestResults<Results>(ctx->results).status; }

bool OnTestBus(const ArnoTestContext *ctx) {
    return ctx->termType == QX_TERM_FXS_MOSK || ctx->termType == QX_TERM_FXS_TO_TL;
}

// The relay state for an open loop, or for a loop closed through the test
// load.
uint32_t DialRelayState(const ArnoTestContext *ctx, bool open) {
    switch (ctx->termType) {
        case QX_TERM_FXS_MOSK:
            return open ? QX_RELAY_DISCONNECT : QX_RELAY_SPLIT_TEST;
        case QX_TERM_FXS_TO_TL:
            return open ? QX_RELAY_TESTOUT : QX_RELAY_SPLIT_TEST;
        default:
            return open ? QX_RELAY_NORMAL : QX_RELAY_BRIDGED_TEST;
    }
}

QxtlStatusType SetRelay(ArnoTestContext *ctx, bool open) {
    return QxSetRelayStateWrapper(ctx, DialRelayState(ctx, open));
}

// The test load reached through the relays: on Mosk the test buses and
// the test-bus relay, on TO_TL the test-out bus.
QxtlStatusType ReachTestLoad(ArnoTestContext *ctx) {
    if (ctx->termType == QX_TERM_FXS_MOSK) {
        if (CaptureTestInBusWrapper(ctx) == 0 || CaptureTestOutBusWrapper(ctx) == 0)
            return QXTL_STATUS_ERROR_RESOURCE_NA;
        if (QxtlStatusType s = TestBusRelayStatus(SetTestBusRelayWrapper(ctx, 1))) return s;
        return QxSetRelayStateWrapper(ctx, QX_RELAY_SPLIT_TEST);
    }
    if (ctx->termType == QX_TERM_FXS_TO_TL) {
        if (CaptureTestOutBusWrapper(ctx) == 0) return QXTL_STATUS_ERROR_RESOURCE_NA;
        return QxSetRelayStateWrapper(ctx, QX_RELAY_SPLIT_TEST);
    }
    return QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL);
}

// The test's ending. The relay goes back to normal on every termination,
// so that no ending leaves the test load bridged.
QxtlStatusType FinishDialingSelfTest(ArnoTestContext *ctx) {
    if (OnTestBus(ctx))
        if (QxtlStatusType s = QxSetLineStateWrapper(ctx, QX_LINE_DISCONNECT)) return s;
    if (QxtlStatusType s = QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL)) return s;
    if (OnTestBus(ctx) && ReleaseTestOutBusWrapper(ctx) == 0) return QXTL_STATUS_ERROR_UNKNOWN;
    if (ctx->termType == QX_TERM_FXS_MOSK) {
        if (QxtlStatusType s = TestBusRelayStatus(SetTestBusRelayWrapper(ctx, 0))) return s;
        if (ReleaseTestInBusWrapper(ctx) == 0) return QXTL_STATUS_ERROR_UNKNOWN;
    }
    return QXTL_STATUS_DONE;
}

bool InRange(float x) { return x > 0.0f && x < 100.0f; }

// The pulse digit 3: three breaks of the loop, each with its make.
QxtlStatusType DialThree(ArnoTestContext *ctx, const Input &in) {
    const float t = 80.0f / in.pps;  // ticks per percent of a pulse period
    const int16_t make = ConvertFloatToInt16(t * (100.0f - in.breakPct));
    const int16_t brk = ConvertFloatToInt16(in.breakPct * t);
    for (unsigned i = 0; i < kPulses; ++i) {
        if (QxtlStatusType s = SetRelay(ctx, true)) return s;
        if (PausedIntoAbort(ctx, static_cast<uint16_t>(brk))) return QXTL_STATUS_ABORTED;
        if (QxtlStatusType s = SetRelay(ctx, false)) return s;
        if (PausedIntoAbort(ctx, static_cast<uint16_t>(make))) return QXTL_STATUS_ABORTED;
    }
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType PulseDigit(ArnoTestContext *ctx, const TestEventArg *arg) {
    StatusOf(ctx) =
        arg->pEvent->eventData == 3 ? QXTL_DIALING_ST_PULSE_DIGIT_PASSED : QXTL_DIALING_ST_FAILED;
    if (QxtlStatusType s = QxSetLineStateWrapper(ctx, QX_LINE_TALK)) return s;
    if (QxtlStatusType s = SetRelay(ctx, true)) return s;
    if (QxtlStatusType s = QxSetLineToneWrapper(ctx, InputOf(ctx).toneProfile, nullptr)) return s;
    if (PausedIntoAbort(ctx, k500Ms)) return QXTL_STATUS_ABORTED;
    if (QxtlStatusType s = QxSetLineToneWrapper(ctx, nullptr, nullptr)) return s;
    ctx->state = 1;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType DtmfDigit(ArnoTestContext *ctx, const TestEventArg *arg) {
    const QxEvent &ev = *arg->pEvent;
    if (ev.eventCategory != QX_EVCAT_SIGNALING || ev.eventId != QX_LINE_EVID_DTMF_DIG)
        return QXTL_STATUS_RUNNING;
    if ((ev.eventData & 0x10u) != 0) return QXTL_STATUS_RUNNING;  // the tone's start
    if (ev.eventData == InputOf(ctx).expectedDigit)
        StatusOf(ctx) = StatusOf(ctx) == QXTL_DIALING_ST_PULSE_DIGIT_PASSED
                            ? QXTL_DIALING_ST_PASSED
                            : QXTL_DIALING_ST_DTMF_DIGIT_PASSED;
    return FinishDialingSelfTest(ctx);
}

}  // namespace

}  // namespace arno

using namespace arno;

extern "C" QxtlStatusType QxtlDialingSelfTestInit(ArnoTestContext *ctx) {
    const Input &in = InputOf(ctx);
    if (!InRange(in.breakPct) || !InRange(in.pps) || in.toneProfile == nullptr ||
        in.expectedDigit >= 16)
        return QXTL_STATUS_ERROR_INVALID_ARG;
    StatusOf(ctx) = QXTL_DIALING_ST_UNKNOWN;
    if (QxtlStatusType s = ReachTestLoad(ctx)) return s;
    bool offHook = false;
    if (ctx->termType == QX_TERM_FXS_GENERIC) {
        if (QxtlStatusType s = QxSetLineStateWrapper(ctx, QX_LINE_STANDBY)) return s;
        if (PausedIntoAbort(ctx, k50Ms)) return QXTL_STATUS_ABORTED;
        if (QxtlStatusType s = QxGetLineStatusWrapper(ctx, QX_INPUT_RAW_HOOK, &offHook)) return s;
        if (offHook) {
            StatusOf(ctx) = QXTL_DIALING_ST_ABORTED_SUB_OFFH;
            return QXTL_STATUS_DONE;
        }
    }
    if (QxtlStatusType s = QxSetLineStateWrapper(ctx, QX_LINE_STANDBY)) return s;
    if (PausedIntoAbort(ctx, k50Ms)) return QXTL_STATUS_ABORTED;
    if (QxtlStatusType s = SetRelay(ctx, false)) return s;
    if (PausedIntoAbort(ctx, k200Ms)) return QXTL_STATUS_ABORTED;
    if (QxtlStatusType s = QxGetLineStatusWrapper(ctx, QX_INPUT_HOOK, &offHook)) return s;
    if (!offHook) {
        StatusOf(ctx) = QXTL_DIALING_ST_ABORTED_FAIL_OFFH;
        return FinishDialingSelfTest(ctx);
    }
    if (QxtlStatusType s = DialThree(ctx, in)) return s;
    if (PausedIntoAbort(ctx, k500Ms)) return QXTL_STATUS_ABORTED;
    ctx->state = 0;
    return QXTL_STATUS_RUNNING;
}

extern "C" QxtlStatusType QxtlDialingSelfTestHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    QxtlStatusType status;
    if (ScreenEvent(ctx, arg, 1, &status)) return status;
    if (ctx->state == 0) return PulseDigit(ctx, arg);
    return DtmfDigit(ctx, arg);
}
