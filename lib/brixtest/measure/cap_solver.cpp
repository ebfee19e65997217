// The capacitance solver of the general three-element capacitance
// measurement. The magnitude method works on RMS codes and solves each
// element from magnitudes with a fixed series-resistance model of the
// leads; the phase method works on Fourier terms, corrects the sense path
// and the board's own admittances and solves the line's three complex
// admittances from the common-mode and the differential step. Both end
// with the elements' impedances, the 60 Hz voltages the induced currents
// stand for and the accuracy flag. No device call.
#include <cfloat>
#include <cmath>

#include "cap_gen_scratch.h"
#include "resistance_rules.h"

namespace brix {

namespace {

using Scratch = Qxtl3ElementCapGenScratchType;
using Results = Qxtl3ElementCapGenResultsType;

constexpr float kCapNa = QXTL_CAP_NA;
constexpr float kInduced60Hz = 1.0007716417f;           // gain of the RMS at 60 Hz
constexpr float kInducedSquared = 2.0030877590f;        // 2 x 1.0007716417^2
constexpr float kHighGainCurrent = 0.0019798989f;       // amperes
constexpr double kBoardTipRing = 6.999758814327285e-8;  // the board's two 28.57 Mohm paths

// A negative capacitance is 0; a capacitance not available stays so.
float NotNegative(float c) { return c < 0.0f ? 0.0f : c; }

// Saturation of a lead's current code pair, as an RMS value: the magnitude
// method's RMS code, or the phase method's peak term with the induced
// current's RMS.
float CurrentLevel(const Scratch &s, float corr, float corr2, const CapCodePair &c,
                   int16_t induced) {
    if (s.usePhase != 1) return corr * c.re;
    const float re = c.re, im = c.im, ind = induced;
    const float sum = corr2 * (re * re + im * im) + kInducedSquared * (ind * ind);
    return static_cast<float>(std::sqrt(sum) / 1.4142135623730951);
}

// The tip-ring leakage: both directions in parallel, each of the board's
// 28.57 Mohm paths in parallel too; not measured without a tip-ring value.
float TipRingParallel(float rtr, float rrt) {
    if (IsNotMeasured(rtr)) return kNotMeasured;
    const auto conductance = [](float r) { return r == FLT_MAX ? 0.0 : 1.0 / r; };
    const double g =
        IsNotMeasured(rrt) ? 2.0 * conductance(rtr) : conductance(rtr) + conductance(rrt);
    return static_cast<float>(2.0 / (g + kBoardTipRing));
}

// A lead's leakage to ground with the board's sense path in parallel.
float EffectiveLeakage(float r, float board) {
    if (r == FLT_MAX || r == 0.0f) return board;
    return static_cast<float>(1.0 / (1.0 / static_cast<double>(r) + 1.0 / board));
}

float CombineTipRing(float c1, float c2) {
    if (IsCapNa(c1) && IsCapNa(c2)) return kCapNa;
    if (IsCapNa(c1)) return NotNegative(c2);
    if (IsCapNa(c2)) return NotNegative(c1);
    return NotNegative((c1 + c2) * 0.5f);
}

// The tip-ring capacitance from the differential step's lead currents.
// A lead whose differential voltage was read as 0 gives no estimate: its
// ratio of the voltage between the leads to its own is unknown.
float TipRingEstimate(const CapGenOps &ops, float i, float vab, float cLead, float k, float r,
                      float leadVoltage, bool sensed) {
    if (sensed && leadVoltage == 0.0f) return kCapNa;
    return ops.TipRingCapacitance(i, vab, cLead, k, r);
}

void MagnitudeMethod(const BrixTestContext *ctx, Scratch &s, const CapGenOps &ops, float iIndA,
                     float iIndB, float rtg, float rrg) {
    Results &r = s.results;
    const BrixCalCoeffs &cal = *ctx->pCalCoeffs;
    const BrixTopology &t = *ctx->pTopology;
    const BrixTestHeap &heap = *ctx->pHeap;
    const float corr = ops.Corr(), w = ops.Omega();
    const bool sensed = s.senseV == 1;

    // 1. Effective ground leakages, with the board's sense paths.
    const float rT = EffectiveLeakage(rtg, cal.rTip), rR = EffectiveLeakage(rrg, cal.rRing);
    // 2. Currents.
    const float i1 = static_cast<float>(ops.CurrentFromCode(s.diffIA.re));
    const float i2 = static_cast<float>(ops.CurrentFromCode(s.diffIB.re));
    const float i3 = static_cast<float>(ops.CurrentFromCode(s.cmIA.re));
    const float i4 = static_cast<float>(ops.CurrentFromCode(s.cmIB.re));
    // 3. The sense dividers' factors, and the voltage between the leads.
    const float xA = w * t.rSA * 0.25f * SenseCapacitanceA(t);
    const float xB = w * t.rSB * 0.25f * SenseCapacitanceB(t);
    const float kA = std::sqrt(1.0f + xA * xA), kB = std::sqrt(1.0f + xB * xB);
    r.vab =
        static_cast<float>(2.0 * corr * (kA + kB) / 2.0 * s.vabCode * heap.vScaleDiff / 32768.0);
    // 4. Sensed lead voltages, with the induced part taken out of the
    // common-mode ones.
    float vAd = 0.0f, vBd = 0.0f, vAc = kNotMeasured, vBc = kNotMeasured;
    if (sensed) {
        const auto lead = [&](float k, int16_t code, float scale) {
            return corr * k * code * scale / 32768.0f;
        };
        vAd = lead(kA, s.diffVA.re, heap.vScaleA);
        vBd = lead(kB, s.diffVB.re, heap.vScaleB);
        vAc = lead(kA, s.cmVA.re, heap.vScaleA);
        vBc = lead(kB, s.cmVB.re, heap.vScaleB);
        const float vAi = lead(kA, s.indVA, heap.vScaleA);
        const float vBi = lead(kB, s.indVB, heap.vScaleB);
        if (std::fabs(vAc) >= std::fabs(vAi)) vAc = std::sqrt(vAc * vAc - vAi * vAi);
        if (std::fabs(vBc) >= std::fabs(vBi)) vBc = std::sqrt(vBc * vBc - vBi * vBi);
        r.va_hh = vAc;
        r.vb_hh = vBc;
    }
    // 5. Whether all four signal currents would fit the high gain.
    if (s.gainMode == QXTL_GAIN_MODE_NORM && corr * i3 < kHighGainCurrent &&
        corr * i4 < kHighGainCurrent && corr * i1 < kHighGainCurrent &&
        corr * i2 < kHighGainCurrent)
        r.recommendHighGain = 1;
    // 6. The signal currents without the induced ones.
    const float a = ops.RemoveInducedCurrent(i3, iIndA), b = ops.RemoveInducedCurrent(i4, iIndB);
    const float c = ops.RemoveInducedCurrent(i1, iIndA), d = ops.RemoveInducedCurrent(i2, iIndB);
    // 7. Lead impedances and the series model.
    const float zT = ops.LeadImpedance(vAc, a), zR = ops.LeadImpedance(vBc, b);
    const float rSer = sensed ? ops.Rc() : ops.Rs();
    const float kT = sensed ? r.vab / vAd : 2.0f, kR = sensed ? r.vab / vBd : 2.0f;
    // 8. Ground capacitances.
    float cT = ops.LeadCapacitance(zT, rT), cR = ops.LeadCapacitance(zR, rR);
    // 9. The differential leakages.
    const float rtrp = s.rtrParallel;
    const bool noTipRingLeak = rtrp == FLT_MAX || rtrp == 0.0f;
    const auto differential = [&](float k, float lead) {
        if (noTipRingLeak) return k * lead;
        return static_cast<float>(1.0 / (1.0 / static_cast<double>(rtrp) + 1.0 / (k * lead)));
    };
    const float rT2 = differential(kT, rT), rR2 = differential(kR, rR);
    // 10. Tip-ring from either lead.
    const auto tipRing = [&](float cTip, float cRing) {
        return CombineTipRing(TipRingEstimate(ops, c, r.vab, cTip, kT, rT2, vAd, sensed),
                              TipRingEstimate(ops, d, r.vab, cRing, kR, rR2, vBd, sensed));
    };
    float ctr = tipRing(cT, cR);
    // 11. Tip-ring impedance.
    float zTr;
    if (ctr == 0.0f)
        zTr = FLT_MAX;
    else if (noTipRingLeak)
        zTr = 1.0f / (w * ctr);
    else
        zTr = 1.0f / std::sqrt((1.0f / rtrp) * (1.0f / rtrp) + (w * ctr) * (w * ctr));
    // 12. A low tip-ring impedance carries part of the common-mode
    // currents: they are corrected for it and the leads solved once more.
    if (!IsCapNa(ctr) && zTr != FLT_MAX && std::fabs(zTr) < 25.0f * rSer) {
        const float delta =
            sensed ? ((vAc - rSer * a) - (vBc - rSer * b)) / zTr : rSer * (b - a) / zTr;
        const float zT2 = zT == FLT_MAX ? FLT_MAX : ops.LeadImpedance(vAc, a - delta);
        const float zR2 = zR == FLT_MAX ? FLT_MAX : ops.LeadImpedance(vBc, b + delta);
        const float cT2 = ops.LeadCapacitance(zT2, rT), cR2 = ops.LeadCapacitance(zR2, rR);
        if (sensed) {
            cT = cT2, cR = cR2;
        } else {
            // The geometric mean of the two passes, where both are values.
            const auto mean = [](float first, float second) {
                if (second == 0.0f || IsCapNa(second) || IsCapNa(first)) return first;
                return std::sqrt(first * second);
            };
            cT = mean(cT, cT2);
            cR = mean(cR, cR2);
        }
        ctr = tipRing(cT, cR);
    }
    // 13. Without the board's own capacitances.
    const auto less = [](float cap, float board) {
        return IsCapNa(cap) ? kCapNa : NotNegative(cap - board);
    };
    r.ctg = less(cT, cal.cTEmi);
    r.crg = less(cR, cal.cREmi);
    r.ctr = less(ctr, cal.cAB + TipRingBoardCapacitance(t));
}

// The ratio rule of the phase method's resistances: one more than 100
// times another is reported open.
void RatioRule(float &x, float &y) {
    const auto finite = [](float v) { return std::isfinite(v); };
    if (x == FLT_MAX || y == FLT_MAX || !finite(x) || !finite(y)) return;
    const double dx = x, dy = y;
    if (dx >= 0.0 && std::fabs(dy) > 100.0 * dx) y = FLT_MAX;
    if (y >= 0.0f && std::fabs(dx) > 100.0 * y) x = FLT_MAX;
}

void PhaseMethod(const BrixTestContext *ctx, Scratch &s, const CapGenOps &ops, float iIndA,
                 float iIndB) {
    Results &r = s.results;
    const BrixCalCoeffs &cal = *ctx->pCalCoeffs;
    const BrixTopology &t = *ctx->pTopology;
    const float w = ops.Omega();

    // 1. Phasors.
    const auto current = [&](const CapCodePair &c) {
        return BrixComplex{ops.CurrentFromCode(c.re), ops.CurrentFromCode(c.im)};
    };
    const auto voltageA = [&](const CapCodePair &c) {
        return BrixComplex{ops.VoltageFromCodeA(c.re), ops.VoltageFromCodeA(c.im)};
    };
    const auto voltageB = [&](const CapCodePair &c) {
        return BrixComplex{ops.VoltageFromCodeB(c.re), ops.VoltageFromCodeB(c.im)};
    };
    StepPhasors cm{current(s.cmIA), current(s.cmIB), voltageA(s.cmVA), voltageB(s.cmVB)};
    StepPhasors diff{current(s.diffIA), current(s.diffIB), voltageA(s.diffVA), voltageB(s.diffVB)};
    // 2. The measured voltages' magnitudes.
    const auto magnitude = [](BrixComplex z) {
        const float re = static_cast<float>(z.re), im = static_cast<float>(z.im);
        return std::sqrt(re * re + im * im);
    };
    r.vab = magnitude(SubtractComplex(diff.vA, diff.vB));
    r.va_hh = magnitude(cm.vA);
    r.vb_hh = magnitude(cm.vB);
    // 3. Whether all four signal currents would fit the high gain.
    const auto level = [&](BrixComplex i, float ind) {
        const float m = magnitude(i);
        return static_cast<float>(std::sqrt(m * m + kInducedSquared * ind * ind) /
                                  1.4142135623730951);
    };
    if (s.gainMode == QXTL_GAIN_MODE_NORM && level(cm.iA, iIndA) < kHighGainCurrent &&
        level(cm.iB, iIndB) < kHighGainCurrent && level(diff.iA, iIndA) < kHighGainCurrent &&
        level(diff.iB, iIndB) < kHighGainCurrent)
        r.recommendHighGain = 1;
    // 4. The steps' reference phases, those of the lead-A voltages.
    const float phiC = std::atan2(static_cast<float>(cm.vA.im), static_cast<float>(cm.vA.re));
    const float phiD = std::atan2(static_cast<float>(diff.vA.im), static_cast<float>(diff.vA.re));
    // 5. The sense dividers' correction.
    const BrixComplex zA{1.0, static_cast<double>(w * t.rSA * 0.25f * SenseCapacitanceA(t))};
    const BrixComplex zB{1.0, static_cast<double>(w * t.rSB * 0.25f * SenseCapacitanceB(t))};
    cm.vA = MultiplyComplex(cm.vA, zA), diff.vA = MultiplyComplex(diff.vA, zA);
    cm.vB = MultiplyComplex(cm.vB, zB), diff.vB = MultiplyComplex(diff.vB, zB);
    // 6. Rotation onto the references.
    for (BrixComplex *z : {&cm.iA, &cm.iB, &cm.vA, &cm.vB}) *z = RotatePhasor(*z, phiC);
    for (BrixComplex *z : {&diff.iA, &diff.iB, &diff.vA, &diff.vB}) *z = RotatePhasor(*z, phiD);
    // 7 to 11. The line's admittances.
    const LineAdmittances y = SolveLineAdmittances(t, cal, w, s.vCm, s.vDiff, cm, diff);
    // 12. Capacitances.
    r.ctg = NotNegative(static_cast<float>(y.tg.im / w));
    r.crg = NotNegative(static_cast<float>(y.rg.im / w));
    r.ctr = NotNegative(static_cast<float>(y.tr.im / w - TipRingBoardCapacitance(t)));
    // 13. Resistances.
    const float limit = s.gainMode == QXTL_GAIN_MODE_HIGH ? 20000000.0f : 4000000.0f;
    const auto resistance = [&](BrixComplex adm) {
        if (adm.re == 0.0) return kNotMeasured;
        return SanitiseResistance(static_cast<float>(1.0 / adm.re), limit);
    };
    r.rtg = resistance(y.tg);
    r.rrg = resistance(y.rg);
    r.rtr = resistance(y.tr);
    // 14. The ratio rule.
    RatioRule(r.rtr, r.rtg);
    RatioRule(r.rtr, r.rrg);
    RatioRule(r.rtg, r.rrg);
}

}  // namespace

void SolveThreeElementCapacitance(BrixTestContext *ctx) {
    Scratch &s = TestScratch<Scratch>(ctx->pHeap);
    Results &r = s.results;
    const CapGenOps ops(ctx, s);
    const BrixCalCoeffs &cal = *ctx->pCalCoeffs;
    const float w = ops.Omega(), corr = ops.Corr();
    const float corr2 = s.hpCorr * s.hpCorr * s.sincCorr * s.sincCorr;
    const bool high = s.gainMode == QXTL_GAIN_MODE_HIGH;
    // Peak code limits taken as RMS values.
    const float t1 = high ? 16219.33203125f : 20853.28515625f;
    const float t2 = high ? 16219.33203125f : 18536.09765625f;
    const float rtg = r.rtg, rrg = r.rrg, rtr = r.rtr;

    // 1 to 4. Saturation stops the solver.
    if (kInduced60Hz * s.indIA > t1 || kInduced60Hz * s.indIB > t1) r.excessiveAcInduction = 1;
    float a = CurrentLevel(s, corr, corr2, s.cmIA, s.indIA);
    float b = CurrentLevel(s, corr, corr2, s.cmIB, s.indIB);
    if (a > t1 || b > t1) r.cmSaturationDetected = 1;
    a = CurrentLevel(s, corr, corr2, s.diffIA, s.indIA);
    b = CurrentLevel(s, corr, corr2, s.diffIB, s.indIB);
    if (a > t1 || b > t1 || a > t2 || b > t2) r.diffSaturationDetected = 1;
    if (r.excessiveAcInduction || r.cmSaturationDetected || r.diffSaturationDetected) return;

    // 5. The tip-ring leakage.
    s.rtrParallel = TipRingParallel(rtr, s.rrt);
    // 6. The induced currents.
    const double g = high ? 25.0 : 1.0;
    const float iIndA = static_cast<float>(s.indIA * 0.1 / (g * 32768.0));
    const float iIndB = static_cast<float>(s.indIB * 0.1 / (g * 32768.0));
    r.iTipInduced = iIndA;
    r.iRingInduced = iIndB;

    // 7, 8. The capacitances.
    if (s.usePhase == 1)
        PhaseMethod(ctx, s, ops, iIndA, iIndB);
    else
        MagnitudeMethod(ctx, s, ops, iIndA, iIndB, rtg, rrg);

    // 9. Element impedances and induced voltages, from the leakages the
    // solver was given. A capacitance that is not available, or a leakage
    // that was not measured, gives neither.
    const auto impedance = [&](float res, float cap) {
        if (IsCapNa(cap) || IsNotMeasured(res)) return kNotMeasured;
        return ops.ParallelRcImpedance(res, cap);
    };
    const auto induced = [&](float cap, float res, float i) {
        if (IsCapNa(cap) || IsNotMeasured(res)) return kNotMeasured;
        return ops.InducedAcVoltage(cap, res, i);
    };
    r.ztg = impedance(rtg, r.ctg);
    r.zrg = impedance(rrg, r.crg);
    r.ztr = impedance(s.rtrParallel, r.ctr);
    r.vtgAc = induced(r.ctg, rtg, iIndA);
    r.vrgAc = induced(r.crg, rrg, iIndB);

    // 10. Accuracy: a leakage too low against its element's reactance.
    const BrixTopology &t = *ctx->pTopology;
    const auto limit = [&](float cap) {
        const float c = cap < 1e-9f ? 1e-9f : cap;
        return static_cast<float>(1.0 / (1.4142135623730951 * w * c));
    };
    const auto low = [](float res, float lim) { return res != FLT_MAX && res < lim; };
    if (low(s.rtrParallel, limit(r.ctr + cal.cAB + TipRingBoardCapacitance(t))) ||
        low(rtg, limit(r.ctg + cal.cTEmi)) || low(rrg, limit(r.crg + cal.cREmi)))
        r.degradedAccuracy = 1;
    r.iTipInduced = iIndA * kInduced60Hz;
    r.iRingInduced = iIndB * kInduced60Hz;
}

}  // namespace brix
