// Test 12, the on/off-hook self test: with the subscriber found on hook,
// the test relays close and open the loop (a simulated off-hook and
// on-hook) in the standby and in the active line state, and the device's
// hook-status step must see each change. The verdict is a
// QXTL_HOOK_SELF_TEST_ value; the line goes back to the state it was in.
#include <cstring>

#include "event_screening.h"
#include "test_frame.h"

using namespace brix;

namespace {

struct QxtlOnOffHookSelfTestScratchType {
    uint16_t state;
    uint32_t savedLineState;  // the line state at the start
    uint32_t failedStepStatus;
    uint8_t thermalFault;
    QxtlOnOffHookSelfTestResultsType image;
};
using Scratch = QxtlOnOffHookSelfTestScratchType;

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

// The states, numbered as the test's table numbers them; 20 to 22 of the
// table (the error ending's conclude awaited, the settings put back, the
// report) are the frame's error ending, 23 the end without a conclude, 25
// and 26 the conclusions sent once more.
enum : uint16_t {
    kMaskRead = 0,
    kSettled = 1,
    kOverridden = 4,
    kOffHookAtStart = 5,
    kPrepare = 7,
    kPrepared = 8,
    kStandbyOnHookStatus = 9,
    kStandbyOnHook = 10,
    kStandbyOffHookStatus = 11,
    kStandbyOffHook = 12,
    kActiveOnHookStatus = 13,
    kActiveOnHook = 14,
    kActiveOffHookStatus = 15,
    kActiveOffHook = 16,
    kRelaysNormal = 17,
    kConclude = 18,
    kErrorEnding = 19,
    kErrorConclude = 20,
    kEnd = 23,
    kConcluded = 24,
    kErrorConcludeAgain = 25,
    kConcludedAgain = 26,
};

constexpr uint32_t kAccepted = StatusSet({QX_TEST_STATUS_SUCCESS});
constexpr uint32_t kSettleTime = 50;
// The hook byte of a hook-status step: after the echoed step and status.
constexpr unsigned kHookOffset = 8;

bool Runs(const BrixTestContext *ctx) {
    return RunsAtTopLevel(ctx, QXTL_TID_ON_OFF_HOOK_SELF_TEST);
}

QxtlStatusType SendHookStatus(BrixTestContext *ctx) {
    return QxTestLineWrapper(ctx, QX_TEST_ID_HOOK_STATUS, nullptr);
}

// The hook the device's step saw is not the one the relays made: the test
// gives the relays back, stops checking and concludes. A failure to give
// them back is the Handler's status.
QxtlStatusType HookNotSeen(BrixTestContext *ctx, Scratch &s) {
    s.image.status = QXTL_HOOK_SELF_TEST_HW_FAULT;
    s.state = kConclude;
    return ReleaseTestResources(ctx);
}

// After the error ending's conclude (or without one, when the device was
// not prepared): the relays back to normal and the event mask put back.
QxtlStatusType ReleaseAndPutBackMask(BrixTestContext *ctx, bool *) {
    const QxtlStatusType st = ReleaseTestResources(ctx);
    if (st != QXTL_STATUS_RUNNING) return st;
    return SetEventMaskWrapper(ctx, nullptr);
}

constexpr TestFrame kFrame = [] {
    TestFrame f{};
    f.testId = QXTL_TID_ON_OFF_HOOK_SELF_TEST;
    f.withResults = CopiesResults<Scratch, &Scratch::image>;
    f.states.ErrorEnding(kErrorEnding, kErrorConclude, kErrorConcludeAgain);
    // It concludes only a device it prepared, with the normal record, whose
    // answer is a success as any step's is.
    f.errorConclude = ErrorConclude::kAtTopLevelWhenPrepared;
    f.errorConcludeParams = testConcludeParams;
    f.errorConcludeRule = kNormalConcludeRule;
    f.putsBackAfterError = ReleaseAndPutBackMask;
    return f;
}();

}  // namespace

namespace brix {

RestoreSources OnOffHookSelfTestSavedValues(BrixTestContext *ctx) {
    RestoreSources src;
    src.lineState = &ScratchOf(ctx).savedLineState;
    return src;
}

}  // namespace brix

extern "C" {

QxtlStatusType QxtlOnOffHookSelfTestInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const QxtlOnOffHookSelfTestInputType *>(pCtx->pInputs);
    const uint32_t config = TerminationConfig(pCtx->termType);
    if ((config & 0x69u) == 0 && in->override == 1) return QXTL_STATUS_ERROR_INVALID_ARG;

    Scratch &s = ScratchOf(pCtx);
    std::memset(&s, 0, sizeof s);
    s.image.status = QXTL_HOOK_SELF_TEST_UNKNOWN;
    QxtlStatusType st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL);
    if (st != QXTL_STATUS_RUNNING) return st;
    if ((st = QxGetLineStateWrapper(pCtx, &s.savedLineState)) != QXTL_STATUS_RUNNING) return st;
    if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_TALK)) != QXTL_STATUS_RUNNING) return st;
    st = GetEventMaskWrapper(pCtx, 1);
    if (st != QXTL_STATUS_RUNNING) {
        // No restore machine follows a failing Init: the line state found
        // goes back here; the read's failure is what the test reports.
        (void)QxSetLineStateWrapper(pCtx, s.savedLineState);
        return st;
    }
    s.state = kMaskRead;
    pCtx->pHeap->thermalFaultDelivery = 1;
    pCtx->pHeap->runningTestId = QXTL_TID_ON_OFF_HOOK_SELF_TEST;
    return st;
}

QxtlStatusType QxtlOnOffHookSelfTestHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    FrameRun frame(kFrame, pCtx, pArg, s.state, &s.failedStepStatus, &s.thermalFault);
    const auto *in = static_cast<const QxtlOnOffHookSelfTestInputType *>(pCtx->pInputs);

    const bool ownConclude = s.state == kConcluded || s.state == kConcludedAgain;
    const Screening sc =
        ScreenEvent(pCtx->pHeap, pArg, kAccepted, ownConclude || frame.JudgesTheAnswer(),
                    &s.failedStepStatus, &s.thermalFault);
    switch (sc.what) {
        case Screened::kReturn:
            return sc.status;
        case Screened::kStepRefused:
            s.state = kErrorEnding;
            break;
        case Screened::kThermalFault:
            s.state = kErrorEnding;
            return QXTL_STATUS_RUNNING;
        case Screened::kRunStates:
            if (pArg->pEvent->eventCategory == QX_EVCAT_PROCESS &&
                pArg->pEvent->eventId != QX_LINE_EVID_GEN_TIMER)
                return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
            break;
    }

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    for (;;) {
        switch (s.state) {
            case kMaskRead:
                if (!EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION))
                    return QXTL_STATUS_RUNNING;
                if ((st = QxTimerEnableWrapper(pCtx, pArg)) != QXTL_STATUS_RUNNING) return st;
                s.state = kSettled;
                return QxTimerWrapper(pCtx, kSettleTime);
            case kSettled: {
                bool offHook = false;
                if ((st = QxGetLineStatusWrapper(pCtx, QX_INPUT_RAW_HOOK, &offHook)) !=
                    QXTL_STATUS_RUNNING)
                    return st;
                s.state = !offHook ? kPrepare : in->override == 1 ? kOverridden : kOffHookAtStart;
                continue;
            }
            case kOverridden:
                (void)ReleaseTestResources(pCtx);
                if ((st = QxSetLineStateWrapper(pCtx, s.savedLineState)) != QXTL_STATUS_RUNNING)
                    return st;
                return QXTL_STATUS_ERROR_INVALID_ARG;
            case kOffHookAtStart:
                s.image.status = QXTL_HOOK_SELF_TEST_ABORTED;
                if ((st = QxSetLineStateWrapper(pCtx, s.savedLineState)) != QXTL_STATUS_RUNNING)
                    return st;
                s.state = kEnd;
                continue;
            case kPrepare:
                s.state = kPrepared;
                if (Runs(pCtx)) return SendPrepare(pCtx);
                continue;
            case kPrepared:
                if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_STANDBY)) != QXTL_STATUS_RUNNING)
                    return st;
                s.state = kStandbyOnHookStatus;
                return QxTimerWrapper(pCtx, kSettleTime);
            case kStandbyOnHookStatus:
            case kStandbyOffHookStatus:
            case kActiveOnHookStatus:
            case kActiveOffHookStatus:
                s.state = static_cast<uint16_t>(s.state + 1);
                return SendHookStatus(pCtx);
            case kStandbyOnHook:
            case kStandbyOffHook:
            case kActiveOnHook: {
                // The hook the relays made seen: the next change, in the
                // active state from the third check on.
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                const bool closed = s.state == kStandbyOffHook;
                if (ResultU8(pArg, kHookOffset) != (closed ? 1 : 0)) {
                    if ((st = HookNotSeen(pCtx, s)) != QXTL_STATUS_RUNNING) return st;
                    continue;
                }
                if ((st = SetHookWrapper(pCtx, !closed)) != QXTL_STATUS_RUNNING) return st;
                if (closed &&
                    (st = QxSetLineStateWrapper(pCtx, QX_LINE_ACTIVE)) != QXTL_STATUS_RUNNING)
                    return st;
                s.state = static_cast<uint16_t>(s.state + 1);
                return QxTimerWrapper(pCtx, kSettleTime);
            }
            case kActiveOffHook:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                s.image.status = ResultU8(pArg, kHookOffset) == 1 ? QXTL_HOOK_SELF_TEST_PASSED
                                                                  : QXTL_HOOK_SELF_TEST_HW_FAULT;
                s.state = kRelaysNormal;
                continue;
            case kRelaysNormal:
                if ((st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL)) != QXTL_STATUS_RUNNING)
                    return st;
                if ((st = ReleaseTestResources(pCtx)) != QXTL_STATUS_RUNNING) return st;
                s.state = kConclude;
                continue;
            case kConclude:
                if (Runs(pCtx)) {
                    s.state = kConcluded;
                    return QxTestLineWrapper(pCtx, QX_TEST_ID_CONCLUDE, testConcludeParams);
                }
                s.state = kEnd;
                continue;
            case kConcluded:
            case kConcludedAgain:
                if (!frame.ConcludeAccepted(kConcludedAgain, kNormalConcludeRule,
                                            testConcludeParams, &st))
                    return st;
                s.state = kEnd;
                continue;
            case kEnd:
                if ((st = SetEventMaskWrapper(pCtx, nullptr)) != QXTL_STATUS_RUNNING) return st;
                if ((st = QxSetLineStateWrapper(pCtx, s.savedLineState)) != QXTL_STATUS_RUNNING)
                    return st;
                return CopiesResults<Scratch, &Scratch::image>(pCtx, QXTL_STATUS_DONE);
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
