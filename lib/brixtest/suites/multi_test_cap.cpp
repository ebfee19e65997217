// The multi test's capacitance phase (states 59 to 74): the three-element
// capacitance step at 28 dB and 70 Hz after a resistance run at high gain,
// again at 0 dB, a retest at 10 Hz (at reduced levels for the currents
// that were beyond range) and once more at 10 Hz when a value is above
// 12 uF; then the capacitances solved, the board's own capacitances taken
// off, and the off-hook and degraded-accuracy bits. The arithmetic is
// multi_cap_solver's; this file is the order of the device steps.
#include "multi_cap_solver.h"
#include "multi_test_scratch.h"
#include "test_frame.h"

namespace brix {

namespace {

enum : uint16_t {
    kSetBatteries = kMultiCapFirst,  // 59
    kHighGain = 60,
    kFirstMeasure = 61,
    kHighGainCheck = 62,
    kLowGain = 63,
    kLowGainMeasure = 64,
    kLowGainCheck = 65,
    kRetestConclude = 66,
    kRetestPrepare = 67,
    kRetestSetUp = kMultiCapRetest,  // 68
    kRetestMeasure = 69,
    kRetestAnswer = 70,
    kSolve = 71,
    kSenseGainBack = 72,
    kHookStatus = 73,
    kFinal = kMultiCapLast,  // 74
};

constexpr uint32_t kSenseGain28dB = 16;
constexpr uint32_t kSenseGain0dB = 0;

// Leaves state next once the call has gone out; a failed call keeps the
// state.
QxtlStatusType Then(MultiTestScratch *s, uint16_t next, QxtlStatusType st) {
    if (st == QXTL_STATUS_RUNNING) s->state = next;
    return st;
}
QxtlStatusType AtOnce(MultiTestScratch *s, uint16_t next, bool *atOnce) {
    s->state = next;
    *atOnce = true;
    return QXTL_STATUS_RUNNING;
}

MultiCapLevels LevelsOf(const MultiTestScratch *s) {
    return {s->vLevel, s->vLevel2, s->levelCode, s->level2Code};
}
void KeepLevels(MultiTestScratch *s, const MultiCapLevels &l) {
    s->vLevel = l.vLevel;
    s->vLevel2 = l.vLevel2;
    s->levelCode = l.levelCode;
    s->level2Code = l.level2Code;
}

QxtlStatusType SendCapStep(BrixTestContext *ctx, const MultiTestScratch *s) {
    return Send3EleCap(ctx, MultiCapStepArgs(LevelsOf(s), s->capFreq));
}

void NotComputed(QxtlMultiTestResultsType &w) { w.ctg = w.crg = w.ctr = QXTL_CAP_NA; }

// The 28 dB measurement: without retest the codes beyond range mark their
// capacitances, with retest they ask for 0 dB.
QxtlStatusType HighGainCheck(const TestEventArg *arg, MultiTestScratch *s, bool *atOnce) {
    const MultiHighGainVerdict v = MultiHighGainRangeCheck(
        CapCodesOf(arg), MultiCapFrequencyOf(s->capFreq).k, s->capRetest != 0);
    s->work.fltMask |= v.faultBits;
    if (v.overRange) {
        s->capHighGainOvr = 1;
        return AtOnce(s, kLowGain, atOnce);
    }
    return AtOnce(s, kSolve, atOnce);
}

// The 0 dB measurement: induced current beyond range ends the phase; a
// current beyond range asks for the retest (with the device test concluded
// and prepared again when retests are asked for).
QxtlStatusType LowGainCheck(const TestEventArg *arg, MultiTestScratch *s, bool *atOnce) {
    const MultiLowGainVerdict v =
        MultiLowGainRangeCheck(CapCodesOf(arg), MultiCapFrequencyOf(s->capFreq).k);
    if (v.induction) {
        s->work.fltMask |= QXTL_MULTI_EXCESSIVE_AC_INDUCTION;
        NotComputed(s->work);
        return AtOnce(s, kMultiConclude, atOnce);
    }
    if (v.tRgOver) s->capTRgOvr = 1;
    if (v.trOver) s->capTrOvr = 1;
    if (s->capTRgOvr == 0 && s->capTrOvr == 0) return AtOnce(s, kSolve, atOnce);
    return AtOnce(s, s->capRetest != 0 ? kRetestConclude : kRetestSetUp, atOnce);
}

QxtlStatusType RetestSetUp(BrixTestContext *ctx, MultiTestScratch *s) {
    s->flags |= kMultiCapRetestSetUp;
    ctx->pHeap->thermalFaultDelivery = 1;
    KeepLevels(s, MultiCapRetestLevels(LevelsOf(s), s->capTRgOvr != 0, s->capTrOvr != 0,
                                       s->work.thermalFaultDetected != 0));
    s->capFreq = kMultiCapRetestFreq;
    s->capGain = kMultiCapGainLow;
    return Then(s, kRetestMeasure, SendSenseGain(ctx, kSenseGain0dB));
}

QxtlStatusType Solve(BrixTestContext *ctx, const TestEventArg *arg, MultiTestScratch *s,
                     bool *atOnce) {
    QxtlMultiTestResultsType &w = s->work;
    const MultiCapSolved r =
        MultiCapSolve(MultiCapBoardOf(ctx), CapCodesOf(arg), s->capFreq, s->capGain, s->vLevel,
                      {w.rtg, w.rrg, w.rtr, w.rrt, w.fltMask});
    if (r.retestAt10Hz) {
        s->capFreq = kMultiCapRetestFreq;
        return AtOnce(s, kRetestMeasure, atOnce);
    }
    s->capWork = r.work;
    w.ctg = r.ctg;
    w.crg = r.crg;
    w.ctr = r.ctr;
    return AtOnce(s, kSenseGainBack, atOnce);
}

QxtlStatusType Final(BrixTestContext *ctx, const TestEventArg *arg, MultiTestScratch *s,
                     bool *atOnce) {
    QxtlMultiTestResultsType &w = s->work;
    if (ResultU8(arg, 8) == 1 && s->hookAtStart == 0) w.fltMask |= QXTL_MULTI_OFF_HOOK;
    const MultiCapCorrected c =
        MultiCapFinalCorrections(MultiCapBoardOf(ctx), MultiCapFrequencyOf(s->capFreq).omega, w.ctg,
                                 w.crg, w.ctr, s->capWork.rtrComb, w.rtg, w.rrg);
    w.ctg = c.ctg;
    w.crg = c.crg;
    w.ctr = c.ctr;
    if (c.degraded) w.fltMask |= QXTL_MULTI_DEGRADED_CAP_ACCURACY;
    return AtOnce(s, kMultiConclude, atOnce);
}

}  // namespace

QxtlStatusType MultiCapacitanceStates(BrixTestContext *ctx, TestEventArg *arg, MultiTestScratch *s,
                                      bool *atOnce) {
    *atOnce = false;
    switch (s->state) {
        case kSetBatteries:
            return Then(s, kHighGain, SendSetBatteries(ctx, 0, 1));
        case kHighGain:
            return Then(s, kFirstMeasure, SendSenseGain(ctx, kSenseGain28dB));
        case kFirstMeasure:
            s->capFreq = kMultiCapFreq;
            s->capGain = kMultiCapGainHigh;
            KeepLevels(s, MultiCapDriveLevels(s->vLevel));
            // The 28 dB measurement only follows a resistance run at high
            // gain; a line that needed normal gain starts at 0 dB.
            if (s->resMode == QXTL_GAIN_HIGH) return Then(s, kHighGainCheck, SendCapStep(ctx, s));
            return AtOnce(s, kLowGain, atOnce);
        case kHighGainCheck:
            return HighGainCheck(arg, s, atOnce);
        case kLowGain:
            s->capGain = kMultiCapGainLow;
            return Then(s, kLowGainMeasure, SendSenseGain(ctx, kSenseGain0dB));
        case kLowGainMeasure:
            return Then(s, kLowGainCheck, SendCapStep(ctx, s));
        case kLowGainCheck:
            return LowGainCheck(arg, s, atOnce);
        case kRetestConclude:
            ctx->pHeap->thermalFaultDelivery = 0;
            return Then(s, kRetestPrepare,
                        QxTestLineWrapper(ctx, QX_TEST_ID_CONCLUDE, testConcludeAbortParams));
        case kRetestPrepare:
            if (!IsConcludeCompletion(arg)) return QXTL_STATUS_RUNNING;
            return Then(s, kRetestSetUp, SendPrepare(ctx));
        case kRetestSetUp:
            return RetestSetUp(ctx, s);
        case kRetestMeasure:
            return Then(s, kRetestAnswer, SendCapStep(ctx, s));
        case kRetestAnswer:
            if (!IsStepCompletion(arg) || CompletedStep(arg) != QX_TEST_ID_3ELE_CAP)
                return QXTL_STATUS_RUNNING;
            return AtOnce(s, kSolve, atOnce);
        case kSolve:
            return Solve(ctx, arg, s, atOnce);
        case kSenseGainBack:
            return Then(s, kHookStatus, SendSenseGain(ctx, kSenseGain0dB));
        case kHookStatus:
            return Then(s, kFinal, QxTestLineWrapper(ctx, QX_TEST_ID_HOOK_STATUS, nullptr));
        case kFinal:
            return Final(ctx, arg, s, atOnce);
        default:
            return QXTL_STATUS_ERROR_UNKNOWN;
    }
}

}  // namespace brix
