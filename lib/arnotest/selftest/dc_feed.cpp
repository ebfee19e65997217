// The DC feed self test: test currents of 5, 20 and 80 mA forced through
// the test load (the load's resistance from the first two, the drive's
// voltage at the third), the batteries, then the feed's current into the
// load under the high battery in both polarities, the low battery and,
// where the line circuit has it, the boost battery.
#include <cmath>

#include "self_test.h"
#include "linetest/arno_dcloop.h"
#include "linetest/arno_selftest.h"

namespace arno {

namespace {

using Results = QxtlArnoDcFeedSelfTestResultsType;

// Runs as a chain of requests: Step stores what the last completion brought, sets the next state
// and issues the next request. AwaitedIn names the kind of completion a state accepts, and the
// handler turns away others before Step sees them. Raw voltage codes gather in the scratch record
// and become volts and ohms only in Evaluate, once Finish has the last feed current. The
// line-state option is saved before the first Feed changes it, and Finish puts it back.
enum State : uint32_t {
    kPrepared = 0,
    k5mA = 1,
    k20mA = 2,
    k80mA = 3,
    kBatteries = 4,
    kHook = 5,
    kOptionRead = 6,
    kHighNormal = 7,
    kHighReverse = 8,
    kLowNormal = 10,
    kLastFeed = 12,
    kConcluded = 13
};

struct Scratch {
    uint32_t w5, w20, w80;  // DC_RLOOP result word 2: the loop voltage code low
    float batteryCode;
    QxOptionLineStateType savedOption;
};

Scratch &ScratchOf(ArnoTestContext *ctx) { return TestScratch<Scratch>(ctx->heap); }

// The device code of a test current, through the current path's
// calibration.
int16_t CurrentCode(const ArnoTestContext *ctx, float amperes) {
    // Solves the calibration backwards: the wanted code less the offset, divided by the gain. With
    // k[9] at 0.1, unit gain and no offset, 5 mA becomes about 1638 and 80 mA about 26214.
    const ArnoCalCoeffs &cal = *ctx->cal;
    return ConvertFloatToInt16(amperes * 32768.0f / (ctx->heap->k[9] * cal.iDiffGain) -
                               cal.iDiffOffset / cal.iDiffGain);
}

QxtlStatusType ForceCurrent(ArnoTestContext *ctx, float amperes, uint16_t settling) {
    ArnoDcRloopArgsType args{0, 0, CurrentCode(ctx, amperes), 200, settling};
    return QxTestLineWrapper(ctx, QX_TEST_ID_DC_RLOOP, &args);
}

float FeedCurrent(const ArnoTestContext *ctx, const TestEventArg *arg) {
    return static_cast<float>(LoopCodeOf(arg, kImt)) * ctx->heap->k[6] / 32768.0f;
}

// The feed from the battery the option names, in a line state, read after
// it settles.
QxtlStatusType Feed(ArnoTestContext *ctx, uint32_t battery, uint32_t lineState) {
    // Zero keeps the battery chosen by the previous call, which is how the reverse polarity is
    // read on the same high battery.
    if (battery != 0) {
        QxOptionLineStateType option{};
        option.flag = 1;
        option.battery = battery;
        if (QxtlStatusType s = QxSetOptionWrapper(ctx, QX_OPTION_ID_LINE_STATE, &option)) return s;
    }
    if (QxtlStatusType s = QxSetLineStateWrapper(ctx, lineState)) return s;
    Pause(k200Ms);
    return QxGetLoopCondWrapper(ctx);
}

// The load the termination reaches, the feed's resistance in its path,
// and the tolerances of the check.
struct Load {
    float rLoad, rFeed, tolerance, share;
};
Load LoadOf(const ArnoTestContext *ctx) {
    if (OnMosk(ctx)) return {890.0f, ctx->cal->rLCAS, 1.1f, 0.1f};
    if (OnRr(ctx)) return {2000.0f, 19.0f, 1.1f, 0.1f};
    return {2000.0f, 19.0f, 1.25f, 0.092f};
}

void Evaluate(ArnoTestContext *ctx) {
    const Scratch &s = ScratchOf(ctx);
    const Load load = LoadOf(ctx);
    const float *k = ctx->heap->k;
    Results &r = TestResults<Results>(ctx->results);
    // A 15 mA step between the first two: 491.52 = 0.015 x 32768.
    r.rloadMsrd = static_cast<float>(LowHalf(s.w20) - LowHalf(s.w5)) * ctx->cal->vABGain *
                      153.0f / 491.52f -
                  load.rFeed;
    r.vBat = s.batteryCode * 99.2f / 32768.0f;
    r.vTr = static_cast<float>(LowHalf(s.w80)) * 153.0f / 32768.0f;
    // The current is inferred from the voltage of the 80 mA step across load and feed together;
    // k[4] + k[5] * i is then the drop expected between the battery and the line.
    const float i =
        (OnMosk(ctx) ? r.vTr : r.vTr - 2.5f) / (load.rLoad + load.rFeed);
    const float vExpected = k[4] + k[5] * i;
    const bool loadRight = std::fabs(r.rloadMsrd - load.rLoad) <= 0.1f * load.rLoad;
    // Magnitudes are compared, so polarity does not matter. For a battery of -60 V, a share of 0.1
    // and a tolerance of 1.1 allow a gap of 7.1 V.
    const bool feedRight =
        std::fabs(std::fabs(r.vTr) + vExpected - std::fabs(r.vBat)) <=
        load.share * std::fabs(r.vBat) + load.tolerance;
    // The measured feed currents are reported but take no part in the verdict.
    r.testPassed = loadRight && feedRight ? 1 : 0;
}

QxtlStatusType Finish(ArnoTestContext *ctx, const TestEventArg *arg) {
    Results &r = TestResults<Results>(ctx->results);
    const float x = FeedCurrent(ctx, arg);
    // The last state ends two different sequences. These terminations skip kLowNormal, so this
    // reading belongs to the low battery and the boost value is marked as not measured.
    if (OnMosk(ctx) || OnRr(ctx)) {
        r.imtLowBatNormalFeed = x;
        r.imtBoostBatNormalFeed = QXTL_CURRENT_NOT_MEASURED;
    } else {
        r.imtBoostBatNormalFeed = x;
    }
    Evaluate(ctx);
    Scratch &s = ScratchOf(ctx);
    if (QxtlStatusType st = QxSetOptionWrapper(ctx, QX_OPTION_ID_LINE_STATE, &s.savedOption))
        return st;
    if (QxtlStatusType st = LeaveTestBuses(ctx)) return st;
    // Set before Conclude so that its completion takes the handler's first branch instead of
    // running Finish again.
    ctx->state = kConcluded;
    return Conclude(ctx);
}

// What each state awaits.
Awaits AwaitedIn(uint32_t state) {
    switch (state) {
        case kBatteries:
        case kHighNormal:
        case kHighReverse:
        case kLowNormal:
        case kLastFeed:
            return Awaits::kLoopCond;
        case kOptionRead:
            return Awaits::kOption;
        default:
            return Awaits::kStep;
    }
}

QxtlStatusType Step(ArnoTestContext *ctx, const TestEventArg *arg) {
    Scratch &s = ScratchOf(ctx);
    Results &r = TestResults<Results>(ctx->results);
    switch (ctx->state) {
        case kPrepared:
            ctx->state = k5mA;
            return ForceCurrent(ctx, 0.005f, 1600);
        case k5mA:
            s.w5 = testcore::ResultWord(arg->pResultData, 2);
            ctx->state = k20mA;
            return ForceCurrent(ctx, 0.02f, 800);
        case k20mA:
            s.w20 = testcore::ResultWord(arg->pResultData, 2);
            ctx->state = k80mA;
            return ForceCurrent(ctx, 0.08f, 400);
        case k80mA:
            s.w80 = testcore::ResultWord(arg->pResultData, 2);
            ctx->state = kBatteries;
            return QxGetLoopCondWrapper(ctx);
        case kBatteries:
            s.batteryCode = LowerBatteryCode(arg);
            ctx->state = kHook;
            return QxTestLineWrapper(ctx, QX_TEST_ID_HOOK_STATUS, nullptr);
        case kHook:
            // The hook step's completion only moves the sequence on; nothing is read from it.
            ctx->state = kOptionRead;
            return QxGetOptionWrapper(ctx, QX_OPTION_ID_LINE_STATE);
        case kOptionRead: {
            const auto *value = static_cast<const uint8_t *>(arg->pResultData);
            uint8_t *saved = reinterpret_cast<uint8_t *>(&s.savedOption);
            // The bytes are copied into the scratch record because Finish needs them several
            // events later, after Feed has overwritten the option.
            for (unsigned i = 0; i < sizeof s.savedOption; ++i) saved[i] = value[i];
            ctx->state = kHighNormal;
            return Feed(ctx, QX_OPTION_BAT_HIGH, QX_LINE_ACTIVE);
        }
        case kHighNormal:
            r.imtHighBatNormalFeed = FeedCurrent(ctx, arg);
            ctx->state = kHighReverse;
            return Feed(ctx, 0, QX_LINE_ACTIVE_POLREV);
        case kHighReverse:
            r.imtHighBatReverseFeed = FeedCurrent(ctx, arg);
            // The low battery comes next in either case; the state alone decides whether a boost
            // reading follows.
            ctx->state = OnMosk(ctx) || OnRr(ctx) ? kLastFeed : kLowNormal;
            return Feed(ctx, QX_OPTION_BAT_LOW, QX_LINE_ACTIVE);
        case kLowNormal:
            r.imtLowBatNormalFeed = FeedCurrent(ctx, arg);
            ctx->state = kLastFeed;
            return Feed(ctx, QX_OPTION_BAT_BOOST, QX_LINE_ACTIVE);
        case kLastFeed:
            return Finish(ctx, arg);
        default:  // 9 and 11 are no states of the test
            return QXTL_STATUS_ERROR_UNKNOWN;
    }
}

}  // namespace

}  // namespace arno

using namespace arno;

extern "C" {

QxtlStatusType QxtlDcFeedSelfTestInit(ArnoTestContext *ctx) {
    ctx->state = kPrepared;
    // The buses are taken before the relays move, and a nonzero status at either step ends the
    // start there.
    if (QxtlStatusType s = TakeTestBuses(ctx, 1)) return s;
    if (QxtlStatusType s = QxSetRelayStateWrapper(ctx, LoadRelayState(ctx))) return s;
    return QxTestLineWrapper(ctx, QX_TEST_ID_PREPARE, nullptr);
}

QxtlStatusType QxtlDcFeedSelfTestHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    // After Finish no measurement remains, so a completion can only settle the final status.
    if (ctx->state == kConcluded) return ConcludeCompletionStatus(ctx, arg);
    QxtlStatusType ends = QXTL_STATUS_RUNNING;
    if (ScreenEvent(ctx, arg, kLastFeed, &ends)) return ends;
    if (!IsAwaited(arg, AwaitedIn(ctx->state))) return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
    return Step(ctx, arg);
}

}  // extern "C"
