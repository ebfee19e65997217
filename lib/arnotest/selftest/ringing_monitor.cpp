// The ringing monitor: the AC voltage on the ring lead with the relay in
// its ringing position, where the ringing reaches the line. It leaves the
// line ringing.
#include "../foreign/foreign.h"
#include "self_test.h"
#include "linetest/arno_selftest.h"

namespace arno {

namespace {

using Results = QxtlArnoRingingMonitorTestResultsType;

// Each state names the step whose completion is awaited: the prepare step, the voltage
// measurement, then the conclude step.
enum State : uint32_t { kPrepared = 0, kMeasured = 1, kConcluded = 2 };

// The code is the low half of word 2, taken as unsigned, unlike LowHalf: 0x8000 counts as 32768,
// not as a negative voltage. A code of 16384 gives 16384 * 1.0625 / 32768 = 0.53125 times the
// scale, which includes the line's own gain only when it is calibrated.
float RingVolts(const ArnoTestContext *ctx, const TestEventArg *arg) {
    const ArnoCalCoeffs &cal = *ctx->cal;
    const float *k = ctx->heap->k;
    const uint16_t code =
        static_cast<uint16_t>(testcore::ResultWord(arg->pResultData, 2) & 0xFFFFu);
    const float scale = cal.calibrated != 0 ? k[16] * cal.bLinGain : k[15];
    return static_cast<float>(code) * 1.0625f / 32768.0f * scale;
}

}  // namespace

}  // namespace arno

using namespace arno;

extern "C" {

QxtlStatusType QxtlRingingMonitorTestInit(ArnoTestContext *ctx) {
    ctx->state = kPrepared;
    bool offHook = false;
    if (QxtlStatusType s = QxGetLineStatusWrapper(ctx, QX_INPUT_RAW_HOOK, &offHook)) return s;
    // Off hook ends the test before any step is started or the relay moved, so there is nothing to
    // conclude or put back.
    if (offHook) {
        Results &r = TestResults<Results>(ctx->results);
        r.testAbortedDue2OffHook = 1;
        r.vRing = QXTL_VOLTAGE_NOT_MEASURED;
        return QXTL_STATUS_DONE;
    }
    return QxTestLineWrapper(ctx, QX_TEST_ID_PREPARE, nullptr);
}

QxtlStatusType QxtlRingingMonitorTestHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    if (ctx->state == kConcluded) {
        const QxtlStatusType s = ConcludeCompletionStatus(ctx, arg);
        if (s != QXTL_STATUS_DONE) return s;
        // The voltage was stored before the conclude step; only the line is set here. If the
        // ringing state fails, the relay is not set to normal.
        if (QxtlStatusType st = QxSetLineStateWrapper(ctx, QX_LINE_RINGING)) return st;
        if (QxtlStatusType st = QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL)) return st;
        return QXTL_STATUS_DONE;
    }
    QxtlStatusType ends = QXTL_STATUS_RUNNING;
    if (ScreenEvent(ctx, arg, kMeasured, &ends)) return ends;
    if (!IsAwaited(arg, Awaits::kStep)) return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
    if (ctx->state == kPrepared) {
        if (QxtlStatusType s = QxSetRelayStateWrapper(ctx, QX_RELAY_RINGING)) return s;
        LeadVoltageArgs a{0, 0, 800, 400, 0, QX_TEST_RING};
        // Set before the step starts, so that its completion is taken as the measurement and not
        // as the prepare step's.
        ctx->state = kMeasured;
        return QxTestLineWrapper(ctx, QX_TEST_ID_OPEN_VAC, &a);
    }
    Results &r = TestResults<Results>(ctx->results);
    r.testAbortedDue2OffHook = 0;
    r.vRing = RingVolts(ctx, arg);
    ctx->state = kConcluded;
    return Conclude(ctx);
}

}  // extern "C"
