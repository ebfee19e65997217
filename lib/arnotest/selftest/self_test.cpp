// The self tests' way to the test load (self_test.h).
#include "self_test.h"

namespace arno {

// True also promises that the event and its result data are there, so the state steps read
// pResultData without a check of their own. A matching event without data is not awaited.
bool IsAwaited(const TestEventArg *arg, Awaits what) {
    if (arg == nullptr || arg->pEvent == nullptr || arg->pResultData == nullptr) return false;
    const QxEvent &ev = *arg->pEvent;
    switch (what) {
        case Awaits::kStep:
            return IsStepCompletion(ev);
        case Awaits::kLoopCond:
            return ev.eventCategory == QX_EVCAT_RESPONSE && ev.eventId == QX_LINE_EVID_RD_LOOP;
        case Awaits::kOption:
            return ev.eventCategory == QX_EVCAT_RESPONSE && ev.eventId == QX_LINE_EVID_RD_OPTION;
    }
    return false;
}

QxtlStatusType TakeTestBuses(ArnoTestContext *ctx, uint32_t pattern) {
    if (OnMosk(ctx)) {
        if (CaptureTestInBusWrapper(ctx) == 0) return QXTL_STATUS_ERROR_RESOURCE_NA;
        // Stopping here leaves the test-in bus held; this function does not give it back.
        if (CaptureTestOutBusWrapper(ctx) == 0) return QXTL_STATUS_ERROR_RESOURCE_NA;
        return TestBusRelayStatus(SetTestBusRelayWrapper(ctx, pattern));
    }
    if (OnToTl(ctx) && CaptureTestOutBusWrapper(ctx) == 0) return QXTL_STATUS_ERROR_RESOURCE_NA;
    // RUNNING is the zero status: callers test the result as a condition and go on only when it is
    // zero.
    return QXTL_STATUS_RUNNING;
}

uint32_t LoadRelayState(const ArnoTestContext *ctx) {
    return ThroughTestBuses(ctx) ? QX_RELAY_SPLIT_TEST : QX_RELAY_BRIDGED_TEST;
}

uint32_t OpenRelayState(const ArnoTestContext *ctx) {
    if (OnMosk(ctx)) return QX_RELAY_DISCONNECT;
    return OnToTl(ctx) ? QX_RELAY_TESTOUT : QX_RELAY_NORMAL;
}

// The order runs from the line inwards: line state, relay, bus pattern, and the buses last, so
// they are given up only once the card is off them. The first failure ends it and leaves the later
// parts undone, unlike FinishRingingSelfTest, which carries on.
QxtlStatusType LeaveTestBuses(ArnoTestContext *ctx, bool disconnect) {
    if (disconnect && ThroughTestBuses(ctx)) {
        if (QxtlStatusType s = QxSetLineStateWrapper(ctx, QX_LINE_DISCONNECT)) return s;
    }
    if (ctx->heap->ledger.relayChanged != 0) {
        if (QxtlStatusType s = QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL)) return s;
    }
    if (OnMosk(ctx)) {
        if (QxtlStatusType s = TestBusRelayStatus(SetTestBusRelayWrapper(ctx, 0))) return s;
        if (ReleaseTestInBusWrapper(ctx) == 0) return QXTL_STATUS_ERROR_UNKNOWN;
    }
    // Mosk has released its test-in bus by now; for TO_TL this is the only bus held.
    if (ThroughTestBuses(ctx) && ReleaseTestOutBusWrapper(ctx) == 0)
        return QXTL_STATUS_ERROR_UNKNOWN;
    return QXTL_STATUS_RUNNING;
}

}  // namespace arno
