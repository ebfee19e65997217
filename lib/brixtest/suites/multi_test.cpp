// Test 106, the multi test: in one run the foreign DC and AC voltages of
// tip, ring and tip-ring, the four line resistances and the three line
// capacitances, reported with one fault mask. It drives the open-circuit
// voltage steps itself, measuring again at 10 dB loss what is beyond range
// at 0 dB; it nests the general resistance measurement (once more at
// normal gain when the high-gain run saturates), the very low resistance
// measurement when that saturates again or sees a thermal fault, and the
// receiver off-hook test when the tip-ring resistance is low. The
// capacitance phase (states 59 to 74) is multi_test_cap.cpp's.
//
// Channel mask 1 has bit 0x10 set while the voltages are read. The change
// is recorded (RESTORE_CH_MASK1) so that an error or an abort in between
// puts the register back.
//
// A differential AC voltage beyond range at 0 dB while tip and ring are
// within range is reported as its reading at 10 dB loss, times three, as
// the tip and ring readings at 10 dB loss are.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "drive_level.h"
#include "found_line_state.h"
#include "multi_test_scratch.h"
#include "open_voltage_block.h"
#include "resistance_rules.h"
#include "test_frame.h"

using namespace brix;

namespace {

using Scratch = QxtlMultiTestScratchType;
using Results = QxtlMultiTestResultsType;

enum : uint16_t {
    kPrepared = 0,
    kEvMasksDone = 1,
    kLevels = 2,
    kIdc = 3,
    kChMaskRead = 4,
    kChMaskWrite = 5,
    kGainFirst = 6,
    kTipAc = 7,
    kTipAcDone = 8,
    kRingAc = 9,
    kRingAcDone = 10,
    kDiffAc = 11,
    kDiffAcDone = 12,
    kAcBeyond = 13,
    kLossForAc = 14,
    kTipAcLoss = 15,
    kTipAcLossDone = 16,
    kRingAcLoss = 17,
    kRingAcLossDone = 18,
    kDiffAcLoss = 19,
    kDiffAcLossDone = 20,
    kGainBack = 21,
    kTipDc = 22,
    kTipDcDone = 23,
    kRingDc = 24,
    kRingDcDone = 25,
    kDcBeyond = 26,
    kTipDcLoss = 27,
    kTipDcLossDone = 28,
    kRingDcLoss = 29,
    kRingDcLossDone = 30,
    kVoltagesDone = 35,
    kVoltageEvaluation = 46,
    kHookStatus = 47,
    kHookStatusDone = 48,
    kGenResHigh = 49,
    kGenResHighDone = 50,
    kGenResNormal = 51,
    kGenResDone = 52,
    kLoopCond = 53,
    kVeryLowRes = 54,
    kResistanceCheck = 55,
    kAfterLowRes = 56,
    kLowLoop = 57,
    kResistancesDone = 58,
    kErrorConclude = 76,
    kErrorConcludeAgain = 85,  // the frame's: the error ending's conclude sent once more
    kCapConclude = 80,
    kCapConcludeAgain = 81,
    kCapConcluded = 82,
    kCapPrepared = 83,
};

constexpr NestedChild kChildRows[] = {
    {kMultiEvMasks, QxtlSetEvMasksHandler},
    {kMultiReadBatt, QxtlReadBattHandler},
    {kMultiGenRes, QxtlGenResistanceHandler},
    {kMultiVeryLowRes, QxtlVeryLowResistanceHandler},
    {kMultiReceiverOffHook, QxtlReceiverOffHookHandler},
};
constexpr NestedChildren kChildren{kChildRows};

constexpr float kScale15 = 1.0f / 32768.0f;  // 2^-15
constexpr float kCodeLimit = 31948.8f;       // 0.975 of full scale
constexpr double kLossReading = 0.33333333;  // a reading at 10 dB loss, in double
constexpr uint32_t kLowResFaults =
    QXTL_MULTI_EXCESSIVE_LOW_RESISTANCE | QXTL_MULTI_RES_OUT_OF_RANGE;
constexpr uint32_t kResistanceFlags =
    kMultiThermalFlag | kMultiCmSatA | kMultiCmSatB | kMultiDiffSat | kMultiRevSat;

// The statuses a step of the test may end with; any other sends the test
// to its error ending.
constexpr uint32_t kAccepted =
    StatusSet({QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_LINE_NOT_READY, QX_TEST_STATUS_VOUT_OOR,
               QX_TEST_STATUS_IAHL_OOR, QX_TEST_STATUS_IBHL_OOR, QX_TEST_STATUS_IAHH_OOR,
               QX_TEST_STATUS_IBHH_OOR, QX_TEST_STATUS_VABHL_OOR, QX_TEST_STATUS_IALL_OOR,
               QX_TEST_STATUS_IBLL_OOR, QX_TEST_STATUS_IA_OOR, QX_TEST_STATUS_IB_OOR,
               QX_TEST_STATUS_ABORTED});

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

// The results built in work reach the caller only with DONE.
QxtlStatusType WithResults(BrixTestContext *ctx, QxtlStatusType status) {
    if (status == QXTL_STATUS_DONE) {
        TestResults<Results>(ctx->pResults) = ScratchOf(ctx).work;
        ctx->pHeap->thermalFaultDelivery = 0;
    }
    return status;
}

constexpr TestFrame kFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_MULTI_TEST, WithResults, kMultiDone);
    // After a failed step or a thermal fault of the resistance phase: the
    // abort conclude where the device is in test mode, the event mask back,
    // then the failed step's status, or the results so far.
    f.states.ErrorEnding(kMultiStepFailed, kErrorConclude, kErrorConcludeAgain);
    f.errorConclude = ErrorConclude::kWhenPrepared;
    f.restoresMaskAfterConclude = true;
    f.restoresMaskOnRefusal = true;
    f.afterThermalFault = AfterThermalFault::kReportsResults;
    // A very low resistance block that fails on its first call ends the
    // test normally, its status in the results.
    f.keptStatus = KeptStatus::kInResultsWhenDone;
    return f;
}();

bool Beyond(uint32_t status) { return status == QX_TEST_STATUS_VOUT_OOR; }

// An AC code (unsigned RMS) beyond range: above limit / sqrt 2.
bool AcBeyond(uint16_t code, float limit) {
    const uint16_t acLimit =
        ConvertFloatToUint16(static_cast<float>(static_cast<double>(limit) / std::sqrt(2.0)));
    return code > acLimit;
}
bool DcBeyond(int16_t code, float limit) {
    const int32_t dcLimit = ConvertFloatToInt16(limit);
    return code > dcLimit || code < -dcLimit;
}

float FromLoss(float v) { return static_cast<float>(static_cast<double>(v) / kLossReading); }

float Volts(int32_t code, float scale) { return static_cast<float>(code) * scale * kScale15; }

// The drive of the nested resistance measurement and of the capacitance
// steps, from the register snapshot.
void ComputeLevels(const BrixTestContext *ctx, Scratch &s) {
    s.vOffset = SnapshotMid(ctx->pHeap);
    s.vLevel = LevelBelowHighBattery(ctx->pHeap, LevelMargin::k20mV);
    s.vLevel2 = s.vLevel + s.vLevel;
}

// The six voltages from the codes kept; with lineMode 1 the battery
// window of the DC voltages and the AC limit the batteries give.
void EvaluateVoltages(const BrixTestContext *ctx, Scratch &s) {
    const BrixTestHeap *h = ctx->pHeap;
    Results &w = s.work;
    const auto dc = [](int16_t code, float scale, uint8_t loss, uint8_t beyond) {
        if (beyond) return QXTL_VOLTAGE_NOT_MEASURED;
        const float v = Volts(code, scale);
        return loss ? FromLoss(v) : v;
    };
    const auto ac = [](uint16_t code, float scale, bool loss, uint8_t beyond) {
        if (beyond) return QXTL_VOLTAGE_NOT_MEASURED;
        const float v = Volts(code, scale);
        return loss ? FromLoss(v) : v;
    };
    w.vTip_dc = dc(s.tipDcCode, h->vScaleA, s.tipDcOverRange, s.tipDcOverRangeLow);
    w.vRing_dc = dc(s.ringDcCode, h->vScaleB, s.ringDcOverRange, s.ringDcOverRangeLow);
    w.vDiff_dc = s.tipDcOverRangeLow || s.ringDcOverRangeLow ? QXTL_VOLTAGE_NOT_MEASURED
                                                             : w.vTip_dc - w.vRing_dc;
    w.vTip_ac =
        ac(s.tipAcCode, h->vScaleA, (s.flags & kMultiTipAcBeyond) != 0, s.tipAcOverRangeLow);
    w.vRing_ac =
        ac(s.ringAcCode, h->vScaleB, (s.flags & kMultiRingAcBeyond) != 0, s.ringAcOverRangeLow);
    w.vDiff_ac =
        ac(s.diffAcCode, h->vScaleB, (s.flags & kMultiDiffAcBeyond) != 0, s.diffAcOverRangeLow);

    if (s.lineMode != QXTL_MULTI_TEST_LINE_NO_ACTIVE_DRIVE) return;
    const float vBatLo = Volts(static_cast<int16_t>(h->regSnapshot[1]), h->vScaleBat);
    const float vBatHi = Volts(static_cast<int16_t>(h->regSnapshot[3]), h->vScaleBat);
    const float acMax = static_cast<float>(
        ((static_cast<double>(vBatHi) - static_cast<double>(vBatLo)) - 2.0) * 0.5 / std::sqrt(2.0));
    const double vHi = vBatHi < 5.0f ? 5.0 : static_cast<double>(vBatHi);
    const auto outside = [&](float v) {
        return static_cast<double>(v) < static_cast<double>(vBatLo) + 1.0 ||
               static_cast<double>(v) > vHi - 1.0;
    };
    if (outside(w.vTip_dc)) w.fltMask |= QXTL_MULTI_EXCESSIVE_TIP_DC_VOLTAGE;
    if (outside(w.vRing_dc)) w.fltMask |= QXTL_MULTI_EXCESSIVE_RING_DC_VOLTAGE;
    if (w.vTip_ac > acMax) w.fltMask |= QXTL_MULTI_EXCESSIVE_TIP_AC_VOLTAGE;
    if (w.vRing_ac > acMax) w.fltMask |= QXTL_MULTI_EXCESSIVE_RING_AC_VOLTAGE;
}

// ---- the nested blocks ---------------------------------------------------------

void TakeGenRes(const BrixTestContext *ctx, Scratch &s) {
    const auto &r = TestResults<QxtlGenResistanceResultsType>(ctx->pResults);
    Results &w = s.work;
    w.rtg = r.rtg, w.rrg = r.rrg, w.rtr = r.rtr, w.rrt = r.rrt;
    w.thermalFaultDetected = r.thermalFaultDetected;
    s.rGnd = r.rGnd;
    if (r.thermalFaultDetected) s.flags |= kMultiThermalFlag;
    if (r.cmSaturationDetectedA) s.flags |= kMultiCmSatA;
    if (r.cmSaturationDetectedB) s.flags |= kMultiCmSatB;
    if (r.diffSaturationDetected) s.flags |= kMultiDiffSat;
    if (r.revSaturationDetected) s.flags |= kMultiRevSat;
}

void TakeVeryLowRes(const BrixTestContext *ctx, Scratch &s) {
    const auto &r = TestResults<QxtlVeryLowResistanceResultsType>(ctx->pResults);
    Results &w = s.work;
    s.vlrOutOfRange = r.outOfRange;
    s.vlrNewThermal = r.newThermalFaultDetected;
    if (r.newThermalFaultDetected == 1) w.thermalFaultDetected = 1;
    if (r.outOfRange == 0 && r.newThermalFaultDetected == 0) {
        w.rtg = r.rtg, w.rrg = r.rrg, w.rtr = r.rtr, w.rrt = r.rrt;
        s.rGnd = r.rGnd;
    }
}

// A receiver off hook on a tip-ring resistance below 3 kohm: the
// capacitances cannot be measured.
void TakeReceiverOffHook(const BrixTestContext *ctx, Scratch &s) {
    const auto &r = TestResults<QxtlReceiverOffHookResultsType>(ctx->pResults);
    Results &w = s.work;
    if (r.receiverOffHook != 1 || r.rLoopOutOfRange != 0) return;
    w.fltMask |= QXTL_MULTI_RECEIVER_OFF_HOOK;
    if (w.rtr < 3000.0f) {
        s.rohLowRtr = 1;
        w.ctg = w.crg = w.ctr = QXTL_CAP_NA;
    }
}

// A block's end with QXTL_NESTED_TEST_DONE: its values taken; after the
// receiver off-hook test with a low tip-ring resistance the test concludes.
void TakeChild(const BrixTestContext *ctx, Scratch &s, uint32_t which) {
    switch (which) {
        case kMultiGenRes:
            TakeGenRes(ctx, s);
            break;
        case kMultiVeryLowRes:
            TakeVeryLowRes(ctx, s);
            break;
        case kMultiReceiverOffHook:
            TakeReceiverOffHook(ctx, s);
            if (s.rohLowRtr) s.state = kMultiConclude;
            break;
        default:
            break;
    }
}

// A block's end with QXTL_STATUS_ERROR_QX_TEST: its device status and
// thermal flag kept for the error ending.
void KeepChildError(const BrixTestContext *ctx, Scratch &s, uint32_t which) {
    s.work.failedStepStatus = ctx->pResults->area.error.errorCode;
    s.work.thermalFaultDetected = ctx->pResults->area.error.thermalFaultDetected;
    if (which == kMultiVeryLowRes) s.work.fltMask |= kLowResFaults;
    s.state = kMultiStepFailed;
}

// Starts a block with the event in hand; false when the state machine goes
// on at once (the block ended in the same call), else *status is the
// Handler's.
bool StartChild(BrixTestContext *ctx, TestEventArg *arg, Scratch &s, uint32_t which,
                QxtlStatusType setup, QxtlStatusType *status) {
    return kChildren.StartTaking(
        ctx, arg, s.child, which, setup, [&] { TakeChild(ctx, s, which); },
        [&] { KeepChildError(ctx, s, which); }, status);
}

bool StartGenRes(BrixTestContext *ctx, TestEventArg *arg, Scratch &s, uint32_t gain,
                 QxtlStatusType *status) {
    s.resMode = gain;
    const uint8_t disconnect = gain == QXTL_GAIN_HIGH ? 1 : 0;
    return StartChild(
        ctx, arg, s, kMultiGenRes,
        QxtlGenResVariableInit(ctx, s.vLevel, s.vLevel2, s.vOffset, QXTL_VOLTAGE_MODE_MANUAL, gain,
                               0.1f, 0.06f, QXTL_BATT_HIGH, 0, disconnect, 1, 0),
        status);
}

bool StartVeryLowRes(BrixTestContext *ctx, TestEventArg *arg, Scratch &s, QxtlStatusType *status) {
    s.resMode = 2;
    const auto bit = [&](uint32_t flag) { return static_cast<uint8_t>((s.flags & flag) != 0); };
    const QxtlStatusType setup = QxtlVeryLowResistanceVariableInit(
        ctx, 1, 0, bit(kMultiThermalFlag), bit(kMultiCmSatA), bit(kMultiCmSatB), bit(kMultiDiffSat),
        bit(kMultiRevSat), s.work.vTip_dc, s.work.vRing_dc, 0.1f);
    if (setup != QXTL_STATUS_RUNNING) {
        *status = setup;
        return true;
    }
    // The loop conditions' answer in hand carries no step status for the
    // block to judge.
    if (arg != nullptr && arg->pResultData != nullptr)
        std::memset(static_cast<uint8_t *>(arg->pResultData) + 4, 0, 4);
    const NestedStep step = kChildren.Start(ctx, arg, s.child, kMultiVeryLowRes, setup);
    const bool failed = step.Returns() && step.Status() == QXTL_STATUS_ERROR_QX_TEST;
    if (step.Returns() && !failed) {
        *status = step.Status();
        return true;
    }
    // The block ended on its first call. Failed, out of range or after a
    // new thermal fault, the test concludes with the resistances it has
    // (the block's status kept); otherwise they are checked.
    Results &w = s.work;
    if (!failed) TakeVeryLowRes(ctx, s);
    if (failed || s.vlrOutOfRange || s.vlrNewThermal) {
        w.fltMask |= kLowResFaults;
        if (failed) w.failedStepStatus = ctx->pResults->area.error.errorCode;
        s.state = kMultiConclude;
    }
    return false;
}

bool StartReceiverOffHook(BrixTestContext *ctx, TestEventArg *arg, Scratch &s,
                          QxtlStatusType *status) {
    return StartChild(ctx, arg, s, kMultiReceiverOffHook, QxtlReceiverOffHookVariableInit(ctx),
                      status);
}

// ---- screening ---------------------------------------------------------------------

// A thermal fault while no block runs, by the state it arrives in. True
// when the Handler returns *status; otherwise the state machine runs from
// the state set here.
bool ThermalFaultHere(BrixTestContext *ctx, Scratch &s, const TestEventArg *arg,
                      QxtlStatusType *status) {
    const ThermalFault thermal = ThermalFaultOf(arg);
    if (thermal == ThermalFault::kNone) return false;
    *status = QXTL_STATUS_RUNNING;
    if (thermal == ThermalFault::kCleared) return true;
    const uint16_t at = s.state;
    if (at >= kMultiConclude) {
        *status = QxSetLineStateWrapper(ctx, QX_LINE_DISCONNECT);
        return true;
    }
    if (at >= kHookStatus && at <= kGenResDone) {
        // Between the resistance runs: the very low resistance measurement
        // takes over.
        s.state = kLoopCond;
        s.work.thermalFaultDetected = 1;
        *status = QxSetLineStateWrapper(ctx, QX_LINE_DISCONNECT);
        return true;
    }
    const bool toErrorEnding = at >= kResistanceCheck && at <= 60;
    const bool toCapRetest = at == 62 || at == 65 || at == 70;
    if (!toErrorEnding && !toCapRetest) return true;
    if (toErrorEnding || at == 70) s.work.thermalFaultDetected = 1;
    s.state = toErrorEnding ? kMultiStepFailed : kMultiCapThermal;
    *status = QxSetLineStateWrapper(ctx, QX_LINE_DISCONNECT);
    return *status != QXTL_STATUS_RUNNING;
}

// ---- the states --------------------------------------------------------------------

// Sends a step; the state moves on only when it went out.
QxtlStatusType Then(Scratch &s, uint16_t next, QxtlStatusType st) {
    if (st == QXTL_STATUS_RUNNING) s.state = next;
    return st;
}

// The voltage steps: 0.1 s of integration.
QxtlStatusType AcStep(BrixTestContext *ctx, uint32_t lead, uint16_t settle) {
    return SendOpenVac(ctx, lead, 799, settle);
}
QxtlStatusType DcStep(BrixTestContext *ctx, uint32_t lead) {
    return SendOpenVdc(ctx, lead, 799, 0);
}
QxtlStatusType DiffAcStep(BrixTestContext *ctx, const Scratch &s) {
    return SendDiffVac(
        ctx, {799, ConvertFloatToInt16(s.diffGainCorr), ConvertFloatToInt16(s.diffGainCorr2), 0});
}

// One state of the voltage and resistance phases and the conclusions, in
// the convention of multi_test_scratch.h.
QxtlStatusType RunState(BrixTestContext *ctx, TestEventArg *arg, Scratch &s, FrameRun &frame,
                        bool *atOnce) {
    BrixTestHeap *heap = ctx->pHeap;
    Results &w = s.work;
    QxtlStatusType st = QXTL_STATUS_RUNNING;
    const uint32_t status = IsStepCompletion(arg) ? CompletionStatus(arg) : 0;
    const auto next = [&](uint16_t state) -> QxtlStatusType {
        s.state = state;
        *atOnce = true;
        return QXTL_STATUS_RUNNING;
    };
    // A block started: the Handler returns its status, or goes on at once
    // where it ended in the same call.
    const auto started = [&](bool returns) -> QxtlStatusType {
        if (returns) return st;
        *atOnce = true;
        return QXTL_STATUS_RUNNING;
    };
    const auto nested = [&](NestedStep step) -> QxtlStatusType {
        if (step.Returns()) return step.Status();
        *atOnce = true;
        return QXTL_STATUS_RUNNING;
    };

    switch (s.state) {
        // ---- event mask, register snapshot, drive level, line set-up ----
        case kPrepared:
            s.state = kEvMasksDone;
            return nested(kChildren.StartSetEvMasks(ctx, arg, s.child, kMultiEvMasks, true));
        case kEvMasksDone:
            s.state = kLevels;
            return nested(kChildren.StartReadBatt(ctx, arg, s.child, kMultiReadBatt));
        case kLevels:
            ComputeLevels(ctx, s);
            if (s.lineMode != QXTL_MULTI_TEST_LINE_NO_ACTIVE_DRIVE) return next(kIdc);
            if ((st = QxSetLineStateWrapper(ctx, QX_LINE_DISCONNECT)) != QXTL_STATUS_RUNNING)
                return st;
            if ((st = SetRelaysBasedOnConfig(ctx, &s.relaysByConfig)) != QXTL_STATUS_RUNNING)
                return st;
            return next(kChMaskRead);
        case kIdc:
            (void)QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL);
            s.relaysByConfig = 0;
            return Then(s, kChMaskRead, SendIdc(ctx, {1, 0, 0, {0, 400}}));
        case kChMaskRead:
            return Then(s, kChMaskWrite, ReadChMask1Wrapper(ctx));
        case kChMaskWrite:
            return Then(s, kGainFirst, SaveAndSetChMask(ctx, arg, &s.chMask1Saved));
        case kGainFirst:
            return Then(s, kTipAc, SendSenseGain(ctx, QXBRIX_SENSE_GAIN_0dB_GAIN));

        // ---- AC voltages ----
        case kTipAc:
            return Then(s, kTipAcDone, AcStep(ctx, QX_TEST_TIP, 1600));
        case kTipAcDone:
            s.tipAcCode = ResultU16(arg, QX_TEST_OPEN_VAC_CODE_OFFSET);
            if (Beyond(status) || AcBeyond(s.tipAcCode, s.tipCodeLimit))
                s.flags |= kMultiTipAcBeyond;
            return next(kRingAc);
        case kRingAc:
            return Then(s, kRingAcDone, AcStep(ctx, QX_TEST_RING, 0));
        case kRingAcDone:
            s.ringAcCode = ResultU16(arg, QX_TEST_OPEN_VAC_CODE_OFFSET);
            if (Beyond(status) || AcBeyond(s.ringAcCode, s.ringCodeLimit))
                s.flags |= kMultiRingAcBeyond;
            if ((s.flags & (kMultiTipAcBeyond | kMultiRingAcBeyond)) == 0) return next(kDiffAc);
            // The tip-ring voltage is read at 10 dB loss only.
            s.flags |= kMultiDiffAcBeyond;
            return next(kAcBeyond);
        case kDiffAc:
            return Then(s, kDiffAcDone, DiffAcStep(ctx, s));
        case kDiffAcDone:
            if (Beyond(status)) s.flags |= kMultiDiffAcBeyond;
            s.diffAcCode = ResultU16(arg, QX_TEST_DIFF_VAC_CODE_OFFSET);
            return next(kAcBeyond);
        case kAcBeyond:
            return next((s.flags & (kMultiTipAcBeyond | kMultiRingAcBeyond | kMultiDiffAcBeyond)) !=
                                0
                            ? kLossForAc
                            : kTipDc);
        case kLossForAc:
            // Its completion is not awaited: the engine drops it.
            if ((st = SendSenseGain(ctx, QXBRIX_SENSE_GAIN_10dB_LOSS)) != QXTL_STATUS_RUNNING)
                return st;
            return next(kTipAcLoss);
        case kTipAcLoss:
            if ((s.flags & kMultiTipAcBeyond) == 0) return next(kRingAcLoss);
            return Then(s, kTipAcLossDone, AcStep(ctx, QX_TEST_TIP, 0));
        case kTipAcLossDone:
            if (Beyond(status)) s.tipAcOverRangeLow = 1;
            s.tipAcCode = ResultU16(arg, QX_TEST_OPEN_VAC_CODE_OFFSET);
            return next(kRingAcLoss);
        case kRingAcLoss:
            if ((s.flags & kMultiRingAcBeyond) == 0) return next(kDiffAcLoss);
            return Then(s, kRingAcLossDone, AcStep(ctx, QX_TEST_RING, 0));
        case kRingAcLossDone:
            if (Beyond(status)) s.ringAcOverRangeLow = 1;
            s.ringAcCode = ResultU16(arg, QX_TEST_OPEN_VAC_CODE_OFFSET);
            return next(kDiffAcLoss);
        case kDiffAcLoss:
            if ((s.flags & kMultiDiffAcBeyond) == 0) return next(kGainBack);
            return Then(s, kDiffAcLossDone, DiffAcStep(ctx, s));
        case kDiffAcLossDone:
            if (Beyond(status)) s.diffAcOverRangeLow = 1;
            s.diffAcCode = ResultU16(arg, QX_TEST_DIFF_VAC_CODE_OFFSET);
            return next(kGainBack);
        case kGainBack:
            return Then(s, kTipDc, SendSenseGain(ctx, QXBRIX_SENSE_GAIN_0dB_GAIN));

        // ---- DC voltages ----
        case kTipDc:
            return Then(s, kTipDcDone, DcStep(ctx, QX_TEST_TIP));
        case kTipDcDone:
            s.tipDcCode = ResultI16(arg, QX_TEST_OPEN_VDC_CODE_OFFSET);
            if (Beyond(status) || DcBeyond(s.tipDcCode, s.tipCodeLimit)) s.tipDcOverRange = 1;
            return next(kRingDc);
        case kRingDc:
            return Then(s, kRingDcDone, DcStep(ctx, QX_TEST_RING));
        case kRingDcDone:
            s.ringDcCode = ResultI16(arg, QX_TEST_OPEN_VDC_CODE_OFFSET);
            if (Beyond(status) || DcBeyond(s.ringDcCode, s.ringCodeLimit)) s.ringDcOverRange = 1;
            return next(kDcBeyond);
        case kDcBeyond:
            if (!s.tipDcOverRange && !s.ringDcOverRange) return next(kVoltagesDone);
            return Then(s, s.tipDcOverRange ? kTipDcLoss : kRingDcLoss,
                        SendSenseGain(ctx, QXBRIX_SENSE_GAIN_10dB_LOSS));
        case kTipDcLoss:
            return Then(s, kTipDcLossDone, DcStep(ctx, QX_TEST_TIP));
        case kTipDcLossDone:
            if (Beyond(status)) {
                s.tipDcOverRangeLow = 1;
                w.fltMask |= QXTL_MULTI_EXCESSIVE_TIP_DC_VOLTAGE;
            }
            s.tipDcCode = ResultI16(arg, QX_TEST_OPEN_VDC_CODE_OFFSET);
            return next(s.ringDcOverRange ? kRingDcLoss : kVoltagesDone);
        case kRingDcLoss:
            return Then(s, kRingDcLossDone, DcStep(ctx, QX_TEST_RING));
        case kRingDcLossDone:
            if (Beyond(status)) {
                s.ringDcOverRangeLow = 1;
                w.fltMask |= QXTL_MULTI_EXCESSIVE_RING_DC_VOLTAGE;
            }
            s.ringDcCode = ResultI16(arg, QX_TEST_OPEN_VDC_CODE_OFFSET);
            return next(kVoltagesDone);
        case kVoltagesDone:
            w.skipOffsetMeas = 1;
            return next(kVoltageEvaluation);
        case kVoltageEvaluation: {
            const uint32_t config = TerminationConfig(ctx->termType);
            if (config == 4 || config == 16) {
                w.skipOffsetMeas = 1;
            } else if ((st = QxSetLineStateWrapper(ctx, QX_LINE_DISCONNECT)) !=
                       QXTL_STATUS_RUNNING) {
                return st;
            }
            // The register goes back without waiting for the write; a write
            // that cannot be sent stays recorded.
            (void)RestoreChMask(ctx, s.chMask1Saved);
            if ((st = QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL)) != QXTL_STATUS_RUNNING)
                return st;
            EvaluateVoltages(ctx, s);
            const bool concludes =
                s.lineMode == QXTL_MULTI_TEST_LINE_NO_ACTIVE_DRIVE && w.fltMask != 0;
            return next(concludes ? uint16_t{kMultiConclude} : uint16_t{kHookStatus});
        }

        // ---- resistances ----
        case kHookStatus:
            if ((st = QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL)) != QXTL_STATUS_RUNNING)
                return st;
            return Then(s, kHookStatusDone,
                        QxTestLineWrapper(ctx, QX_TEST_ID_HOOK_STATUS, nullptr));
        case kHookStatusDone:
            s.hookAtStart = AnswerData(arg) != nullptr ? AnswerData(arg)[8] : 0;
            return next(kGenResHigh);
        case kGenResHigh:
            s.state = kGenResHighDone;
            return started(StartGenRes(ctx, arg, s, QXTL_GAIN_HIGH, &st));
        case kGenResHighDone:
            if ((s.flags & (kMultiCmSatA | kMultiCmSatB | kMultiDiffSat | kMultiRevSat)) != 0 &&
                (s.flags & kMultiThermalFlag) == 0) {
                s.flags &= ~kResistanceFlags;
                return next(kGenResNormal);
            }
            return next(kGenResDone);
        case kGenResNormal:
            s.state = kGenResDone;
            return started(StartGenRes(ctx, arg, s, QXTL_GAIN_NORM, &st));
        case kGenResDone:
            return next((s.flags & kResistanceFlags) != 0 ? kLoopCond : kResistanceCheck);
        case kLoopCond:
            return Then(s, kVeryLowRes, QxGetLoopCondWrapper(ctx));
        case kVeryLowRes:
            s.state = kResistanceCheck;
            return started(StartVeryLowRes(ctx, arg, s, &st));
        case kResistanceCheck:
            if (s.vlrOutOfRange || s.vlrNewThermal) {
                w.fltMask |= kLowResFaults;
                w.rtg = w.rrg = w.rtr = w.rrt = kNotMeasured;
                return next(kMultiConclude);
            }
            if (IsNotMeasured(w.rtg) && IsNotMeasured(w.rrg)) {
                // One ground resistance for both legs.
                if (IsOpen(s.rGnd)) {
                    w.rtg = w.rrg = kOpen;
                    w.rGndReportedOnR = 1;
                } else if (!IsResistanceMarker(s.rGnd)) {
                    w.rtg = w.rrg = 2.0f * s.rGnd;
                    w.rGndReportedOnR = 1;
                }
            }
            return next(kAfterLowRes);
        case kAfterLowRes:
            if (s.resMode != 2) return next(kLowLoop);
            w.fltMask |= QXTL_MULTI_EXCESSIVE_LOW_RESISTANCE;
            s.state = kMultiConclude;
            if (w.rtg > 1000.0f && w.rrg > 1000.0f)
                return started(StartReceiverOffHook(ctx, arg, s, &st));
            *atOnce = true;
            return QXTL_STATUS_RUNNING;
        case kLowLoop:
            s.state = kResistancesDone;
            if (w.rtr < 3000.0f || IsHardFault(w.rtr))
                return started(StartReceiverOffHook(ctx, arg, s, &st));
            *atOnce = true;
            return QXTL_STATUS_RUNNING;
        case kResistancesDone:
            return next(kMultiCapFirst);

        // ---- conclusions ----
        case kMultiConclude:
            return frame.Finish();
        case kMultiStepFailed:
            s.child = kMultiNoChild;
            return frame.Run();
        case kMultiCapThermal:
            heap->thermalFaultDelivery = 0;
            s.child = kMultiNoChild;
            return Then(s, kCapConclude,
                        QxTestLineWrapper(ctx, QX_TEST_ID_CONCLUDE, testConcludeAbortParams));
        case kCapConclude:
        case kCapConcludeAgain:
            if (!frame.ConcludeAccepted(kCapConcludeAgain, kAbortConcludeRule,
                                        testConcludeAbortParams, &st))
                return st;
            return next(kCapConcluded);
        case kCapConcluded:
            if ((s.flags & kMultiCapRetestSetUp) != 0) {
                // A thermal fault again after the retest: the test ends there.
                w.thermalFaultDetected = 1;
                if ((st = SetEventMaskWrapper(ctx, nullptr)) != QXTL_STATUS_RUNNING) return st;
                return next(kMultiDone);
            }
            return Then(s, kCapPrepared, SendPrepare(ctx, 1));
        case kCapPrepared:
            if ((st = QxSetLineStateWrapper(ctx, QX_LINE_DISCONNECT)) != QXTL_STATUS_RUNNING)
                return st;
            return next(kMultiCapRetest);
        default:
            if (s.state >= kMultiCapFirst && s.state <= kMultiCapLast)
                return MultiCapacitanceStates(ctx, arg, &s, atOnce);
            return frame.Run();
    }
}

}  // namespace

namespace brix {

// The channel mask register as read, and the line state the test found
// (it disconnects the line for its measurements).
RestoreSources MultiTestSavedValues(BrixTestContext *ctx) {
    RestoreSources src;
    src.chMask1 = &ScratchOf(ctx).chMask1Saved;
    NameFoundLineState(&src, ScratchOf(ctx).foundLineState);
    return src;
}

}  // namespace brix

extern "C" {

QxtlStatusType QxtlMultiTestInit(BrixTestContext *pCtx) {
    const auto &in = *static_cast<const QxtlMultiTestInputType *>(pCtx->pInputs);
    if (in.lineMode > 4) return QXTL_STATUS_ERROR_INVALID_ARG;
    Scratch &s = ScratchOf(pCtx);
    std::memset(&s, 0, sizeof s);
    s.lineMode = in.lineMode;
    s.capRetest = in.capRetest;
    const BrixTestHeap *h = pCtx->pHeap;
    // The tip-ring AC reading balances the leads' sense paths of a device
    // not calibrated.
    s.diffGainCorr =
        QxReadCalFlagWrapper(pCtx)
            ? 0.0f
            : static_cast<float>(
                  (static_cast<double>(h->vScaleA) / static_cast<double>(h->vScaleB) - 1.0) *
                  32768.0);
    s.diffGainCorr2 = 0.0f;
    Results &w = s.work;
    w.vTip_dc = w.vRing_dc = w.vDiff_dc = QXTL_VOLTAGE_NOT_MEASURED;
    w.vTip_ac = w.vRing_ac = w.vDiff_ac = QXTL_VOLTAGE_NOT_MEASURED;
    w.ctg = w.crg = w.ctr = QXTL_CAP_NA;
    w.rtg = w.rrg = w.rtr = w.rrt = kNotMeasured;
    s.tipCodeLimit = s.ringCodeLimit = kCodeLimit;
    s.state = kPrepared;
    pCtx->pHeap->thermalFaultDelivery = 1;
    return StartAtTopLevel(pCtx, ReadFoundLineState(pCtx, QXTL_STATUS_RUNNING, &s.foundLineState),
                           QXTL_TID_MULTI_TEST);
}

QxtlStatusType QxtlMultiTestHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    FrameRun frame(kFrame, pCtx, pArg, s.state, &s.work.failedStepStatus,
                   &s.work.thermalFaultDetected);

    const NestedStep step = kChildren.ForwardTaking(
        pCtx, pArg, s.child, [&](uint32_t which) { TakeChild(pCtx, s, which); },
        [&](uint32_t which) { KeepChildError(pCtx, s, which); });
    if (step.Returns()) return step.Status();
    QxtlStatusType st = QXTL_STATUS_RUNNING;
    if (step.NoChild()) {
        if (ThermalFaultHere(pCtx, s, pArg, &st)) return st;
        // A refused step of the test's own ends the test (a conclude's
        // answer in the capacitance phase's conclusion is judged there).
        if (s.state != kCapConclude && s.state != kCapConcludeAgain)
            (void)frame.KeepsRefusedStep(kAccepted);
    }
    for (;;) {
        bool atOnce = false;
        st = RunState(pCtx, pArg, s, frame, &atOnce);
        if (!atOnce || st != QXTL_STATUS_RUNNING) return st;
    }
}

}  // extern "C"
