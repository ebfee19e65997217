// Test 210, susceptance: the complex admittances of tip-ground, ring-ground
// and tip-ring as conductances and susceptances. It fits a DC bias and AC
// amplitudes between ground and the batteries, runs a common-mode and a
// differential single-frequency Fourier step, first at high current gain
// and, when a current comes near full scale, again at normal gain, and
// solves the three admittances with the line model of the capacitance
// measurement's phase method. Other tests run it nested.
#include <cfloat>
#include <cmath>

#include "linetest/brix_blocks.h"
#include "resistance_rules.h"
#include "susceptance_scratch.h"
#include "test_frame.h"

using namespace brix;

namespace {

using Scratch = QxtlSusceptanceScratchType;
using Results = QxtlSusceptanceResultsType;

// The handler moves through these states. The opening blocks prepare the line and read the
// batteries, kDrive chooses bias and amplitudes, and each gain pass sends a common-mode step and
// then a differential one, keeping each step's codes when its completion arrives. kSolve turns the
// two kept sets into admittances. The values are ordered: the thermal-fault branch compares with
// kSolve, so a measuring state must stay at or below it and an ending state above it.
enum : uint16_t {
    kEvMasks = 0,
    kReadBatt = 1,
    kDrive = 2,
    kHighGain = 3,  // the high-gain pass: its steps are kept in 4 and 5
    kKeepHighCm = 4,
    kKeepHighDiff = 5,
    kNormalGain = 6,  // the normal-gain pass: kept in 7 and 8
    kKeepNormCm = 7,
    kKeepNormDiff = 8,
    kSolve = 9,
    kFinish = 10,
    kErrorEnding = 11,
    kErrorConclude = 12,
    kErrorConcludeAgain = 13,
    kErrorPrepared = 14,
    kNestedDone = 17,
    kDone = 18,
};

// The record is read straight from the test heap, so a parent that nests this test must keep a
// Scratch at the very start of its own record.
Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

// The handler collects its results in the scratch record; they reach the caller's result area only
// through this copy. It also ends the thermal-fault delivery that the set-up switched on, and
// passes the status through unchanged.
QxtlStatusType WithResults(BrixTestContext *ctx, QxtlStatusType status) {
    TestResults<Results>(ctx->pResults) = ScratchOf(ctx).results;
    ctx->pHeap->thermalFaultDelivery = 0;
    return status;
}

constexpr TestFrame kFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_SUSCEPTANCE_TEST, WithResults, kDone, kNestedDone);
    // The error ending gives the relays back and concludes a device in test
    // mode; nested, it prepares the device again for its parent and
    // disconnects the line; at top level it puts the event mask back. A
    // kept device status is then the test's error; after a thermal fault
    // the test ends with the values so far.
    f.states.ErrorEnding(kErrorEnding, kErrorConclude, kErrorConcludeAgain, kErrorPrepared);
    f.releasesResources = true;
    f.errorConclude = ErrorConclude::kWhenPrepared;
    f.restoresMaskAfterConclude = true;
    f.nestedAfterError = NestedAfterError::kPreparesAgainDisconnectsThenReports;
    f.afterThermalFault = AfterThermalFault::kReportsResults;
    // Its table ends every state outside it with QXTL_STATUS_ERROR_UNKNOWN.
    f.hasAbortedState = false;
    return f;
}();

// The receive-side correction for both currents and voltages: the high-pass filter's loss times
// the sinc loss, both worked out once in the set-up for the test frequency.
float Corr(const Scratch &s) { return s.hpCorr * s.sincCorr; }

// One Fourier step: common mode (stage 1) or differential (stage 2).
QxtlStatusType Step(BrixTestContext *ctx, Scratch &s, uint32_t signalType, uint32_t gain) {
    QxTestGenArgsType a{};
    a.filterType = QX_TEST_FILTER_HPF;
    a.mathType = QX_TEST_TYPE_DFT;
    a.driveType = QX_TEST_DRIVE_BOTH;
    a.signalType = signalType;
    const bool cm = signalType == QX_TEST_SIGNAL_CM;
    a.amplitude = cm ? s.vCmCode : s.vDiffCode;
    // Recorded before the step is sent, because a thermal fault during the step uses it to choose
    // between the common-mode and the differential error flag.
    s.stage = cm ? 1 : 2;
    // The frequency goes out in tenths of a hertz: 1000 Hz becomes 10000, and the highest accepted
    // 3400 Hz becomes 34000, which fits an unsigned 16-bit word but not a signed one.
    a.freq = ConvertFloatToUint16(s.freq * 10.0f);
    a.biasA = a.biasB = s.biasCode;
    a.measSamples = s.measSamples;
    a.settleSamples = 480;
    a.gainIA = a.gainIB = gain;
    a.gainVA = a.gainVB = QX_TEST_MEAS_NORM_GAIN;
    // Cleared for every step, so that an out-of-range report from the high-gain pass is not
    // charged to the normal-gain step that follows it.
    s.stepOutOfRange = 0;
    return SendGenTest(ctx, a);
}

SusceptanceCodes KeepStepCodes(const TestEventArg *arg) {
    QxTestGenResultsType r;
    BrixGetGenResults(arg->pResultData, &r);
    return {{r.iARe, r.iAIm}, {r.vARe, r.vAIm}, {r.iBRe, r.iBIm}, {r.vBRe, r.vBIm}};
}

// Sets the flag when a lead's current comes near full scale.
void CheckSaturation(const Scratch &s, const SusceptanceCodes &c, uint8_t &flag, bool highGain,
                     bool diffAtNormal) {
    // The size of the phasor, not its parts, is compared: codes 18000 and 15000 give about 23431,
    // over the high-gain limit although neither part is.
    const auto magnitude = [](const CapCodePair &p) {
        const float re = p.re, im = p.im;
        return std::sqrt(re * re + im * im);
    };
    const float corr = Corr(s);
    const float a = corr * magnitude(c.iA), b = corr * magnitude(c.iB);
    // These are about 0.7 of the 32768 full scale at high gain and 0.9 at normal gain, so the
    // high-gain pass gives way earlier.
    const float l1 = highGain ? 22937.6f : 29491.0f;
    // Only the tighter limit matters. 32768 lies above either l1 and decides nothing; 26214, about
    // 0.8 of full scale, undercuts 29491 for the differential step at normal gain.
    const float l2 = diffAtNormal ? 26214.0f : 32768.0f;
    // The flag is only ever set here, so a 1 already stored for an out-of-range status survives a
    // reading below the limits.
    if (a > l1 || b > l1 || a > l2 || b > l2) flag = 1;
}

// Drive set-up: the bias nearest 0 V in the window between the batteries
// that the AC swing and the headroom leave, and the amplitudes' codes with
// the drive's filter and sample-and-hold compensated. False when no drive
// fits.
bool DriveSetup(BrixTestContext *ctx, Scratch &s) {
    // The register snapshot must already hold the battery readings, which is why this runs only
    // after the opening blocks.
    const BrixTestHeap *heap = ctx->pHeap;
    const int16_t w1 = static_cast<int16_t>(heap->regSnapshot[1]);
    const int16_t w3 = static_cast<int16_t>(heap->regSnapshot[3]);
    const int16_t w6 = static_cast<int16_t>(heap->regSnapshot[6]);
    const int16_t w10 = static_cast<int16_t>(heap->regSnapshot[10]);
    const float scale = heap->vScaleBat;
    const float vFloor = BatteryVolts(w1 + w10, scale);
    const float vPos = BatteryVolts(w3, scale);
    const float vHigh = BatteryVolts(w1, scale);
    // The largest swing a lead sees in either step: common mode moves both leads by vCm,
    // differential moves each by half of vDiff. With vCm 2 and vDiff 10 it is 5 V.
    const float a =
        std::fabs(s.vCm) > static_cast<double>(s.vDiff) * 0.5 ? std::fabs(s.vCm) : s.vDiff * 0.5f;
    float top, bottom;
    // With less than 2 V on the positive battery the window is taken below ground: its top is the
    // headroom and the swing under 0 V. Otherwise the top is measured down from the positive
    // battery.
    if (vPos < 2.0f) {
        s.upperBattery = 0;
        const float hr = MinTestHr(3.0f, -vHigh);
        const float w6v = static_cast<float>(w6 * 150.0 / 65536.0);
        top = static_cast<float>(static_cast<double>(-hr) - a);
        bottom = static_cast<float>(static_cast<double>(vFloor) + 2.0 * w6v + hr + a);
    } else {
        s.upperBattery = 1;
        const float hr = MinTestHr(5.0f, vPos > -vHigh ? vPos : -vHigh);
        top = vPos - hr - a;
        bottom = vFloor + hr + a;
    }
    // An empty window means that swing and headroom together exceed the battery span; nothing has
    // been sent to the line for the drive yet.
    if (top < bottom) return false;
    // A window from -40 to -8 V gives -8, one from 5 to 20 V gives 5, and one that contains ground
    // gives 0.
    const float bias = top < 0.0f ? top : bottom > 0.0f ? bottom : 0.0f;

    // The amplitudes are raised by what the drive path loses at this frequency: kRC for the RC
    // filter, A over the sinc for the sample-and-hold. The scale is 32768 codes for 150 V, about
    // 218 codes per volt.
    const float w = AngularFrequency(s.freq);
    const float x = w * 200.0f * ctx->pTopology->cVFeed;
    const double kRC = std::sqrt(1.0 + static_cast<double>(x * x));
    const float u = w / 128000.0f;
    const float A = 1.0f - 2.0f * u * u / 24.0f;
    const double f =
        kRC * (A / Sinc(static_cast<float>(2.0 * kPi * s.freq / 8000.0))) * 32768.0 / 150.0;
    s.vCmCode = ConvertFloatToInt16(static_cast<float>(s.vCm * f));
    s.vDiffCode = ConvertFloatToInt16(static_cast<float>(s.vDiff * f));
    // The bias is DC, so it takes the plain code scale without the AC loss factors.
    s.biasCode = ConvertFloatToInt16(static_cast<float>(bias * 32768.0 / 150.0));
    return true;
}

// The phasors of one step, corrected for the sense dividers and rotated
// onto the lead-A voltage.
StepPhasors SusceptancePhasors(const BrixTestContext *ctx, const Scratch &s,
                               const SusceptanceCodes &c) {
    const BrixTestHeap &heap = *ctx->pHeap;
    const BrixTopology &t = *ctx->pTopology;
    const float corr = Corr(s);
    // Full-scale current is 0.1 A at normal gain and a 25th of that, 4 mA, at high gain. One
    // divisor serves both steps, so the common-mode and differential codes must come from the same
    // gain pass.
    const double g = s.normalGainInUse == 1 ? 1.0 : 25.0;
    // The currents in double precision from the correction on, the
    // voltages in single.
    const double corrD = corr;
    const auto current = [&](const CapCodePair &p) {
        return BrixComplex{corrD * p.re * 0.1 / (g * 32768.0), corrD * p.im * 0.1 / (g * 32768.0)};
    };
    const auto voltage = [&](const CapCodePair &p, float vScale) {
        return BrixComplex{corr * (vScale * p.re) / 32768.0f, corr * (vScale * p.im) / 32768.0f};
    };
    const float w = AngularFrequency(s.freq);
    StepPhasors ph{current(c.iA), current(c.iB), voltage(c.vA, heap.vScaleA),
                   voltage(c.vB, heap.vScaleB)};
    // Multiplying by 1 + jwRC undoes the low-pass of the sense resistor and its capacitance, in
    // size and in phase.
    ph.vA = MultiplyComplex(ph.vA, {1.0, w * t.rSA * 0.25f * SenseCapacitanceA(t)});
    ph.vB = MultiplyComplex(ph.vB, {1.0, w * t.rSB * 0.25f * SenseCapacitanceB(t)});
    // The angle is taken after the divider correction and before the loop, since the loop rotates
    // vA itself. All four phasors turn by the same angle, so the ratios of currents to voltages
    // within a step are kept.
    const float phi = std::atan2(static_cast<float>(ph.vA.im), static_cast<float>(ph.vA.re));
    for (BrixComplex *z : {&ph.iA, &ph.iB, &ph.vA, &ph.vB}) *z = RotatePhasor(*z, phi);
    return ph;
}

void Solve(const BrixTestContext *ctx, Scratch &s) {
    const StepPhasors cm = SusceptancePhasors(ctx, s, s.cmCodes);
    const StepPhasors diff = SusceptancePhasors(ctx, s, s.diffCodes);
    const float w = AngularFrequency(s.freq);
    const LineAdmittances y =
        SolveLineAdmittances(*ctx->pTopology, *ctx->pCalCoeffs, w, s.vCm, s.vDiff, cm, diff);
    Results &r = s.results;
    r.gtg = static_cast<float>(y.tg.re);
    r.grg = static_cast<float>(y.rg.re);
    r.gtr = static_cast<float>(y.tr.re);
    r.btg = static_cast<float>(y.tg.im);
    r.brg = static_cast<float>(y.rg.im);
    // The board's own tip-ring capacitance sits in parallel with the line, so its susceptance, w
    // times C, is taken off; 1 nF at 1000 Hz is about 6.3 microsiemens.
    r.btr = static_cast<float>(y.tr.im -
                               static_cast<double>(w) * TipRingBoardCapacitance(*ctx->pTopology));
}

}  // namespace

extern "C" {

// Prepares the scratch record and relays for a top-level or a nested run; the handler does the
// measuring. Nothing is sent to the device until all arguments have passed. A setup status other
// than QXTL_STATUS_RUNNING means that the test has not started.
QxtlStatusType QxtlSusceptanceInitNested(BrixTestContext *pCtx, float vCm, float vDiff,
                                         float measTime, float freq, uint8_t normalGainOnly) {
    Scratch &s = ScratchOf(pCtx);
    Results &r = s.results;
    std::memset(&r, 0, sizeof r);
    // The markers go in before the first argument check, so an admittance that is never solved
    // reads as not measured instead of zero.
    r.gtg = r.grg = r.gtr = r.btg = r.brg = r.btr = kNotMeasured;
    const auto amplitude = [](float v) { return v >= 0.0f && v <= 150.0f; };
    if (!amplitude(vDiff)) return QXTL_STATUS_ERROR_INVALID_ARG;
    s.vDiff = vDiff;
    if (!amplitude(vCm)) return QXTL_STATUS_ERROR_INVALID_ARG;
    s.vCm = vCm;
    // Written as a negated range so that a NaN, for which both comparisons are false, is refused
    // too.
    if (!(freq >= 10.0f && freq <= 3400.0f)) return QXTL_STATUS_ERROR_INVALID_ARG;
    s.freq = freq;
    // Compared in double: the float nearest to 0.128 lies just above it, so 0.128f is refused.
    if (!(measTime >= 0.0f && static_cast<double>(measTime) <= 0.128))
        return QXTL_STATUS_ERROR_INVALID_ARG;
    s.measTime = measTime;
    s.measSamples = MeasureSamples(measTime);
    // A whole number of periods, not none.
    const float periods = freq * measTime;
    // The Fourier step needs whole periods: 1000 Hz for 0.008 s gives 8 and passes, while 0.0125 s
    // gives 12.5 and is refused. A measuring time of 0 gives no period at all.
    if (periods != std::trunc(periods) || periods == 0.0f) return QXTL_STATUS_ERROR_INVALID_ARG;

    s.normalGainOnly = normalGainOnly;
    s.normalGainInUse = s.normalGainSaturated = 0;
    s.hpCorr = HighPassCorrection(freq);
    // The correction is the sinc to the power of -1.5. At 3400 Hz the argument is about 2.67,
    // still below pi, so the sinc stays positive and the root real.
    const float root =
        static_cast<float>(std::sqrt(Sinc(static_cast<float>(2.0 * kPi * freq / 8000.0))));
    s.sincCorr = 1.0f / (root * root * root);
    s.stage = 0;
    s.stepOutOfRange = 0;
    s.savedErrorCode = 0;
    s.child = 0;
    const QxtlStatusType relays = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL);
    if (relays != QXTL_STATUS_RUNNING) return relays;
    // Switched on only once the relays are set; a set-up that fails earlier leaves the delivery as
    // it was.
    pCtx->pHeap->thermalFaultDelivery = 1;
    s.state = kEvMasks;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxtlSusceptanceInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const QxtlSusceptanceInputType *>(pCtx->pInputs);
    const QxtlStatusType setup =
        QxtlSusceptanceInitNested(pCtx, in->vCm, in->vDiff, in->measTime, in->freq, 0);
    return StartAtTopLevel(pCtx, setup, QXTL_TID_SUSCEPTANCE_TEST);
}

// Called once per event. Faults and step statuses are judged first and may change the state; the
// loop then runs states until one sends a request or has to wait for another event.
QxtlStatusType QxtlSusceptanceHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    Results &r = s.results;
    BrixTestHeap *heap = pCtx->pHeap;
    FrameRun frame(kFrame, pCtx, pArg, s.state, &s.savedErrorCode, &r.thermalFaultDetected);
    QxtlStatusType st = QXTL_STATUS_RUNNING;
    const ThermalFault thermal = ThermalFaultOf(pArg);

    // While the registers are read, a thermal fault ends the test normally
    // with the markers.
    if (s.child == kRunReadBatt && thermal != ThermalFault::kNone) {
        if (thermal == ThermalFault::kCleared) return QXTL_STATUS_RUNNING;
        if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT)) != QXTL_STATUS_RUNNING)
            return st;
        s.state = kFinish;
        // Dropping the child keeps later events from being forwarded to the abandoned battery
        // reading. kFinish then runs on the next event.
        s.child = 0;
        r.thermalFaultDetected = 1;
        return QXTL_STATUS_RUNNING;
    }
    NestedStep step = kOpeningBlocks.Forward(pCtx, pArg, s.child);
    if (step.Returns()) return step.Status();

    if (step.NoChild() && IsStepCompletion(pArg) && !frame.JudgesTheAnswer()) {
        const uint32_t status = CompletionStatus(pArg);
        const bool conclude = CompletedStep(pArg) == QX_TEST_ID_CONCLUDE;
        // A lead current out of range is no test error: the keep states use the flag to fall back
        // to normal gain, or to end the test if that gain was already in use.
        if (status == QX_TEST_STATUS_IA_OOR || status == QX_TEST_STATUS_IB_OOR) {
            s.stepOutOfRange = 1;
        } else if (!(status == QX_TEST_STATUS_SUCCESS ||
                     (conclude && (status == QX_TEST_STATUS_LINE_NOT_READY ||
                                   status == QX_TEST_STATUS_ABORTED)))) {
            // The device status is kept as the test's error, and the loop below enters the error
            // ending within this same call.
            s.savedErrorCode = status;
            s.state = kErrorEnding;
        }
    } else if (step.NoChild() && thermal != ThermalFault::kNone) {
        if (thermal == ThermalFault::kCleared) return QXTL_STATUS_RUNNING;
        // A fault during a Fourier step marks the stage it spoiled and takes the error ending.
        // Between steps, up to kSolve, the test just finishes; once it is ending, only the line is
        // disconnected.
        if (ExpectsStep(heap, QX_TEST_ID_GEN_TEST)) {
            if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT)) != QXTL_STATUS_RUNNING)
                return st;
            if (s.stage == 1) r.cmStageError = 1;
            if (s.stage == 2) r.diffStageError = 1;
            r.thermalFaultDetected = 1;
            s.state = kErrorEnding;
        } else if (s.state <= kSolve) {
            if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT)) != QXTL_STATUS_RUNNING)
                return st;
            s.state = kFinish;
            r.thermalFaultDetected = 1;
            return QXTL_STATUS_RUNNING;
        } else {
            return QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT);
        }
    }

    for (;;) {
        switch (s.state) {
            case kEvMasks:
            case kReadBatt:
                step = kOpeningBlocks.StartPreamble(pCtx, pArg, s.child, s.state, kReadBatt, kDrive,
                                                    frame.TopLevel());
                if (step.Returns()) return step.Status();
                continue;
            case kDrive:
                if (!DriveSetup(pCtx, s)) {
                    r.invalidVoltageRange = 1;
                    s.state = kFinish;
                    continue;
                }
                // The next state is stored before the request is returned, since the completion
                // arrives in a later call.
                s.state = kHighGain;
                return SendSetBatteries(pCtx, s.upperBattery ? QX_BATT_MODE_EN : QX_BATT_MODE_DIS,
                                        QX_BS_HIGH);
            case kHighGain:
                // A parent that asked for normal gain only skips the high-gain pass;
                // normalGainInUse must be set here as well, because the phasors take their current
                // scale from it.
                if (s.normalGainOnly == 1) {
                    s.normalGainInUse = 1;
                    s.state = kNormalGain;
                    continue;
                }
                s.state = kKeepHighCm;
                return Step(pCtx, s, QX_TEST_SIGNAL_CM, QX_TEST_MEAS_HIGH_GAIN);
            case kKeepHighCm:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                if (s.stepOutOfRange == 1)
                    r.cmStageError = s.normalGainInUse = r.saturationDetected = 1;
                // The codes are kept even after an out-of-range step; the normal-gain pass
                // overwrites them before anything is solved.
                s.cmCodes = KeepStepCodes(pArg);
                CheckSaturation(s, s.cmCodes, s.normalGainInUse, true, false);
                if (s.normalGainInUse == 0) {
                    s.state = kKeepHighDiff;
                    return Step(pCtx, s, QX_TEST_SIGNAL_DIFF, QX_TEST_MEAS_HIGH_GAIN);
                }
                s.state = kNormalGain;
                continue;
            case kKeepHighDiff:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                if (s.stepOutOfRange == 1)
                    r.diffStageError = s.normalGainInUse = r.saturationDetected = 1;
                s.diffCodes = KeepStepCodes(pArg);
                CheckSaturation(s, s.diffCodes, s.normalGainInUse, true, false);
                // A differential step that saturates sends the test back to repeat both modes,
                // since codes from two gains cannot be solved together.
                s.state = s.normalGainInUse == 1 ? kNormalGain : kSolve;
                continue;
            case kNormalGain:
                s.state = kKeepNormCm;
                return Step(pCtx, s, QX_TEST_SIGNAL_CM, QX_TEST_MEAS_NORM_GAIN);
            case kKeepNormCm:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                if (s.stepOutOfRange == 1)
                    r.cmStageError = s.normalGainSaturated = r.saturationDetected = 1;
                s.cmCodes = KeepStepCodes(pArg);
                CheckSaturation(s, s.cmCodes, s.normalGainSaturated, false, false);
                if (s.normalGainSaturated == 0) {
                    s.state = kKeepNormDiff;
                    return Step(pCtx, s, QX_TEST_SIGNAL_DIFF, QX_TEST_MEAS_NORM_GAIN);
                }
                // No lower gain is left to try, so the test finishes without solving and the
                // admittances keep their not-measured markers.
                r.saturationDetected = r.cmStageError = 1;
                s.state = kFinish;
                continue;
            case kKeepNormDiff:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                if (s.stepOutOfRange == 1)
                    r.diffStageError = s.normalGainSaturated = r.saturationDetected = 1;
                s.diffCodes = KeepStepCodes(pArg);
                CheckSaturation(s, s.diffCodes, s.normalGainSaturated, false, true);
                if (s.normalGainSaturated == 1) {
                    r.diffStageError = r.saturationDetected = 1;
                    s.state = kFinish;
                } else {
                    s.state = kSolve;
                }
                continue;
            case kSolve:
                Solve(pCtx, s);
                s.state = kFinish;
                continue;
            case kFinish:
                return frame.Finish();
            // The states without a case here, the error ending and the two done states, belong to
            // the shared frame, which runs them as kFrame lays down.
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
