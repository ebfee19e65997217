// Test 217, the extended group test: the foreign DC and AC voltages
// checked against the batteries, then a decision tree of nested
// measurements. The general resistance measurement comes first (the very
// low resistance test after a thermal fault in it); the capacitances at
// high and then at normal gain, repeated at 300 Hz when their accuracy is
// degraded and at 10 Hz for a large capacitance or at reduced levels after
// a saturation; the susceptance last, at the frequency of the last
// capacitance step. A failed step or nested test ends the tree early: the
// test still reports what it measured, with the device's status in
// nestedErrorCode.
#include <cstring>

#include "cap_gen_scratch.h"
#include "gen_resistance_scratch.h"
#include "group_tree.h"
#include "linetest/brix_acvoltage.h"
#include "linetest/brix_blocks.h"
#include "linetest/brix_capacitance.h"
#include "linetest/brix_dcmeas.h"
#include "linetest/brix_groups.h"
#include "open_ac_voltage_scratch.h"
#include "open_dc_voltage_scratch.h"
#include "resistance_rules.h"
#include "susceptance_scratch.h"
#include "test_frame.h"
#include "very_low_res_scratch.h"

namespace {

using namespace brix;
using Results = QxtlExtGroupTestResultsType;
using Resistances = Qxtl4ElementResistanceResultsType;

// Drives a state machine whose Handler passes events to the nested test in progress, stores that
// test's results in an image when it ends, and then walks on through the states until one has to
// wait. The image, the tree's flags and the drive levels carry what one measurement found to the
// choice of the next. The nested tests share one result area and one stretch of scratch, so a
// test's results have to be taken before the next one starts. VariableInit must have filled the
// record before the Handler sees an event.
enum : uint32_t {
    kChildReadBatt = 1,
    kChildForeignDc = 2,
    kChildForeignAc = 3,
    kChildGenRes = 4,        // its resistances reported
    kChildGenResSecond = 5,  // ... kept as the second set
    kChildLowRes = 6,
    kChildCapRepeat = 7,  // a repetition: it reports the resistance flags
    kChildCap = 9,
    kChildSusceptance = 10,
};

struct Scratch {
    // The nested tests' records overlay one another at the start of the area, where a nested test
    // looks for its own. Starting one overwrites what the last one left, so a value that must
    // outlive a nested test belongs after the union.
    union {
        QxtlOpenDcVCtlScratchType foreignDc;
        QxtlOpenAcVCtlScratchType foreignAc;
        QxtlGenResistanceScratchType genRes;
        QxtlVeryLowResistanceScratchType lowRes;
        Qxtl3ElementCapGenScratchType cap;
        QxtlSusceptanceScratchType susceptance;
    } children;
    uint16_t state;
    // The number of the nested test in progress, 0 when there is none. It selects the Handler in
    // kChildRows and the branch of TakeChild that stores the results.
    uint32_t child;
    uint32_t testType;
    // freq begins as the caller's value and is overwritten with 300 or 10 by the repeated
    // capacitance steps, so a later state reads the frequency used last.
    float tolerance, vCm, vDiff, freq, measTime;  // freq: of the capacitance steps
    // Results gather here and not in the context's result area, because the nested tests write
    // their own results there.
    Results image;
    GroupTreeRun tree;
    uint32_t foundLineState;  // at top level, for the restore machine
};

// The states up to kEnd have a case in the Handler's switch; those from kErrorEnding on have none
// and go to the frame. A state is set before the step or nested test it follows is started, so
// while the test waits it names where to go on, not what is running.
enum : uint16_t {
    kMaskRead = 0,
    kPrepare = 1,
    kForeignDc = 2,
    kForeignAc = 3,
    kRegisters = 4,
    kLimits = 5,
    kGenRes = 6,
    kAfterGenRes = 7,
    kSaturated = 8,
    kCapHigh = 9,
    kAfterCapHigh = 10,
    kGenResAgain = 11,
    kAfterGenResAgain = 12,
    kCapNormal = 13,
    kAfterCapNormal = 14,
    kStillSaturated = 15,
    kGenResLow = 16,
    kAfterGenResLow = 17,
    kLowRes = 18,
    kLowResDone = 19,
    kCapReported = 20,
    kAfterCapReported = 21,
    kDegraded = 22,
    kEmi = 23,
    kCap300 = 24,
    kAfterCap300 = 25,
    kLarge = 26,
    kCap10 = 27,
    kAfterCap10 = 28,
    kReduced = 29,
    kCapReduced = 30,
    kAfterCapReduced = 31,
    kSusceptance = 32,
    kEnd = 33,
    kErrorEnding = 34,
    kErrorConclude = 35,
    kDone = 37,
    kErrorConcludeAgain = 38,
    kDoneAgain = 39,
};

// Two numbers may share one Handler: the general resistance and the capacitance tests appear
// twice, so that the number alone tells TakeChild how to store an otherwise identical run.
constexpr NestedChild kChildRows[] = {
    {kChildReadBatt, QxtlReadBattHandler},          {kChildForeignDc, QxtlOpenDcVCtlTestHandler},
    {kChildForeignAc, QxtlOpenAcVCtlTestHandler},   {kChildGenRes, QxtlGenResistanceHandler},
    {kChildGenResSecond, QxtlGenResistanceHandler}, {kChildLowRes, QxtlVeryLowResistanceHandler},
    {kChildCapRepeat, Qxtl3ElementCapGenHandler},   {kChildCap, Qxtl3ElementCapGenHandler},
    {kChildSusceptance, QxtlSusceptanceHandler},
};
constexpr NestedChildren kChildren{kChildRows};

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

// The frame is told which member holds the results and which state numbers its endings use, so a
// change to those states has to be made in the enum and not by number elsewhere.
constexpr TestFrame kFrame =
    GroupTreeFrame(QXTL_TID_EXT_GROUP_TEST, CopiesResults<Scratch, &Scratch::image>, kDone,
                   kDoneAgain, kErrorEnding, kErrorConclude, kErrorConcludeAgain);

// A second set goes into the tree and leaves the image as it was, so the resistances and voltages
// of the earlier run remain the reported ones.
void TakeGenRes(BrixTestContext *ctx, Scratch &s, bool second) {
    const auto &r = TestResults<QxtlGenResistanceResultsType>(ctx->pResults);
    Results &img = s.image;
    if (second) {
        s.tree.KeepSecond(r);
    } else {
        ReportLegs(img, r.rtg, r.rrg, r.rtr, r.rrt, r.rGnd);
        img.vTip = r.vTip, img.vRing = r.vRing;
        img.iTip = r.iTip, img.iRing = r.iRing, img.iDiff = r.iDiff;
        img.iFwd = r.iFwd, img.iRev = r.iRev;
        img.vTcm = r.vTcm, img.vRcm = r.vRcm, img.vTRfwd = r.vTRfwd, img.vTRrev = r.vTRrev;
    }
    // The flags are taken for either set, because kAfterGenResAgain chooses its way by them
    // whichever set was filled.
    s.tree.flags.TakeResistance(r);
}

// Replaces the reported resistances only by a valid run. With outOfRange at 1 and no new thermal
// fault, for example, the figures of the earlier resistance run stay in the image and the mask
// gains just the excess-low-resistance bit.
void TakeLowRes(BrixTestContext *ctx, Scratch &s) {
    const auto &r = TestResults<QxtlVeryLowResistanceResultsType>(ctx->pResults);
    Results &img = s.image;
    if (r.outOfRange == 0 && r.newThermalFaultDetected == 0) {
        ReportLegs(img, r.rtg, r.rrg, r.rtr, r.rrt, r.rGnd);
        img.vTip = r.vTipCalc, img.vRing = r.vRingCalc;
        img.iTip = r.iTip, img.iRing = r.iRing, img.iDiff = r.iDiff;
        img.iFwd = r.iFwd, img.iRev = r.iRev;
        img.vTcm = r.vTcm, img.vRcm = r.vRcm, img.vTRfwd = r.vTRfwd, img.vTRrev = r.vTRrev;
    }
    if (r.newThermalFaultDetected == 1) img.fltMask1 |= QXTL_EXT_GRT_THERMAL_FAULT;
    // Set on any run that ends with results, even when the readings above were not taken over.
    img.fltMask1 |= QXTL_EXT_GRT_EXCESS_LOW_RES;
}

// Overwrites the capacitances, impedances and AC voltages of the step before, so the image holds
// those of the last capacitance step that ended with results.
void TakeCap(BrixTestContext *ctx, Scratch &s, bool repeat) {
    const auto &r = TestResults<Qxtl3ElementCapGenResultsType>(ctx->pResults);
    Results &img = s.image;
    img.ctg = r.ctg, img.crg = r.crg, img.ctr = r.ctr;
    img.ztg = r.ztg, img.zrg = r.zrg, img.ztr = r.ztr;
    img.vtgAc = r.vtgAc, img.vrgAc = r.vrgAc;
    img.va_hh = r.va_hh, img.vb_hh = r.vb_hh, img.vab = r.vab;
    s.tree.flags.TakeCapacitance(r, repeat);
}

// Serves both ways a nested test can end: within its first call, through StartChild, or on a later
// event, through the Handler. The battery reading has nothing to store and falls to the default.
void TakeChild(BrixTestContext *ctx, Scratch &s, uint32_t child) {
    Results &img = s.image;
    switch (child) {
        case kChildForeignDc: {
            // The voltages are handed to the image in either case; a false answer only adds the
            // no-convergence bit, the one bit that kLimits lets pass.
            if (!TakeForeignDc(TestResults<QxtlOpenDcVCtlOutputType>(ctx->pResults), img))
                img.fltMask1 |= QXTL_EXT_GRT_NO_FRGN_DC_CNVRG;
            break;
        }
        case kChildForeignAc: {
            TakeForeignAc(TestResults<QxtlOpenAcVCtlOutputType>(ctx->pResults), img);
            break;
        }
        case kChildGenRes:
        case kChildGenResSecond:
            TakeGenRes(ctx, s, child == kChildGenResSecond);
            break;
        case kChildLowRes:
            TakeLowRes(ctx, s);
            break;
        case kChildCap:
        case kChildCapRepeat:
            TakeCap(ctx, s, child == kChildCapRepeat);
            break;
        case kChildSusceptance: {
            const auto &r = TestResults<QxtlSusceptanceResultsType>(ctx->pResults);
            // The admittances are stored before the flags are looked at, so they are reported
            // along with any bit set below.
            TakeAdmittances(r, img);
            if (r.thermalFaultDetected == 1) img.fltMask1 |= QXTL_EXT_GRT_THERMAL_FAULT;
            if (r.saturationDetected == 1) img.fltMask1 |= QXTL_EXT_GRT_SUS_SATURATION;
            if (r.invalidVoltageRange == 1) img.fltMask1 |= QXTL_EXT_GRT_INVALID_VOLTAGE;
            break;
        }
        default:
            break;
    }
}

// A nested test's error: its device status kept, a thermal fault in the
// mask; the test goes on to `next`.
void KeepChildError(BrixTestContext *ctx, Scratch &s, uint16_t next) {
    // The error view of the result area is read here, before another nested test can write over
    // it.
    s.image.nestedErrorCode = ctx->pResults->area.error.errorCode;
    if (ctx->pResults->area.error.thermalFaultDetected == 1)
        s.image.fltMask1 |= QXTL_EXT_GRT_THERMAL_FAULT;
    s.state = next;
}

// Starts a nested test with the event in hand (s.state names where the
// test goes on; an error of its first call goes to onError); true with
// *status when the Handler returns that.
bool StartChild(BrixTestContext *ctx, TestEventArg *arg, Scratch &s, uint32_t which,
                QxtlStatusType setup, QxtlStatusType *status, uint16_t onError = kErrorEnding) {
    // The caller must have set s.state already: when the first call fails, KeepChildError replaces
    // that state, and an assignment made after this call would undo it. On false the caller's loop
    // goes on with whatever state is then set.
    return kChildren.StartTaking(
        ctx, arg, s.child, which, setup, [&] { TakeChild(ctx, s, which); },
        [&] { KeepChildError(ctx, s, onError); }, status);
}

bool StartGenRes(BrixTestContext *ctx, TestEventArg *arg, Scratch &s, uint32_t gain,
                 uint8_t disconnect, bool second, QxtlStatusType *status) {
    // Recorded before the start, so that the flags handed to TreeThermalFault already tell that
    // the resistances were reached. The first run passes 1 for both gain and disconnect, the later
    // ones 0 for both.
    s.tree.flags.resStarted = 1;
    return StartChild(ctx, arg, s, second ? kChildGenResSecond : kChildGenRes,
                      QxtlGenResVariableInit(ctx, 0.0f, 0.0f, 0.0f, QXTL_VOLTAGE_MODE_AUTO, gain,
                                             0.1f, 0.06f, QXTL_BATT_HIGH, 1, disconnect, 1, 1),
                      status);
}

bool StartLowRes(BrixTestContext *ctx, TestEventArg *arg, Scratch &s, QxtlStatusType *status) {
    // Hands over the thermal and saturation flags of the resistance run together with the foreign
    // DC voltages, so both must have been taken into the record before. An error in the first call
    // leads to kEnd, whereas one on a later event takes the Handler's route to kErrorEnding.
    const GroupTreeFlags &f = s.tree.flags;
    return StartChild(ctx, arg, s, kChildLowRes,
                      QxtlVeryLowResistanceVariableInit(ctx, 1, 1, f.resThermal, f.resCmSatA,
                                                        f.resCmSatB, f.resDiffSat, f.resRevSat,
                                                        s.image.vTipDc, s.image.vRingDc, 0.1f),
                      status, kEnd);
}

// A capacitance step at the test's frequency and drive levels, on the
// resistances given.
bool StartCap(BrixTestContext *ctx, TestEventArg *arg, Scratch &s, uint32_t gainMode,
              const Resistances &res, bool repeat, QxtlStatusType *status) {
    // Only gain modes 0 (normal) and 1 (high) exist here. Another value is refused before the
    // record changes, and the true return makes the Handler give back the error.
    if (gainMode > 1) {
        *status = QXTL_STATUS_ERROR_INVALID_ARG;
        return true;
    }
    // The reported frequency follows the step being started, so after several steps it is that of
    // the last.
    s.image.freq = s.freq;
    s.tree.flags.capStarted = 1;
    // repeat changes only the number the run is kept under, and so how its flags are read; the
    // measurement gets the same arguments either way.
    return StartChild(
        ctx, arg, s, repeat ? kChildCapRepeat : kChildCap,
        Qxtl3ElementCapGenVariableInit(ctx, nullptr, &res, s.tree.cmCap, s.tree.diffCap, 0.2f,
                                       0.06f, s.freq, gainMode, 1, 0),
        status);
}

}  // namespace

namespace brix {

// The channel mask register as the foreign DC or AC block found it, and
// the line state the test found (the blocks end with the line
// disconnected).
RestoreSources ExtGroupTestSavedValues(BrixTestContext *ctx) {
    Scratch &s = ScratchOf(ctx);
    // The two foreign records share the union, so s.child has to tell which of them, if either,
    // holds saved values at this moment.
    RestoreSources src = ForeignBlockSaved(s.child, kChildForeignDc, s.children.foreignDc,
                                           kChildForeignAc, s.children.foreignAc);
    NameFoundLineState(&src, s.foundLineState);
    return src;
}

}  // namespace brix

extern "C" {

// Prepares the whole record except foundLineState, which Init fills afterwards.
QxtlStatusType QxtlExtGroupTestVariableInit(BrixTestContext *pCtx, uint32_t testType,
                                            float tolerance, float vCm, float vDiff, float freq,
                                            float measTime) {
    // Checked before anything is written, so refused input leaves the record untouched.
    if (!GroupTreeInputValid(testType, vCm, vDiff, freq, measTime, 0.0f))
        return QXTL_STATUS_ERROR_INVALID_ARG;
    Scratch &s = ScratchOf(pCtx);
    s.testType = testType, s.tolerance = tolerance, s.vCm = vCm, s.vDiff = vDiff;
    s.freq = freq, s.measTime = measTime;
    Results &r = s.image;
    // Clears the masks, the error code and freq, which the list below does not name; freq
    // therefore reads 0 until a capacitance or susceptance step sets it.
    std::memset(&r, 0, sizeof r);
    // A quantity the tree never reaches must not read as a measured zero. The list is kept by
    // hand: a float result added to the structure but not here would be reported as 0 when its
    // step was skipped.
    for (float *f : {&r.vTipDc, &r.vRingDc, &r.vDiffDc, &r.vTipAc, &r.vRingAc, &r.vDiffAc, &r.ztg,
                     &r.zrg,    &r.ztr,     &r.vtgAc,   &r.vrgAc,  &r.rtg,     &r.rrg,     &r.rtr,
                     &r.rrt,    &r.vTip,    &r.vRing,   &r.iTip,   &r.iRing,   &r.iDiff,   &r.iFwd,
                     &r.iRev,   &r.vTcm,    &r.vRcm,    &r.vTRfwd, &r.vTRrev,  &r.va_hh,   &r.vb_hh,
                     &r.vab,    &r.gtg,     &r.grg,     &r.gtr,    &r.btg,     &r.brg,     &r.btr})
        *f = kNotMeasured;
    r.ctg = r.crg = r.ctr = QXTL_CAP_NA;
    // A fresh value drops the flags, gain and levels of an earlier run, which would otherwise
    // steer this one.
    s.tree = GroupTreeRun{};
    s.child = 0;
    s.state = kMaskRead;
    // Stays on while the tree runs; kEnd turns it off again.
    pCtx->pHeap->thermalFaultDelivery = 1;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxtlExtGroupTestInit(BrixTestContext *pCtx) {
    const auto &in = *static_cast<const QxtlExtGroupTestInputType *>(pCtx->pInputs);
    const QxtlStatusType setup = QxtlExtGroupTestVariableInit(
        pCtx, in.testType, in.tolerance, in.vCm, in.vDiff, in.freq, in.measTime);
    // The line state is read while the line is still as the caller left it. A failure returns
    // before runningTestId names this test and before the first request is sent.
    const QxtlStatusType st = ReadFoundLineState(pCtx, setup, &ScratchOf(pCtx).foundLineState);
    if (st != QXTL_STATUS_RUNNING) return st;
    pCtx->pHeap->runningTestId = QXTL_TID_EXT_GROUP_TEST;
    // The response to this request is the event that kMaskRead waits for.
    return GetEventMaskWrapper(pCtx, 1);
}

QxtlStatusType QxtlExtGroupTestHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    FrameRun frame(kFrame, pCtx, pArg, s.state, &s.image.nestedErrorCode);

    // A nested test in progress gets the event first. When it ends here its results or its error
    // are already in the image as the loop below starts, and the same event carries the tree on.
    NestedStep step = kChildren.ForwardTaking(
        pCtx, pArg, s.child, [&](uint32_t which) { TakeChild(pCtx, s, which); },
        [&](uint32_t) { KeepChildError(pCtx, s, kErrorEnding); });
    if (step.Returns()) return step.Status();
    QxtlStatusType st = QXTL_STATUS_RUNNING;
    // Only without a nested test is the event this test's own to screen; otherwise a thermal fault
    // or a refused step is the nested test's to deal with.
    if (step.NoChild()) {
        if (const ThermalFault thermal = ThermalFaultOf(pArg); thermal != ThermalFault::kNone) {
            // During the resistances the very low resistance test follows,
            // during the capacitances the repetition at reduced levels;
            // later the tree ends.
            if (thermal == ThermalFault::kCleared) return QXTL_STATUS_RUNNING;
            return TreeThermalFault(pCtx, s.tree.flags, s.state, {kAfterGenRes, kCapReduced, kEnd},
                                    s.image.fltMask1, QXTL_EXT_GRT_THERMAL_FAULT);
        } else if (IsStepCompletion(pArg) && !frame.JudgesTheAnswer() &&
                   !StatusIn(CompletionStatus(pArg), kGroupTreeAccepted)) {
            // A step of the test's own refused: the tree ends with what it
            // has.
            s.image.nestedErrorCode = CompletionStatus(pArg);
            // The loop below runs kEnd with this same event, so no further completion is awaited.
            s.state = kEnd;
        }
    }

    // In the tree's states a continue runs the next state with the event in hand, and a return
    // waits for the next event. The resistances are rebuilt on each pass, so a capacitance step
    // gets those a nested test has stored only a moment ago.
    for (;;) {
        // The resistances as reported so far, for the capacitance steps.
        const Resistances reported = ReportedResistances(s.image);
        switch (s.state) {
            case kMaskRead:
                if (!EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION))
                    return QXTL_STATUS_RUNNING;
                if ((st = QxEventEnableWrapper(pCtx, pArg)) != QXTL_STATUS_RUNNING) return st;
                s.state = kPrepare;
                continue;
            case kPrepare:
                // Set before sending, so that the completion of the prepare step finds kForeignDc.
                s.state = kForeignDc;
                return SendPrepare(pCtx, 1);
            case kForeignDc: {
                const ForeignDcMode m = ForeignDcModeOf(s.testType);
                s.state = kForeignAc;
                if (StartChild(pCtx, pArg, s, kChildForeignDc,
                               QxtlOpenDcVCtlVariableInit(pCtx, m.mode, s.tolerance,
                                                          m.settleSamples, 400, 799),
                               &st))
                    return st;
                continue;
            }
            case kForeignAc:
                s.state = kRegisters;
                (void)QxtlOpenAcVCtlVariableInit(pCtx, 0, 0, 1600, 799, 1024);
                if (StartChild(pCtx, pArg, s, kChildForeignAc, QXTL_STATUS_RUNNING, &st)) return st;
                continue;
            case kRegisters:
                s.state = kLimits;
                // Started without StartChild, as this reading puts nothing in the image.
                step = kChildren.StartReadBatt(pCtx, pArg, s.child, kChildReadBatt);
                if (step.Returns()) return step.Status();
                continue;
            case kLimits: {
                Results &img = s.image;
                const GroupLimits g = GroupTreeLimits(pCtx->pHeap, img.vTipDc, img.vRingDc,
                                                      img.vTipAc, img.vRingAc, s.vCm, s.vDiff);
                if (g.tipDc) img.fltMask1 |= QXTL_EXT_GRT_EXCESS_TIP_DCV;
                if (g.ringDc) img.fltMask1 |= QXTL_EXT_GRT_EXCESS_RING_DCV;
                if (g.tipAc) img.fltMask1 |= QXTL_EXT_GRT_EXCESS_TIP_ACV;
                if (g.ringAc) img.fltMask1 |= QXTL_EXT_GRT_EXCESS_RING_ACV;
                // Taken before the way is chosen, because the capacitance and susceptance steps
                // draw their drive levels from the tree.
                s.tree.TakeLevels(g);
                // A foreign DC reading that did not converge is reported but does not stop the
                // test. With only that bit set the masked value is 0 and kGenRes follows; with the
                // tip DC bit as well it is not 0, and the tree ends.
                const bool fault = (img.fltMask1 & ~uint32_t{QXTL_EXT_GRT_NO_FRGN_DC_CNVRG}) != 0;
                s.state = fault ? kEnd : kGenRes;
                continue;
            }
            case kGenRes:
                if ((st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL)) != QXTL_STATUS_RUNNING)
                    return st;
                s.tree.gain = 1;
                s.state = kAfterGenRes;
                if (StartGenRes(pCtx, pArg, s, 1, 1, false, &st)) return st;
                continue;
            case kAfterGenRes:
                // Only a thermal fault is judged here; saturation waits for kSaturated. With the
                // flag set, the very low resistance test is the last measurement.
                if (s.tree.flags.resThermal == 0) {
                    s.state = kSaturated;
                    continue;
                }
                s.state = kEnd;
                if (StartLowRes(pCtx, pArg, s, &st)) return st;
                continue;
            case kSaturated:
                // A saturated run skips the high-gain capacitances. The flags are unchanged when
                // kStillSaturated tests them again, so it goes straight on to kGenResLow and
                // measures the resistances at gain 0.
                s.state = s.tree.flags.AnyResistanceSaturation() ? kStillSaturated : kCapHigh;
                continue;
            case kCapHigh:
                s.tree.gain = 1;
                s.state = kAfterCapHigh;
                if (StartCap(pCtx, pArg, s, 1, reported, false, &st)) return st;
                continue;
            case kAfterCapHigh:
                s.state = s.tree.flags.RepeatsResistances() ? kGenResAgain : kStillSaturated;
                continue;
            case kGenResAgain:
                // After an excessive induction the run's resistances are
                // reported; otherwise they are kept apart for the
                // capacitances at normal gain.
                s.state = kAfterGenResAgain;
                if (StartGenRes(pCtx, pArg, s, 0, 0, s.tree.flags.capExcessAcInduction == 0, &st))
                    return st;
                continue;
            case kAfterGenResAgain:
                // Any flag left after the run at gain 0, not just saturation, gives up the
                // capacitances for the very low resistance test.
                s.state = s.tree.flags.AnyResistanceFlag() ? kLowRes : kCapNormal;
                continue;
            case kCapNormal:
                s.tree.gain = 0;
                s.state = kAfterCapNormal;
                if (StartCap(pCtx, pArg, s, 0, s.tree.AtNormalGain(reported), false, &st))
                    return st;
                continue;
            case kAfterCapNormal:
            case kAfterCapReported:
                if (s.tree.flags.capExcessAcInduction == 1) {
                    s.image.fltMask1 |= QXTL_EXT_GRT_EXCESS_AC_INDCTN;
                    s.state = kEnd;
                } else {
                    // The two states differ only in where they go on. The way through kCapReported
                    // has already repeated the resistances in kGenResLow, so it need not ask about
                    // saturation again.
                    s.state = s.state == kAfterCapNormal ? kStillSaturated : kDegraded;
                }
                continue;
            case kStillSaturated:
                s.state = s.tree.flags.AnyResistanceSaturation() ? kGenResLow : kDegraded;
                continue;
            case kGenResLow:
                s.state = kAfterGenResLow;
                if (StartGenRes(pCtx, pArg, s, 0, 0, false, &st)) return st;
                continue;
            case kAfterGenResLow:
                s.state = s.tree.flags.AnyResistanceFlag() ? kLowRes : kCapReported;
                continue;
            case kLowRes:
                s.state = kLowResDone;
                if (StartLowRes(pCtx, pArg, s, &st)) return st;
                continue;
            case kLowResDone:
                // A capacitance step may have run before this state is reached, and it rested on
                // resistances that have since been flagged. The way from kAfterGenRes needs no
                // such reset, since no capacitance has been measured by then.
                s.image.ctg = s.image.crg = s.image.ctr = QXTL_CAP_NA;
                s.state = kEnd;
                continue;
            case kCapReported:
                // The gain is kept in the tree because a 300 Hz repetition has to run at the gain
                // of the step it repeats.
                s.tree.gain = 0;
                s.state = kAfterCapReported;
                if (StartCap(pCtx, pArg, s, 0, reported, false, &st)) return st;
                continue;
            case kDegraded:
                // The 300 Hz repetition is for a degraded result without other flags. When a
                // capacitance flag is set, capDegraded is passed over here, and kLarge and
                // kReduced lead on to the repetition at reduced levels.
                s.state =
                    !s.tree.flags.AnyCapacitanceFlag() && s.tree.flags.capDegraded ? kEmi : kLarge;
                continue;
            case kEmi:
                // The EMI capacitances the 300 Hz step takes out, to be
                // replaced by those of the frequency the others ran at.
                s.tree.SaveEmiOf300HzStep(*pCtx->pCalCoeffs);
                s.state = kCap300;
                continue;
            case kCap300: {
                // This step does not go through StartCap, because it drives fixed levels of 3.0 in
                // place of the tree's and passes other constants. It therefore has to make the
                // gain check, report the frequency and set capStarted itself.
                if (s.tree.gain > 1) return QXTL_STATUS_ERROR_INVALID_ARG;
                // Overwrites the caller's frequency for good: unless a 10 Hz step follows, the
                // susceptance runs at 300 Hz too.
                s.freq = 300.0f;
                s.image.freq = 300.0f;
                s.tree.flags.capStarted = 1;
                s.state = kAfterCap300;
                if (StartChild(
                        pCtx, pArg, s, kChildCapRepeat,
                        Qxtl3ElementCapGenVariableInit(pCtx, nullptr, &reported, 3.0f, 3.0f, 0.1f,
                                                       0.06f, 300.0f, s.tree.gain, 0, 0),
                        &st))
                    return st;
                continue;
            }
            case kAfterCap300:
                // Relies on what kEmi saved, and comes before kLarge so that the size of the
                // capacitances is judged on the adjusted figures.
                s.tree.EmiBack(*pCtx->pCalCoeffs, s.image);
                // A result still degraded at 300 Hz is reported with its bit, and the susceptance
                // is left out.
                if (s.tree.flags.capDegraded == 1) {
                    s.image.fltMask1 |= QXTL_EXT_GRT_DEGRADED_CAP_ACCURACY;
                    s.state = kEnd;
                } else {
                    s.state = kLarge;
                }
                continue;
            case kLarge:
                // Size counts only when no flag puts the figures in doubt. Without a flag and
                // without a large capacitance, kReduced is merely passed through on the way to
                // kSusceptance.
                s.state = !s.tree.flags.AnyCapacitanceFlag() && LargeCapacitance(s.image)
                              ? kCap10
                              : kReduced;
                continue;
            case kCap10:
                s.freq = 10.0f;
                s.state = kAfterCap10;
                if (StartCap(pCtx, pArg, s, 0, reported, true, &st)) return st;
                continue;
            case kAfterCap10:
                // There is no further frequency to fall back on, so a degraded result at 10 Hz
                // ends the tree.
                if (s.tree.flags.capDegraded == 1) {
                    s.image.fltMask1 |= QXTL_EXT_GRT_DEGRADED_CAP_ACCURACY;
                    s.state = kEnd;
                } else {
                    s.state = kSusceptance;
                }
                continue;
            case kReduced:
                s.state = s.tree.flags.AnyCapacitanceFlag() ? kCapReduced : kSusceptance;
                continue;
            case kCapReduced:
                // Entered from kReduced or directly after a thermal fault during the capacitances.
                // The levels must be lowered first, since StartCap reads them from the tree as it
                // sets up the run.
                s.tree.ReduceLevels();
                s.freq = 10.0f;
                s.state = kAfterCapReduced;
                if (StartCap(pCtx, pArg, s, 0, reported, true, &st)) return st;
                continue;
            case kAfterCapReduced:
                // A repeated capacitance run reports its flags through those of the resistances,
                // so resThermal here tells of a fault in the repetition. Both bits may be set, and
                // either one leaves out the susceptance.
                if (s.tree.flags.resThermal == 1) s.image.fltMask1 |= QXTL_EXT_GRT_THERMAL_FAULT;
                if (s.tree.flags.capDegraded == 1)
                    s.image.fltMask1 |= QXTL_EXT_GRT_DEGRADED_CAP_ACCURACY;
                s.state = s.tree.flags.resThermal == 1 || s.tree.flags.capDegraded == 1
                              ? kEnd
                              : kSusceptance;
                continue;
            case kSusceptance: {
                // Reports the frequency the susceptance will use: 10 after a large capacitance or
                // reduced levels, 300 after the degraded repetition alone, otherwise the caller's.
                s.image.freq = s.freq;
                s.state = kEnd;
                const QxtlStatusType setup = QxtlSusceptanceInitNested(
                    pCtx, s.tree.cmSus, s.tree.diffSus, s.measTime, s.freq, 0);
                // The bit names the cause in the results; it is set first because StartChild is
                // given the failed setup and may leave the Handler.
                if (setup == QXTL_STATUS_ERROR_INVALID_ARG)
                    s.image.fltMask1 |= QXTL_EXT_GRT_INVALID_FREQ_TIME_COMBO;
                if (StartChild(pCtx, pArg, s, kChildSusceptance, setup, &st)) return st;
                continue;
            }
            case kEnd:
                // Has to come before Finish, whose status leaves the Handler at once.
                pCtx->pHeap->thermalFaultDelivery = 0;
                return frame.Finish();
            default:
                // The frame's own states arrive here, from kErrorEnding to the done states.
                return frame.Run();
        }
    }
}

}  // extern "C"
