// Test 14, idle-channel noise: the noise step measures the line's noise
// through the caller's weighting filter, with a tone of the caller's level
// sent meanwhile (none at -120 dBm0). A step the device refuses ends the
// test at once; the restore machine concludes. One step of the voice-band
// engine.
#include "linetest/brix_voiceband.h"
#include "voice_band_step.h"

using namespace brix;

namespace {

using Input = QxtlNoiseTestInputType;
using Results = QxtlNoiseTestResultsType;

QxtlStatusType Check(const BrixTestContext *ctx) {
    const Input &in = InputOf<Input>(ctx);
    if (in.filter > QX_FILTER_PSOPH || AboveFullScale(in.power))
        return QXTL_STATUS_ERROR_INVALID_ARG;
    return QXTL_STATUS_RUNNING;
}

// {u16 8000, two bytes not used, u32 filter, i16 peak code, u8 0}
void BuildArgs(const BrixTestContext *ctx, uint8_t *args) {
    const Input &in = InputOf<Input>(ctx);
    PutLe16(args, 8000);
    args[2] = args[3] = 0;
    PutLe32(args + 4, in.filter);
    PutLe16(args + 8, static_cast<uint16_t>(PowerdBm0ToQxPeakAmplitude(in.power)));
    args[10] = 0;
}

void Read(const BrixTestContext *, const TestEventArg *arg, uint8_t *image) {
    reinterpret_cast<Results *>(image)->noise = RmsLevelAt(arg, QX_VOICEBAND_LEVEL_AT);
}

constexpr VoiceBandTest kTest = [] {
    VoiceBandTest t{};
    t.testId = QXTL_TID_NOISE;
    t.step = QX_TEST_ID_NOISE;
    t.argBytes = QX_NOISE_ARGS_BYTES;
    t.resultBytes = sizeof(Results);
    t.check = Check;
    t.buildArgs = BuildArgs;
    t.read = Read;
    t.acProfiles = AcProfilesOf<Input>;
    t.failsAtOnce = true;
    return t;
}();

}  // namespace

extern "C" {

QxtlStatusType QxtlNoiseTestInit(BrixTestContext *pCtx) { return VoiceBandInit(kTest, pCtx); }

QxtlStatusType QxtlNoiseTestHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    return VoiceBandHandler(pCtx, pArg);
}

}  // extern "C"
