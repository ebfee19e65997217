// The three level measurements of the voice path: noise, signal to noise
// and quantisation distortion, and trans-hybrid loss. Each prepares the
// line, puts the relays normal, applies its profile for the test, runs its
// one measuring step with a tone of its input's level, concludes and
// applies its profile for afterwards. They differ only in their inputs'
// checks, the step's record and what they read from its answer: one
// description each, one frame for all three.
#include "conclude_status.h"
#include "engine.h"
#include "voice_level.h"

namespace arno {

namespace {

enum State : uint32_t { kPrepared, kMeasured, kConcluded };

constexpr uint16_t kMeasuringSamples = 8000;  // one second

// The low and the high half of the answer's word 2 as RMS codes.
int16_t LowCode(const TestEventArg *arg) {
    return static_cast<int16_t>(testcore::ResultWord(arg->pResultData, 2) & 0xFFFFu);
}
int16_t HighCode(const TestEventArg *arg) {
    return static_cast<int16_t>(testcore::ResultWord(arg->pResultData, 2) >> 16);
}

// ---- noise ------------------------------------------------------------------

using NoiseInput = QxtlArnoNoiseTestInputType;
constexpr uint32_t kLastFilter = 6;  // QX_FILTER_ values 0 to 6

bool NoiseInputOk(const void *in) {
    const auto &i = *static_cast<const NoiseInput *>(in);
    return LevelOk(i.power) && i.filter <= kLastFilter;
}
QxtlStatusType NoiseStep(ArnoTestContext *ctx, const void *in) {
    const auto &i = *static_cast<const NoiseInput *>(in);
    ArnoNoiseArgsType args{kMeasuringSamples, {0, 0}, i.filter, PowerdBm0ToQxPeakAmplitude(i.power),
                           0, 0};
    return QxTestLineWrapper(ctx, QX_TEST_ID_NOISE, &args);
}
void NoiseRead(ArnoTestContext *ctx, const void *, const TestEventArg *arg) {
    TestResults<QxtlArnoNoiseTestResultsType>(ctx->results).noise =
        QxRmsAmplitudeToPowerdBm0(LowCode(arg));
}

// ---- signal to noise and quantisation distortion ------------------------------

using SnrInput = QxtlArnoSnrQntzDistInputType;

bool SnrInputOk(const void *in) { return LevelOk(static_cast<const SnrInput *>(in)->power); }
QxtlStatusType SnrStep(ArnoTestContext *ctx, const void *in) {
    const auto &i = *static_cast<const SnrInput *>(in);
    ArnoSnrQdistArgsType args{kMeasuringSamples, PowerdBm0ToQxPeakAmplitude(i.power), 0, 0};
    return QxTestLineWrapper(ctx, QX_TEST_ID_SNR_QDIST, &args);
}
void SnrRead(ArnoTestContext *ctx, const void *, const TestEventArg *arg) {
    TestResults<QxtlArnoSnrQntzDistResultsType>(ctx->results).snr =
        QxRmsAmplitudeToPowerdBm0(HighCode(arg)) - QxRmsAmplitudeToPowerdBm0(LowCode(arg));
}

// ---- trans-hybrid loss ---------------------------------------------------------

using ThlInput = QxtlArnoTransHybridLossTestInputType;

bool ThlInputOk(const void *in) {
    const auto &i = *static_cast<const ThlInput *>(in);
    return FrequencyOk(i.freq) && LevelOk(i.amp);
}
QxtlStatusType ThlStep(ArnoTestContext *ctx, const void *in) {
    const auto &i = *static_cast<const ThlInput *>(in);
    ArnoHybridLossArgsType args = HybridLossArgs(kMeasuringSamples, i.freq, i.amp);
    return QxTestLineWrapper(ctx, QX_TEST_ID_HYBRID_LOSS, &args);
}
void ThlRead(ArnoTestContext *ctx, const void *in, const TestEventArg *arg) {
    auto &r = TestResults<QxtlArnoTransHybridLossTestResultsType>(ctx->results);
    r.echo = QxRmsAmplitudeToPowerdBm0(LowCode(arg));
    r.loss = static_cast<const ThlInput *>(in)->amp - r.echo;
}

// ---- the frame -------------------------------------------------------------------

// What one measurement is: its inputs' check, its step, its reading, and
// where its input record keeps its two profiles.
struct LevelTest {
    bool (*inputOk)(const void *in);
    QxtlStatusType (*step)(ArnoTestContext *ctx, const void *in);
    void (*read)(ArnoTestContext *ctx, const void *in, const TestEventArg *arg);
    TestProfiles (*profiles)(const void *in);
};

template <class In>
TestProfiles ProfilesOf(const void *in) {
    const auto &i = *static_cast<const In *>(in);
    return {i.AcProfTest, i.AcProfAfter};
}

constexpr LevelTest kNoise{NoiseInputOk, NoiseStep, NoiseRead, ProfilesOf<NoiseInput>};
constexpr LevelTest kSnr{SnrInputOk, SnrStep, SnrRead, ProfilesOf<SnrInput>};
constexpr LevelTest kThl{ThlInputOk, ThlStep, ThlRead, ProfilesOf<ThlInput>};

QxtlStatusType LevelInit(const LevelTest &t, ArnoTestContext *ctx) {
    if (!t.inputOk(ctx->inputs)) return QXTL_STATUS_ERROR_INVALID_ARG;
    ctx->state = kPrepared;
    return QxTestLineWrapper(ctx, QX_TEST_ID_PREPARE, nullptr);
}

QxtlStatusType LevelHandler(const LevelTest &t, ArnoTestContext *ctx, TestEventArg *arg) {
    const TestProfiles profiles = t.profiles(ctx->inputs);
    if (ctx->state == kConcluded) return ConcludedWithProfile(ctx, arg, profiles.after);
    QxtlStatusType ends = QXTL_STATUS_RUNNING;
    if (ScreenEvent(ctx, arg, kConcluded, &ends)) return ends;
    if (!IsStepCompletion(*arg->pEvent)) return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
    if (ctx->state == kPrepared) {
        if (QxtlStatusType s = QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL)) return s;
        if (QxtlStatusType s = QxChangeAcProfileWrapper(ctx, profiles.test)) return s;
        ctx->state = kMeasured;
        return t.step(ctx, ctx->inputs);
    }
    t.read(ctx, ctx->inputs, arg);
    ctx->state = kConcluded;
    return QxTestLineWrapper(ctx, QX_TEST_ID_CONCLUDE, const_cast<uint8_t *>(testConcludeParams));
}

}  // namespace

ArnoHybridLossArgsType HybridLossArgs(uint16_t samples, float freq, float amp) {
    // The frequency goes as the record's unsigned word, truncated.
    return {samples, static_cast<uint16_t>(freq), PowerdBm0ToQxPeakAmplitude(amp), 0, 0};
}

AfterProfiles NoiseProfilesAfter(const ArnoTestContext *ctx) { return AcProfileAfter<NoiseInput>(ctx); }
AfterProfiles SnrProfilesAfter(const ArnoTestContext *ctx) { return AcProfileAfter<SnrInput>(ctx); }
AfterProfiles ThlProfilesAfter(const ArnoTestContext *ctx) { return AcProfileAfter<ThlInput>(ctx); }

}  // namespace arno

using namespace arno;

extern "C" {

QxtlStatusType QxtlNoiseTestInit(ArnoTestContext *ctx) { return LevelInit(kNoise, ctx); }
QxtlStatusType QxtlNoiseTestHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    return LevelHandler(kNoise, ctx, arg);
}
QxtlStatusType QxtlSnrQntzDistInit(ArnoTestContext *ctx) { return LevelInit(kSnr, ctx); }
QxtlStatusType QxtlSnrQntzDistHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    return LevelHandler(kSnr, ctx, arg);
}
QxtlStatusType QxtlTransHybridLossTestInit(ArnoTestContext *ctx) { return LevelInit(kThl, ctx); }
QxtlStatusType QxtlTransHybridLossTestHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    return LevelHandler(kThl, ctx, arg);
}

}  // extern "C"
