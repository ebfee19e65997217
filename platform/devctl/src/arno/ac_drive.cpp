// The Arno card's AC drive of a line (ac_drive.h), by node analysis of the
// two terminals and the line's side of each lead's fuse.
#include "ac_drive.h"

#include <cmath>

#include "../dense_solve.h"
#include "dc_drive.h"

namespace devsim {

namespace {

using Complex = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;
constexpr double kSqrt2 = 1.4142135623730951;

// The terminals, then the line's side of a blown fuse.
enum Node { kTip, kRing, kBeyondTip, kBeyondRing, kNodes };

// A blown fuse's far side holds nothing but the line's elements; this leak
// keeps it determinate where they give no path to ground.
constexpr double kBeyondFuseLeak = 1e-12;

Complex Admittance(double r, double c, Complex s) { return (r > 0 ? 1.0 / r : 0.0) + s * c; }

bool HasSource(double vdc, double vac) { return vdc != 0.0 || vac != 0.0; }

struct Network {
    Complex a[kNodes][kNodes] = {};
    Complex b[kNodes] = {};

    void Admit(int i, int j, Complex y) {
        a[i][i] += y;
        a[j][j] += y;
        a[i][j] -= y;
        a[j][i] -= y;
    }
    bool Solve(Complex (&x)[kNodes]) { return SolveDense(a, b, x); }
};

// The drivers at vt and vr behind the output network and the line with
// its foreign sources at the given peak phasors (0 for a drive's response).
ArnoAcLeads Solve(const LineModel &m, const devstub::LineSettings &s, double w, Complex vt,
                  Complex vr, Complex et, Complex er) {
    if (s.relayState != QX_RELAY_NORMAL) return {};
    const Complex jw(0.0, w);
    Network n;
    // The output network as an admittance between the drivers and the
    // terminals: i = Z^-1 (e - v).
    const ArnoOutputNetwork z = ArnoOutputNetworkOhms();
    const double det = z.own * z.own - z.other * z.other;
    const double yOwn = z.own / det, yOther = -z.other / det;
    n.a[kTip][kTip] += yOwn;
    n.a[kTip][kRing] += yOther;
    n.a[kRing][kTip] += yOther;
    n.a[kRing][kRing] += yOwn;
    n.b[kTip] += yOwn * vt + yOther * vr;
    n.b[kRing] += yOther * vt + yOwn * vr;
    n.a[kTip][kTip] += jw * kArnoEmiFarads;
    n.a[kRing][kRing] += jw * kArnoEmiFarads;

    const int lineTip = m.fuseTipBlown ? kBeyondTip : kTip;
    const int lineRing = m.fuseRingBlown ? kBeyondRing : kRing;
    n.a[kBeyondTip][kBeyondTip] += m.fuseTipBlown ? kBeyondFuseLeak : 1.0;
    n.a[kBeyondRing][kBeyondRing] += m.fuseRingBlown ? kBeyondFuseLeak : 1.0;
    n.a[lineTip][lineTip] += Admittance(m.rTipGround, LineCTipGround(m), jw);
    n.a[lineRing][lineRing] += Admittance(m.rRingGround, LineCRingGround(m), jw);
    Complex loop = Admittance(m.rTipRing, LineCTipRing(m), jw);
    // One ringer equivalent: 6930 ohms in series with 8 uF.
    if (m.ren > 0) loop += m.ren / (Complex(6930.0) + 1.0 / (jw * 8e-6));
    n.Admit(lineTip, lineRing, loop);
    if (HasSource(m.vDcTip, m.vAcTip)) {
        n.a[lineTip][lineTip] += 1.0 / m.rSourceTip;
        n.b[lineTip] += et / m.rSourceTip;
    }
    if (HasSource(m.vDcRing, m.vAcRing)) {
        n.a[lineRing][lineRing] += 1.0 / m.rSourceRing;
        n.b[lineRing] += er / m.rSourceRing;
    }
    Complex x[kNodes] = {};
    if (!n.Solve(x)) return {};
    const Complex dt = vt - x[kTip], dr = vr - x[kRing];
    return {yOwn * dt + yOther * dr, yOther * dt + yOwn * dr, x[kTip], x[kRing]};
}

}  // namespace

ArnoAcLeads ArnoDriveLineAc(const LineModel &m, const devstub::LineSettings &s, double w,
                            std::complex<double> vt, std::complex<double> vr) {
    return Solve(m, s, w, vt, vr, 0.0, 0.0);
}

ArnoForeignRms ArnoForeignAcCurrents(const LineModel &m, const devstub::LineSettings &s) {
    if (m.vAcTip == 0.0 && m.vAcRing == 0.0) return {0.0, 0.0};
    const ArnoAcLeads r =
        Solve(m, s, 2.0 * kPi * m.acFrequency, 0.0, 0.0, m.vAcTip * kSqrt2, m.vAcRing * kSqrt2);
    return {std::abs(r.tip) / kSqrt2, std::abs(r.ring) / kSqrt2};
}

}  // namespace devsim
