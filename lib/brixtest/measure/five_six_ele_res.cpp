// Tests 203 and 209, five- and six-element resistance: test 1000 without a
// voltage record (it measures the leads' open-circuit voltages itself),
// without reversed polarity for test 203 and with it for test 209, each
// reporting test 1000's resistances in its own order.
#include "found_line_state.h"
#include "linetest/brix_blocks.h"
#include "resistance_rules.h"
#include "six_ele_res_scratch.h"
#include "test_frame.h"

using namespace brix;

namespace {

using Scratch = QxtlFiveSixElementResScratchType;

// A good run goes kEvMasks, kRunVin, kFinish; the two middle steps of the list belong to the error
// ending. The handler treats only those three itself and gives the others to the frame.
enum : uint16_t {
    kEvMasks = 0,
    kRunVin = 1,
    kErrorEnding = 2,
    kErrorConclude = 3,
    kFinish = 5,
    kNestedDone = 6,
    kDone = 7,
    kErrorConcludeAgain = 8,  // the error ending's conclude sent once more
};

// Shares one table and one child field with kRunSetEvMasks, so the two ids must differ, and
// neither may be 0, which stands for no child.
enum : uint32_t { kChildVin = 2 };
constexpr NestedChild kChildRows[] = {
    {kRunSetEvMasks, QxtlSetEvMasksHandler},
    {kChildVin, QxtlSixElementResVinHandler},
};
constexpr NestedChildren kChildren{kChildRows};

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

// What sets the two tests apart.
struct Variant {
    uint32_t testId;
    uint8_t reverse;
    // A reference to one of the constant frames below, which have static lifetime, so a Variant
    // can be used at any time.
    const TestFrame &frame;
    void (*take)(Scratch &, const QxtlSixElementResVinResultsType &);
    // Yields a reference into the result image, because the two records keep the flag in different
    // members. The frame and the error path then write it where that test reports it from.
    uint8_t &(*thermal)(Scratch &);
};

// Copied by name, since the records order their fields differently. This one has no place for rrt,
// which test 1000 also delivers.
void TakeFive(Scratch &s, const QxtlSixElementResVinResultsType &v) {
    QxtlFiveElementResResultsType &r = s.image.five;
    r.rtGnd = v.rtGnd, r.rtBat = v.rtBat, r.rrGnd = v.rrGnd, r.rrBat = v.rrBat, r.rtr = v.rtr;
    r.rGndReportedOnR = v.rGndReportedOnR;
    r.thermalFaultDetected = v.thermalFaultDetected;
}

void TakeSix(Scratch &s, const QxtlSixElementResVinResultsType &v) {
    QxtlSixElementResResultsType &r = s.image.six;
    r.rtGnd = v.rtGnd, r.rrGnd = v.rrGnd, r.rtr = v.rtr, r.rrt = v.rrt;
    r.rtBat = v.rtBat, r.rrBat = v.rrBat;
    r.rGndReportedOnR = v.rGndReportedOnR;
    r.thermalFaultDetected = v.thermalFaultDetected;
}

uint8_t &FiveThermal(Scratch &s) { return s.image.five.thermalFaultDetected; }
uint8_t &SixThermal(Scratch &s) { return s.image.six.thermalFaultDetected; }

// Replaces test 1000's record in the shared results area. The values must have been taken into the
// image before this runs.
QxtlStatusType FiveWithResults(BrixTestContext *ctx, QxtlStatusType status) {
    TestResults<QxtlFiveElementResResultsType>(ctx->pResults) = ScratchOf(ctx).image.five;
    return status;
}
QxtlStatusType SixWithResults(BrixTestContext *ctx, QxtlStatusType status) {
    TestResults<QxtlSixElementResResultsType>(ctx->pResults) = ScratchOf(ctx).image.six;
    return status;
}

// Test 1000 concludes its own failure; at top level these tests conclude
// with the abort record: test 203 puts the event mask back before that,
// test 209 once it is answered.
constexpr TestFrame FrameFor(uint32_t testId,
                             QxtlStatusType (*withResults)(BrixTestContext *, QxtlStatusType),
                             bool maskFirst) {
    TestFrame f = FrameOf(testId, withResults, kDone, kNestedDone);
    f.states.ErrorEnding(kErrorEnding, kErrorConclude, kErrorConcludeAgain);
    f.errorConclude = ErrorConclude::kAtTopLevel;
    // Exactly one of the two mask moments is chosen. With maskFirst false, the mask is also put
    // back when the conclude is refused.
    f.restoresMaskBeforeConclude = maskFirst;
    f.restoresMaskAfterConclude = !maskFirst;
    f.restoresMaskOnRefusal = !maskFirst;
    return f;
}
constexpr TestFrame kFiveFrame = FrameFor(QXTL_TID_5ELE_RES, FiveWithResults, true);
constexpr TestFrame kSixFrame = FrameFor(QXTL_TID_6ELE_RES, SixWithResults, false);

// The 0 or 1 is handed to test 1000 as its reverse argument. Together with the frame and the two
// functions, it is the only difference between the tests in the shared handler.
constexpr Variant kFive{QXTL_TID_5ELE_RES, 0, kFiveFrame, TakeFive, FiveThermal};
constexpr Variant kSix{QXTL_TID_6ELE_RES, 1, kSixFrame, TakeSix, SixThermal};

void TakeVin(BrixTestContext *ctx, Scratch &s, const Variant &v) {
    v.take(s, TestResults<QxtlSixElementResVinResultsType>(ctx->pResults));
}

// Moves to the error ending after the detail is saved. This overrides the kFinish that kRunVin
// stored before it started the child.
void KeepVinError(BrixTestContext *ctx, Scratch &s, const Variant &v) {
    KeepErrorDetail(ctx, s.savedErrorCode, v.thermal(s));
    s.state = kErrorEnding;
}

// Checks nothing and does not fail. The two arguments are only stored, and test 1000's own set-up
// can still refuse them when kRunVin passes them on.
QxtlStatusType VariableInit(BrixTestContext *ctx, uint8_t foreignDcVtest, uint8_t impedance) {
    Scratch &s = ScratchOf(ctx);
    s.foreignDcVtest = foreignDcVtest;
    s.impedance = impedance;
    // Clears the flags first, then marks the six resistances, so a test that ends before test 1000
    // has answered reports not measured instead of 0 ohm. The marking goes through the six-element
    // record for both tests.
    std::memset(&s.image, 0, sizeof s.image);
    for (float *f : {&s.image.six.rtGnd, &s.image.six.rrGnd, &s.image.six.rtr, &s.image.six.rrt,
                     &s.image.six.rtBat, &s.image.six.rrBat})
        *f = kNotMeasured;
    s.savedErrorCode = 0;
    s.child = 0;
    ctx->pHeap->thermalFaultDelivery = 1;
    s.state = kEvMasks;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType Init(BrixTestContext *ctx, const Variant &v) {
    // Both input records are the same two bytes.
    const auto *in = static_cast<const QxtlFiveElementResInputType *>(ctx->pInputs);
    const QxtlStatusType setup = VariableInit(ctx, in->foreignDcVtest, in->impedance);
    // The line state is stored in test 1000's part of the scratch, ahead of its run. The outcome
    // of the set-up is passed along, and the combined status goes to the top-level start.
    return StartAtTopLevel(ctx, ReadFoundLineState(ctx, setup, &ScratchOf(ctx).vin.foundLineState),
                           v.testId);
}

QxtlStatusType Handler(BrixTestContext *ctx, TestEventArg *arg, const Variant &v) {
    Scratch &s = ScratchOf(ctx);
    FrameRun frame(v.frame, ctx, arg, s.state, &s.savedErrorCode, &v.thermal(s));

    // The first callback takes results from test 1000 only, as the event mask child has none to
    // offer. The second ignores the id, so a failure of either child leads to the error ending.
    NestedStep step = kChildren.ForwardTaking(
        ctx, arg, s.child,
        [&](uint32_t which) {
            if (which == kChildVin) TakeVin(ctx, s, v);
        },
        [&](uint32_t) { KeepVinError(ctx, s, v); });
    if (step.Returns()) return step.Status();
    // An answer that a child has just consumed must not be judged a second time as a step of this
    // test, hence the check for no child.
    if (step.NoChild() && IsStepCompletion(arg)) {
        QxtlStatusType st = QXTL_STATUS_RUNNING;
        if (CompletionStopsHere(ctx->pHeap, arg, &st)) return st;
        // A step of the tests' own that failed ends the test at once; the
        // engine's restore machine concludes. The answer to the error
        // ending's conclude is the frame's to judge.
        const uint32_t status = CompletionStatus(arg);
        if (status != QX_TEST_STATUS_SUCCESS && !frame.JudgesTheAnswer())
            return TestStepError(ctx, status, v.thermal(s));
    } else if (const ThermalFault thermal = ThermalFaultOf(arg);
               step.NoChild() && thermal != ThermalFault::kNone) {
        if (thermal == ThermalFault::kCleared) return QXTL_STATUS_RUNNING;
        return QxSetLineStateWrapper(ctx, QX_LINE_DISCONNECT);
    }

    for (;;) {
        switch (s.state) {
            case kEvMasks:
                // Stored before the start: the child may finish on a later event, and the loop
                // then has to resume at kRunVin.
                s.state = kRunVin;
                step =
                    kChildren.StartSetEvMasks(ctx, arg, s.child, kRunSetEvMasks, frame.TopLevel());
                if (step.Returns()) return step.Status();
                continue;
            case kRunVin: {
                // A refusal returns at once, with no child started and the state still at kRunVin.
                const QxtlStatusType setup = QxtlSixElementResVinVariableInit(
                    ctx, s.foreignDcVtest, s.impedance, v.reverse, nullptr);
                if (setup != QXTL_STATUS_RUNNING) return setup;
                // Has to come before the start. If test 1000 fails immediately, KeepVinError sets
                // kErrorEnding, and storing kFinish afterwards would turn the failure into a
                // normal finish.
                s.state = kFinish;
                QxtlStatusType st = QXTL_STATUS_RUNNING;
                // True means that there is a status to return now. False means the child is
                // already settled, and the loop goes on with whichever state was left, kFinish or
                // kErrorEnding.
                if (kChildren.StartTaking(
                        ctx, arg, s.child, kChildVin, setup, [&] { TakeVin(ctx, s, v); },
                        [&] { KeepVinError(ctx, s, v); }, &st))
                    return st;
                continue;
            }
            case kFinish:
                return frame.Finish();
            default:
                return frame.Run();
        }
    }
}

}  // namespace

extern "C" {

QxtlStatusType QxtlFiveElementResVariableInit(BrixTestContext *pCtx, uint8_t foreignDcVtest,
                                              uint8_t impedance) {
    return VariableInit(pCtx, foreignDcVtest, impedance);
}
QxtlStatusType QxtlFiveElementResInit(BrixTestContext *pCtx) { return Init(pCtx, kFive); }
QxtlStatusType QxtlFiveElementResHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    return Handler(pCtx, pArg, kFive);
}

// Does the same as the five-element set-up. Which test runs is decided by the handler called
// afterwards, so a parent has to pair this with QxtlSixElementResHandler.
QxtlStatusType QxtlSixElementResVariableInit(BrixTestContext *pCtx, uint8_t foreignDcVtest,
                                             uint8_t impedance) {
    return VariableInit(pCtx, foreignDcVtest, impedance);
}
QxtlStatusType QxtlSixElementResInit(BrixTestContext *pCtx) { return Init(pCtx, kSix); }
QxtlStatusType QxtlSixElementResHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    return Handler(pCtx, pArg, kSix);
}

}  // extern "C"
