// The AC line model of the capacitance and susceptance measurements.
#include "ac_line_model.h"

#include <cmath>

#include "resistance_rules.h"

namespace brix {

namespace {

BrixComplex Mul(BrixComplex a, BrixComplex b) { return MultiplyComplex(a, b); }
BrixComplex Sub(BrixComplex a, BrixComplex b) { return SubtractComplex(a, b); }
BrixComplex Add(BrixComplex a, BrixComplex b) { return AddComplex(a, b); }

bool OldLayout(const BrixTopology &t) { return t.versionID == BRIX_TOPOLOGY_VERSION_OLD; }

// The current layout's inductances do not enter the model; those of any
// other version word do.
bool WithInductances(const BrixTopology &t) { return t.versionID != BRIX_TOPOLOGY_VERSION; }

}  // namespace

double Sinc(float w) {
    const float w2 = w * w, w4 = w2 * w2, w6 = w4 * w2, w8 = w4 * w4;
    return 1.0 - 2.0 * w2 / 24.0 + 2.0 * w4 / 720.0 - 2.0 * w6 / 40320.0 + 2.0 * w8 / 3628800.0;
}

float HighPassCorrection(float freq) {
    const double q = 10.0 / static_cast<double>(freq);
    return static_cast<float>(1.0 + q * q * q * q);
}

float AngularFrequency(float freq) { return static_cast<float>(2.0 * kPi * freq); }

BrixComplex RotatePhasor(BrixComplex z, float angle) {
    return MultiplyComplex(z, {std::cos(angle), -std::sin(angle)});
}

float SenseCapacitanceA(const BrixTopology &t) { return OldLayout(t) ? 0.0f : t.cSA; }
float SenseCapacitanceB(const BrixTopology &t) { return OldLayout(t) ? 0.0f : t.cSB; }
float TipRingBoardCapacitance(const BrixTopology &t) { return OldLayout(t) ? 0.0f : t.cIVD; }

LineAdmittances SolveLineAdmittances(const BrixTopology &t, const BrixCalCoeffs &cal, float omega,
                                     float vCm, float vDiff, const StepPhasors &c,
                                     const StepPhasors &d) {
    const double w = omega;
    const double lInject = WithInductances(t) ? t.lInject : 0.0;
    const double lSplitter = WithInductances(t) ? t.lSplitter : 0.0;
    const BrixComplex zs{18.0, 0.0};
    const BrixComplex zc{SeriesResistance(&t), w * (lInject + lSplitter)};
    const BrixComplex zm{0.0, w * lSplitter};
    const BrixComplex yt{1.0 / cal.rTip, w * cal.cTEmi};
    const BrixComplex yr{1.0 / cal.rRing, w * cal.cREmi};
    const BrixComplex yab{3.4998794071636424e-8, w * cal.cAB};

    // The drive nodes behind the 18 ohm of each lead.
    const BrixComplex e1 = Sub({vCm, 0.0}, Mul(zs, c.iA));
    const BrixComplex e2 = Sub({vCm, 0.0}, Mul(zs, c.iB));
    const BrixComplex e3 = Sub({vDiff / 2.0, 0.0}, Mul(zs, d.iA));
    const BrixComplex e4 = Sub({-vDiff / 2.0, 0.0}, Mul(zs, d.iB));
    // The currents into the line: the drivers' less what the board draws.
    const BrixComplex d1 = Mul(Sub(c.vA, c.vB), yab);
    const BrixComplex j1 = Sub(Sub(c.iA, Mul(e1, yt)), d1);
    const BrixComplex j2 = Add(Sub(c.iB, Mul(e2, yr)), d1);
    const BrixComplex d2 = Mul(Sub(d.vA, d.vB), yab);
    const BrixComplex j3 = Sub(Sub(d.iA, Mul(e3, yt)), d2);
    const BrixComplex j4 = Add(Sub(d.iB, Mul(e4, yr)), d2);
    // The voltages at the line's ends of the leads.
    const BrixComplex u1 = Add(Sub(c.vA, Mul(zc, j1)), Mul(zm, j2));
    const BrixComplex u2 = Add(Sub(c.vB, Mul(zc, j2)), Mul(zm, j1));
    const BrixComplex u3 = Add(Sub(d.vA, Mul(zc, j3)), Mul(zm, j4));
    const BrixComplex u4 = Add(Sub(d.vB, Mul(zc, j4)), Mul(zm, j3));
    // J_tip = Ytg U_tip + Ytr (U_tip - U_ring) and J_ring = Yrg U_ring -
    // Ytr (U_tip - U_ring), written for both steps.
    const BrixComplex p = Sub(u1, u2), q = Sub(u3, u4);
    LineAdmittances y;
    y.rg = DivideComplex(Sub(Mul(q, j2), Mul(p, j4)), Sub(Mul(q, u2), Mul(p, u4)));
    const BrixComplex den = Sub(Mul(q, u1), Mul(p, u3));
    y.tg = DivideComplex(Sub(Mul(q, j1), Mul(p, j3)), den);
    y.tr = DivideComplex(Sub(Mul(u1, j3), Mul(u3, j1)), den);
    return y;
}

}  // namespace brix
