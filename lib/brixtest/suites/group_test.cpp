// Test 307, the group test: one diagnosis of the line from nested
// measurements run one after the other. The reference voltage, the line's
// drive voltages and the foreign DC and AC voltages come first; the
// foreign voltages are checked against the batteries of the loop
// conditions, and a fault found there ends the test before the
// six-element resistance (with the foreign DC voltages as its input) and
// the susceptance of the pair are measured.
#include <cmath>
#include <cstring>

#include "four_ele_res_scratch.h"
#include "group_tree.h"
#include "linetest/brix_acvoltage.h"
#include "linetest/brix_blocks.h"
#include "linetest/brix_capacitance.h"
#include "linetest/brix_dcmeas.h"
#include "linetest/brix_groups.h"
#include "linetest/brix_monitor.h"
#include "linetest/brix_networks.h"
#include "linetest/brix_refv.h"
#include "monitor_iv_scratch.h"
#include "open_ac_voltage_scratch.h"
#include "open_dc_voltage_scratch.h"
#include "ref_voltage.h"
#include "resistance_rules.h"
#include "six_ele_res_scratch.h"
#include "susceptance_scratch.h"
#include "test_frame.h"

namespace {

using namespace brix;
using Results = QxtlGroupTestResultsType;

// The nested tests, numbered as the selector holds them.
enum : uint32_t {
    kChildEvMasks = 1,
    kChildRefVoltage = 2,
    kChildLineVoltage = 3,
    kChildForeignDc = 4,
    kChildForeignAc = 5,
    kChildSixElement = 6,
    kChildSusceptance = 7,
};

struct Scratch {
    // Each nested test's record, with the blocks it nests; they run one
    // after the other. The six-element test's record keeps the general
    // resistance measurement's gain until the susceptance is set up.
    union {
        QxtlGetRefVoltageScratchType refVoltage;
        QxtlGetLineVoltageScratchType lineVoltage;
        QxtlOpenDcVCtlScratchType foreignDc;
        QxtlOpenAcVCtlScratchType foreignAc;
        QxtlSixElementResVinScratchType sixElement;
        QxtlSusceptanceScratchType susceptance;
    } children;
    uint16_t state;
    uint32_t savedErrorCode;  // a nested test's device status
    QxtlGroupTestInputType in;
    Results image;
    uint8_t thermal;  // the last nested test's thermal-fault flag
    uint32_t child;
    uint8_t saturatedA, saturatedB;  // the drive outputs of the line-voltage test
    uint32_t foundLineState;         // for the restore machine
};

enum : uint16_t {
    kEvMasks = 0,
    kRefVoltage = 1,
    kLineVoltage = 2,
    kDriveCheck = 3,
    kForeignDc = 4,
    kForeignAc = 5,
    kLoopConditions = 6,
    kLimitCheck = 7,
    kSixElement = 8,
    kSusceptance = 9,
    kEnd = 10,
    kErrorEnding = 11,
    kErrorConclude = 12,
    kErrorConcludeAgain = 14,
    kDone = 15,
    kDoneAgain = 16,
};

constexpr NestedChild kChildRows[] = {
    {kChildEvMasks, QxtlSetEvMasksHandler},         {kChildRefVoltage, QxtlGetRefVoltageHandler},
    {kChildLineVoltage, QxtlGetLineVoltageHandler}, {kChildForeignDc, QxtlOpenDcVCtlTestHandler},
    {kChildForeignAc, QxtlOpenAcVCtlTestHandler},   {kChildSixElement, QxtlSixElementResVinHandler},
    {kChildSusceptance, QxtlSusceptanceHandler},
};
constexpr NestedChildren kChildren{kChildRows};

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

constexpr TestFrame kFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_GROUP_TEST, CopiesResults<Scratch, &Scratch::image>, kDone);
    f.states.doneAgain = kDoneAgain;
    // After a nested test's error: the event mask back, the abort
    // conclude, then the nested test's error; one that came with no device
    // status ends the test DONE, its results not copied.
    f.states.ErrorEnding(kErrorEnding, kErrorConclude, kErrorConcludeAgain);
    f.restoresMaskBeforeConclude = true;
    f.restoresMaskOnRefusal = true;
    f.afterThermalFault = AfterThermalFault::kReportsDone;
    return f;
}();

// What each nested test leaves that the group test keeps.
void TakeChild(BrixTestContext *ctx, Scratch &s, uint32_t child) {
    Results &img = s.image;
    switch (child) {
        case kChildRefVoltage:
            img.vRingRef = TestResults<QxtlGetRefVoltageResultsType>(ctx->pResults).vRing;
            break;
        case kChildLineVoltage: {
            const auto &r = TestResults<QxtlGetLineVoltageResultsType>(ctx->pResults);
            img.vADrive = r.vADrive, img.vBDrive = r.vBDrive, img.vABDrive = r.vABDrive;
            img.loopDisconnectedForTest = r.loopDisconnectedForTest;
            s.saturatedA = r.saturationDetectedA, s.saturatedB = r.saturationDetectedB;
            break;
        }
        case kChildForeignDc: {
            if (!TakeForeignDc(TestResults<QxtlOpenDcVCtlOutputType>(ctx->pResults), img))
                img.fltMask |= QXTL_NO_FOREIGN_DC_CONVERGENCE;
            break;
        }
        case kChildForeignAc: {
            const auto &r = TestResults<QxtlOpenAcVCtlOutputType>(ctx->pResults);
            img.vTipAc = r.vTip, img.vRingAc = r.vRing, img.vDiffAc = r.vDiff;
            break;
        }
        case kChildSixElement: {
            const auto &r = TestResults<QxtlSixElementResVinResultsType>(ctx->pResults);
            img.rtGnd = r.rtGnd, img.rtBat = r.rtBat, img.rrGnd = r.rrGnd, img.rrBat = r.rrBat;
            img.rtr = r.rtr, img.rrt = r.rrt;
            s.thermal = r.thermalFaultDetected;
            if (r.rGndReportedOnR) img.fltMask |= QXTL_RGND_ON_RTG_RRG;
            // A thermal fault during the resistances leaves the
            // admittances unmeasured.
            if (s.thermal == 1) s.state = kEnd;
            break;
        }
        case kChildSusceptance: {
            const auto &r = TestResults<QxtlSusceptanceResultsType>(ctx->pResults);
            if (r.saturationDetected) img.fltMask |= QXTL_SUS_SATURATION;
            if (r.invalidVoltageRange) img.fltMask |= QXTL_INVALID_VOLTAGE;
            if (r.saturationDetected || r.invalidVoltageRange) break;
            TakeAdmittances(r, img);
            s.thermal = r.thermalFaultDetected;
            break;
        }
        default:
            break;
    }
}

void KeepChildError(BrixTestContext *ctx, Scratch &s) {
    KeepErrorDetail(ctx, s.savedErrorCode, s.thermal);
    s.state = kErrorEnding;
}

// Starts a nested test with the event in hand (s.state names where the
// test goes on); true with *status when the Handler returns that.
bool StartChild(BrixTestContext *ctx, TestEventArg *arg, Scratch &s, uint32_t which,
                QxtlStatusType setup, QxtlStatusType *status) {
    return kChildren.StartTaking(
        ctx, arg, s.child, which, setup, [&] { TakeChild(ctx, s, which); },
        [&] { KeepChildError(ctx, s); }, status);
}

// The foreign voltages against the batteries of the loop conditions: the
// high battery (bytes 10-11) and the positive battery (bytes 12-13), signed
// codes of the battery scale. A DC voltage is excessive beyond the window
// by more than the tolerance its block read it to: on a board without a
// positive battery the window ends at 0 V, where a line without any
// foreign voltage reads a code either side. The AC limit is the RMS value
// of a sine that fills the window.
void LimitCheck(const BrixTestContext *ctx, const uint8_t *loop, float tolerance, Results &img) {
    const auto code = [&](unsigned off) {
        return static_cast<int16_t>(loop[off] | (loop[off + 1] << 8));
    };
    const float vScale = ctx->pHeap->vScaleBat;
    const float vbh = BatteryVolts(code(10), vScale), vbp = BatteryVolts(code(12), vScale);
    const float margin = std::fabs(tolerance);
    const auto outside = [&](float v) { return v < vbh - margin || v > vbp + margin; };
    if (outside(img.vTipDc)) img.fltMask |= QXTL_EXCESSIVE_TIP_DC_VOLTAGE;
    if (outside(img.vRingDc)) img.fltMask |= QXTL_EXCESSIVE_RING_DC_VOLTAGE;
    const float acLimit = static_cast<float>(((vbp - vbh) * 0.5) / 1.4142135623730951);
    if (img.vTipAc > acLimit) img.fltMask |= QXTL_EXCESSIVE_TIP_AC_VOLTAGE;
    if (img.vRingAc > acLimit) img.fltMask |= QXTL_EXCESSIVE_RING_AC_VOLTAGE;
}

// The general resistance measurement's last gain, as the six-element
// test's four-element network kept it (the very low resistance stage may
// have run over the general measurement's own record since).
uint32_t ResistanceGain(const Scratch &s) { return s.children.sixElement.stages.four.genResGain; }

QxtlStatusType Setup(BrixTestContext *ctx) {
    Scratch &s = ScratchOf(ctx);
    const auto &in = *static_cast<const QxtlGroupTestInputType *>(ctx->pInputs);
    s.in = in;
    Results &r = s.image;
    std::memset(&r, 0, sizeof r);
    for (float *f : {&r.vRingRef, &r.vADrive, &r.vBDrive, &r.vABDrive, &r.vTipDc, &r.vRingDc,
                     &r.vDiffDc,  &r.vTipAc,  &r.vRingAc, &r.vDiffAc,  &r.rtGnd,  &r.rtBat,
                     &r.rrGnd,    &r.rrBat,   &r.rtr,     &r.rrt,      &r.gtg,    &r.grg,
                     &r.gtr,      &r.btg,     &r.brg,     &r.btr})
        *f = kNotMeasured;
    s.child = 0;
    s.savedErrorCode = 0;
    s.thermal = 0;
    s.saturatedA = s.saturatedB = 0;
    s.state = kEvMasks;
    ctx->pHeap->thermalFaultDelivery = 1;
    if (!GroupTreeInputValid(QXTL_MULTI_TEST_LINE_ACTIVE_DRIVE, in.vCm, in.vDiff, in.freq,
                             in.measTime, 0.0f))
        return QXTL_STATUS_ERROR_INVALID_ARG;
    return QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL);
}

// The test's own completions (the prepare, the normal conclude outside the
// frame's judging): a refused step is the test's error; the restore
// machine concludes. True with *status when the Handler returns that.
bool OwnCompletionStops(BrixTestContext *ctx, const TestEventArg *arg, QxtlStatusType *status) {
    if (CompletionStopsHere(ctx->pHeap, arg, status)) return true;
    if (!IsStepCompletion(arg) || CompletionStatus(arg) == QX_TEST_STATUS_SUCCESS) return false;
    *status = TestStepError(ctx, CompletionStatus(arg), 0);
    return true;
}

}  // namespace

namespace brix {

// The channel mask register as the foreign DC or AC block found it, and
// the line state the test found (it reads the line voltages in standby,
// and the blocks end with the line disconnected).
RestoreSources GroupTestSavedValues(BrixTestContext *ctx) {
    Scratch &s = ScratchOf(ctx);
    RestoreSources src = ForeignBlockSaved(s.child, kChildForeignDc, s.children.foreignDc,
                                           kChildForeignAc, s.children.foreignAc);
    NameFoundLineState(&src, s.foundLineState);
    return src;
}

}  // namespace brix

extern "C" {

QxtlStatusType QxtlGroupTestInit(BrixTestContext *pCtx) {
    return StartAtTopLevel(pCtx,
                           ReadFoundLineState(pCtx, Setup(pCtx), &ScratchOf(pCtx).foundLineState),
                           QXTL_TID_GROUP_TEST);
}

QxtlStatusType QxtlGroupTestHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    FrameRun frame(kFrame, pCtx, pArg, s.state, &s.savedErrorCode, &s.thermal);

    NestedStep step = kChildren.ForwardTaking(
        pCtx, pArg, s.child, [&](uint32_t which) { TakeChild(pCtx, s, which); },
        [&](uint32_t) { KeepChildError(pCtx, s); });
    if (step.Returns()) return step.Status();
    QxtlStatusType st = QXTL_STATUS_RUNNING;
    if (step.NoChild()) {
        if (const ThermalFault thermal = ThermalFaultOf(pArg); thermal != ThermalFault::kNone) {
            if (thermal == ThermalFault::kCleared) return QXTL_STATUS_RUNNING;
            return QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT);
        }
        if (!frame.JudgesTheAnswer() && OwnCompletionStops(pCtx, pArg, &st)) return st;
    }

    for (;;) {
        switch (s.state) {
            case kEvMasks:
                s.state = kRefVoltage;
                step = kChildren.StartSetEvMasks(pCtx, pArg, s.child, kChildEvMasks, true);
                if (step.Returns()) return step.Status();
                continue;
            case kRefVoltage:
                s.state = kLineVoltage;
                return kChildren.Await(s.child, kChildRefVoltage, QxtlGetRefVoltageStart(pCtx));
            case kLineVoltage:
                s.state = kDriveCheck;
                if (StartChild(pCtx, pArg, s, kChildLineVoltage,
                               QxtlGetLineVoltageVariableInit(pCtx), &st))
                    return st;
                continue;
            case kDriveCheck:
                s.state = kForeignDc;
                if (s.saturatedA == 0 && s.saturatedB == 0) continue;
                // A drive output that cannot reach its level: the board's
                // own fault with the loop disconnected, else a foreign
                // voltage on the line.
                if (s.image.loopDisconnectedForTest == 1) {
                    s.image.fltMask |= QXTL_HARDWARE_FAULT;
                    s.state = kEnd;
                } else {
                    s.image.fltMask |= QXTL_DRIVE_DOMINATED_BY_FAULT_VOLTAGE;
                }
                continue;
            case kForeignDc:
                s.state = kForeignAc;
                if (StartChild(pCtx, pArg, s, kChildForeignDc,
                               QxtlOpenDcVCtlVariableInit(pCtx, QXTL_OPEN_DC_WO_AUTO_DISCONNECT,
                                                          s.in.tolerance, 1600, 400, 799),
                               &st))
                    return st;
                continue;
            case kForeignAc:
                s.state = kLoopConditions;
                (void)QxtlOpenAcVCtlVariableInit(pCtx, 1, 0, 1600, 799, 0);
                if (StartChild(pCtx, pArg, s, kChildForeignAc, QXTL_STATUS_RUNNING, &st)) return st;
                continue;
            case kLoopConditions:
                s.state = kLimitCheck;
                return QxGetLoopCondWrapper(pCtx);
            case kLimitCheck: {
                const uint8_t *loop = AnswerData(pArg);
                if (!EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_LOOP) || loop == nullptr)
                    return QXTL_STATUS_RUNNING;
                LimitCheck(pCtx, loop, s.in.tolerance, s.image);
                s.state =
                    (s.image.fltMask & ~QXTL_NO_FOREIGN_DC_CONVERGENCE) != 0 ? kEnd : kSixElement;
                continue;
            }
            case kSixElement: {
                // The foreign DC voltages measured above, as the record of
                // the open-circuit DC voltage test it reads them from.
                BrixTestResults voltages{};
                voltages.testId = QXTL_TID_OPEN_DC_VOLTAGE;
                auto &v =
                    *reinterpret_cast<QxtlOpenDcVoltageTestResultsType *>(voltages.area.bytes);
                v.vTip = s.image.vTipDc;
                v.vRing = s.image.vRingDc;
                s.state = kSusceptance;
                if (StartChild(pCtx, pArg, s, kChildSixElement,
                               QxtlSixElementResVinVariableInit(pCtx, QXTL_FOREIGN_DC_ACC, 1, 1,
                                                                &voltages),
                               &st))
                    return st;
                continue;
            }
            case kSusceptance: {
                const uint8_t normalGainOnly = ResistanceGain(s) == 0 ? 1 : 0;
                s.state = kEnd;
                const QxtlStatusType setup = QxtlSusceptanceInitNested(
                    pCtx, s.in.vCm, s.in.vDiff, s.in.measTime, s.in.freq, normalGainOnly);
                if (setup == QXTL_STATUS_ERROR_INVALID_ARG)
                    s.image.fltMask |= QXTL_INVALID_FREQ_TIME_COMBINATION;
                if (StartChild(pCtx, pArg, s, kChildSusceptance, setup, &st)) return st;
                continue;
            }
            case kEnd:
                return frame.Finish();
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
