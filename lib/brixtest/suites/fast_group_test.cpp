// Test 218, the fast group test: the extended group test's tree at 80 Hz
// (10 Hz when asked for), with the loop's own conditions on the way: a
// resistance below 3 kohm between the leads is checked for a receiver off
// hook and then measured as the DC loop; a clean line is classified for a
// master socket, and its admittances, an electronic ringer's signature and
// the ringers' capacitance are measured last. Faults found on the way end
// the tree early and show in the two masks; the classification of the
// pair is ppaStatus. A failed step or nested test ends the tree with what
// it measured and the device's status in nestedErrorCode.
#include <cmath>
#include <cstring>

#include "cap_gen_scratch.h"
#include "dc_loop_res_scratch.h"
#include "e_ringer_det_scratch.h"
#include "gen_resistance_scratch.h"
#include "group_tree.h"
#include "linetest/brix_acvoltage.h"
#include "linetest/brix_blocks.h"
#include "linetest/brix_capacitance.h"
#include "linetest/brix_dcmeas.h"
#include "linetest/brix_detect.h"
#include "linetest/brix_groups.h"
#include "linetest/brix_ren.h"
#include "master_socket_scratch.h"
#include "open_ac_voltage_scratch.h"
#include "open_dc_voltage_scratch.h"
#include "ren_scratch.h"
#include "resistance_rules.h"
#include "series_rc.h"
#include "susceptance_scratch.h"
#include "test_frame.h"
#include "very_low_res_scratch.h"

namespace {

using namespace brix;
using Results = QxtlFastGroupTestResultsType;
using Resistances = Qxtl4ElementResistanceResultsType;

// These numbers tell TakeChild where a finished test's values go, so one handler can serve two
// numbers: kChildGenRes fills the reported resistances while kChildGenResSecond is kept aside, and
// kChildCapRepeat tells the flags that the capacitance is a repetition.
enum : uint32_t {
    kChildReadBatt = 1,
    kChildForeignDc = 2,
    kChildForeignAc = 3,
    kChildGenRes = 4,
    kChildGenResSecond = 5,
    kChildLowRes = 6,
    kChildOffHook = 7,
    kChildDcLoop = 8,
    kChildCapRepeat = 10,
    kChildCap = 11,
    kChildSusceptance = 13,
    kChildRinger = 14,
    kChildRen = 15,
};

// State that must outlive a single handler call. Nested tests leave their answers in
// ctx->pResults, where the next one writes its own, so the values are gathered in image and go out
// when the test ends.
struct Scratch {
    // One nested test runs at a time, so their scratches share storage. A member is meaningful
    // only while s.child still names its test; FastGroupTestSavedValues depends on that.
    union {
        QxtlOpenDcVCtlScratchType foreignDc;
        QxtlOpenAcVCtlScratchType foreignAc;
        QxtlGenResistanceScratchType genRes;
        QxtlVeryLowResistanceScratchType lowRes;
        QxtlReceiverOffHookScratchType offHook;
        Qxtl3ElementCapGenScratchType cap;
        QxtlExtMSocketScratchType socket;
        QxtlSusceptanceScratchType susceptance;
        QxtlEleRingerDetScratchType ringer;
        QxtlRenScratchType ren;
    } children;
    // The state to go on with. It is set to the follow-up before a nested test is started, so a
    // test that ends within its first call and one that ends on a later event continue at the same
    // place.
    uint16_t state;
    uint32_t child;
    uint32_t testType;
    float tolerance, vCm, vDiff, freq, measTime;
    // The caller's buffer, kept as a bare pointer and handed to the ringer detection near the end
    // of the tree, so it has to stay valid until the test is over.
    int16_t *captureBuf;
    Results image;
    GroupTreeRun tree;
    uint32_t foundLineState;  // at top level, for the restore machine
};

// States up to kEnd, and kMaskBack, are cases of the handler's switch. The error and done states
// are given to kFrame and reach frame.Run() through the default branch, so a new state of the tree
// needs a case of its own.
enum : uint16_t {
    kMaskRead = 0,
    kPrepare = 1,
    kForeignDc = 2,
    kForeignAc = 3,
    kRegisters = 4,
    kLimits = 5,
    kGenRes = 6,
    kAfterGenRes = 7,
    kLowLegs = 8,
    kOffHookLow = 9,
    kAfterOffHookLow = 10,
    kLowResEnd = 11,
    kSaturated = 12,
    kCapHigh = 13,
    kAfterCapHigh = 14,
    kGenResAgain = 15,
    kAfterGenResAgain = 16,
    kCapNormal = 17,
    kAfterCapNormal = 18,
    kStillSaturated = 19,
    kGenResLow = 20,
    kAfterGenResLow = 21,
    kLowRes = 22,
    kLowResDone = 23,
    kCapReported = 24,
    kAfterCapReported = 25,
    kLoop = 26,
    kOffHook = 27,
    kAfterOffHook = 28,
    kOffHookEnd = 29,
    kSocket = 30,
    kDegraded = 31,
    kEmi = 32,
    kCap300 = 33,
    kAfterCap300 = 34,
    kLarge = 35,
    kCap10 = 36,
    kAfterCap10 = 37,
    kReduced = 38,
    kCapReduced = 39,
    kAfterCapReduced = 40,
    kDiffCurrent = 41,
    kSusceptance = 42,
    kRinger = 43,
    kRen = 44,
    kDegradedEnd = 45,
    kEnd = 46,
    kErrorEnding = 47,
    kErrorConclude = 48,
    kMaskBack = 49,  // a refused step of its own before the device was prepared
    kDone = 50,
    kErrorConcludeAgain = 51,
    kDoneAgain = 52,
};

// Which handler gets the events of which nested test. A number that StartChild is called with
// needs its row here; the doubled handlers differ in how TakeChild files their results.
constexpr NestedChild kChildRows[] = {
    {kChildReadBatt, QxtlReadBattHandler},
    {kChildForeignDc, QxtlOpenDcVCtlTestHandler},
    {kChildForeignAc, QxtlOpenAcVCtlTestHandler},
    {kChildGenRes, QxtlGenResistanceHandler},
    {kChildGenResSecond, QxtlGenResistanceHandler},
    {kChildLowRes, QxtlVeryLowResistanceHandler},
    {kChildOffHook, QxtlReceiverOffHookHandler},
    {kChildDcLoop, QxtlDcLoopResHandler},
    {kChildCapRepeat, Qxtl3ElementCapGenHandler},
    {kChildCap, Qxtl3ElementCapGenHandler},
    {kChildSusceptance, QxtlSusceptanceHandler},
    {kChildRinger, QxtlEleRingerDetHandler},
    {kChildRen, QxtlRenHandler},
};
constexpr NestedChildren kChildren{kChildRows};

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

// Ties the shared group tree ending to this test: the image is what gets copied out, and the
// states named here are the ones the frame drives instead of the switch.
constexpr TestFrame kFrame =
    GroupTreeFrame(QXTL_TID_FAST_GROUP_TEST, CopiesResults<Scratch, &Scratch::image>, kDone,
                   kDoneAgain, kErrorEnding, kErrorConclude, kErrorConcludeAgain);

// ppaStatus before the pair is classified.
constexpr uint32_t kNotClassified = 255;

// A second measurement leaves the reported legs and DC currents alone and goes to the tree, where
// AtNormalGain can combine it with them for the capacitance step at normal gain.
void TakeGenRes(BrixTestContext *ctx, Scratch &s, bool second) {
    const auto &r = TestResults<QxtlGenResistanceResultsType>(ctx->pResults);
    Results &img = s.image;
    if (second) {
        s.tree.KeepSecond(r);
    } else {
        ReportLegs(img, r.rtg, r.rrg, r.rtr, r.rrt, r.rGnd);
        img.iTipDc = r.iTip, img.iRingDc = r.iRing, img.iDiffDc = r.iDiff;
    }
    // Done for both kinds, because the branches after a repeated measurement ask the same flags
    // whether the resistances can be used.
    s.tree.flags.TakeResistance(r);
}

// The legs are overwritten only by a result that is in range and free of a thermal fault;
// otherwise the image keeps what the general resistance test reported. The low resistance bit is
// set either way, since merely getting here means that the general test could not cope with the
// line.
void TakeLowRes(BrixTestContext *ctx, Scratch &s) {
    const auto &r = TestResults<QxtlVeryLowResistanceResultsType>(ctx->pResults);
    Results &img = s.image;
    if (r.outOfRange == 0 && r.newThermalFaultDetected == 0) {
        ReportLegs(img, r.rtg, r.rrg, r.rtr, r.rrt, r.rGnd);
        img.iTipDc = r.iTip, img.iRingDc = r.iRing, img.iDiffDc = r.iDiff;
    }
    if (r.newThermalFaultDetected == 1) img.fltMask1 |= QXTL_FAST_GRT_THERMAL_FAULT;
    img.iTipAc = img.iRingAc = img.iDiffAc = kNotMeasured;
    img.fltMask1 |= QXTL_FAST_GRT_EXCESS_LOW_RES;
}

// The differential AC current is reset with each capacitance result, because AcDiffCurrent derives
// it from ctg and crg. It has to be computed again after the last capacitance step, which
// kDiffCurrent and kDegradedEnd do.
void TakeCap(BrixTestContext *ctx, Scratch &s, bool repetition) {
    const auto &r = TestResults<Qxtl3ElementCapGenResultsType>(ctx->pResults);
    Results &img = s.image;
    img.ctg = r.ctg, img.crg = r.crg, img.ctr = r.ctr;
    img.iTipAc = r.iTipInduced, img.iRingAc = r.iRingInduced, img.iDiffAc = kNotMeasured;
    s.tree.flags.TakeCapacitance(r, repetition);
}

// Without an electronic ringer's signature: the series resistance and
// capacitance of the tip-ring admittance at the susceptance's frequency.
void TakeRinger(BrixTestContext *ctx, Scratch &s) {
    const auto &r = TestResults<QxtlEleRingerDetResultsType>(ctx->pResults);
    Results &img = s.image;
    if (r.invalidSignature == 0) {
        img.rab = r.rab, img.cab = r.cab, img.zenerVoltage = r.zenerVoltage;
        return;
    }
    img.fltMask2 |= QXTL_FAST_GRT_SIGNATURE_NOT_DETECTED;
    img.zenerVoltage = 0.0f;
    // Uses gtr and btr as the susceptance test left them, so that test must have been taken first
    // and img.freq must still be the frequency it ran at.
    const SeriesRc rc = SeriesRcFromAdmittance(img.gtr, img.btr, img.freq);
    img.rab = rc.r, img.cab = rc.c;
}

// Moves a finished test's results from ctx->pResults into the image. It is called from StartChild
// when the test ends at once and from the handler's ForwardTaking when it ends on a later event,
// and must run before another test reuses pResults.
void TakeChild(BrixTestContext *ctx, Scratch &s, uint32_t child) {
    Results &img = s.image;
    switch (child) {
        // Missing convergence is only noted: kLimits leaves this bit out when it decides whether
        // the tree has to stop.
        case kChildForeignDc: {
            if (!TakeForeignDc(TestResults<QxtlOpenDcVCtlOutputType>(ctx->pResults), img))
                img.fltMask2 |= QXTL_FAST_GRT_NO_FRGN_DC_CNVRG;
            break;
        }
        case kChildForeignAc: {
            const auto &r = TestResults<QxtlOpenAcVCtlOutputType>(ctx->pResults);
            TakeForeignAc(r, img);
            if (r.tipSaturated) img.fltMask1 |= QXTL_FAST_GRT_CLIPPED_TIP_ACV;
            if (r.ringSaturated) img.fltMask1 |= QXTL_FAST_GRT_CLIPPED_RING_ACV;
            if (r.diffSaturated) img.fltMask1 |= QXTL_FAST_GRT_CLIPPED_DIFF_ACV;
            break;
        }
        case kChildGenRes:
        case kChildGenResSecond:
            TakeGenRes(ctx, s, child == kChildGenResSecond);
            break;
        case kChildLowRes:
            TakeLowRes(ctx, s);
            break;
        case kChildOffHook:
            img.receiverOffHook =
                TestResults<QxtlReceiverOffHookResultsType>(ctx->pResults).receiverOffHook;
            break;
        case kChildDcLoop:
            // The loop has one resistance whichever way the current flows, so it replaces both
            // tip-ring directions measured earlier.
            img.rtr = img.rrt = TestResults<QxtlDcLoopResResultsType>(ctx->pResults).rLoop;
            break;
        case kChildCap:
        case kChildCapRepeat:
            TakeCap(ctx, s, child == kChildCapRepeat);
            break;
        case kChildSusceptance: {
            const auto &r = TestResults<QxtlSusceptanceResultsType>(ctx->pResults);
            TakeAdmittances(r, img);
            if (r.thermalFaultDetected == 1) img.fltMask1 |= QXTL_FAST_GRT_THERMAL_FAULT;
            if (r.saturationDetected == 1) img.fltMask1 |= QXTL_FAST_GRT_SUS_SATURATION;
            if (r.invalidVoltageRange == 1) img.fltMask2 |= QXTL_FAST_GRT_INVALID_VOLTAGE;
            break;
        }
        case kChildRinger:
            TakeRinger(ctx, s);
            break;
        case kChildRen: {
            const auto &r = TestResults<QxtlRenResultsType>(ctx->pResults);
            img.measuredCap = r.measuredCap;
            if (r.degradedByCmc == 1) img.fltMask2 |= QXTL_FAST_GRT_DEGRADED_REN;
            break;
        }
        // Reading the battery registers has nothing to put into the image.
        default:
            break;
    }
}

// A nested test's error: its device status kept, a thermal fault in the
// mask (the ringer detection and the REN test also mark what they could
// not tell); the test goes on to `next`.
void KeepChildError(BrixTestContext *ctx, Scratch &s, uint32_t child, uint16_t next) {
    Results &img = s.image;
    img.nestedErrorCode = ctx->pResults->area.error.errorCode;
    if (ctx->pResults->area.error.thermalFaultDetected == 1)
        img.fltMask1 |= QXTL_FAST_GRT_THERMAL_FAULT;
    // Without these two marks a failed detection would look in the masks like a test that had
    // simply not been reached.
    if (child == kChildRinger) img.fltMask2 |= QXTL_FAST_GRT_SIGNATURE_NOT_DETECTED;
    if (child == kChildRen) img.fltMask2 |= QXTL_FAST_GRT_DEGRADED_REN;
    s.state = next;
}

// Returns true when the handler must return *status and wait, false when the nested test is
// already over and the loop can go on. Set s.state before the call: on an error KeepChildError
// replaces it with onError, and an assignment made afterwards would lose that.
bool StartChild(BrixTestContext *ctx, TestEventArg *arg, Scratch &s, uint32_t which,
                QxtlStatusType setup, QxtlStatusType *status, uint16_t onError = kErrorEnding) {
    return kChildren.StartTaking(
        ctx, arg, s.child, which, setup, [&] { TakeChild(ctx, s, which); },
        [&] { KeepChildError(ctx, s, which, onError); }, status);
}

// `second` picks the child number and with it the place of the results: false overwrites the
// reported resistances, true keeps them and stores the new ones in the tree.
bool StartGenRes(BrixTestContext *ctx, TestEventArg *arg, Scratch &s, uint32_t gain,
                 uint8_t disconnect, bool second, QxtlStatusType *status) {
    // Set before the start, because a thermal fault can arrive while the measurement runs and
    // TreeThermalFault is given these flags to choose the way on.
    s.tree.flags.resStarted = 1;
    return StartChild(ctx, arg, s, second ? kChildGenResSecond : kChildGenRes,
                      QxtlGenResVariableInit(ctx, 0.0f, 0.0f, 0.0f, QXTL_VOLTAGE_MODE_AUTO, gain,
                                             0.05f, 0.06f, QXTL_BATT_HIGH, 1, disconnect, 1, 0),
                      status);
}

// The very low resistance test; an error of its first call goes on at
// once to onError.
bool StartLowRes(BrixTestContext *ctx, TestEventArg *arg, Scratch &s, uint16_t onError,
                 QxtlStatusType *status) {
    // The flags tell the test why the general measurement failed, and the open-circuit DC voltages
    // come from the foreign DC step, so both must have been taken before. The onError state covers
    // the first call alone; an error on a later event goes to kErrorEnding through the handler's
    // ForwardTaking.
    const GroupTreeFlags &f = s.tree.flags;
    return StartChild(ctx, arg, s, kChildLowRes,
                      QxtlVeryLowResistanceVariableInit(ctx, 1, 1, f.resThermal, f.resCmSatA,
                                                        f.resCmSatB, f.resDiffSat, f.resRevSat,
                                                        s.image.vTipDc, s.image.vRingDc, 0.05f),
                      status, onError);
}

// A capacitance step at 10 Hz for 0.1 s when f is 10, else at 80 Hz for
// 0.05 s, at the tree's drive levels, on the resistances given.
bool StartCap(BrixTestContext *ctx, TestEventArg *arg, Scratch &s, uint32_t gainMode,
              const Resistances &res, float f, bool repetition, uint8_t senseV,
              QxtlStatusType *status) {
    // Returning true makes the caller return the error status at once, without a nested test
    // having been started.
    if (gainMode > 1) {
        *status = QXTL_STATUS_ERROR_INVALID_ARG;
        return true;
    }
    // The exact comparison works because the tree itself assigns 10.0f when it changes to the low
    // frequency. The times hold whole periods: 0.1 s is one period at 10 Hz, 0.05 s is four at 80
    // Hz.
    const bool at10 = f == 10.0f;
    s.tree.flags.capStarted = 1;
    return StartChild(ctx, arg, s, repetition ? kChildCapRepeat : kChildCap,
                      Qxtl3ElementCapGenVariableInit(ctx, nullptr, &res, s.tree.cmCap,
                                                     s.tree.diffCap, at10 ? 0.1f : 0.05f, 0.06f,
                                                     at10 ? 10.0f : 80.0f, gainMode, senseV, 0),
                      status);
}

// The 60 Hz current between the leads that the foreign AC voltage drives
// through the leads' impedances to ground.
void AcDiffCurrent(Results &img) {
    // w is 2 * pi * 60 and w2 its square; change them together.
    const float w = 376.9911f, w2 = 142122.3f;
    // Magnitude of a lead's resistance in parallel with its capacitance, R / sqrt(1 + (wRC)^2).
    // For 10 kohm and 100 nF, wRC is 0.377 and the result about 9.36 kohm. Without a valid
    // resistance the capacitance stands alone, here about 26.5 kohm.
    const auto lead = [&](float r, float c) {
        if (IsFloatValid(r) && IsFloatValid(c))
            return std::sqrt(r * r / (1.0f + w2 * r * r * c * c));
        if (IsFloatValid(c)) return 1.0f / (w * c);
        return kNotMeasured;
    };
    // Both capacitances are required, since a lead without one has no usable impedance here; a
    // missing resistance is tolerated.
    if (!IsFloatValid(img.ctg) || !IsFloatValid(img.crg)) {
        img.iDiffAc = kNotMeasured;
        return;
    }
    // The two magnitudes are added. With two leads of 9.36 kohm, 10 V between them gives about
    // 0.53 mA.
    img.iDiffAc = img.vDiffAc / (lead(img.rtg, img.ctg) + lead(img.rrg, img.crg));
}

// An excessive AC induction ends the tree, the capacitances unknown.
void InductionEnd(Scratch &s) {
    // Reached after a capacitance step at normal gain that still reports excess induction.
    // Whatever that step wrote for the capacitances is replaced, so that a reader cannot take it
    // for a measurement.
    Results &img = s.image;
    img.fltMask1 |= QXTL_FAST_GRT_EXCESS_AC_INDCTN;
    img.iDiffAc = kNotMeasured;
    img.ppaStatus = QXTL_MSOCKET_FAULT;
    img.ctg = img.crg = img.ctr = QXTL_CAP_NA;
    img.receiverOffHook = 0;
    s.state = kEnd;
}

// True for a real number of ohms. The special marks have to be ruled out before a resistance is
// compared with a limit, because their numeric value says nothing about the line.
bool Measured(float r) { return !IsNotMeasured(r) && !IsHardFault(r); }

}  // namespace

namespace brix {

// What the nested test that runs, or ran last, saved: the channel mask
// register of the foreign DC or AC block, the options of the electronic
// ringer detection; and the line state the test found (the foreign voltage
// blocks disconnect the line, the ringer detection and the REN test set it
// up).
RestoreSources FastGroupTestSavedValues(BrixTestContext *ctx) {
    Scratch &s = ScratchOf(ctx);
    // The saved values lie in the shared scratch, so the last nested test's number decides which
    // member may be read; reading another one would restore the device from unrelated bytes.
    RestoreSources src = LastChild(s.child) == kChildRinger
                             ? EleRingerDetSavedValues(ctx)
                             : ForeignBlockSaved(s.child, kChildForeignDc, s.children.foreignDc,
                                                 kChildForeignAc, s.children.foreignAc);
    NameFoundLineState(&src, s.foundLineState);
    return src;
}

}  // namespace brix

extern "C" {

// Prepares the scratch without talking to the device. The arguments are checked before anything is
// written, so a refused call leaves the scratch as it was.
QxtlStatusType QxtlFastGroupTestVariableInit(BrixTestContext *pCtx, uint32_t testType,
                                             float tolerance, float vCm, float vDiff, float freq,
                                             float measTime, int16_t *captureBuf) {
    if (!GroupTreeInputValid(testType, vCm, vDiff, freq, measTime, 0.000125f) ||
        captureBuf == nullptr)
        return QXTL_STATUS_ERROR_INVALID_ARG;
    Scratch &s = ScratchOf(pCtx);
    s.testType = testType, s.tolerance = tolerance, s.vCm = vCm, s.vDiff = vDiff;
    s.freq = freq, s.measTime = measTime, s.captureBuf = captureBuf;
    Results &r = s.image;
    // Zero clears the masks and the nested error code. The measured values need their own marks
    // afterwards, because zero would read as a result.
    std::memset(&r, 0, sizeof r);
    for (float *f : {&r.vTipDc,  &r.vRingDc, &r.vDiffDc, &r.vTipAc,  &r.vRingAc, &r.vDiffAc,
                     &r.rtg,     &r.rrg,     &r.rtr,     &r.rrt,     &r.iTipDc,  &r.iRingDc,
                     &r.iDiffDc, &r.iTipAc,  &r.iRingAc, &r.iDiffAc, &r.gtg,     &r.grg,
                     &r.gtr,     &r.btg,     &r.brg,     &r.btr,     &r.rab,     &r.zenerVoltage})
        *f = kNotMeasured;
    // Capacitances have a mark of their own, different from that of the resistances, currents and
    // voltages above.
    r.ctg = r.crg = r.ctr = r.cab = r.measuredCap = QXTL_CAP_NA;
    r.freq = freq;
    // Stays in the results when the tree ends before a fault is found or the socket is classified,
    // for instance after a nested test's error.
    r.ppaStatus = kNotClassified;
    // A fresh run drops the flags, gain and second resistances of an earlier test, which would
    // otherwise steer the branches of this one.
    s.tree = GroupTreeRun{};
    s.child = 0;
    s.state = kMaskRead;
    // Lets thermal faults reach the handler for as long as the tree runs; kEnd switches it off
    // again.
    pCtx->pHeap->thermalFaultDelivery = 1;
    return QXTL_STATUS_RUNNING;
}

// The status of the setup is passed through ReadFoundLineState, so one check covers bad arguments
// and a failed read. The test is entered as the running one only after that, and the request for
// the event mask produces the response that kMaskRead waits for.
QxtlStatusType QxtlFastGroupTestInit(BrixTestContext *pCtx) {
    const auto &in = *static_cast<const QxtlFastGroupTestInputType *>(pCtx->pInputs);
    const QxtlStatusType setup = QxtlFastGroupTestVariableInit(
        pCtx, in.testType, in.tolerance, in.vCm, in.vDiff, in.freq, in.measTime, in.captureBuf);
    const QxtlStatusType st = ReadFoundLineState(pCtx, setup, &ScratchOf(pCtx).foundLineState);
    if (st != QXTL_STATUS_RUNNING) return st;
    pCtx->pHeap->runningTestId = QXTL_TID_FAST_GROUP_TEST;
    return GetEventMaskWrapper(pCtx, 1);
}

// An event goes first to the nested test in progress. If that test needs more events, the handler
// returns; if it has ended, or none was running, the loop walks through the states until one must
// wait for the device. Several states can therefore pass within one call.
QxtlStatusType QxtlFastGroupTestHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    FrameRun frame(kFrame, pCtx, pArg, s.state, &s.image.nestedErrorCode);
    Results &img = s.image;

    NestedStep step = kChildren.ForwardTaking(
        pCtx, pArg, s.child, [&](uint32_t which) { TakeChild(pCtx, s, which); },
        [&](uint32_t which) { KeepChildError(pCtx, s, which, kErrorEnding); });
    if (step.Returns()) return step.Status();
    QxtlStatusType st = QXTL_STATUS_RUNNING;
    // Faults and refused steps are judged here only when no nested test had the event; while one
    // runs they are its own to handle.
    if (step.NoChild()) {
        if (const ThermalFault thermal = ThermalFaultOf(pArg); thermal != ThermalFault::kNone) {
            // During the resistances the very low resistance test follows,
            // during the capacitances the repetition at reduced levels;
            // later the tree ends.
            if (thermal == ThermalFault::kCleared) return QXTL_STATUS_RUNNING;
            return TreeThermalFault(pCtx, s.tree.flags, s.state, {kAfterGenRes, kCapReduced, kEnd},
                                    img.fltMask1, QXTL_FAST_GRT_THERMAL_FAULT);
        } else if (IsStepCompletion(pArg) && !frame.JudgesTheAnswer() &&
                   !StatusIn(CompletionStatus(pArg), kGroupTreeAccepted)) {
            // A step of the test's own refused: the tree ends with what it
            // has, concluding where the device was prepared.
            img.nestedErrorCode = CompletionStatus(pArg);
            // The two endings differ in what there is to undo: once the device is prepared it must
            // be concluded through kEnd, before that only the event mask has to go back.
            const bool prepared = (pCtx->pHeap->restoreFlags & RESTORE_TEST_PREPARED) != 0;
            s.state = prepared ? kEnd : kMaskBack;
        }
    }

    for (;;) {
        // Rebuilt on each pass, since the previous state may have taken new resistances into the
        // image. A state that uses it thus sees the values as they were when the state was
        // entered.
        const Resistances reported = ReportedResistances(img);
        switch (s.state) {
            case kMaskRead:
                // Other events can arrive before the mask has been read; they are left alone and
                // the state stays.
                if (!EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION))
                    return QXTL_STATUS_RUNNING;
                if ((st = QxEventEnableWrapper(pCtx, pArg)) != QXTL_STATUS_RUNNING) return st;
                s.state = kPrepare;
                continue;
            case kPrepare:
                s.state = kForeignDc;
                return SendPrepare(pCtx, 1);
            case kForeignDc: {
                const ForeignDcMode m = ForeignDcModeOf(s.testType);
                s.state = kForeignAc;
                if (StartChild(
                        pCtx, pArg, s, kChildForeignDc,
                        QxtlOpenDcVCtlVariableInit(pCtx, m.mode, s.tolerance, m.settleSamples, 400,
                                                   ConvertFloatToUint16(400.0f) - 1),
                        &st))
                    return st;
                continue;
            }
            case kForeignAc:
                s.state = kRegisters;
                (void)QxtlOpenAcVCtlVariableInit(pCtx, 0, 1, 0, 799, 1024);
                if (StartChild(pCtx, pArg, s, kChildForeignAc, QXTL_STATUS_RUNNING, &st)) return st;
                continue;
            case kRegisters:
                s.state = kLimits;
                // Started without the take and error callbacks of StartChild, so s.state has to
                // name the next step beforehand.
                step = kChildren.StartReadBatt(pCtx, pArg, s.child, kChildReadBatt);
                if (step.Returns()) return step.Status();
                continue;
            case kLimits: {
                // Compares the foreign voltages with what the requested drive levels allow and
                // yields the levels for the later steps. TakeLevels must run before the first
                // capacitance or susceptance step, which read them from the tree.
                const GroupLimits g = GroupTreeLimits(pCtx->pHeap, img.vTipDc, img.vRingDc,
                                                      img.vTipAc, img.vRingAc, s.vCm, s.vDiff);
                if (g.tipDc) img.fltMask1 |= QXTL_FAST_GRT_EXCESS_TIP_DCV;
                if (g.ringDc) img.fltMask1 |= QXTL_FAST_GRT_EXCESS_RING_DCV;
                if (g.tipAc) img.fltMask1 |= QXTL_FAST_GRT_EXCESS_TIP_ACV;
                if (g.ringAc) img.fltMask1 |= QXTL_FAST_GRT_EXCESS_RING_ACV;
                s.tree.TakeLevels(g);
                // A clipped AC reading from the earlier step counts as a fault here too, as does
                // each excess just marked. If the missing DC convergence is the one bit set in
                // fltMask2 and fltMask1 is 0, the masked value is 0 and the tree goes on to
                // kGenRes.
                const bool fault = img.fltMask1 != 0 ||
                                   (img.fltMask2 & ~uint32_t{QXTL_FAST_GRT_NO_FRGN_DC_CNVRG}) != 0;
                if (fault) img.ppaStatus = QXTL_MSOCKET_FAULT;
                s.state = fault ? kEnd : kGenRes;
                continue;
            }
            case kGenRes:
                if ((st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL)) != QXTL_STATUS_RUNNING)
                    return st;
                // The tree remembers the gain because later steps depend on it: the 300 Hz
                // repetition reuses it and the susceptance test gets its argument from it.
                s.tree.gain = 1;
                s.state = kAfterGenRes;
                if (StartGenRes(pCtx, pArg, s, 1, 1, false, &st)) return st;
                continue;
            case kAfterGenRes:
                // A thermal fault means that the general test has no usable resistances. kLowLegs
                // is both the follow-up and the error state, so the tree judges the legs even if
                // the low resistance test fails in its first call.
                if (s.tree.flags.resThermal == 0) {
                    s.state = kSaturated;
                    continue;
                }
                s.state = kLowLegs;
                if (StartLowRes(pCtx, pArg, s, kLowLegs, &st)) return st;
                continue;
            case kLowLegs:
                // Legs of more than 1 kohm each: the low resistance is
                // between the leads, maybe a receiver off hook.
                if (Measured(img.rtg) && Measured(img.rrg) && img.rtg > 1000.0f &&
                    img.rrg > 1000.0f) {
                    s.state = kOffHookLow;
                } else {
                    img.receiverOffHook = 0;
                    s.state = kLowResEnd;
                }
                continue;
            case kOffHookLow:
                s.state = kAfterOffHookLow;
                if (StartChild(pCtx, pArg, s, kChildOffHook, QxtlReceiverOffHookVariableInit(pCtx),
                               &st))
                    return st;
                continue;
            case kAfterOffHookLow:
                s.state = kLowResEnd;
                // The loop is measured only for a receiver found off hook; otherwise the && skips
                // the start and the tree goes straight to kLowResEnd.
                if (img.receiverOffHook == 1 &&
                    StartChild(pCtx, pArg, s, kChildDcLoop,
                               QxtlDcLoopResVariableInit(pCtx, QXTL_DC_LOOP_RES_OFF_COMP, 0.02f),
                               &st))
                    return st;
                continue;
            case kLowResEnd:
                img.ppaStatus = QXTL_MSOCKET_FAULT;
                // Set again although TakeLowRes does so, because a low resistance test that failed
                // in its first call gets here without having been taken.
                img.fltMask1 |= QXTL_FAST_GRT_EXCESS_LOW_RES;
                if (s.tree.gain == 0 && img.rtr < 1000.0f) img.iDiffAc = kNotMeasured;
                s.state = kEnd;
                continue;
            case kSaturated:
                // With saturated resistances a capacitance at high gain is pointless, so the tree
                // skips it. kStillSaturated asks the same question and leads to a new measurement
                // at the other gain.
                s.state = s.tree.flags.AnyResistanceSaturation() ? kStillSaturated : kCapHigh;
                continue;
            case kCapHigh:
                s.tree.gain = 1;
                s.state = kAfterCapHigh;
                if (StartCap(pCtx, pArg, s, 1, reported, img.freq, false, 0, &st)) return st;
                continue;
            case kAfterCapHigh:
                // The first capacitance can show that the resistances need repeating at normal
                // gain. If not, kStillSaturated passes the tree on to the loop check.
                s.state = s.tree.flags.RepeatsResistances() ? kGenResAgain : kStillSaturated;
                continue;
            case kGenResAgain:
                s.state = kAfterGenResAgain;
                // Without excess induction the reported resistances stay valid and the new ones
                // are kept as the second set. With it the first set is doubtful, so the new one
                // replaces it in the image.
                if (StartGenRes(pCtx, pArg, s, 0, 0, s.tree.flags.capExcessAcInduction == 0, &st))
                    return st;
                continue;
            case kAfterGenResAgain:
                s.state = s.tree.flags.AnyResistanceFlag() ? kLowRes : kCapNormal;
                continue;
            case kCapNormal:
                s.tree.gain = 0;
                s.state = kAfterCapNormal;
                // Uses the resistances as the tree combines them for this gain, not those of the
                // image, because the repetition may have been stored as the second set.
                if (StartCap(pCtx, pArg, s, 0, s.tree.AtNormalGain(reported), img.freq, false, 0,
                             &st))
                    return st;
                continue;
            case kAfterCapNormal:
            case kAfterCapReported:
                if (s.tree.flags.capExcessAcInduction == 1) {
                    InductionEnd(s);
                } else {
                    // s.state still holds the case that was entered, which tells the two callers
                    // of this shared branch apart.
                    s.state = s.state == kAfterCapNormal ? kStillSaturated : kLoop;
                }
                continue;
            case kStillSaturated:
                s.state = s.tree.flags.AnyResistanceSaturation() ? kGenResLow : kLoop;
                continue;
            case kGenResLow:
                s.state = kAfterGenResLow;
                // Here the repetition replaces the reported resistances, since the saturated ones
                // are of no use.
                if (StartGenRes(pCtx, pArg, s, 0, 0, false, &st)) return st;
                continue;
            case kAfterGenResLow:
                s.state = s.tree.flags.AnyResistanceFlag() ? kLowRes : kCapReported;
                continue;
            case kLowRes:
                s.state = kLowResDone;
                // An error in the first call goes to kEnd, past kLowResDone and the classification
                // of the legs.
                if (StartLowRes(pCtx, pArg, s, kEnd, &st)) return st;
                continue;
            case kLowResDone:
                // A line this low in resistance ends the tree, so capacitances from an earlier
                // step are withdrawn before the legs are judged.
                img.ctg = img.crg = img.ctr = img.measuredCap = QXTL_CAP_NA;
                s.state = kLowLegs;
                continue;
            case kCapReported:
                s.tree.gain = 0;
                s.state = kAfterCapReported;
                if (StartCap(pCtx, pArg, s, 0, reported, img.freq, false, 0, &st)) return st;
                continue;
            case kLoop:
                // Below 3 kohm between the leads: a receiver off hook?
                s.state = IsNotMeasured(img.rtr) || (img.rtr >= 3000.0f && !IsHardFault(img.rtr))
                              ? kSocket
                              : kOffHook;
                continue;
            case kOffHook:
                s.state = kAfterOffHook;
                if (StartChild(pCtx, pArg, s, kChildOffHook, QxtlReceiverOffHookVariableInit(pCtx),
                               &st))
                    return st;
                continue;
            case kAfterOffHook:
                // A check that does not find a receiver off hook leaves the measured tip-ring
                // resistance in place and lets the tree go on as for a clean line.
                if (img.receiverOffHook != 1) {
                    s.state = kSocket;
                    continue;
                }
                s.state = kOffHookEnd;
                if (StartChild(pCtx, pArg, s, kChildDcLoop,
                               QxtlDcLoopResVariableInit(pCtx, QXTL_DC_LOOP_RES_OFF_COMP, 0.02f),
                               &st))
                    return st;
                continue;
            case kOffHookEnd:
                img.iDiffAc = kNotMeasured;
                img.ppaStatus = QXTL_MSOCKET_FAULT;
                s.state = kEnd;
                continue;
            case kSocket: {
                img.receiverOffHook = 0;
                // The classification takes its resistances from a results record, so one is built
                // around the current values. It may live on the stack because the test completes
                // within this call: a status other than QXTL_NESTED_TEST_DONE is returned, and the
                // answer is read from pResults at once.
                BrixTestResults record{};
                record.testId = QXTL_TID_4ELE_RES;
                *reinterpret_cast<Resistances *>(record.area.bytes) = reported;
                st = QxtlExtMSocketVariableInit(pCtx, QXTL_MSOCKET_HK, &record);
                if (st != QXTL_NESTED_TEST_DONE) return st;
                img.ppaStatus = TestResults<QxtlExtMSocketResultsType>(pCtx->pResults).socketStatus;
                s.state = kDegraded;
                continue;
            }
            case kDegraded:
                // A degraded but otherwise unflagged capacitance is tried again at 300 Hz. With a
                // capacitance flag set the tree passes through kLarge and kReduced to the
                // repetition at reduced levels instead.
                s.state =
                    !s.tree.flags.AnyCapacitanceFlag() && s.tree.flags.capDegraded ? kEmi : kLarge;
                continue;
            case kEmi:
                // Has to come before the 300 Hz step, and EmiBack in kAfterCap300 after it; the
                // two calls work on the same calibration coefficients.
                s.tree.SaveEmiOf300HzStep(*pCtx->pCalCoeffs);
                s.state = kCap300;
                continue;
            case kCap300:
                if (s.tree.gain > 1) return QXTL_STATUS_ERROR_INVALID_ARG;
                img.freq = 300.0f;
                s.tree.flags.capStarted = 1;
                s.state = kAfterCap300;
                if (StartChild(
                        pCtx, pArg, s, kChildCapRepeat,
                        Qxtl3ElementCapGenVariableInit(pCtx, nullptr, &reported, 3.0f, 3.0f, 0.05f,
                                                       0.06f, 300.0f, s.tree.gain, 0, 0),
                        &st))
                    return st;
                continue;
            case kAfterCap300:
                s.tree.EmiBack(*pCtx->pCalCoeffs, img);
                // If the repetition is degraded as well, its values are reported with a warning
                // and the admittance, ringer and REN steps are left out.
                if (s.tree.flags.capDegraded == 1) {
                    img.fltMask2 |= QXTL_FAST_GRT_DEGRADED_CAP_ACCURACY;
                    s.state = kDegradedEnd;
                } else {
                    s.state = kLarge;
                }
                continue;
            case kLarge:
                // A large capacitance without flags is measured again at 10 Hz; other cases go to
                // kReduced, which repeats the step only for a flagged capacitance.
                s.state =
                    !s.tree.flags.AnyCapacitanceFlag() && LargeCapacitance(img) ? kCap10 : kReduced;
                continue;
            case kCap10:
                img.freq = 10.0f;
                s.state = kAfterCap10;
                if (StartCap(pCtx, pArg, s, 0, reported, 10.0f, true, 0, &st)) return st;
                continue;
            case kAfterCap10:
                if (s.tree.flags.capDegraded == 1) {
                    img.fltMask2 |= QXTL_FAST_GRT_DEGRADED_CAP_ACCURACY;
                    s.state = kDegradedEnd;
                } else {
                    s.state = kDiffCurrent;
                }
                continue;
            case kReduced:
                s.state = s.tree.flags.AnyCapacitanceFlag() ? kCapReduced : kDiffCurrent;
                continue;
            case kCapReduced:
                // Must precede StartCap, which reads the levels from the tree. A thermal fault
                // during the capacitances also leads to this state.
                s.tree.ReduceLevels();
                img.freq = 10.0f;
                s.state = kAfterCapReduced;
                if (StartCap(pCtx, pArg, s, 0, reported, 10.0f, true, 1, &st)) return st;
                continue;
            case kAfterCapReduced:
                // The normal way on, overridden by the checks below. If both apply, the later one
                // decides the state, and the tree still ends through kDegradedEnd.
                s.state = kDiffCurrent;
                if (s.tree.flags.resThermal == 1) {
                    img.fltMask1 |= QXTL_FAST_GRT_THERMAL_FAULT;
                    img.iDiffAc = kNotMeasured;
                    img.ctg = img.crg = img.ctr = QXTL_CAP_NA;
                    s.state = kEnd;
                }
                if (s.tree.flags.capDegraded == 1) {
                    img.fltMask2 |= QXTL_FAST_GRT_DEGRADED_CAP_ACCURACY;
                    s.state = kDegradedEnd;
                }
                continue;
            case kDiffCurrent:
                // Done once the last capacitance is settled, since it needs the final ctg and crg.
                AcDiffCurrent(img);
                s.state = kSusceptance;
                continue;
            case kSusceptance: {
                // At 10 Hz one period takes 0.1 s, so the caller's measuring time, given for the
                // original frequency, is replaced after a change to 10 Hz.
                const float t = img.freq == 10.0f ? 0.1f : s.measTime;
                s.state = kRinger;
                const QxtlStatusType setup = QxtlSusceptanceInitNested(
                    pCtx, s.tree.cmSus, s.tree.diffSus, t, img.freq, s.tree.gain == 0 ? 1 : 0);
                // Marks the reason in the mask before the refused setup goes through StartChild
                // like another nested test's status.
                if (setup == QXTL_STATUS_ERROR_INVALID_ARG)
                    img.fltMask2 |= QXTL_FAST_GRT_INVALID_FREQ_TIME_COMBO;
                if (StartChild(pCtx, pArg, s, kChildSusceptance, setup, &st)) return st;
                continue;
            }
            case kRinger:
                // Must follow the susceptance test: without a ringer signature TakeRinger falls
                // back on its tip-ring admittance.
                s.state = kRen;
                if (StartChild(
                        pCtx, pArg, s, kChildRinger,
                        QxtlEleRingerDetVariableInit(pCtx, QXTL_ELE_RINGER_COMBO, s.captureBuf),
                        &st))
                    return st;
                continue;
            case kRen:
                s.state = kEnd;
                if (StartChild(pCtx, pArg, s, kChildRen,
                               QxtlRenVariableInit(pCtx, QXTL_REN_ELECTRONIC_PHNE_TEST, 150.0f),
                               &st))
                    return st;
                continue;
            case kDegradedEnd:
                // Skips the later measurements but still fills in the current, which TakeCap had
                // reset.
                AcDiffCurrent(img);
                s.state = kEnd;
                continue;
            case kEnd:
                // From here on the device is being concluded, and a thermal fault must no longer
                // send the tree back into a measurement.
                pCtx->pHeap->thermalFaultDelivery = 0;
                return frame.Finish();
            case kMaskBack:
                // Nothing to conclude: the event mask back, then the values.
                if ((st = SetEventMaskWrapper(pCtx, nullptr)) != QXTL_STATUS_RUNNING) return st;
                return CopiesResults<Scratch, &Scratch::image>(pCtx, QXTL_STATUS_DONE);
            // The frame's own ending states, after errors as well as after kEnd.
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
