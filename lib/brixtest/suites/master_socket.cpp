// Tests 215 and 200, the master socket detection: a master socket's
// resistor behind its diode conducts only with ring above tip, so the
// tip-ring resistance measured in that direction (rrt) is the line's own in
// parallel with the socket's, and the other one (rtr) the line's alone. The
// four-element resistance control at 150 V measures both (or test 215 is
// given an earlier four-element result), and the two are classified.
// Test 200 is test 215 without a given record; it runs on test 215's
// Handler.
#include <cmath>

#include "master_socket_scratch.h"
#include "resistance_rules.h"
#include "test_frame.h"

using namespace brix;

namespace {

enum : uint16_t {
    kEventMask = 0,
    kFourElement = 1,
    kErrorEnding = 2,
    kErrorConclude = 3,
    kClassify = 5,
    kDone = 7,
    kDoneAgain = 8,           // the frame's: the normal conclude sent once more
    kErrorConcludeAgain = 9,  // the frame's: the abort conclude sent once more
};

enum : uint32_t { kRunEvMasks = 1, kRunFourElement = 2 };

// Not classified yet.
constexpr uint32_t kUnclassified = 255;

using Scratch = QxtlExtMSocketScratchType;

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

// Rx: the resistance that, in parallel with the larger of the two, gives
// the smaller.
float Behind(float smaller, float larger) {
    return static_cast<float>(
        1.0 / (1.0 / static_cast<double>(smaller) - 1.0 / static_cast<double>(larger)));
}
bool Near(double r, double nominal, double tolerance) { return std::fabs(r - nominal) < tolerance; }

uint32_t ClassifyMasterSocket(uint8_t thermal, float r1, float r2) {
    if (thermal == 1 || IsHardFault(r1) || IsHardFault(r2) || (r1 < 25000.0f && r2 < 25000.0f))
        return QXTL_MSOCKET_FAULT;
    if (r1 > 540500.0f && r2 > 540500.0f) return QXTL_MSOCKET_NOT_PRESENT;
    if (std::fabs(static_cast<double>(r1) - 470000.0) <= 70500.0 &&
        std::fabs(static_cast<double>(r2) - 470000.0) <= 70500.0)
        return QXTL_MSOCKET_TWO_OPPOSITE;
    if (r1 > r2 || r1 < r2) {
        const bool forward = r1 > r2;
        const double rx = forward ? Behind(r2, r1) : Behind(r1, r2);
        if (Near(rx, 470000.0, 70500.0))
            return forward ? QXTL_MSOCKET_PRESENT : QXTL_MSOCKET_REVERSE;
        if (Near(rx, 235000.0, 35250.0))
            return forward ? QXTL_MSOCKET_TWO_PARALLEL : QXTL_MSOCKET_TWO_REVERSE;
    }
    return QXTL_MSOCKET_NOT_PRESENT;
}

// The results; a run that ended without a classification (its four-element
// run failed with no device status to report) reports a fault.
QxtlStatusType WithResults(BrixTestContext *ctx, QxtlStatusType status) {
    Scratch &s = ScratchOf(ctx);
    if (s.socketStatus == kUnclassified) s.socketStatus = QXTL_MSOCKET_FAULT;
    auto &r = TestResults<QxtlExtMSocketResultsType>(ctx->pResults);
    r = QxtlExtMSocketResultsType{};
    r.socketStatus = s.socketStatus;
    r.thermalFaultDetected = s.thermal;
    return status;
}

constexpr TestFrame kFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_EXT_MSOCKET, WithResults, kDone);
    f.states.doneAgain = kDoneAgain;
    f.states.ErrorEnding(kErrorEnding, kErrorConclude, kErrorConcludeAgain);
    // The test looks at no status of its steps, the concludes' included.
    f.concludeRule = kAnyConcludeAnswer;
    f.errorConcludeRule = kAnyConcludeAnswer;
    // After a failed four-element run without a device status: DONE with
    // the fault.
    f.restoresMaskAfterConclude = true;
    f.afterThermalFault = AfterThermalFault::kReportsResults;
    return f;
}();

constexpr NestedChild kChildRows[] = {
    {kRunEvMasks, QxtlSetEvMasksHandler},
    {kRunFourElement, Qxtl4ElementResCtlHandler},
};
constexpr NestedChildren kChildren{kChildRows};

// The four-element run's values, or its error detail.
void TakeFourElement(BrixTestContext *ctx, Scratch &s) {
    const auto &r = TestResults<Qxtl4ElementResCtlResultsType>(ctx->pResults);
    s.rtr = r.rtr;
    s.rrt = r.rrt;
    s.thermal = r.thermalFaultDetected;
}
void KeepFourElementError(BrixTestContext *ctx, Scratch &s) {
    KeepErrorDetail(ctx, s.savedErrorCode, s.thermal);
}

// Both tests run at top level only; the frame's top level is either ID.
bool AtTopLevel(const BrixTestContext *ctx) {
    return RunsAtTopLevel(ctx, QXTL_TID_EXT_MSOCKET) || RunsAtTopLevel(ctx, QXTL_TID_MSOCKET);
}

}  // namespace

extern "C" {

QxtlStatusType QxtlExtMSocketVariableInit(BrixTestContext *pCtx, uint32_t socketType,
                                          const BrixTestResults *res4Results) {
    if (socketType != QXTL_MSOCKET_HK) return QXTL_STATUS_ERROR_INVALID_ARG;
    Scratch &s = ScratchOf(pCtx);
    s.thermal = 0;
    s.socketStatus = kUnclassified;
    if (res4Results != nullptr) {
        const auto &given =
            *reinterpret_cast<const Qxtl4ElementResistanceResultsType *>(res4Results->area.bytes);
        s.rtr = given.rtr;
        s.rrt = given.rrt;
        s.socketStatus = ClassifyMasterSocket(s.thermal, s.rtr, s.rrt);
        return WithResults(pCtx, RunsAtTopLevel(pCtx, QXTL_TID_EXT_MSOCKET)
                                     ? QXTL_STATUS_DONE
                                     : QXTL_NESTED_TEST_DONE);
    }
    pCtx->pHeap->thermalFaultDelivery = 1;
    s.state = kEventMask;
    s.child = 0;
    s.savedErrorCode = 0;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxtlExtMSocketInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const QxtlExtMSocketInputType *>(pCtx->pInputs);
    pCtx->pHeap->runningTestId = QXTL_TID_EXT_MSOCKET;
    const QxtlStatusType setup = QxtlExtMSocketVariableInit(pCtx, in->socketType, in->res4Results);
    return StartAtTopLevel(pCtx, setup, QXTL_TID_EXT_MSOCKET);
}

QxtlStatusType QxtlMSocketInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const QxtlMSocketInputType *>(pCtx->pInputs);
    if (in->socketType != QXTL_MSOCKET_HK) return QXTL_STATUS_ERROR_INVALID_ARG;
    const QxtlStatusType setup = QxtlExtMSocketVariableInit(pCtx, in->socketType, nullptr);
    return StartAtTopLevel(pCtx, setup, QXTL_TID_MSOCKET);
}

QxtlStatusType QxtlExtMSocketHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    // Test 200 ends as test 215 does: the frame's top level is the ID that
    // claimed the heap.
    TestFrame frameOfRun = kFrame;
    if (RunsAtTopLevel(pCtx, QXTL_TID_MSOCKET)) frameOfRun.testId = QXTL_TID_MSOCKET;
    FrameRun frame(frameOfRun, pCtx, pArg, s.state, &s.savedErrorCode, &s.thermal);

    const NestedStep step = kChildren.ForwardTaking(
        pCtx, pArg, s.child,
        [&](uint32_t which) {
            if (which == kRunFourElement) TakeFourElement(pCtx, s);
        },
        [&](uint32_t) {
            KeepFourElementError(pCtx, s);
            s.state = kErrorEnding;
        });
    if (step.Returns()) return step.Status();
    if (step.NoChild()) {
        if (const ThermalFault t = ThermalFaultOf(pArg); t != ThermalFault::kNone) {
            if (t == ThermalFault::kCleared) return QXTL_STATUS_RUNNING;
            return QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT);
        }
    }

    for (;;) {
        switch (s.state) {
            case kEventMask: {
                s.state = kFourElement;
                const NestedStep masks =
                    kChildren.StartSetEvMasks(pCtx, pArg, s.child, kRunEvMasks, AtTopLevel(pCtx));
                if (masks.Returns()) return masks.Status();
                continue;
            }
            case kFourElement: {
                // A failure of the run's first call, its own error ending
                // included, is the test's status as it is.
                s.state = kClassify;
                const NestedStep run =
                    kChildren.Start(pCtx, pArg, s.child, kRunFourElement,
                                    Qxtl4ElementResCtlVariableInit(pCtx, 150.0f, 0));
                if (run.Returns()) return run.Status();
                TakeFourElement(pCtx, s);
                continue;
            }
            case kClassify:
                pCtx->pHeap->thermalFaultDelivery = 0;
                s.socketStatus = ClassifyMasterSocket(s.thermal, s.rtr, s.rrt);
                return frame.Finish();
            default:
                return frame.Run();
        }
    }
}

QxtlStatusType QxtlMSocketHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    return QxtlExtMSocketHandler(pCtx, pArg);
}

}  // extern "C"
