// Test 17, the transmission self test: the trans-hybrid loss is measured
// once with the line open and once with the board's test load closed
// across it (the tests' simulated off-hook); the loss the load should give
// against the hybrid's balance for the caller's line impedance, within the
// caller's tolerance, is worked out, and the test passes when the open
// line returns its tone within 1 dB and the loaded line's loss lies inside
// that range. A line off hook at the start is not tested.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "event_screening.h"
#include "linetest/brix_math.h"
#include "linetest/brix_voiceband.h"
#include "voice_band_step.h"

using namespace brix;

namespace {

using Input = QxtlTransmissionSelfTestInputType;
using Results = QxtlTransmissionSelfTestResultsType;

struct QxtlTransmissionSelfTestScratchType {
    uint16_t state;
    uint8_t thermalFault;
    int16_t echoOpenCode;
    uint32_t failedStepStatus;
    uint8_t hybridLossArgs[QX_HYBRID_LOSS_ARGS_BYTES];
    Results image;
};
using Scratch = QxtlTransmissionSelfTestScratchType;

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

// The states, numbered as the test's table numbers them.
enum : uint16_t {
    kMaskRead = 0,
    kTimer = 1,
    kPrepared = 3,
    kOpenLine = 4,
    kLoadedLine = 5,
    kConclude = 6,
    kErrorEnding = 7,
    kErrorConclude = 8,
    kDone = 11,
    // The frame's: a refused conclude sent once more.
    kDoneAgain = 12,
    kErrorConcludeAgain = 13,
};

// The hybrid-loss step's first word for this test.
constexpr uint16_t kMeasureWord = 799;
// The open line's loss may be this far from 0 dB.
constexpr float kOpenLineDb = 1.0f;

// The loss range for a line of R ohms against the impedance the hybrid is
// balanced for, within the tolerance.
void ExpectedRange(const Input &in, float rLoad, Results &r) {
    const float rr = rLoad + 20.0f;
    const float z = std::sqrt(in.zReal * in.zReal + in.zImag * in.zImag);
    const double t = static_cast<double>(in.tolerance) / 100.0;
    const double lo = 1.0 - t, hi = t + 1.0;
    const auto scaled = [](float x, double k) {
        return static_cast<float>(static_cast<double>(x) * k);
    };
    const auto loss = [rr](float a, float b) {
        const float num = (rr - a) * (rr - a) + b * b;
        const float den = (rr + a) * (rr + a) + b * b;
        return static_cast<float>(-10.0 * std::log10(static_cast<double>(num / den)));
    };
    const float l1 = loss(scaled(in.zReal, lo), scaled(in.zImag, lo));
    const float l2 = loss(scaled(in.zReal, hi), scaled(in.zImag, hi));
    if (rr > scaled(z, hi)) {
        r.thlExpectedLL = l1 - 0.5f;
        r.thlExpectedUL = l2 + 0.5f;
    } else if (rr < scaled(z, lo)) {
        r.thlExpectedLL = l2 - 0.5f;
        r.thlExpectedUL = l1 + 0.5f;
    } else {
        r.thlExpectedLL = std::fmin(l1, l2) - 0.5f;
        r.thlExpectedUL = FLT_MAX;
    }
}

QxtlStatusType ApplyAfterProfile(BrixTestContext *ctx) {
    const QxtlStatusType st = QxChangeAcProfileWrapper(ctx, InputOf<Input>(ctx).AcProfAfter);
    if (st != QXTL_STATUS_RUNNING) return st;
    ctx->pHeap->restoreFlags &= ~static_cast<uint32_t>(RESTORE_AC_PROFILE);
    return SetEventMaskWrapper(ctx, nullptr);
}

QxtlStatusType WithResults(BrixTestContext *ctx, QxtlStatusType status) {
    const QxtlStatusType st = ApplyAfterProfile(ctx);
    if (st != QXTL_STATUS_RUNNING) return st;
    TestResults<Results>(ctx->pResults) = ScratchOf(ctx).image;
    return status;
}

QxtlStatusType PutBackAfterError(BrixTestContext *ctx, bool *) {
    const QxtlStatusType st = ReleaseTestResources(ctx);
    if (st != QXTL_STATUS_RUNNING) return st;
    return ApplyAfterProfile(ctx);
}

constexpr TestFrame kFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_TRANSMISSION_SELF_TEST, WithResults, kDone);
    f.states.doneAgain = kDoneAgain;
    f.states.ErrorEnding(kErrorEnding, kErrorConclude, kErrorConcludeAgain);
    // The mask goes back with the after profile, once the test mode is
    // concluded.
    f.restoresEventMask = false;
    f.restoresMaskAfterConclude = false;
    f.errorConclude = ErrorConclude::kWhenPrepared;
    f.putsBackAfterError = PutBackAfterError;
    return f;
}();

}  // namespace

namespace brix {

RestoreSources TransmissionSelfTestSavedValues(BrixTestContext *ctx) {
    RestoreSources src;
    src.acProfAfter = &InputOf<Input>(ctx).AcProfAfter;
    return src;
}

}  // namespace brix

extern "C" {

QxtlStatusType QxtlTransmissionSelfTestInit(BrixTestContext *pCtx) {
    Scratch &s = ScratchOf(pCtx);
    std::memset(&s, 0, sizeof s);
    const Input &in = InputOf<Input>(pCtx);
    if (in.freq < 0.0f || in.freq > 4000.0f || AboveFullScale(in.amp) || in.tolerance < 0.0f ||
        in.tolerance > 100.0f)
        return QXTL_STATUS_ERROR_INVALID_ARG;
    QxtlStatusType st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL);
    if (st != QXTL_STATUS_RUNNING) return st;
    bool offHook = false;
    if ((st = QxGetLineStatusWrapper(pCtx, QX_INPUT_RAW_HOOK, &offHook)) != QXTL_STATUS_RUNNING)
        return st;
    if (offHook) {
        Results r{};
        r.testAbortedDueToOffHook = 1;
        TestResults<Results>(pCtx->pResults) = r;
        return QXTL_STATUS_DONE;
    }
    pCtx->pHeap->runningTestId = QXTL_TID_TRANSMISSION_SELF_TEST;
    pCtx->pHeap->thermalFaultDelivery = 1;
    s.state = kMaskRead;
    return GetEventMaskWrapper(pCtx, 1);
}

QxtlStatusType QxtlTransmissionSelfTestHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    const Input &in = InputOf<Input>(pCtx);
    FrameRun frame(kFrame, pCtx, pArg, s.state, &s.failedStepStatus, &s.thermalFault);

    // Of the device's own events the test awaits its timer only.
    if (pArg->pEvent->eventCategory == QX_EVCAT_PROCESS &&
        pArg->pEvent->eventId != QX_LINE_EVID_GEN_TIMER)
        return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
    const Screening sc = ScreenEvent(pCtx->pHeap, pArg, StatusSet({QX_TEST_STATUS_SUCCESS}),
                                     frame.JudgesTheAnswer(), &s.failedStepStatus, &s.thermalFault);
    switch (sc.what) {
        case Screened::kReturn:
            return sc.status;
        case Screened::kStepRefused:
        case Screened::kThermalFault:
            pCtx->pHeap->thermalFaultDelivery = 0;
            // The frame's error ending concludes a device in test mode.
            s.state = kErrorEnding;
            break;
        case Screened::kRunStates:
            break;
    }

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    switch (s.state) {
        case kMaskRead:
            if (!EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION))
                return QXTL_STATUS_RUNNING;
            if ((st = QxTimerEnableWrapper(pCtx, pArg)) != QXTL_STATUS_RUNNING) return st;
            s.state = kTimer;
            return QxTimerWrapper(pCtx, 10);
        case kTimer:
            if (!EventIs(pArg, QX_EVCAT_PROCESS, QX_LINE_EVID_GEN_TIMER))
                return QXTL_STATUS_RUNNING;
            if ((st = QxChangeAcProfileWrapper(pCtx, in.AcProfTest)) != QXTL_STATUS_RUNNING)
                return st;
            pCtx->pHeap->restoreFlags |= RESTORE_AC_PROFILE;
            s.state = kPrepared;
            return SendPrepare(pCtx);
        case kPrepared:
            PutHybridLossArgs(s.hybridLossArgs, kMeasureWord, in.freq, in.amp);
            s.state = kOpenLine;
            return QxTestLineWrapper(pCtx, QX_TEST_ID_HYBRID_LOSS, s.hybridLossArgs);
        case kOpenLine:
            s.echoOpenCode = ResultI16(pArg, QX_VOICEBAND_LEVEL_AT);
            if ((st = SetHookWrapper(pCtx, true)) != QXTL_STATUS_RUNNING) return st;
            s.state = kLoadedLine;
            return QxTestLineWrapper(pCtx, QX_TEST_ID_HYBRID_LOSS, s.hybridLossArgs);
        case kLoadedLine: {
            Results &r = s.image;
            const float echoOpen = QxRmsAmplitudeToPowerdBm0(
                static_cast<float>(static_cast<uint16_t>(s.echoOpenCode)));
            r.thlOpen = in.amp - echoOpen;
            r.thlRload = in.amp - RmsLevelAt(pArg, QX_VOICEBAND_LEVEL_AT);
            ExpectedRange(in, pCtx->pTopology->rLoad, r);
            r.testPassed = std::fabs(r.thlOpen) <= kOpenLineDb && r.thlExpectedLL < r.thlRload &&
                                   r.thlRload < r.thlExpectedUL
                               ? 1
                               : 0;
            r.testAbortedDueToOffHook = 0;
            s.state = kConclude;
            if ((st = ReleaseTestResources(pCtx)) != QXTL_STATUS_RUNNING) return st;
            return frame.Finish();
        }
        default:
            return frame.Run();
    }
}

}  // extern "C"
