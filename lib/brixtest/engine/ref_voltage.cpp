// Test 305, the reference DC voltage of the ring lead in the line's feed
// state, computed from the battery and DC-feed registers. At top level it
// runs SetEvMasks itself and puts the event mask back at its end; nested
// (in the group test) it leaves the mask to its parent. Either way it reads
// the registers only when this test's register snapshot is not valid yet.
#include "ref_voltage.h"
#include "test_frame.h"

using namespace brix;

namespace {

enum : uint16_t {
    kStart = 0,      // the loop-condition answer has arrived
    kRegisters = 1,  // the event mask is set
    kCompute = 2,    // the snapshot is valid
    kNestedDone = 3,
    kTopLevelDone = 4,
};

QxtlGetRefVoltageScratchType &Scratch(BrixTestContext *ctx) {
    return TestScratch<QxtlGetRefVoltageScratchType>(ctx->pHeap);
}

QxtlStatusType WithResults(BrixTestContext *ctx, QxtlStatusType status) {
    TestResults<QxtlGetRefVoltageResultsType>(ctx->pResults).vRing = Scratch(ctx).vRing;
    return status;
}

// It never prepares the device's test mode: at top level it ends once the
// event mask is back (a failure to put it back is returned without
// results).
constexpr TestFrame kFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_REF_VOLTAGE, WithResults, kTopLevelDone, kNestedDone);
    f.preparesTestMode = false;
    return f;
}();

}  // namespace

namespace brix {

float ReferenceRingVoltage(const uint16_t (&w)[12], float vScaleBat) {
    constexpr double k2pow16 = 1.0 / 65536.0;
    const int32_t batteryHigh = static_cast<int16_t>(w[1]);
    const int32_t hBatAdj = static_cast<int16_t>(w[10]);
    const int32_t w6 = static_cast<int16_t>(w[6]);

    const float a = -(static_cast<float>(hBatAdj + batteryHigh) * vScaleBat * (1.0f / 32768.0f));
    const float p = static_cast<float>(static_cast<double>(a) - w[5] * 150.0 * k2pow16);
    const float q = static_cast<float>(w[4] * 150.0 * k2pow16);
    const float s = static_cast<float>(w[9] * 0.07 * k2pow16 - static_cast<double>(q) / 25000.0);
    const float t = static_cast<float>(static_cast<double>(q) +
                                       w[7] * 3000.0 * static_cast<double>(s) * k2pow16);
    const float m = p < t ? p : t;
    return static_cast<float>(-static_cast<double>(m) - (w[5] * 0.5 - w6) * 150.0 * k2pow16);
}

}  // namespace brix

extern "C" {

QxtlStatusType QxtlGetRefVoltageStart(BrixTestContext *pCtx) {
    QxtlGetRefVoltageScratchType &s = Scratch(pCtx);
    s.vRing = QXTL_VOLTAGE_NOT_MEASURED;
    s.child = 0;
    s.state = kStart;
    // The answer only starts the state machine.
    return QxGetLoopCondWrapper(pCtx);
}

QxtlStatusType QxtlGetRefVoltageInit(BrixTestContext *pCtx) {
    const QxtlStatusType status = QxtlGetRefVoltageStart(pCtx);
    if (status == QXTL_STATUS_RUNNING) pCtx->pHeap->runningTestId = QXTL_TID_REF_VOLTAGE;
    return status;
}

QxtlStatusType QxtlGetRefVoltageHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    QxtlGetRefVoltageScratchType &s = Scratch(pCtx);
    FrameRun frame(kFrame, pCtx, pArg, s.state);
    NestedStep step = kOpeningBlocks.Forward(pCtx, pArg, s.child);
    if (step.Returns()) return step.Status();
    if (step.NoChild() && IsThermalFaultEvent(pArg)) return QXTL_STATUS_RUNNING;

    for (;;) {
        switch (s.state) {
            case kStart:
            case kRegisters:
                step = kOpeningBlocks.StartPreamble(pCtx, pArg, s.child, s.state, kRegisters,
                                                    kCompute, frame.TopLevel());
                if (step.Returns()) return step.Status();
                continue;
            case kCompute:
                s.vRing = ReferenceRingVoltage(pCtx->pHeap->regSnapshot, pCtx->pHeap->vScaleBat);
                return frame.Finish();
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
