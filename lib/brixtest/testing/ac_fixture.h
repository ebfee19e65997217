// A line of the stand-in device for the AC measurements' tests: the DC
// bench's resistor network with capacitances on each lead and between the
// leads, the board's own admittances that the measurements take out, and
// the answers of the general test step's AC arithmetic (RMS and Fourier
// terms through the high-pass filter) computed from them.
#ifndef BRIXTEST_MEASURE_TESTS_AC_FIXTURE_H
#define BRIXTEST_MEASURE_TESTS_AC_FIXTURE_H

#include <complex>

#include "dc_fixture.h"

namespace brixtest_tests {

// The line's AC elements (farads), besides the resistances of its network,
// and a 60 Hz current induced into each lead from outside (amperes RMS).
struct AcLine {
    Network net;
    double ctg = 0, crg = 0, ctr = 0;
    double iInducedA = 0, iInducedB = 0;
};

// The expected value of a capacitance: a number within the tolerance, or
// not available (kCapNa).
constexpr double kCapNa = -1.0;

inline void ExpectCapacitance(float got, double want, double tolerance, const char *what) {
    if (want == kCapNa) {
        EXPECT_EQ(Bits(got), QXTL_CAP_NA_BITS) << what << " = " << got;
    } else {
        // Within the tolerance of the value, and 0.5 nF at least.
        EXPECT_NEAR(got, want, std::max(want * tolerance, 0.5e-9)) << what;
    }
}

class AcBench : public DcBench {
  public:
    using C = std::complex<double>;
    static constexpr double kPi = 3.141592653589793;

    // The board: the default calibration's sense paths and its EMI
    // capacitances (cTip, cRing), the splitter capacitance between the
    // leads (cSplitter) and the fixed 28.57 Mohm, all from the topology.
    double CTEmi() const { return topo_.cTip; }
    double CREmi() const { return topo_.cRing; }
    double CAb() const { return topo_.cSplitter; }

    // Sinc of the drive's sample-and-hold and the filters' gains, as the
    // device has them: codes are the true values divided by corr.
    static double SincSeries(double w) {
        const double w2 = w * w;
        return 1 - 2 * w2 / 24 + 2 * w2 * w2 / 720 - 2 * w2 * w2 * w2 / 40320 +
               2 * w2 * w2 * w2 * w2 / 3628800;
    }
    static double Corr(double f) {
        const double q = 10.0 / f;
        return (1 + q * q * q * q) / std::pow(SincSeries(2 * kPi * f / 8000), 1.5);
    }

    // The phasors of one step: the drivers' currents and the sense points'
    // voltages, for source phasors eA, eB behind each lead's 18 ohm.
    struct Phasors {
        C iA, vA, iB, vB;
    };
    Phasors Solve(const AcLine &l, double w, C eA, C eB) const {
        const auto y = [](double r) { return r == kNone ? 0.0 : 1.0 / r; };
        const C yt = 1.0 / RTip() + C(0, w * CTEmi());
        const C yr = 1.0 / RRing() + C(0, w * CREmi());
        const C yab = 3.4998794071636424e-8 + C(0, w * CAb());
        const C ytg = y(l.net.rtg) + C(0, w * l.ctg), yrg = y(l.net.rrg) + C(0, w * l.crg);
        const C ytr = y(l.net.rtr) + C(0, w * l.ctr);
        const double gs = 1.0 / 18.0, gf = 1.0 / (topo_.rFeed);
        // Nodes: 0 E_A, 1 V_A (the sense point and the line end, no series
        // resistance on this bench), 2 E_B, 3 V_B.
        C a[4][4] = {}, b[4] = {};
        a[0][0] = gs + yt + gf, a[0][1] = -gf, b[0] = gs * eA;
        a[1][0] = -gf, a[1][1] = gf + ytg + ytr + yab, a[1][3] = -(ytr + yab);
        a[2][2] = gs + yr + gf, a[2][3] = -gf, b[2] = gs * eB;
        a[3][2] = -gf, a[3][3] = gf + yrg + ytr + yab, a[3][1] = -(ytr + yab);
        // Gaussian elimination; the matrix is well conditioned.
        for (int c = 0; c < 4; ++c)
            for (int r = c + 1; r < 4; ++r) {
                const C k = a[r][c] / a[c][c];
                for (int j = c; j < 4; ++j) a[r][j] -= k * a[c][j];
                b[r] -= k * b[c];
            }
        C x[4];
        for (int r = 3; r >= 0; --r) {
            C s = b[r];
            for (int j = r + 1; j < 4; ++j) s -= a[r][j] * x[j];
            x[r] = s / a[r][r];
        }
        return {(eA - x[0]) * gs, x[1], (eB - x[2]) * gs, x[3]};
    }

    // The answer of an AC general step on the line.
    std::vector<uint8_t> AcAnswer(const AcLine &l, const std::vector<uint8_t> &args) const {
        const auto u32 = [&](unsigned off) {
            return static_cast<uint32_t>(args[off] | (args[off + 1] << 8) | (args[off + 2] << 16) |
                                         (args[off + 3] << 24));
        };
        const auto i16 = [&](unsigned off) {
            return static_cast<int16_t>(args[off] | (args[off + 1] << 8));
        };
        const uint32_t math = u32(4), signal = u32(12);
        const double freq = static_cast<uint16_t>(i16(18)) / 10.0;
        const double w = 2 * kPi * freq;
        // The drive's amplitude, less the feed filter's and the
        // sample-and-hold's gain that the measurements compensate.
        const double u = w / 128000;
        const double kF = (1 - 2 * u * u / 24) / SincSeries(w / 8000);
        const double kRC = std::sqrt(1 + std::pow(w * 200 * topo_.cVFeed, 2));
        const double amp = i16(16) * 150.0 / 32768.0 / (kRC * kF);
        const C eA = amp * (signal == QX_TEST_SIGNAL_DIFF ? 0.5 : 1.0);
        const C eB = signal == QX_TEST_SIGNAL_DIFF ? -0.5 * amp : amp;
        const Phasors p = amp == 0 ? Phasors{} : Solve(l, w, eA, eB);
        const double corr = Corr(freq);
        const double induced[4] = {l.iInducedA, 0, l.iInducedB, 0};
        const C values[4] = {p.iA, p.vA, p.iB, p.vB};
        std::vector<int> codes;
        for (unsigned ch = 0; ch < 4; ++ch) {
            const uint32_t gain = u32(28 + 4 * ch);
            double scale = ch % 2 == 0 ? 0.1 : 400.0;
            if (gain == QX_TEST_MEAS_HIGH_GAIN) scale /= 25;
            C v = values[ch] / corr;
            if (gain == QX_TEST_MEAS_VAB_NORM_GAIN) {
                v = (p.vA - p.vB) / corr;
                scale = 800.0;  // 2 x vScaleDiff
            }
            // The induced current's RMS through the filters at 60 Hz.
            const double ind = induced[ch] / 1.0007716417;
            if (gain == QX_TEST_MEAS_SKIP) {
                codes.insert(codes.end(), {0, 0});
            } else if (math == QX_TEST_TYPE_DFT) {
                codes.insert(codes.end(),
                             {Code(v.real() * 32768 / scale), Code(v.imag() * 32768 / scale)});
            } else {
                const double rms = std::sqrt(std::norm(v) / 2 + ind * ind);
                codes.insert(codes.end(), {Code(rms * 32768 / scale), 0});
            }
        }
        std::vector<uint8_t> res = U32Bytes({QX_TEST_ID_GEN_TEST, 0});
        for (uint8_t b :
             Le16({codes[0], codes[1], codes[2], codes[3], codes[4], codes[5], codes[6], codes[7]}))
            res.push_back(b);
        return res;
    }

    // The caller's loop, with the general steps answered by the line: DC
    // steps from its network, AC steps from its admittances. From the step
    // `changesAt` on (counted from 0) the line `changed` answers: a line
    // whose elements conduct only under the later, larger drives.
    QxtlStatusType RunOnLine(const AcLine &l, QxtlStatusType status, unsigned steps = 24,
                             const AcLine *changed = nullptr, std::size_t changesAt = 0) {
        devstub::Reply held;
        held.never = true;
        for (unsigned i = 0; i < steps; ++i) devstub::QueueTestAnswer(QX_TEST_ID_GEN_TEST, held);
        std::size_t answered = 0;
        for (int i = 0;
             i < 600 && (status == QXTL_STATUS_RUNNING || status == QXTL_STATUS_RESULTS_AVAILABLE);
             ++i) {
            if (Next(&status)) continue;
            const std::vector<devstub::Call> gen = GenSteps();
            if (gen.size() <= answered) break;
            const AcLine &now = changed != nullptr && answered >= changesAt ? *changed : l;
            const devstub::Call &c = gen[answered++];
            const bool ac = c.data[4] == QX_TEST_TYPE_RMS || c.data[4] == QX_TEST_TYPE_DFT;
            const std::vector<uint8_t> res =
                ac ? AcAnswer(now, c.data) : GenAnswer(now.net, c.data);
            status = Send(QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, static_cast<uint16_t>(c.args[1]), 0,
                          &res);
        }
        return status;
    }
};

}  // namespace brixtest_tests

#endif  // BRIXTEST_MEASURE_TESTS_AC_FIXTURE_H
