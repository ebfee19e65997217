// The DC loop resistance test: a DC test current forced through the loop
// (once, or twice with opposite signs to cancel the offsets), the loop
// conditions for the battery, then the loop resistance, the longitudinal
// currents and the two warning flags. Nested (in the receiver off-hook
// test) it ends with QXTL_ARNO_NESTED_TEST_DONE before the conclude.
#include <cmath>

#include "dc_loop.h"

namespace arno {

namespace {

// kPrepared has to stay zero: the receiver off-hook test starts its second run by writing 0 into
// ctx->state and handing over the same event.
enum State : uint32_t { kPrepared, kForward, kMeasured, kLoopCond, kConcluded };

constexpr uint16_t kIntegrationSamples = 800;
constexpr uint16_t kSettlingSamples = 1600;

// The device code of a test current, through the current path's
// calibration.
int16_t CurrentCode(const ArnoTestContext *ctx, float amperes) {
    // Applies the calibration backwards, offset first and then gain, with k[9] as full scale. At
    // half of k[9], gain 1 and offset 100, +iTest gives 16284 and -iTest gives -16484, so the
    // reverse code is not the forward one negated. The caller rules out a zero gain.
    const ArnoCalCoeffs &cal = *ctx->cal;
    const double code =
        ((double(amperes) * 32768.0 / double(ctx->heap->k[9])) - double(cal.iDiffOffset)) /
        double(cal.iDiffGain);
    return ConvertFloatToInt16(static_cast<float>(code));
}

QxtlStatusType StartRloop(ArnoTestContext *ctx, int16_t code) {
    ArnoDcRloopArgsType args{0, 0, code, kIntegrationSamples, kSettlingSamples};
    return QxTestLineWrapper(ctx, QX_TEST_ID_DC_RLOOP, &args);
}

// The 16-bit casts keep the sign: 0xFFFF8000 splits into -32768 low and -1 high.
int16_t LowHalf(uint32_t w) { return static_cast<int16_t>(w & 0xFFFFu); }
int16_t HighHalf(uint32_t w) { return static_cast<int16_t>(w >> 16); }

// The loop conditions' battery codes are its word 2.
float BatteryVolts(const TestEventArg *arg) {
    // Missing result data reads as 0 V, which makes Evaluate raise voltageSaturation.
    const uint32_t w = arg->pResultData != nullptr ? testcore::ResultWord(arg->pResultData, 2) : 0;
    const int16_t low = LowHalf(w), high = HighHalf(w);
    // The more negative code wins: -16384 and -8192 give -49.6 V.
    return float(low < high ? low : high) * 99.2f / 32768.0f;
}

void Evaluate(ArnoTestContext *ctx, const TestEventArg *arg) {
    const DcLoopScratch &s = DcLoopOf(ctx);
    const ArnoCalCoeffs &cal = *ctx->cal;
    const float *k = ctx->heap->k;
    auto &r = TestResults<QxtlArnoDcLoopResResultsType>(ctx->results);

    const float vBat = std::fabs(BatteryVolts(arg));
    const float sV = cal.vABGain * 153.0f / 32768.0f;
    const float drop = std::fabs(2.0f * k[3] * s.iTest);
    const float iTest = std::fabs(s.iTest);
    const float sLg = cal.calibrated == 1 ? GetGilgLin(&cal) * k[8] : k[7];
    const float vF = float(LowHalf(s.firstWord) - cal.vABOffset) * sV;
    r.iLg = float(HighHalf(s.firstWord)) / 32768.0f * sLg;
    r.iLg2 = 0.0f;
    // Flags less than 10 V of headroom: a 48 V battery with 30 V on the loop and a 10 V drop
    // leaves 8 V.
    r.voltageSaturation = vBat - (std::fabs(vF) + drop) < 10.0f ? 1 : 0;
    if (s.mode == QXTL_DC_LOOP_RES_OFF_COMP) {
        const float vR = float(LowHalf(s.secondWord) - cal.vABOffset) * sV;
        // Only ever sets the flag, so saturation in either direction survives.
        if (vBat - (std::fabs(vR) + drop) < 10.0f) r.voltageSaturation = 1;
        // An offset common to both readings cancels: at 4 mA, 2.5 V and -2.3 V give 4.8 / 0.008 =
        // 600 ohms.
        r.rLoop = (vF - vR) / (2.0f * s.iTest);
        r.iLg2 = float(HighHalf(s.secondWord)) / 32768.0f * sLg;
        r.degradedByCmc =
            std::fabs(r.iLg) > 0.25f * iTest || std::fabs(r.iLg2) > 0.25f * iTest ? 1 : 0;
    } else {
        r.rLoop = vF / s.iTest;
        // A single measurement tolerates less longitudinal current, 0.4 mA at 4 mA against 1 mA
        // when compensated.
        r.degradedByCmc = std::fabs(r.iLg) > 0.1f * iTest ? 1 : 0;
    }
}

}  // namespace

}  // namespace arno

using namespace arno;

extern "C" {

// The off-hook test bypasses this and fills mode and iTest itself, so a scratch field added here
// must be set there too.
QxtlStatusType QxtlDcLoopResInit(ArnoTestContext *ctx) {
    const auto &in = *static_cast<const QxtlArnoDcLoopResInputType *>(ctx->inputs);
    if (in.mode > QXTL_DC_LOOP_RES_OFF_COMP) return QXTL_STATUS_ERROR_INVALID_ARG;
    // Zero would later divide the loop voltage; the negated comparison also rejects NaN.
    if (in.iTest == 0.0f || !(std::fabs(in.iTest) < ctx->heap->k[9]))
        return QXTL_STATUS_ERROR_INVALID_ARG;
    DcLoopScratch &s = DcLoopOf(ctx);
    s.mode = in.mode;
    s.iTest = in.iTest;
    return QxTestLineWrapper(ctx, QX_TEST_ID_PREPARE, nullptr);
}

QxtlStatusType QxtlDcLoopResHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    if (ctx->state == kConcluded) return ConcludeCompletionStatus(ctx, arg);
    QxtlStatusType ends = QXTL_STATUS_RUNNING;
    if (ScreenEvent(ctx, arg, kConcluded, &ends)) return ends;
    DcLoopScratch &s = DcLoopOf(ctx);
    // The measurements' states read their step's result data.
    if ((ctx->state == kForward || ctx->state == kMeasured) &&
        (arg == nullptr || arg->pEvent == nullptr || !IsStepCompletion(*arg->pEvent)))
        return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
    switch (ctx->state) {
        case kPrepared: {
            if (QxtlStatusType st = QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL)) return st;
            // CurrentCode divides by this gain.
            if (ctx->cal->iDiffGain == 0.0f) return QXTL_STATUS_ERROR_MATH;
            const int16_t forward = CurrentCode(ctx, s.iTest);
            s.reverseCode = CurrentCode(ctx, -s.iTest);
            // The state names the step whose completion comes next, so a single measurement skips
            // kForward.
            ctx->state = s.mode == QXTL_DC_LOOP_RES_OFF_COMP ? kForward : kMeasured;
            return StartRloop(ctx, forward);
        }
        case kForward:
            s.firstWord = testcore::ResultWord(arg->pResultData, 2);
            ctx->state = kMeasured;
            return StartRloop(ctx, s.reverseCode);
        // The reverse reading when compensating, otherwise the only one, which Evaluate expects in
        // firstWord.
        case kMeasured:
            (s.mode == QXTL_DC_LOOP_RES_OFF_COMP ? s.secondWord : s.firstWord) =
                testcore::ResultWord(arg->pResultData, 2);
            ctx->state = kLoopCond;
            return QxGetLoopCondWrapper(ctx);
        default:  // kLoopCond
            Evaluate(ctx, arg);
            // The results are already written here, and the device stays unconcluded for the outer
            // test to continue.
            if (ctx->heap->nested) return QXTL_ARNO_NESTED_TEST_DONE;
            ctx->state = kConcluded;
            return QxTestLineWrapper(ctx, QX_TEST_ID_CONCLUDE,
                                     const_cast<uint8_t *>(testConcludeParams));
    }
}

}  // extern "C"
