// The general drive-and-measure step on the line model.
//
// Circuit of one lead (A is tip, B is ring): the device's driver at the bias
// voltage (plus its AC signal) behind the feed resistance (rFeed + 18 ohms)
// feeds the device-side node U, where the voltage is sensed and where the
// sense resistance (the sense resistor with its 11.44 megohm, respectively
// 6.45 megohm, parallel path taken out, as the default calibration of the
// library assumes) returns to ground; U reaches the line's lead through the
// series resistance (rConnect + rInject). On the line: tip and ring to
// ground and tip to ring (resistance in parallel with capacitance; the
// subscriber's loop when off hook and the ringer load tip to ring), each
// ground leakage returning to the lead's foreign DC source.
//
// Measured: a lead's current is its driver's current (0 when the lead is
// not driven); a lead's voltage is the voltage of U. AVG gives the DC value;
// RMS the root mean square of DC and AC (HPF: AC only, LPF: DC only); DFT
// the peak phasor of the response at the signal's frequency (real part:
// cosine, imaginary part: sine component, the signal being a cosine). The
// AC signal goes on the driver of lead A (SIGNAL_A), of lead B (SIGNAL_B),
// on both (SIGNAL_CM), or half on each in opposite phase (SIGNAL_DIFF).
#include "steps.h"

#include "devctl_stub.h"

#include <cmath>
#include <complex>
#include <cstring>

namespace devsim {

namespace {

using C = std::complex<double>;

constexpr double kPi = 3.141592653589793;

struct GenArgs {
    uint32_t filter, math, drive, signal;
    int16_t amplitude;
    uint16_t freq;
    int16_t biasA, biasB;
    uint16_t measSamples, settleSamples;
    uint32_t gain[4];  // iA, vA, iB, vB
};

uint32_t Le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

GenArgs Decode(const uint8_t *a) {
    GenArgs g{};
    g.filter = Le32(a);
    g.math = Le32(a + 4);
    g.drive = Le32(a + 8);
    g.signal = Le32(a + 12);
    g.amplitude = int16_t(Le16(a + 16));
    g.freq = Le16(a + 18);
    g.biasA = int16_t(Le16(a + 20));
    g.biasB = int16_t(Le16(a + 22));
    g.measSamples = Le16(a + 24);
    g.settleSamples = Le16(a + 26);
    for (int i = 0; i < 4; ++i) {
        g.gain[i] = Le32(a + 28 + 4 * i);
    }
    return g;
}

C Y(double r, double c, double w) { return C(r > 0 ? 1.0 / r : 0.0, w * c); }

// Solves the 4 x 4 complex system a x = b by elimination with pivoting.
bool Solve(C a[4][4], C b[4], C x[4]) {
    for (int col = 0; col < 4; ++col) {
        int piv = col;
        for (int r = col + 1; r < 4; ++r) {
            if (std::abs(a[r][col]) > std::abs(a[piv][col])) {
                piv = r;
            }
        }
        if (std::abs(a[piv][col]) < 1e-30) {
            return false;
        }
        if (piv != col) {
            for (int k = 0; k < 4; ++k) {
                std::swap(a[col][k], a[piv][k]);
            }
            std::swap(b[col], b[piv]);
        }
        for (int r = col + 1; r < 4; ++r) {
            C f = a[r][col] / a[col][col];
            for (int k = col; k < 4; ++k) {
                a[r][k] -= f * a[col][k];
            }
            b[r] -= f * b[col];
        }
    }
    for (int r = 3; r >= 0; --r) {
        C s = b[r];
        for (int k = r + 1; k < 4; ++k) {
            s -= a[r][k] * x[k];
        }
        x[r] = s / a[r][r];
    }
    return true;
}

// Lead currents (driver currents) and sense voltages for driver sources
// eA, eB (used where driven) and foreign sources vfA, vfB, at angular
// frequency w.
struct Response {
    C iA, vA, iB, vB;
};

Response Network(const LineModel &m, bool drvA, bool drvB, C eA, C eB, C vfA, C vfB, double w,
                 C injA = 0, C injB = 0, double gShunt = 0) {
    const double rFeedTotal = m.rFeed + 18.0;
    const double rSeries = m.rSeries > 0 ? m.rSeries : 1e-3;
    const double rSenseA = 1.0 / (1.0 / m.senseRA - 8.741258741258741e-08);
    const double rSenseB = 1.0 / (1.0 / m.senseRB - 1.5503875968992249e-07);
    const C gFa = drvA ? C(1.0 / rFeedTotal) : C(0), gFb = drvB ? C(1.0 / rFeedTotal) : C(0);
    const C gSa = 1.0 / rSenseA, gSb = 1.0 / rSenseB, gS = 1.0 / rSeries;
    const C yTg = Y(m.rTipGround, m.cTipGround, w), yRg = Y(m.rRingGround, m.cRingGround, w);
    C yTr = Y(m.rTipRing, m.cTipRing, w);
    if (m.offHook && m.rLoopOffHook > 0) {
        yTr += 1.0 / m.rLoopOffHook;
    }
    if (m.ren > 0 && w > 0) {
        // One ringer equivalent: 6930 ohms in series with 8 uF.
        yTr += m.ren / (C(6930.0) + 1.0 / C(0, w * 8e-6));
    }
    // Nodes: 0 U_A, 1 A, 2 U_B, 3 B.
    C a[4][4] = {};
    C b[4] = {};
    auto lead = [&](int u, int l, C gF, C e, C gSense, C yLeak, C vf, C inj) {
        a[u][u] += gF + gSense + gS;
        a[u][l] -= gS;
        b[u] += gF * e + inj;
        a[l][u] -= gS;
        a[l][l] += gS + yLeak;
        b[l] += yLeak * vf;
    };
    auto between = [&](int i, int j, C y) {
        a[i][i] += y;
        a[j][j] += y;
        a[i][j] -= y;
        a[j][i] -= y;
    };
    lead(0, 1, gFa, eA, gSa, yTg, vfA, injA);
    lead(2, 3, gFb, eB, gSb, yRg, vfB, injB);
    between(1, 3, yTr);     // the line tip to ring
    between(0, 2, gShunt);  // the device's shunt between the sense points
    C x[4] = {};
    Response r{};
    if (!Solve(a, b, x)) {
        return r;
    }
    r.vA = x[0];
    r.vB = x[2];
    r.iA = (eA - x[0]) * gFa;
    r.iB = (eB - x[2]) * gFb;
    return r;
}

// The code of a value on a channel; sets *sat when it does not fit.
int16_t ToCode(double v, double scale, bool *sat) {
    double c = std::nearbyint(v * 32768.0 / scale);
    if (c > 32767.0 || c < -32768.0) {
        *sat = true;
        return c > 0 ? 32767 : -32768;
    }
    return int16_t(c);
}

void PutI16(std::vector<uint8_t> &d, size_t at, int16_t v) { std::memcpy(&d[at], &v, sizeof v); }

// QX_TEST_ID_OPEN_VDC: the voltage of an undriven lead, sensed at its sense
// point (tipSelect 0 ring, 1 tip, 2 tip to ring), with the device's reading
// offset of +0.13 V that the library takes out again.
bool OpenVdc(const uint8_t *a, const LineModel &m, uint32_t senseGain, StepAnswer *out) {
    const uint16_t meas = Le16(a + 2), settle = Le16(a + 4);
    const uint32_t select = Le32(a + 8);
    const Response r = Network(m, false, false, 0.0, 0.0, m.vDcTip, m.vDcRing, 0.0);
    const Scales sc = ScalesOf(m);
    const double offset = 0.13;
    double v = r.vA.real() + offset, scale = sc.vA;
    if (select == QX_TEST_RING) {
        v = r.vB.real() + offset;
        scale = sc.vB;
    } else if (select == QX_TEST_TIP_RING) {
        v = (r.vA - r.vB).real();
        scale = sc.vDiff;
    }
    if (senseGain == QXBRIX_SENSE_GAIN_10dB_LOSS) {
        scale *= 3.0;
    }
    bool sat = false;
    int16_t code = ToCode(v, scale, &sat);
    out->status = sat ? QX_TEST_STATUS_VOUT_OOR : QX_TEST_STATUS_SUCCESS;
    out->data.assign(8, 0);
    PutI16(out->data, 0, code);
    out->durationUs = 5000 + (uint64_t(settle) + meas + 1) * 125;
    return true;
}

// QX_TEST_ID_DC_RLOOP: a DC test current (code of 0.07 A) forced from tip to
// ring, with the device's own 25 kohm shunt between the sense points; the
// voltage between the sense points, held at the high battery's magnitude
// when the loop cannot take the current (the saturation byte).
bool DcRloop(const uint8_t *a, const LineModel &m, StepAnswer *out) {
    const double i = int16_t(Le16(a + 2)) * 0.07 / 32768.0;
    const uint16_t t1 = Le16(a + 4), t2 = Le16(a + 6);
    const Response r =
        Network(m, false, false, 0.0, 0.0, m.vDcTip, m.vDcRing, 0.0, i, -i, 1.0 / 25000.0);
    const double compliance = std::fabs(m.vBatHigh);
    double v = (r.vA - r.vB).real();
    bool sat = false;
    if (std::fabs(v) > compliance) {
        v = v > 0 ? compliance : -compliance;
        sat = true;
    }
    const Scales sc = ScalesOf(m);
    int16_t code = ToCode(v, sc.vDiff, &sat);
    out->status = QX_TEST_STATUS_SUCCESS;
    out->data.assign(8, 0);
    PutI16(out->data, 0, code);
    PutI16(out->data, 2, 0);  // the forced current has no longitudinal part
    out->data[4] = sat ? 1 : 0;
    out->durationUs = 5000 + (uint64_t(t1) + t2 + 1) * 125;
    return true;
}

}  // namespace

bool ModelStep(uint32_t step, const uint8_t *args, const LineModel &m, uint32_t senseGain,
               StepAnswer *out) {
    if (args == nullptr) {
        return false;
    }
    if (step == QX_TEST_ID_OPEN_VDC) {
        return OpenVdc(args, m, senseGain, out);
    }
    if (step == QX_TEST_ID_DC_RLOOP) {
        return DcRloop(args, m, out);
    }
    if (step != QX_TEST_ID_GEN_TEST) {
        return false;
    }
    const GenArgs g = Decode(args);
    const bool drvA = g.drive == QX_TEST_DRIVE_A || g.drive == QX_TEST_DRIVE_BOTH;
    const bool drvB = g.drive == QX_TEST_DRIVE_B || g.drive == QX_TEST_DRIVE_BOTH;
    const double toVolts = 150.0 / 32768.0;
    const Response dc =
        Network(m, drvA, drvB, g.biasA * toVolts, g.biasB * toVolts, m.vDcTip, m.vDcRing, 0.0);
    Response ac{};
    const double amp = g.amplitude * toVolts;
    const double w = 2 * kPi * g.freq / 10.0;
    if (amp != 0 && g.freq != 0) {
        C sA = 0, sB = 0;
        switch (g.signal) {
            case QX_TEST_SIGNAL_A:
                sA = amp;
                break;
            case QX_TEST_SIGNAL_B:
                sB = amp;
                break;
            case QX_TEST_SIGNAL_CM:
                sA = sB = amp;
                break;
            default:
                sA = amp / 2;
                sB = -amp / 2;
                break;
        }
        ac = Network(m, drvA, drvB, sA, sB, 0.0, 0.0, w);
    }

    // Per channel: the DC value and the AC phasor.
    const C dcv[4] = {dc.iA, dc.vA, dc.iB, dc.vB};
    const C acv[4] = {ac.iA, ac.vA, ac.iB, ac.vB};
    const Scales sc = ScalesOf(m);
    const uint32_t satStatus[4] = {QX_TEST_STATUS_IA_OOR, QX_TEST_STATUS_VA_OOR,
                                   QX_TEST_STATUS_IB_OOR, QX_TEST_STATUS_VB_OOR};
    out->status = QX_TEST_STATUS_SUCCESS;
    out->data.assign(16, 0);
    for (int ch = 0; ch < 4; ++ch) {
        uint32_t gain = g.gain[ch];
        if (gain == QX_TEST_MEAS_SKIP) {
            continue;
        }
        const bool current = ch % 2 == 0;
        double scale = current ? Scales::kIlg : (ch == 1 ? sc.vA : sc.vB);
        if (gain == QX_TEST_MEAS_HIGH_GAIN || gain == QX_TEST_MEAS_IMT_HIGH_GAIN ||
            gain == QX_TEST_MEAS_VAB_HIGH_GAIN || gain == QX_TEST_MEAS_ILG_HIGH_GAIN) {
            scale /= 25.0;
        } else if (!current &&
                   (gain == QX_TEST_MEAS_LOW_GAIN || gain == QX_TEST_MEAS_VAB_LOW_GAIN)) {
            scale *= 3.0;
        }
        // Derived channels in place of the lead's own.
        C d = dcv[ch], a = acv[ch];
        if (gain == QX_TEST_MEAS_IMT_NORM_GAIN || gain == QX_TEST_MEAS_IMT_HIGH_GAIN) {
            d = 0.5 * (dcv[0] - dcv[2]);
            a = 0.5 * (acv[0] - acv[2]);
        } else if (gain >= QX_TEST_MEAS_VAB_LOW_GAIN && gain <= QX_TEST_MEAS_VAB_HIGH_GAIN) {
            d = dcv[1] - dcv[3];
            a = acv[1] - acv[3];
        } else if (gain == QX_TEST_MEAS_ILG_NORM_GAIN || gain == QX_TEST_MEAS_ILG_HIGH_GAIN) {
            d = 0.5 * (dcv[0] + dcv[2]);
            a = 0.5 * (acv[0] + acv[2]);
        }
        double re = 0, im = 0;
        switch (g.math) {
            case QX_TEST_TYPE_RMS: {
                double dcPart = g.filter == QX_TEST_FILTER_HPF ? 0.0 : d.real();
                double acPart = g.filter == QX_TEST_FILTER_LPF ? 0.0 : std::abs(a);
                re = std::sqrt(dcPart * dcPart + acPart * acPart / 2);
                break;
            }
            case QX_TEST_TYPE_DFT:
                re = a.real();
                im = a.imag();
                break;
            default:  // average; raw samples leave their mean here too
                re = g.filter == QX_TEST_FILTER_HPF ? 0.0 : d.real();
                break;
        }
        bool sat = false;
        int16_t cre = ToCode(re, scale, &sat);
        int16_t cim = ToCode(im, scale, &sat);
        if (sat && out->status == QX_TEST_STATUS_SUCCESS) {
            out->status = satStatus[ch];
        }
        std::memcpy(&out->data[4 * ch], &cre, 2);
        std::memcpy(&out->data[4 * ch + 2], &cim, 2);
    }
    out->durationUs = 5000 + (uint64_t(g.settleSamples) + g.measSamples + 1) * 125;
    return true;
}

}  // namespace devsim
