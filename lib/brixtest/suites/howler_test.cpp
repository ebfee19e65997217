// Test 105, the howler test: on a line left off hook the howler tone of
// the chosen country plays, with the line in the howler state, until the
// subscriber hangs up or the time limit runs out. Time is counted in the
// device's timestamp rollovers; no device test step runs. The Init does
// all the setting up; the Handler takes hook and signalling events as they
// come.
#include <cstring>

#include "howler_tone.h"
#include "test_frame.h"

using namespace brix;

namespace {

struct QxtlHowlerTestScratchType {
    int32_t howlerCountdown;
    uint32_t savedLineState;  // the line state before the test
};
using Scratch = QxtlHowlerTestScratchType;

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

// The time limit, counted down by one timestamp rollover at a time: the
// seventh rollover ends the test.
constexpr int32_t kHowlerTime = 1440000;
constexpr int32_t kRolloverTime = 0x40000;

// The howler profiles: tone and cadence of each country.
const QxProfileDataType kHowlerToneNa[29] = {
    0x00, 0x02, 0x01, 0x19, 0x00, 0x15, 0x01, 0x03, 0x09, 0x30, 0x2C, 0xCC, 0xCD, 0x58, 0xD6,
    0x41, 0xEC, 0x58, 0xD6, 0x4E, 0x66, 0x58, 0xD6, 0x53, 0x33, 0x58, 0xD6, 0x00, 0x0F};
const QxProfileDataType kHowlerCadenceNa[18] = {0x00, 0x03, 0x01, 0x0E, 0x02, 0x0C,
                                                0x00, 0x04, 0x05, 0x0F, 0x40, 0x64,
                                                0x05, 0x00, 0x40, 0x64, 0x10, 0x00};
const QxProfileDataType kHowlerToneUk[23] = {0x00, 0x02, 0x01, 0x13, 0x00, 0x0F, 0x01, 0x02,
                                             0x06, 0x34, 0xCD, 0x20, 0x00, 0x08, 0x31, 0x1B,
                                             0x33, 0x80, 0x00, 0x00, 0x00, 0x00, 0x13};
const QxProfileDataType kHowlerCadenceUk[60] = {
    0x00, 0x03, 0x01, 0x38, 0x02, 0x36, 0x00, 0x19, 0x05, 0x13, 0x82, 0x04, 0x43, 0xE8, 0x82,
    0x8A, 0x43, 0xE8, 0x83, 0x33, 0x43, 0xE8, 0x84, 0x07, 0x43, 0xE8, 0x85, 0x12, 0x43, 0xE8,
    0x86, 0x62, 0x43, 0xE8, 0x88, 0x09, 0x43, 0xE8, 0x8A, 0x1E, 0x43, 0xE8, 0x8C, 0xBD, 0x43,
    0xE8, 0x90, 0x09, 0x43, 0xE8, 0x94, 0x30, 0x43, 0xE8, 0x99, 0x6A, 0x43, 0xE8, 0x9F, 0xFF};
const QxProfileDataType kHowlerToneAus[23] = {0x00, 0x02, 0x01, 0x13, 0x00, 0x0F, 0x01, 0x02,
                                              0x06, 0x4B, 0x33, 0x20, 0x00, 0x08, 0x31, 0x1B,
                                              0x33, 0x80, 0x00, 0x00, 0x00, 0x00, 0x13};
const QxProfileDataType kHowlerCadenceAus[72] = {
    0x00, 0x03, 0x01, 0x44, 0x02, 0x42, 0x00, 0x1F, 0x05, 0x13, 0x81, 0x03, 0x43, 0xE8, 0x81,
    0x46, 0x43, 0xE8, 0x81, 0x9B, 0x43, 0xE8, 0x82, 0x05, 0x43, 0xE8, 0x82, 0x8B, 0x43, 0xE8,
    0x83, 0x33, 0x43, 0xE8, 0x84, 0x07, 0x43, 0xE8, 0x85, 0x12, 0x43, 0xE8, 0x86, 0x62, 0x43,
    0xE8, 0x88, 0x0A, 0x43, 0xE8, 0x8A, 0x1E, 0x43, 0xE8, 0x8C, 0xBD, 0x43, 0xE8, 0x90, 0x0A,
    0x43, 0xE8, 0x94, 0x31, 0x43, 0xE8, 0x99, 0x6B, 0x43, 0xE8, 0x9F, 0xFF};

struct HowlerProfiles {
    const QxProfileDataType *tone;
    std::size_t toneBytes;
    const QxProfileDataType *cadence;
    std::size_t cadenceBytes;
};
template <std::size_t T, std::size_t C>
constexpr HowlerProfiles Profiles(const QxProfileDataType (&tone)[T],
                                  const QxProfileDataType (&cadence)[C]) {
    return {tone, T, cadence, C};
}
// By tone type; 3 plays the Australian tone.
const HowlerProfiles kProfiles[4] = {
    Profiles(kHowlerToneNa, kHowlerCadenceNa), Profiles(kHowlerToneUk, kHowlerCadenceUk),
    Profiles(kHowlerToneAus, kHowlerCadenceAus), Profiles(kHowlerToneAus, kHowlerCadenceAus)};
constexpr std::size_t kLongestTone = sizeof kHowlerToneNa;
constexpr std::size_t kLongestCadence = sizeof kHowlerCadenceAus;

// The end: the tone off, the line state back, the found mask back.
QxtlStatusType Finish(BrixTestContext *ctx, uint8_t timeLimitExpired) {
    TestResults<QxtlHowlerTestResultsType>(ctx->pResults).testTimeLimitExpired = timeLimitExpired;
    QxtlStatusType st = EndHowlerTone(ctx, ScratchOf(ctx).savedLineState);
    if (st != QXTL_STATUS_RUNNING) return st;
    if ((st = SetEventMaskWrapper(ctx, nullptr)) != QXTL_STATUS_RUNNING) return st;
    return QXTL_STATUS_DONE;
}

}  // namespace

namespace brix {

RestoreSources HowlerTestSavedValues(BrixTestContext *ctx) {
    RestoreSources src;
    src.lineState = &ScratchOf(ctx).savedLineState;
    return src;
}

}  // namespace brix

extern "C" {

QxtlStatusType QxtlHowlerTestInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const QxtlHowlerTestInputType *>(pCtx->pInputs);
    if (in->toneType > 3) return QXTL_STATUS_ERROR_INVALID_ARG;

    Scratch &s = ScratchOf(pCtx);
    TestResults<QxtlHowlerTestResultsType>(pCtx->pResults).testTimeLimitExpired = 0;
    s.howlerCountdown = kHowlerTime;
    QxtlStatusType st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL);
    if (st != QXTL_STATUS_RUNNING) return st;
    bool offHook = false;
    if ((st = QxGetLineStatusWrapper(pCtx, QX_INPUT_RAW_HOOK, &offHook)) != QXTL_STATUS_RUNNING)
        return st;
    if (!offHook) return QXTL_STATUS_DONE;
    if ((st = QxGetLineStateWrapper(pCtx, &s.savedLineState)) != QXTL_STATUS_RUNNING) return st;

    // The device gets copies of the profiles.
    const HowlerProfiles &p = kProfiles[in->toneType];
    QxProfileDataType tone[kLongestTone], cadence[kLongestCadence];
    std::memcpy(tone, p.tone, p.toneBytes);
    std::memcpy(cadence, p.cadence, p.cadenceBytes);
    if ((st = StartHowlerTone(pCtx, tone, cadence, s.savedLineState)) != QXTL_STATUS_RUNNING)
        return st;
    // The Init ends with the tone playing: a later failure of it puts back
    // what it changed, since no restore follows a failed Init.
    if ((st = GetEventMaskWrapper(pCtx, 1)) != QXTL_STATUS_RUNNING)
        return UndoHowlerTone(pCtx, s.savedLineState, st);
    return st;
}

QxtlStatusType QxtlHowlerTestHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    if (EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION))
        return QxTsRolloverEnableWrapper(pCtx, pArg);
    if (pArg == nullptr || pArg->pEvent == nullptr ||
        pArg->pEvent->eventCategory != QX_EVCAT_SIGNALING)
        return QXTL_STATUS_RUNNING;
    switch (pArg->pEvent->eventId) {
        case QX_DEV_EVID_TS_ROLLOVER:
            if (s.howlerCountdown > 0) {
                s.howlerCountdown -= kRolloverTime;
                return QXTL_STATUS_RUNNING;
            }
            return Finish(pCtx, 1);
        case QX_LINE_EVID_HOOK_ON:
        case QX_LINE_EVID_STARTPULSE:
            return Finish(pCtx, 0);
        default:
            return QXTL_STATUS_RUNNING;
    }
}

}  // extern "C"
