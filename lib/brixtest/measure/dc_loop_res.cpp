// Test 3, the DC loop resistance: a known DC test current is driven through
// the loop once, or twice with opposite signs to cancel offsets, and the
// loop resistance follows from the metallic voltage, corrected for the
// device's own shunt and the series resistances of the test path. Test 6,
// receiver off-hook, measures the loop at 4 mA and 12 mA with test 3 and
// reports an off-hook receiver when the two differ by more than 15 %.
#include <cmath>
#include <cstring>

#include "dc_loop_res_scratch.h"
#include "test_frame.h"

using namespace brix;

namespace {

using Loop = QxtlDcLoopResScratchType;
using Roh = QxtlReceiverOffHookScratchType;

// States 0 to 4 carry one measurement forward, and the handler leaves the remaining values to the
// frame through its default case. A state names the work to do when the next event arrives,
// because each sending step stores its successor before it sends. With QXTL_DC_LOOP_RES the path
// skips kLoopSecondStep and goes from the first step straight to kLoopResult.
enum : uint16_t {
    kLoopStart = 0,
    kLoopSenseGain = 1,
    kLoopFirstStep = 2,
    kLoopSecondStep = 3,
    kLoopResult = 4,
    kLoopErrorEnding = 5,
    kLoopErrorConclude = 6,
    kLoopErrorConcludeAgain = 7,
    kLoopErrorPrepared = 9,
    kLoopNestedDone = 10,
    kLoopDone = 11,
};

constexpr float kOffHookCurrentLow = 0.004f;   // bit pattern 0x3B83126F
constexpr float kOffHookCurrentHigh = 0.012f;  // bit pattern 0x3C449BA6

// Test 6's record begins with test 3's, so while test 3 runs nested both views start at the same
// heap scratch. Test 3 may only touch the leading part; test 6's own fields lie behind it and have
// to survive each nested run.
Loop &LoopOf(BrixTestContext *ctx) { return TestScratch<Loop>(ctx->pHeap); }
Roh &RohOf(BrixTestContext *ctx) { return TestScratch<Roh>(ctx->pHeap); }

// Statuses of a DC loop step after which the measurement goes on.
constexpr uint32_t kLoopAccepted = StatusSet({QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_LINE_NOT_READY,
                                              QX_TEST_STATUS_TESTING, QX_TEST_STATUS_ABORTED});

// Only the current code differs between calls. With offset compensation both readings are
// therefore taken under the same remaining arguments, and their difference comes from the change
// of sign alone.
QxtlStatusType SendLoopCurrent(BrixTestContext *ctx, int16_t code) {
    return SendDcRloop(ctx, {0, 0, code, {199, 100}});
}

// Reads the answer's result fields, so the argument must be a step completion. Both states that
// call it check that first.
DcLoopMeasurement Measurement(const TestEventArg *arg) {
    return {ResultI16(arg, QX_TEST_DC_RLOOP_VOLTAGE_OFFSET),
            ResultI16(arg, QX_TEST_DC_RLOOP_ILG_OFFSET),
            ResultU8(arg, QX_TEST_DC_RLOOP_SAT_OFFSET)};
}

// Full scale is 0.1 A at 32768 counts, unlike the 0.07 A of the drive code: a code of 16384 gives
// 0.05 A.
float IlgAmperes(int16_t code) { return static_cast<float>(code * 0.1 * (1.0 / 32768.0)); }

// Turns the stored readings into the result image and needs s.last, plus s.first when offsets are
// compensated. The measured R still contains the 25 kohm shunt in parallel and the series parts.
// With R = 1000 ohm, 1/1000 - 0.00004 = 0.00096 S gives 1041.7 ohm, and 50 ohm of series
// resistance per lead leaves 941.7 ohm in rLoop.
void ComputeLoop(BrixTestContext *ctx, Loop &s) {
    QxtlDcLoopResResultsType &r = s.image;
    const float vScaleDiff = ctx->pHeap->vScaleDiff;
    r.iLg = IlgAmperes(s.last.iLgCode);
    r.voltageSaturation = 0;
    r.degradedByCmc = 0;
    // Stays in the report when there is only one step; the compensated branch below overwrites it.
    r.iLg2 = QXTL_CURRENT_NOT_MEASURED;
    const BrixTopology *t = ctx->pTopology;
    // For the old topology version rConnect and rInject are not used at all and the series
    // correction is zero.
    const double rSeries = t->versionID == BRIX_TOPOLOGY_VERSION_OLD
                               ? 0.0
                               : static_cast<double>(t->rConnect) + static_cast<double>(t->rInject);
    double R;
    if (s.mode == QXTL_DC_LOOP_RES) {
        r.voltageSaturation = s.last.sat != 0 ? 1 : 0;
        // The voltage is vCode * vScaleDiff / 32768. With a vScaleDiff of 100, a code of 6554 is
        // about 20 V, and at 0.02 A that is about 1000 ohm.
        R = static_cast<double>(s.last.vCode * vScaleDiff) /
            (static_cast<double>(s.iTest) * 32768.0);
        // With a single step the limit is a tenth of the test current: at 0.02 A, an iLg beyond
        // 0.002 A in either direction marks the result as degraded.
        r.degradedByCmc = std::fabs(r.iLg) > std::fabs(s.iTest) * 0.1f ? 1 : 0;
    } else {
        // The compensated form tolerates a quarter of the test current, 0.005 A at 0.02 A, and
        // applies the limit to each of the two steps.
        const float threshold = std::fabs(s.iTest) * 25.0f / 100.0f;
        // One saturated reading spoils the difference, so either flag counts. The subtraction
        // removes a common offset and doubles the signal, hence 65536 in the divisor. With an
        // offset of 100 counts, a vScaleDiff of 100 and 0.02 A, codes 6654 and -6454 differ by
        // 13108, again about 1000 ohm.
        r.voltageSaturation = (s.last.sat != 0 || s.first.sat != 0) ? 1 : 0;
        // The quotient of the two measurements is single precision.
        R = ((s.last.vCode - s.first.vCode) * vScaleDiff) / (s.iTest * 65536.0f);
        // iLg2 belongs to the first step, the one with the opposite sign, and iLg to the last
        // step.
        r.iLg2 = IlgAmperes(s.first.iLgCode);
        r.degradedByCmc = (std::fabs(r.iLg) > threshold || std::fabs(r.iLg2) > threshold) ? 1 : 0;
    }
    // A fixed parallel conductance of 4.0e-5 S (25 kohm) is taken out, then
    // the series resistance of both leads.
    r.rLoop = static_cast<float>(1.0 / (1.0 / R - 4.0e-5) - 2.0 * rSeries);
}

// Puts the image into the shared results area and passes the status through unchanged. A parent
// test reads rLoop and voltageSaturation from that area once this test is done.
QxtlStatusType LoopWithResults(BrixTestContext *ctx, QxtlStatusType status) {
    TestResults<QxtlDcLoopResResultsType>(ctx->pResults) = LoopOf(ctx).image;
    return status;
}

constexpr TestFrame kLoopFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_DC_LOOP_RES, LoopWithResults, kLoopDone, kLoopNestedDone);
    f.states.ErrorEnding(kLoopErrorEnding, kLoopErrorConclude, kLoopErrorConcludeAgain,
                         kLoopErrorPrepared);
    f.lineBeforeConclude = LineOnError::kDisconnected;
    // Nested, it puts the event mask back and prepares the device again for
    // its parent, and hands the parent its error.
    f.nestedAfterError = NestedAfterError::kPreparesAgainThenReports;
    // The same set the handler applies to its own steps, so the frame and the handler agree on
    // which answers count as good.
    f.acceptedStatuses = kLoopAccepted;
    return f;
}();

// The order of the values matters. Each start state is followed directly by its Done state, and
// the 4 mA Done state directly by the 12 mA start, because the handler moves on by adding 1: 1, 2,
// 3, 4 on the Cal path and 5, 6, 7, 8 on the Comp path. A new state must not be put between them.
enum : uint16_t {
    kRohStart = 0,
    kRohCal4 = 1,
    kRohCal4Done = 2,
    kRohCal12 = 3,
    kRohCal12Done = 4,
    kRohComp4 = 5,
    kRohComp4Done = 6,
    kRohComp12 = 7,
    kRohComp12Done = 8,
    kRohDecision = 9,
    kRohConclude = 10,
    kRohErrorEnding = 11,
    kRohErrorConclude = 12,
    kRohNestedDone = 14,
    kRohDone = 15,
    kRohErrorConcludeAgain = 16,  // the error ending's conclude sent once more
};

// Ids start at 1 because 0 in the scratch's child field means that no child is running.
enum : uint32_t { kChildLoop = 1 };
constexpr NestedChild kChildRows[] = {{kChildLoop, QxtlDcLoopResHandler}};
constexpr NestedChildren kChildren{kChildRows};

// Writes over the results area in which test 3 left its answer. The handler therefore copies what
// it needs from there into the scratch as soon as a run is done.
QxtlStatusType RohWithResults(BrixTestContext *ctx, QxtlStatusType status) {
    const Roh &s = RohOf(ctx);
    QxtlReceiverOffHookResultsType &r = TestResults<QxtlReceiverOffHookResultsType>(ctx->pResults);
    r.receiverOffHook = s.receiverOffHook;
    r.rLoopOutOfRange = s.rLoopOutOfRange;
    return status;
}

// A step of test 6's own succeeds with status 0 only.
constexpr uint32_t kRohAccepted = StatusSet({QX_TEST_STATUS_SUCCESS});

constexpr TestFrame kRohFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_ROH, RohWithResults, kRohDone, kRohNestedDone);
    f.states.ErrorEnding(kRohErrorEnding, kRohErrorConclude, kRohErrorConcludeAgain);
    // It changes no event mask: its loop runs leave the mask as they found
    // it.
    f.restoresEventMask = false;
    // Its loop runs conclude their own failures; the test concludes at top
    // level, with the normal record, what they left prepared. Its answer is
    // a success as any answer of its own steps is: status 0 only.
    f.errorConclude = ErrorConclude::kAtTopLevel;
    f.errorConcludeParams = testConcludeParams;
    f.errorConcludeRule = {kRohAccepted, kRohAccepted};
    // Its table ends every state above 15 with QXTL_STATUS_ERROR_UNKNOWN,
    // so the state past them, 16, is the frame's; 32767 is unknown too.
    f.hasAbortedState = false;
    return f;
}();

// After a loop measurement at one current: where the test goes on.
uint16_t AfterLoop(Roh &s, float *keep, uint16_t next) {
    // A saturated reading ends the test with rLoopOutOfRange set and receiverOffHook still at its
    // initial 0, whatever rLoop says.
    if (s.rLoopOutOfRange) return kRohConclude;
    // A loop below 150 ohm ends the test as not off-hook without a further run: 140 ohm stops
    // here, 150 ohm goes on. A NaN fails the comparison and stops too. Values that are kept are
    // thus at least 150, which the division in kRohDecision relies on.
    if (s.rLoop >= 150.0f) {
        *keep = s.rLoop;
        return next;
    }
    s.receiverOffHook = 0;
    return kRohConclude;
}

}  // namespace

extern "C" {

// Checks its arguments before it touches the scratch. A zero current would be a divisor later, and
// the limit of 0.07 A matches the full scale of the drive code. The negated comparison also
// refuses NaN. Test 6 calls this before each of its runs.
QxtlStatusType QxtlDcLoopResVariableInit(BrixTestContext *pCtx, uint32_t mode, float iTest) {
    if (mode > QXTL_DC_LOOP_RES_OFF_COMP || iTest == 0.0f ||
        !(std::fabs(static_cast<double>(iTest)) < 0.07))
        return QXTL_STATUS_ERROR_INVALID_ARG;
    Loop &s = LoopOf(pCtx);
    // Clears test 3's part only, so a run nested in test 6 starts fresh while the parent's state
    // and kept resistances stay.
    std::memset(&s, 0, sizeof s);
    s.mode = mode;
    s.iTest = iTest;
    // An ending before ComputeLoop then reports these values as not measured instead of as zero.
    s.image.rLoop = s.image.iLg = s.image.iLg2 = QXTL_IMPEDANCE_NOT_MEASURED;
    pCtx->pHeap->thermalFaultDelivery = 1;
    s.state = kLoopStart;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxtlDcLoopResInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const QxtlDcLoopResInputType *>(pCtx->pInputs);
    return StartAtTopLevel(pCtx, QxtlDcLoopResVariableInit(pCtx, in->mode, in->iTest),
                           QXTL_TID_DC_LOOP_RES);
}

// Each call handles one event. The first part judges it and may divert to the error ending; the
// loop then runs the current state up to its next command or to the end.
QxtlStatusType QxtlDcLoopResHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Loop &s = LoopOf(pCtx);
    FrameRun frame(kLoopFrame, pCtx, pArg, s.state, &s.savedTestStatus, &s.thermal);

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    if (CompletionStopsHere(pCtx->pHeap, pArg, &st)) return st;
    const ThermalFault thermal = ThermalFaultOf(pArg);
    if (IsStepCompletion(pArg)) {
        const uint32_t status = CompletionStatus(pArg);
        // The answer to the error ending's own conclude is left to the frame. Judged here, a bad
        // one would overwrite the status that caused the ending and start the ending over.
        if (!frame.JudgesTheAnswer() && !StatusIn(status, kLoopAccepted)) {
            s.savedTestStatus = status;
            s.state = kLoopErrorEnding;
        }
    } else if (thermal != ThermalFault::kNone) {
        // A cleared fault needs no action; the state is unchanged and still waits for its step's
        // answer.
        if (thermal == ThermalFault::kCleared) return QXTL_STATUS_RUNNING;
        s.thermal = 1;
        // Control drops into the loop, so the frame begins the ending within this same call.
        s.state = kLoopErrorEnding;
    }

    for (;;) {
        switch (s.state) {
            case kLoopStart:
                if ((st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL)) != QXTL_STATUS_RUNNING)
                    return st;
                s.state = kLoopSenseGain;
                return SendSetBatteries(pCtx, QX_BATT_MODE_DIS, QX_BS_HIGH);
            case kLoopSenseGain:
                s.state = kLoopFirstStep;
                return SendSenseGain(pCtx, QXBRIX_SENSE_GAIN_0dB_GAIN);
            case kLoopFirstStep: {
                // Full scale is 0.07 A: 0.02 A comes to about 9362.3 before the conversion to a
                // 16-bit code.
                const int16_t c = ConvertFloatToInt16(
                    static_cast<float>(static_cast<double>(s.iTest) * 32768.0 / 0.07));
                if (s.mode == QXTL_DC_LOOP_RES) {
                    s.state = kLoopResult;
                    return SendLoopCurrent(pCtx, c);
                }
                // The opposite sign is driven first. The code is kept in the scratch because the
                // second step runs in a later call, where it is negated back: -9362 becomes 9362.
                s.negCode = static_cast<int16_t>(-c);
                s.state = kLoopSecondStep;
                return SendLoopCurrent(pCtx, s.negCode);
            }
            case kLoopSecondStep:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                s.first = Measurement(pArg);
                s.state = kLoopResult;
                return SendLoopCurrent(pCtx, static_cast<int16_t>(-s.negCode));
            // Both modes end here. The final reading is always in s.last, and s.first stays zero
            // after a single step.
            case kLoopResult:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                s.last = Measurement(pArg);
                ComputeLoop(pCtx, s);
                return frame.Finish();
            default:
                return frame.Run();
        }
    }
}

// Leaves the nested record alone, since test 3's own set-up clears it before each run. If the
// relays fail, the scratch is not touched either.
QxtlStatusType QxtlReceiverOffHookVariableInit(BrixTestContext *pCtx) {
    const QxtlStatusType relays = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL);
    if (relays != QXTL_STATUS_RUNNING) return relays;
    Roh &s = RohOf(pCtx);
    s.receiverOffHook = s.rLoopOutOfRange = 0;
    s.thermal = 0;
    s.rLoop = s.rLoop4mA = s.rLoop12mA = QXTL_IMPEDANCE_NOT_MEASURED;
    s.child = 0;
    s.savedErrorCode = 0;
    s.state = kRohStart;
    pCtx->pHeap->thermalFaultDelivery = 1;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxtlReceiverOffHookInit(BrixTestContext *pCtx) {
    return StartAtTopLevel(pCtx, QxtlReceiverOffHookVariableInit(pCtx), QXTL_TID_ROH);
}

QxtlStatusType QxtlReceiverOffHookHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Roh &s = RohOf(pCtx);
    FrameRun frame(kRohFrame, pCtx, pArg, s.state, &s.savedErrorCode, &s.thermal);

    // While a child is active the event belongs to test 3. The branches below tell apart a
    // finished run, a status to hand up, and an event for test 6 itself.
    NestedStep step = kChildren.Forward(pCtx, pArg, s.child);
    if (step.ChildDone()) {
        s.rLoop = TestResults<QxtlDcLoopResResultsType>(pCtx->pResults).rLoop;
        s.rLoopOutOfRange = TestResults<QxtlDcLoopResResultsType>(pCtx->pResults).voltageSaturation;
    } else if (step.Returns()) {
        // A child that is still running returns here too. Only a device test error becomes test
        // 6's own ending; other statuses go up as they are.
        if (step.Status() != QXTL_STATUS_ERROR_QX_TEST) return step.Status();
        s.savedErrorCode = pCtx->pResults->area.error.errorCode;
        s.thermal = pCtx->pResults->area.error.thermalFaultDetected;
        s.state = kRohErrorEnding;
    } else if (IsStepCompletion(pArg)) {
        QxtlStatusType st = QXTL_STATUS_RUNNING;
        if (CompletionStopsHere(pCtx->pHeap, pArg, &st)) return st;
        const uint32_t status = CompletionStatus(pArg);
        if (!StatusIn(status, kRohAccepted) && !frame.JudgesTheAnswer()) {
            s.savedErrorCode = status;
            s.thermal = 0;
            s.state = kRohErrorEnding;
        }
    } else if (const ThermalFault thermal = ThermalFaultOf(pArg); thermal != ThermalFault::kNone) {
        if (thermal == ThermalFault::kCleared) return QXTL_STATUS_RUNNING;
        s.thermal = 1;
        s.savedErrorCode = QX_TEST_STATUS_ABORTED;
        s.state = kRohErrorEnding;
        return QXTL_STATUS_RUNNING;
    }

    for (;;) {
        uint32_t mode = QXTL_DC_LOOP_RES;
        float current = kOffHookCurrentLow;
        switch (s.state) {
            case kRohStart:
                // The calibration flag is read only when the coefficients say calibrated. With
                // both, single-step runs are enough; otherwise each current is measured with both
                // signs.
                s.state = (pCtx->pCalCoeffs->calibrated == 1 && QxReadCalFlagWrapper(pCtx))
                              ? kRohCal4
                              : kRohComp4;
                continue;
            case kRohCal4:
            case kRohCal12:
            case kRohComp4:
            case kRohComp12:
                mode = (s.state == kRohCal4 || s.state == kRohCal12) ? QXTL_DC_LOOP_RES
                                                                     : QXTL_DC_LOOP_RES_OFF_COMP;
                current = (s.state == kRohCal4 || s.state == kRohComp4) ? kOffHookCurrentLow
                                                                        : kOffHookCurrentHigh;
                // Must come after mode and current, which are chosen from the old state, and
                // before the start, so that a later call finds the Done state when the child
                // finishes.
                s.state = static_cast<uint16_t>(s.state + 1);
                step = kChildren.Start(pCtx, pArg, s.child, kChildLoop,
                                       QxtlDcLoopResVariableInit(pCtx, mode, current));
                // The child may already be done when it is started. Its answer is then taken here,
                // just as it is at the top for a child that finishes on a later event.
                if (step.ChildDone()) {
                    s.rLoop = TestResults<QxtlDcLoopResResultsType>(pCtx->pResults).rLoop;
                    s.rLoopOutOfRange =
                        TestResults<QxtlDcLoopResResultsType>(pCtx->pResults).voltageSaturation;
                    continue;
                }
                return step.Status();
            case kRohCal4Done:
            case kRohComp4Done:
                s.state = AfterLoop(s, &s.rLoop4mA, static_cast<uint16_t>(s.state + 1));
                continue;
            case kRohCal12Done:
            case kRohComp12Done:
                // Adding 1 would lead from kRohCal12Done into the Comp path, so the next state is
                // given by name.
                s.state = AfterLoop(s, &s.rLoop12mA, kRohDecision);
                continue;
            case kRohDecision: {
                // The change is relative to the 12 mA value. With 500 ohm at 4 mA and 400 ohm at
                // 12 mA it is -25 %, off-hook; with 1000 and 900 ohm it is -11.1 %, not off-hook.
                // Exactly 15 % does not count.
                const float diff = s.rLoop12mA - s.rLoop4mA;
                const float percent =
                    static_cast<float>(static_cast<double>(diff) * 100.0 / s.rLoop12mA);
                s.receiverOffHook = std::fabs(percent) > 15.0f ? 1 : 0;
                s.state = kRohConclude;
                continue;
            }
            case kRohConclude:
                return frame.Finish();
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
