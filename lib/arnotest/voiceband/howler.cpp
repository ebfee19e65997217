// The howler: a loud tone that calls a subscriber who left the receiver off
// hook, until the receiver goes on hook or 180 s have passed. The North
// American howler alternates 100 ms of four tones with 100 ms of silence
// from the device's tone step, one step per event; the British and
// Australian howlers are a tone and cadence profile of the line that plays
// while the Init polls the hook every 200 ms (the Init blocks its caller
// for up to 180 s; an abort from a signal handler during a pause ends it
// there, the tone given back).
#include "conclude_status.h"
#include "engine.h"

namespace arno {

namespace {

enum State : uint32_t { kTone, kSilence, kConcluded };

using Results = QxtlArnoHowlerTestResultsType;

struct Scratch {
    uint32_t remaining;  // samples of 125 us left of the 180 s
    ArnoToneGenArgsType record;
};

constexpr uint32_t kLastCountry = 3;  // 3 plays the North American howler
constexpr uint16_t kBurst = 800;      // 100 ms of tone or silence
constexpr uint32_t kPoll = 1600;      // 200 ms between the hook's readings
constexpr float kHowlerLevel = -3.0f;  // dBm0, each of the four tones
constexpr int16_t kNorthAmerican[4] = {1400, 2060, 2450, 2600};

// The British and Australian howler: one tone profile, and a cadence whose
// last byte is the Australian's own.
uint8_t kHowlerTone[16] = {0x00, 0x02, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00,
                           0x11, 0x8A, 0x05, 0x12, 0x16, 0x02, 0x05, 0x12};
uint8_t kBritishCadence[6] = {0x00, 0x03, 0x00, 0x02, 0x00, 0x04};
uint8_t kAustralianCadence[6] = {0x00, 0x03, 0x00, 0x02, 0x00, 0x08};

constexpr uint32_t kAccepted =
    StatusBit(QX_TEST_STATUS_SUCCESS) | StatusBit(QX_TEST_STATUS_ABORTED);

uint32_t CountryOf(const ArnoTestContext *ctx) {
    return static_cast<const QxtlArnoHowlerTestInputType *>(ctx->inputs)->country;
}
bool NorthAmerican(uint32_t country) {
    return country == QXTL_NORTH_AMERICAN_HOWLER_TONE || country == kLastCountry;
}

// The tone step's record: the four tones, or silence.
void Burst(ArnoToneGenArgsType *record, bool tones) {
    *record = ArnoToneGenArgsType{};
    record->samples = kBurst;
    if (!tones) return;
    for (unsigned i = 0; i < 4; ++i) {
        record->tone[i].freq = kNorthAmerican[i];
        record->tone[i].peakCode = PowerdBm0ToQxPeakAmplitude(kHowlerLevel);
    }
}

// The profiles' howler, played while the Init polls the hook.
QxtlStatusType ProfileHowler(ArnoTestContext *ctx, uint32_t country) {
    Scratch &s = TestScratch<Scratch>(ctx->heap);
    uint8_t *cadence =
        country == QXTL_AUSTRALIAN_HOWLER_TONE ? kAustralianCadence : kBritishCadence;
    if (QxtlStatusType st = QxSetLineToneWrapper(ctx, kHowlerTone, cadence)) return st;
    for (;;) {
        const uint32_t pause = s.remaining < kPoll ? s.remaining : kPoll;
        if (PausedIntoAbort(ctx, pause)) return QXTL_STATUS_ABORTED;
        s.remaining -= pause;
        bool offHook = false;
        if (QxtlStatusType st = QxGetLineStatusWrapper(ctx, QX_INPUT_RAW_HOOK, &offHook))
            return st;
        if (s.remaining == 0) TestResults<Results>(ctx->results).testTimeLimitExpired = 1;
        if (!offHook || s.remaining == 0) break;
    }
    if (QxtlStatusType st = QxSetLineToneWrapper(ctx, nullptr, nullptr)) return st;
    return QXTL_STATUS_DONE;
}

}  // namespace

}  // namespace arno

using namespace arno;

extern "C" {

QxtlStatusType QxtlHowlerTestInit(ArnoTestContext *ctx) {
    const uint32_t country = CountryOf(ctx);
    if (country > kLastCountry) return QXTL_STATUS_ERROR_INVALID_ARG;
    TestResults<Results>(ctx->results).testTimeLimitExpired = 0;
    Scratch &s = TestScratch<Scratch>(ctx->heap);
    s.remaining = QXTL_ARNO_HOWLER_TIME_LIMIT;
    if (QxtlStatusType st = QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL)) return st;
    if (QxtlStatusType st = QxSetLineStateWrapper(
            ctx, country == QXTL_NORTH_AMERICAN_HOWLER_TONE ? QX_LINE_TALK : QX_LINE_ACTIVE))
        return st;
    bool offHook = false;
    if (QxtlStatusType st = QxGetLineStatusWrapper(ctx, QX_INPUT_RAW_HOOK, &offHook)) return st;
    if (!offHook) return QXTL_STATUS_DONE;
    if (!NorthAmerican(country)) return ProfileHowler(ctx, country);
    ctx->state = kTone;
    Burst(&s.record, true);
    return QxTestLineWrapper(ctx, QX_TEST_ID_PREPARE, nullptr);
}

QxtlStatusType QxtlHowlerTestHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    if (ctx->state == kConcluded) return ConcludeCompletionStatus(ctx, arg);
    QxtlStatusType ends = QXTL_STATUS_RUNNING;
    if (ScreenEvent(ctx, arg, kConcluded, &ends, kAccepted)) return ends;
    if (!IsStepCompletion(*arg->pEvent)) return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
    Scratch &s = TestScratch<Scratch>(ctx->heap);
    bool offHook = false;
    if (QxtlStatusType st = QxGetLineStatusWrapper(ctx, QX_INPUT_HOOK, &offHook)) return st;
    if (s.remaining < 1) {
        TestResults<Results>(ctx->results).testTimeLimitExpired = 1;
        offHook = false;
    }
    if (!offHook) {
        ctx->state = kConcluded;
        return QxTestLineWrapper(ctx, QX_TEST_ID_CONCLUDE,
                                 const_cast<uint8_t *>(testConcludeParams));
    }
    Burst(&s.record, ctx->state == kTone);
    s.remaining -= kBurst;
    ctx->state = ctx->state == kTone ? kSilence : kTone;
    return QxTestLineWrapper(ctx, QX_TEST_ID_TONE_GEN, &s.record);
}

}  // extern "C"
