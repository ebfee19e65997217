// Test 10, the GR-909 suite: in one pass the foreign and hazardous DC and
// AC potentials of tip and ring, the resistances to ground and between the
// wires, a receiver off hook and the ringer load, each judged against the
// standard's limits; the first check that fails ends the suite with its
// verdict. It drives the device steps itself and solves the resistance step
// with its own arithmetic.
//
// Channel mask 1 has bit 0x10 set while the voltages are read. The change
// is recorded (RESTORE_CH_MASK1) so that an error or an abort in between
// puts the register back. Every step's status but success, a voltage
// reading beyond the sense range (QX_TEST_STATUS_VOUT_OOR) among them, ends
// the suite with that status as its error.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "linetest/brix_diagnostics.h"
#include "open_voltage_block.h"
#include "resistance_rules.h"
#include "test_frame.h"

using namespace brix;

namespace {

enum : uint16_t {
    kLoopCond = 0,
    kSetBatteries = 1,
    kSenseGain = 2,
    kHBatAdj = 3,
    kDriveSt = 4,
    kIntrTest = 5,
    kDcParams = 6,
    kResistanceFirst = 7,
    kChMaskRead = 8,
    kChMaskWrite = 9,
    kTipAc = 10,
    kRingAc = 11,
    kTipDc = 12,
    kRingDc = 13,
    kVoltages = 14,
    kResistance = 15,
    kLoopMinus4 = 16,  // the loop measured at +4 mA, -4 mA next
    kLoopMinus25 = 17,
    kLoopPlus25 = 18,
    kOffHook = 19,
    kRinger = 20,
    kThermalFault = 21,
    kThermalConcluded = 22,
    kDone = 23,
};

constexpr float kScale15 = 1.0f / 32768.0f;  // 2^-15

struct Scratch {
    uint16_t state;
    uint16_t driveState;
    QxTest3EleResArgsType resArgs;
    uint32_t resRaw[4];
    uint16_t chMask1Saved;
    int16_t batteryCodes[3];  // low, high, positive battery of the loop conditions
    int16_t hBatAdj;
    int16_t dcParamWord2;
    int16_t vTipDcCode, vRingDcCode;
    uint16_t vTipAcCode, vRingAcCode;
    uint8_t loopResult[4][8];
    float vFeedOffset, vTestLevel;
    float rtg, rrg, rtr, rParallel;
    uint8_t resistanceFirst;
};

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }
QxtlGr909AllResultsType &ResultsOf(BrixTestContext *ctx) {
    return TestResults<QxtlGr909AllResultsType>(ctx->pResults);
}

// The suite writes its two result fields where the caller reads them.
constexpr TestFrame kFrame = FrameOf(QXTL_TID_GR909_ALL, ResultsInPlace, kDone);

int32_t Magnitude(int16_t x) { return std::abs(static_cast<int32_t>(x)); }
int16_t CodeAt(const Scratch &s, unsigned half) {
    return static_cast<int16_t>(half % 2 == 0 ? s.resRaw[half / 2] & 0xFFFFu
                                              : s.resRaw[half / 2] >> 16);
}

// The drive of the resistance step: the device's centre (vFeedOffset) and
// the level about it (vTestLevel), from DC parameter word 2, the high
// battery and its adjustment; the level codes of the step's record.
void Gr909ComputeTestLevel(BrixTestContext *ctx, Scratch &s) {
    const int16_t vbhCode = s.batteryCodes[1];
    const float half = static_cast<float>(s.dcParamWord2 * 0.5);
    const int32_t sum = static_cast<int32_t>(vbhCode) + s.hBatAdj;
    const float c = static_cast<float>(static_cast<double>(half) + sum * 200.0 / 300.0);
    s.vFeedOffset = static_cast<float>(static_cast<double>(c) * 150.0 / 32768.0);
    const float vBat = vbhCode * ctx->pHeap->vScaleBat * kScale15;
    s.vTestLevel = -MinTestHr(3.0f, -vBat) - s.vFeedOffset;
    const int16_t level = ConvertFloatToInt16(
        static_cast<float>(static_cast<double>(s.vTestLevel) * 32768.0 / 150.0));
    s.resArgs = {1, 0, level, static_cast<int16_t>(2 * level), {132, 600}};
}

// A current the device is to force: amperes of 0.07 full scale.
int16_t LoopCurrentCode(double amperes) {
    return ConvertFloatToInt16(static_cast<float>(amperes * 32768.0 / 0.07));
}

QxtlStatusType SendLoop(BrixTestContext *ctx, double amperes) {
    return SendDcRloop(ctx, {1, 0, LoopCurrentCode(amperes), {32, 100}});
}

// An early verdict: the check's bit, the suite failed, the test mode
// concluded at once; the conclusion's completion ends the suite DONE.
QxtlStatusType EarlyVerdict(BrixTestContext *ctx, Scratch &s, uint16_t bits,
                            bool thermalDeliveryOff) {
    QxtlGr909AllResultsType &r = ResultsOf(ctx);
    r.fltMask = static_cast<uint16_t>(r.fltMask | bits);
    r.gr909AllTestPassed = 0;
    if (thermalDeliveryOff) ctx->pHeap->thermalFaultDelivery = 0;
    s.state = kDone;
    const QxtlStatusType st = QxTestLineWrapper(ctx, QX_TEST_ID_CONCLUDE, testConcludeParams);
    return st == QXTL_STATUS_RUNNING ? QxtlStatusType{QXTL_STATUS_RESULTS_AVAILABLE} : st;
}

// Batteries forced to the measured codes, the drive computed, the
// resistance step sent.
QxtlStatusType StartResistance(BrixTestContext *ctx, Scratch &s) {
    const QxtlStatusType st = QxSetBatteriesWrapper(ctx, QX_BATT_MODE_EN, s.batteryCodes);
    if (st != QXTL_STATUS_RUNNING) return st;
    Gr909ComputeTestLevel(ctx, s);
    return Send3EleRes(ctx, s.resArgs);
}

// The resistance step's codes kept, the batteries released.
QxtlStatusType TakeResistanceCodes(BrixTestContext *ctx, Scratch &s, const TestEventArg *arg) {
    std::memcpy(s.resRaw, AnswerData(arg) + 8, sizeof s.resRaw);
    return QxSetBatteriesWrapper(ctx, QX_BATT_MODE_DIS, s.batteryCodes);
}

// The voltage checks: the bits of those that failed.
uint16_t VoltageFaults(const BrixTestContext *ctx, const Scratch &s) {
    const BrixTestHeap *h = ctx->pHeap;
    const float vTipDc = s.vTipDcCode * h->vScaleA * kScale15;
    const float vRingDc = s.vRingDcCode * h->vScaleB * kScale15;
    const float vTipAc = s.vTipAcCode * h->vScaleA * kScale15;
    const float vRingAc = s.vRingAcCode * h->vScaleB * kScale15;
    const auto beyond = [](float v, float limit) { return v > limit || v < -limit; };
    uint16_t bits = 0;
    if (beyond(vTipDc, 135.0f) || beyond(vRingDc, 135.0f))
        bits |= QXTL_GR909_ALL_LINE_VDC_HEMF_FAILED;
    if (vTipAc > 50.0f || vRingAc > 50.0f) bits |= QXTL_GR909_ALL_LINE_VAC_HEMF_FAILED;
    if (beyond(vTipDc, 6.0f) || beyond(vRingDc, 6.0f)) bits |= QXTL_GR909_ALL_LINE_VDC_FEMF_FAILED;
    if (vTipAc > 10.0f || vRingAc > 10.0f) bits |= QXTL_GR909_ALL_LINE_VAC_FEMF_FAILED;
    return bits;
}

// Solves the three resistances from the step's six codes (A and B the
// lead currents of the tip-ring drive, C and D of both leads at the centre
// less the level, E and F at the centre plus it).
void SolveResistances(const BrixTestContext *ctx, Scratch &s) {
    const int16_t A = CodeAt(s, 0), B = CodeAt(s, 1), C = CodeAt(s, 2), D = CodeAt(s, 3),
                  E = CodeAt(s, 4), F = CodeAt(s, 5);
    const auto within = [](int16_t x) { return Magnitude(x) <= 29490; };
    const auto saturated = [](int16_t x) { return Magnitude(x) > 29491; };
    if (within(C) && within(D) && within(E) && within(F) &&
        (Magnitude(A) > 26214 || Magnitude(B) > 26214))
        s.rtr = kHardFault;
    if (saturated(C) || saturated(E)) {
        s.rtg = kHardFault;
        return;
    }
    if (saturated(D) || saturated(F)) {
        s.rrg = kHardFault;
        return;
    }

    const float d = s.vFeedOffset, g = s.vTestLevel;
    const float k = static_cast<float>(static_cast<double>(d + g) * 0.5 / static_cast<double>(g));
    const float t0 = static_cast<float>(E) - static_cast<float>(E - C) * k;
    const float r0 = static_cast<float>(F) - static_cast<float>(F - D) * k;
    const auto current = [](int16_t code, float zero) {
        return static_cast<float>((static_cast<double>(code) - static_cast<double>(zero)) * 0.1 /
                                  32768.0);
    };
    const float iA = current(A, t0), iC = current(C, t0), iE = current(E, t0);
    const float iB = current(B, r0), iD = current(D, r0), iF = current(F, r0);
    const float rf = ctx->pHeap->rFeedTotal;
    const float rs = SeriesResistance(ctx->pTopology);
    const auto voltage = [&](float drive, float i) { return (drive - rf * i) - rs * i; };
    const float low = d - g, high = d + g;
    const float vtC = voltage(low, iC), vtE = voltage(high, iE);
    const float vrD = voltage(low, iD), vrF = voltage(high, iF);
    const float vA = voltage(high, iA), vB = voltage(low, iB);

    const float rTg = iC == iE ? FLT_MAX : (vtC - vtE) / (iC - iE);
    const float rRg = iD == iF ? FLT_MAX : (vrD - vrF) / (iD - iF);
    if (!IsHardFault(s.rtr)) {
        if (iA == iE) {
            s.rtr = FLT_MAX;
        } else {
            const float n = rTg == FLT_MAX ? iA - iE : (iA - iE) - (vA - vtE) / rTg;
            s.rtr = ((vA - vB) - (vtE - vrF)) / n;
        }
    }
    const BrixCalCoeffs &cal = *ctx->pCalCoeffs;
    s.rtg = static_cast<float>(
        1.0 / (1.0 / static_cast<double>(rTg) - 1.0 / static_cast<double>(cal.rTip)));
    s.rrg = static_cast<float>(
        1.0 / (1.0 / static_cast<double>(rRg) - 1.0 / static_cast<double>(cal.rRing)));
    if (IsHardFault(s.rtr) && s.rtg != FLT_MAX && s.rrg != FLT_MAX)
        s.rParallel = s.rtg * s.rrg / (s.rtg + s.rrg);
}

// A value that is no hard fault and lies outside 0 to 4 Mohm (the
// not-measured marker among them) is an open.
void ClampOpen(Scratch &s) {
    const auto clamp = [](float &r) {
        if (!IsHardFault(r) && (r < 0.0f || r > 4000000.0f)) r = FLT_MAX;
    };
    clamp(s.rtg);
    clamp(s.rrg);
    clamp(s.rtr);
    if (IsHardFault(s.rtr) && (s.rParallel < 0.0f || s.rParallel > 4000000.0f))
        s.rParallel = FLT_MAX;
}

bool AnyBelow150k(const Scratch &s) {
    return s.rtr < 150000.0f || s.rtg < 150000.0f || s.rrg < 150000.0f;
}

QxtlStatusType EvaluateResistance(BrixTestContext *ctx, Scratch &s) {
    SolveResistances(ctx, s);
    ClampOpen(s);
    const bool noHardFault = !IsHardFault(s.rtr) && !IsHardFault(s.rtg) && !IsHardFault(s.rrg);
    const bool offHook =
        (noHardFault && s.rtr < 3000.0f && s.rtg > 150000.0f && s.rrg > 150000.0f) ||
        (IsHardFault(s.rtr) && !IsHardFault(s.rParallel) && s.rParallel > 75000.0f);
    if (offHook) {
        s.state = kLoopMinus4;
        return SendLoop(ctx, 0.004);
    }
    if (AnyBelow150k(s)) return EarlyVerdict(ctx, s, QXTL_GR909_ALL_RES_FLT_FAILED, false);
    s.state = kRinger;
    return SendAltRen(ctx, {479, s.resArgs.level1});
}

// The loop at 4 mA and at 25 mA, each both ways: a receiver off hook is
// not linear.
QxtlStatusType EvaluateOffHook(BrixTestContext *ctx, Scratch &s) {
    const float scale = ctx->pHeap->vScaleDiff;
    const auto volts = [&](unsigned entry) {
        int16_t code;
        std::memcpy(&code, s.loopResult[entry], sizeof code);
        return code * scale * kScale15;
    };
    const bool saturated = s.loopResult[2][4] != 0 || s.loopResult[3][4] != 0;
    if (!saturated) {
        const float vP4 = volts(0), vM4 = volts(1), vM25 = volts(2), vP25 = volts(3);
        const float rl = static_cast<float>(static_cast<double>(vP4 - vM4) / 0.008);
        const float rh = static_cast<float>(static_cast<double>(vP25 - vM25) / 0.05);
        const double rs = SeriesResistance(ctx->pTopology);
        // The device's 25 kohm shunt and both leads' series paths come out.
        const auto corrected = [&](float r) {
            return static_cast<float>(1.0 / (1.0 / static_cast<double>(r) - 0.00004) - 2.0 * rs);
        };
        const float rlc = corrected(rl), rhc = corrected(rh);
        const float spread = std::fabs(rhc - rlc) * 100.0f / (rlc < rhc ? rlc : rhc);
        if (spread > 8.0f && rlc > 150.0f)
            return EarlyVerdict(ctx, s, QXTL_GR909_ALL_ROH_FAILED, true);
    }
    if (AnyBelow150k(s)) return EarlyVerdict(ctx, s, QXTL_GR909_ALL_RES_FLT_FAILED, true);
    ctx->pHeap->thermalFaultDelivery = 0;
    s.state = kDone;
    return QxTestLineWrapper(ctx, QX_TEST_ID_CONCLUDE, testConcludeParams);
}

// The charge the loop takes in the ringer step, over the pulse: the load
// in nF.
QxtlStatusType EvaluateRinger(BrixTestContext *ctx, Scratch &s, const TestEventArg *arg) {
    const int16_t first = ResultI16(arg, QX_TEST_ALT_REN_FIRST_OFFSET);
    const int16_t second = ResultI16(arg, QX_TEST_ALT_REN_SECOND_OFFSET);
    const float q = static_cast<float>(first - second) * ctx->pHeap->iScaleImt * kScale15 * 480.0f;
    const float farads = static_cast<float>(static_cast<double>(q) / 8000.0 /
                                            (2.0 * static_cast<double>(s.vTestLevel)));
    const float nF = farads * 1e9f;
    QxtlGr909AllResultsType &r = ResultsOf(ctx);
    if (nF < 320.0f || nF > 8000.0f) {
        r.fltMask = static_cast<uint16_t>(r.fltMask | QXTL_GR909_ALL_RINGERS_FAILED);
        r.gr909AllTestPassed = 0;
    } else {
        r.gr909AllTestPassed = 1;
        r.fltMask = 0;
    }
    ctx->pHeap->thermalFaultDelivery = 0;
    s.state = kDone;
    return QxTestLineWrapper(ctx, QX_TEST_ID_CONCLUDE, testConcludeParams);
}

}  // namespace

namespace brix {

RestoreSources Gr909AllSavedValues(BrixTestContext *ctx) {
    RestoreSources src;
    src.chMask1 = &ScratchOf(ctx).chMask1Saved;
    return src;
}

}  // namespace brix

extern "C" {

QxtlStatusType QxtlGr909AllInit(BrixTestContext *pCtx) {
    Scratch &s = ScratchOf(pCtx);
    std::memset(&s, 0, sizeof s);
    s.rtg = s.rrg = s.rtr = s.rParallel = kNotMeasured;
    uint32_t lineState = 0;
    QxtlStatusType st = QxGetLineStateWrapper(pCtx, &lineState);
    if (st != QXTL_STATUS_RUNNING) return st;
    if (lineState == QX_LINE_RINGING || lineState == QX_LINE_RINGING_POLREV)
        return QXTL_STATUS_ERROR_RESOURCE_NA;
    if ((st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL)) != QXTL_STATUS_RUNNING) return st;
    s.state = kLoopCond;
    pCtx->pHeap->thermalFaultDelivery = 1;
    return StartAtTopLevel(pCtx, QXTL_STATUS_RUNNING, QXTL_TID_GR909_ALL);
}

QxtlStatusType QxtlGr909AllHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    BrixTestHeap *heap = pCtx->pHeap;
    FrameRun frame(kFrame, pCtx, pArg, s.state);
    QxtlStatusType st = QXTL_STATUS_RUNNING;

    if (const ThermalFault thermal = ThermalFaultOf(pArg); thermal != ThermalFault::kNone) {
        // The conclusion starts with the next event.
        if (thermal == ThermalFault::kRaised) s.state = kThermalFault;
        return QXTL_STATUS_RUNNING;
    }
    if (CompletionStopsHere(heap, pArg, &st)) return st;
    if (IsStepCompletion(pArg) && CompletionStatus(pArg) != QX_TEST_STATUS_SUCCESS)
        return TestStepError(pCtx, CompletionStatus(pArg), 0);

    QxtlGr909AllResultsType &r = ResultsOf(pCtx);
    for (;;) {
        switch (s.state) {
            case kLoopCond:
                s.state = kSetBatteries;
                return QxGetLoopCondWrapper(pCtx);
            case kSetBatteries:
                if (AnswerData(pArg) == nullptr) return QXTL_STATUS_RUNNING;
                std::memcpy(s.batteryCodes, AnswerData(pArg) + 8, sizeof s.batteryCodes);
                s.state = kSenseGain;
                return SendSetBatteries(pCtx, QX_BATT_MODE_DIS, QX_BS_HIGH);
            case kSenseGain:
                s.state = kHBatAdj;
                return SendSenseGain(pCtx, QXBRIX_SENSE_GAIN_0dB_GAIN);
            case kHBatAdj:
                s.state = kDriveSt;
                return ReadHBatAdjWrapper(pCtx);
            case kDriveSt:
                s.hBatAdj = static_cast<int16_t>(ResultWordBE(pArg, 0));
                s.state = kIntrTest;
                return ReadDriveStWrapper(pCtx);
            case kIntrTest:
                s.driveState = ResultWordBE(pArg, 0) & 0xFu;
                s.state = kDcParams;
                if (s.driveState == 8) return ReadIntrTestWrapper(pCtx);
                continue;
            case kDcParams: {
                const uint16_t bits = s.driveState == 8 ? ResultWordBE(pArg, 5) & 3u : 0;
                r.gr909AllTestPassed = 1;
                r.fltMask = 0;
                s.resistanceFirst =
                    !IsOneOf(s.driveState, {0, 1, 4}) && (s.driveState != 8 || bits == 3);
                s.state = s.resistanceFirst ? kResistanceFirst : kChMaskRead;
                return ReadDCParamsWrapper(pCtx);
            }
            case kResistanceFirst:
                s.dcParamWord2 = DcParamCode(pArg);
                s.state = kChMaskRead;
                return StartResistance(pCtx, s);
            case kChMaskRead:
                if (s.resistanceFirst) {
                    if ((st = TakeResistanceCodes(pCtx, s, pArg)) != QXTL_STATUS_RUNNING) return st;
                } else {
                    s.dcParamWord2 = DcParamCode(pArg);
                }
                s.state = kChMaskWrite;
                return ReadChMask1Wrapper(pCtx);
            case kChMaskWrite:
                s.state = kTipAc;
                return SaveAndSetChMask(pCtx, pArg, &s.chMask1Saved);
            case kTipAc:
                s.state = kRingAc;
                return SendOpenVac(pCtx, QX_TEST_TIP, 132, 400);
            case kRingAc:
                s.vTipAcCode = ResultU16(pArg, QX_TEST_OPEN_VAC_CODE_OFFSET);
                s.state = kTipDc;
                return SendOpenVac(pCtx, QX_TEST_RING, 132, 0);
            case kTipDc:
                s.vRingAcCode = ResultU16(pArg, QX_TEST_OPEN_VAC_CODE_OFFSET);
                s.state = kRingDc;
                return SendOpenVdc(pCtx, QX_TEST_TIP, 132, 0);
            case kRingDc:
                s.vTipDcCode = ResultI16(pArg, QX_TEST_OPEN_VDC_CODE_OFFSET);
                s.state = kVoltages;
                return SendOpenVdc(pCtx, QX_TEST_RING, 132, 0);
            case kVoltages: {
                s.vRingDcCode = ResultI16(pArg, QX_TEST_OPEN_VDC_CODE_OFFSET);
                // The register goes back without waiting for the write; a
                // write that cannot be sent stays recorded.
                (void)RestoreChMask(pCtx, s.chMask1Saved);
                if (const uint16_t bits = VoltageFaults(pCtx, s); bits != 0)
                    return EarlyVerdict(pCtx, s, bits, false);
                if (s.resistanceFirst) return EvaluateResistance(pCtx, s);
                s.state = kResistance;
                return StartResistance(pCtx, s);
            }
            case kResistance:
                if ((st = TakeResistanceCodes(pCtx, s, pArg)) != QXTL_STATUS_RUNNING) return st;
                return EvaluateResistance(pCtx, s);
            case kLoopMinus4:
            case kLoopMinus25:
            case kLoopPlus25:
            case kOffHook: {
                // The DC loop measurements at +4, -4, -25 and +25 mA, in
                // that order.
                static constexpr double kNext[] = {-0.004, -0.025, 0.025};
                const unsigned entry = static_cast<unsigned>(s.state - kLoopMinus4);
                std::memcpy(s.loopResult[entry], AnswerData(pArg) + 8, 8);
                if (s.state == kOffHook) return EvaluateOffHook(pCtx, s);
                s.state = static_cast<uint16_t>(s.state + 1);
                return SendLoop(pCtx, kNext[entry]);
            }
            case kRinger:
                return EvaluateRinger(pCtx, s, pArg);
            case kThermalFault:
                heap->thermalFaultDelivery = 0;
                s.state = kThermalConcluded;
                return QxTestLineWrapper(pCtx, QX_TEST_ID_CONCLUDE, testConcludeParams);
            case kThermalConcluded:
                if (!IsConcludeCompletion(pArg)) return QXTL_STATUS_RUNNING;
                return TestStepError(pCtx, QX_TEST_STATUS_ABORTED, 1);
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
