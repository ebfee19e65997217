// Test 201, one tone on the line: the single-tone step listens for a tone
// above the caller's threshold and gives its frequency and peak level; a
// step that times out found none. The test's AC profile goes in before the
// device is prepared. One step of the voice-band engine: a time-out is no
// failure in any state, and any other refusal ends the test at once, that
// of the single-tone step too (its answer holds no tone to report).
#include "linetest/brix_voiceband.h"
#include "voice_band_step.h"

using namespace brix;

namespace {

using Input = QxtlArbToneTestInputType;
using Results = QxtlArbToneTestResultsType;

// The single-tone step's first word for this test, and the samples it
// listens to.
constexpr uint16_t kMeasureWord = 64000;
constexpr uint16_t kSamples = 1024;
constexpr float kNoTone = -120.0f;

QxtlStatusType Check(const BrixTestContext *ctx) {
    return AboveFullScale(InputOf<Input>(ctx).threshold) ? QXTL_STATUS_ERROR_INVALID_ARG
                                                         : QXTL_STATUS_RUNNING;
}

void BuildArgs(const BrixTestContext *ctx, uint8_t *args) {
    PutLe16(args, kMeasureWord);
    PutLe16(args + 2, kSamples);
    PutLe16(args + 4, PowerdBm0ToQxRmsAmplitude(InputOf<Input>(ctx).threshold));
    args[6] = 0;
}

void Read(const BrixTestContext *, const TestEventArg *arg, uint8_t *image) {
    Results &r = *reinterpret_cast<Results *>(image);
    if (CompletionStatus(arg) == QX_TEST_STATUS_TIMEOUT) {
        r.tone.freq = 0.0f;
        r.tone.level = kNoTone;
        return;
    }
    r.tone.freq = static_cast<float>(ResultU16(arg, QX_ARB_TONE_FREQ_AT));
    r.tone.level =
        QxPeakAmplitudeToPowerdBm0(static_cast<float>(ResultU16(arg, QX_ARB_TONE_LEVEL_AT)));
}

constexpr VoiceBandTest kTest = [] {
    VoiceBandTest t{};
    t.testId = QXTL_TID_ARB_TONE;
    t.step = QX_TEST_ID_ARB_1TONE;
    t.argBytes = QX_ARB_TONE_ARGS_BYTES;
    t.resultBytes = sizeof(Results);
    t.check = Check;
    t.buildArgs = BuildArgs;
    t.read = Read;
    t.acProfiles = AcProfilesOf<Input>;
    t.profileBeforePrepare = true;
    t.accepted = StatusSet({QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_TIMEOUT});
    t.failsAtOnce = true;
    t.clearsAfterFlagOnFailure = true;
    return t;
}();
static_assert(sizeof(Results) <= kVoiceBandImageBytes, "the results fit the image");

}  // namespace

extern "C" {

QxtlStatusType QxtlArbToneTestInit(BrixTestContext *pCtx) { return VoiceBandInit(kTest, pCtx); }

QxtlStatusType QxtlArbToneTestHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    return VoiceBandHandler(pCtx, pArg);
}

}  // extern "C"
