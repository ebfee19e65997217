// Test 202, the fuse test: whether the fuse in the tip lead or in the ring
// lead of the line is open. An open fuse cuts the line's elements off that
// lead, so nothing the line holds is seen from it. Nested blocks look for
// what only a connected line shows, each of which may already give the
// verdict: the charge a ringer takes (the electronic ringer equivalence),
// a low resistance, and the leg capacitances and induced currents at
// 55 Hz. Where none does, the test's own capacitance step at 28 dB sense
// gain tells which of tip-ground, ring-ground and tip-ring hold no
// capacitance beyond the board's own.
#include "cap_amplitude.h"
#include "cap_gen_scratch.h"
#include "drive_level.h"
#include "fuse_judgement.h"
#include "linetest/brix_capacitance.h"
#include "linetest/brix_diagnostics.h"
#include "linetest/brix_ren.h"
#include "ren_scratch.h"
#include "resistance_rules.h"
#include "test_frame.h"
#include "three_ele_res_scratch.h"

using namespace brix;

namespace {

using Results = QxtlFuseTestResultsType;

enum : uint16_t {
    kEvMasks = 0,
    kRinger = 1,
    kAfterRinger = 2,
    kAfterResistances = 3,
    kReadBatt = 6,
    kCapacitances = 7,
    kHighGain = 8,
    kCapStep = 9,
    kCapCodes = 10,
    kNormalGain = 15,
    kJudgeHighGain = 16,
    kErrorEnding = 17,
    kErrorConclude = 18,
    kErrorConcludeAgain = 19,
    kFinish = 21,
    kDone = 22,
};

enum : uint32_t { kChildRen = 3, kChildRes = 4, kChildCapGen = 5 };
constexpr NestedChild kChildRows[] = {
    {kRunSetEvMasks, QxtlSetEvMasksHandler},
    {kRunReadBatt, QxtlReadBattHandler},
    {kChildRen, QxtlRenHandler},
    {kChildRes, Qxtl3ElementResistanceHandler},
    {kChildCapGen, Qxtl3ElementCapGenHandler},
};
constexpr NestedChildren kChildren{kChildRows};

// The nested blocks run one after the other and share the record's start.
struct Scratch {
    union {
        QxtlRenScratchType ren;
        Qxtl3ElementResistanceScratchType res;
        Qxtl3ElementCapGenScratchType capGen;
    } blocks;
    uint16_t state;
    Results work;
    float rtr, rtg, rrg;
    float vLevel, vLevel2;
    float renCap;
    uint32_t child;
    uint32_t failedStepStatus;
    CapStepCodes capCodes;
    int16_t levelCode, level2Code;
};

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

// Its error ending gives the relays back and puts the event mask back
// before the abort conclude, which is sent once more when refused; a
// nested block's failure is then its error, otherwise (a thermal fault, a
// resistance not measured) it ends DONE with the verdicts so far.
constexpr TestFrame kFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_FUSE_TEST, CopiesResults<Scratch, &Scratch::work>, kDone);
    f.states.ErrorEnding(kErrorEnding, kErrorConclude, kErrorConcludeAgain);
    f.releasesResources = true;
    f.restoresMaskBeforeConclude = true;
    f.afterThermalFault = AfterThermalFault::kReportsResults;
    f.hasAbortedState = false;
    return f;
}();

uint16_t NextState(FuseGoOn goOn, uint16_t measure) {
    switch (goOn) {
        case FuseGoOn::kConclude:
            return kFinish;
        case FuseGoOn::kErrorEnding:
            return kErrorEnding;
        case FuseGoOn::kMeasure:
            break;
    }
    return measure;
}

bool TerminationBits(const BrixTestContext *ctx) {
    return FuseTerminationBits(TerminationConfig(ctx->termType));
}

// A block's end: what the test reads of it. A failed block's error is kept
// for the error ending; the ringer and resistance blocks' values are read
// either way.
void TakeChild(BrixTestContext *ctx, Scratch &s, uint32_t which) {
    BrixTestResults *r = ctx->pResults;
    if (which == kChildRen) {
        s.renCap = TestResults<QxtlRenResultsType>(r).measuredCap;
    } else if (which == kChildRes) {
        const auto &res = TestResults<Qxtl3ElementResistanceResultsType>(r);
        s.rtg = res.rtg, s.rrg = res.rrg, s.rtr = res.rtr;
    }
}
void KeepError(BrixTestContext *ctx, Scratch &s, uint32_t which) {
    if (which != kChildRen && which != kChildRes && which != kChildCapGen) return;
    KeepErrorDetail(ctx, s.failedStepStatus, s.work.thermalFaultDetected);
    s.work.testFailed = 1;
    TakeChild(ctx, s, which);
}
void ChildDone(BrixTestContext *ctx, Scratch &s, uint32_t which) {
    TakeChild(ctx, s, which);
    if (which == kChildCapGen) {
        const auto &c = TestResults<Qxtl3ElementCapGenResultsType>(ctx->pResults);
        s.state = NextState(FuseJudgeCapGen(c, s.work), kHighGain);
    }
}

// The drive of the capacitance measurements: the level below the high
// battery about the device's centre, and twice that between the leads.
void ComputeLevels(BrixTestContext *ctx, Scratch &s) {
    s.vLevel = LevelBelowHighBattery(ctx->pHeap, LevelMargin::kNone);
    s.vLevel2 = s.vLevel + s.vLevel;
    const auto code = [](float v) {
        return ConvertFloatToInt16(static_cast<float>(static_cast<double>(v) * 32768.0 / 150.0));
    };
    s.levelCode = code(s.vLevel);
    s.level2Code = code(s.vLevel2);
}

// The test's own step: 55 Hz, 0.2 s integrated after 0.06 s of settling
// at 8000 samples a second.
QxtlStatusType SendCapStep(BrixTestContext *ctx, const Scratch &s) {
    return Send3EleCap(
        ctx, {0, 0, s.levelCode, s.level2Code, ConvertFloatToUint16(55.0f), 0, {1599, 480}});
}

FuseHighGainInputs HighGainInputs(const BrixTestContext *ctx, const Scratch &s) {
    const BrixCalCoeffs &cal = *ctx->pCalCoeffs;
    FuseHighGainInputs in{};
    in.codes = s.capCodes;
    in.vLevel = s.vLevel;
    in.vScaleDiff = ctx->pHeap->vScaleDiff;
    in.cVFeed = ctx->pTopology->cVFeed;
    in.rtg = s.rtg, in.rrg = s.rrg, in.rtr = s.rtr;
    in.terminationBits = TerminationBits(ctx);
    in.rTip = cal.rTip, in.rRing = cal.rRing;
    in.cTEmi = cal.cTEmi, in.cREmi = cal.cREmi, in.cAB = cal.cAB;
    return in;
}

}  // namespace

extern "C" {

QxtlStatusType QxtlFuseTestInit(BrixTestContext *pCtx) {
    Scratch &s = ScratchOf(pCtx);
    s.state = kEvMasks;
    s.child = 0;
    s.failedStepStatus = 0;
    s.work = {1, 1, 1, 0};
    s.rtg = s.rrg = s.rtr = kNotMeasured;
    s.renCap = 0.0f;
    const QxtlStatusType st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL);
    if (st != QXTL_STATUS_RUNNING) return st;
    pCtx->pHeap->thermalFaultDelivery = 1;
    return StartAtTopLevel(pCtx, QXTL_STATUS_RUNNING, QXTL_TID_FUSE_TEST);
}

QxtlStatusType QxtlFuseTestHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    FrameRun frame(kFrame, pCtx, pArg, s.state, &s.failedStepStatus, &s.work.thermalFaultDetected);

    // A running block first: its end goes on at once in the state it set,
    // its failure to the error ending.
    NestedStep step = kChildren.ForwardTaking(
        pCtx, pArg, s.child, [&](uint32_t which) { ChildDone(pCtx, s, which); },
        [&](uint32_t which) {
            KeepError(pCtx, s, which);
            s.state = kErrorEnding;
        });
    if (step.Returns()) return step.Status();

    // A thermal fault up to the capacitance step ends the test at its next
    // event, normally; during the step, at once by the error ending.
    if (step.NoChild() && ThermalFaultOf(pArg) == ThermalFault::kCleared)
        return QXTL_STATUS_RUNNING;
    if (step.NoChild() && ThermalFaultOf(pArg) == ThermalFault::kRaised && s.state <= kCapCodes) {
        s.work.thermalFaultDetected = 1;
        if (s.state < kCapCodes) {
            s.state = kFinish;
            return QXTL_STATUS_RUNNING;
        }
        s.state = kErrorEnding;
    }

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    const auto startChild = [&](uint32_t which, QxtlStatusType setup, uint16_t next) {
        s.state = next;
        return kChildren.StartTaking(
            pCtx, pArg, s.child, which, setup, [&] { ChildDone(pCtx, s, which); },
            [&] {
                KeepError(pCtx, s, which);
                s.state = kErrorEnding;
            },
            &st);
    };
    for (;;) {
        switch (s.state) {
            case kEvMasks:
                s.state = kRinger;
                step = kChildren.StartSetEvMasks(pCtx, pArg, s.child, kRunSetEvMasks, true);
                if (step.Returns()) return step.Status();
                continue;
            case kRinger:
                if (startChild(kChildRen,
                               QxtlRenVariableInit(pCtx, QXTL_REN_ELECTRONIC_PHNE_TEST, 150.0f),
                               kAfterRinger))
                    return st;
                continue;
            case kAfterRinger: {
                if (FuseRingerShowsLine(s.renCap)) {
                    s.work.tipFuseOpen = s.work.ringFuseOpen = s.work.testFailed = 0;
                    s.state = kFinish;
                    continue;
                }
                const QxtlStatusType setup = Qxtl3ElementResistanceVariableInit(pCtx, 1, 0);
                if (setup != QXTL_STATUS_RUNNING) return setup;
                if ((st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL)) != QXTL_STATUS_RUNNING)
                    return st;
                if (startChild(kChildRes, setup, kAfterResistances)) return st;
                continue;
            }
            case kAfterResistances:
                s.state = NextState(
                    FuseJudgeResistances(s.rtg, s.rrg, s.rtr, TerminationBits(pCtx), s.work),
                    kReadBatt);
                continue;
            case kReadBatt:
                s.state = kCapacitances;
                step = kChildren.StartReadBatt(pCtx, pArg, s.child, kRunReadBatt);
                if (step.Returns()) return step.Status();
                continue;
            case kCapacitances: {
                ComputeLevels(pCtx, s);
                const Qxtl3ElementResistanceResultsType res5{
                    s.rtg, s.rrg, s.rtr, kNotMeasured, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0, {0, 0, 0}};
                // The capacitance judgement sets the state once the block ends.
                if (startChild(
                        kChildCapGen,
                        Qxtl3ElementCapGenVariableInit(pCtx, &res5, nullptr, s.vLevel, s.vLevel2,
                                                       0.2f, 0.06f, 55.0f, 0, 0, 0),
                        kHighGain))
                    return st;
                continue;
            }
            case kHighGain:
                // The capacitance block ends with thermal faults no longer
                // delivered; the test's own steps are watched for them again.
                pCtx->pHeap->thermalFaultDelivery = 1;
                s.state = kCapStep;
                return SendSenseGain(pCtx, QXBRIX_SENSE_GAIN_28dB_GAIN);
            case kCapStep:
                s.state = kCapCodes;
                return SendCapStep(pCtx, s);
            case kCapCodes:
                // An event without result data is no answer of the step.
                if (AnswerData(pArg) == nullptr) return QXTL_STATUS_RUNNING;
                s.capCodes = CapCodesOf(pArg);
                s.state = kNormalGain;
                continue;
            case kNormalGain:
                s.state = kJudgeHighGain;
                return SendSenseGain(pCtx, QXBRIX_SENSE_GAIN_0dB_GAIN);
            case kJudgeHighGain:
                (void)FuseJudgeHighGain(HighGainInputs(pCtx, s), s.work);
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
