// What the self tests share beside the engine: how each termination
// reaches the board's test load (the line circuit's relays on GENERIC and
// RR lines, the test buses and their relay pattern on Mosk and TO_TL
// lines), the codes of the loop-condition record, and the checks of the
// event a state awaits.
#ifndef ARNOTEST_SELFTEST_SELF_TEST_H
#define ARNOTEST_SELFTEST_SELF_TEST_H

#include "conclude_status.h"
#include "engine.h"

#pragma GCC visibility push(hidden)

namespace arno {

// Pauses, in ticks of 125 us.
constexpr uint32_t k2Ms = 16, k50Ms = 400, k100Ms = 800, k200Ms = 1600;

inline bool OnMosk(const ArnoTestContext *ctx) { return ctx->termType == QX_TERM_FXS_MOSK; }
inline bool OnToTl(const ArnoTestContext *ctx) { return ctx->termType == QX_TERM_FXS_TO_TL; }
inline bool OnRr(const ArnoTestContext *ctx) { return ctx->termType == QX_TERM_FXS_RR; }
// The test load is reached through the test buses.
inline bool ThroughTestBuses(const ArnoTestContext *ctx) { return OnMosk(ctx) || OnToTl(ctx); }

// The codes of the device's loop-condition record, in its order.
enum LoopCode : unsigned { kRloop, kIlg, kImt, kVsab, kBat1, kBat2, kBat3, kMeter };

inline int16_t LoopCodeOf(const TestEventArg *arg, LoopCode code) {
    return static_cast<int16_t>(
        testcore::Get16(static_cast<const uint8_t *>(arg->pResultData) + 2u * code));
}
// The lower (more negative) of the two batteries, as a code.
inline int16_t LowerBatteryCode(const TestEventArg *arg) {
    const int16_t a = LoopCodeOf(arg, kBat1), b = LoopCodeOf(arg, kBat2);
    return a < b ? a : b;
}
inline float BatteryVolts(int16_t code) { return static_cast<float>(code) * 99.2f / 32768.0f; }

inline int16_t LowHalf(uint32_t w) { return static_cast<int16_t>(w & 0xFFFFu); }

// The event a state awaits: a step's completion, the loop conditions or
// an option read. Any other is QXTL_STATUS_ERROR_UNEXPECTED_EVENT.
enum class Awaits { kStep, kLoopCond, kOption };
bool IsAwaited(const TestEventArg *arg, Awaits what);

// The pause between steps; it passes on the board's clock.
inline void Pause(uint32_t ticks) { QxtlSysWait(ticks); }

// Mosk: the test-in and the test-out bus and the test-bus relay pattern;
// TO_TL: the test-out bus; nothing on other lines. A bus that cannot be
// taken is QXTL_STATUS_ERROR_RESOURCE_NA (the test-out bus is tried only
// once the test-in bus is held); a pattern not written
// QXTL_STATUS_ERROR_UNKNOWN.
QxtlStatusType TakeTestBuses(ArnoTestContext *ctx, uint32_t pattern);

// The relay state that switches the test load in: QX_RELAY_SPLIT_TEST
// through the test buses, QX_RELAY_BRIDGED_TEST on the line circuit.
uint32_t LoadRelayState(const ArnoTestContext *ctx);
// The relay state that keeps the card off the line: QX_RELAY_DISCONNECT on
// Mosk, QX_RELAY_TESTOUT on TO_TL, QX_RELAY_NORMAL on the line circuit.
uint32_t OpenRelayState(const ArnoTestContext *ctx);

// The self tests' common ending: through the test buses the line
// disconnected (unless disconnect is false), then on every line the relay
// normal again (when the test changed it), and the buses given back (Mosk:
// the pattern 0 and the test-in bus; Mosk and TO_TL the test-out bus).
QxtlStatusType LeaveTestBuses(ArnoTestContext *ctx, bool disconnect = true);

inline QxtlStatusType Conclude(ArnoTestContext *ctx) {
    return QxTestLineWrapper(ctx, QX_TEST_ID_CONCLUDE, const_cast<uint8_t *>(testConcludeParams));
}

}  // namespace arno

#pragma GCC visibility pop

#endif
