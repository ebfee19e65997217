// The transmission self test: the trans-hybrid loss of the line circuit
// with nothing on it, then with the card's test load, against the range
// that a voice path set for the expected impedance gives on that load. A
// Mosk line reaches the load on the test-in bus (test-bus relay pattern 1)
// with the line disconnected, a TO_TL line with the line on the test-out
// bus; a GENERIC line bridges it across the line, and is not tested off
// hook.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "conclude_status.h"
#include "engine.h"
#include "voice_level.h"

namespace arno {

namespace {

enum State : uint32_t { kPrepared, kOpenMeasured, kLoadMeasured, kConcluded };

using Input = QxtlArnoTransmissionSelfTestInputType;
using Results = QxtlArnoTransmissionSelfTestResultsType;

// The hybrid-loss record of both measurements and the first echo.
struct Scratch {
    ArnoHybridLossArgsType record;
    uint16_t openEcho;
    uint16_t spare;
};

constexpr uint16_t kMeasuringSamples = 800;  // 100 ms
constexpr uint32_t kSettleTicks = 1600;      // 200 ms for the relays
constexpr uint32_t kLoadPattern = 1;         // the test-in bus's load (Mosk)
constexpr float kTestLoad = 2019.0f;         // ohms, GENERIC and TO_TL
constexpr float kBusLoad = 890.0f;           // ohms, behind rLCAS on Mosk
constexpr uint32_t kNoThlBits = 0x00800000u;

const Input &InputOf(const ArnoTestContext *ctx) {
    return *static_cast<const Input *>(ctx->inputs);
}

bool UsesTestBus(const ArnoTestContext *ctx) { return ctx->termType != QX_TERM_FXS_GENERIC; }
bool IsMosk(const ArnoTestContext *ctx) { return ctx->termType == QX_TERM_FXS_MOSK; }

bool InputOk(const Input &in) {
    return FrequencyOk(in.freq) && LevelOk(in.amp) && in.tolerance >= 0.0f &&
           in.tolerance <= 100.0f;
}

QxtlStatusType StartHybridLoss(ArnoTestContext *ctx) {
    return QxTestLineWrapper(ctx, QX_TEST_ID_HYBRID_LOSS, &TestScratch<Scratch>(ctx->heap).record);
}

float NoThl() {
    float f;
    std::memcpy(&f, &kNoThlBits, sizeof f);
    return f;
}

// The loss of a voice path set for Zx (magnitude and angle) on the load:
// -10 log10 of the power ratio of the reflection.
float ExpectedThl(float load, float zx, float theta) {
    const float a = zx * std::cos(theta);
    const float b = zx * std::sin(theta);
    const float rho = ((load - a) * (load - a) + b * b) / ((load + a) * (load + a) + b * b);
    return rho > 0.0f ? -10.0f * std::log10(rho) : NoThl();
}

void Judge(ArnoTestContext *ctx, uint16_t loadEcho) {
    const Input &in = InputOf(ctx);
    Results &r = TestResults<Results>(ctx->results);
    const Scratch &s = TestScratch<Scratch>(ctx->heap);
    r.thlOpen = in.amp - QxRmsAmplitudeToPowerdBm0(static_cast<int16_t>(s.openEcho));
    r.thlRload = in.amp - QxRmsAmplitudeToPowerdBm0(static_cast<int16_t>(loadEcho));
    const float load = IsMosk(ctx) ? ctx->cal->rLCAS + kBusLoad : kTestLoad;
    const float z = std::sqrt(in.zReal * in.zReal + in.zImag * in.zImag);
    const float theta = std::acos(in.zReal / z);
    const float t = in.tolerance / 100.0f;
    const float low = z * (1.0f - t), high = z * (1.0f + t);
    const bool straddles = low / load < 1.0f && high / load > 1.0f;
    const float thlLow = ExpectedThl(load, low, theta);
    const float thlHigh = ExpectedThl(load, high, theta);
    r.thlExpectedLL = std::fmin(thlLow, thlHigh) - 0.5f;
    r.thlExpectedUL = straddles ? FLT_MAX : std::fmax(thlLow, thlHigh) + 0.5f;
    r.testPassed = r.thlOpen >= -1.0f && r.thlOpen <= 1.0f && r.thlExpectedLL < r.thlRload &&
                   r.thlRload < r.thlExpectedUL;
    r.testAbortedDueToOffHook = 0;
}

// The line circuit back on its line, the buses given back.
QxtlStatusType GiveBack(ArnoTestContext *ctx) {
    if (!UsesTestBus(ctx)) return QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL);
    if (QxtlStatusType s = QxSetLineStateWrapper(ctx, QX_LINE_DISCONNECT)) return s;
    if (QxtlStatusType s = QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL)) return s;
    if (IsMosk(ctx)) {
        if (QxtlStatusType s = TestBusRelayStatus(SetTestBusRelayWrapper(ctx, 0))) return s;
        if (ReleaseTestInBusWrapper(ctx) == 0) return QXTL_STATUS_ERROR_UNKNOWN;
    }
    if (ReleaseTestOutBusWrapper(ctx) == 0) return QXTL_STATUS_ERROR_UNKNOWN;
    return QXTL_STATUS_RUNNING;
}

}  // namespace

AfterProfiles TransmissionProfilesAfter(const ArnoTestContext *ctx) {
    return AcProfileAfter<Input>(ctx);
}

}  // namespace arno

using namespace arno;

extern "C" {

QxtlStatusType QxtlTransmissionSelfTestInit(ArnoTestContext *ctx) {
    const Input &in = InputOf(ctx);
    if (!InputOk(in)) return QXTL_STATUS_ERROR_INVALID_ARG;
    bool offHook = false;
    if (QxtlStatusType s = QxGetLineStatusWrapper(ctx, QX_INPUT_HOOK, &offHook)) return s;
    uint32_t relay = QX_RELAY_NORMAL;
    if (IsMosk(ctx)) {
        if (CaptureTestInBusWrapper(ctx) == 0 || CaptureTestOutBusWrapper(ctx) == 0)
            return QXTL_STATUS_ERROR_RESOURCE_NA;
        if (QxtlStatusType s = TestBusRelayStatus(SetTestBusRelayWrapper(ctx, kLoadPattern)))
            return s;
        relay = QX_RELAY_DISCONNECT;
    } else if (UsesTestBus(ctx)) {
        if (CaptureTestOutBusWrapper(ctx) == 0) return QXTL_STATUS_ERROR_RESOURCE_NA;
        relay = QX_RELAY_TESTOUT;
    } else if (offHook) {
        Results &r = TestResults<Results>(ctx->results);
        r = Results{};
        r.testAbortedDueToOffHook = 1;
        return QXTL_STATUS_DONE;
    }
    if (QxtlStatusType s = QxSetRelayStateWrapper(ctx, relay)) return s;
    if (UsesTestBus(ctx) && offHook && PausedIntoAbort(ctx, kSettleTicks))
        return QXTL_STATUS_ABORTED;
    TestScratch<Scratch>(ctx->heap).record =
        HybridLossArgs(kMeasuringSamples, in.freq, in.amp);
    ctx->state = kPrepared;
    return QxTestLineWrapper(ctx, QX_TEST_ID_PREPARE, nullptr);
}

QxtlStatusType QxtlTransmissionSelfTestHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    if (ctx->state == kConcluded) return ConcludedWithProfile(ctx, arg, InputOf(ctx).AcProfAfter);
    QxtlStatusType ends = QXTL_STATUS_RUNNING;
    if (ScreenEvent(ctx, arg, kConcluded, &ends)) return ends;
    if (!IsStepCompletion(*arg->pEvent)) return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
    const uint16_t echo = static_cast<uint16_t>(testcore::ResultWord(arg->pResultData, 2));
    switch (ctx->state) {
        case kPrepared:
            if (QxtlStatusType s = QxChangeAcProfileWrapper(ctx, InputOf(ctx).AcProfTest)) return s;
            ctx->state = kOpenMeasured;
            return StartHybridLoss(ctx);
        case kOpenMeasured:
            TestScratch<Scratch>(ctx->heap).openEcho = echo;
            if (QxtlStatusType s = QxSetRelayStateWrapper(
                    ctx, UsesTestBus(ctx) ? QX_RELAY_SPLIT_TEST : QX_RELAY_BRIDGED_TEST))
                return s;
            // Aborted during the pause: the abort's conclude is under way
            // (the line is prepared), and its completion ends the test.
            if (PausedIntoAbort(ctx, kSettleTicks)) return QXTL_STATUS_RUNNING;
            ctx->state = kLoadMeasured;
            return StartHybridLoss(ctx);
        default:
            Judge(ctx, echo);
            if (QxtlStatusType s = GiveBack(ctx)) return s;
            ctx->state = kConcluded;
            return QxTestLineWrapper(ctx, QX_TEST_ID_CONCLUDE,
                                     const_cast<uint8_t *>(testConcludeParams));
    }
}

}  // extern "C"
