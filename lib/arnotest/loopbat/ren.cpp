// The ringer equivalence test. The regular way drives vTest volts RMS at
// 20 Hz between the leads and takes the loop's impedance from the metallic
// current (7000 ohms a ringer equivalent); the electronic way reads the
// battery, steps the voltage between the leads by twice the headroom's
// drive and takes the capacitance from the charge that flows within
// 0.2 s (450 nF a ringer equivalent). Nested (in the fuse test) it ends
// with QXTL_ARNO_NESTED_TEST_DONE before the conclude.
#include "ren.h"

#include "conclude_status.h"

namespace arno {

namespace {

enum State : uint32_t { kPrepared, kLoopCond, kMeasured, kConcluded };

constexpr uint16_t kRingerHz = 20;
constexpr uint16_t kAcIntegrationSamples = 800;
constexpr uint16_t kAcSettlingSamples = 400;
constexpr uint16_t kSlopeSamples = 1600;  // 0.2 s
constexpr float kSlopeSeconds = 0.2f;
constexpr float kSqrt2 = 1.41421356f;
constexpr float kOhmsPerRinger = 7000.0f;
constexpr float kFaradsPerRinger = 4.5e-7f;

int16_t LowHalf(uint32_t w) { return static_cast<int16_t>(w & 0xFFFFu); }
int16_t HighHalf(uint32_t w) { return static_cast<int16_t>(w >> 16); }

const QxtlArnoRenInputType &InputOf(const ArnoTestContext *ctx) {
    return *static_cast<const QxtlArnoRenInputType *>(ctx->inputs);
}

// The code of volts between the leads, through the differential drive's
// calibration (153 V full scale).
int16_t DriveCode(const ArnoTestContext *ctx, float volts) {
    return ConvertFloatToInt16(volts * 32768.0f / (ctx->cal->vDiffGain * 153.0f));
}

QxtlStatusType StartAcLoop(ArnoTestContext *ctx) {
    const int16_t amplitude = DriveCode(ctx, InputOf(ctx).vTest * kSqrt2);
    ArnoAcRloopArgsType args{
        0, 0, kRingerHz, amplitude, 0, kAcIntegrationSamples, kAcSettlingSamples};
    return QxTestLineWrapper(ctx, QX_TEST_ID_AC_RLOOP, &args);
}

// The loop conditions give the battery (the lower of word 2's two codes);
// the drive is what the headroom leaves between the drive's centre and the
// battery.
QxtlStatusType StartSlope(ArnoTestContext *ctx, const TestEventArg *arg) {
    const uint32_t w = testcore::ResultWord(arg->pResultData, 2);
    const int16_t low = LowHalf(w), high = HighHalf(w);
    const float vBat = float(low < high ? low : high) * 99.2f / 32768.0f;
    RenScratch &s = RenOf(ctx);
    s.drive = -MinTestHr(vBat) - (ctx->heap->k[0] + 0.5f * vBat);
    ArnoAltRenArgsType args{kSlopeSamples, DriveCode(ctx, 2.0f * s.drive)};
    return QxTestLineWrapper(ctx, QX_TEST_ID_ALT_REN, &args);
}

void EvaluateSlope(ArnoTestContext *ctx, uint32_t word) {
    const ArnoCalCoeffs &cal = *ctx->cal;
    const float *k = ctx->heap->k;
    const float d = float(LowHalf(word) - HighHalf(word));
    const float i =
        cal.calibrated != 0 ? k[8] * d * GetGimtLin(&cal) / 32768.0f : k[6] * d / 32768.0f;
    auto &r = TestResults<QxtlArnoRenResultsType>(ctx->results);
    r.measuredCap = i * kSlopeSeconds / (2.0f * RenOf(ctx).drive);
    r.ren = r.measuredCap / kFaradsPerRinger;
    r.measuredZload = 0.0f;
    r.degradedByCmc = 0;
}

void EvaluateAcLoop(ArnoTestContext *ctx, uint32_t word) {
    const ArnoCalCoeffs &cal = *ctx->cal;
    const float *k = ctx->heap->k;
    constexpr float s = 1.0625f / 32768.0f;
    const float low = LowHalf(word), high = HighHalf(word);
    float iM, iL, gL;
    if (cal.calibrated != 0) {
        iM = low * k[8] * s * GetGimtLin(&cal);
        iL = high * k[8] * s;
        gL = GetGilgLin(&cal);
    } else {
        iM = low * s * k[6];
        iL = high * s;
        gL = k[7];
    }
    auto &r = TestResults<QxtlArnoRenResultsType>(ctx->results);
    r.degradedByCmc = iL * gL > 0.25f * iM ? 1 : 0;
    r.measuredZload = InputOf(ctx).vTest / iM - k[10];
    r.ren = kOhmsPerRinger / r.measuredZload;
    r.measuredCap = 0.0f;
}

}  // namespace

}  // namespace arno

using namespace arno;

extern "C" {

QxtlStatusType QxtlRenInit(ArnoTestContext *ctx) {
    const uint32_t mode = static_cast<const QxtlArnoRenInputType *>(ctx->inputs)->mode;
    if (mode > QXTL_REN_ELECTRONIC_PHNE_TEST) return QXTL_STATUS_ERROR_INVALID_ARG;
    RenOf(ctx).mode = mode;
    return QxTestLineWrapper(ctx, QX_TEST_ID_PREPARE, nullptr);
}

QxtlStatusType QxtlRenHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    if (ctx->state == kConcluded) return ConcludeCompletionStatus(ctx, arg);
    QxtlStatusType ends = QXTL_STATUS_RUNNING;
    if (ScreenEvent(ctx, arg, kConcluded, &ends)) return ends;
    const bool electronic = RenOf(ctx).mode == QXTL_REN_ELECTRONIC_PHNE_TEST;
    switch (ctx->state) {
        case kPrepared:
            if (QxtlStatusType st = QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL)) return st;
            if (electronic) {
                ctx->state = kLoopCond;
                return QxGetLoopCondWrapper(ctx);
            }
            ctx->state = kMeasured;
            return StartAcLoop(ctx);
        case kLoopCond: {
            const QxEvent &ev = *arg->pEvent;
            if (ev.eventCategory != QX_EVCAT_RESPONSE || ev.eventId != QX_LINE_EVID_RD_LOOP ||
                arg->pResultData == nullptr)
                return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
            ctx->state = kMeasured;
            return StartSlope(ctx, arg);
        }
        default: {  // kMeasured
            if (!IsStepCompletion(*arg->pEvent)) return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
            const uint32_t word = testcore::ResultWord(arg->pResultData, 2);
            if (electronic)
                EvaluateSlope(ctx, word);
            else
                EvaluateAcLoop(ctx, word);
            if (ctx->heap->nested) return QXTL_ARNO_NESTED_TEST_DONE;
            ctx->state = kConcluded;
            return QxTestLineWrapper(ctx, QX_TEST_ID_CONCLUDE,
                                     const_cast<uint8_t *>(testConcludeParams));
        }
    }
}

}  // extern "C"
