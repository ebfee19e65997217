// QX_TEST_ID_GEN_TEST, the general drive-and-measure step, on the circuit
// of circuit.h.
//
// The drivers of the leads the step drives (A, B or both) put out their
// bias voltage (plus the AC signal) behind rFeed + 18 ohms; an undriven
// lead floats. The AC signal goes on the driver of lead A (SIGNAL_A), of
// lead B (SIGNAL_B), on both (SIGNAL_CM), or half on each in opposite phase
// (SIGNAL_DIFF). Measured: a lead's current is its driver's current (0 when
// not driven), a lead's voltage that of its sense point; the derived
// channels give the metallic current (half the difference of the lead
// currents), the voltage between the sense points, and the longitudinal
// current (half their sum). AVG gives the DC value; RMS the root mean
// square of DC and AC (HPF: AC only, LPF: DC only), the line's foreign AC
// included; DFT the peak phasor at the signal's frequency (real part:
// cosine, imaginary part: sine component, the signal being a cosine), with
// a foreign AC source of that very frequency in phase with it. Codes have
// the scales of the step's gains; a channel beyond its range saturates and
// gives the lead's OOR status. The step takes its settling and integration
// samples at 8 kHz plus 5 ms.
//
// The AC path as the device has it: a drive code's volts reach the driver
// through the drive's RC filter and its sample-and-hold; the voltage
// channels read through the capacitances across the sense dividers; every
// AC reading (signal and foreign) comes through the sampling's gain,
// sinc(w / 8 kHz) to the power 1.5, and with the HPF through the
// high-pass filter's 1 / (1 + (10 Hz / f)^4). The voltage channel between
// the leads (the VAB gains) has twice a lead channel's range (ac_path.h).
// The lead channels and the metallic current go through the board's sense
// paths (board_paths.h; the offsets in the averages only).
//
// RAW leaves the samples in the device's test buffer, at 8 kHz: each
// measured channel in the record's order (iA, vA, iB, vB) over the
// integration, its 40 samples and, behind a filter, 1200 more, each block
// from the end of the settling on; then as many samples as the settling
// had, of the last channel going on. A sample is the channel's DC value
// (none behind the high-pass filter) plus its AC (none behind the low-pass
// filter): the signal's response, a cosine from the step's start, and the
// foreign AC (a cosine from the same instant), in the channel's codes
// through its sense path, saturating.
#include "../board_paths.h"
#include "../circuit.h"
#include "../line_circuit.h"
#include "../steps.h"
#include "ac_path.h"
#include "codes.h"

#include <cmath>

namespace devsim {

namespace {

constexpr double kPi = 3.141592653589793;

struct GenArgs {
    uint32_t filter, math, drive, signal;
    int16_t amplitude;
    uint16_t freq;
    int16_t biasA, biasB;
    uint16_t measSamples, settleSamples;
    uint32_t gain[4];  // iA, vA, iB, vB
};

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

bool HighGain(uint32_t gain) {
    return gain == QX_TEST_MEAS_HIGH_GAIN || gain == QX_TEST_MEAS_IMT_HIGH_GAIN ||
           gain == QX_TEST_MEAS_VAB_HIGH_GAIN || gain == QX_TEST_MEAS_ILG_HIGH_GAIN;
}

// A channel's value from the lead readings: its own lead's, or a derived
// channel in its place.
Complex Channel(int ch, uint32_t gain, const Response &r) {
    const Complex v[4] = {r.a.current, r.a.voltage, r.b.current, r.b.voltage};
    if (gain == QX_TEST_MEAS_IMT_NORM_GAIN || gain == QX_TEST_MEAS_IMT_HIGH_GAIN) {
        return 0.5 * (v[0] - v[2]);
    }
    if (gain >= QX_TEST_MEAS_VAB_LOW_GAIN && gain <= QX_TEST_MEAS_VAB_HIGH_GAIN) {
        return v[1] - v[3];
    }
    if (gain == QX_TEST_MEAS_ILG_NORM_GAIN || gain == QX_TEST_MEAS_ILG_HIGH_GAIN) {
        return 0.5 * (v[0] + v[2]);
    }
    return v[ch];
}

// The board's sense path of a channel, if it has one.
bool PathOf(int ch, uint32_t gain, SensePath *path, SenseRange *range) {
    *range = HighGain(gain)                  ? SenseRange::kHigh
             : gain == QX_TEST_MEAS_LOW_GAIN ? SenseRange::kLow
                                             : SenseRange::kNormal;
    if (gain == QX_TEST_MEAS_IMT_NORM_GAIN || gain == QX_TEST_MEAS_IMT_HIGH_GAIN) {
        *path = SensePath::kMetallic;
        return true;
    }
    if (gain > QX_TEST_MEAS_HIGH_GAIN) {
        return false;  // the tip-ring voltage and the longitudinal current
    }
    const SensePath paths[4] = {SensePath::kCurrentA, SensePath::kVoltageA, SensePath::kCurrentB,
                                SensePath::kVoltageB};
    *path = paths[ch];
    return true;
}

// One channel's value at t seconds of the step, and its code per unit.
struct ChannelWave {
    double dc;
    Complex signal, foreign;  // peak phasors
    double w, wForeign;       // their angular frequencies
    double perUnit;

    double At(double t) const {
        return dc + (signal * std::exp(Complex(0.0, w * t))).real() +
               (foreign * std::exp(Complex(0.0, wForeign * t))).real();
    }
    int16_t Code(double t) const {
        const double c = std::nearbyint(At(t) * perUnit);
        return int16_t(c > 32767.0 ? 32767.0 : c < -32768.0 ? -32768.0 : c);
    }
};

// The wave of one channel of a raw capture at the channel's scale: its DC
// part (unless high-pass filtered), its signal and the foreign AC (unless
// low-pass filtered).
ChannelWave WaveOf(const StepCall &call, const GenArgs &g, int ch, uint32_t gain, double d,
                   Complex sig, Complex other, double scale) {
    SensePath path;
    SenseRange range;
    const bool sensed = PathOf(ch, gain, &path, &range);
    const double perUnit =
        sensed ? SensedCode(call.model, call.settings, path, range, 1.0, scale, false)
               : 32768.0 / scale;
    const bool withDc = g.filter != QX_TEST_FILTER_HPF, withAc = g.filter != QX_TEST_FILTER_LPF;
    return {withDc ? d : 0.0,
            withAc ? sig : 0.0,
            withAc ? other : 0.0,
            2 * kPi * g.freq / 10.0,
            2 * kPi * call.model.acFrequency,
            perUnit};
}

// The capture of the raw arithmetic into the test buffer; waves[ch] is
// null for a channel not measured.
void Capture(const StepCall &call, const GenArgs &g, const ChannelWave *const waves[4]) {
    constexpr double kRate = 8000.0;
    std::vector<int16_t> &buf = call.memory.testBuffer;
    buf.clear();
    const uint32_t block = g.measSamples + 40u + (g.filter == QX_TEST_FILTER_NONE ? 0u : 1200u);
    const ChannelWave *last = nullptr;
    for (int ch = 0; ch < 4; ++ch) {
        if (waves[ch] == nullptr) {
            continue;
        }
        for (uint32_t k = 0; k < block; ++k) {
            buf.push_back(waves[ch]->Code((g.settleSamples + k) / kRate));
        }
        last = waves[ch];
    }
    for (uint32_t k = 0; last != nullptr && k < g.settleSamples; ++k) {
        buf.push_back(last->Code((g.settleSamples + block + k) / kRate));
    }
}

void Answer(const StepCall &call, StepAnswer *out) {
    const LineModel &m = call.model;
    const GenArgs g = Decode(call.args);
    LeadDrive a, b;
    a.driven = g.drive == QX_TEST_DRIVE_A || g.drive == QX_TEST_DRIVE_BOTH;
    b.driven = g.drive == QX_TEST_DRIVE_B || g.drive == QX_TEST_DRIVE_BOTH;
    a.rDriver = b.rDriver = m.rFeed + kDriverOhms;
    a.voltage = DriveVolts(g.biasA);
    b.voltage = DriveVolts(g.biasB);
    DevicePaths paths = TestPaths(TestLoadBridged(call.settings));
    paths.tipRingPaths = a.driven || b.driven;
    const OperatingPoint op = SolveDc(m, a, b, paths);

    // The AC signal at the step's frequency, through the drive's filter and
    // hold, and the line's foreign AC.
    const double hz = g.freq / 10.0;
    const Complex amp = hz > 0 ? DriveVolts(g.amplitude) * DriveGain(m, hz) : Complex(0.0);
    Response ac{};
    if (amp != 0.0 && hz > 0) {
        LeadDrive sa = a, sb = b;
        switch (g.signal) {
            case QX_TEST_SIGNAL_A:
                sa.voltage = amp, sb.voltage = 0.0;
                break;
            case QX_TEST_SIGNAL_B:
                sa.voltage = 0.0, sb.voltage = amp;
                break;
            case QX_TEST_SIGNAL_CM:
                sa.voltage = sb.voltage = amp;
                break;
            default:
                sa.voltage = amp / 2.0, sb.voltage = -amp / 2.0;
                break;
        }
        ac = ReadAc(m, SolveAc(m, sa, sb, 2 * kPi * hz, op), hz, g.filter == QX_TEST_FILTER_HPF);
    }
    const Response foreign =
        ReadAc(m, ForeignAc(m, a, b, op), m.acFrequency, g.filter == QX_TEST_FILTER_HPF);
    const bool sameFrequency = hz > 0 && HasForeignAc(m) && std::fabs(m.acFrequency - hz) < 1e-9;

    const Scales sc = ScalesOf(m);
    const uint32_t satStatus[4] = {QX_TEST_STATUS_IA_OOR, QX_TEST_STATUS_VA_OOR,
                                   QX_TEST_STATUS_IB_OOR, QX_TEST_STATUS_VB_OOR};
    out->status = QX_TEST_STATUS_SUCCESS;
    out->data.assign(16, 0);
    ChannelWave waves[4];
    const ChannelWave *measured[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int ch = 0; ch < 4; ++ch) {
        const uint32_t gain = g.gain[ch];
        if (gain == QX_TEST_MEAS_SKIP) {
            continue;
        }
        const bool current = ch % 2 == 0;
        double scale = current ? Scales::kIlg : (ch == 1 ? sc.vA : sc.vB);
        if (gain >= QX_TEST_MEAS_VAB_LOW_GAIN && gain <= QX_TEST_MEAS_VAB_HIGH_GAIN) {
            scale = 2.0 * sc.vDiff;
        }
        if (HighGain(gain)) {
            scale /= 25.0;
        } else if (!current &&
                   (gain == QX_TEST_MEAS_LOW_GAIN || gain == QX_TEST_MEAS_VAB_LOW_GAIN)) {
            scale *= 3.0;
        }
        const double d = Channel(ch, gain, op.r).real();
        Complex sig = Channel(ch, gain, ac);
        Complex other = Channel(ch, gain, foreign);
        if (sameFrequency) {
            sig += other;
            other = 0.0;
        }
        if (g.math == QX_TEST_TYPE_RAW) {
            waves[ch] = WaveOf(call, g, ch, gain, d, sig, other, scale);
            measured[ch] = &waves[ch];
        }
        double re = 0, im = 0;
        switch (g.math) {
            case QX_TEST_TYPE_RMS: {
                const double dcPart = g.filter == QX_TEST_FILTER_HPF ? 0.0 : d;
                const double acPower =
                    g.filter == QX_TEST_FILTER_LPF ? 0.0 : (std::norm(sig) + std::norm(other)) / 2;
                re = std::sqrt(dcPart * dcPart + acPower);
                break;
            }
            case QX_TEST_TYPE_DFT:
                re = sig.real();
                im = sig.imag();
                break;
            default:  // average; raw samples leave their mean here too
                re = g.filter == QX_TEST_FILTER_HPF ? 0.0 : d;
                break;
        }
        bool sat = false;
        SensePath path;
        SenseRange range;
        int16_t cre, cim;
        if (PathOf(ch, gain, &path, &range)) {
            const bool average = g.math != QX_TEST_TYPE_RMS && g.math != QX_TEST_TYPE_DFT &&
                                 g.filter != QX_TEST_FILTER_HPF;
            cre = SensedToCode(SensedCode(m, call.settings, path, range, re, scale, average), &sat);
            cim = SensedToCode(SensedCode(m, call.settings, path, range, im, scale, false), &sat);
        } else {
            cre = ToCode(re, scale, &sat);
            cim = ToCode(im, scale, &sat);
        }
        if (sat && out->status == QX_TEST_STATUS_SUCCESS) {
            out->status = satStatus[ch];
        }
        PutI16(out->data, size_t(4 * ch), cre);
        PutI16(out->data, size_t(4 * ch + 2), cim);
    }
    out->durationUs = SampledUs(g.settleSamples, g.measSamples);
    if (g.math == QX_TEST_TYPE_RAW) {
        Capture(call, g, measured);
    }
}

}  // namespace

extern const StepModel kGenTestStep = {QX_TEST_ID_GEN_TEST, 44, Answer, nullptr};

}  // namespace devsim
