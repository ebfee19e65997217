// Tests 300 and 100, four-element resistance. Test 300 drives the line in
// manual mode from the high battery with the metallic voltage limited to
// the caller's vDiffMax and measures tip-ground, ring-ground, tip-ring and
// ring-tip with the general resistance measurement: at high gain, again at
// normal gain when a current saturated, and with the very low resistance
// measurement when a current still saturated or a thermal fault was seen.
// Test 100 runs test 300 at 150 V without voltage sensing and reports a
// part of its results.
#include "found_line_state.h"
#include "four_ele_res_scratch.h"
#include "linetest/brix_blocks.h"
#include "resistance_rules.h"
#include "test_frame.h"

using namespace brix;

namespace {

// ---- test 300 ----------------------------------------------------------------

using Ctl = Qxtl4ElementResCtlScratchType;
using CtlResults = Qxtl4ElementResCtlResultsType;

// The order carries meaning: the Handler compares s.state with kCtlHighGain to tell whether a
// measurement has been started yet, so a new state before the first measurement needs a value
// below 3. The values from kCtlErrorEnding on, except kCtlFinish, have no case in the Handler's
// switch and fall to frame.Run().
enum : uint16_t {
    kCtlEvMasks = 0,
    kCtlReadBatt = 1,
    kCtlDrive = 2,
    kCtlHighGain = 3,
    kCtlAfterHighGain = 4,
    kCtlNormalGain = 5,
    kCtlAfterNormalGain = 6,
    kCtlLoopCond = 7,
    kCtlLowRes = 8,
    kCtlErrorEnding = 9,
    kCtlErrorConclude = 10,
    kCtlFinish = 12,
    kCtlDone = 13,
    kCtlNestedDone = 14,
    kCtlErrorConcludeAgain = 15,  // the error ending's conclude sent once more
};

enum : uint32_t { kCtlChildGeneral = 3, kCtlChildLowRes = 4 };
// Pairs the number kept in s.child with the Handler that gets the events while that block runs. A
// block started under a number without a row here would have no Handler to forward to.
constexpr NestedChild kCtlChildRows[] = {
    {kRunSetEvMasks, QxtlSetEvMasksHandler},
    {kRunReadBatt, QxtlReadBattHandler},
    {kCtlChildGeneral, QxtlGenResistanceHandler},
    {kCtlChildLowRes, QxtlVeryLowResistanceHandler},
};
constexpr NestedChildren kCtlChildren{kCtlChildRows};

Ctl &CtlOf(BrixTestContext *ctx) { return TestScratch<Ctl>(ctx->pHeap); }

// The results: the image, and where tip and ring were too close to a short
// for their legs to be told apart, twice their parallel path to ground on
// both legs.
QxtlStatusType CtlWithResults(BrixTestContext *ctx, QxtlStatusType status) {
    const Ctl &s = CtlOf(ctx);
    CtlResults &r = TestResults<CtlResults>(ctx->pResults);
    // The legs are rewritten in the results only; s.image keeps what the stages measured.
    r = s.image;
    if (IsNotMeasured(r.rtg) && IsNotMeasured(r.rrg) && !IsNotMeasured(s.rGnd)) {
        r.rGndReportedOnR = 1;
        // Two equal legs in parallel make half of one, so a path of 5000 ohms to ground is
        // reported as 10000 on both legs. An open path is passed on as kOpen instead of being
        // doubled.
        r.rtg = r.rrg = IsOpen(s.rGnd) ? kOpen : s.rGnd + s.rGnd;
    } else {
        r.rGndReportedOnR = 0;
    }
    return status;
}

constexpr TestFrame kCtlFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_4ELE_RES_CTL, CtlWithResults, kCtlDone, kCtlNestedDone);
    f.states.ErrorEnding(kCtlErrorEnding, kCtlErrorConclude, kCtlErrorConcludeAgain);
    // Its stages conclude their own failures; at top level the test puts
    // the event mask back and concludes, nested its parent does.
    f.errorConclude = ErrorConclude::kAtTopLevel;
    f.restoresMaskBeforeConclude = true;
    // Its table ends every state above 13 with QXTL_STATUS_ERROR_UNKNOWN.
    f.hasAbortedState = false;
    return f;
}();

// Moves a finished general measurement out of pResults, through which the test's own results are
// also written at the end. The run at normal gain comes through here too and replaces what the
// high gain run left, saturation flags included, so AnySaturation speaks of the latest run.
void TakeGeneral(BrixTestContext *ctx, Ctl &s) {
    const auto &g = TestResults<QxtlGenResistanceResultsType>(ctx->pResults);
    CtlResults &img = s.image;
    img.rtg = g.rtg, img.rrg = g.rrg, img.rtr = g.rtr, img.rrt = g.rrt;
    img.vTip = g.vTip, img.vRing = g.vRing;
    img.iTip = g.iTip, img.iRing = g.iRing, img.iDiff = g.iDiff;
    img.invalidVoltageRange = g.invalidVoltageRange;
    img.thermalFaultDetected = g.thermalFaultDetected;
    img.iFwd = g.iFwd, img.iRev = g.iRev;
    img.vTcm = g.vTcm, img.vRcm = g.vRcm, img.vTRfwd = g.vTRfwd, img.vTRrev = g.vTRrev;
    // rGnd and the four saturation flags stay outside the image: they are not reported as such,
    // but decide the next stage and, for rGnd, the legs in CtlWithResults.
    s.rGnd = g.rGnd;
    s.cmSatA = g.cmSaturationDetectedA;
    s.cmSatB = g.cmSaturationDetectedB;
    s.diffSat = g.diffSaturationDetected;
    s.revSat = g.revSaturationDetected;
}

void TakeLowRes(BrixTestContext *ctx, Ctl &s) {
    const auto &v = TestResults<QxtlVeryLowResistanceResultsType>(ctx->pResults);
    CtlResults &img = s.image;
    img.vTip = v.vTipCalc, img.vRing = v.vRingCalc;
    img.thermalFaultDetected = v.newThermalFaultDetected;
    img.iFwd = v.iFwd, img.iRev = v.iRev;
    img.vTcm = v.vTcm, img.vRcm = v.vRcm, img.vTRfwd = v.vTRfwd, img.vTRrev = v.vTRrev;
    // Out of range, the voltages, iFwd and iRev above are still taken, but the resistances, lead
    // currents and rGnd stay as the general measurement left them, or at kNotMeasured when a
    // thermal fault kept it from running.
    if (v.outOfRange != 0) return;
    img.rtg = v.rtg, img.rrg = v.rrg, img.rtr = v.rtr, img.rrt = v.rrt;
    img.iTip = v.iTip, img.iRing = v.iRing, img.iDiff = v.iDiff;
    s.rGnd = v.rGnd;
}

// The event mask and battery blocks match neither number, so their end leaves the image untouched.
void TakeChild(BrixTestContext *ctx, Ctl &s, uint32_t child) {
    if (child == kCtlChildGeneral) TakeGeneral(ctx, s);
    if (child == kCtlChildLowRes) TakeLowRes(ctx, s);
}

// A stage that failed with QXTL_STATUS_ERROR_QX_TEST: its error detail is
// kept for the test's error ending.
void KeepStageError(BrixTestContext *ctx, Ctl &s) {
    KeepErrorDetail(ctx, s.savedErrorCode, s.image.thermalFaultDetected);
    s.state = kCtlErrorEnding;
}

// Starts a stage with the event in hand; s.state names where the test goes
// on once it has ended. True with *status when the Handler returns that.
bool StartStage(BrixTestContext *ctx, TestEventArg *arg, Ctl &s, uint32_t which,
                QxtlStatusType setup, QxtlStatusType *status) {
    // The first callback runs when the stage has ended well, the second when it failed with an
    // error to keep. Since the second one sets s.state, the caller has to name its next state
    // before calling, or it would overwrite the error ending.
    return kCtlChildren.StartTaking(
        ctx, arg, s.child, which, setup, [&] { TakeChild(ctx, s, which); },
        [&] { KeepStageError(ctx, s); }, status);
}

// Needs the battery registers read first, as the drive is worked out from the heap; GeneralSetup
// then uses these three values for both gains.
void DriveVoltages(BrixTestContext *ctx, Ctl &s) {
    const HighBatteryDrive d = DriveFromHighBattery(ctx->pHeap, s.vDiffMax);
    s.vMid = d.vMid, s.vCm = d.vCm, s.vDiff = d.vDiff;
}

QxtlStatusType GeneralSetup(BrixTestContext *ctx, Ctl &s, uint32_t gain) {
    s.genResGain = gain;
    // Both runs use the same drive voltages, so only the gain and the argument that is 1 at high
    // gain and 0 at normal gain tell them apart.
    return QxtlGenResVariableInit(ctx, s.vCm, s.vDiff, s.vMid, QXTL_VOLTAGE_MODE_MANUAL, gain, 0.1f,
                                  0.06f, QXTL_BATT_HIGH, 1, gain == QXTL_GAIN_HIGH ? 1 : 0, 1,
                                  s.senseV);
}

// Before the first general measurement the flags are 0 from the variable init, so this is false.
bool AnySaturation(const Ctl &s) { return s.cmSatA || s.cmSatB || s.diffSat || s.revSat; }

// The loop-condition request of state 7 is answered before the very low
// resistance measurement starts.
bool AwaitsLoopConditions(const BrixTestHeap *heap) {
    // Looks at what the heap still expects rather than at s.state, because kCtlLowRes is also
    // entered from kCtlDrive and after a thermal fault, where this test has not just sent the
    // request.
    return heap->expectedEvents[0].category == QX_EVCAT_RESPONSE &&
           heap->expectedEvents[0].eventId == QX_LINE_EVID_RD_LOOP;
}

// ---- test 100 ----------------------------------------------------------------

using Res = Qxtl4ElementResistanceScratchType;
using ResResults = Qxtl4ElementResistanceResultsType;

enum : uint16_t {
    kResEvMasks = 0,
    kResRunCtl = 1,
    kResErrorEnding = 2,
    kResErrorConclude = 3,
    kResFinish = 5,
    kResDone = 6,
    kResNestedDone = 7,
    kResErrorConcludeAgain = 8,  // the error ending's conclude sent once more
};

enum : uint32_t { kResChildCtl = 2 };
// Test 300 is run here as a nested block, through the same Handler that serves it at top level.
constexpr NestedChild kResChildRows[] = {
    {kRunSetEvMasks, QxtlSetEvMasksHandler},
    {kResChildCtl, Qxtl4ElementResCtlHandler},
};
constexpr NestedChildren kResChildren{kResChildRows};

// The record begins with test 300's, so CtlOf on the same heap gives this record's ctl part. This
// test's own state, child and image are separate from those of the nested test.
Res &ResOf(BrixTestContext *ctx) { return TestScratch<Res>(ctx->pHeap); }

QxtlStatusType ResWithResults(BrixTestContext *ctx, QxtlStatusType status) {
    TestResults<ResResults>(ctx->pResults) = ResOf(ctx).image;
    return status;
}

constexpr TestFrame kResFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_4ELE_RES, ResWithResults, kResDone, kResNestedDone);
    f.states.ErrorEnding(kResErrorEnding, kResErrorConclude, kResErrorConcludeAgain);
    // Test 300 concludes its own failure; at top level this test concludes
    // and puts the event mask back once the conclude is answered.
    f.errorConclude = ErrorConclude::kAtTopLevel;
    f.restoresMaskAfterConclude = true;
    f.restoresMaskOnRefusal = true;
    // Its table ends every state above 6 with QXTL_STATUS_ERROR_UNKNOWN.
    f.hasAbortedState = false;
    return f;
}();

// Reads the nested test's reported results, not its image, so legs that CtlWithResults derived
// from the path to ground arrive already doubled, together with rGndReportedOnR. The forward,
// reverse and common mode values have no place in this test's results and are dropped.
void TakeCtl(BrixTestContext *ctx, Res &s) {
    const CtlResults &c = TestResults<CtlResults>(ctx->pResults);
    ResResults &img = s.image;
    img.rtg = c.rtg, img.rrg = c.rrg, img.rtr = c.rtr, img.rrt = c.rrt;
    img.rGndReportedOnR = c.rGndReportedOnR;
    img.vTip = c.vTip, img.vRing = c.vRing;
    img.iTip = c.iTip, img.iRing = c.iRing, img.iDiff = c.iDiff;
    img.invalidVoltageRange = c.invalidVoltageRange;
    img.thermalFaultDetected = c.thermalFaultDetected;
}

void KeepCtlError(BrixTestContext *ctx, Res &s) {
    KeepErrorDetail(ctx, s.savedErrorCode, s.image.thermalFaultDetected);
    s.state = kResErrorEnding;
}

}  // namespace

namespace brix {

// The line state test 300, or test 100 whose record begins with its, found:
// the very low resistance stage drives the line in the testing state and ends with it disconnected.
RestoreSources FourElementResSavedValues(BrixTestContext *ctx) {
    // Both Init functions fill this field. Qxtl4ElementResCtlVariableInit leaves it alone, so what
    // test 100 found survives the start of the nested test.
    return FoundLineStateOnly(CtlOf(ctx).foundLineState);
}

}  // namespace brix

extern "C" {

// Shared by the top-level Init and by test 100, which calls it in the middle of its own run. The
// image is prepared before the argument is checked, so a refused vDiffMax still leaves it marked
// as not measured.
QxtlStatusType Qxtl4ElementResCtlVariableInit(BrixTestContext *pCtx, float vDiffMax,
                                              uint8_t senseV) {
    Ctl &s = CtlOf(pCtx);
    CtlResults &r = s.image;
    std::memset(&r, 0, sizeof r);
    // The memset has cleared the flags, but a resistance or current of 0 would read as a real
    // value. CtlWithResults and a low resistance stage that is out of range both rely on the
    // marker.
    for (float *f : {&r.rtg, &r.rrg, &r.rtr, &r.rrt, &r.vTip, &r.vRing, &r.iTip, &r.iRing, &r.iDiff,
                     &r.iFwd, &r.iRev, &r.vTcm, &r.vRcm, &r.vTRfwd, &r.vTRrev})
        *f = kNotMeasured;
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well. 0
    // is refused and 150 is accepted.
    if (!(vDiffMax > 0.0f && vDiffMax <= 150.0f)) return QXTL_STATUS_ERROR_INVALID_ARG;
    s.vDiffMax = vDiffMax;
    s.senseV = senseV;
    s.rGnd = kNotMeasured;
    s.genResGain = 0;
    s.cmSatA = s.cmSatB = s.diffSat = s.revSat = 0;
    s.savedErrorCode = 0;
    pCtx->pHeap->thermalFaultDelivery = 1;
    const QxtlStatusType relays = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL);
    if (relays != QXTL_STATUS_RUNNING) return relays;
    s.state = kCtlEvMasks;
    s.child = 0;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType Qxtl4ElementResCtlInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const Qxtl4ElementResCtlInputType *>(pCtx->pInputs);
    const QxtlStatusType setup = Qxtl4ElementResCtlVariableInit(pCtx, in->vDiffMax, in->senseV);
    // The setup status is handed through both calls instead of being checked here. The line state
    // is read in this function and not in the variable init, because nested in test 100 it has
    // already been recorded.
    return StartAtTopLevel(pCtx, ReadFoundLineState(pCtx, setup, &CtlOf(pCtx).foundLineState),
                           QXTL_TID_4ELE_RES_CTL);
}

// An event is offered first to the thermal fault rule for the battery read, then to the running
// block, then to the rule for faults between blocks; what is left drives the state loop, which
// goes on until a step has to wait or the test ends.
QxtlStatusType Qxtl4ElementResCtlHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Ctl &s = CtlOf(pCtx);
    CtlResults &img = s.image;
    FrameRun frame(kCtlFrame, pCtx, pArg, s.state, &s.savedErrorCode, &img.thermalFaultDetected);
    QxtlStatusType st = QXTL_STATUS_RUNNING;
    const ThermalFault thermal = ThermalFaultOf(pArg);

    // While the registers are read, a thermal fault disconnects the line and
    // is noted; the read goes on.
    if (s.child == kRunReadBatt && thermal != ThermalFault::kNone) {
        if (thermal == ThermalFault::kCleared) return QXTL_STATUS_RUNNING;
        if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT)) != QXTL_STATUS_RUNNING)
            return st;
        img.thermalFaultDetected = 1;
        return QXTL_STATUS_RUNNING;
    }

    // When a block ends with this event, its results are taken before the loop runs, so the next
    // state already sees the new saturation and thermal flags.
    NestedStep step = kCtlChildren.ForwardTaking(
        pCtx, pArg, s.child, [&](uint32_t which) { TakeChild(pCtx, s, which); },
        [&](uint32_t) { KeepStageError(pCtx, s); });
    if (step.Returns()) {
        return step.Status();
    } else if (step.NoChild() && thermal != ThermalFault::kNone) {
        if (thermal == ThermalFault::kCleared) return QXTL_STATUS_RUNNING;
        if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT)) != QXTL_STATUS_RUNNING)
            return st;
        // Nothing has been measured yet, so the general measurement is given up: a fault in state
        // 2 leads to state 7, and the next event sends the loop condition request from there.
        if (s.state <= kCtlHighGain) {
            img.thermalFaultDetected = 1;
            s.state = kCtlLoopCond;
            return QXTL_STATUS_RUNNING;
        }
        const bool measuring = s.state == kCtlAfterHighGain || s.state == kCtlNormalGain;
        // Elsewhere the disconnect is the whole response. Only between the two gains, with a
        // saturation seen and no earlier fault noted, does the test go straight on to the very low
        // resistance stage, in this same call.
        if (!measuring || !AnySaturation(s) || img.thermalFaultDetected != 0) return st;
        img.thermalFaultDetected = 1;
        s.state = kCtlLowRes;
    }

    for (;;) {
        switch (s.state) {
            case kCtlEvMasks:
            case kCtlReadBatt:
                step = kCtlChildren.StartPreamble(pCtx, pArg, s.child, s.state, kCtlReadBatt,
                                                  kCtlDrive, frame.TopLevel());
                if (step.Returns()) return step.Status();
                continue;
            case kCtlDrive:
                DriveVoltages(pCtx, s);
                // A fault noted during the battery read leads directly to the very low resistance
                // measurement, which is set up without the drive voltages.
                s.state = img.thermalFaultDetected == 1 ? kCtlLowRes : kCtlHighGain;
                continue;
            case kCtlHighGain:
                // Set before the stage starts, because a failure inside StartStage moves the state
                // to the error ending.
                s.state = kCtlAfterHighGain;
                if (StartStage(pCtx, pArg, s, kCtlChildGeneral,
                               GeneralSetup(pCtx, s, QXTL_GAIN_HIGH), &st))
                    return st;
                continue;
            case kCtlAfterHighGain:
                // With diffSat 1 and no fault the test goes to normal gain. With diffSat 1 and a
                // fault it skips that run, and kCtlAfterNormalGain then sends it on to state 7.
                s.state = AnySaturation(s) && img.thermalFaultDetected == 0 ? kCtlNormalGain
                                                                            : kCtlAfterNormalGain;
                continue;
            case kCtlNormalGain:
                s.state = kCtlAfterNormalGain;
                if (StartStage(pCtx, pArg, s, kCtlChildGeneral,
                               GeneralSetup(pCtx, s, QXTL_GAIN_NORM), &st))
                    return st;
                continue;
            case kCtlAfterNormalGain:
                // Reached with or without a normal gain run. A clear run finishes here with the
                // general results; a remaining saturation or a fault asks for the loop conditions
                // first.
                s.state =
                    !AnySaturation(s) && img.thermalFaultDetected != 1 ? kCtlFinish : kCtlLoopCond;
                continue;
            case kCtlLoopCond:
                // The answer to this request is met in kCtlLowRes, so the state moves on before it
                // is sent.
                s.state = kCtlLowRes;
                return QxGetLoopCondWrapper(pCtx);
            case kCtlLowRes: {
                // While the answer is outstanding, other events leave the state as it is. The
                // setup below therefore runs once, after the wait, and not again for each event
                // that arrives meanwhile.
                if (AwaitsLoopConditions(pCtx->pHeap) &&
                    !EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_LOOP))
                    return QXTL_STATUS_RUNNING;
                // Hands over the flags of the latest general run, which are all 0 if none ran, so
                // the stage knows why it was called.
                const QxtlStatusType setup = QxtlVeryLowResistanceVariableInit(
                    pCtx, 1, 1, img.thermalFaultDetected, s.cmSatA, s.cmSatB, s.diffSat, s.revSat,
                    QXTL_VOLTAGE_NOT_MEASURED, QXTL_VOLTAGE_NOT_MEASURED, 0.1f);
                s.state = kCtlFinish;
                if (StartStage(pCtx, pArg, s, kCtlChildLowRes, setup, &st)) return st;
                continue;
            }
            case kCtlFinish:
                return frame.Finish();
            default:
                return frame.Run();
        }
    }
}

// Prepares this test's own part of the record only; the nested test's part is set up in
// kResRunCtl, just before it starts.
QxtlStatusType Qxtl4ElementResistanceVariableInit(BrixTestContext *pCtx) {
    Res &s = ResOf(pCtx);
    ResResults &r = s.image;
    std::memset(&r, 0, sizeof r);
    for (float *f :
         {&r.rtg, &r.rrg, &r.rtr, &r.rrt, &r.vTip, &r.vRing, &r.iTip, &r.iRing, &r.iDiff})
        *f = kNotMeasured;
    s.savedErrorCode = 0;
    s.child = 0;
    pCtx->pHeap->thermalFaultDelivery = 1;
    const QxtlStatusType relays = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL);
    if (relays != QXTL_STATUS_RUNNING) return relays;
    s.state = kResEvMasks;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType Qxtl4ElementResistanceInit(BrixTestContext *pCtx) {
    const QxtlStatusType setup = Qxtl4ElementResistanceVariableInit(pCtx);
    // Stored in the nested record, where FourElementResSavedValues looks for it whichever of the
    // two tests is running.
    return StartAtTopLevel(pCtx, ReadFoundLineState(pCtx, setup, &ResOf(pCtx).ctl.foundLineState),
                           QXTL_TID_4ELE_RES);
}

QxtlStatusType Qxtl4ElementResistanceHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Res &s = ResOf(pCtx);
    FrameRun frame(kResFrame, pCtx, pArg, s.state, &s.savedErrorCode,
                   &s.image.thermalFaultDetected);

    NestedStep step = kResChildren.ForwardTaking(
        pCtx, pArg, s.child,
        [&](uint32_t which) {
            if (which == kResChildCtl) TakeCtl(pCtx, s);
        },
        [&](uint32_t) { KeepCtlError(pCtx, s); });
    if (step.Returns()) return step.Status();
    // Without a running block the completion answers a step of this test itself. Success and
    // aborted both let the loop go on, a lack of resources gets its own status, and another answer
    // ends in TestStepError. While the frame is judging, the answer is left to frame.Run().
    if (step.NoChild() && IsStepCompletion(pArg)) {
        const uint32_t status = CompletionStatus(pArg);
        if (!frame.JudgesTheAnswer()) {
            if (status == QX_TEST_STATUS_RESOURCE_NA) return QXTL_STATUS_ERROR_RESOURCE_NA;
            if (status != QX_TEST_STATUS_SUCCESS && status != QX_TEST_STATUS_ABORTED)
                return TestStepError(pCtx, status, s.image.thermalFaultDetected);
        }
    } else if (const ThermalFault thermal = ThermalFaultOf(pArg);
               step.NoChild() && thermal != ThermalFault::kNone) {
        if (thermal == ThermalFault::kCleared) return QXTL_STATUS_RUNNING;
        // The state is not changed, so the next event goes on from where the test stood.
        return QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT);
    }

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    for (;;) {
        switch (s.state) {
            case kResEvMasks:
                // Set first, since the block may be over without waiting, in which case the loop
                // continues at once with test 300.
                s.state = kResRunCtl;
                step = kResChildren.StartSetEvMasks(pCtx, pArg, s.child, kRunSetEvMasks,
                                                    frame.TopLevel());
                if (step.Returns()) return step.Status();
                continue;
            case kResRunCtl: {
                // 150 is the largest vDiffMax the range check lets through. A setup that fails,
                // such as a refused relay change, is returned before the state moves or a block is
                // started.
                const QxtlStatusType setup = Qxtl4ElementResCtlVariableInit(pCtx, 150.0f, 0);
                if (setup != QXTL_STATUS_RUNNING) return setup;
                s.state = kResFinish;
                // If test 300 fails with an error to keep, KeepCtlError replaces kResFinish with
                // the error ending; otherwise TakeCtl has filled the image by the time kResFinish
                // is reached.
                if (kResChildren.StartTaking(
                        pCtx, pArg, s.child, kResChildCtl, setup, [&] { TakeCtl(pCtx, s); },
                        [&] { KeepCtlError(pCtx, s); }, &st))
                    return st;
                continue;
            }
            case kResFinish:
                return frame.Finish();
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
