// The GR-909 line qualification: the leads' foreign AC and DC voltages,
// then the three insulation resistances (the three-element resistance
// solver at normal gain, written out as this test applies it), then either
// the loop's resistance at 4 and 25 mA (a receiver off hook is not linear)
// or the ringer load from the charge of a step between the leads. The first
// stage that fails concludes the test with the abort flag; the results are
// final once the conclude is started, which the handler reports with
// QXTL_STATUS_RESULTS_AVAILABLE. Single precision unless marked double.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "conclude_status.h"
#include "three_element.h"

namespace arno {

namespace {

enum State : uint32_t {
    kPrepared = 0,
    kLoopCond = 1,
    kResistances = 2,
    kTipAc = 3,
    kRingAc = 4,
    kTipDc = 5,
    kRingDc = 6,
    kLateResistances = 7,
    kLoop4 = 8,
    kLoopMinus4 = 9,
    kLoop25 = 10,
    kLoopMinus25 = 11,
    kRinger = 12,
    kConcluded = 13
};

constexpr uint16_t kIntegrationSamples = 134;
constexpr uint16_t kRingerSamples = 480;  // 60 ms
constexpr float kRingerSeconds = 480.0f / 8000.0f;

struct Gr909Scratch {
    uint32_t lineStateFound;
    ThreeElementArgs args;
    uint16_t spare0;
    uint32_t raw[4];  // words 2 to 5 of the three-element step
    float vBat, vMid, vD;
    float rtg, rrg, rtr, rGnd;
    float cleared[4];  // cleared before each resistance computation
    uint16_t ringerSamples;
    int16_t tipDc, ringDc;
    uint16_t tipAc, ringAc;
    uint16_t spare1;
    uint32_t loop[4][2];  // words 2 and 3 of the DC loop steps, +4, -4, +25, -25 mA
};
static_assert(sizeof(Gr909Scratch) == 120, "GR-909 scratch");

using Results = QxtlArnoGr909AllResultsType;

Gr909Scratch &Scratch(ArnoTestContext *ctx) { return TestScratch<Gr909Scratch>(ctx->heap); }

int16_t Lo(uint32_t w) { return static_cast<int16_t>(w & 0xFFFFu); }
int16_t Hi(uint32_t w) { return static_cast<int16_t>(w >> 16); }
uint32_t Word(const TestEventArg *arg, unsigned n) {
    return testcore::ResultWord(arg->pResultData, n);
}

bool IsHardFault(float r) {
    uint32_t bits;
    std::memcpy(&bits, &r, sizeof bits);
    return bits == QXTL_HARD_FAULT_BITS;
}

float Quotient(float num, float den) { return den == 0.0f ? FLT_MAX : num / den; }

// A value truncated toward zero to a 16-bit code (held to the code's range).
int16_t Truncated16(float x) {
    if (!(x > -32768.0f)) return x != x ? 0 : -32768;
    if (x > 32767.0f) return 32767;
    return static_cast<int16_t>(x);
}

bool SkipsResistanceFirst(const Gr909Scratch &s) {
    return s.lineStateFound == QX_LINE_DISCONNECT || s.lineStateFound == QX_LINE_TIP_OPEN;
}

QxtlStatusType Go(ArnoTestContext *ctx, uint32_t next, QxtlStatusType status) {
    ctx->state = next;
    return status;
}

QxtlStatusType StartResistances(ArnoTestContext *ctx, uint32_t next) {
    return Go(ctx, next, QxTestLineWrapper(ctx, QX_TEST_ID_3ELE_RES, &Scratch(ctx).args));
}

QxtlStatusType StartLead(ArnoTestContext *ctx, uint32_t step, uint16_t settling, uint32_t lead,
                         uint32_t next) {
    struct {
        uint8_t first, spare0;
        uint16_t integration, settling, spare1;
        uint32_t lead;
    } a{0, 0, kIntegrationSamples, settling, 0, lead};
    static_assert(sizeof a == 12, "the lead voltage step's record is 12 bytes");
    return Go(ctx, next, QxTestLineWrapper(ctx, step, &a));
}

// The conclude, with the abort flag when the line failed; the results are
// final from here on.
QxtlStatusType Conclude(ArnoTestContext *ctx, uint16_t faults) {
    Results &r = TestResults<Results>(ctx->results);
    r.gr909AllTestPassed = faults == 0 ? 1 : 0;
    r.spare = 0;
    r.fltMask = faults;
    uint8_t args[4] = {static_cast<uint8_t>(faults != 0 ? 1 : 0), 0, 0, 0};
    ctx->state = kConcluded;
    const QxtlStatusType s = QxTestLineWrapper(ctx, QX_TEST_ID_CONCLUDE, args);
    return s == QXTL_STATUS_RUNNING ? QxtlStatusType{QXTL_STATUS_RESULTS_AVAILABLE} : s;
}

// The battery from the loop conditions, the drive about the mid voltage
// that the headroom leaves, and the three-element step's drive codes.
void TakeBattery(ArnoTestContext *ctx, const TestEventArg *arg) {
    Gr909Scratch &s = Scratch(ctx);
    const ArnoCalCoeffs &cal = *ctx->cal;
    const uint32_t w = Word(arg, 2);
    const int16_t low = Lo(w) < Hi(w) ? Lo(w) : Hi(w);
    s.vBat = float(low) * 99.2f / 32768.0f;
    s.vMid = ctx->heap->k[0] + 0.5f * s.vBat;
    s.vD = -MinTestHr(s.vBat) - s.vMid;
    s.args = ThreeElementArgs{};
    s.args.reference = 1;
    s.args.commonMode = ConvertFloatToInt16(s.vD / cal.vCMGain * 32768.0f / 45.9f);
    s.args.differential =
        ConvertFloatToInt16((s.vD * 32768.0f / 76.5f - float(cal.vDiffOffset)) / cal.vDiffGain);
    s.args.integration = kIntegrationSamples;
    s.args.settling = 480;
}

// The fault bits of the leads' foreign voltages (the limits themselves
// pass).
uint16_t VoltageFaults(ArnoTestContext *ctx) {
    const Gr909Scratch &s = Scratch(ctx);
    const ArnoCalCoeffs &cal = *ctx->cal;
    const float *k = ctx->heap->k;
    const float vTipDc = float(s.tipDc) * k[14] / 32768.0f;
    const float vRingDc = float(s.ringDc) * k[15] / 32768.0f;
    const float tipScale = (cal.calibrated != 0 ? k[16] : k[14]) / 32768.0f;
    const float ringScale = (cal.calibrated != 0 ? k[16] : k[15]) / 32768.0f;
    const float vTipAc = float(s.tipAc) * tipScale * cal.aLinGain;
    const float vRingAc = float(s.ringAc) * ringScale * cal.bLinGain;
    const float dc = std::fmax(std::fabs(vTipDc), std::fabs(vRingDc));
    const float ac = std::fmax(vTipAc, vRingAc);
    uint16_t faults = 0;
    if (dc > 135.0f) faults |= QXTL_GR909_ALL_LINE_VDC_HEMF_FAILED;
    if (ac > 50.0f) faults |= QXTL_GR909_ALL_LINE_VAC_HEMF_FAILED;
    if (dc > 6.0f) faults |= QXTL_GR909_ALL_LINE_VDC_FEMF_FAILED;
    if (ac > 10.0f) faults |= QXTL_GR909_ALL_LINE_VAC_FEMF_FAILED;
    return faults;
}

// rtg, rrg, rtr and rGnd from the kept three-element result.
void SolveResistances(ArnoTestContext *ctx) {
    Gr909Scratch &s = Scratch(ctx);
    const ArnoCalCoeffs &cal = *ctx->cal;
    const float *k = ctx->heap->k;
    for (float &c : s.cleared) c = 0.0f;
    const int ta = Lo(s.raw[0]), ra = Hi(s.raw[0]);
    const int tb = Lo(s.raw[1]), rb = Hi(s.raw[1]);
    const int tc = Lo(s.raw[2]), rc = Hi(s.raw[2]);
    const int vx = Lo(s.raw[3]);
    const float t1 = 0.056f / k[7] * 32768.0f;
    const float t2 = 0.075f / k[6] * 32768.0f;
    const auto above = [t1](int code) { return float(std::abs(code)) > t1; };

    // A lead shorted hard to ground saturates the common-mode conditions.
    if (above(tb + rb) || above(tc + rc)) {
        s.rtg = s.rrg = s.rtr = s.rGnd = 0.0f;
        if (above(tb) || above(tc)) {
            s.rtg = QXTL_HARD_FAULT;
        } else if (above(rb) || above(rc)) {
            s.rrg = QXTL_HARD_FAULT;
        } else {
            const auto at = [t1](int code) { return float(std::abs(code)) == t1; };
            if (!at(tb) && !at(tc) && !at(rb) && !at(rc)) s.rtg = s.rrg = QXTL_HARD_FAULT;
        }
        return;
    }
    // Ground mode: the leads shorted together, both seen to ground.
    const bool g = std::fabs(float(ta - ra) / 2.0f) > t2 && float(std::abs(tb + rb)) < t1 &&
                   float(std::abs(tc + rc)) < t1;

    // The codes extrapolated to no drive at all.
    const float kx = (s.vMid + s.vD) * 0.5f / s.vD;
    const int t0 = Truncated16(float(tc) - float(tc - tb) * kx);
    const int u0 = Truncated16(float(rc) - float(rc - rb) * kx);
    float iT1 = RealTipCurrent(float(ta - t0), float(ra - u0), ctx);
    float iT2 = RealTipCurrent(float(tb - t0), float(rb - u0), ctx);
    float iT3 = RealTipCurrent(float(tc - t0), float(rc - u0), ctx);
    float iR1 = RealRingCurrent(float(ta - t0), float(ra - u0), ctx);
    float iR2 = RealRingCurrent(float(tb - t0), float(rb - u0), ctx);
    float iR3 = RealRingCurrent(float(tc - t0), float(rc - u0), ctx);

    const float vB = float(cal.vDiffDrift) * 153.0f * s.vD / (cal.vTestCal * 32768.0f);
    const float vK = float(cal.vCMOffset) * 45.9f / 32768.0f;
    const float vC = float(cal.vDiffCmOffset) * 153.0f / 32768.0f;
    const float p = vC / 2.0f + vB / 4.0f;
    const float m = vC / 2.0f - vB / 4.0f;
    const float sum = s.vMid + s.vD;
    const float n = sum + vK;
    const float q = (s.vMid - s.vD) + vK;
    const float v1 = n + m - k[11] * iT3 - k[12] * iR3;
    const float v2 = q + p - k[11] * iT2 - k[12] * iR2;
    const float v3 = n - m - k[12] * iT3 - k[11] * iR3;
    const float v4 = q - p - k[12] * iT2 - k[11] * iR2;
    const float v5 = sum - k[11] * iT1 - k[12] * iR1;
    const float v6 = -float(vx - cal.vABOffset) * 153.0f / 32768.0f * cal.vABGain;

    float d = iT3 - iT1;
    float r3 = d == 0.0f ? FLT_MAX : g ? QXTL_HARD_FAULT : v6 / d;
    // The leakage of the drive's offsets through the tip-ring resistance.
    if (r3 != FLT_MAX && !g) {
        const float x = 1.0f / (k[10] + r3);
        const float y1 = x * (vC + vB / 2.0f);
        const float y2 = x * (vC - vB / 2.0f);
        iT3 -= y2;
        iR3 += y2;
        iT2 -= y1;
        iR2 += y1;
    }
    const float r1 = Quotient(v2 - v1, iT2 - iT3);
    const float r2 = Quotient(v4 - v3, iR2 - iR3);
    if (!g) {
        d = iT3 - iT1;
        if (d == 0.0f)
            r3 = FLT_MAX;
        else
            r3 = r1 != FLT_MAX ? v6 / ((v5 - v1) / r1 + d) : v6 / d;
        s.rtg = ClampGr909Resistance(r1, 0, ctx->termType);
        s.rrg = ClampGr909Resistance(r2, 0, ctx->termType);
        s.rtr = ClampGr909Resistance(r3, 0, ctx->termType);
        s.rGnd = 0.0f;
    } else {
        const float r4 = r1 != FLT_MAX && r2 != FLT_MAX ? r1 * r2 / (r1 + r2) : 0.0f;
        s.rtg = s.rrg = 0.0f;
        s.rtr = ClampGr909Resistance(r3, 0, ctx->termType);
        s.rGnd = ClampGr909Resistance(r4, 0, ctx->termType);
    }
}

// The device code of a DC loop test current of mA milliamperes (double up
// to the code's rounding; the offset is taken before the division by
// 1000).
int16_t LoopCurrentCode(const ArnoTestContext *ctx, double mA) {
    const ArnoCalCoeffs &cal = *ctx->cal;
    const double code = ((mA * 32768.0 / double(ctx->heap->k[9]) - double(cal.iDiffOffset)) /
                         double(cal.iDiffGain)) /
                        1000.0;
    return ConvertFloatToInt16(static_cast<float>(code));
}

constexpr double kLoopCurrents[4] = {4.0, -4.0, 25.0, -25.0};

QxtlStatusType StartLoop(ArnoTestContext *ctx, unsigned n) {
    ArnoDcRloopArgsType a{1, 0, LoopCurrentCode(ctx, kLoopCurrents[n]), kIntegrationSamples, 400};
    return Go(ctx, kLoop4 + n, QxTestLineWrapper(ctx, QX_TEST_ID_DC_RLOOP, &a));
}

QxtlStatusType StartRinger(ArnoTestContext *ctx) {
    Gr909Scratch &s = Scratch(ctx);
    s.ringerSamples = kRingerSamples;
    const float code = 2.0f * s.vD * 32768.0f / (ctx->cal->vDiffGain * 153.0f);
    ArnoAltRenArgsType a{s.ringerSamples, ConvertFloatToInt16(code)};
    return Go(ctx, kRinger, QxTestLineWrapper(ctx, QX_TEST_ID_ALT_REN, &a));
}

// Which stage the resistances lead to.
QxtlStatusType Evaluate(ArnoTestContext *ctx) {
    const Gr909Scratch &s = Scratch(ctx);
    if (s.rtr < 3000.0f && s.rtg > 150000.0f && s.rrg > 150000.0f) return StartLoop(ctx, 0);
    if (IsHardFault(s.rtr) && s.rGnd > 75000.0f) return StartLoop(ctx, 0);
    if (s.rtr >= 150000.0f && s.rtg >= 150000.0f && s.rrg >= 150000.0f && !IsHardFault(s.rtr) &&
        !IsHardFault(s.rtg) && !IsHardFault(s.rrg))
        return StartRinger(ctx);
    return Conclude(ctx, QXTL_GR909_ALL_RES_FLT_FAILED);
}

QxtlStatusType ResistanceStage(ArnoTestContext *ctx, const TestEventArg *arg) {
    Gr909Scratch &s = Scratch(ctx);
    if (arg != nullptr)
        for (unsigned n = 0; n < 4; ++n) s.raw[n] = Word(arg, n + 2);
    SolveResistances(ctx);
    return Evaluate(ctx);
}

// A receiver off hook is not linear: its loop resistance at 4 mA differs
// from the one at 25 mA by more than 8 %. A loop that shows no voltage at
// one of the currents is a short (below a code at 4 mA: 0.6 ohm), which
// the quotient of the two would take for an infinite difference.
QxtlStatusType OffHookVerdict(ArnoTestContext *ctx) {
    const Gr909Scratch &s = Scratch(ctx);
    const ArnoCalCoeffs &cal = *ctx->cal;
    float v[4];
    for (unsigned n = 0; n < 4; ++n)
        v[n] = float(Lo(s.loop[n][0]) - cal.vABOffset) * cal.vABGain * 153.0f / 32768.0f;
    const float r1 = (v[0] - v[1]) / 0.008f;
    const float r2 = (v[2] - v[3]) / 0.05f;
    if (r1 == 0.0f || r2 == 0.0f) return Conclude(ctx, QXTL_GR909_ALL_RES_FLT_FAILED);
    const float d = r2 <= r1 ? (r1 - r2) * 100.0f / r2 : (r2 - r1) * 100.0f / r1;
    return Conclude(ctx, d <= 8.0f ? QXTL_GR909_ALL_RES_FLT_FAILED : QXTL_GR909_ALL_ROH_FAILED);
}

// The ringers' capacitance (nF) from the charge of the step.
QxtlStatusType RingerVerdict(ArnoTestContext *ctx, uint32_t word) {
    const Gr909Scratch &s = Scratch(ctx);
    const ArnoCalCoeffs &cal = *ctx->cal;
    const float *k = ctx->heap->k;
    const float d = float(Lo(word) - Hi(word));
    const float mA = cal.calibrated != 0 ? k[8] * 1000.0f * d * GetGimtLin(&cal) / 32768.0f
                                         : k[6] * 1000.0f * d / 32768.0f;
    const float nF = mA * kRingerSeconds / (2.0f * s.vD) * 1000000.0f;
    return Conclude(ctx, nF >= 320.0f && nF <= 8000.0f ? 0 : QXTL_GR909_ALL_RINGERS_FAILED);
}

QxtlStatusType Step(ArnoTestContext *ctx, const TestEventArg *arg) {
    Gr909Scratch &s = Scratch(ctx);
    switch (ctx->state) {
        case kPrepared:
            return Go(ctx, kLoopCond, QxGetLoopCondWrapper(ctx));
        case kLoopCond:
            TakeBattery(ctx, arg);
            if (SkipsResistanceFirst(s))
                return StartLead(ctx, QX_TEST_ID_OPEN_VAC, 400, QX_TEST_TIP, kTipAc);
            return StartResistances(ctx, kResistances);
        case kResistances:
            for (unsigned n = 0; n < 4; ++n) s.raw[n] = Word(arg, n + 2);
            return StartLead(ctx, QX_TEST_ID_OPEN_VAC, 400, QX_TEST_TIP, kTipAc);
        case kTipAc:
            s.tipAc = static_cast<uint16_t>(Word(arg, 2) & 0xFFFFu);
            return StartLead(ctx, QX_TEST_ID_OPEN_VAC, 0, QX_TEST_RING, kRingAc);
        case kRingAc:
            s.ringAc = static_cast<uint16_t>(Word(arg, 2) & 0xFFFFu);
            return StartLead(ctx, QX_TEST_ID_OPEN_VDC, 0, QX_TEST_TIP, kTipDc);
        case kTipDc:
            s.tipDc = Lo(Word(arg, 2));
            return StartLead(ctx, QX_TEST_ID_OPEN_VDC, 0, QX_TEST_RING, kRingDc);
        case kRingDc: {
            s.ringDc = Lo(Word(arg, 2));
            const uint16_t faults = VoltageFaults(ctx);
            if (faults != 0) return Conclude(ctx, faults);
            if (SkipsResistanceFirst(s)) return StartResistances(ctx, kLateResistances);
            return ResistanceStage(ctx, nullptr);
        }
        case kLateResistances:
            return ResistanceStage(ctx, arg);
        case kLoop4:
        case kLoopMinus4:
        case kLoop25:
        case kLoopMinus25: {
            const unsigned n = ctx->state - kLoop4;
            s.loop[n][0] = Word(arg, 2);
            s.loop[n][1] = Word(arg, 3);
            return n < 3 ? StartLoop(ctx, n + 1) : OffHookVerdict(ctx);
        }
        default:  // kRinger
            return RingerVerdict(ctx, Word(arg, 2));
    }
}

}  // namespace

}  // namespace arno

using namespace arno;

extern "C" {

float ClampGr909Resistance(float value, uint8_t highGain, uint32_t termination) {
    float limit = 2.0e6f;
    if (highGain != 0)
        limit =
            termination == QX_TERM_FXS_GENERIC || termination == QX_TERM_FXS_RR ? 5.0e6f : 2.5e7f;
    return value < 0.0f || value > limit ? FLT_MAX : value;
}

QxtlStatusType QxtlGr909AllInit(ArnoTestContext *ctx) {
    uint32_t state = 0;
    QxtlStatusType s = QxGetLineStateWrapper(ctx, &state);
    if (s != QXTL_STATUS_RUNNING) return s;
    if (state == QX_LINE_RINGING || state == QX_LINE_RINGING_POLREV)
        return QXTL_STATUS_ERROR_RESOURCE_NA;
    Scratch(ctx).lineStateFound = state;
    s = QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL);
    if (s != QXTL_STATUS_RUNNING) return s;
    return QxTestLineWrapper(ctx, QX_TEST_ID_PREPARE, nullptr);
}

QxtlStatusType QxtlGr909AllHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    if (ctx->state == kConcluded) return ConcludeCompletionStatus(ctx, arg);
    QxtlStatusType status = QXTL_STATUS_RUNNING;
    if (ScreenEvent(ctx, arg, kConcluded, &status)) return status;
    // The loop conditions' answer, or else the step last started.
    const QxEvent &ev = *arg->pEvent;
    const bool expected = ctx->state == kLoopCond ? ev.eventCategory == QX_EVCAT_RESPONSE &&
                                                        ev.eventId == QX_LINE_EVID_RD_LOOP
                                                  : IsStepCompletion(ev);
    if (!expected || arg->pResultData == nullptr) return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
    return Step(ctx, arg);
}

}  // extern "C"
