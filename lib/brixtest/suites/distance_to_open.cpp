// Test 104, distance to open: the length of line up to an open point from
// the line's capacitances, the tip-ring capacitance and half a leg's to
// ground, at 50 nF per km. What the caller does not hand in as an earlier
// test's results it measures, nesting the three-element resistance block
// and the three-element capacitance test; a leakage below 150 kohm leaves
// the capacitances unused. With both records given it answers from its
// Init without touching the device.
#include <cstring>

#include "linetest/brix_diagnostics.h"
#include "resistance_rules.h"
#include "test_frame.h"
#include "three_ele_cap_scratch.h"
#include "three_ele_res_scratch.h"

using namespace brix;

namespace {

using Results = QxtlDistanceToOpenResultsType;

enum : uint16_t {
    kEvMasks = 0,
    kResistances = 1,
    kLeakage = 2,
    kCapacitances = 3,
    kAfterCapacitances = 4,
    kDistance = 5,
    kErrorEnding = 6,
    kErrorConclude = 7,
    kFinish = 9,
    kDone = 11,
    kErrorConcludeAgain = 12,  // the frame's: the abort conclude sent once more
};

enum : uint32_t { kChildRes = 2, kChildCap = 3 };
constexpr NestedChild kChildRows[] = {
    {kRunSetEvMasks, QxtlSetEvMasksHandler},
    {kChildRes, Qxtl3ElementResistanceHandler},
    {kChildCap, Qxtl3ElementCapacitanceHandler},
};
constexpr NestedChildren kChildren{kChildRows};

constexpr float kCapNa = QXTL_CAP_NA;
constexpr float kLeakageLimit = 150000.0f;

// The nested blocks run one after the other and share the record's start.
struct Scratch {
    union {
        Qxtl3ElementResistanceScratchType res;
        Qxtl3ElementCapacitanceScratchType cap;
    } blocks;
    uint16_t state;
    uint8_t haveRes, haveCap;
    uint32_t child;
    uint32_t failedStepStatus;
    float rtg, rrg, rtr;
    float ctg, crg, ctr;
    Results work;
};

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

// The statuses of the test's own steps, its concludes' among them, after
// which it goes on.
constexpr uint32_t kAccepted = StatusSet({QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_ABORTED});

// Its error ending puts the event mask back and concludes a device in test
// mode with the abort record; a failed step's status is then its error,
// otherwise (a thermal fault) it ends DONE with what it found. The abort
// conclude's answer is screened as the steps' are: a refusal is kept as the
// failed step's status, the conclude sent once more, and the test ends with
// that error.
constexpr TestFrame kFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_DISTANCE_TO_OPEN, CopiesResults<Scratch, &Scratch::work>, kDone);
    f.states.ErrorEnding(kErrorEnding, kErrorConclude, kErrorConcludeAgain);
    f.errorConclude = ErrorConclude::kWhenPrepared;
    f.restoresMaskBeforeConclude = true;
    f.errorConcludeRule = AcceptedAsSteps(kAccepted, true);
    f.afterThermalFault = AfterThermalFault::kReportsResults;
    f.hasAbortedState = false;
    return f;
}();

bool AnyLeakage(const Scratch &s) {
    return s.rrg < kLeakageLimit || s.rtg < kLeakageLimit || s.rtr < kLeakageLimit;
}

// The distance from the capacitances, into work; an internal fault when
// nothing is known.
QxtlStatusType DtoComputeDistance(Scratch &s) {
    if (!s.haveRes && !s.haveCap) return QXTL_STATUS_ERROR_UNKNOWN;
    s.work = {0.0f, 0, 0, 0, 0, kCapNa};
    if (!s.haveCap) return QXTL_STATUS_RUNNING;
    if (FloatBits(s.ctg) == QXTL_CAP_NA_BITS || FloatBits(s.crg) == QXTL_CAP_NA_BITS ||
        FloatBits(s.ctr) == QXTL_CAP_NA_BITS) {
        s.work.capacitanceTestFailed = 1;
        return QXTL_STATUS_RUNNING;
    }
    const float cMax = s.ctg < s.crg ? s.crg : s.ctg;
    const float cMin = s.ctg < s.crg ? s.ctg : s.crg;
    if (cMax == 0.0f) return QXTL_STATUS_RUNNING;
    // The legs agree within 5 %: their mean, else the smaller.
    const float p = static_cast<float>((1.0 - static_cast<double>((cMax - cMin) / cMax)) * 100.0);
    const float cLeg = p > 95.0f ? (s.ctg + s.crg) * 0.5f : cMin;
    s.work.measuredCap =
        static_cast<float>(static_cast<double>(s.ctr) + static_cast<double>(cLeg) * 0.5);
    s.work.distanceToOpen =
        static_cast<float>(static_cast<double>(s.work.measuredCap) * 1000.0 / 5e-8);
    return QXTL_STATUS_RUNNING;
}

// The block's end: its results, or its error kept for the error ending. A
// thermal fault in the resistance block leaves no distance.
void TakeResistances(BrixTestContext *ctx, Scratch &s) {
    const auto &r = TestResults<Qxtl3ElementResistanceResultsType>(ctx->pResults);
    s.rtg = r.rtg, s.rrg = r.rrg, s.rtr = r.rtr;
    s.haveRes = 1;
    s.work.thermalFaultDetected = r.thermalFaultDetected;
}
void TakeCapacitances(BrixTestContext *ctx, Scratch &s) {
    const auto &r = TestResults<Qxtl3ElementCapacitanceResultsType>(ctx->pResults);
    s.ctg = r.ctg, s.crg = r.crg, s.ctr = r.ctr;
    s.haveCap = 1;
    s.work.thermalFaultDetected = r.thermalFaultDetected;
}
void KeepError(BrixTestContext *ctx, Scratch &s) {
    KeepErrorDetail(ctx, s.failedStepStatus, s.work.thermalFaultDetected);
    s.state = kErrorEnding;
}
void AfterResistanceBlock(Scratch &s) {
    if (s.work.thermalFaultDetected != 1) return;
    s.state = kErrorEnding;
    s.work.distanceToOpen = 0.0f;
    s.work.measuredCap = kCapNa;
    s.work.excessiveLeakage = 0;
}

// A caller's record: NULL, or a whole results record of the given test.
template <typename R>
const R *GivenRecord(const BrixTestResults *given, uint32_t testId, bool *refused) {
    if (given == nullptr) return nullptr;
    if (given->testId != testId) {
        *refused = true;
        return nullptr;
    }
    return reinterpret_cast<const R *>(given->area.bytes);
}

}  // namespace

extern "C" {

QxtlStatusType QxtlDistanceToOpenInit(BrixTestContext *pCtx) {
    Scratch &s = ScratchOf(pCtx);
    const auto *in = static_cast<const QxtlDistanceToOpenInputType *>(pCtx->pInputs);
    s.state = kEvMasks;
    s.haveRes = s.haveCap = 0;
    s.child = 0;
    s.failedStepStatus = 0;
    s.rtg = s.rrg = s.rtr = kNotMeasured;
    s.ctg = s.crg = s.ctr = kCapNa;
    s.work = Results{};
    pCtx->pHeap->thermalFaultDelivery = 1;

    bool refused = false;
    if (const auto *r = GivenRecord<Qxtl3ElementResistanceResultsType>(
            in->pResistanceResults, QXTL_TID_3ELE_RES, &refused)) {
        s.rtg = r->rtg, s.rrg = r->rrg, s.rtr = r->rtr;
        s.haveRes = 1;
        if (AnyLeakage(s)) {
            s.work.excessiveLeakage = 1;
            return CopiesResults<Scratch, &Scratch::work>(pCtx, QXTL_STATUS_DONE);
        }
    }
    if (refused) return QXTL_STATUS_ERROR_INVALID_ARG;
    if (const auto *c = GivenRecord<Qxtl3ElementCapacitanceResultsType>(
            in->pCapacitanceResults, QXTL_TID_3ELE_CAP, &refused)) {
        s.ctg = c->ctg, s.crg = c->crg, s.ctr = c->ctr;
        s.haveCap = 1;
    }
    if (refused) return QXTL_STATUS_ERROR_INVALID_ARG;
    if (s.haveCap) {
        const QxtlStatusType st = DtoComputeDistance(s);
        if (st != QXTL_STATUS_RUNNING) return st;
        // Both legs without capacitance give no distance: the test goes on
        // with what no record gave.
        if (s.work.capacitanceTestFailed == 1 || FloatBits(s.work.measuredCap) != QXTL_CAP_NA_BITS)
            return CopiesResults<Scratch, &Scratch::work>(pCtx, QXTL_STATUS_DONE);
    }
    const QxtlStatusType st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL);
    if (st != QXTL_STATUS_RUNNING) return st;
    return StartAtTopLevel(pCtx, QXTL_STATUS_RUNNING, QXTL_TID_DISTANCE_TO_OPEN);
}

QxtlStatusType QxtlDistanceToOpenHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    FrameRun frame(kFrame, pCtx, pArg, s.state, &s.failedStepStatus, &s.work.thermalFaultDetected);

    NestedStep step = kChildren.ForwardTaking(
        pCtx, pArg, s.child,
        [&](uint32_t which) {
            if (which == kChildRes) {
                TakeResistances(pCtx, s);
                AfterResistanceBlock(s);
            }
            if (which == kChildCap) TakeCapacitances(pCtx, s);
        },
        [&](uint32_t which) {
            KeepError(pCtx, s);
            if (which == kChildRes) AfterResistanceBlock(s);
        });
    if (step.Returns()) return step.Status();
    if (const ThermalFault thermal = ThermalFaultOf(pArg);
        step.NoChild() && thermal != ThermalFault::kNone) {
        if (thermal == ThermalFault::kCleared) return QXTL_STATUS_RUNNING;
        return QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT);
    } else if (step.NoChild()) {
        frame.KeepsRefusedStep(kAccepted);
    }

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    for (;;) {
        switch (s.state) {
            case kEvMasks:
                s.state = kResistances;
                step = kChildren.StartSetEvMasks(pCtx, pArg, s.child, kRunSetEvMasks, true);
                if (step.Returns()) return step.Status();
                continue;
            case kResistances: {
                s.state = kLeakage;
                if (s.haveRes) continue;
                const QxtlStatusType setup = Qxtl3ElementResistanceVariableInit(pCtx, 1, 0);
                if (setup != QXTL_STATUS_RUNNING) return setup;
                if (kChildren.StartTaking(
                        pCtx, pArg, s.child, kChildRes, setup,
                        [&] {
                            TakeResistances(pCtx, s);
                            AfterResistanceBlock(s);
                        },
                        [&] {
                            KeepError(pCtx, s);
                            AfterResistanceBlock(s);
                        },
                        &st))
                    return st;
                continue;
            }
            case kLeakage:
                if (AnyLeakage(s)) {
                    s.work.excessiveLeakage = 1;
                    s.state = kFinish;
                } else {
                    s.state = kCapacitances;
                }
                continue;
            case kCapacitances: {
                s.state = kAfterCapacitances;
                if (s.haveCap) continue;
                // The resistances as a test-5 record, the other values not
                // measured; the block takes them in its set-up.
                BrixTestResults given{};
                given.testId = QXTL_TID_3ELE_RES;
                auto &r5 = *reinterpret_cast<Qxtl3ElementResistanceResultsType *>(given.area.bytes);
                r5.rtg = s.rtg, r5.rrg = s.rrg, r5.rtr = s.rtr;
                r5.rGnd = r5.vTip = r5.vRing = r5.iTip = r5.iRing = r5.iDiff = kNotMeasured;
                const QxtlStatusType setup = Qxtl3ElementCapVariableInit(pCtx, &given, 150.0f);
                s.child = kChildCap;
                if (setup != QXTL_STATUS_RUNNING) return setup;
                if (kChildren.StartTaking(
                        pCtx, pArg, s.child, kChildCap, setup, [&] { TakeCapacitances(pCtx, s); },
                        [&] { KeepError(pCtx, s); }, &st))
                    return st;
                continue;
            }
            case kAfterCapacitances:
                s.state = s.work.thermalFaultDetected == 1 ? kErrorEnding : kDistance;
                continue;
            case kDistance:
                if ((st = DtoComputeDistance(s)) != QXTL_STATUS_RUNNING) return st;
                s.state = kFinish;
                continue;
            case kFinish:
                return frame.Finish();
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
