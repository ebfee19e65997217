// The ringing self test: a 20 Hz ringing signal as high as the batteries
// allow into the test load, the load's resistance from the metallic
// current it draws; then, with the device's test mode concluded, the line
// rung through the test load, which must trip the ringing (the hook
// detector sees the loop close).
#include <cmath>

#include "self_test.h"
#include "linetest/arno_resistance.h"
#include "linetest/arno_selftest.h"

namespace arno {

namespace {

using Input = QxtlArnoRingingSelfTestInputType;
using Results = QxtlArnoRingingSelfTestResultsType;

enum State : uint32_t { kPrepared = 0, kBatteries = 1, kMeasured = 2, kConcluded = 3 };

struct Scratch {
    uint32_t currentWord;  // AC_RLOOP word 2: the metallic current code low
    float peak;            // A, volts
    float bias;            // B, volts
};

struct AcRloopArgs {
    uint8_t first;
    uint8_t spare;
    uint16_t frequency;
    int16_t amplitude;
    int16_t bias;
    uint16_t integration;
    uint16_t settling;
};
static_assert(sizeof(AcRloopArgs) == 12, "AC loop step record is 12 bytes");

const Input &InputOf(const ArnoTestContext *ctx) {
    return *static_cast<const Input *>(ctx->inputs);
}
bool Internal(const ArnoTestContext *ctx) { return InputOf(ctx).ringing == 1; }
// The line circuit rings itself (the others through the test buses).
bool OnLineCircuit(const ArnoTestContext *ctx) { return !ThroughTestBuses(ctx); }

// The ringing's peak and its DC bias from the batteries (codes of the
// loop conditions), with the headroom each termination needs.
void Plan(ArnoTestContext *ctx, const TestEventArg *arg, Scratch *s) {
    const bool centred = OnMosk(ctx) || OnRr(ctx);
    const float vBat = BatteryVolts(LowerBatteryCode(arg));
    const float v2 = centred ? 0.0f : BatteryVolts(LoopCodeOf(arg, kBat3));
    const float vMid = centred ? ctx->heap->k[0] + 0.5f * vBat : (v2 + vBat) * 0.5f;
    const float vMax = -vBat > v2 ? -vBat : v2;
    float a = 3.0f;
    if (ctx->termType == QX_TERM_FXS_GENERIC)
        a = static_cast<float>(2.67286363288515 + 3.0);
    else if (OnRr(ctx))
        a = static_cast<float>(2.67286363288515 + 0.5);
    else if (OnMosk(ctx))
        a = 0.5f;
    const float headroom = 0.05f * vMax + a;
    float peak = centred ? 2.0f * (-headroom - vMid) : -headroom - vBat;
    if (OnLineCircuit(ctx)) {
        const float limit = InputOf(ctx).amp * 1.41421356f;
        if (peak > limit) peak = limit;
    }
    s->peak = peak;
    s->bias = centred ? 0.0f : peak + 2.0f * vMid;
}

QxtlStatusType StartAcLoop(ArnoTestContext *ctx, const Scratch &s) {
    const ArnoCalCoeffs &cal = *ctx->cal;
    AcRloopArgs a{};
    a.frequency = 20;
    a.amplitude = ConvertFloatToInt16(s.peak * 32768.0f / (cal.vDiffGain * 153.0f));
    a.bias = ConvertFloatToInt16((s.bias * 32768.0f / 153.0f - cal.vDiffOffset) / cal.vDiffGain);
    a.integration = 800;
    a.settling = 400;
    return QxTestLineWrapper(ctx, QX_TEST_ID_AC_RLOOP, &a);
}

// The relay that takes the card off the load once measured.
uint32_t AfterMeasureRelay(const ArnoTestContext *ctx) {
    if (OnMosk(ctx)) return Internal(ctx) ? QX_RELAY_DISCONNECT : QX_RELAY_RINGING_NOLOAD;
    return OpenRelayState(ctx);
}

// The relay that puts the load on the ringing line.
uint32_t RingTripRelay(const ArnoTestContext *ctx) {
    if (OnMosk(ctx)) return Internal(ctx) ? QX_RELAY_SPLIT_TEST : QX_RELAY_RINGING_TEST;
    return LoadRelayState(ctx);
}

// Remembers the first failure of a sequence that goes on regardless.
void Keep(QxtlStatusType s, QxtlStatusType *first) {
    if (*first == QXTL_STATUS_RUNNING) *first = s;
}

// The ending once the device's test mode is concluded: off the test buses
// and the load, the line in standby and (GENERIC) the ring profile for
// afterwards. Every part is done; the first failure is returned.
QxtlStatusType FinishRingingSelfTest(ArnoTestContext *ctx) {
    QxtlStatusType first = QXTL_STATUS_RUNNING;
    if (ThroughTestBuses(ctx)) Keep(QxSetLineStateWrapper(ctx, QX_LINE_DISCONNECT), &first);
    Keep(QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL), &first);
    Keep(QxSetLineStateWrapper(ctx, QX_LINE_STANDBY), &first);
    if (OnMosk(ctx)) {
        Keep(TestBusRelayStatus(SetTestBusRelayWrapper(ctx, 0)), &first);
        if (ReleaseTestInBusWrapper(ctx) == 0) Keep(QXTL_STATUS_ERROR_UNKNOWN, &first);
    }
    if (ThroughTestBuses(ctx) && ReleaseTestOutBusWrapper(ctx) == 0)
        Keep(QXTL_STATUS_ERROR_UNKNOWN, &first);
    if (ctx->termType == QX_TERM_FXS_GENERIC)
        Keep(QxChangeRingProfileWrapper(ctx, InputOf(ctx).ringProfileAfter), &first);
    return first == QXTL_STATUS_RUNNING ? QxtlStatusType{QXTL_STATUS_DONE} : first;
}

// Rings the line through the load: true in *tripped when the hook detector
// saw the loop close.
QxtlStatusType RingTrip(ArnoTestContext *ctx, bool *tripped) {
    if (ctx->termType == QX_TERM_FXS_GENERIC) {
        if (QxtlStatusType s = QxChangeRingProfileWrapper(ctx, InputOf(ctx).ringProfileForTest))
            return s;
    }
    if (QxtlStatusType s = QxSetLineStateWrapper(ctx, QX_LINE_RINGING)) return s;
    Pause(k200Ms);
    if (QxtlStatusType s = QxSetRelayStateWrapper(ctx, RingTripRelay(ctx))) return s;
    Pause(k200Ms);
    return QxGetLineStatusWrapper(ctx, QX_INPUT_HOOK, tripped);
}

// The load's resistance from the metallic current of the AC loop step.
void Evaluate(ArnoTestContext *ctx, Scratch *s) {
    const ArnoCalCoeffs &cal = *ctx->cal;
    const float *k = ctx->heap->k;
    Results &r = TestResults<Results>(ctx->results);
    const float g = cal.calibrated != 0 ? k[8] * GetGimtLin(&cal) : k[6];
    const int16_t code = LowHalf(s->currentWord);
    float i = g * 1.0625f / 32768.0f * static_cast<float>(code);
    float rFeed, rExpected;
    if (OnMosk(ctx)) {
        rFeed = k[10] + cal.rLCAS;
        rExpected = 2555.0f;
    } else {
        i = i - ((s->bias - 2.5f) / 200.0f) / (k[10] + 2000.0f + 19.0f);
        if (s->bias < s->peak - 2.5f) s->peak = s->peak - 1.25f;
        rFeed = k[10] + 19.0f;
        rExpected = 2000.0f;
    }
    // No current flowed: an open circuit, also where the correction for
    // the bias current would make a current of nothing seem to flow.
    if (code <= 0 || i <= 0.0f) {
        r.measuredRloop = QXTL_OPEN_CIRCUIT;
        return;
    }
    float rLoop = s->peak / (i * 1.41421356f) - rFeed;
    if (rLoop < 0.0f) rLoop = 0.0f;
    r.measuredRloop = rLoop;
    r.testPassed = std::fabs(rLoop - rExpected) <= 0.1f * rExpected ? 1 : 0;
}

QxtlStatusType Concluded(ArnoTestContext *ctx, Scratch *s) {
    Results &r = TestResults<Results>(ctx->results);
    r.measuredRloop = 0.0f;
    r.on2OffHookChangeDetected = 0;
    r.testPassed = 0;
    if (OnRr(ctx)) {
        Evaluate(ctx, s);
        return QXTL_STATUS_DONE;
    }
    bool offHook = false;
    if (QxtlStatusType st = QxGetLineStatusWrapper(ctx, QX_INPUT_HOOK, &offHook)) return st;
    // A subscriber off hook: nothing is rung, the results stay 0.
    if (offHook) return FinishRingingSelfTest(ctx);
    bool tripped = false;
    if (QxtlStatusType st = RingTrip(ctx, &tripped)) return st;
    r.on2OffHookChangeDetected = tripped ? 1 : 0;
    Evaluate(ctx, s);
    if (!tripped) r.testPassed = 0;
    return FinishRingingSelfTest(ctx);
}

QxtlStatusType Step(ArnoTestContext *ctx, const TestEventArg *arg) {
    Scratch &s = TestScratch<Scratch>(ctx->heap);
    switch (ctx->state) {
        case kPrepared:
            ctx->state = kBatteries;
            return QxGetLoopCondWrapper(ctx);
        case kBatteries:
            Plan(ctx, arg, &s);
            if (QxtlStatusType st = QxSetRelayStateWrapper(ctx, LoadRelayState(ctx))) return st;
            ctx->state = kMeasured;
            return StartAcLoop(ctx, s);
        default:  // kMeasured
            s.currentWord = testcore::ResultWord(arg->pResultData, 2);
            if (QxtlStatusType st = QxSetRelayStateWrapper(ctx, AfterMeasureRelay(ctx))) return st;
            Pause(k100Ms);
            ctx->state = kConcluded;
            return Conclude(ctx);
    }
}

}  // namespace

// The profile the test leaves (GENERIC lines), for the release after an
// error or an abort.
AfterProfiles RingingSelfTestProfilesAfter(const ArnoTestContext *ctx) {
    return {nullptr, InputOf(ctx).ringProfileAfter};
}

}  // namespace arno

using namespace arno;

extern "C" {

QxtlStatusType QxtlRingingSelfTestInit(ArnoTestContext *ctx) {
    if (OnLineCircuit(ctx) && !(InputOf(ctx).amp > 0.0f)) return QXTL_STATUS_ERROR_INVALID_ARG;
    ctx->state = kPrepared;
    if (QxtlStatusType s = TakeTestBuses(ctx, 5)) return s;
    if (QxtlStatusType s = QxSetRelayStateWrapper(ctx, OpenRelayState(ctx))) return s;
    return QxTestLineWrapper(ctx, QX_TEST_ID_PREPARE, nullptr);
}

QxtlStatusType QxtlRingingSelfTestHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    if (ctx->state == kConcluded) {
        const QxtlStatusType s = ConcludeCompletionStatus(ctx, arg);
        return s == QXTL_STATUS_DONE ? Concluded(ctx, &TestScratch<Scratch>(ctx->heap)) : s;
    }
    QxtlStatusType ends = QXTL_STATUS_RUNNING;
    if (ScreenEvent(ctx, arg, kMeasured, &ends)) return ends;
    if (!IsAwaited(arg, ctx->state == kBatteries ? Awaits::kLoopCond : Awaits::kStep))
        return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
    return Step(ctx, arg);
}

}  // extern "C"
