// The engine of the single-step voice-band tests (voice_band_step.h).
#include "voice_band_step.h"

#include <cstring>

#include "event_screening.h"
#include "linetest/brix_math.h"

namespace brix {

namespace {

// Runs a voice-band test as a state machine driven by the VoiceBandTest it is given. VoiceBandInit
// clears the scratch, checks the input and starts the test; after that VoiceBandHandler is entered
// once per event, so whatever must outlast an event lives in this scratch. The handler first
// screens the event, then sends the step, or reads its answer into the image, and leaves the
// concluding states to the shared frame, which ends a good run through EndWithResults. The
// RESTORE_AC_PROFILE flag is set while the test's profile is in, and VoiceBandSavedValues supplies
// the profile to put back.
struct VoiceBandScratch {
    uint16_t state;
    uint8_t thermalFault;
    uint32_t failedStepStatus;
    const VoiceBandTest *test;  // the running test's description
    uint8_t args[kVoiceBandArgBytes];
    uint8_t image[kVoiceBandImageBytes];
};

VoiceBandScratch &ScratchOf(BrixTestContext *ctx) {
    return TestScratch<VoiceBandScratch>(ctx->pHeap);
}

// The order matters: the handler tests state >= kDone to tell whether a conclude may already be
// pending, so kPrepared and kStepDone must stay below kDone.
enum : uint16_t {
    kPrepared = 0,
    kStepDone = 1,
    kDone = 2,
    kErrorEnding = 3,
    kErrorConclude = 4,
    // The frame's: a refused conclude sent once more.
    kDoneAgain = 5,
    kErrorConcludeAgain = 6,
};

// Index 0 is the profile for the test, 1 the one for after it.
const QxProfileDataType *Profile(const VoiceBandTest &t, const BrixTestContext *ctx,
                                 unsigned which) {
    return t.acProfiles != nullptr ? t.acProfiles(ctx)[which] : nullptr;
}

// A test without profiles counts as a success. The restore flag is set only once the change has
// succeeded, so a failed change leaves it as it was.
QxtlStatusType ApplyTestProfile(const VoiceBandTest &t, BrixTestContext *ctx) {
    if (t.acProfiles == nullptr) return QXTL_STATUS_RUNNING;
    const QxtlStatusType st = QxChangeAcProfileWrapper(ctx, Profile(t, ctx, 0));
    if (st != QXTL_STATUS_RUNNING) return st;
    ctx->pHeap->restoreFlags |= RESTORE_AC_PROFILE;
    return st;
}

// The normal end, once the conclude is answered: the profile for after the
// test, then the results.
QxtlStatusType EndWithResults(BrixTestContext *ctx, QxtlStatusType status) {
    VoiceBandScratch &s = ScratchOf(ctx);
    const VoiceBandTest &t = *s.test;
    if (t.acProfiles != nullptr) {
        const QxtlStatusType st = QxChangeAcProfileWrapper(ctx, Profile(t, ctx, 1));
        if (st == QXTL_STATUS_RUNNING || t.clearsAfterFlagOnFailure)
            ctx->pHeap->restoreFlags &= ~static_cast<uint32_t>(RESTORE_AC_PROFILE);
        if (st != QXTL_STATUS_RUNNING) return st;
    }
    // Reached only when the after profile went in, so a failure there reports no results.
    // resultBytes must not exceed kVoiceBandImageBytes.
    std::memcpy(ctx->pResults->area.bytes, s.image, t.resultBytes);
    return status;
}

TestFrame FrameFor(const VoiceBandTest &t) {
    TestFrame f = FrameOf(t.testId, EndWithResults, kDone);
    // The normal conclude's answer is taken as the step's.
    f.states.doneAgain = kDoneAgain;
    f.concludeRule = AcceptedAsSteps(t.accepted);
    f.states.ErrorEnding(kErrorEnding, kErrorConclude, kErrorConcludeAgain);
    // The tests leave the event mask as they found it.
    f.restoresEventMask = false;
    return f;
}

}  // namespace

QxtlStatusType VoiceBandInit(const VoiceBandTest &test, BrixTestContext *ctx) {
    VoiceBandScratch &s = ScratchOf(ctx);
    std::memset(&s, 0, sizeof s);
    // Only the pointer is kept, so the description must outlive the run.
    s.test = &test;
    s.state = kPrepared;
    // The input is checked before the relays or the profile are touched, so a rejected record
    // leaves both alone.
    QxtlStatusType st = test.check(ctx);
    if (st != QXTL_STATUS_RUNNING) return st;
    if (test.relaysNormal &&
        (st = QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL)) != QXTL_STATUS_RUNNING)
        return st;
    if (test.profileBeforePrepare && (st = ApplyTestProfile(test, ctx)) != QXTL_STATUS_RUNNING)
        return st;
    ctx->pHeap->thermalFaultDelivery = 1;
    st = StartAtTopLevel(ctx, QXTL_STATUS_RUNNING, test.testId);
    if (st == QXTL_STATUS_RUNNING || !test.profileBeforePrepare) return st;
    // No test runs to end, so no restore follows: the Init gives the line
    // the profile for after the test itself, keeping the failure's detail.
    const uint32_t detail = ctx->pResults->area.error.errorCode;
    if (QxChangeAcProfileWrapper(ctx, Profile(test, ctx, 1)) == QXTL_STATUS_RUNNING)
        ctx->pHeap->restoreFlags &= ~static_cast<uint32_t>(RESTORE_AC_PROFILE);
    ctx->pResults->area.error.errorCode = detail;
    return st;
}

QxtlStatusType VoiceBandHandler(BrixTestContext *ctx, TestEventArg *arg) {
    VoiceBandScratch &s = ScratchOf(ctx);
    const VoiceBandTest &t = *s.test;
    const TestFrame frame = FrameFor(t);
    FrameRun run(frame, ctx, arg, s.state, &s.failedStepStatus, &s.thermalFault);

    uint32_t refused = 0;
    const Screening sc =
        ScreenEvent(ctx->pHeap, arg, t.accepted, run.JudgesTheAnswer(), &refused, &s.thermalFault);
    switch (sc.what) {
        case Screened::kReturn:
            return sc.status;
        case Screened::kStepRefused:
            if (t.failsAtOnce) return TestStepError(ctx, refused, 0);
            s.failedStepStatus = refused;
            // With the step still pending (state 1) this goes to 3, which sends the abort
            // conclude; from state 2 on a conclude has already gone out, so it goes to 4. The
            // switch below then runs that state on this same event.
            s.state = s.state >= kDone ? kErrorConclude : kErrorEnding;
            break;
        case Screened::kThermalFault:
            ctx->pHeap->thermalFaultDelivery = 0;
            // The conclude's answer is still to come, so the handler returns and lets the next
            // event run state 4 instead of sending another conclude.
            if (s.state >= kDone) {
                s.state = kErrorConclude;
                return QXTL_STATUS_RUNNING;
            }
            s.state = kErrorEnding;
            break;
        case Screened::kRunStates:
            break;
    }

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    switch (s.state) {
        case kPrepared:
            if (!t.profileBeforePrepare && (st = ApplyTestProfile(t, ctx)) != QXTL_STATUS_RUNNING)
                return st;
            t.buildArgs(ctx, s.args);
            // Advanced before the step is sent, so the next event that passes the screening is
            // taken as its completion.
            s.state = kStepDone;
            return QxTestLineWrapper(ctx, t.step, s.args);
        case kStepDone:
            // The answer is read now because the next event carries the conclude's answer; the
            // image holds the levels until then.
            t.read(ctx, arg, s.image);
            return run.Finish();
        default:
            return run.Run();
    }
}

RestoreSources VoiceBandSavedValues(BrixTestContext *ctx) {
    const VoiceBandTest *t = ScratchOf(ctx).test;
    RestoreSources src;
    // One past the test's profile is the after profile, the same entry as index 1 in Profile.
    if (t != nullptr && t->acProfiles != nullptr) src.acProfAfter = t->acProfiles(ctx) + 1;
    return src;
}

bool AboveFullScale(float dBm0) { return static_cast<double>(dBm0) > QXTL_VOICEBAND_MAX_DBM0; }

void PutLe16(uint8_t *out, uint16_t v) {
    out[0] = static_cast<uint8_t>(v & 0xFFu);
    out[1] = static_cast<uint8_t>(v >> 8);
}

// Lowest byte first: 0x01020304 is stored as 04 03 02 01.
void PutLe32(uint8_t *out, uint32_t v) {
    for (unsigned i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutHybridLossArgs(uint8_t *out, uint16_t word, float hz, float dBm0) {
    PutLe16(out, word);
    PutLe16(out + 2, ConvertFloatToUint16(hz));
    // The cast keeps the bit pattern, so a negative code would be stored in two's complement.
    PutLe16(out + 4, static_cast<uint16_t>(PowerdBm0ToQxPeakAmplitude(dBm0)));
    out[6] = 0;
}

float RmsLevelAt(const TestEventArg *arg, unsigned offset) {
    return QxRmsAmplitudeToPowerdBm0(static_cast<float>(ResultU16(arg, offset)));
}

}  // namespace brix
