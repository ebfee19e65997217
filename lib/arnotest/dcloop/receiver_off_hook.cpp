// The receiver off-hook test: the DC loop resistance test nested at 4 mA
// (single measurements on a calibrated line, offset-compensated on an
// uncalibrated one), then at 12 mA as the top-level test, which concludes
// the device itself. A loop whose resistance changes by more than 15 %
// between the two currents is not linear: a telephone off hook.
#include <cmath>

#include "dc_loop.h"

namespace arno {

namespace {

enum Phase : uint32_t { kFirstRun, kSecondRun, kConcluding };

constexpr float kFirstCurrent = 0.004f;
constexpr float kSecondCurrent = 0.012f;

QxtlArnoDcLoopResResultsType &LoopResults(ArnoTestContext *ctx) {
    return TestResults<QxtlArnoDcLoopResResultsType>(ctx->results);
}

// Written over the first bytes of rLoop, once it has been read.
void Report(ArnoTestContext *ctx, uint8_t offHook, uint8_t outOfRange) {
    auto &r = TestResults<QxtlArnoReceiverOffHookResultsType>(ctx->results);
    r.receiverOffHook = offHook;
    r.rLoopOutOfRange = outOfRange;
}

bool Unmeasurable(const QxtlArnoDcLoopResResultsType &r) {
    return r.voltageSaturation != 0 || r.degradedByCmc != 0;
}

QxtlStatusType FirstRunDone(ArnoTestContext *ctx, TestEventArg *arg) {
    OffHookScratch &s = OffHookOf(ctx);
    const QxtlArnoDcLoopResResultsType &r = LoopResults(ctx);
    ctx->heap->nested = 0;
    if (Unmeasurable(r)) {
        Report(ctx, 0, 1);
        s.phase = kConcluding;
        return QxTestLineWrapper(ctx, QX_TEST_ID_CONCLUDE,
                                 const_cast<uint8_t *>(testConcludeParams));
    }
    s.r1 = r.rLoop;
    s.phase = kSecondRun;
    ctx->state = 0;
    DcLoopOf(ctx).iTest = kSecondCurrent;
    // The same event starts the second run from its first state.
    return QxtlDcLoopResHandler(ctx, arg);
}

QxtlStatusType SecondRunDone(ArnoTestContext *ctx) {
    const QxtlArnoDcLoopResResultsType &r = LoopResults(ctx);
    const float r2 = r.rLoop;
    if (!Unmeasurable(r) && r2 > 0.0f) {
        const float d = (r2 - OffHookOf(ctx).r1) * 100.0f / r2;
        Report(ctx, std::fabs(d) > 15.0f ? 1 : 0, 0);
    } else {
        Report(ctx, 0, 1);
    }
    return QXTL_STATUS_DONE;
}

}  // namespace

}  // namespace arno

using namespace arno;

extern "C" {

QxtlStatusType QxtlReceiverOffHookInit(ArnoTestContext *ctx) {
    ctx->state = 0;
    DcLoopScratch &loop = DcLoopOf(ctx);
    loop.mode = ctx->cal->calibrated != 0 ? QXTL_DC_LOOP_RES : QXTL_DC_LOOP_RES_OFF_COMP;
    loop.iTest = kFirstCurrent;
    OffHookOf(ctx).phase = kFirstRun;
    const QxtlStatusType status = QxTestLineWrapper(ctx, QX_TEST_ID_PREPARE, nullptr);
    ctx->heap->nested = 1;
    return status;
}

QxtlStatusType QxtlReceiverOffHookHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    switch (OffHookOf(ctx).phase) {
        case kFirstRun: {
            const QxtlStatusType status = QxtlDcLoopResHandler(ctx, arg);
            if (status != QXTL_ARNO_NESTED_TEST_DONE) return status;
            return FirstRunDone(ctx, arg);
        }
        case kSecondRun: {
            const QxtlStatusType status = QxtlDcLoopResHandler(ctx, arg);
            if (status != QXTL_STATUS_DONE) return status;
            return SecondRunDone(ctx);
        }
        default:  // kConcluding
            return ConcludeCompletionStatus(ctx, arg);
    }
}

}  // extern "C"
