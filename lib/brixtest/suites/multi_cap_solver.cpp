// The arithmetic of the multi test's capacitance phase.
#include "multi_cap_solver.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "ac_line_model.h"
#include "resistance_rules.h"

namespace brix {

namespace {

constexpr float kScale15 = 1.0f / 32768.0f;  // 2^-15
constexpr float kSqrt2 = 1.41421356f;        // sqrt 2 in single precision

// The drive's series path of a lead: the feed resistance and the lead's
// series resistance to the line.
float FeedPath(const MultiCapBoard &b) { return b.rFeedTotal + b.rS; }

// Callers test for an open resistance first and leave it out, so both arguments are finite here.
float Parallel(float a, float b) {
    return static_cast<float>(1.0 / (1.0 / static_cast<double>(a) + 1.0 / static_cast<double>(b)));
}

// The impedance of a capacitance c at omega, as a level that limits the
// accuracy of a parallel resistance: 1 / (omega max(c, 1 nF) sqrt 2), the
// products single, the division double.
float ImpedanceLimit(float omega, float c) {
    // The 1 nF floor keeps the divisor above zero for a line without capacitance: at omega 440 the
    // limit then stops at about 1.6 megohms.
    const float p = omega * std::max(c, 1e-9f) * kSqrt2;
    return static_cast<float>(1.0 / static_cast<double>(p));
}

// The board's tip-ring capacitance added to a value in double precision
// (c + (cAB + cIVD)), rounded to single.
float PlusBoardTipRing(const MultiCapBoard &b, float c) {
    return static_cast<float>(static_cast<double>(c) + static_cast<double>(b.cAB + b.cIVD));
}
float LessBoardTipRing(const MultiCapBoard &b, float c) {
    return static_cast<float>(static_cast<double>(c) - static_cast<double>(b.cAB + b.cIVD));
}

}  // namespace

MultiCapBoard MultiCapBoardOf(const BrixTestContext *ctx) {
    const BrixTopology &t = MultiTopology(ctx);
    const BrixCalCoeffs &cal = MultiCalibration(ctx);
    // On the earlier topology cIVD counts as zero, so the tip-ring corrections take off cAB alone.
    const bool earlier = t.versionID == BRIX_TOPOLOGY_VERSION_OLD;
    // The members are filled by position, so this order has to follow the declaration of
    // MultiCapBoard. The feed resistance and the voltage scale come from the heap and must be set
    // before this call.
    return {SeriesResistance(&t),
            ctx->pHeap->rFeedTotal,
            t.cVFeed,
            earlier ? 0.0f : t.cIVD,
            ctx->pHeap->vScaleDiff,
            cal.rTip,
            cal.rRing,
            cal.cTEmi,
            cal.cREmi,
            cal.cAB};
}

MultiCapFrequency MultiCapFrequencyOf(float capFreq) {
    return {HighPassCorrection(capFreq), AngularFrequency(capFreq)};
}

MultiCapLevels MultiCapDriveLevels(float vLevel) {
    // The clamp comes before the doubling, so the second level is at most twice kMultiCapMaxLevel.
    const float v = vLevel > kMultiCapMaxLevel ? kMultiCapMaxLevel : vLevel;
    const float v2 = 2.0f * v;
    return {v, v2, DriveCode(v), DriveCode(v2)};
}

MultiCapLevels MultiCapRetestLevels(const MultiCapLevels &levels, bool tRgOver, bool trOver,
                                    bool thermalFault) {
    // A level without its flag keeps its earlier value and code; a thermal fault replaces both.
    // The fixed codes share one scale, 873.8134 / 4 = 1747.627 / 8 = 218.45 per unit of level, and
    // each level must change together with its code because the solver divides by the level while
    // the step drives the code.
    MultiCapLevels l = levels;
    if (tRgOver || thermalFault) {
        l.vLevel = 4.0f;
        l.levelCode = ConvertFloatToInt16(873.8134f);
    }
    if (trOver || thermalFault) {
        l.vLevel2 = 8.0f;
        l.level2Code = ConvertFloatToInt16(1747.627f);
    }
    return l;
}

QxTest3EleCapArgsType MultiCapStepArgs(const MultiCapLevels &levels, float capFreq) {
    QxTest3EleCapArgsType a{};
    a.level0 = levels.levelCode;
    a.level1 = levels.level2Code;
    a.freq = ConvertFloatToUint16(capFreq);
    a.timing[0] = 799;  // 0.1 s x 8000 - 1
    a.timing[1] = 480;  // 0.06 s x 8000
    return a;
}

MultiHighGainVerdict MultiHighGainRangeCheck(const CapStepCodes &codes, float k, bool capRetest) {
    const float u3 = codes.c[3] * kMultiInducedScale, u4 = codes.c[4] * kMultiInducedScale;
    const float a0 = codes.c[0] * k, a1 = codes.c[1] * k, a2 = codes.c[2] * k;
    const float t = kMultiHighGainLimit;
    MultiHighGainVerdict v{0, false};
    // A retest gives one verdict for the whole step and leaves the fault bits at zero; the first
    // run names the capacitances that are out of range.
    if (capRetest) {
        v.overRange = u3 > t || a1 > t || u4 > t || a2 > t || a0 > t;
        return v;
    }
    if (u3 > t || a1 > t) v.faultBits |= QXTL_MULTI_CTG_OUT_OF_RANGE;
    if (u4 > t || a2 > t) v.faultBits |= QXTL_MULTI_CRG_OUT_OF_RANGE;
    // The tip-ring solution subtracts half of the tip's capacitance to ground, so losing that one
    // loses this one too. A ring lead over range does not.
    if (a0 > t || (v.faultBits & QXTL_MULTI_CTG_OUT_OF_RANGE) != 0)
        v.faultBits |= QXTL_MULTI_CTR_OUT_OF_RANGE;
    return v;
}

MultiLowGainVerdict MultiLowGainRangeCheck(const CapStepCodes &codes, float k) {
    const float u3 = codes.c[3] * kMultiInducedScale, u4 = codes.c[4] * kMultiInducedScale;
    const float a0 = codes.c[0] * k, a1 = codes.c[1] * k, a2 = codes.c[2] * k;
    MultiLowGainVerdict v{false, false, false};
    // Induction is judged apart from the driven amplitudes, since the other two flags select which
    // level MultiCapRetestLevels lowers.
    v.induction = u3 > kMultiLeadLimit || u4 > kMultiLeadLimit;
    v.tRgOver = a1 > kMultiLeadLimit || a2 > kMultiLeadLimit;
    v.trOver = a0 > kMultiTipRingLimit;
    return v;
}

// Solves a resistance r with a capacitance across it, behind the feed path rf, from the magnitude
// z: z^2 - rf^2 = r (2 rf + r) / (1 + (omega r C)^2). With rf 300, r 1000, omega 1000 and z 943.4,
// d is 800000, q 1.6 and t 2e-6; less g^2 = 1e-6 this leaves 1e-6, whose root over omega is 1 uF.
// An impedance above r leaves no room for a capacitance and gives 0.
float MultiCapToGround(const MultiCapBoard &board, float omega, float z, float r) {
    if (z == FLT_MAX || z > r) return 0.0f;
    const float rf = FeedPath(board);
    const float d = z * z - rf * rf;
    if (d == 0.0f || r == 0.0f) return QXTL_CAP_NA;
    const double rfd = rf;
    const float q = static_cast<float>((rfd + rfd + r) / static_cast<double>(r));
    const float t = q / d;
    const float g = 1.0f / r;
    const float x = t - g * g;
    // Rounding, or an impedance below the feed path, can make x negative; the floor turns that
    // into zero capacitance instead of a NaN.
    return std::sqrt(std::max(x, 0.0f)) / omega;
}

// The same equation as MultiCapToGround, with the series path 2 rS in place of rf. The impedance
// comes from the measured voltage v, so the feed resistance and the feed capacitor stay out of it.
float MultiCapTipRing(const MultiCapBoard &board, float omega, float a, float v, float cg,
                      float r) {
    if (a == 0.0f || r == 0.0f) return QXTL_CAP_NA;
    const float z = v / a;
    const float rs2 = board.rS + board.rS;
    const float d = z * z - rs2 * rs2;
    if (d == 0.0f) return QXTL_CAP_NA;
    const float t =
        static_cast<float>((4.0 * static_cast<double>(board.rS) + r) / static_cast<double>(r * d));
    const float g = 1.0f / r;
    const float x = t - g * g;
    const float c = std::sqrt(std::max(x, 0.0f)) / omega;
    // The two leads' capacitances to ground lie in series across the pair; taken as equal, they
    // add cg / 2. The difference can be negative: 50 nF with cg at 120 nF gives -10 nF, which
    // MultiCapFinalCorrections raises to zero.
    return static_cast<float>(static_cast<double>(c) - 0.5 * static_cast<double>(cg));
}

float MultiCombinedTipRing(float rtr, float rrt) {
    // With one direction measured, its value stands undoubled; only a direction measured as open
    // halves the mean conductance.
    if (IsNotMeasured(rrt)) return rtr;
    const bool openTr = IsOpen(rtr), openRt = IsOpen(rrt);
    if (openTr && openRt) return kOpen;
    if (openTr) return 2.0f * rrt;
    if (openRt) return 2.0f * rtr;
    // The mean of the two directions' conductances: a resistor measured
    // alike both ways is itself, as one direction alone (the other open) is
    // twice its value.
    return static_cast<float>(2.0 /
                              (1.0 / static_cast<double>(rtr) + 1.0 / static_cast<double>(rrt)));
}

bool MultiCapNeedsLowerFrequency(float capFreq, float ctg, float crg, float ctr) {
    const auto large = [](float c) { return !IsCapNa(c) && static_cast<double>(c) > 1.2e-5; };
    // The frequency test ends the retries: a run at 10 Hz cannot ask for another.
    return capFreq == kMultiCapFreq && (large(ctg) || large(crg) || large(ctr));
}

// The order matters: amplitudes give the lead impedances, these give ctg and crg, and ctr needs
// ctg. Codes 1 and 2 are the tip and ring leads, 3 and 4 their induced parts, 0 the tip-ring
// current and 5 the tip-ring voltage.
MultiCapSolved MultiCapSolve(const MultiCapBoard &board, const CapStepCodes &codes, float capFreq,
                             float capGain, float vLevel, const MultiCapLine &line) {
    const MultiCapFrequency f = MultiCapFrequencyOf(capFreq);
    float i[5];
    for (unsigned n = 0; n < 5; ++n) i[n] = CapCurrent(codes.c[n], CapGain::k0dB);

    MultiCapSolved s{};
    s.work.vCap = static_cast<float>(codes.c[5]) * board.vScaleDiff * f.k * kScale15;
    s.work.ampTip = FilteredAmplitude(i[1], i[3], f.k, capGain);
    s.work.ampRing = FilteredAmplitude(i[2], i[4], f.k, capGain);
    s.work.ampTipRing = FilteredAmplitude(i[0], i[3], f.k, capGain);
    const float zc = FeedCapacitorFactor(board.cVFeed, f.omega);
    s.work.zTg = ImpedanceFromAmplitude(vLevel, s.work.ampTip, zc);
    s.work.zRg = ImpedanceFromAmplitude(vLevel, s.work.ampRing, zc);
    s.work.rtrComb = MultiCombinedTipRing(line.rtr, line.rrt);
    // The board's own resistance to ground is always across the lead, so an open line still leaves
    // rTip as the effective value.
    s.work.rTgEff = IsOpen(line.rtg) ? board.rTip : Parallel(line.rtg, board.rTip);
    s.work.rRgEff = IsOpen(line.rrg) ? board.rRing : Parallel(line.rrg, board.rRing);

    s.ctg = (line.fltMask & QXTL_MULTI_CTG_OUT_OF_RANGE) != 0
                ? QXTL_CAP_NA
                : MultiCapToGround(board, f.omega, s.work.zTg, s.work.rTgEff);
    s.crg = (line.fltMask & QXTL_MULTI_CRG_OUT_OF_RANGE) != 0
                ? QXTL_CAP_NA
                : MultiCapToGround(board, f.omega, s.work.zRg, s.work.rRgEff);
    // The path from tip to ground and back up the ring also bridges the pair, taken as twice the
    // tip's resistance. With rTgEff at 1 megohm and rtrComb at 2 megohms, the result is 1 megohm.
    s.work.rTrEff = IsOpen(s.work.rtrComb) ? 2.0f * s.work.rTgEff
                                           : Parallel(s.work.rtrComb, 2.0f * s.work.rTgEff);
    if ((line.fltMask & QXTL_MULTI_CTR_OUT_OF_RANGE) != 0 || IsCapNa(s.ctg)) {
        s.ctr = QXTL_CAP_NA;
    } else {
        s.ctr =
            MultiCapTipRing(board, f.omega, s.work.ampTipRing, s.work.vCap, s.ctg, s.work.rTrEff);
    }

    // Above 12 uF the 70 Hz drive is too fast for the line: once more at
    // 10 Hz, whose result stands.
    if (MultiCapNeedsLowerFrequency(capFreq, s.ctg, s.crg, s.ctr)) {
        s.retestAt10Hz = true;
        return s;
    }

    // Above 10 uF between the wires, the tip-ring current through the feed
    // path shifts the leads' amplitudes: take its share off each lead and
    // average the two solutions of a lead geometrically.
    if (!IsCapNa(s.ctr) && s.ctr > 1e-5f) {
        const float rs = FeedPath(board);
        float ytr;
        if (IsOpen(line.rtr)) {
            ytr = f.omega * s.ctr;
        } else {
            const float gtr = 1.0f / line.rtr, grt = 1.0f / line.rrt;
            const float sum = gtr * gtr + grt * grt;
            const float b = f.omega * s.ctr;
            const float b2 = b * b;
            // The magnitude of the tip-ring admittance, from the mean square of the two
            // conductances and the susceptance: 3 mS both ways and 4 mS give 5 mS.
            ytr = static_cast<float>(
                std::sqrt(0.5 * static_cast<double>(sum) + static_cast<double>(b2)));
        }
        // Leads with equal amplitudes give no correction, as no difference drives current between
        // them.
        const float corr = (s.work.ampRing - s.work.ampTip) * rs * ytr;
        const float zt =
            IsOpen(s.work.zTg) ? kOpen : ImpedanceFromAmplitude(vLevel, s.work.ampTip - corr, zc);
        const float zr =
            IsOpen(s.work.zRg) ? kOpen : ImpedanceFromAmplitude(vLevel, s.work.ampRing - corr, zc);
        const float ctg2 = MultiCapToGround(board, f.omega, zt, s.work.rTgEff);
        const float crg2 = MultiCapToGround(board, f.omega, zr, s.work.rRgEff);
        // A second solution of zero would wipe out the first in the product, so the first is kept;
        // otherwise 4 uF and 9 uF give 6 uF.
        if (ctg2 != 0.0f && !IsCapNa(s.ctg)) s.ctg = std::sqrt(s.ctg * ctg2);
        if (crg2 != 0.0f && !IsCapNa(s.crg)) s.crg = std::sqrt(s.crg * crg2);
        // Solved again because ctg, half of which is subtracted, may just have changed.
        s.ctr =
            MultiCapTipRing(board, f.omega, s.work.ampTipRing, s.work.vCap, s.ctg, s.work.rTrEff);
    }
    return s;
}

MultiCapCorrected MultiCapFinalCorrections(const MultiCapBoard &board, float omega, float ctg,
                                           float crg, float ctr, float rtrComb, float rtg,
                                           float rrg) {
    MultiCapCorrected c{ctg, crg, ctr, false};
    if (!IsCapNa(c.ctg)) c.ctg = std::max(0.0f, c.ctg - board.cTEmi);
    if (!IsCapNa(c.crg)) c.crg = std::max(0.0f, c.crg - board.cREmi);
    if (!IsCapNa(c.ctr)) c.ctr = std::max(0.0f, LessBoardTipRing(board, c.ctr));

    // The limits use the total capacitance, with the board's share added back, because that is
    // what shunts the resistance during the measurement. At omega 440 and 1 uF the limit is about
    // 1.6 kilohms, so a 1 kilohm leak marks the result degraded and a 2 kilohm one does not.
    const float zTr = ImpedanceLimit(omega, PlusBoardTipRing(board, c.ctr));
    const float zTgLim = ImpedanceLimit(omega, c.ctg + board.cTEmi);
    const float zRgLim = ImpedanceLimit(omega, c.crg + board.cREmi);
    c.degraded = (!IsOpen(rtrComb) && rtrComb < zTr) || (!IsOpen(rtg) && rtg < zTgLim) ||
                 (!IsOpen(rrg) && rrg < zRgLim);
    return c;
}

}  // namespace brix
