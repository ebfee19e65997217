// The distance-to-open test: the cable's capacitance to ground converted
// into the distance to its open, 50 nF a kilometre. The resistances come
// from the caller's record or from the three-element resistance test,
// nested when the capacitances are to be measured after it; a leak below
// 150 kohm ends the test there. The capacitances come from the caller's
// record or from the three-element capacitance test, run at top level on
// the resistances, which concludes the device itself. Single precision.
#include <cstddef>

#include "../capacitance/three_element_cap.h"
#include "conclude_status.h"
#include "step_moves.h"

namespace arno {

namespace {

enum Phase : uint32_t { kResistance = 0, kCapacitance = 2, kConcluding = 3 };

// The test's own scratch, after the areas of the resistance and the
// capacitance tests it runs.
struct DistanceScratch {
    float rtg, rrg, rtr;  // kept, in the order ComputeDistanceToOpen reads them
    uint8_t resistancesGiven;
    uint8_t spare0[3];
    float ctg, crg, ctr;
    uint8_t capacitancesGiven;
    uint8_t spare1[3];
    uint32_t phase;
};
constexpr unsigned kDistanceScratchAt = kCapScratchAt + sizeof(CapScratch);

DistanceScratch &DistanceOf(ArnoTestContext *ctx) {
    return TestScratch<DistanceScratch, kDistanceScratchAt>(ctx->heap);
}

using Results = QxtlArnoDistanceToOpenResultsType;

constexpr float kLeakage = 150000.0f;   // ohms: below it a lead leaks too much
constexpr float kFaradsPerKm = 5e-08f;  // the cable's capacitance to ground
constexpr float kNoDriveLimit = 1000000.0f;

// The results from the resistances (rtg, rrg, rtr) and the capacitances
// (ctg, crg), either null: DONE with the results written, or RUNNING when
// the resistances show no leak and the capacitances are still to come.
QxtlStatusType ComputeDistanceToOpen(ArnoTestContext *ctx, const float *res, const float *cap) {
    if (res == nullptr && cap == nullptr) return QXTL_STATUS_ERROR_UNKNOWN;
    Results &out = TestResults<Results>(ctx->results);
    out = Results{};
    out.measuredCap = QXTL_CAP_NA;
    if (res != nullptr && (res[1] < kLeakage || res[0] < kLeakage || res[2] < kLeakage)) {
        out.excessiveLeakage = 1;
        return QXTL_STATUS_DONE;
    }
    if (cap == nullptr) return QXTL_STATUS_RUNNING;
    const float ctg = cap[0], crg = cap[1];
    if (crg == QXTL_CAP_NA || ctg == QXTL_CAP_NA) {
        out.capacitanceTestFailed = 1;
        return QXTL_STATUS_DONE;
    }
    if (crg == 0.0f || ctg == 0.0f) return QXTL_STATUS_DONE;
    const float big = ctg > crg ? ctg : crg, small = ctg > crg ? crg : ctg;
    // Leads within 5 % of each other give their mean, else the smaller.
    const float match = (1.0f - (big - small) / big) * 100.0f;
    const float c = match > 95.0f ? (big + small) / 2.0f : small;
    out.distanceToOpen = c * 1000.0f / kFaradsPerKm;
    out.measuredCap = c;
    return QXTL_STATUS_DONE;
}

const float *KeptResistances(DistanceScratch &d) { return &d.rtg; }
const float *KeptCapacitances(DistanceScratch &d) { return &d.ctg; }
static_assert(offsetof(DistanceScratch, rtr) == offsetof(DistanceScratch, rtg) + 8 &&
                  offsetof(DistanceScratch, crg) == offsetof(DistanceScratch, ctg) + 4,
              "the kept values lie in the order they are read");

// The capacitance test on the kept resistances, at top level.
void SetUpCapacitance(ArnoTestContext *ctx) {
    DistanceScratch &d = DistanceOf(ctx);
    CapScratch &c = CapScratchOf(ctx);
    c.rtg = d.rtg;
    c.rrg = d.rrg;
    c.rtr = d.rtr;
    c.vDiffMax = kNoDriveLimit;
    c.fuseMode = 0;
    c.phase = kCapResistancesMeasured;
    d.phase = kCapacitance;
    ctx->state = 0;
    ctx->heap->nested = 0;
}

QxtlStatusType ResistancesMeasured(ArnoTestContext *ctx, TestEventArg *arg) {
    DistanceScratch &d = DistanceOf(ctx);
    const auto r = TestResults<QxtlArno3ElementResistanceResultsType>(ctx->results);
    d.rtg = r.rtg;
    d.rrg = r.rrg;
    d.rtr = r.rtr;
    d.resistancesGiven = 0;
    const QxtlStatusType status = ComputeDistanceToOpen(ctx, KeptResistances(d), nullptr);
    if (status == QXTL_STATUS_DONE) {
        if (ctx->heap->nested == 0) return QXTL_STATUS_DONE;
        d.phase = kConcluding;
        ctx->heap->nested = 0;
        return StartConclude(ctx, 0);
    }
    if (status != QXTL_STATUS_RUNNING) return status;
    if (d.capacitancesGiven != 0) return ComputeDistanceToOpen(ctx, nullptr, KeptCapacitances(d));
    SetUpCapacitance(ctx);
    return Qxtl3ElementCapacitanceHandler(ctx, arg);
}

}  // namespace

}  // namespace arno

using namespace arno;

extern "C" {

QxtlStatusType QxtlDistanceToOpenInit(ArnoTestContext *ctx) {
    const auto *in = static_cast<const QxtlArnoDistanceToOpenInputType *>(ctx->inputs);
    DistanceScratch &d = DistanceOf(ctx);
    d.resistancesGiven = d.capacitancesGiven = 0;
    if ((in->resistances != nullptr && in->resistances->testId != QXTL_ARNO_TID_3ELE_RES) ||
        (in->capacitances != nullptr && in->capacitances->testId != QXTL_ARNO_TID_3ELE_CAP))
        return QXTL_STATUS_ERROR_INVALID_ARG;
    if (in->resistances != nullptr) {
        const auto &r = *reinterpret_cast<const QxtlArno3ElementResistanceResultsType *>(
            in->resistances->area.bytes);
        d.rtg = r.rtg;
        d.rrg = r.rrg;
        d.rtr = r.rtr;
        d.resistancesGiven = 1;
    }
    if (in->capacitances != nullptr) {
        const auto &c = *reinterpret_cast<const QxtlArno3ElementCapacitanceResultsType *>(
            in->capacitances->area.bytes);
        d.ctg = c.ctg;
        d.crg = c.crg;
        d.ctr = c.ctr;
        d.capacitancesGiven = 1;
    }
    if (d.resistancesGiven != 0 && d.capacitancesGiven != 0)
        return ComputeDistanceToOpen(ctx, KeptResistances(d), KeptCapacitances(d));
    if (d.resistancesGiven != 0) {
        const QxtlStatusType status = ComputeDistanceToOpen(ctx, KeptResistances(d), nullptr);
        if (status != QXTL_STATUS_RUNNING) return status;
        SetUpCapacitance(ctx);
    } else {
        d.phase = kResistance;
        ThreeElementScratch &res = TestScratch<ThreeElementScratch>(ctx->heap);
        res.gainMode = 0;
        res.frgnVi = 0;
        ctx->heap->nested = d.capacitancesGiven != 0 ? 0 : 1;
        ctx->state = 0;
    }
    return QxTestLineWrapper(ctx, QX_TEST_ID_PREPARE, nullptr);
}

QxtlStatusType QxtlDistanceToOpenHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    DistanceScratch &d = DistanceOf(ctx);
    switch (d.phase) {
        case kResistance: {
            const QxtlStatusType status = Qxtl3ElementResistanceHandler(ctx, arg);
            const bool nested = ctx->heap->nested != 0;
            if (!(status == QXTL_STATUS_DONE && !nested) &&
                !(status == QXTL_ARNO_NESTED_TEST_DONE && nested))
                return status;
            return ResistancesMeasured(ctx, arg);
        }
        case kCapacitance: {
            const QxtlStatusType status = Qxtl3ElementCapacitanceHandler(ctx, arg);
            if (status != QXTL_STATUS_DONE) return status;
            const auto &c = TestResults<QxtlArno3ElementCapacitanceResultsType>(ctx->results);
            d.ctg = c.ctg;
            d.crg = c.crg;
            d.ctr = c.ctr;
            return ComputeDistanceToOpen(ctx, nullptr, KeptCapacitances(d));
        }
        case kConcluding:
            if (arg->pEvent->eventCategory != QX_EVCAT_TEST) return QXTL_STATUS_DONE;
            return ConcludeCompletionStatus(ctx, arg);
        default:
            return QXTL_STATUS_ERROR_UNKNOWN;
    }
}

}  // extern "C"
