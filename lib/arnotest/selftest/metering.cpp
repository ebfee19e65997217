// The metering self test: the metering signal's level with the test load
// and with the line open. A working generator drives a load with less
// than it gives an open line.
#include <cstring>

#include "self_test.h"
#include "linetest/arno_selftest.h"

namespace arno {

namespace {

using Results = QxtlArnoMeteringSelfTestResultsType;

// Starts the metering signal into the test load, reads its level, then opens the line with the
// signal still running and reads again. Step moves on through ReadLevelAfter both times, so the
// two levels are taken after the same pause. The loaded level waits in the scratch record until
// the open reading arrives; the signal is then stopped and the test buses are left.
enum State : uint32_t { kPrepared = 0, kLoaded = 1, kOpen = 2, kConcluded = 3 };

struct Scratch {
    uint16_t loadedLevel;  // the metering code with the test load
    uint16_t spare;
};

uint16_t MeterLevel(const TestEventArg *arg) {
    return static_cast<uint16_t>(LoopCodeOf(arg, kMeter));
}

// Volts of a metering code: 2.04 / 6553.6 as the single-precision
// constant 0x39A33333.
float VoltsPerCode() {
    // Copying the bits gives exactly this constant, with no rounding of a decimal expression. A
    // code of 10000 is about 3.11 V.
    const uint32_t bits = 0x39A33333u;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

QxtlStatusType ReadLevelAfter(ArnoTestContext *ctx, uint32_t next) {
    Pause(k50Ms);
    ctx->state = next;
    return QxGetLoopCondWrapper(ctx);
}

QxtlStatusType Step(ArnoTestContext *ctx, const TestEventArg *arg) {
    Scratch &s = TestScratch<Scratch>(ctx->heap);
    switch (ctx->state) {
        case kPrepared:
            if (QxtlStatusType st = QxSetLineStateWrapper(ctx, QX_LINE_ACTIVE)) return st;
            Pause(k2Ms);
            // Init put this path in the open relay state, so the relays must change before the
            // loaded reading; the other path has had its load state since Init.
            if (ThroughTestBuses(ctx)) {
                if (QxtlStatusType st = QxSetRelayStateWrapper(ctx, QX_RELAY_SPLIT_TEST)) return st;
            }
            if (QxtlStatusType st = QxStartMeterWrapper(ctx, 0, 0, 1)) return st;
            return ReadLevelAfter(ctx, kLoaded);
        case kLoaded:
            s.loadedLevel = MeterLevel(arg);
            if (QxtlStatusType st = QxSetRelayStateWrapper(ctx, OpenRelayState(ctx))) return st;
            return ReadLevelAfter(ctx, kOpen);
        default: {  // kOpen
            const float k = VoltsPerCode();
            Results &r = TestResults<Results>(ctx->results);
            r.meterOpenCkt = static_cast<float>(MeterLevel(arg)) * k;
            r.meterTerm = static_cast<float>(s.loadedLevel) * k;
            // The comparison is strict, so a silent generator that reads 0 both times fails.
            r.testPassed = r.meterOpenCkt > r.meterTerm ? 1 : 0;
            // The signal is stopped before the buses are left, while the test still holds them.
            if (QxtlStatusType st = QxStartMeterWrapper(ctx, 0, 0, 0)) return st;
            if (QxtlStatusType st = LeaveTestBuses(ctx)) return st;
            ctx->state = kConcluded;
            return Conclude(ctx);
        }
    }
}

}  // namespace

}  // namespace arno

using namespace arno;

extern "C" {

QxtlStatusType QxtlMeteringSelfTestInit(ArnoTestContext *ctx) {
    ctx->state = kPrepared;
    if (QxtlStatusType s = TakeTestBuses(ctx, 1)) return s;
    const uint32_t relay = ThroughTestBuses(ctx) ? OpenRelayState(ctx) : LoadRelayState(ctx);
    if (QxtlStatusType s = QxSetRelayStateWrapper(ctx, relay)) return s;
    return QxTestLineWrapper(ctx, QX_TEST_ID_PREPARE, nullptr);
}

QxtlStatusType QxtlMeteringSelfTestHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    if (ctx->state == kConcluded) return ConcludeCompletionStatus(ctx, arg);
    QxtlStatusType ends = QXTL_STATUS_RUNNING;
    if (ScreenEvent(ctx, arg, kOpen, &ends)) return ends;
    // Only the preparation completes as a test step; both level readings complete as
    // loop-condition reads.
    if (!IsAwaited(arg, ctx->state == kPrepared ? Awaits::kStep : Awaits::kLoopCond))
        return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
    return Step(ctx, arg);
}

}  // extern "C"
