// Test 102, the general three-element capacitance measurement. Given the
// line's leakage resistances, it drives the line through the general test
// step with a differential AC signal, a common-mode AC signal and no signal
// (the AC current induced from outside), as RMS values (the magnitude
// method) or as single-frequency Fourier terms (the phase method), and the
// capacitance solver turns the codes into the tip-ground, ring-ground and
// tip-ring capacitances. Other tests run it nested.
#include <cfloat>
#include <cmath>

#include "cap_gen_scratch.h"
#include "linetest/brix_blocks.h"
#include "resistance_rules.h"
#include "test_frame.h"

using namespace brix;

namespace {

using Scratch = Qxtl3ElementCapGenScratchType;
using Results = Qxtl3ElementCapGenResultsType;

enum : uint16_t {
    kEvMasks = 0,
    kReadBatt = 1,
    kBias = 2,
    kRmsDiff = 3,  // the magnitude method's steps at 3, 5, 7 and 9, each kept after
    kRmsDiffVoltages = 5,
    kRmsCm = 7,
    kRmsInduced = 9,
    kDftDiff = 11,  // the phase method's at 11, 13 and 15
    kDftCm = 13,
    kDftInduced = 15,
    kSolve = 17,
    kFinish = 18,
    kErrorEnding = 19,
    kErrorConclude = 20,
    kErrorConcludeAgain = 21,
    kErrorPrepared = 23,
    kNestedDone = 24,
    kDone = 25,
    kDoneAgain = 26,  // the normal conclude sent once more
};

// Device test statuses after which the measurement goes on; any other ends
// it normally with the results so far.
constexpr uint32_t kAccepted = StatusSet({QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_LINE_NOT_READY,
                                          QX_TEST_STATUS_TESTING, QX_TEST_STATUS_ABORTED});

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

QxtlStatusType WithResults(BrixTestContext *ctx, QxtlStatusType status) {
    TestResults<Results>(ctx->pResults) = ScratchOf(ctx).results;
    ctx->pHeap->thermalFaultDelivery = 0;
    return status;
}

constexpr TestFrame kFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_GEN_3ELE_CAP, WithResults, kDone, kNestedDone);
    f.states.ErrorEnding(kErrorEnding, kErrorConclude, kErrorConcludeAgain, kErrorPrepared);
    // The normal conclude's answer passes the steps' screening; one it
    // refuses is sent once more, refused again it is the test's error: the
    // device is not left in test mode behind a DONE.
    f.states.doneAgain = kDoneAgain;
    f.concludeRule = AcceptedAsSteps(kAccepted);
    // After a thermal fault during a step (or a failed register read) the
    // line is disconnected and the step concluded; the test then ends with
    // the values so far, nested after preparing the device for its parent.
    f.lineBeforeConclude = LineOnError::kDisconnected;
    f.nestedAfterError = NestedAfterError::kPreparesAgainAsDone;
    f.acceptedStatuses = kAccepted;
    f.afterThermalFault = AfterThermalFault::kReportsResults;
    return f;
}();

// The general step with the test's filter, drive, bias, times and the
// given arithmetic, signal, amplitude and gains.
QxtlStatusType CapGenStep(BrixTestContext *ctx, const Scratch &s, uint32_t mathType,
                          uint32_t signalType, int16_t amplitude, uint32_t gainIA, uint32_t gainIB,
                          uint32_t gainVA, uint32_t gainVB) {
    QxTestGenArgsType a{};
    a.filterType = QX_TEST_FILTER_HPF;
    a.mathType = mathType;
    a.driveType = QX_TEST_DRIVE_BOTH;
    a.signalType = signalType;
    a.amplitude = amplitude;
    a.freq = ConvertFloatToUint16(s.freq * 10.0f);
    a.biasA = a.biasB = s.biasCode;
    a.measSamples = s.measSamples;
    a.settleSamples = s.settleSamples;
    a.gainIA = gainIA;
    a.gainIB = gainIB;
    a.gainVA = gainVA;
    a.gainVB = gainVB;
    return SendGenTest(ctx, a);
}

struct StepCodes {
    CapCodePair iA, vA, iB, vB;
};
StepCodes CodesOf(const TestEventArg *arg) {
    QxTestGenResultsType r;
    BrixGetGenResults(arg->pResultData, &r);
    return {{r.iARe, r.iAIm}, {r.vARe, r.vAIm}, {r.iBRe, r.iBIm}, {r.vBRe, r.vBIm}};
}

// Keeps the codes of the step whose completion is in hand, in the state
// after the one that sent it.
void KeepCodes(Scratch &s, uint16_t sent, const StepCodes &c) {
    switch (sent) {
        case kRmsDiff:
            s.diffIA.re = c.iA.re, s.diffIB.re = c.iB.re;
            s.vabCode = c.vA.re;  // the lead-A voltage channel measured between the leads
            break;
        case kRmsDiffVoltages:
            s.diffVA.re = c.vA.re, s.diffVB.re = c.vB.re;
            break;
        case kRmsCm:
            s.cmIA.re = c.iA.re, s.cmIB.re = c.iB.re, s.cmVA.re = c.vA.re, s.cmVB.re = c.vB.re;
            break;
        case kRmsInduced:
            s.indIA = c.iA.re, s.indIB = c.iB.re, s.indVA = c.vA.re, s.indVB = c.vB.re;
            break;
        case kDftDiff:
            s.diffIA = c.iA, s.diffIB = c.iB, s.diffVA = c.vA, s.diffVB = c.vB;
            break;
        case kDftCm:
            s.cmIA = c.iA, s.cmIB = c.iB, s.cmVA = c.vA, s.cmVB = c.vB;
            break;
        default:  // kDftInduced
            s.indIA = c.iA.re, s.indIB = c.iB.re;
            break;
    }
}

// The state after a step's codes are kept.
uint16_t AfterKeeping(const Scratch &s, uint16_t sent) {
    switch (sent) {
        case kRmsDiff:
            return s.senseV == 1 ? kRmsDiffVoltages : kRmsCm;
        case kRmsDiffVoltages:
            return kRmsCm;
        case kRmsCm:
            return kRmsInduced;
        case kDftDiff:
            return kDftCm;
        case kDftCm:
            return kDftInduced;
        default:  // the step without signal
            return kSolve;
    }
}

QxtlStatusType SendStep(BrixTestContext *ctx, const Scratch &s, uint16_t state) {
    const uint32_t i = s.currentGain, v = s.voltageGain;
    constexpr uint32_t kSkip = QX_TEST_MEAS_SKIP, kNorm = QX_TEST_MEAS_NORM_GAIN;
    constexpr uint32_t kRms = QX_TEST_TYPE_RMS, kDft = QX_TEST_TYPE_DFT;
    constexpr uint32_t kDiff = QX_TEST_SIGNAL_DIFF, kCm = QX_TEST_SIGNAL_CM;
    switch (state) {
        case kRmsDiff:
            return CapGenStep(ctx, s, kRms, kDiff, s.vDiffCode, i, i, QX_TEST_MEAS_VAB_NORM_GAIN,
                              kSkip);
        case kRmsDiffVoltages:
            return CapGenStep(ctx, s, kRms, kDiff, s.vDiffCode, kSkip, kSkip, kNorm, kNorm);
        case kRmsCm:
            return CapGenStep(ctx, s, kRms, kCm, s.vCmCode, i, i, v, v);
        case kRmsInduced:
            return CapGenStep(ctx, s, kRms, kCm, 0, i, i, v, v);
        case kDftDiff:
            return CapGenStep(ctx, s, kDft, kDiff, s.vDiffCode, i, i, kNorm, kNorm);
        case kDftCm:
            return CapGenStep(ctx, s, kDft, kCm, s.vCmCode, i, i, kNorm, kNorm);
        default:  // kDftInduced
            return CapGenStep(ctx, s, kRms, kCm, 0, i, i, kSkip, kSkip);
    }
}

bool IsStepState(uint16_t state) { return state >= kRmsDiff && state <= kDftInduced + 1; }

void InitialResults(Results &r) {
    std::memset(&r, 0, sizeof r);
    r.ctg = r.crg = r.ctr = QXTL_CAP_NA;
    for (float *f : {&r.ztg, &r.zrg, &r.ztr, &r.vtgAc, &r.vrgAc, &r.rtg, &r.rrg, &r.rtr, &r.vab,
                     &r.va_hh, &r.vb_hh, &r.iTipInduced, &r.iRingInduced})
        *f = kNotMeasured;
}

}  // namespace

namespace brix {

CapGenOps::CapGenOps(const BrixTestContext *ctx, const Qxtl3ElementCapGenScratchType &s)
    : s_(s), heap_(*ctx->pHeap), topology_(*ctx->pTopology) {
    corr_ = s.hpCorr * s.sincCorr;
    omega_ = AngularFrequency(s.freq);
    rc_ = SeriesResistance(ctx->pTopology);
    rs_ = heap_.rFeedTotal + rc_;
}

double CapGenOps::CurrentFromCode(int16_t code) const {
    const double g = s_.gainMode == QXTL_GAIN_MODE_HIGH ? 25.0 : 1.0;
    const double i = code * 0.1 / (g * 32768.0);
    return s_.usePhase == 1 ? i * corr_ : i;
}

float CapGenOps::VoltageFromCodeA(int16_t code) const {
    return corr_ * (code * heap_.vScaleA) / 32768.0f;
}

float CapGenOps::VoltageFromCodeB(int16_t code) const {
    return corr_ * (code * heap_.vScaleB) / 32768.0f;
}

float CapGenOps::RemoveInducedCurrent(float a, float b) const {
    const float d = a * a - b * b;
    return d < 0.0f ? 0.0f : corr_ * std::sqrt(d);
}

float CapGenOps::LeadImpedance(float vMeas, float i) const {
    if (s_.senseV == 1) {
        if (IsNotMeasured(vMeas)) return kNotMeasured;
        return i == 0.0f ? FLT_MAX : vMeas / i;
    }
    if (IsNotMeasured(s_.vCm)) return kNotMeasured;
    if (i == 0.0f) return FLT_MAX;
    // The drive's amplitude at the lead, with the feed's RC filter and the
    // drive's sample-and-hold taken into account.
    const double rc = 2.0 * s_.freq * kPi * 200.0 * topology_.cVFeed;
    const double kRC = std::sqrt(1.0 + rc * rc);
    const float u = omega_ / 128000.0f;
    const double kF = (1.0 - 2.0 * u * u / 24.0) / Sinc(omega_ / 8000.0f);
    return static_cast<float>(s_.vCm / (i * 1.4142135623730951 * kRC * kF));
}

float CapGenOps::LeadCapacitance(float z, float r) const {
    const float rSer = s_.senseV == 1 ? rc_ : rs_;
    if (z == FLT_MAX || z > r) return 0.0f;
    const float d = z * z - rSer * rSer;
    if (d == 0.0f || r == 0.0f) return QXTL_CAP_NA;
    const double x =
        (2.0 * rSer + r) / (static_cast<double>(r) * d) - 1.0 / (static_cast<double>(r) * r);
    return std::sqrt(static_cast<float>(x > 0.0 ? x : 0.0)) / omega_;
}

float CapGenOps::TipRingCapacitance(float i, float v, float cLead, float k, float r) const {
    if (i == 0.0f) return 0.0f;
    if (cLead == QXTL_CAP_NA || r == 0.0f) return QXTL_CAP_NA;
    const float z = v / i;
    const float d = z * z - (2.0f * rc_) * (2.0f * rc_);
    if (d == 0.0f) return QXTL_CAP_NA;
    const float x = (4.0f * rc_ + r) / (r * d) - 1.0f / (r * r);
    return std::sqrt(x > 0.0f ? x : 0.0f) / omega_ - cLead / k;
}

float CapGenOps::ParallelRcImpedance(float r, float c) const {
    if (r == FLT_MAX) return c == 0.0f ? FLT_MAX : 1.0f / (omega_ * c);
    const float r2 = r * r;
    const float x = omega_ * r * c;
    return std::sqrt(static_cast<float>(r2 / (1.0 + static_cast<double>(x) * x)));
}

float CapGenOps::InducedAcVoltage(float c, float r, float i) const {
    constexpr double k60 = 142122.296875;  // (2 pi 60)^2 as a single-precision constant
    if (c == 0.0f) return kNotMeasured;
    const double rs = rs_;
    double x;
    if (r == FLT_MAX)
        x = rs * rs + 1.0 / (k60 * c * c);
    else
        x = rs * rs + (2.0 * rs * r + static_cast<double>(r) * r) /
                          (1.0 + k60 * static_cast<double>(r) * r * c * c);
    return i * std::sqrt(static_cast<float>(x));
}

float SanitiseResistance(float x, float limit) {
    if (IsHardFault(x) || IsOpen(x) || IsNotMeasured(x)) return x;
    if (x < -10000.0f || x > limit) return FLT_MAX;
    if (x > -25.0f && x < 0.0f) return 1.0e-12f;
    return x;
}

}  // namespace brix

extern "C" {

QxtlStatusType Qxtl3ElementCapGenVariableInit(BrixTestContext *pCtx,
                                              const Qxtl3ElementResistanceResultsType *pRes5,
                                              const Qxtl4ElementResistanceResultsType *pRes100,
                                              float vCm, float vDiff, float measTime,
                                              float settlingTime, float freq, uint32_t gainMode,
                                              uint8_t senseV, uint8_t usePhase) {
    Scratch &s = ScratchOf(pCtx);
    Results &r = s.results;
    InitialResults(r);
    s.savedErrorCode = 0;
    const auto amplitude = [](float v) { return v > 0.0f && v <= 150.0f; };
    if (!amplitude(vCm)) return QXTL_STATUS_ERROR_INVALID_ARG;
    s.vCm = vCm;
    s.vCmCode = DriveCode(vCm);
    if (!amplitude(vDiff)) return QXTL_STATUS_ERROR_INVALID_ARG;
    s.vDiff = vDiff;
    s.vDiffCode = DriveCode(vDiff);
    if (!(freq >= 10.0f && freq <= 3400.0f)) return QXTL_STATUS_ERROR_INVALID_ARG;
    s.freq = freq;
    const auto time = [](float t) { return t >= 0.0f && t <= 8.0f; };
    if (!time(measTime)) return QXTL_STATUS_ERROR_INVALID_ARG;
    s.measSamples = MeasureSamples(measTime);
    if (!time(settlingTime)) return QXTL_STATUS_ERROR_INVALID_ARG;
    s.settleSamples = ConvertFloatToUint16(settlingTime * 8000.0f);

    if ((pRes5 == nullptr) == (pRes100 == nullptr)) return QXTL_STATUS_ERROR_INVALID_ARG;
    if (pRes5 != nullptr) {
        r.rtr = pRes5->rtr;
        s.rrt = kNotMeasured;
        if (IsNotMeasured(pRes5->rtg) && IsNotMeasured(pRes5->rrg) && !IsNotMeasured(pRes5->rGnd)) {
            // Only the leads' common path to ground was measured.
            r.rtg = r.rrg = IsOpen(pRes5->rGnd) ? FLT_MAX : 2.0f * pRes5->rGnd;
        } else {
            r.rtg = pRes5->rtg, r.rrg = pRes5->rrg;
        }
    } else {
        r.rtg = pRes100->rtg, r.rrg = pRes100->rrg, r.rtr = pRes100->rtr;
        s.rrt = pRes100->rrt;
    }

    if (gainMode > QXTL_GAIN_MODE_HIGH) return QXTL_STATUS_ERROR_INVALID_ARG;
    s.gainMode = gainMode;
    s.currentGain =
        gainMode == QXTL_GAIN_MODE_HIGH ? QX_TEST_MEAS_HIGH_GAIN : QX_TEST_MEAS_NORM_GAIN;
    s.senseV = senseV;
    s.voltageGain = senseV == 1 ? QX_TEST_MEAS_NORM_GAIN : QX_TEST_MEAS_SKIP;
    s.usePhase = usePhase;
    if (usePhase == 1) {
        // The phase method integrates whole periods, at most 128 ms.
        const float periods = freq * measTime;
        if (periods != std::trunc(periods) || periods == 0.0f ||
            !(static_cast<double>(measTime) - 1e-7 <= 0.128))
            return QXTL_STATUS_ERROR_INVALID_ARG;
    }

    s.child = 0;
    s.hpCorr = HighPassCorrection(freq);
    const float w = static_cast<float>(2.0 * kPi * freq / 8000.0);
    const float root = std::sqrt(static_cast<float>(Sinc(w)));
    s.sincCorr = 1.0f / (root * root * root);
    const QxtlStatusType relays = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL);
    if (relays != QXTL_STATUS_RUNNING) return relays;
    pCtx->pHeap->thermalFaultDelivery = 1;
    s.state = kEvMasks;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType Qxtl3ElementCapGenInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const Qxtl3ElementCapGenInputType *>(pCtx->pInputs);
    const Qxtl3ElementResistanceResultsType *res5 = nullptr;
    const Qxtl4ElementResistanceResultsType *res100 = nullptr;
    if (const BrixTestResults *rec = in->pResistanceResults; rec != nullptr) {
        if (rec->testId == QXTL_TID_3ELE_RES)
            res5 = reinterpret_cast<const Qxtl3ElementResistanceResultsType *>(rec->area.bytes);
        else if (rec->testId == QXTL_TID_4ELE_RES)
            res100 = reinterpret_cast<const Qxtl4ElementResistanceResultsType *>(rec->area.bytes);
    }
    const QxtlStatusType setup = Qxtl3ElementCapGenVariableInit(
        pCtx, res5, res100, in->vCm, in->vDiff, in->measTime, in->settlingTime, in->freq,
        in->gainMode, in->senseV, in->usePhase);
    return StartAtTopLevel(pCtx, setup, QXTL_TID_GEN_3ELE_CAP);
}

QxtlStatusType Qxtl3ElementCapGenHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    Results &r = s.results;
    BrixTestHeap *heap = pCtx->pHeap;
    FrameRun frame(kFrame, pCtx, pArg, s.state, &s.savedErrorCode, &r.thermalFaultDetected);
    QxtlStatusType st = QXTL_STATUS_RUNNING;
    const ThermalFault thermal = ThermalFaultOf(pArg);

    // While the registers are read, a thermal fault disconnects the line
    // and ends the measurement once the read is over.
    if (s.child == kRunReadBatt && thermal != ThermalFault::kNone) {
        if (thermal == ThermalFault::kCleared) return QXTL_STATUS_RUNNING;
        if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT)) != QXTL_STATUS_RUNNING)
            return st;
        r.thermalFaultDetected = 1;
        s.state = kErrorEnding;
    }
    const uint32_t running = s.child;
    NestedStep step = kOpeningBlocks.Forward(pCtx, pArg, s.child);
    if (step.Returns()) {
        if (running != kRunReadBatt || step.Status() != QXTL_STATUS_ERROR_QX_TEST)
            return step.Status();
        KeepErrorDetail(pCtx, s.savedErrorCode, r.thermalFaultDetected);
        s.state = kErrorEnding;
    } else if (step.NoChild() && (s.state != kEvMasks || frame.TopLevel()) &&
               IsStepCompletion(pArg)) {
        // A step the device did not carry out ends the measuring with the
        // results so far; at top level the first event is the prepare's
        // completion. Nested, the first call comes with the event in hand of
        // the parent, which may be the completion of an earlier block's
        // step: nothing of this measurement's own.
        if (!StatusIn(CompletionStatus(pArg), kAccepted) && !frame.JudgesTheAnswer())
            s.state = kFinish;
    } else if (step.NoChild() && thermal != ThermalFault::kNone) {
        if (thermal == ThermalFault::kCleared) return QXTL_STATUS_RUNNING;
        r.thermalFaultDetected = 1;
        if (ExpectsStep(heap, QX_TEST_ID_GEN_TEST)) {
            s.state = kErrorEnding;
        } else if (s.state > kSolve) {
            return QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT);
        } else {
            if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT)) != QXTL_STATUS_RUNNING)
                return st;
            // The step under way completes first; its completion ends the test.
            s.state = kFinish;
            return QXTL_STATUS_RUNNING;
        }
    }

    for (;;) {
        if (IsStepState(s.state) && (s.state - kRmsDiff) % 2 == 1) {
            // A step's codes, in the state after the one that sent it.
            if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
            const uint16_t sent = static_cast<uint16_t>(s.state - 1);
            KeepCodes(s, sent, CodesOf(pArg));
            s.state = AfterKeeping(s, sent);
            continue;
        }
        switch (s.state) {
            case kEvMasks:
            case kReadBatt:
                step = kOpeningBlocks.StartPreamble(pCtx, pArg, s.child, s.state, kReadBatt, kBias,
                                                    frame.TopLevel());
                if (step.Returns()) return step.Status();
                continue;
            case kBias: {
                const int16_t w1 = static_cast<int16_t>(heap->regSnapshot[1]);
                const int16_t w6 = static_cast<int16_t>(heap->regSnapshot[6]);
                const int16_t w10 = static_cast<int16_t>(heap->regSnapshot[10]);
                s.biasCode =
                    ConvertFloatToInt16(static_cast<float>(0.5 * w6 + (w10 + w1) * 200.0 / 300.0));
                s.state = s.usePhase == 1 ? kDftDiff : kRmsDiff;
                return SendSetBatteries(pCtx, QX_BATT_MODE_DIS, QX_BS_HIGH);
            }
            case kRmsDiff:
            case kRmsDiffVoltages:
            case kRmsCm:
            case kRmsInduced:
            case kDftDiff:
            case kDftCm:
            case kDftInduced: {
                const uint16_t sending = s.state;
                s.state = static_cast<uint16_t>(sending + 1);
                return SendStep(pCtx, s, sending);
            }
            case kSolve:
                SolveThreeElementCapacitance(pCtx);
                s.state = kFinish;
                continue;
            case kFinish:
                heap->thermalFaultDelivery = 0;
                return frame.Finish();
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
