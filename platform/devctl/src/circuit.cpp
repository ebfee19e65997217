// Node analysis of the leads between the device and the line.
#include "circuit.h"

#include <cmath>

#include "dense_solve.h"

namespace devsim {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kSqrt2 = 1.4142135623730951;

// Nodes: the drive points behind the device's own 18 ohms, the sense
// points, the leads at the board's terminal and the leads beyond a blown
// fuse (the line's side of it).
enum Node { kEA, kUA, kLA, kEB, kUB, kLB, kFA, kFB, kNodes };

// A blown fuse's far side holds nothing but the line's elements; this
// leak to ground keeps it determinate where they give no DC path.
constexpr double kBeyondFuseLeak = 1e-12;

// What the sources of the network are in one solution.
enum class Sources { Dc, DriveAc, ForeignAc };

class Network {
  public:
    void Admit(int i, int j, Complex y) {
        a_[i][i] += y;
        a_[j][j] += y;
        a_[i][j] -= y;
        a_[j][i] -= y;
    }
    void ToGround(int i, Complex y) { a_[i][i] += y; }
    // A source e behind admittance y from node i to ground.
    void Source(int i, Complex y, Complex e) {
        a_[i][i] += y;
        b_[i] += y * e;
    }
    void Inject(int i, Complex current) { b_[i] += current; }

    // Solves a x = b; false when singular.
    bool Solve(Complex (&x)[kNodes]) { return SolveDense(a_, b_, x); }

  private:
    Complex a_[kNodes][kNodes] = {};
    Complex b_[kNodes] = {};
};

// A resistance in parallel with a capacitance at the complex frequency s
// (j w for a steady AC response, 0 for DC).
Complex Admittance(double r, double c, Complex s) { return (r > 0 ? 1.0 / r : 0.0) + s * c; }

// A resistance of 0 joins its nodes through a milliohm.
double Conductance(double r) { return 1.0 / (r > 0 ? r : 1e-3); }

// The conductance of the device's tip-ring path in a region.
double TipRingPath(bool ringAbove) {
    return 1.0 / (ringAbove ? kShuntRingAboveTip : kShuntTipAboveRing);
}

bool HasSource(double vdc, double vac) { return vdc != 0 || vac != 0; }

// Master sockets, whose diodes make the loop's polarity a region.
bool HasSockets(const LineModel &m) { return m.sockets > 0 || m.socketsReversed > 0; }

// Builds and solves the network for one set of sources, with the
// non-linear elements in the given regions; tipRingPath, when not
// negative, is the conductance the device's tip-ring path has in place of
// its region's.
Response Solve(const LineModel &m, const LeadDrive &a, const LeadDrive &b, Complex s,
               Sources sources, const Regions &regions, const DevicePaths &paths,
               double tipRingPath = -1.0) {
    Network n;
    const bool dc = sources == Sources::Dc;
    // The device's drivers (at AC ground for the foreign sources' response)
    // behind its own 18 ohms, then the rest of the driver's resistance (the
    // feed resistance; the whole feed resistance from an undriven lead's
    // drive point), and forced currents.
    const LeadDrive *drives[2] = {&a, &b};
    const int drive[2] = {kEA, kEB}, sense[2] = {kUA, kUB}, lead[2] = {kLA, kLB};
    const double cEmi[2] = {m.cEmiTip, m.cEmiRing};
    for (int k = 0; k < 2; ++k) {
        const LeadDrive &d = *drives[k];
        double behind = m.rFeed;
        if (d.driven) {
            const double own = d.rDriver < kDriverOhms ? d.rDriver : kDriverOhms;
            n.Source(drive[k], Conductance(own),
                     sources == Sources::ForeignAc ? Complex(0.0) : d.voltage);
            behind = d.rDriver - own;
        }
        n.Admit(drive[k], sense[k], Conductance(behind));
        n.ToGround(drive[k], s * cEmi[k]);
        if (sources != Sources::ForeignAc) {
            n.Inject(sense[k], d.forced);
        }
        n.Admit(sense[k], lead[k], Conductance(m.rConnect + (paths.injection ? m.rInject : 0.0)));
    }
    n.Admit(kUA, kUB, paths.senseShunt + s * m.cSplitter);
    n.Admit(kLA, kLB, s * m.cTipRingBoard);
    if (paths.testLoad) {
        n.Admit(kUA, kUB, 1.0 / (m.rTestLoad + 2.0 * m.rConnect));
    }
    n.ToGround(kLA, 1.0 / SenseLeakTip(m));
    n.ToGround(kLB, 1.0 / SenseLeakRing(m));
    if (paths.tipRingPaths) {
        n.Admit(kLA, kLB, tipRingPath >= 0 ? tipRingPath : TipRingPath(regions.ringAbove));
    }

    // The line, at the terminal, or beyond a lead's blown fuse, cut off
    // from it (the node unused while the fuse holds).
    const int lineA = m.fuseTipBlown ? kFA : kLA, lineB = m.fuseRingBlown ? kFB : kLB;
    n.ToGround(kFA, m.fuseTipBlown ? kBeyondFuseLeak : 1.0);
    n.ToGround(kFB, m.fuseRingBlown ? kBeyondFuseLeak : 1.0);
    n.ToGround(lineA, Admittance(m.rTipGround, LineCTipGround(m), s));
    n.ToGround(lineB, Admittance(m.rRingGround, LineCRingGround(m), s));
    Complex yLoop = Admittance(m.rTipRing, LineCTipRing(m), s);
    if (m.ren > 0 && s != 0.0) {
        // One ringer equivalent: 6930 ohms in series with 8 uF.
        yLoop += m.ren / (Complex(6930.0) + 1.0 / (s * 8e-6));
    }
    n.Admit(lineA, lineB, yLoop);
    // The master sockets of the polarity the region gives the loop.
    const double sockets = regions.ringAbove ? m.sockets : m.socketsReversed;
    if (sockets > 0) n.Admit(lineA, lineB, sockets / m.rSocket);
    // Beyond its drop the telephone is its resistance in series with the
    // drop, against the current; the CO splitter's signature beyond its
    // knee and the network termination beyond its drop likewise.
    const auto knee = [&](int region, double r, double drop) {
        const double g = 1.0 / r;
        n.Admit(lineA, lineB, g);
        if (dc) {
            n.Inject(lineA, g * region * drop);
            n.Inject(lineB, -g * region * drop);
        }
    };
    if (m.offHook && regions.telephone != 0) knee(regions.telephone, m.rLoopOffHook, m.vBridge);
    if (m.coSplitR > 0 && regions.coSplitter != 0)
        knee(regions.coSplitter, m.coSplitR, m.coSplitKnee);
    if (m.ntRes > 0 && regions.terminal != 0) knee(regions.terminal, m.ntRes, m.ntDrop);
    const double vdc[2] = {m.vDcTip, m.vDcRing}, vac[2] = {m.vAcTip, m.vAcRing};
    const double rs[2] = {m.rSourceTip, m.rSourceRing};
    for (int k = 0; k < 2; ++k) {
        if (!HasSource(vdc[k], vac[k])) {
            continue;
        }
        const Complex e = sources == Sources::Dc          ? Complex(vdc[k])
                          : sources == Sources::ForeignAc ? Complex(vac[k] * kSqrt2)
                                                          : Complex(0.0);
        n.Source(k == 0 ? lineA : lineB, 1.0 / rs[k], e);
    }

    Complex x[kNodes] = {};
    Response r;
    if (!n.Solve(x)) {
        return r;
    }
    for (int k = 0; k < 2; ++k) {
        const LeadDrive &d = *drives[k];
        LeadReading &out = k == 0 ? r.a : r.b;
        out.voltage = x[sense[k]];
        const Complex e = sources == Sources::ForeignAc ? Complex(0.0) : d.voltage;
        const double own = d.rDriver < kDriverOhms ? d.rDriver : kDriverOhms;
        out.current = (d.driven ? (e - x[drive[k]]) * Conductance(own) : Complex(0.0)) +
                      (sources == Sources::ForeignAc ? Complex(0.0) : d.forced);
    }
    r.lineTip = x[m.fuseTipBlown ? kFA : kLA];
    r.lineRing = x[m.fuseRingBlown ? kFB : kLB];
    r.terminalTip = x[kLA];
    r.terminalRing = x[kLB];
    return r;
}

// Whether the solution agrees with the regions it assumed.
bool Consistent(const LineModel &m, const DevicePaths &paths, const Regions &g, const Response &r) {
    // The device's path sees the terminal, the line's elements the line.
    const double vTerminal = (r.terminalTip - r.terminalRing).real();
    const double v = (r.lineTip - r.lineRing).real();
    const auto against = [&g](double volts) { return g.ringAbove ? volts > 0 : volts < 0; };
    if ((paths.tipRingPaths && against(vTerminal)) || (HasSockets(m) && against(v))) {
        return false;
    }
    const auto inRegion = [v](int region, double drop) {
        return region == 0 ? std::fabs(v) <= drop : region == 1 ? v >= drop : v <= -drop;
    };
    if (m.offHook && !inRegion(g.telephone, m.vBridge)) {
        return false;
    }
    if (m.ntRes > 0 && !inRegion(g.terminal, m.ntDrop)) {
        return false;
    }
    return m.coSplitR <= 0 || inRegion(g.coSplitter, m.coSplitKnee);
}

}  // namespace

bool HasForeignAc(const LineModel &m) {
    return (m.vAcTip != 0 || m.vAcRing != 0) && m.acFrequency > 0;
}

OperatingPoint SolveDc(const LineModel &m, const LeadDrive &a, const LeadDrive &b,
                       const DevicePaths &paths) {
    // Every element conducts more with more voltage, so exactly one choice
    // of regions agrees with its own solution (two at a boundary, which
    // give the same answer).
    OperatingPoint op;
    op.paths = paths;
    for (int telephone : {0, 1, -1}) {
        if (telephone != 0 && !m.offHook) {
            break;
        }
        for (int splitter : {0, 1, -1}) {
            if (splitter != 0 && m.coSplitR <= 0) {
                break;
            }
            for (int terminal : {0, 1, -1}) {
                if (terminal != 0 && m.ntRes <= 0) {
                    break;
                }
                for (bool ringAbove : {false, true}) {
                    if (ringAbove && !paths.tipRingPaths && !HasSockets(m)) {
                        break;
                    }
                    const Regions g{telephone, ringAbove, splitter, terminal};
                    const Response r = Solve(m, a, b, Complex(0.0), Sources::Dc, g, paths);
                    if (Consistent(m, paths, g, r)) {
                        op.r = r;
                        op.regions = g;
                        return op;
                    }
                }
            }
        }
    }
    op.r = Solve(m, a, b, Complex(0.0), Sources::Dc, op.regions, paths);
    return op;
}

double TipRingDescribingConductance(double v0, double amplitude) {
    const double gTip = TipRingPath(false), gRing = TipRingPath(true);
    if (amplitude <= std::fabs(v0)) {
        return v0 < 0 ? gRing : gTip;
    }
    // The fundamental of g(v) v over a period of v0 + A cos t: the tip-above
    // conductance over the angles |t| < phi where v is above 0.
    const double phi = std::acos(-v0 / amplitude);
    return gRing + (gTip - gRing) * (phi - std::sin(phi) * std::cos(phi)) / kPi;
}

Response SolveAc(const LineModel &m, const LeadDrive &a, const LeadDrive &b, double w,
                 const OperatingPoint &op) {
    Response r = Solve(m, a, b, Complex(0.0, w), Sources::DriveAc, op.regions, op.paths);
    if (!op.paths.tipRingPaths) {
        return r;
    }
    // A swing across the leads that reverses their polarity takes the
    // device's tip-ring path through both its conductances: the path
    // carries the fundamental of its current. A few passes settle the
    // swing and the conductance it gives.
    const double v0 = (op.r.lineTip - op.r.lineRing).real();
    for (int pass = 0; pass < 4; ++pass) {
        const double g = TipRingDescribingConductance(v0, std::abs(r.lineTip - r.lineRing));
        r = Solve(m, a, b, Complex(0.0, w), Sources::DriveAc, op.regions, op.paths, g);
    }
    return r;
}

Response SolveLaplace(const LineModel &m, const LeadDrive &a, const LeadDrive &b, double s,
                      const OperatingPoint &op) {
    return Solve(m, a, b, Complex(s), Sources::DriveAc, op.regions, op.paths);
}

Response ForeignAc(const LineModel &m, const LeadDrive &a, const LeadDrive &b,
                   const OperatingPoint &op) {
    if (!HasForeignAc(m)) {
        return Response{};
    }
    return Solve(m, a, b, Complex(0.0, 2 * kPi * m.acFrequency), Sources::ForeignAc, op.regions,
                 op.paths);
}

}  // namespace devsim
