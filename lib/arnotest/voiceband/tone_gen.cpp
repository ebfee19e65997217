// The tone generation test: up to four tones of the input's frequencies and
// levels for its duration, with the relays normal, between the prepare and
// the conclude. It measures nothing.
#include "conclude_status.h"
#include "engine.h"
#include "voice_level.h"

namespace arno {

namespace {

// The init refuses a bad input, then starts the prepare; from there the handler moves one step per
// accepted completion, playing the tones and then concluding. ctx->state holds the step whose
// completion is awaited, so it is written before the next step is started. Once it is kConcluded,
// events go straight to ConcludeCompletionStatus, which supplies the status.
enum State : uint32_t { kPrepared, kPlayed, kConcluded };

using Input = QxtlArnoToneGenInputType;

constexpr float kLongest = 8.191875f;  // seconds: 65535 samples
constexpr float kSampleRate = 8000.0f;

const Input &InputOf(const ArnoTestContext *ctx) {
    return *static_cast<const Input *>(ctx->inputs);
}

bool InputOk(const Input &in) {
    // The negated comparison also refuses a NaN frequency, and LevelOk is false for a NaN level.
    // All four entries must pass, even unused ones.
    for (const auto &t : in.tone)
        if (!(t.freq >= 0.0f) || !LevelOk(t.amp)) return false;
    return in.duration >= 0.0f && in.duration <= kLongest;
}

QxtlStatusType Play(ArnoTestContext *ctx) {
    const Input &in = InputOf(ctx);
    ArnoToneGenArgsType args{};
    // 0.1 s gives 800 samples; InputOk's limit keeps the product within the 16-bit count.
    args.samples = ConvertFloatToUint16(in.duration * kSampleRate);
    for (unsigned i = 0; i < 4; ++i) {
        args.tone[i].freq = ConvertFloatToInt16(in.tone[i].freq);
        args.tone[i].peakCode = PowerdBm0ToQxPeakAmplitude(in.tone[i].amp);
    }
    return QxTestLineWrapper(ctx, QX_TEST_ID_TONE_GEN, &args);
}

}  // namespace

}  // namespace arno

using namespace arno;

extern "C" {

QxtlStatusType QxtlToneGenInit(ArnoTestContext *ctx) {
    if (!InputOk(InputOf(ctx))) return QXTL_STATUS_ERROR_INVALID_ARG;
    ctx->state = kPrepared;
    return QxTestLineWrapper(ctx, QX_TEST_ID_PREPARE, nullptr);
}

QxtlStatusType QxtlToneGenHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    if (ctx->state == kConcluded) return ConcludeCompletionStatus(ctx, arg);
    QxtlStatusType ends = QXTL_STATUS_RUNNING;
    if (ScreenEvent(ctx, arg, kConcluded, &ends)) return ends;
    if (!IsStepCompletion(*arg->pEvent)) return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
    if (ctx->state == kPrepared) {
        // The relays move only once the line is prepared, and a failure here returns before any
        // tone starts.
        if (QxtlStatusType s = QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL)) return s;
        ctx->state = kPlayed;
        return Play(ctx);
    }
    ctx->state = kConcluded;
    return QxTestLineWrapper(ctx, QX_TEST_ID_CONCLUDE, const_cast<uint8_t *>(testConcludeParams));
}

}  // extern "C"
