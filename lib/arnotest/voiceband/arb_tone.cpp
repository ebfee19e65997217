// The arbitrary single tone test: the measurement's AC profile, the
// device's arbitrary-tone step at the threshold, the conclude, then the
// profile for afterwards. The step's answer is taken whatever its status
// (a timeout is the device's "no tone").
#include "conclude_status.h"
#include "engine.h"
#include "voice_level.h"

namespace arno {

namespace {

enum State : uint32_t { kPrepared, kMeasured, kConcluded };

constexpr uint32_t kAccepted =
    StatusBit(QX_TEST_STATUS_SUCCESS) | StatusBit(QX_TEST_STATUS_TIMEOUT);
constexpr double kMaxThreshold = 3.17;  // dBm0, the peak code's full scale
constexpr float kNoToneLevel = -120.0f;

const QxtlArnoArbToneTestInputType &InputOf(const ArnoTestContext *ctx) {
    return *static_cast<const QxtlArnoArbToneTestInputType *>(ctx->inputs);
}

QxtlStatusType StartMeasurement(ArnoTestContext *ctx) {
    if (QxtlStatusType s = QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL)) return s;
    if (QxtlStatusType s = QxChangeAcProfileWrapper(ctx, InputOf(ctx).AcProfTest)) return s;
    ArnoArb1ToneArgsType args{64000, 1024, PowerdBm0ToQxRmsAmplitude(InputOf(ctx).threshold), 0, 0};
    return QxTestLineWrapper(ctx, QX_TEST_ID_ARB_1TONE, &args);
}

void ReadTone(ArnoTestContext *ctx, const TestEventArg *arg) {
    auto &r = TestResults<QxtlArnoArbToneTestResultsType>(ctx->results);
    if (testcore::ResultWord(arg->pResultData, 1) == QX_TEST_STATUS_TIMEOUT) {
        r.tone.freq = 0.0f;
        r.tone.level = kNoToneLevel;
        return;
    }
    r.tone.freq = float(testcore::ResultWord(arg->pResultData, 2) >> 16);
    r.tone.level = QxPeakAmplitudeToPowerdBm0(
        static_cast<int16_t>(testcore::ResultWord(arg->pResultData, 3) & 0xFFFFu));
}

}  // namespace

// The profile the release applies when the test ends early.
AfterProfiles ArbToneProfilesAfter(const ArnoTestContext *ctx) {
    return AcProfileAfter<QxtlArnoArbToneTestInputType>(ctx);
}

}  // namespace arno

using namespace arno;

extern "C" {

QxtlStatusType QxtlArbToneTestInit(ArnoTestContext *ctx) {
    if (double(InputOf(ctx).threshold) > kMaxThreshold) return QXTL_STATUS_ERROR_INVALID_ARG;
    return QxTestLineWrapper(ctx, QX_TEST_ID_PREPARE, nullptr);
}

QxtlStatusType QxtlArbToneTestHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    if (ctx->state == kConcluded) return ConcludedWithProfile(ctx, arg, InputOf(ctx).AcProfAfter);
    QxtlStatusType ends = QXTL_STATUS_RUNNING;
    if (ScreenEvent(ctx, arg, kConcluded, &ends, ctx->state == kMeasured ? kAnyStatus : kAccepted))
        return ends;
    // Each state reads its step's completion.
    if (arg->pEvent == nullptr || !IsStepCompletion(*arg->pEvent))
        return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
    if (ctx->state == kPrepared) {
        ctx->state = kMeasured;
        return StartMeasurement(ctx);
    }
    ReadTone(ctx, arg);
    ctx->state = kConcluded;
    return QxTestLineWrapper(ctx, QX_TEST_ID_CONCLUDE, const_cast<uint8_t *>(testConcludeParams));
}

}  // extern "C"
