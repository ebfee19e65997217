// The fuse test's judgements.
#include "fuse_judgement.h"

#include <cmath>

#include "resistance_rules.h"

namespace brix {

namespace {

// Judges from measured values whether the tip or ring fuse is open, sending no device steps and
// keeping no state between calls. The test handler asks in order: ringer charge, resistances,
// general capacitances, then the 28 dB step. The middle two return a FuseGoOn that picks the
// handler's next state; the last turns lead amplitudes into capacitances and settles what the
// earlier ones left open.
constexpr float kCapNa = QXTL_CAP_NA;

void Verdict(QxtlFuseTestResultsType &work, uint8_t tip, uint8_t ring, uint8_t failed) {
    work.tipFuseOpen = tip;
    work.ringFuseOpen = ring;
    work.testFailed = failed;
}

// 1 + (10 / 55)^4 rounded to single: the AC high-pass of the readings at
// 55 Hz.
constexpr float kFilter55 = 1.001092791557312f;
// 2 pi 55 rounded to single.
constexpr float kOmega55 = 345.5751953125f;
constexpr float kScale15 = 1.0f / 32768.0f;

// A leg's effective resistance to ground: the measured leg beside the
// board's own, or as measured where the termination has its own legs.
float EffectiveLeg(float r, float board, bool terminationBits) {
    if (terminationBits) return r;
    if (IsOpen(r)) return board;
    // The two in parallel: 1 Mohm measured beside a 1 Mohm board leg gives 500 kohm.
    return static_cast<float>(1.0 /
                              (1.0 / static_cast<double>(r) + 1.0 / static_cast<double>(board)));
}

// A leg's capacitance from its impedance at 55 Hz and its resistance.
float LegCapacitance(float z, float rEff) {
    // An impedance above the resistance would make the difference under the root negative.
    if (IsOpen(z) || z > rEff) return 0.0f;
    // With no resistive path the impedance is all capacitor: 1 Mohm gives about 2.9 nF.
    if (IsOpen(rEff)) return 1.0f / (kOmega55 * z);
    const float z2 = z * z;
    const float r2 = rEff * rEff;
    return static_cast<float>(
        std::sqrt(1.0 / static_cast<double>(z2) - 1.0 / static_cast<double>(r2)) /
        static_cast<double>(kOmega55));
}

// Takes the resistive part y out of the admittance atr / v and divides what is left by omega. The
// path through ground counts as 2 * rTgEff and half of ctg, so the ring leg is taken as equal to
// the tip leg.
float TipRingCapacitance(float atr, float v, float rtr, float rTgEff, float ctg) {
    if (v == 0.0f) return kCapNa;
    double x;
    if (IsOpen(rtr) && IsOpen(rTgEff)) {
        x = atr / (v * kOmega55);
    } else {
        const float a = atr / v;
        float y;
        if (IsOpen(rtr)) {
            y = static_cast<float>(1.0 / (2.0 * static_cast<double>(rTgEff)));
        } else if (IsOpen(rTgEff)) {
            y = 1.0f / rtr;
        } else {
            y = static_cast<float>(1.0 / static_cast<double>(rtr) +
                                   1.0 / (2.0 * static_cast<double>(rTgEff)));
        }
        const float d = a * a - y * y;
        // Held at 0, since a negative d would make the root NaN.
        x = std::sqrt(static_cast<double>(d > 0.0f ? d : 0.0f)) / static_cast<double>(kOmega55);
    }
    return static_cast<float>(x - 0.5 * static_cast<double>(ctg));
}

// The board's own capacitance taken off, never below 0.
float Without(float c, float board) {
    // A NaN passes through, as it is not below 0, and reaches the NaN check in FuseJudgeHighGain.
    const float d = c - board;
    return d < 0.0f ? 0.0f : d;
}

}  // namespace

bool FuseRingerShowsLine(float renCap) { return static_cast<double>(renCap) > 5e-8; }

bool FuseTerminationBits(uint32_t configWord) { return (configWord & 0x69u) != 0; }

// A resistance the block could not measure is never taken as a low one
// (its marker lies below every threshold): it leaves the fuses unjudged.
FuseGoOn FuseJudgeResistances(float rtg, float rrg, float rtr, bool terminationBits,
                              QxtlFuseTestResultsType &work) {
    const float thrR = terminationBits ? 2e6f : 1e6f;
    const auto low = [thrR](float r) { return !IsNotMeasured(r) && r <= thrR; };
    if (low(rtr) || (low(rtg) && low(rrg))) {
        Verdict(work, 0, 0, 0);
        return FuseGoOn::kConclude;
    }
    // Comes before the check below, so this pair concludes normally even with rtr not measured or
    // a thermal fault recorded.
    if ((rtg > thrR && IsHardFault(rrg)) || (rrg > thrR && IsHardFault(rtg))) {
        Verdict(work, 0, 0, 1);
        return FuseGoOn::kConclude;
    }
    if (IsNotMeasured(rtg) || IsNotMeasured(rrg) || IsNotMeasured(rtr) ||
        work.thermalFaultDetected == 1) {
        Verdict(work, 0, 0, 1);
        return FuseGoOn::kErrorEnding;
    }
    return FuseGoOn::kMeasure;
}

FuseGoOn FuseJudgeCapGen(const Qxtl3ElementCapGenResultsType &c, QxtlFuseTestResultsType &work) {
    work.thermalFaultDetected = c.thermalFaultDetected;
    const double ctg = c.ctg, crg = c.crg;
    if (static_cast<double>(c.iTipInduced) > 0.0005 ||
        static_cast<double>(c.iRingInduced) > 0.0005 || (ctg > 5e-8 && crg > 5e-8)) {
        Verdict(work, 0, 0, 0);
        return FuseGoOn::kConclude;
    }
    // Both legs above 50 nF have concluded already, so at most one is large here. With crg at 300
    // nF the limit is 7.5 nF: a ctg of 5 nF means an open tip fuse, 10 nF decides nothing.
    const bool large = ctg > 2e-7 || crg > 2e-7;
    if (large && ctg < crg * 0.025) {
        Verdict(work, 1, 0, 0);
        return FuseGoOn::kConclude;
    }
    if (large && crg < ctg * 0.025) {
        Verdict(work, 0, 1, 0);
        return FuseGoOn::kConclude;
    }
    // Checked last, so a verdict above outranks the thermal fault; the fuse bytes keep what they
    // held.
    if (work.thermalFaultDetected == 1) {
        work.testFailed = 1;
        return FuseGoOn::kErrorEnding;
    }
    return FuseGoOn::kMeasure;
}

FuseCapacitances FuseJudgeHighGain(const FuseHighGainInputs &in, QxtlFuseTestResultsType &work) {
    float i[5];
    for (unsigned n = 0; n < 5; ++n) i[n] = CapCurrent(in.codes.c[n], CapGain::k28dB);
    if (static_cast<double>(i[3]) > 2.5e-5 && static_cast<double>(i[4]) > 2.5e-5) {
        Verdict(work, 0, 0, 0);
        return {kCapNa, kCapNa, kCapNa};
    }
    const float v = static_cast<float>(in.codes.c[5]) * in.vScaleDiff * kFilter55 * kScale15;
    const float at = LeadAmplitude(i[1], i[3], kFilter55);
    const float ar = LeadAmplitude(i[2], i[4], kFilter55);
    const float atr = LeadAmplitude(i[0], i[3], kFilter55);
    const float zc = FeedCapacitorFactor(in.cVFeed, kOmega55);
    const float ztg = ImpedanceFromAmplitude(in.vLevel, at, zc);
    const float zrg = ImpedanceFromAmplitude(in.vLevel, ar, zc);
    const float rTgEff = EffectiveLeg(in.rtg, in.rTip, in.terminationBits);
    const float rRgEff = EffectiveLeg(in.rrg, in.rRing, in.terminationBits);

    FuseCapacitances c;
    c.ctg = LegCapacitance(ztg, rTgEff);
    c.crg = LegCapacitance(zrg, rRgEff);
    // Needs ctg with the board's share still in it, so it has to run before the subtraction below.
    c.ctr = TipRingCapacitance(atr, v, in.rtr, rTgEff, c.ctg);
    const bool ctrNa = FloatBits(c.ctr) == QXTL_CAP_NA_BITS;
    float threshold = 1e-10f;
    if (!in.terminationBits) {
        c.ctg = Without(c.ctg, in.cTEmi);
        c.crg = Without(c.crg, in.cREmi);
        if (!ctrNa) c.ctr = Without(c.ctr, in.cAB);
        threshold = 2e-9f;
    }

    // A NaN is not below the threshold, so without this check it would pass for capacitance
    // present and report a good fuse.
    if (std::isnan(c.ctg) || std::isnan(c.crg) || std::isnan(c.ctr)) {
        Verdict(work, 0, 0, 1);
        return c;
    }
    const bool tgLow = c.ctg < threshold;
    const bool rgLow = c.crg < threshold;
    const bool trLow = ctrNa || c.ctr < threshold;
    // With both legs low, tip-ring decides: low or unavailable means both fuses open, otherwise
    // both are fine.
    if (tgLow && rgLow) {
        Verdict(work, trLow ? 1 : 0, trLow ? 1 : 0, 0);
    } else {
        Verdict(work, tgLow ? 1 : 0, rgLow ? 1 : 0, 0);
    }
    return c;
}

}  // namespace brix
