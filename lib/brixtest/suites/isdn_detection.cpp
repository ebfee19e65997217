// Test 213, ISDN terminal detection. For a basic-access network termination
// (NTBA) the line is disconnected and left to settle; nested blocks then
// measure the three resistances at a small fixed drive, the leg
// capacitances, the charge the loop takes (the electronic ringer
// equivalence) and the tip-ring resistance again at the drive the battery
// allows. The terminal's capacitance is the charge's less the legs', its
// current the difference the two drives draw. The other termination type
// is measured by nothing.
#include <cstring>

#include "cap_gen_scratch.h"
#include "drive_level.h"
#include "found_line_state.h"
#include "gen_resistance_scratch.h"
#include "linetest/brix_capacitance.h"
#include "linetest/brix_diagnostics.h"
#include "linetest/brix_ren.h"
#include "ren_scratch.h"
#include "resistance_rules.h"
#include "test_frame.h"

using namespace brix;

namespace {

using Results = QxtlIsdnDetResultsType;

enum : uint16_t {
    kEvMasks = 0,
    kReadBatt = 1,
    kType = 2,
    kDisconnect = 3,
    kSettled = 4,
    kFirstResistances = 5,
    kCapacitances = 6,
    kRinger = 7,
    kSecondResistance = 8,
    kCompute = 9,
    kFinish = 10,
    kErrorEnding = 11,
    kErrorConcluded = 12,
    kDone = 14,
};

enum : uint32_t { kChildGenRes = 3, kChildCapGen = 4, kChildRen = 5 };
constexpr NestedChild kChildRows[] = {
    {kRunSetEvMasks, QxtlSetEvMasksHandler},
    {kRunReadBatt, QxtlReadBattHandler},
    {kChildGenRes, QxtlGenResistanceHandler},
    {kChildCapGen, Qxtl3ElementCapGenHandler},
    {kChildRen, QxtlRenHandler},
};
constexpr NestedChildren kChildren{kChildRows};

constexpr float kCapNa = QXTL_CAP_NA;
constexpr float kCurrentNotMeasured = QXTL_CURRENT_NOT_MEASURED;

// The nested blocks run one after the other and share the record's start.
struct Scratch {
    union {
        QxtlGenResistanceScratchType genRes;
        Qxtl3ElementCapGenScratchType capGen;
        QxtlRenScratchType ren;
    } blocks;
    uint16_t state;
    uint32_t child;
    uint32_t ntType;
    Results work;
    float rtg, rrg, rtr;
    float rtrAtLevel;
    float vLevel2;
    float ctg, crg;
    float renCap;
    float vOffset, vLevel;
    uint32_t resMode;  // the general resistance run: 1 first, 2 second
    uint32_t failedStepStatus;
    uint32_t foundLineState;  // for the restore machine
};

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

constexpr TestFrame kFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_ISDN_TERMINAL, CopiesResults<Scratch, &Scratch::work>, kDone);
    f.hasAbortedState = false;
    return f;
}();

// A block's end: its values, or its error kept for the error ending.
void TakeChild(BrixTestContext *ctx, Scratch &s, uint32_t which) {
    BrixTestResults *r = ctx->pResults;
    if (which == kChildGenRes) {
        const auto &g = TestResults<QxtlGenResistanceResultsType>(r);
        if (s.resMode == 1) {
            s.rtg = g.rtg, s.rrg = g.rrg, s.rtr = g.rtr;
        } else {
            s.rtrAtLevel = g.rtr;
        }
        s.work.thermalFaultDetected = g.thermalFaultDetected;
    } else if (which == kChildCapGen) {
        const auto &c = TestResults<Qxtl3ElementCapGenResultsType>(r);
        s.ctg = c.ctg, s.crg = c.crg;
        s.work.thermalFaultDetected = c.thermalFaultDetected;
    } else if (which == kChildRen) {
        s.renCap = TestResults<QxtlRenResultsType>(r).measuredCap;
    }
}
void KeepError(BrixTestContext *ctx, Scratch &s) {
    KeepErrorDetail(ctx, s.failedStepStatus, s.work.thermalFaultDetected);
}

// The general resistance at the drive given, the line's own resistances
// (first run) or the tip-ring one at the battery's level (second).
QxtlStatusType StartGenRes(BrixTestContext *ctx, float vCm, float vDiff, float vMid,
                           float settlingTime) {
    ScratchOf(ctx).child = kChildGenRes;
    return QxtlGenResVariableInit(ctx, vCm, vDiff, vMid, QXTL_VOLTAGE_MODE_MANUAL, QXTL_GAIN_NORM,
                                  0.1f, settlingTime, QXTL_BATT_HIGH, 0, 0, 0, 0);
}

// The terminal's current: what the battery's level draws through the
// loop less what 16 V draws; its capacitance: the charge's less the legs'.
void Compute(Scratch &s) {
    const double level2 = s.vLevel2;
    if (IsOpen(s.rtrAtLevel)) {
        s.work.ntCurrent = 0.0f;
    } else if (IsOpen(s.rtr)) {
        s.work.ntCurrent = s.rtrAtLevel == 0.0f ? kCurrentNotMeasured
                                                : static_cast<float>(2.0 * level2 / s.rtrAtLevel);
    } else if (s.rtrAtLevel == 0.0f || s.rtr == 0.0f) {
        s.work.ntCurrent = kCurrentNotMeasured;
    } else {
        s.work.ntCurrent = static_cast<float>(2.0 * level2 / s.rtrAtLevel - 16.0 / s.rtr);
    }
    s.work.ntCap = static_cast<float>(static_cast<double>(s.renCap) -
                                      static_cast<double>(s.ctg + s.crg) * 1.5 * 0.5);
}

}  // namespace

namespace brix {

// The line state the test found: it disconnects the line before it
// measures.
RestoreSources IsdnDetSavedValues(BrixTestContext *ctx) {
    return FoundLineStateOnly(ScratchOf(ctx).foundLineState);
}

}  // namespace brix

extern "C" {

QxtlStatusType QxtlIsdnDetInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const QxtlIsdnDetInputType *>(pCtx->pInputs);
    if (in->ntType != QXTL_ISDN_NTBA && in->ntType != QXTL_ISDN_NTNA)
        return QXTL_STATUS_ERROR_INVALID_ARG;
    Scratch &s = ScratchOf(pCtx);
    s.ntType = in->ntType;
    s.state = kEvMasks;
    s.work = {kCapNa, kCurrentNotMeasured, 0, {}};
    s.rtg = s.rrg = s.rtr = s.rtrAtLevel = s.vLevel2 = kNotMeasured;
    s.ctg = s.crg = s.renCap = kCapNa;
    s.child = s.resMode = s.failedStepStatus = 0;
    const QxtlStatusType st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL);
    return StartAtTopLevel(pCtx, ReadFoundLineState(pCtx, st, &s.foundLineState),
                           QXTL_TID_ISDN_TERMINAL);
}

QxtlStatusType QxtlIsdnDetHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    FrameRun frame(kFrame, pCtx, pArg, s.state);

    // A running block first. The general resistance block's step failure is
    // the test's status as it is; the others' go to the error ending, as
    // does a thermal fault a measuring block reports.
    bool returnsFailure = false;
    NestedStep step = kChildren.ForwardTaking(
        pCtx, pArg, s.child,
        [&](uint32_t which) {
            TakeChild(pCtx, s, which);
            if (s.work.thermalFaultDetected == 1 && which >= kChildGenRes) s.state = kErrorEnding;
        },
        [&](uint32_t which) {
            if (which == kRunSetEvMasks) {
                returnsFailure = true;
                return;
            }
            KeepError(pCtx, s);
            if (which == kChildGenRes) {
                returnsFailure = true;
                return;
            }
            s.state = kErrorEnding;
        });
    if (returnsFailure) return QXTL_STATUS_ERROR_QX_TEST;
    if (step.Returns()) return step.Status();

    // The awaited step's completion: only success goes on.
    if (IsStepCompletion(pArg) &&
        CompletedStep(pArg) == pCtx->pHeap->expectedEvents[0].deviceTestId) {
        const uint32_t status = CompletionStatus(pArg);
        if (status == QX_TEST_STATUS_RESOURCE_NA) return QXTL_STATUS_ERROR_RESOURCE_NA;
        if (status != QX_TEST_STATUS_SUCCESS)
            return TestStepError(pCtx, s.failedStepStatus, s.work.thermalFaultDetected);
    }
    if (const ThermalFault thermal = ThermalFaultOf(pArg); thermal != ThermalFault::kNone) {
        if (thermal == ThermalFault::kCleared || s.work.thermalFaultDetected == 1)
            return QXTL_STATUS_RUNNING;
        const QxtlStatusType st = QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT);
        if (s.state > kSecondResistance || st != QXTL_STATUS_RUNNING) return st;
        s.state = kErrorEnding;
        s.work.thermalFaultDetected = 1;
        return QXTL_STATUS_RUNNING;
    }

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    const auto startChild = [&](uint32_t which, QxtlStatusType setup, uint16_t next) {
        s.state = next;
        if (setup != QXTL_STATUS_RUNNING) {
            st = setup;
            return true;
        }
        return kChildren.StartTaking(
            pCtx, pArg, s.child, which, setup,
            [&] {
                TakeChild(pCtx, s, which);
                if (s.work.thermalFaultDetected == 1 && which != kChildRen) s.state = kErrorEnding;
            },
            [&] {
                KeepError(pCtx, s);
                s.state = kErrorEnding;
            },
            &st);
    };
    for (;;) {
        switch (s.state) {
            case kEvMasks:
            case kReadBatt:
                step =
                    kChildren.StartPreamble(pCtx, pArg, s.child, s.state, kReadBatt, kType, true);
                if (step.Returns()) return step.Status();
                continue;
            case kType:
                s.state = s.ntType == QXTL_ISDN_NTBA ? kDisconnect : kFinish;
                continue;
            case kDisconnect:
                if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT)) != QXTL_STATUS_RUNNING)
                    return st;
                s.state = kSettled;
                return QxTimerWrapper(pCtx, 2000);
            case kSettled:
                s.vOffset = SnapshotMid(pCtx->pHeap);
                s.vLevel = LevelBelowHighBattery(pCtx->pHeap, LevelMargin::k20mV);
                s.vLevel2 = s.vLevel + s.vLevel;
                s.state = kFirstResistances;
                continue;
            case kFirstResistances:
                s.resMode = 1;
                if (startChild(kChildGenRes, StartGenRes(pCtx, 8.0f, 16.0f, s.vOffset, 0.06f),
                               kCapacitances))
                    return st;
                continue;
            case kCapacitances: {
                const Qxtl3ElementResistanceResultsType res5{
                    s.rtg, s.rrg, s.rtr, kNotMeasured, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, {0, 0, 0}};
                s.child = kChildCapGen;
                if (startChild(kChildCapGen,
                               Qxtl3ElementCapGenVariableInit(pCtx, &res5, nullptr, 8.0f, 16.0f,
                                                              0.2f, 0.06f, 55.0f, 0, 0, 0),
                               kRinger))
                    return st;
                continue;
            }
            case kRinger:
                s.child = kChildRen;
                if (startChild(kChildRen,
                               QxtlRenVariableInit(pCtx, QXTL_REN_ELECTRONIC_PHNE_TEST, 8.0f),
                               kSecondResistance))
                    return st;
                continue;
            case kSecondResistance:
                s.resMode = 2;
                if (startChild(kChildGenRes,
                               StartGenRes(pCtx, s.vLevel, s.vLevel + s.vLevel, s.vOffset, 0.4f),
                               kCompute))
                    return st;
                continue;
            case kCompute:
                Compute(s);
                s.state = kFinish;
                continue;
            case kFinish:
                return frame.Finish();
            case kErrorEnding:
                if ((st = SetEventMaskWrapper(pCtx, nullptr)) != QXTL_STATUS_RUNNING) return st;
                s.state = kErrorConcluded;
                return QxTestLineWrapper(pCtx, QX_TEST_ID_CONCLUDE, testConcludeAbortParams);
            case kErrorConcluded:
                if (!IsConcludeCompletion(pArg)) return QXTL_STATUS_RUNNING;
                if (s.work.thermalFaultDetected == 1) {
                    s.work.ntCap = kCapNa;
                    s.work.ntCurrent = kCurrentNotMeasured;
                }
                if (s.failedStepStatus != 0)
                    return TestStepError(pCtx, s.failedStepStatus, s.work.thermalFaultDetected);
                s.state = kDone;
                return CopiesResults<Scratch, &Scratch::work>(pCtx, QXTL_STATUS_DONE);
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
