// The on/off-hook self test: with the subscriber on hook (or cut off the
// card, on the test buses), the hook detector must see the test load's
// loop close and open again, in standby and in active. It reports what it
// found in its status; the test itself ends DONE.
#include "self_test.h"
#include "linetest/arno_selftest.h"

namespace arno {

namespace {

using Results = QxtlArnoOnOffHookSelfTestResultsType;

enum State : uint32_t {
    kPrepared = 0,
    kStandbyOpen = 1,    // standby, the load off: on hook expected
    kStandbyLoaded = 2,  // ... the load on: off hook expected
    kActiveOpen = 3,
    kActiveLoaded = 4,
    kConcluded = 5
};

void Report(ArnoTestContext *ctx, uint32_t status) {
    TestResults<Results>(ctx->results).status = status;
}

// The hook-status step's verdict: the byte after the step and status words.
bool OffHook(const TestEventArg *arg) {
    return static_cast<const uint8_t *>(arg->pResultData)[8] == 1;
}

QxtlStatusType ReadHookAfter(ArnoTestContext *ctx, uint32_t next) {
    Pause(k50Ms);
    ctx->state = next;
    return QxTestLineWrapper(ctx, QX_TEST_ID_HOOK_STATUS, nullptr);
}

// The test's ending, whatever it found: off the test buses, the relay
// normal on every line (a GENERIC line's test load would stay bridged
// otherwise), and the device's test mode concluded.
QxtlStatusType FinishHookSelfTest(ArnoTestContext *ctx, uint32_t status) {
    Report(ctx, status);
    if (QxtlStatusType s = LeaveTestBuses(ctx)) return s;
    ctx->state = kConcluded;
    return Conclude(ctx);
}

QxtlStatusType Step(ArnoTestContext *ctx, const TestEventArg *arg) {
    switch (ctx->state) {
        case kPrepared:
            if (QxtlStatusType s = QxSetLineStateWrapper(ctx, QX_LINE_STANDBY)) return s;
            return ReadHookAfter(ctx, kStandbyOpen);
        case kStandbyOpen:
        case kActiveOpen:
            if (OffHook(arg)) return FinishHookSelfTest(ctx, QXTL_HOOK_SELF_TEST_HW_FAULT);
            if (QxtlStatusType s = QxSetRelayStateWrapper(ctx, LoadRelayState(ctx))) return s;
            return ReadHookAfter(ctx, ctx->state + 1);
        case kStandbyLoaded:
            if (!OffHook(arg)) return FinishHookSelfTest(ctx, QXTL_HOOK_SELF_TEST_HW_FAULT);
            if (QxtlStatusType s = QxSetRelayStateWrapper(ctx, OpenRelayState(ctx))) return s;
            if (QxtlStatusType s = QxSetLineStateWrapper(ctx, QX_LINE_ACTIVE)) return s;
            return ReadHookAfter(ctx, kActiveOpen);
        default:  // kActiveLoaded
            return FinishHookSelfTest(ctx, OffHook(arg) ? QXTL_HOOK_SELF_TEST_PASSED
                                                         : QXTL_HOOK_SELF_TEST_HW_FAULT);
    }
}

// The raw hook, read after the line settles.
QxtlStatusType RawHookAfter(ArnoTestContext *ctx, uint32_t ticks, bool *offHook) {
    Pause(ticks);
    return QxGetLineStatusWrapper(ctx, QX_INPUT_RAW_HOOK, offHook);
}

// Through the test buses the card is cut off the line first: a line that
// still reads off hook is a fault of the hook detector.
QxtlStatusType CutOffTheLine(ArnoTestContext *ctx, bool *offHook) {
    if (OnMosk(ctx)) {
        if (QxtlStatusType s = TakeTestBuses(ctx, 5)) return s;
    } else if (CaptureTestOutBusWrapper(ctx) == 0) {
        return QXTL_STATUS_ERROR_RESOURCE_NA;
    }
    if (QxtlStatusType s = QxSetRelayStateWrapper(ctx, OpenRelayState(ctx))) return s;
    return RawHookAfter(ctx, k200Ms, offHook);
}

}  // namespace

}  // namespace arno

using namespace arno;

extern "C" {

QxtlStatusType QxtlOnOffHookSelfTestInit(ArnoTestContext *ctx) {
    const auto &in = *static_cast<const QxtlArnoOnOffHookSelfTestInputType *>(ctx->inputs);
    if (ctx->termType == QX_TERM_FXS_GENERIC && in.override == 1)
        return QXTL_STATUS_ERROR_INVALID_ARG;
    ctx->state = kPrepared;
    Report(ctx, QXTL_HOOK_SELF_TEST_UNKNOWN);
    if (QxtlStatusType s = QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL)) return s;
    if (QxtlStatusType s = QxSetLineStateWrapper(ctx, QX_LINE_TALK)) return s;
    bool offHook = false;
    if (in.override != 1) {
        if (QxtlStatusType s = RawHookAfter(ctx, k50Ms, &offHook)) return s;
        if (offHook) {
            Report(ctx, QXTL_HOOK_SELF_TEST_ABORTED);
            return QXTL_STATUS_DONE;
        }
    } else {
        Pause(k50Ms);
    }
    if (ThroughTestBuses(ctx)) {
        if (QxtlStatusType s = CutOffTheLine(ctx, &offHook)) return s;
        if (offHook) {
            Report(ctx, QXTL_HOOK_SELF_TEST_HW_FAULT);
            if (QxtlStatusType s = LeaveTestBuses(ctx, false)) return s;
            return QXTL_STATUS_DONE;
        }
    }
    return QxTestLineWrapper(ctx, QX_TEST_ID_PREPARE, nullptr);
}

QxtlStatusType QxtlOnOffHookSelfTestHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    if (ctx->state == kConcluded) return ConcludeCompletionStatus(ctx, arg);
    QxtlStatusType ends = QXTL_STATUS_RUNNING;
    if (ScreenEvent(ctx, arg, kActiveLoaded, &ends)) return ends;
    if (!IsAwaited(arg, Awaits::kStep)) return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
    return Step(ctx, arg);
}

}  // extern "C"
