// Tests 301 and 101, three-element capacitance. Test 301, the capacitance
// control block, derives safe AC drive amplitudes from the battery
// registers, measures the leakage resistances with the general resistance
// measurement unless the caller gives them, runs the general capacitance
// measurement, and repeats it at 10 Hz, with smaller amplitudes or at high
// current gain when the first results call for it. Test 101 runs test 301
// at 55 Hz with the magnitude method and reports its capacitances and
// impedances.
#include <cfloat>
#include <cmath>

#include "linetest/brix_blocks.h"
#include "resistance_rules.h"
#include "test_frame.h"
#include "three_ele_cap_scratch.h"

using namespace brix;

namespace {

// The code tests for availability by comparing with this value exactly, so it has to be stored
// unchanged. Impedances and the other readings use kNotMeasured instead.
constexpr float kCapNa = QXTL_CAP_NA;

// ---- test 301 ----------------------------------------------------------------

using Ctl = Qxtl3ElementCapCtlScratchType;
using CtlResults = Qxtl3ElementCapCtlResultsType;

// The numeric order carries meaning: ThermalFaultBetweenMeasurements compares s.state against
// ranges of these values, so a new state must be placed where its range gives the right recovery.
enum : uint16_t {
    kEvMasks = 0,
    kReadBatt = 1,
    kDrive = 2,
    kResistance = 3,
    kAfterResistance = 4,
    kCapacitance = 5,
    kAfterCapacitance = 6,
    kChoice = 7,
    kRepeat = 8,
    kAfterRepeat = 9,
    kKeepResistances = 10,
    kHighGainResistance = 11,
    kAfterHighGainResistance = 12,
    kHighGainCapacitance = 13,
    kAfterHighGainCapacitance = 14,
    kLowResistances = 15,
    kErrorEnding = 16,
    kErrorConclude = 17,
    kFinish = 19,
    kNestedDone = 20,
    kDone = 21,
    kErrorConcludeAgain = 22,  // the error ending's conclude sent once more
};

// TakeChild and MeasurementFailed get these ids to tell which measurement has ended. They share
// one table with kRunSetEvMasks and kRunReadBatt and so must differ from both.
enum : uint32_t { kChildResistance = 3, kChildCapacitance = 4 };
constexpr NestedChild kCtlChildRows[] = {
    {kRunSetEvMasks, QxtlSetEvMasksHandler},
    {kRunReadBatt, QxtlReadBattHandler},
    {kChildResistance, QxtlGenResistanceHandler},
    {kChildCapacitance, Qxtl3ElementCapGenHandler},
};
constexpr NestedChildren kCtlChildren{kCtlChildRows};

Ctl &CtlOf(BrixTestContext *ctx) { return TestScratch<Ctl>(ctx->pHeap); }

// The measurements started by this test write their own results into pResults, so the test builds
// its values in the scratch and copies them over only when it ends. Anything written to pResults
// earlier would be overwritten by the next measurement.
QxtlStatusType CtlWithResults(BrixTestContext *ctx, QxtlStatusType status) {
    TestResults<CtlResults>(ctx->pResults) = CtlOf(ctx).results;
    return status;
}

constexpr TestFrame kCtlFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_3ELE_CAP_CTL, CtlWithResults, kDone, kNestedDone);
    // Its error ending is also its early end (a resistance too low, an
    // induction too high): at top level the event mask is put back and the
    // test mode concluded; then a failed measurement's status is reported,
    // otherwise the test ends with the values so far.
    f.states.ErrorEnding(kErrorEnding, kErrorConclude, kErrorConcludeAgain);
    f.errorConclude = ErrorConclude::kAtTopLevel;
    f.restoresMaskBeforeConclude = true;
    f.afterThermalFault = AfterThermalFault::kReportsResults;
    return f;
}();

// The resistance values a high-gain repetition may replace, in their order.
constexpr float CtlResults::*kResistanceFields[15] = {
    &CtlResults::rtg,   &CtlResults::rrg,    &CtlResults::rtr,   &CtlResults::rrt,
    &CtlResults::vTip,  &CtlResults::vRing,  &CtlResults::iTip,  &CtlResults::iRing,
    &CtlResults::iDiff, &CtlResults::iFwd,   &CtlResults::iRev,  &CtlResults::vTcm,
    &CtlResults::vRcm,  &CtlResults::vTRfwd, &CtlResults::vTRrev};
// Saving and restoring walk the same table, so its order matters only in that both use it. The
// length is repeated in both loops and must agree with the saved array in the scratch.
constexpr float CtlResults::*kCapacitanceFields[9] = {
    &CtlResults::ctg, &CtlResults::crg,   &CtlResults::ctr,   &CtlResults::ztg, &CtlResults::zrg,
    &CtlResults::ztr, &CtlResults::va_hh, &CtlResults::vb_hh, &CtlResults::vab};

// Has to run before the high-gain resistance measurement starts, because TakeResistance overwrites
// these same fields.
void SaveResistances(Ctl &s) {
    for (unsigned i = 0; i < 15; ++i) s.savedResistances[i] = s.results.*kResistanceFields[i];
}
void RestoreResistances(Ctl &s) {
    for (unsigned i = 0; i < 15; ++i) s.results.*kResistanceFields[i] = s.savedResistances[i];
}
void SaveCapacitances(Ctl &s) {
    for (unsigned i = 0; i < 9; ++i) s.savedCapacitances[i] = s.results.*kCapacitanceFields[i];
    // This flag is not in the table of float members, so it is carried by hand here and in
    // RestoreCapacitances. Without it, restored capacitances could be reported with the accuracy
    // flag of the rejected run.
    s.savedDegradedAccuracy = s.results.degradedAccuracy;
}
void RestoreCapacitances(Ctl &s) {
    for (unsigned i = 0; i < 9; ++i) s.results.*kCapacitanceFields[i] = s.savedCapacitances[i];
    s.results.degradedAccuracy = s.savedDegradedAccuracy;
}
// With a record from the caller, the resistances are neither measured nor saved. Each
// RestoreResistances must therefore be guarded by this test, or be reached only on the path that
// saved them; otherwise it would copy values never saved in this run over the caller's.
bool MeasuredResistancesItself(const Ctl &s) { return !s.res5Given && !s.res100Given; }

void CapacitancesNotAvailable(CtlResults &r) {
    r.ctg = r.crg = r.ctr = kCapNa;
    r.ztg = r.zrg = r.ztr = kNotMeasured;
}

// The measuring time: 0.2 s for the magnitude method; for the phase method
// the longest whole number of periods, at most 0.128 s, that is also a
// whole number of 8 kHz samples. False when none is.
bool MeasTimeFromFreq(Ctl &s, float f) {
    // Only the value 1 selects the phase method. With the magnitude method every frequency gets
    // the same time and the function cannot fail.
    if (s.usePhase != 1) {
        s.measTime = 0.2f;
        return true;
    }
    // Counts down, so the first match is the longest. At 60 Hz it starts from 7 (7.68 cut off): 7
    // periods are 933.33 samples and are refused, 6 periods are exactly 800, giving 0.1 s. At 55
    // Hz the start is also 7, but only multiples of 11 periods give whole samples, so the result
    // is false.
    for (int16_t n = static_cast<int16_t>(f * 0.128); n > 0; --n) {
        const float samples = static_cast<float>(n * 8000.0 / f);
        if (samples == std::trunc(samples) && samples != 0.0f) {
            s.measTime = static_cast<float>(n) / f;
            return true;
        }
    }
    return false;
}

// The normal and high-gain runs differ only in the gain and the flag that follows it. The
// amplitudes come from the scratch, so a high-gain run after kRepeat uses the smaller ones set
// there.
QxtlStatusType ResistanceSetup(BrixTestContext *ctx, const Ctl &s, uint32_t gain) {
    return QxtlGenResVariableInit(ctx, s.vCm, s.vDiff, s.vMid, QXTL_VOLTAGE_MODE_MANUAL, gain, 0.1f,
                                  0.06f, QXTL_BATT_HIGH, 1, gain == QXTL_GAIN_HIGH ? 1 : 0,
                                  s.reverse, s.senseV);
}

// The capacitance measurement with the resistances of the results: a
// test-5 record, or with reverse a test-100 record (it reads no more than
// their first four values).
QxtlStatusType CapacitanceSetup(BrixTestContext *ctx, const Ctl &s, uint32_t gainMode) {
    if (gainMode > QXTL_GAIN_MODE_HIGH) return QXTL_STATUS_ERROR_INVALID_ARG;
    const CtlResults &r = s.results;
    // Both records are locals and their addresses are good only during the call below. Fields not
    // filled in here are zero.
    Qxtl3ElementResistanceResultsType res5{};
    Qxtl4ElementResistanceResultsType res100{};
    // The choice follows reverse, not the kind of record the caller gave. A test-5 record used
    // with reverse set to 1 is passed on as a test-100 record whose rrt is kNotMeasured, the value
    // the setup gave it.
    if (s.reverse == 1) {
        res100.rtg = r.rtg, res100.rrg = r.rrg, res100.rtr = r.rtr, res100.rrt = r.rrt;
    } else {
        res5.rtg = r.rtg, res5.rrg = r.rrg, res5.rtr = r.rtr, res5.rGnd = s.rGnd;
    }
    return Qxtl3ElementCapGenVariableInit(
        ctx, s.reverse == 1 ? nullptr : &res5, s.reverse == 1 ? &res100 : nullptr, s.vCm, s.vDiff,
        s.measTime, 0.06f, r.freq, gainMode, s.senseV, s.usePhase);
}

// Copies the measurement's results out of pResults before another measurement reuses that area.
// The saturation flags go to the scratch, where the state after the measurement judges them.
void TakeResistance(BrixTestContext *ctx, Ctl &s, TestEventArg *arg) {
    const auto &g = TestResults<QxtlGenResistanceResultsType>(ctx->pResults);
    CtlResults &r = s.results;
    r.rtg = g.rtg, r.rrg = g.rrg, r.rtr = g.rtr;
    r.vTip = g.vTip, r.vRing = g.vRing;
    r.iTip = g.iTip, r.iRing = g.iRing, r.iDiff = g.iDiff, r.iFwd = g.iFwd, r.iRev = g.iRev;
    r.vTcm = g.vTcm, r.vRcm = g.vRcm, r.vTRfwd = g.vTRfwd, r.vTRrev = g.vTRrev;
    r.invalidVoltageRange = g.invalidVoltageRange;
    r.thermalFaultDetected = g.thermalFaultDetected;
    r.rrt = s.reverse == 1 ? g.rrt : kNotMeasured;
    s.rGnd = g.rGnd;
    s.resCmSatA = g.cmSaturationDetectedA;
    s.resCmSatB = g.cmSaturationDetectedB;
    // The capacitance measurement writes this same flag, so it describes whichever measurement
    // ended last and has to be judged before the next one starts.
    s.diffSat = g.diffSaturationDetected;
    s.resRevSat = g.revSaturationDetected;
    // kAfterResistance turns the first run's recommendation into resistancesHigh, which kChoice
    // needs before it allows a high-gain repetition.
    s.recommendHighGainRes = g.recommendHighGain;
    // The capacitance measurement may start with this event: its step's
    // status (a lead current out of range, say) was the resistance
    // measurement's to judge.
    if (IsStepCompletion(arg)) std::memset(static_cast<uint8_t *>(arg->pResultData) + 4, 0, 4);
}

// Each run replaces the values of the one before, including the thermal fault flag. The states
// that follow therefore judge the latest run alone, and the high-gain path has to save the earlier
// values first.
void TakeCapacitance(BrixTestContext *ctx, Ctl &s) {
    const auto &c = TestResults<Qxtl3ElementCapGenResultsType>(ctx->pResults);
    CtlResults &r = s.results;
    r.ctg = c.ctg, r.crg = c.crg, r.ctr = c.ctr;
    r.ztg = c.ztg, r.zrg = c.zrg, r.ztr = c.ztr;
    r.degradedAccuracy = c.degradedAccuracy;
    r.vtgAc = c.vtgAc, r.vrgAc = c.vrgAc;
    r.va_hh = c.va_hh, r.vb_hh = c.vb_hh, r.vab = c.vab;
    r.thermalFaultDetected = c.thermalFaultDetected;
    r.excessiveAcInduction = c.excessiveAcInduction;
    s.capCmSat = c.cmSaturationDetected;
    s.diffSat = c.diffSaturationDetected;
    (s.capRunNumber == 1 ? s.recommendHighGainCap : s.recommendHighGainRes) = c.recommendHighGain;
}

// The event mask and battery steps also end here, but they leave nothing to take, so their ids
// match neither test.
void TakeChild(BrixTestContext *ctx, Ctl &s, uint32_t child, TestEventArg *arg) {
    if (child == kChildResistance) TakeResistance(ctx, s, arg);
    if (child == kChildCapacitance) TakeCapacitance(ctx, s);
}

// A measurement that failed with QXTL_STATUS_ERROR_QX_TEST. After a
// failed high-gain repetition the normal-gain values are put back and the
// test goes on with them: the failure is not the test's. Otherwise its
// status is the test's error.
void MeasurementFailed(BrixTestContext *ctx, Ctl &s, uint32_t child) {
    KeepErrorDetail(ctx, s.savedErrorCode, s.results.thermalFaultDetected);
    // Tells a repetition from a first run by s.state alone. This works because the state machine
    // moves s.state to the state after the measurement before it starts the measurement; setting
    // it later would make a failed repetition end the whole test.
    const bool repetition = child == kChildResistance ? s.state == kAfterHighGainResistance
                                                      : s.state == kAfterHighGainCapacitance;
    if (repetition) {
        if (child == kChildResistance) {
            s.highGainResistancesValid = 0;
            RestoreResistances(s);
            // kHighGainCapacitance finds highGainResistancesValid at 0 and passes straight on to
            // kLowResistances, so no high-gain capacitance is measured with normal-gain
            // resistances.
            s.state = kHighGainCapacitance;
        } else {
            RestoreCapacitances(s);
            if (MeasuredResistancesItself(s)) RestoreResistances(s);
            s.state = kLowResistances;
        }
        // KeepErrorDetail was handed both fields above. They go back to zero because the test goes
        // on with good values and must not end with the repetition's failure.
        s.results.thermalFaultDetected = 0;
        s.savedErrorCode = 0;
        return;
    }
    if (child == kChildResistance)
        s.results.excessivelyLowResistance = 1;
    else
        CapacitancesNotAvailable(s.results);
    // Reached for a first run and also for a repetition at 10 Hz, since only the two high-gain
    // states count as a repetition above.
    s.state = kErrorEnding;
}

// Starts a measurement with the event in hand; s.state names where the
// test goes on. True with *status when the Handler returns that.
bool StartMeasurement(BrixTestContext *ctx, TestEventArg *arg, Ctl &s, uint32_t which,
                      QxtlStatusType setup, QxtlStatusType *status) {
    // The callbacks may change s.state, so callers set the state to go on at before this call and
    // do not touch it afterwards.
    return kCtlChildren.StartTaking(
        ctx, arg, s.child, which, setup, [&] { TakeChild(ctx, s, which, arg); },
        [&] { MeasurementFailed(ctx, s, which); }, status);
}

// A thermal fault while no measurement runs: where the test goes on.
void ThermalFaultBetweenMeasurements(Ctl &s) {
    CtlResults &r = s.results;
    // Up to here no capacitance has been measured, so there is nothing to save and the test
    // finishes with its capacitances not available.
    if (s.state <= kCapacitance) {
        r.thermalFaultDetected = 1;
        r.excessivelyLowResistance = 1;
        s.state = kFinish;
    } else if (s.state <= kRepeat) {
        // A normal-gain capacitance run was due or done: kRepeat sees the fault flag and measures
        // again with both amplitudes reduced.
        r.thermalFaultDetected = 1;
        s.state = kRepeat;
    } else if (s.state >= kKeepResistances && s.state <= kAfterHighGainCapacitance) {
        r.thermalFaultDetected = 1;
        // The normal-gain values come back where they were kept.
        if (s.state == kAfterHighGainCapacitance) RestoreCapacitances(s);
        // From kAfterHighGainResistance on, the results may hold high-gain resistances. In the two
        // states before it they still hold the normal-gain values, so nothing has to come back.
        // kAfterRepeat and the states from kLowResistances on match no branch and keep their
        // state.
        if (s.state >= kAfterHighGainResistance && MeasuredResistancesItself(s))
            RestoreResistances(s);
        s.state = kLowResistances;
    }
}

// ---- test 101 ----------------------------------------------------------------

using Cap = Qxtl3ElementCapacitanceScratchType;
using CapResults = Qxtl3ElementCapacitanceResultsType;

enum : uint16_t {
    kCapEvMasks = 0,
    kCapRunCtl = 1,
    kCapAfterCtl = 2,
    kCapErrorEnding = 6,
    kCapErrorConclude = 7,
    kCapFinish = 9,
    kCapNestedDone = 10,
    kCapDone = 11,
    kCapErrorConcludeAgain = 12,  // the error ending's conclude sent once more
};

enum : uint32_t { kChildCtl = 2 };
constexpr NestedChild kCapChildRows[] = {
    {kRunSetEvMasks, QxtlSetEvMasksHandler},
    {kChildCtl, Qxtl3ElementCapCtlHandler},
};
constexpr NestedChildren kCapChildren{kCapChildRows};

Cap &CapOf(BrixTestContext *ctx) { return TestScratch<Cap>(ctx->pHeap); }

// TakeCtl reads test 301's results from the same pResults area with another type, so this copy
// must come after that read.
QxtlStatusType CapWithResults(BrixTestContext *ctx, QxtlStatusType status) {
    TestResults<CapResults>(ctx->pResults) = CapOf(ctx).results;
    return status;
}

constexpr TestFrame kCapFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_3ELE_CAP, CapWithResults, kCapDone, kCapNestedDone);
    // Its error ending gives the relays back and concludes a device it left
    // in test mode at top level; a kept status is then its error, otherwise
    // it ends with the values so far.
    f.states.ErrorEnding(kCapErrorEnding, kCapErrorConclude, kCapErrorConcludeAgain);
    f.releasesResources = true;
    f.errorConclude = ErrorConclude::kAtTopLevelWhenPrepared;
    f.afterThermalFault = AfterThermalFault::kReportsResults;
    // Its table ends every state outside it with QXTL_STATUS_ERROR_UNKNOWN.
    f.hasAbortedState = false;
    return f;
}();

// Test 301's reason flags, such as excessivelyLowResistance and usedHighGain, are not passed on. A
// caller of test 101 sees a resistance that was too low only as capacitances that are not
// available.
void TakeCtl(BrixTestContext *ctx, Cap &s) {
    const CtlResults &c = TestResults<CtlResults>(ctx->pResults);
    CapResults &r = s.results;
    r.ctg = c.ctg, r.crg = c.crg, r.ctr = c.ctr;
    r.ztg = c.ztg, r.zrg = c.zrg, r.ztr = c.ztr;
    r.degradedAccuracy = c.degradedAccuracy;
    r.vtgAc = c.vtgAc, r.vrgAc = c.vrgAc;
    r.thermalFaultDetected = c.thermalFaultDetected;
}

// Unlike test 301 there is no earlier set of values to fall back on, so a failure of the nested
// test goes to the error ending in every case.
void KeepCtlError(BrixTestContext *ctx, Cap &s) {
    KeepErrorDetail(ctx, s.savedErrorCode, s.results.thermalFaultDetected);
    s.state = kCapErrorEnding;
}

}  // namespace

extern "C" {

// Sets up the scratch without starting anything, so it serves both Qxtl3ElementCapCtlInit and test
// 101, which runs this test nested. The arguments are checked before the results are cleared and
// the relays are set, so a refused argument leaves the relays alone.
QxtlStatusType Qxtl3ElementCapCtlVariableInit(BrixTestContext *pCtx,
                                              const BrixTestResults *pResistanceResults,
                                              float vDiffMax, float freq, uint8_t reverse,
                                              uint8_t senseV, uint8_t usePhase) {
    Ctl &s = CtlOf(pCtx);
    // The scratch is not cleared as a whole. With resistances from the caller TakeResistance may
    // never run, and flags left from an earlier test would otherwise steer kChoice.
    s.resCmSatA = s.resCmSatB = s.capCmSat = s.diffSat = s.resRevSat = 0;
    s.resistancesHigh = s.res5Given = s.res100Given = 0;
    s.recommendHighGainRes = s.recommendHighGainCap = 0;

    // Held in locals because the results are cleared further down; written there directly, the
    // caller's values would be lost.
    float rtg = kNotMeasured, rrg = kNotMeasured, rtr = kNotMeasured, rrt = kNotMeasured;
    const auto high = [](float r) { return r > 100000.0f; };
    if (pResistanceResults != nullptr) {
        const uint8_t *area = pResistanceResults->area.bytes;
        if (pResistanceResults->testId == QXTL_TID_3ELE_RES) {
            const auto &r5 = *reinterpret_cast<const Qxtl3ElementResistanceResultsType *>(area);
            s.res5Given = 1;
            rtg = r5.rtg, rrg = r5.rrg, rtr = r5.rtr;
            // All three have to be above 100 kohm: 150000, 200000 and 100000 do not count as high,
            // since the limit itself is excluded.
            s.resistancesHigh = high(rtg) && high(rrg) && high(rtr);
        } else if (pResistanceResults->testId == QXTL_TID_4ELE_RES) {
            const auto &r100 = *reinterpret_cast<const Qxtl4ElementResistanceResultsType *>(area);
            s.res100Given = 1;
            rtg = r100.rtg, rrg = r100.rrg, rtr = r100.rtr, rrt = r100.rrt;
            // Only rrt may be missing. A record without it still counts as high when the other
            // three are.
            s.resistancesHigh =
                high(rtg) && high(rrg) && high(rtr) && (high(rrt) || IsNotMeasured(rrt));
        } else {
            return QXTL_STATUS_ERROR_INVALID_ARG;
        }
    }
    // Written as a negated range so that a NaN frequency is refused too. Both limits are allowed.
    if (!(freq >= 10.0f && freq <= 3400.0f)) return QXTL_STATUS_ERROR_INVALID_ARG;
    s.vDiffMax = vDiffMax;
    s.reverse = reverse;
    s.senseV = senseV;
    s.usePhase = usePhase;
    s.savedErrorCode = 0;
    // kAfterResistance takes any other value here as a sign of a near short, so the field must
    // start as not measured.
    s.rGnd = kNotMeasured;
    s.highGainResistancesValid = 0;
    s.capRunNumber = 0;
    s.child = 0;
    // Reads s.usePhase, so it has to follow that assignment. With the phase method a frequency
    // inside the range can still be refused: 55 Hz is, 60 Hz is not.
    if (!MeasTimeFromFreq(s, freq)) return QXTL_STATUS_ERROR_INVALID_ARG;

    pCtx->pHeap->thermalFaultDelivery = 1;
    CtlResults &r = s.results;
    std::memset(&r, 0, sizeof r);
    CapacitancesNotAvailable(r);
    r.vtgAc = r.vrgAc = 0.0f;
    r.rtg = rtg, r.rrg = rrg, r.rtr = rtr, r.rrt = rrt;
    r.freq = freq;
    // These start as not measured rather than at the zero left by memset, so that a reader can
    // tell a missing reading from a real 0.
    for (float *f : {&r.vTip, &r.vRing, &r.iTip, &r.iRing, &r.iDiff, &r.iFwd, &r.iRev, &r.vTcm,
                     &r.vRcm, &r.vTRfwd, &r.vTRrev, &r.va_hh, &r.vb_hh, &r.vab})
        *f = kNotMeasured;

    // Any status but running goes back to the caller before s.state is set.
    const QxtlStatusType relays = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL);
    if (relays != QXTL_STATUS_RUNNING) return relays;
    s.state = kEvMasks;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType Qxtl3ElementCapCtlInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const Qxtl3ElementCapCtlInputType *>(pCtx->pInputs);
    const QxtlStatusType setup =
        Qxtl3ElementCapCtlVariableInit(pCtx, in->pResistanceResults, in->vDiffMax, in->freq,
                                       in->reverse, in->senseV, in->usePhase);
    return StartAtTopLevel(pCtx, setup, QXTL_TID_3ELE_CAP_CTL);
}

// Each event goes first to the measurement in progress, if there is one; then a finished step of
// the test's own or a thermal fault is judged; then the state loop runs. In the loop, continue
// goes on to the next state with the same event, and a return waits for the next event.
QxtlStatusType Qxtl3ElementCapCtlHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Ctl &s = CtlOf(pCtx);
    CtlResults &r = s.results;
    FrameRun frame(kCtlFrame, pCtx, pArg, s.state, &s.savedErrorCode, &r.thermalFaultDetected);
    QxtlStatusType st = QXTL_STATUS_RUNNING;

    NestedStep step = kCtlChildren.ForwardTaking(
        pCtx, pArg, s.child, [&](uint32_t which) { TakeChild(pCtx, s, which, pArg); },
        [&](uint32_t which) { MeasurementFailed(pCtx, s, which); });
    if (step.Returns()) return step.Status();
    if (step.NoChild() && IsStepCompletion(pArg)) {
        // A step of the test's own that failed ends it at once; the engine's
        // restore machine concludes. The error ending's conclude is the
        // frame's to judge.
        if (CompletionStopsHere(pCtx->pHeap, pArg, &st)) return st;
        const uint32_t status = CompletionStatus(pArg);
        if (status != QX_TEST_STATUS_SUCCESS && !frame.JudgesTheAnswer())
            return TestStepError(pCtx, status, r.thermalFaultDetected);
    } else if (const ThermalFault thermal = ThermalFaultOf(pArg);
               step.NoChild() && thermal != ThermalFault::kNone) {
        // A cleared fault needs no action, and the state loop must not run on it, since no step
        // has finished.
        if (thermal == ThermalFault::kCleared) return QXTL_STATUS_RUNNING;
        ThermalFaultBetweenMeasurements(s);
        // s.state already names where to go on, so the event that follows the disconnect resumes
        // the loop there.
        return QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT);
    }

    for (;;) {
        switch (s.state) {
            case kEvMasks:
            case kReadBatt:
                step = kCtlChildren.StartPreamble(pCtx, pArg, s.child, s.state, kReadBatt, kDrive,
                                                  frame.TopLevel());
                if (step.Returns()) return step.Status();
                continue;
            case kDrive: {
                const HighBatteryDrive d = DriveFromHighBattery(pCtx->pHeap, s.vDiffMax);
                // vMid serves the resistance measurement only. vCm and vDiff drive both
                // measurements, and kRepeat may lower them later.
                s.vMid = d.vMid, s.vCm = d.vCm, s.vDiff = d.vDiff;
                s.state = MeasuredResistancesItself(s) ? kResistance : kCapacitance;
                continue;
            }
            case kResistance:
                // Set before the start, because the measurement's failure may replace it with the
                // error ending.
                s.state = kAfterResistance;
                if (StartMeasurement(pCtx, pArg, s, kChildResistance,
                                     ResistanceSetup(pCtx, s, QXTL_GAIN_NORM), &st))
                    return st;
                continue;
            case kAfterResistance:
                // Tested before the saturation flags, so this ending is reported by
                // invalidVoltageRange and not as a resistance that is too low.
                if (r.invalidVoltageRange == 1) {
                    s.state = kErrorEnding;
                } else if (r.thermalFaultDetected || s.resCmSatA || s.resCmSatB || s.diffSat ||
                           s.resRevSat || !IsNotMeasured(s.rGnd)) {
                    // Saturated currents or tip and ring nearly shorted: too
                    // low for a capacitance measurement.
                    r.excessivelyLowResistance = 1;
                    s.state = kErrorEnding;
                } else {
                    // For measured resistances the recommendation stands in for the 100 kohm test
                    // that the setup applies to the caller's values.
                    if (s.recommendHighGainRes == 1) s.resistancesHigh = 1;
                    s.state = kCapacitance;
                }
                continue;
            case kCapacitance:
                // While this is 1, TakeCapacitance stores the gain recommendation in
                // recommendHighGainCap, the flag that kChoice and kAfterRepeat read. Run 2 leaves
                // that flag as it was.
                s.capRunNumber = 1;
                s.state = kAfterCapacitance;
                if (StartMeasurement(pCtx, pArg, s, kChildCapacitance,
                                     CapacitanceSetup(pCtx, s, QXTL_GAIN_MODE_NORM), &st))
                    return st;
                continue;
            case kAfterCapacitance: {
                // Too much induction makes the values meaningless, so they are withdrawn before
                // the early end.
                if (r.excessiveAcInduction == 1) {
                    CapacitancesNotAvailable(r);
                    s.state = kErrorEnding;
                    continue;
                }
                const auto large = [](float c) { return static_cast<double>(c) > 1e-5; };
                // One missing capacitance is enough to leave out the run at 10 Hz.
                const bool available = r.ctg != kCapNa && r.crg != kCapNa && r.ctr != kCapNa;
                // Set for both paths: without another run the loop goes there at once, and with
                // one the test goes on there when the run ends.
                s.state = kChoice;
                if ((large(r.ctg) || large(r.crg) || large(r.ctr)) && available &&
                    r.thermalFaultDetected == 0) {
                    // A capacitance this large is measured again at 10 Hz.
                    r.freq = 10.0f;
                    // One period at 10 Hz, which is 800 samples at 8 kHz, the same time
                    // MeasTimeFromFreq finds. The magnitude method keeps its 0.2 s, two periods.
                    if (s.usePhase == 1) s.measTime = 0.1f;
                    s.capRunNumber = 2;
                    if (StartMeasurement(pCtx, pArg, s, kChildCapacitance,
                                         CapacitanceSetup(pCtx, s, QXTL_GAIN_MODE_NORM), &st))
                        return st;
                }
                continue;
            }
            case kChoice:
                // High gain needs both the recommendation and high resistances, and it is tested
                // first, so it takes precedence over a repetition for saturation.
                if (s.recommendHighGainCap == 1 && s.resistancesHigh == 1)
                    s.state = kKeepResistances;
                else if (s.capCmSat || s.diffSat || r.thermalFaultDetected)
                    s.state = kRepeat;
                else
                    s.state = kLowResistances;
                continue;
            case kRepeat:
                // Saturated, or hit by a thermal fault: again at 10 Hz with
                // smaller amplitudes.
                if (s.capCmSat || r.thermalFaultDetected) s.vCm = 4.0f;
                // Only the amplitude that saturated is lowered; a thermal fault lowers both. With
                // diffSat alone, vDiff becomes 8 and vCm keeps its value from the battery.
                if (s.diffSat || r.thermalFaultDetected) s.vDiff = 8.0f;
                s.capRunNumber = 2;
                r.freq = 10.0f;
                // Recomputed because the first run's time belonged to the caller's frequency. At
                // 10 Hz it gives 0.1 s for the phase method and 0.2 s for the magnitude method.
                if (!MeasTimeFromFreq(s, 10.0f)) return QXTL_STATUS_ERROR_INVALID_ARG;
                s.state = kAfterRepeat;
                if (StartMeasurement(pCtx, pArg, s, kChildCapacitance,
                                     CapacitanceSetup(pCtx, s, QXTL_GAIN_MODE_NORM), &st))
                    return st;
                continue;
            case kAfterRepeat:
                // This is the repetition's own flag, since TakeCapacitance has replaced the first
                // run's. A second fault ends the attempts. Saturation is not judged again, and the
                // repetition's values stand.
                if (r.thermalFaultDetected == 1) {
                    CapacitancesNotAvailable(r);
                    s.state = kErrorEnding;
                } else {
                    s.state = s.recommendHighGainCap == 1 && s.resistancesHigh == 1
                                  ? kKeepResistances
                                  : kLowResistances;
                }
                continue;
            case kKeepResistances:
                if (MeasuredResistancesItself(s)) {
                    // The last point at which the results still hold the normal-gain resistances.
                    SaveResistances(s);
                    s.state = kHighGainResistance;
                } else {
                    s.state = kHighGainCapacitance;
                }
                continue;
            case kHighGainResistance:
                s.state = kAfterHighGainResistance;
                if (StartMeasurement(pCtx, pArg, s, kChildResistance,
                                     ResistanceSetup(pCtx, s, QXTL_GAIN_HIGH), &st))
                    return st;
                continue;
            case kAfterHighGainResistance:
                // A saturated or faulted high-gain run is not an error: its resistances are
                // dropped and the normal-gain ones come back.
                s.highGainResistancesValid = !s.resCmSatA && !s.resCmSatB && !s.diffSat &&
                                             !s.resRevSat && !r.thermalFaultDetected;
                if (!s.highGainResistancesValid) RestoreResistances(s);
                s.state = kHighGainCapacitance;
                continue;
            case kHighGainCapacitance:
                // Keeps resistances and capacitances from the same gain together: without valid
                // high-gain resistances the capacitances stay at normal gain as well. Resistances
                // from the caller have no such pair, so the run goes ahead with them.
                if (MeasuredResistancesItself(s) && s.highGainResistancesValid != 1) {
                    s.state = kLowResistances;
                    continue;
                }
                SaveCapacitances(s);
                s.state = kAfterHighGainCapacitance;
                if (StartMeasurement(pCtx, pArg, s, kChildCapacitance,
                                     CapacitanceSetup(pCtx, s, QXTL_GAIN_MODE_HIGH), &st))
                    return st;
                continue;
            case kAfterHighGainCapacitance:
                // A rejected run gives up both sets, because the high-gain resistances were only
                // wanted for these capacitances.
                if (r.excessiveAcInduction || s.capCmSat || r.thermalFaultDetected || s.diffSat) {
                    RestoreCapacitances(s);
                    if (MeasuredResistancesItself(s)) RestoreResistances(s);
                } else {
                    r.usedHighGain = 1;
                }
                s.state = kLowResistances;
                continue;
            case kLowResistances: {
                // A resistance below 2 kohm (or not measured) leaves no
                // capacitance that can be trusted.
                const auto low = [](float res) { return res < 2000.0f; };
                // A low rtr costs only ctr, while a low rtg or rrg costs all three. With rtr at
                // 1500 and the other two at 50000, ctg and crg are kept. Exactly 2000 is not low.
                if (low(r.rtr)) {
                    r.excessivelyLowResistance = 1;
                    r.ctr = kCapNa;
                }
                if (low(r.rtg) || low(r.rrg)) {
                    r.excessivelyLowResistance = 1;
                    r.ctg = r.crg = r.ctr = kCapNa;
                }
                s.state = kFinish;
                continue;
            }
            case kFinish:
                return frame.Finish();
            default:
                // The error ending, its concludes and the finished states are the frame's, which
                // knows them from kCtlFrame.
                return frame.Run();
        }
    }
}

// Accepts only a test-5 record, while test 301 also takes a test-100 record. The three resistances
// are copied into the scratch because test 301 is set up later, in kCapRunCtl.
QxtlStatusType Qxtl3ElementCapVariableInit(BrixTestContext *pCtx,
                                           const BrixTestResults *pResistanceResults,
                                           float vDiffMax) {
    Cap &s = CapOf(pCtx);
    s.resistancesGiven = 0;
    s.vDiffMax = vDiffMax;
    s.rtg = s.rrg = s.rtr = kNotMeasured;
    if (pResistanceResults != nullptr) {
        if (pResistanceResults->testId != QXTL_TID_3ELE_RES) return QXTL_STATUS_ERROR_INVALID_ARG;
        const auto &r5 = *reinterpret_cast<const Qxtl3ElementResistanceResultsType *>(
            pResistanceResults->area.bytes);
        s.resistancesGiven = 1;
        s.rtg = r5.rtg, s.rrg = r5.rrg, s.rtr = r5.rtr;
    }
    CapResults &r = s.results;
    std::memset(&r, 0, sizeof r);
    r.ctg = r.crg = r.ctr = kCapNa;
    r.ztg = r.zrg = r.ztr = r.vtgAc = r.vrgAc = kNotMeasured;
    pCtx->pHeap->thermalFaultDelivery = 1;
    s.savedErrorCode = 0;
    s.child = 0;
    s.state = kCapEvMasks;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType Qxtl3ElementCapacitanceInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const Qxtl3ElementCapacitanceInputType *>(pCtx->pInputs);
    const QxtlStatusType setup =
        Qxtl3ElementCapVariableInit(pCtx, in->pResistanceResults, in->vDiffMax);
    return StartAtTopLevel(pCtx, setup, QXTL_TID_3ELE_CAP);
}

// Passes each event to the nested test 301 while it runs, then goes through the state loop, which
// starts test 301 and judges its thermal fault flag when it has ended.
QxtlStatusType Qxtl3ElementCapacitanceHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Cap &s = CapOf(pCtx);
    FrameRun frame(kCapFrame, pCtx, pArg, s.state, &s.savedErrorCode,
                   &s.results.thermalFaultDetected);

    NestedStep step = kCapChildren.ForwardTaking(
        pCtx, pArg, s.child,
        [&](uint32_t which) {
            // The event mask step has no results to take.
            if (which == kChildCtl) TakeCtl(pCtx, s);
        },
        [&](uint32_t) { KeepCtlError(pCtx, s); });
    if (step.Returns()) return step.Status();
    if (const ThermalFault thermal = ThermalFaultOf(pArg);
        step.NoChild() && thermal != ThermalFault::kNone) {
        if (thermal == ThermalFault::kCleared) return QXTL_STATUS_RUNNING;
        // s.state is left as it is, so the test goes on where it was once the disconnect has been
        // answered.
        return QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT);
    } else if (step.NoChild()) {
        frame.KeepsRefusedStep(StatusSet({QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_ABORTED}));
    }

    for (;;) {
        switch (s.state) {
            case kCapEvMasks:
                // Moved on before the step starts, so that its completion finds the loop at
                // kCapRunCtl.
                s.state = kCapRunCtl;
                step = kCapChildren.StartSetEvMasks(pCtx, pArg, s.child, kRunSetEvMasks,
                                                    frame.TopLevel());
                if (step.Returns()) return step.Status();
                continue;
            case kCapRunCtl: {
                // The caller's resistances as a test-5 record, the other
                // values not measured.
                BrixTestResults given{};
                // The record is a local. That is enough, because the setup copies the values out
                // of it and keeps no pointer. Without resistances from the caller a null pointer
                // is passed, and test 301 measures them itself.
                if (s.resistancesGiven) {
                    given.testId = QXTL_TID_3ELE_RES;
                    auto &r5 =
                        *reinterpret_cast<Qxtl3ElementResistanceResultsType *>(given.area.bytes);
                    r5.rtg = s.rtg, r5.rrg = s.rrg, r5.rtr = s.rtr;
                    r5.rGnd = r5.vTip = r5.vRing = r5.iTip = r5.iRing = r5.iDiff = kNotMeasured;
                }
                // The last argument, 0, selects the magnitude method. The phase method would be
                // refused, since no whole number of 55 Hz periods within 0.128 s is a whole number
                // of samples.
                const QxtlStatusType setup = Qxtl3ElementCapCtlVariableInit(
                    pCtx, s.resistancesGiven ? &given : nullptr, s.vDiffMax, 55.0f, 0, 0, 0);
                if (setup != QXTL_STATUS_RUNNING) return setup;
                s.state = kCapAfterCtl;
                QxtlStatusType st = QXTL_STATUS_RUNNING;
                if (kCapChildren.StartTaking(
                        pCtx, pArg, s.child, kChildCtl, setup, [&] { TakeCtl(pCtx, s); },
                        [&] { KeepCtlError(pCtx, s); }, &st))
                    return st;
                continue;
            }
            case kCapAfterCtl:
                // A thermal fault that test 301 reported in its results, without failing, still
                // goes through the error ending, which reports the values so far.
                s.state = s.results.thermalFaultDetected == 1 ? kCapErrorEnding : kCapFinish;
                continue;
            case kCapFinish:
                return frame.Finish();
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
