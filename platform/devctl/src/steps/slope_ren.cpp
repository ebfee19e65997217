// QX_TEST_ID_SLOPE_REN, the linear voltage ramp between the leads: both
// leads held about the mid-battery voltage (half the high battery), the
// voltage between them ramped linearly from 0 to the amplitude code's volts
// over rampSamples + 1 samples at 8 kHz (tip up by half, ring down by half),
// then held; the device reads the metallic current, half the difference of the
// drivers' currents, at the metallic channel's scale (25 times finer at
// the 28 dB sense gain).
//
// The line's response is worked out in time, by the backward Euler rule on
// 16 steps a sample: its resistances, capacitances, foreign sources, the
// ringer load (each ringer equivalent 6930 ohm in series with 8 uF), the
// off-hook telephone (its resistance beyond its bridge drop, in either
// polarity), the master sockets of the loop's polarity and the knee
// elements (an electronic ringer, a CPE splitter: a resistance and a
// capacitance beyond the knee, in either polarity), behind each lead's test
// path (and its fuse) and with the device's sense paths to ground.
//
// The samples: preSamples at 0 V, the ramp, holdSamples at the amplitude.
// RAW leaves the capture in the test buffer: 40 samples at 0 V, the ramp,
// the hold and 40 samples more at the amplitude. AVG answers three codes:
// the means before (c0, over the pre samples), during (c1) and after the
// ramp (c2, over the hold).
#include "../steps.h"
#include "codes.h"

#include <cmath>
#include <vector>

namespace devsim {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kSubsteps = 16;
constexpr double kSample = 1.0 / 8000.0;
constexpr unsigned kQuiet = 40;  // the capture's samples at 0 V before and after

struct SlopeArgs {
    uint16_t rampSamples, preSamples, holdSamples;
    int16_t amplitude;
    uint32_t math, speed;
};

SlopeArgs Decode(const uint8_t *a) {
    return {Le16(a), Le16(a + 2), Le16(a + 4), int16_t(Le16(a + 6)), Le32(a + 8), Le32(a + 12)};
}

// The two leads and the ringer's inner node, stepped in time.
class Transient {
  public:
    Transient(const LineModel &m, double vMid) : m_(m), vMid_(vMid) {
        rPath_ = m.rFeed + kDriverOhms + m.rConnect + m.rInject;
        nodes_ = m.fuseTipBlown || m.fuseRingBlown ? kNodes : kFA;
        // The DC state at 0 V between the leads: every capacitor charged.
        for (int i = 0; i < 400; ++i) Step(0.0, 0.0, kSample);
        time_ = 0.0;
    }

    // One sample, the voltage between the drivers going linearly to v; the
    // metallic current at its end.
    double Sample(double v) {
        double i = 0;
        for (int k = 1; k <= kSubsteps; ++k) {
            const double at = vLast_ + (v - vLast_) * k / kSubsteps;
            i = Step(at, time_ + kSample * k / kSubsteps, kSample / kSubsteps);
        }
        vLast_ = v;
        time_ += kSample;
        return i;
    }

  private:
    static double G(double r) { return r > 0 ? 1.0 / r : 0.0; }

    // Adds a conductance g between nodes i and j (-1: ground) and a
    // current source s from j into i.
    void Branch(int i, int j, double g, double s) {
        if (i >= 0) a_[i][i] += g, b_[i] += s;
        if (j >= 0) a_[j][j] += g, b_[j] -= s;
        if (i >= 0 && j >= 0) a_[i][j] -= g, a_[j][i] -= g;
    }
    // A capacitor between i and j, from its voltage at the step's start.
    void Capacitor(int i, int j, double c, double dt) {
        if (c <= 0) return;
        const double g = c / dt, v = V(i) - V(j);
        Branch(i, j, g, g * v);
    }
    double V(int i) const { return i >= 0 ? x_[i] : 0.0; }

    double Step(double v, double t, double dt) {
        for (auto &row : a_)
            for (double &e : row) e = 0;
        for (double &e : b_) e = 0;
        const double eA = vMid_ + v / 2, eB = vMid_ - v / 2;
        const double gp = G(rPath_);
        Branch(kA, -1, gp, eA * gp);
        Branch(kB, -1, gp, eB * gp);
        const double w = 2 * kPi * m_.acFrequency;
        const double sT = m_.vDcTip + m_.vAcTip * std::sqrt(2.0) * std::cos(w * t);
        const double sR = m_.vDcRing + m_.vAcRing * std::sqrt(2.0) * std::cos(w * t);
        // The line beyond each lead's fuse: at the lead while it holds (its
        // own node unused), else on a node of its own, cut off the lead.
        // The fuses' nodes are solved for only on a line with a blown one.
        const int a = m_.fuseTipBlown ? kFA : kA, b = m_.fuseRingBlown ? kFB : kB;
        if (nodes_ == kNodes) {
            Branch(kFA, -1, m_.fuseTipBlown ? 1e-12 : 1.0, 0);
            Branch(kFB, -1, m_.fuseRingBlown ? 1e-12 : 1.0, 0);
        }
        if (m_.vDcTip != 0 || m_.vAcTip != 0)
            Branch(a, -1, G(m_.rSourceTip), sT * G(m_.rSourceTip));
        if (m_.vDcRing != 0 || m_.vAcRing != 0)
            Branch(b, -1, G(m_.rSourceRing), sR * G(m_.rSourceRing));
        const auto toGround = [&](int lead, int line, double rLine, double rSense) {
            if (lead == line) return Branch(lead, -1, G(rLine) + G(rSense), 0);
            Branch(lead, -1, G(rSense), 0);
            Branch(line, -1, G(rLine), 0);
        };
        toGround(kA, a, m_.rTipGround, SenseLeakTip(m_));
        toGround(kB, b, m_.rRingGround, SenseLeakRing(m_));
        Branch(a, b, G(m_.rTipRing), 0);
        Capacitor(a, -1, LineCTipGround(m_), dt);
        Capacitor(b, -1, LineCRingGround(m_), dt);
        Capacitor(a, b, LineCTipRing(m_), dt);
        if (m_.ren > 0) {
            Branch(a, kX, m_.ren / 6930.0, 0);
            Capacitor(kX, b, 8e-6 * m_.ren, dt);
        } else {
            Branch(kX, -1, 1.0, 0);  // unused: held at 0
        }
        // The master sockets and the electronic ringer as they conducted at
        // the step's start.
        const double vLoop = V(a) - V(b);
        const double sockets = vLoop < 0 ? m_.sockets : m_.socketsReversed;
        if (sockets > 0) Branch(a, b, sockets / m_.rSocket, 0);
        // Each knee element: its resistance and capacitance behind the knee,
        // through its own inner node.
        const struct {
            double knee, r, c;
            int node;
        } knees[] = {{m_.eringKnee, m_.eringR, m_.eringC, kY}, {m_.cpeKnee, m_.cpeR, m_.cpeC, kZ}};
        for (const auto &e : knees) {
            if (e.c <= 0) {
                Branch(e.node, -1, 1.0, 0);  // unused: held at 0
                continue;
            }
            const double vKnee = V(a) - V(e.node);
            if (std::fabs(vKnee) > e.knee) {
                const double g = G(e.r), drop = vKnee > 0 ? e.knee : -e.knee;
                Branch(a, e.node, g, drop * g);
            } else {
                Branch(a, e.node, 1e-12, 0);  // the knee holds it off
            }
            Capacitor(e.node, b, e.c, dt);
        }
        if (m_.offHook) {
            // The telephone as it conducted at the step's start.
            const double vab = V(a) - V(b);
            if (std::fabs(vab) > m_.vBridge) {
                // (vab - drop) g from A to B: g, and g drop into A.
                const double g = G(m_.rLoopOffHook), drop = vab > 0 ? m_.vBridge : -m_.vBridge;
                Branch(a, b, g, drop * g);
            }
        }
        Solve();
        const double iA = (eA - x_[kA]) * gp, iB = (eB - x_[kB]) * gp;
        return 0.5 * (iA - iB);
    }

    void Solve() {
        const int n = nodes_;
        for (int col = 0; col < n; ++col) {
            int piv = col;
            for (int r = col + 1; r < n; ++r)
                if (std::fabs(a_[r][col]) > std::fabs(a_[piv][col])) piv = r;
            std::swap(a_[col], a_[piv]);
            std::swap(b_[col], b_[piv]);
            for (int r = col + 1; r < n; ++r) {
                const double f = a_[r][col] / a_[col][col];
                for (int k = col; k < n; ++k) a_[r][k] -= f * a_[col][k];
                b_[r] -= f * b_[col];
            }
        }
        for (int r = n - 1; r >= 0; --r) {
            double s = b_[r];
            for (int k = r + 1; k < n; ++k) s -= a_[r][k] * x_[k];
            x_[r] = s / a_[r][r];
        }
    }

    enum { kA, kB, kX, kY, kZ, kFA, kFB, kNodes };
    const LineModel &m_;
    int nodes_ = kFA;
    double vMid_, rPath_ = 0, time_ = 0, vLast_ = 0;
    double a_[kNodes][kNodes] = {}, b_[kNodes] = {}, x_[kNodes] = {};
};

void Answer(const StepCall &call, StepAnswer *out) {
    const SlopeArgs g = Decode(call.args);
    const LineModel &m = call.model;
    const double amplitude = DriveVolts(g.amplitude);
    double scale = ScalesOf(m).iImt;
    if (call.settings.senseGain == QXBRIX_SENSE_GAIN_28dB_GAIN) scale /= 25.0;
    Transient line(m, m.vBatHigh / 2);
    const unsigned ramp = g.rampSamples + 1u;
    const bool raw = g.math == QX_TEST_TYPE_RAW;
    const unsigned before = raw ? kQuiet : g.preSamples;
    const unsigned after = raw ? g.holdSamples + kQuiet : g.holdSamples;

    bool sat = false;
    std::vector<int16_t> samples;
    double sums[3] = {0, 0, 0};
    for (unsigned k = 0; k < before + ramp + after; ++k) {
        const unsigned part = k < before ? 0 : k < before + ramp ? 1 : 2;
        const double v = part == 0   ? 0.0
                         : part == 1 ? amplitude * (k - before + 1) / ramp
                                     : amplitude;
        const double i = line.Sample(v);
        samples.push_back(ToCode(i, scale, &sat));
        sums[part] += i;
    }
    out->status = QX_TEST_STATUS_SUCCESS;
    out->data.assign(16, 0);
    if (raw) {
        call.memory.testBuffer = std::move(samples);
    } else {
        const unsigned counts[3] = {before, ramp, after};
        for (int p = 0; p < 3; ++p)
            PutI16(out->data, size_t(2 * p),
                   counts[p] ? ToCode(sums[p] / counts[p], scale, &sat) : 0);
    }
    if (sat) out->status = QX_TEST_STATUS_IMT_OOR;
    out->durationUs = 5000 + uint64_t(before + ramp + after) * 125;
}

}  // namespace

extern const StepModel kSlopeRenStep = {QX_TEST_ID_SLOPE_REN, 16, Answer, nullptr};

}  // namespace devsim
