// The fuse test: three tests run one after the other on one preparation
// of the device. The ringer equivalence test, the electronic way, runs
// nested first: a capacitance of more than 50 nF between the leads is seen
// through both fuses. Then the three-element resistance test, nested at
// high current gain: a path to ground on both leads, or across the leads,
// is reached through both fuses too. Only a line without either is
// measured by the three-element capacitance test in its fuse mode, which
// concludes the device itself and writes the verdict.
#include "fuse.h"

#include <cstddef>

#include "../capacitance/three_element_cap.h"
#include "../loopbat/ren.h"
#include "conclude_status.h"
#include "step_moves.h"

namespace arno {

namespace {

enum Phase : uint32_t { kRen = 0, kResistance = 1, kCapacitance = 2, kConcluding = 3 };

// The fuse test's own scratch, apart from the areas of the tests it runs:
// the ringer equivalence test's at 0, the resistance test's at 0 and the
// capacitance test's after it.
struct FuseScratch {
    uint32_t phase;
};
constexpr unsigned kFuseScratchAt = kCapScratchAt + sizeof(CapScratch);
static_assert(sizeof(RenScratch) <= kCapScratchAt, "the children's areas lie below the fuse's");
// The verdict the capacitance test writes in fuse mode is the fuse test's
// results record.
static_assert(sizeof(FuseVerdict) == sizeof(QxtlArnoFuseTestResultsType) &&
                  offsetof(FuseVerdict, testFailed) ==
                      offsetof(QxtlArnoFuseTestResultsType, testFailed),
              "the fuse verdict is the fuse test's results record");

FuseScratch &FuseOf(ArnoTestContext *ctx) {
    return TestScratch<FuseScratch, kFuseScratchAt>(ctx->heap);
}

// A ringer's capacitance between the leads: farads.
constexpr float kRingerSeen = 5e-08f;
// The capacitance test's drive limit in fuse mode: volts, no limit to speak of.
constexpr float kNoDriveLimit = 1000000.0f;

// The verdict on the line and the device's own conclude.
QxtlStatusType Conclude(ArnoTestContext *ctx, uint8_t failed) {
    TestResults<FuseVerdict>(ctx->results) = FuseVerdict{0, 0, failed};
    ctx->heap->nested = 0;
    FuseOf(ctx).phase = kConcluding;
    return StartConclude(ctx, 0);
}

// The capacitance test in fuse mode, at top level, on the same event.
QxtlStatusType StartCapacitance(ArnoTestContext *ctx, TestEventArg *arg,
                                const QxtlArno3ElementResistanceResultsType &r) {
    CapScratch &c = CapScratchOf(ctx);
    c.rtg = r.rtg;
    c.rrg = r.rrg;
    c.rtr = r.rtr;
    c.vDiffMax = kNoDriveLimit;
    c.phase = kCapResistancesGiven;
    c.fuseMode = 1;
    FuseOf(ctx).phase = kCapacitance;
    ctx->state = 0;
    ctx->heap->nested = 0;
    return Qxtl3ElementCapacitanceHandler(ctx, arg);
}

// What the resistances say: a path through both fuses, an undecidable
// line, or the capacitances to be measured.
QxtlStatusType ResistancesMeasured(ArnoTestContext *ctx, TestEventArg *arg) {
    const auto r = TestResults<QxtlArno3ElementResistanceResultsType>(ctx->results);
    switch (FuseStageOf(ctx->termType, r.rtg, r.rrg, r.rtr)) {
        case FuseStage::kIntact:
            return Conclude(ctx, 0);
        case FuseStage::kUndecided:
            return Conclude(ctx, 1);
        default:
            return StartCapacitance(ctx, arg, r);
    }
}

}  // namespace

}  // namespace arno

using namespace arno;

extern "C" {

QxtlStatusType QxtlFuseTestInit(ArnoTestContext *ctx) {
    RenOf(ctx).mode = QXTL_REN_ELECTRONIC_PHNE_TEST;
    ctx->state = 0;
    FuseOf(ctx).phase = kRen;
    ctx->heap->nested = 1;
    return QxTestLineWrapper(ctx, QX_TEST_ID_PREPARE, nullptr);
}

QxtlStatusType QxtlFuseTestHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    switch (FuseOf(ctx).phase) {
        case kRen: {
            const QxtlStatusType status = QxtlRenHandler(ctx, arg);
            if (status != QXTL_ARNO_NESTED_TEST_DONE) return status;
            if (TestResults<QxtlArnoRenResultsType>(ctx->results).measuredCap > kRingerSeen)
                return Conclude(ctx, 0);
            ThreeElementScratch &res = TestScratch<ThreeElementScratch>(ctx->heap);
            res.gainMode = 1;
            res.frgnVi = 0;
            FuseOf(ctx).phase = kResistance;
            ctx->state = 0;
            return Qxtl3ElementResistanceHandler(ctx, arg);
        }
        case kResistance: {
            const QxtlStatusType status = Qxtl3ElementResistanceHandler(ctx, arg);
            if (status != QXTL_ARNO_NESTED_TEST_DONE) return status;
            return ResistancesMeasured(ctx, arg);
        }
        case kCapacitance:
            return Qxtl3ElementCapacitanceHandler(ctx, arg);
        case kConcluding:
            return ConcludeCompletionStatus(ctx, arg);
        default:
            return QXTL_STATUS_ERROR_UNKNOWN;
    }
}

}  // extern "C"
