// The five-element resistance test: the foreign DC voltage test nested
// first (or the three-element test's own estimate of the leads' foreign
// voltages), then the three-element test, which concludes the device; each
// lead's resistance to ground is then split by its foreign voltage against
// the battery into a part to ground and a part to the battery.
// Single precision unless an expression is marked double.
#include <cfloat>

#include "../foreign/open_dc_voltage.h"
#include "three_element.h"

namespace arno {

namespace {

enum Phase : uint32_t { kForeignDc = 0, kThreeElement = 1 };

struct FiveElementScratch {
    uint32_t phase;
    float vTip, vRing;     // the foreign DC test's readings
    uint8_t voltagesRead;  // ... which settled
    uint8_t spare[3];
};

// Past the foreign DC voltage test's area and the three-element test's.
constexpr unsigned kFiveElementScratchAt = kOpenDcScratchAt + sizeof(OpenDcScratch);
static_assert(kOpenDcScratchAt >= sizeof(ThreeElementScratch), "the children's areas are disjoint");

FiveElementScratch &FiveOf(ArnoTestContext *ctx) {
    return TestScratch<FiveElementScratch, kFiveElementScratchAt>(ctx->heap);
}
ThreeElementScratch &ThreeOf(ArnoTestContext *ctx) {
    return TestScratch<ThreeElementScratch>(ctx->heap);
}

using ThreeResults = QxtlArno3ElementResistanceResultsType;
using Results = QxtlArnoFiveElementResistanceResultsType;

bool FaultOrNone(float r) { return r == 0.0f || r == QXTL_HARD_FAULT; }

// A lead's resistance to ground r split by its foreign voltage v against
// the battery vBat: all to ground when the voltage is 0 or above, all to
// the battery at or beyond the battery, else the divider's two parts.
void Split(float r, float v, float vBat, float *toGround, float *toBattery) {
    if (v >= 0.0f) {
        *toGround = r;
        *toBattery = FLT_MAX;
    } else if (vBat - v >= 0.0f) {
        *toGround = FLT_MAX;
        *toBattery = r;
    } else {
        *toBattery = r * vBat / v;
        *toGround = r * vBat / (vBat - v);
    }
}

float Ranged(float r, float max) { return r < 0.0f || r > max ? FLT_MAX : r; }

// The five elements from the three-element test's results, which they
// replace in the result area.
void Solve(ArnoTestContext *ctx) {
    const ThreeResults three = TestResults<ThreeResults>(ctx->results);
    const auto *in = static_cast<const QxtlArnoFiveElementResistanceInputType *>(ctx->inputs);
    const FiveElementScratch &f = FiveOf(ctx);
    Results &out = TestResults<Results>(ctx->results);
    out = Results{};
    out.rtr = three.rtr;
    if (FaultOrNone(three.rtg) || FaultOrNone(three.rrg) || FaultOrNone(three.rtr)) {
        out.rtr = 0.0f;
        if (three.rtg == QXTL_HARD_FAULT) out.rtGnd = QXTL_HARD_FAULT;
        if (three.rrg == QXTL_HARD_FAULT) out.rrGnd = QXTL_HARD_FAULT;
        if (three.rtr == QXTL_HARD_FAULT) {
            out.rtr = QXTL_HARD_FAULT;
            // Both leads' parallel resistance to ground, shared; an open
            // one stays open rather than doubling past the largest float.
            out.rtGnd = out.rrGnd = three.rGnd == FLT_MAX ? FLT_MAX : 2.0f * three.rGnd;
        }
        return;
    }
    // A foreign voltage that did not settle leaves the parts unmeasured.
    if (in->useFrgnDc == 1 && f.voltagesRead == 0) return;

    float vt = three.vTip, vr = three.vRing;
    if (in->useFrgnDc == 1) {
        // The readings taken through the card's voltage sense resistances
        // (topology elements 5 and 6), the leads' sources behind rtg, rrg.
        const float e5 = ctx->topology->element[5], e6 = ctx->topology->element[6];
        if (three.rtr != FLT_MAX) {
            const float across = (f.vTip - f.vRing) / three.rtr;
            vt = f.vTip + (f.vTip / e5 + across) * three.rtg;
            vr = f.vRing + (f.vRing / e6 - across) * three.rrg;
        } else {
            vt = static_cast<float>(f.vTip * (static_cast<double>(three.rtg) / e5 + 1.0));
            vr = static_cast<float>(f.vRing * (static_cast<double>(three.rrg) / e6 + 1.0));
        }
    }
    if (three.rtg == FLT_MAX) vt = 0.0f;
    if (three.rrg == FLT_MAX) vr = 0.0f;

    const float vBat = ThreeOf(ctx).vBat;
    Split(three.rtg, vt, vBat, &out.rtGnd, &out.rtBat);
    Split(three.rrg, vr, vBat, &out.rrGnd, &out.rrBat);
    const bool rrOrGeneric =
        ctx->termType == QX_TERM_FXS_GENERIC || ctx->termType == QX_TERM_FXS_RR;
    const float max = in->gainMode == 0 ? 4.0e6f : rrOrGeneric ? 1.0e7f : 5.0e7f;
    out.rtGnd = Ranged(out.rtGnd, max);
    out.rtBat = Ranged(out.rtBat, max);
    out.rrGnd = Ranged(out.rrGnd, max);
    out.rrBat = Ranged(out.rrBat, max);
}

// The foreign DC voltage test is through: its readings kept, the
// three-element test started on the same event.
QxtlStatusType ForeignDcDone(ArnoTestContext *ctx, TestEventArg *arg) {
    const auto *in = static_cast<const QxtlArnoFiveElementResistanceInputType *>(ctx->inputs);
    const auto &dc = TestResults<QxtlArnoOpenDcVoltageTestResultsType>(ctx->results);
    FiveElementScratch &f = FiveOf(ctx);
    f.voltagesRead = dc.testPassed;
    // A reading that did not settle wrote nothing but its verdict.
    f.vTip = dc.testPassed == 1 ? dc.vTip : 0.0f;
    f.vRing = dc.testPassed == 1 ? dc.vRing : 0.0f;
    ThreeElementScratch &three = ThreeOf(ctx);
    three.gainMode = in->gainMode;
    three.frgnVi = 0;
    f.phase = kThreeElement;
    ctx->state = 0;
    ctx->heap->nested = 0;
    return Qxtl3ElementResistanceHandler(ctx, arg);
}

}  // namespace

}  // namespace arno

using namespace arno;

extern "C" {

QxtlStatusType QxtlFiveElementResistanceInit(ArnoTestContext *ctx) {
    const auto *in = static_cast<const QxtlArnoFiveElementResistanceInputType *>(ctx->inputs);
    ctx->state = 0;
    if (in->gainMode > 1 || in->useFrgnDc > 1) return QXTL_STATUS_ERROR_INVALID_ARG;
    if (in->useFrgnDc == 0 &&
        (ctx->termType == QX_TERM_FXS_GENERIC || ctx->termType == QX_TERM_FXS_RR))
        return QXTL_STATUS_ERROR_INVALID_ARG;
    FiveElementScratch &f = FiveOf(ctx);
    f.voltagesRead = 0;
    if (in->useFrgnDc == 1) {
        OpenDcScratch &dc = OpenDcOf(ctx);
        dc.mode = QXTL_OPEN_DC_WO_AUTO_DISCONNECT;
        dc.tolerance = 0.1f;
        dc.relaySt = QX_RELAY_NORMAL;
        f.phase = kForeignDc;
        ctx->heap->nested = 1;
    } else {
        ThreeElementScratch &three = ThreeOf(ctx);
        three.gainMode = in->gainMode;
        three.frgnVi = 1;
        f.phase = kThreeElement;
    }
    return QxTestLineWrapper(ctx, QX_TEST_ID_PREPARE, nullptr);
}

QxtlStatusType QxtlFiveElementResistanceHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    switch (FiveOf(ctx).phase) {
        case kForeignDc: {
            const QxtlStatusType status = QxtlOpenDcVoltageTestHandler(ctx, arg);
            if (status != QXTL_ARNO_NESTED_TEST_DONE) return status;
            return ForeignDcDone(ctx, arg);
        }
        case kThreeElement: {
            const QxtlStatusType status = Qxtl3ElementResistanceHandler(ctx, arg);
            if (status != QXTL_STATUS_DONE) return status;
            Solve(ctx);
            return QXTL_STATUS_DONE;
        }
        default:
            return QXTL_STATUS_ERROR_UNKNOWN;
    }
}

}  // extern "C"
