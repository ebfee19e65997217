// Test 207, signal to noise and quantisation distortion: the step sends a
// tone of the caller's level and measures the signal and, apart, the noise
// and distortion with it; the ratio is the signal's level less theirs. One
// step of the voice-band engine.
#include "linetest/brix_voiceband.h"
#include "voice_band_step.h"

using namespace brix;

namespace {

using Input = QxtlSnrQntzDistInputType;
using Results = QxtlSnrQntzDistResultsType;

QxtlStatusType Check(const BrixTestContext *ctx) {
    return AboveFullScale(InputOf<Input>(ctx).level) ? QXTL_STATUS_ERROR_INVALID_ARG
                                                     : QXTL_STATUS_RUNNING;
}

// {u16 8000, i16 peak code, u8 0}
void BuildArgs(const BrixTestContext *ctx, uint8_t *args) {
    PutLe16(args, 8000);
    PutLe16(args + 2, static_cast<uint16_t>(PowerdBm0ToQxPeakAmplitude(InputOf<Input>(ctx).level)));
    args[4] = 0;
}

void Read(const BrixTestContext *, const TestEventArg *arg, uint8_t *image) {
    reinterpret_cast<Results *>(image)->snr =
        RmsLevelAt(arg, QX_SNR_SIGNAL_AT) - RmsLevelAt(arg, QX_VOICEBAND_LEVEL_AT);
}

constexpr VoiceBandTest kTest = [] {
    VoiceBandTest t{};
    t.testId = QXTL_TID_SNR_QNTZ_DIST;
    t.step = QX_TEST_ID_SNR_QDIST;
    t.argBytes = QX_SNR_QDIST_ARGS_BYTES;
    t.resultBytes = sizeof(Results);
    t.check = Check;
    t.buildArgs = BuildArgs;
    t.read = Read;
    t.acProfiles = AcProfilesOf<Input>;
    return t;
}();

}  // namespace

extern "C" {

QxtlStatusType QxtlSnrQntzDistInit(BrixTestContext *pCtx) { return VoiceBandInit(kTest, pCtx); }

QxtlStatusType QxtlSnrQntzDistHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    return VoiceBandHandler(pCtx, pArg);
}

}  // extern "C"
