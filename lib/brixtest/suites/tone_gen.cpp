// Test 111, tone generation: up to four tones of their own frequencies and
// levels played together for the caller's duration by the tone step. No
// results. One step of the voice-band engine.
#include "linetest/brix_voiceband.h"
#include "voice_band_step.h"

using namespace brix;

namespace {

using Input = QxtlToneGenInputType;

// The longest duration the step's 16-bit count of 1/8000 s holds.
constexpr double kLongestSeconds = 65535.0 / 8000.0;

QxtlStatusType Check(const BrixTestContext *ctx) {
    const Input &in = InputOf<Input>(ctx);
    for (const QxtlToneEntryType &t : in.tone)
        if (AboveFullScale(t.amp) || t.freq < 0.0f || t.freq > 4000.0f)
            return QXTL_STATUS_ERROR_INVALID_ARG;
    const double d = static_cast<double>(in.duration);
    if (d < 0.0 || d > kLongestSeconds) return QXTL_STATUS_ERROR_INVALID_ARG;
    return QXTL_STATUS_RUNNING;
}

void BuildArgs(const BrixTestContext *ctx, uint8_t *args) {
    const Input &in = InputOf<Input>(ctx);
    PutLe16(args, ConvertFloatToUint16(in.duration * 8000.0f));
    for (unsigned k = 0; k < 4; ++k) {
        PutLe16(args + 2 + 4 * k, ConvertFloatToUint16(in.tone[k].freq));
        PutLe16(args + 4 + 4 * k,
                static_cast<uint16_t>(PowerdBm0ToQxPeakAmplitude(in.tone[k].amp)));
    }
}

void Read(const BrixTestContext *, const TestEventArg *, uint8_t *) {}

constexpr VoiceBandTest kTest = [] {
    VoiceBandTest t{};
    t.testId = QXTL_TID_TONE_GEN;
    t.step = QX_TEST_ID_TONE_GEN;
    t.argBytes = QX_TONE_GEN_ARGS_BYTES;
    t.resultBytes = 0;
    t.check = Check;
    t.buildArgs = BuildArgs;
    t.read = Read;
    return t;
}();

}  // namespace

extern "C" {

QxtlStatusType QxtlToneGenInit(BrixTestContext *pCtx) { return VoiceBandInit(kTest, pCtx); }

QxtlStatusType QxtlToneGenHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    return VoiceBandHandler(pCtx, pArg);
}

}  // extern "C"
