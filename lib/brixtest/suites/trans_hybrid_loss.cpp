// Test 16, trans-hybrid loss: a tone of the caller's frequency and level
// goes into the line through the hybrid-loss step, which measures the echo
// the line circuit's hybrid returns; the loss is the level sent less the
// echo's. One step of the voice-band engine.
#include "linetest/brix_voiceband.h"
#include "voice_band_step.h"

using namespace brix;

namespace {

using Input = QxtlTransHybridLossTestInputType;
using Results = QxtlTransHybridLossTestResultsType;

// The hybrid-loss step's first word for this test.
constexpr uint16_t kMeasureWord = 8000;

QxtlStatusType Check(const BrixTestContext *ctx) {
    const Input &in = InputOf<Input>(ctx);
    if (in.freq < 0.0f || in.freq > 4000.0f || AboveFullScale(in.amp))
        return QXTL_STATUS_ERROR_INVALID_ARG;
    return QXTL_STATUS_RUNNING;
}

void BuildArgs(const BrixTestContext *ctx, uint8_t *args) {
    PutHybridLossArgs(args, kMeasureWord, InputOf<Input>(ctx).freq, InputOf<Input>(ctx).amp);
}

void Read(const BrixTestContext *ctx, const TestEventArg *arg, uint8_t *image) {
    Results &r = *reinterpret_cast<Results *>(image);
    r.echo = RmsLevelAt(arg, QX_VOICEBAND_LEVEL_AT);
    r.loss = InputOf<Input>(ctx).amp - r.echo;
}

constexpr VoiceBandTest kTest = [] {
    VoiceBandTest t{};
    t.testId = QXTL_TID_TRANS_HYBRID_LOSS;
    t.step = QX_TEST_ID_HYBRID_LOSS;
    t.argBytes = QX_HYBRID_LOSS_ARGS_BYTES;
    t.resultBytes = sizeof(Results);
    t.check = Check;
    t.buildArgs = BuildArgs;
    t.read = Read;
    t.acProfiles = AcProfilesOf<Input>;
    return t;
}();
static_assert(sizeof(Results) <= kVoiceBandImageBytes, "the results fit the image");

}  // namespace

extern "C" {

QxtlStatusType QxtlTransHybridLossTestInit(BrixTestContext *pCtx) {
    return VoiceBandInit(kTest, pCtx);
}

QxtlStatusType QxtlTransHybridLossTestHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    return VoiceBandHandler(pCtx, pArg);
}

}  // extern "C"
