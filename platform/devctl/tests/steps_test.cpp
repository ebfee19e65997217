// The modelled device test steps on lines worked out by hand. Board
// defaults: in the test steps each lead is driven through 68 ohms of feed
// and the 1010 ohms of the connection and injection resistances; the
// device's sense paths are 4.5202 Mohm (tip) and 6.5104 Mohm (ring) to
// ground (3.24 Mohm with the 11.44 and 6.45 Mohm paths taken out), at the
// line side; current codes of 0.1 A and voltage codes of 400 V full scale.
#include "ac_hand.h"
#include "board_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using boardtest::BoardTest;

struct GenStep {
    uint32_t filter = QX_TEST_FILTER_LPF, math = QX_TEST_TYPE_AVG, drive = QX_TEST_DRIVE_BOTH,
             signal = QX_TEST_SIGNAL_DIFF;
    double amplitude = 0, freq = 0, biasA = 0, biasB = 0;
    double measSamples = 7999, settleSamples = 800;
    uint32_t gain[4] = {QX_TEST_MEAS_NORM_GAIN, QX_TEST_MEAS_NORM_GAIN, QX_TEST_MEAS_NORM_GAIN,
                        QX_TEST_MEAS_NORM_GAIN};

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> b;
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
        };
        auto u16 = [&](double v) {
            uint16_t x = uint16_t(int32_t(std::lround(v)));
            b.push_back(uint8_t(x));
            b.push_back(uint8_t(x >> 8));
        };
        u32(filter), u32(math), u32(drive), u32(signal);
        u16(amplitude * 32768 / 150), u16(freq * 10), u16(biasA * 32768 / 150),
            u16(biasB * 32768 / 150), u16(measSamples), u16(settleSamples);
        for (uint32_t g : gain) u32(g);
        return b;
    }
};

const double kSenseA = 1.0 / (1.0 / 3240000.0 - 8.741258741258741e-08);
const double kSenseB = 1.0 / (1.0 / 3240000.0 - 1.5503875968992249e-07);
const double kFeed = 68.0, kSeries = 1010.0, kPath = kFeed + kSeries;
// The device's paths between the leads while it drives them.
const double kTipAbove = 42230000.0, kRingAbove = 21590000.0;

double Par(double a, double b) { return a * b / (a + b); }

// The drive voltage the device makes of a bias in volts.
double Drive(double v) { return std::lround(v * 32768 / 150) * 150.0 / 32768; }

double ICode(double amps, double gain = 1) { return amps * 32768 * gain / 0.1; }

double VCode(double volts) { return volts * 32768 / 400; }

int16_t I16(const std::vector<uint8_t> &d, size_t at) {
    int16_t v;
    std::memcpy(&v, d.data() + at, 2);
    return v;
}

class StepsTest : public BoardTest {
  protected:
    // The general step: its status and the eight codes.
    uint32_t Gen(const GenStep &g, int16_t codes[8]) {
        std::vector<uint8_t> d;
        const uint32_t status = Step(QX_TEST_ID_GEN_TEST, g.Bytes(), &d);
        std::memcpy(codes, d.data(), 16);
        return status;
    }
};

TEST_F(StepsTest, GeneralStepDcCodesOfKnownLines) {
    struct Case {
        const char *what;
        const char *scenario;
        GenStep step;
        double iA, vA, iB, vB;  // expected codes, each within one
    };
    const double e = Drive(-10.0);
    GenStep both;
    both.biasA = both.biasB = -10.0;
    GenStep onlyA = both;
    onlyA.drive = QX_TEST_DRIVE_A;
    GenStep none = both;
    none.drive = QX_TEST_DRIVE_NONE;
    // Tip: 10 kohm to ground, in parallel with its sense path.
    const double rA = Par(10000.0, kSenseA), iA = e / (kPath + rA);
    // Ring alone: its sense path.
    const double iB = e / (kPath + kSenseB);
    // Tip driven, 5 kohm to the floating ring and its sense path.
    const double rAB = Par(kSenseA, 5000.0 + kSenseB), iAB = e / (kPath + rAB);
    const double lineA = e - kPath * iAB;
    // Nothing driven: a -20 V source behind 100 kohm, loaded by the sense
    // path; the device's paths to ring are off with its drivers.
    const double vFloat = -20.0 * kSenseA / (100000.0 + kSenseA);
    const Case cases[] = {
        {"both leads at -10 V, 10 kohm tip to ground", "model 1 rtg 10000", both, ICode(iA),
         VCode(e - kFeed * iA), ICode(iB), VCode(e - kFeed * iB)},
        {"tip driven, 5 kohm to the undriven ring", "model 1 rtr 5000", onlyA, ICode(iAB),
         VCode(e - kFeed * iAB), 0, VCode(lineA * kSenseB / (5000 + kSenseB))},
        {"nothing driven: -20 V behind 100 kohm on tip", "model 1 vdct -20 rsrct 100000", none, 0,
         VCode(vFloat), 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.scenario);
        int16_t codes[8];
        EXPECT_EQ(Gen(c.step, codes), uint32_t(QX_TEST_STATUS_SUCCESS));
        EXPECT_NEAR(codes[0], c.iA, 1);
        EXPECT_NEAR(codes[2], c.vA, 1);
        EXPECT_NEAR(codes[4], c.iB, 1);
        EXPECT_NEAR(codes[6], c.vB, 1);
        for (int im = 1; im < 8; im += 2) {
            EXPECT_EQ(codes[im], 0) << "no imaginary part of a DC step";
        }
    }
}

TEST_F(StepsTest, DevicePathsBetweenTheLeadsFollowThePolarity) {
    // An open line at high gain (codes of 0.1 A / 25): the tip current is
    // its sense path's and that of the device's path to ring while it
    // drives, 42.23 Mohm while tip is above ring and 21.59 Mohm while ring
    // is above tip. The series drops (microvolts) do not show.
    struct Case {
        double tip, ring, path;
    } cases[] = {{-10, -50, kTipAbove}, {-50, -10, kRingAbove}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.tip) + " V on tip");
        Start("");
        GenStep g;
        g.biasA = c.tip;
        g.biasB = c.ring;
        g.gain[0] = g.gain[2] = QX_TEST_MEAS_HIGH_GAIN;
        int16_t codes[8];
        EXPECT_EQ(Gen(g, codes), uint32_t(QX_TEST_STATUS_SUCCESS));
        const double vt = Drive(c.tip), vr = Drive(c.ring);
        EXPECT_NEAR(codes[0], ICode(vt / kSenseA + (vt - vr) / c.path, 25), 1);
        EXPECT_NEAR(codes[4], ICode(vr / kSenseB + (vr - vt) / c.path, 25), 1);
    }
}

// A master socket's 470 kohm conducts only with ring above tip, one wired
// the other way round only with tip above ring; at high gain the tip
// current shows it beside the device's own path.
TEST_F(StepsTest, MasterSocketsConductInOnePolarity) {
    struct Case {
        const char *scenario;
        double tip, ring, socket;  // socket: 0 when it does not conduct
    } cases[] = {
        {"model 1 msocket 1", -10, -50, 0},
        {"model 1 msocket 1", -50, -10, 470000},
        {"model 1 msocketrev 1", -10, -50, 470000},
        {"model 1 msocket 2 rsocket 300000", -50, -10, 150000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.scenario) + ", " + std::to_string(c.tip) + " V on tip");
        Start(c.scenario);
        GenStep g;
        g.biasA = c.tip;
        g.biasB = c.ring;
        g.gain[0] = g.gain[2] = QX_TEST_MEAS_HIGH_GAIN;
        int16_t codes[8];
        EXPECT_EQ(Gen(g, codes), uint32_t(QX_TEST_STATUS_SUCCESS));
        const double vt = Drive(c.tip), vr = Drive(c.ring);
        const double path = c.tip > c.ring ? kTipAbove : kRingAbove;
        const double gLoop = 1 / path + (c.socket != 0 ? 1 / c.socket : 0);
        // The socket's current drops a little across both test paths.
        const double i = (vt - vr) / (1 / gLoop + 2 * kPath);
        EXPECT_NEAR(codes[0], ICode(vt / kSenseA + i, 25), 2);
    }
}

// The CO splitter detection's resistance step: ring 33 V above tip about
// the centre, through the test paths, at the 28 dB gain (currents 25 times
// finer); a CO splitter's signature conducts beyond its 24 V knee through
// its 20 kohm. Both drivers' currents, A at byte 0 and B at byte 2.
TEST_F(StepsTest, CoSplitterStepAboveTheKnee) {
    struct Case {
        const char *scenario;
        double loop;  // the tip-ring current, ring to tip
    } cases[] = {
        {"model 1 cosplitv 24 cosplitr 20000", (33.0 - 24.0) / (20000 + 2 * kPath)},
        {"model 1 cosplitv 40 cosplitr 20000", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        Start(c.scenario);
        std::vector<uint8_t> d;
        std::vector<uint8_t> gain = {16, 0, 0, 0};
        ASSERT_EQ(Step(QX_TEST_ID_SET_SENSE_GAIN_BRIX, gain, &d), uint32_t(QX_TEST_STATUS_SUCCESS));
        const int16_t level = int16_t(-std::lround(33.0 * 32768 / 150));
        std::vector<uint8_t> args = {
            0, 0, 0, 0, uint8_t(level), uint8_t(uint16_t(level) >> 8), 0x1F, 0x03, 0xE0, 0x01};
        ASSERT_EQ(Step(QX_TEST_ID_3ELE_RES, args, &d), uint32_t(QX_TEST_STATUS_SUCCESS));
        // The sense paths draw microamperes beside the loop: within a few
        // codes of 0.12 uA.
        const double vt = -24.0 - 16.5, vr = -24.0 + 16.5;
        EXPECT_NEAR(I16(d, 0), ICode(vt / kSenseA - c.loop, 25), 40);
        EXPECT_NEAR(I16(d, 2), ICode(vr / kSenseB + c.loop, 25), 40);
    }
}

TEST_F(StepsTest, GainsSaturationAndTiming) {
    Start("model 1 rtg 1000000");
    GenStep g;
    g.biasA = -10.0;
    g.drive = QX_TEST_DRIVE_A;
    g.gain[0] = QX_TEST_MEAS_HIGH_GAIN;  // current codes 25 times finer
    g.gain[1] = QX_TEST_MEAS_LOW_GAIN;   // voltage codes over three times the range
    g.gain[2] = g.gain[3] = QX_TEST_MEAS_SKIP;
    // Tip: 1 Mohm, its sense path, and the device's path to the floating
    // ring (which stays above tip) and the ring's sense path.
    const double rA = Par(Par(1000000.0, kSenseA), kRingAbove + kSenseB), e = Drive(-10.0);
    int16_t codes[8];
    uint64_t t0 = devstub::NowUs();
    EXPECT_EQ(Gen(g, codes), uint32_t(QX_TEST_STATUS_SUCCESS));
    EXPECT_EQ(devstub::NowUs() - t0, 5000u + 8800u * 125u) << "settling, integration and 5 ms";
    EXPECT_NEAR(codes[0], ICode(e / (kPath + rA), 25), 1);
    EXPECT_NEAR(codes[2], (e - kFeed * e / (kPath + rA)) * 32768 / 1200, 1);

    // 100 V into 100 ohms is far beyond the 0.1 A of the current channel.
    Start("model 1 rtg 100 rinject 0");
    g.biasA = -100.0;
    g.gain[0] = QX_TEST_MEAS_NORM_GAIN;
    EXPECT_EQ(Gen(g, codes), uint32_t(QX_TEST_STATUS_IA_OOR));
    EXPECT_EQ(codes[0], -32768);
}

// ---- AC: the device's path as its measurements take it out ----------------

using C = std::complex<double>;
constexpr double kPi = 3.141592653589793;

// What reaches a driver of a drive code's volts at f hertz.
C DriveAt(double volts, double f, double cvfeed = 1e-7) {
    return Drive(volts) * boardtest::DriveOf(f, cvfeed);
}

using boardtest::Reading;

// A voltage reading through the sense divider's capacitance (at its
// quarter point of 3.24 Mohm).
C SensedAt(C v, double f, double cs = 1e-12) { return v / C(1, 2 * kPi * f * 810000 * cs); }

// One lead driven with e at f hertz (the other at AC ground and too far
// for it to matter): 18 ohm to the drive point, which has the lead's EMI
// capacitance to ground, then 50 ohm of feed to the sense point and the
// test path's 1010 ohm to the line, where the line's element and the sense
// path go to ground. The driver's current and the sense point's voltage.
struct LeadAc {
    C i, v;
};
LeadAc OneLead(C e, double f, C yLine, double sense, double cEmi = 2.2e-9) {
    const double w = 2 * kPi * f;
    const C zLine = 1.0 / (yLine + 1.0 / sense), zAfter = 50.0 + kSeries + zLine;
    const C zE = 1.0 / (C(0, w * cEmi) + 1.0 / zAfter);
    const C i = e / (18.0 + zE), vE = e - 18.0 * i;
    return {i, vE - 50.0 * vE / zAfter};
}

C Admittance(double r, double c, double f) { return C(r > 0 ? 1 / r : 0, 2 * kPi * f * c); }

// A Fourier step: the differential signal unless the caller says.
GenStep Dft(double amplitude, double freq, double biasA, double biasB,
            uint32_t filter = QX_TEST_FILTER_HPF) {
    GenStep g;
    g.math = QX_TEST_TYPE_DFT;
    g.filter = filter;
    g.amplitude = amplitude;
    g.freq = freq;
    g.biasA = biasA;
    g.biasB = biasB;
    return g;
}

TEST_F(StepsTest, AcOfOneLeadThroughTheDevicesPath) {
    // The Fourier terms of one lead's AC drive; the other lead, driven at
    // its bias alone, reads no AC.
    struct Case {
        const char *what, *scenario;
        uint32_t signal, filter;
        double freq, amplitude;
        C yLine;  // the lead's element to ground
        double cEmi = 2.2e-9, cvfeed = 1e-7, cs = 1e-12;
    } cases[] = {
        {"1 uF tip to ground at 20 Hz, no filter", "model 1 ctg 1e-6", QX_TEST_SIGNAL_A,
         QX_TEST_FILTER_NONE, 20, 10, Admittance(0, 1e-6, 20)},
        {"10 kohm tip to ground at 1 kHz: the EMI capacitance, the drive's filter and hold and "
         "the sampling show",
         "model 1 rtg 10000", QX_TEST_SIGNAL_A, QX_TEST_FILTER_HPF, 1000, 10,
         Admittance(10000, 0, 1000)},
        {"the same without the board's capacitances", "model 1 rtg 10000 ctip 0 cvfeed 0 csa 0",
         QX_TEST_SIGNAL_A, QX_TEST_FILTER_HPF, 1000, 10, Admittance(10000, 0, 1000), 0, 0, 0},
        {"a larger capacitance across the tip's sense divider", "model 1 rtg 10000 csa 1e-10",
         QX_TEST_SIGNAL_A, QX_TEST_FILTER_HPF, 1000, 10, Admittance(10000, 0, 1000), 2.2e-9, 1e-7,
         1e-10},
        {"1 kohm tip to ground at 3 kHz, the top of the band", "model 1 rtg 1000", QX_TEST_SIGNAL_A,
         QX_TEST_FILTER_HPF, 3000, 5, Admittance(1000, 0, 3000)},
        {"100 nF ring to ground at 10 Hz: half of it through the high-pass filter",
         "model 1 crg 1e-7 cring 1e-8", QX_TEST_SIGNAL_B, QX_TEST_FILTER_HPF, 10, 20,
         Admittance(0, 1e-7, 10), 1e-8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.scenario);
        GenStep g = Dft(c.amplitude, c.freq, -20, -20, c.filter);
        g.signal = c.signal;
        int16_t codes[8];
        ASSERT_EQ(Gen(g, codes), uint32_t(QX_TEST_STATUS_SUCCESS));
        const bool tip = c.signal == QX_TEST_SIGNAL_A;
        const LeadAc l = OneLead(DriveAt(c.amplitude, c.freq, c.cvfeed), c.freq, c.yLine,
                                 tip ? kSenseA : kSenseB, c.cEmi);
        const double gain = Reading(c.freq, c.filter == QX_TEST_FILTER_HPF);
        const C i = l.i * gain, v = SensedAt(l.v, c.freq, c.cs) * gain;
        const int at = tip ? 0 : 4, quiet = tip ? 4 : 0;
        EXPECT_NEAR(codes[at], ICode(i.real()), 1);
        EXPECT_NEAR(codes[at + 1], ICode(i.imag()), 1);
        EXPECT_NEAR(codes[at + 2], VCode(v.real()), 1);
        EXPECT_NEAR(codes[at + 3], VCode(v.imag()), 1);
        for (int k = quiet; k < quiet + 4; ++k) EXPECT_NEAR(codes[k], 0, 1) << "code " << k;
    }
}

// A blown fuse cuts the line's elements on its lead off the board: the
// lead reads as if they were not there, and they are reached only through
// the elements between the leads.
TEST_F(StepsTest, ABlownFuseCutsItsLeadOffTheLine) {
    GenStep dc;
    dc.biasA = dc.biasB = -10.0;
    const GenStep ac = Dft(10, 20, -20, -20);
    const GenStep *steps[] = {&dc, &ac};
    struct Case {
        const char *what, *fused, *without;
    } cases[] = {
        {"the tip fuse: the tip's capacitance and resistance gone",
         "model 1 rtg 10000 ctg 1e-6 crg 1e-6 fusetip 1", "model 1 crg 1e-6"},
        {"the ring fuse: the ring's gone, the tip's kept",
         "model 1 rtg 10000 rrg 20000 crg 1e-6 ctg 5e-8 fusering 1", "model 1 rtg 10000 ctg 5e-8"},
        {"both fuses: the whole line gone",
         "model 1 rtg 1e4 rrg 2e4 rtr 5e3 ctg 5e-8 crg 5e-8 ctr 5e-8 ren 2 offhook 1 vdct -20 "
         "fusetip 1 fusering 1",
         ""},
    };
    for (const Case &c : cases) {
        for (const GenStep *g : steps) {
            SCOPED_TRACE(std::string(c.what) + (g == &dc ? ", DC" : ", AC"));
            int16_t fused[8], without[8];
            Start(c.fused);
            ASSERT_EQ(Gen(*g, fused), uint32_t(QX_TEST_STATUS_SUCCESS));
            Start(c.without);
            ASSERT_EQ(Gen(*g, without), uint32_t(QX_TEST_STATUS_SUCCESS));
            for (int k = 0; k < 8; ++k) EXPECT_EQ(fused[k], without[k]) << "code " << k;
        }
    }

    // Ring driven alone with the tip fuse blown: the tip's 10 kohm to
    // ground behind the 5 kohm between the leads, beside the ring's sense
    // path.
    Start("model 1 rtg 10000 rtr 5000 fusetip 1");
    GenStep onlyB = dc;
    onlyB.drive = QX_TEST_DRIVE_B;
    int16_t codes[8];
    ASSERT_EQ(Gen(onlyB, codes), uint32_t(QX_TEST_STATUS_SUCCESS));
    EXPECT_NEAR(codes[4], ICode(Drive(-10.0) / (kPath + Par(kSenseB, 15000.0))), 1);
}

TEST_F(StepsTest, DifferentialSwingAcrossTheLeads) {
    // Half the amplitude on tip, half in opposite phase on ring. On a
    // tip-ring resistor the middle of the resistor stays at 0 V (the sense
    // paths to ground are 10^4 times larger), so each lead is one lead
    // driven into half of it; the VAB gain reads the voltage between the
    // sense points at twice a lead channel's 400 V range.
    {
        SCOPED_TRACE("1 kohm tip to ring at 500 Hz, the VAB channel");
        Start("model 1 rtr 1000");
        GenStep g = Dft(20, 500, -20, -20);
        g.gain[1] = QX_TEST_MEAS_VAB_NORM_GAIN;
        g.gain[3] = QX_TEST_MEAS_SKIP;
        int16_t codes[8];
        ASSERT_EQ(Gen(g, codes), uint32_t(QX_TEST_STATUS_SUCCESS));
        const LeadAc half = OneLead(DriveAt(10, 500), 500, 1.0 / 500.0, 1e30);
        const double gain = Reading(500, true);
        const C i = half.i * gain, vab = 2.0 * SensedAt(half.v, 500) * gain;
        EXPECT_NEAR(codes[0], ICode(i.real()), 1);
        EXPECT_NEAR(codes[1], ICode(i.imag()), 1);
        EXPECT_NEAR(codes[4], ICode(-i.real()), 1);
        EXPECT_NEAR(codes[5], ICode(-i.imag()), 1);
        EXPECT_NEAR(codes[2], vab.real() * 32768 / 800, 1);
        EXPECT_NEAR(codes[3], vab.imag() * 32768 / 800, 1);
        EXPECT_EQ(codes[6], 0);
        EXPECT_EQ(codes[7], 0);
    }
    // On an open line (the board's EMI capacitances left out) the tip's AC
    // current at high gain is its sense path's and that of the device's
    // path to ring: 42.23 Mohm while tip is above ring, 21.59 Mohm while
    // ring is above tip. A swing that reverses the polarity meets both: the
    // path carries its current's fundamental, the conductances' mean at a
    // swing centred on 0 V, and with tip 50 V above ring and a 100 V swing
    // the tip-above conductance for 2/3 + sqrt(3) / (4 pi) of it.
    const double gTip = 1 / kTipAbove, gRing = 1 / kRingAbove;
    struct Case {
        const char *what;
        double biasA, biasB, g;
    } cases[] = {
        {"centred on 0 V", -20, -20, (gTip + gRing) / 2},
        {"tip 120 V above ring", 20, -100, gTip},
        {"ring 120 V above tip", -100, 20, gRing},
        {"tip 50 V above ring", 0, -50, gRing + (gTip - gRing) * 0.8044989},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Start("model 1 ctip 0 cring 0");
        GenStep g = Dft(100, 100, c.biasA, c.biasB);
        g.gain[0] = g.gain[2] = QX_TEST_MEAS_HIGH_GAIN;
        int16_t codes[8];
        ASSERT_EQ(Gen(g, codes), uint32_t(QX_TEST_STATUS_SUCCESS));
        const C e = DriveAt(100, 100), gain = Reading(100, true);
        const C iA = (e / 2.0 / kSenseA + e * c.g) * gain;
        const C iB = (-e / 2.0 / kSenseB - e * c.g) * gain;
        EXPECT_NEAR(codes[0], ICode(iA.real(), 25), 1);
        EXPECT_NEAR(codes[1], ICode(iA.imag(), 25), 1);
        EXPECT_NEAR(codes[4], ICode(iB.real(), 25), 1);
        EXPECT_NEAR(codes[5], ICode(iB.imag(), 25), 1);
    }
}

TEST_F(StepsTest, RmsOfAForeignSourceAndTheScriptedStep) {
    // A foreign 30 V rms at 50 Hz behind its 100 ohm on ring: the RMS of the
    // undriven ring's voltage (HPF: AC only, through the filter's gain),
    // loaded by the sense path; the DC average does not see it.
    Start("model 1 vacr 30");
    GenStep rms;
    rms.math = QX_TEST_TYPE_RMS;
    rms.filter = QX_TEST_FILTER_HPF;
    rms.drive = QX_TEST_DRIVE_NONE;
    int16_t codes[8];
    EXPECT_EQ(Gen(rms, codes), uint32_t(QX_TEST_STATUS_SUCCESS));
    EXPECT_NEAR(codes[6], VCode(30.0 * kSenseB / (100 + kSenseB)) * Reading(50, true), 1);
    rms.math = QX_TEST_TYPE_AVG;
    rms.filter = QX_TEST_FILTER_LPF;
    EXPECT_EQ(Gen(rms, codes), uint32_t(QX_TEST_STATUS_SUCCESS));
    EXPECT_EQ(codes[6], 0);

    // In scripted mode the step answers zero codes.
    devstub::Reset(devstub::Mode::Scripted);
    ASSERT_TRUE(devstub::Open(1, l_));
    EXPECT_EQ(Gen(Dft(10, 20, 0, 0), codes), uint32_t(QX_TEST_STATUS_SUCCESS));
    EXPECT_EQ(codes[0], 0);
}

// The raw arithmetic leaves its samples in the test buffer at 8 kHz: each
// measured channel over the integration and 40 samples (1200 more behind a
// filter) from the end of the settling, then the settling's count more of
// the last channel. A
// foreign 10 V rms at 50 Hz behind 100 ohm on tip, both leads at -10 V:
// the tip driver's current is the DC into the 100 ohm and the sine the
// source drives back through the 1078 ohm of the drive path, a period every
// 160 samples; the sense point's voltage is the driver's less the 68 ohm
// drop; the AC as the device reads it, through its sampling (and its
// high-pass filter). Past the capture the buffer reads 0.
TEST_F(StepsTest, RawCaptureOfDcAndForeignSine) {
    Start("model 1 vact 10");
    GenStep raw;
    raw.math = QX_TEST_TYPE_RAW;
    raw.filter = QX_TEST_FILTER_NONE;
    raw.biasA = raw.biasB = -10.0;
    raw.measSamples = 319;
    raw.settleSamples = 80;
    raw.gain[2] = raw.gain[3] = QX_TEST_MEAS_SKIP;
    int16_t codes[8];
    ASSERT_EQ(Gen(raw, codes), uint32_t(QX_TEST_STATUS_SUCCESS));

    const double dcA = Drive(-10.0) / (kPath + Par(100.0, kSenseA));
    const double zLine = Par(kPath, kSenseA);
    const double w = 2 * 3.141592653589793 * 50;
    // The device reads the AC through its sampling, (sin(x/2) / (x/2))^3 at
    // x = w / 8 kHz, and behind the high-pass filter 1 / (1 + (10 Hz / f)^4).
    const double x = w / 8000.0, sampling = std::pow(std::sin(x / 2) / (x / 2), 3.0);
    const double hpf = 1.0 / (1.0 + std::pow(10.0 / 50.0, 4.0));
    const double peakA = -10.0 * std::sqrt(2.0) * zLine / (100.0 + zLine) / kPath * sampling;
    const auto iA = [&](unsigned k) { return dcA + peakA * std::cos(w * k / 8000.0); };
    const auto vA = [&](unsigned k) { return Drive(-10.0) - kFeed * iA(k); };
    const unsigned block = 319 + 40, count = 80 + 2 * block;
    std::vector<int16_t> buf(count + 8, 123);
    ASSERT_EQ(QxReadTestBuf(&l_.line, uint16_t(buf.size()), buf.data()), QX_STATUS_SUCCESS);
    // The current's block, the voltage's block over the same window, then
    // the voltage going on for the settling's 80 samples.
    for (unsigned k = 0; k < block; ++k) {
        ASSERT_NEAR(buf[k], ICode(iA(80 + k)), 1) << k;
        ASSERT_NEAR(buf[block + k], VCode(vA(80 + k)), 1) << k;
    }
    for (unsigned k = 0; k < 80; ++k) {
        ASSERT_NEAR(buf[2 * block + k], VCode(vA(80 + block + k)), 1) << k;
    }
    EXPECT_EQ(buf[30], buf[190]) << "a period is 160 samples";
    EXPECT_NE(buf[20], buf[100]) << "half a period apart";
    for (unsigned k = count; k < buf.size(); ++k) {
        EXPECT_EQ(buf[k], 0);
    }

    // Behind the high-pass filter the DC is gone and each block is 1200
    // longer; a step that captures nothing leaves the buffer as it was.
    raw.filter = QX_TEST_FILTER_HPF;
    raw.gain[1] = QX_TEST_MEAS_SKIP;
    ASSERT_EQ(Gen(raw, codes), uint32_t(QX_TEST_STATUS_SUCCESS));
    raw.math = QX_TEST_TYPE_AVG;
    ASSERT_EQ(Gen(raw, codes), uint32_t(QX_TEST_STATUS_SUCCESS));
    std::vector<int16_t> filtered(80 + 1559 + 1, 123);
    ASSERT_EQ(QxReadTestBuf(&l_.line, uint16_t(filtered.size()), filtered.data()),
              QX_STATUS_SUCCESS);
    for (unsigned k = 0; k < 1559 + 80; ++k) {
        ASSERT_NEAR(filtered[k], ICode(peakA * hpf * std::cos(w * (80 + k) / 8000.0)), 1) << k;
    }
    EXPECT_EQ(filtered.back(), 0);

    // In scripted mode a test queues the samples with the step's answer.
    devstub::Reset(devstub::Mode::Scripted);
    ASSERT_TRUE(devstub::Open(1, l_));
    devstub::Reply r;
    r.samples = std::vector<int16_t>{5, -6, 7};
    devstub::QueueTestAnswer(QX_TEST_ID_GEN_TEST, r);
    ASSERT_EQ(Gen(raw, codes), uint32_t(QX_TEST_STATUS_SUCCESS));
    std::vector<int16_t> scripted(4, 123);
    ASSERT_EQ(QxReadTestBuf(&l_.line, 4, scripted.data()), QX_STATUS_SUCCESS);
    EXPECT_EQ(scripted, (std::vector<int16_t>{5, -6, 7, 0}));
}

// The ramp between the leads: 50 V over 100 samples, held 50; the
// metallic current at 0.1 A full scale. Through 10 kohm tip to ring the
// current follows the voltage, v / (10 kohm + 2 x 1078 ohm); through 1 uF
// alone it is C dv/dt = 5 mA once the path's 2.2 ms have passed, and dies
// away in the hold; an off-hook telephone conducts only beyond its 3 V.
TEST_F(StepsTest, SlopeRampOnALoop) {
    const auto slope = [](unsigned ramp, unsigned pre, unsigned hold, double volts, uint32_t math) {
        std::vector<uint8_t> b;
        auto u16 = [&](unsigned v) {
            b.push_back(uint8_t(v));
            b.push_back(uint8_t(v >> 8));
        };
        u16(ramp - 1), u16(pre), u16(hold), u16(unsigned(std::lround(volts * 32768 / 150)));
        for (uint32_t w : {math, uint32_t(QX_TEST_SPEED_LOW)})
            for (int i = 0; i < 4; ++i) b.push_back(uint8_t(w >> (8 * i)));
        return b;
    };
    const double amp = Drive(50.0), loop = 10000 + 2 * kPath;
    std::vector<uint8_t> d;

    Start("model 1 rtr 10000");
    ASSERT_EQ(Step(QX_TEST_ID_SLOPE_REN, slope(100, 0, 50, 50, QX_TEST_TYPE_RAW), &d),
              uint32_t(QX_TEST_STATUS_SUCCESS));
    std::vector<int16_t> x(40 + 100 + 50 + 40 + 1, 123);
    ASSERT_EQ(QxReadTestBuf(&l_.line, uint16_t(x.size()), x.data()), QX_STATUS_SUCCESS);
    for (unsigned k = 0; k < 40; ++k) EXPECT_NEAR(x[k], 0, 1) << k;
    for (unsigned j = 0; j < 100; ++j)
        EXPECT_NEAR(x[40 + j], ICode(amp * (j + 1) / 100 / loop), 1.5) << j;
    for (unsigned k = 140; k < 230; ++k) EXPECT_NEAR(x[k], ICode(amp / loop), 1.5) << k;
    EXPECT_EQ(x.back(), 0);

    // The averages before, during and after the ramp.
    ASSERT_EQ(Step(QX_TEST_ID_SLOPE_REN, slope(100, 800, 800, 50, QX_TEST_TYPE_AVG), &d),
              uint32_t(QX_TEST_STATUS_SUCCESS));
    EXPECT_NEAR(I16(d, 0), 0, 1);
    EXPECT_NEAR(I16(d, 2), ICode(amp * 0.505 / loop), 1.5);
    EXPECT_NEAR(I16(d, 4), ICode(amp / loop), 1.5);

    Start("model 1 ctr 1e-6");
    ASSERT_EQ(Step(QX_TEST_ID_SLOPE_REN, slope(100, 0, 50, 50, QX_TEST_TYPE_RAW), &d),
              uint32_t(QX_TEST_STATUS_SUCCESS));
    ASSERT_EQ(QxReadTestBuf(&l_.line, uint16_t(x.size()), x.data()), QX_STATUS_SUCCESS);
    const double rate = amp / (100 / 8000.0);  // volts per second
    EXPECT_NEAR(x[139], ICode(1e-6 * rate), ICode(1e-6 * rate) * 0.01);
    EXPECT_LT(std::abs(x[229]), ICode(1e-6 * rate) * 0.01);
    // Beyond a blown ring fuse the capacitor is cut off the ring lead.
    Start("model 1 ctr 1e-6 fusering 1");
    ASSERT_EQ(Step(QX_TEST_ID_SLOPE_REN, slope(100, 0, 50, 50, QX_TEST_TYPE_RAW), &d),
              uint32_t(QX_TEST_STATUS_SUCCESS));
    ASSERT_EQ(QxReadTestBuf(&l_.line, uint16_t(x.size()), x.data()), QX_STATUS_SUCCESS);
    EXPECT_NEAR(x[139], 0, 1);

    // The telephone: nothing below 3 V, its 600 ohms beyond.
    Start("model 1 offhook 1");
    ASSERT_EQ(Step(QX_TEST_ID_SLOPE_REN, slope(100, 0, 50, 50, QX_TEST_TYPE_RAW), &d),
              uint32_t(QX_TEST_STATUS_SUCCESS));
    ASSERT_EQ(QxReadTestBuf(&l_.line, uint16_t(x.size()), x.data()), QX_STATUS_SUCCESS);
    EXPECT_NEAR(x[40 + 4], 0, 1) << "2.5 V: below the drop";
    EXPECT_NEAR(x[40 + 99], ICode((amp - 3.0) / (600 + 2 * kPath)), 2);

    // An electronic ringer, and a CPE splitter: nothing below the 20 V
    // knee; beyond it 1 uF charging through its 1 kohm and both test paths
    // at the ramp's rate, C dv/dt once the 3.2 ms have passed; nothing once
    // the ramp holds.
    for (const char *knee :
         {"model 1 eringv 20 eringr 1000 eringc 1e-6", "model 1 cpev 20 cper 1000 cpec 1e-6"}) {
        SCOPED_TRACE(knee);
        Start(knee);
        ASSERT_EQ(Step(QX_TEST_ID_SLOPE_REN, slope(400, 0, 200, 50, QX_TEST_TYPE_RAW), &d),
                  uint32_t(QX_TEST_STATUS_SUCCESS));
        std::vector<int16_t> y(40 + 400 + 200 + 40);
        ASSERT_EQ(QxReadTestBuf(&l_.line, uint16_t(y.size()), y.data()), QX_STATUS_SUCCESS);
        const double at = 20 / amp * 400;  // the ramp's sample at the knee
        EXPECT_NEAR(y[40 + unsigned(at) - 2], 0, 1) << "below the knee";
        const double charging = 1e-6 * amp / (400 / 8000.0);
        EXPECT_NEAR(y[40 + 399], ICode(charging), ICode(charging) * 0.01);
        EXPECT_LT(std::abs(y[40 + 400 + 199]), ICode(charging) * 0.01);
    }

    // The 28 dB sense gain reads 25 times finer.
    Start("model 1 rtr 10000");
    std::vector<uint8_t> gain = {16, 0, 0, 0};
    ASSERT_EQ(Step(QX_TEST_ID_SET_SENSE_GAIN_BRIX, gain, &d), uint32_t(QX_TEST_STATUS_SUCCESS));
    ASSERT_EQ(Step(QX_TEST_ID_SLOPE_REN, slope(100, 800, 800, 2, QX_TEST_TYPE_AVG), &d),
              uint32_t(QX_TEST_STATUS_SUCCESS));
    // (The sense paths' unequal currents at the common-mode bias show in the
    // metallic channel before the ramp as after it.)
    EXPECT_NEAR(I16(d, 4) - I16(d, 0), ICode(Drive(2.0) / loop, 25), 1.5);
}

TEST_F(StepsTest, OpenVoltageOfForeignSources) {
    // Each lead's source behind its source resistance (100 ohm unless the
    // scenario says), loaded by the line's leakage and the sense path; read
    // at the sense point with the device's +0.13 V offset. At 10 dB loss
    // the codes cover three times the range.
    const double gT = 1 / 1000.0;
    struct Case {
        const char *scenario;
        double vTip, vRing;
        bool loss = false;
    } cases[] = {
        {"model 1 vdct 10", 10.0 * kSenseA / (100 + kSenseA), 0},
        {"model 1 vdct -48", -48.0 * kSenseA / (100 + kSenseA), 0},
        {"model 1 vdcr 25", 0, 25.0 * kSenseB / (100 + kSenseB)},
        // 20 V behind 1 kohm with 1 kohm to ground: half of it.
        {"model 1 vdct -20 rsrct 1000 rtg 1000",
         -20.0 * Par(1000, kSenseA) / (1000 + Par(1000, kSenseA)), 0},
        // Through 1 kohm to the ring's sense path only.
        {"model 1 vdct -100 rsrct 1000 rtr 1000",
         -100.0 * gT / (gT + 1 / kSenseA + 1 / (1000 + kSenseB)),
         -100.0 * gT / (gT + 1 / kSenseA + 1 / (1000 + kSenseB)) * kSenseB / (1000 + kSenseB)},
        {"model 1 vdct -200", -200.0 * kSenseA / (100 + kSenseA), 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        Start(c.scenario);
        std::vector<uint8_t> d;
        if (c.loss) {
            ASSERT_EQ(
                Step(QX_TEST_ID_SET_SENSE_GAIN_BRIX, {QXBRIX_SENSE_GAIN_10dB_LOSS, 0, 0, 0}, &d),
                0u);
        }
        const double scale = c.loss ? 3 : 1;
        for (uint8_t lead : {QX_TEST_TIP, QX_TEST_RING}) {
            EXPECT_EQ(Step(QX_TEST_ID_OPEN_VDC, {0, 0, 39, 0, 160, 0, 0, 0, lead, 0, 0, 0}, &d),
                      uint32_t(QX_TEST_STATUS_SUCCESS));
            const double v = lead == QX_TEST_TIP ? c.vTip : c.vRing;
            EXPECT_NEAR(I16(d, 0), VCode(v + 0.13) / scale, 0.5);
        }
    }
    // Beyond the range at the normal sense gain.
    Start("model 1 vdct -410");
    std::vector<uint8_t> d;
    EXPECT_EQ(Step(QX_TEST_ID_OPEN_VDC, {0, 0, 39, 0, 160, 0, 0, 0, QX_TEST_TIP, 0, 0, 0}, &d),
              uint32_t(QX_TEST_STATUS_VOUT_OOR));
}

TEST_F(StepsTest, DcLoopStepOnResistorsAndATelephone) {
    // The forced current from tip to ring sees the device's 25 kohm shunt
    // across the sense points, in parallel with the 1010 ohms of each lead
    // and the loop (the sense paths' 11 Mohm are below the codes). The
    // telephone conducts only beyond its 3 V drop: below it the shunt takes
    // the whole current; beyond it the loop is 600 ohms with the drop in
    // series. 48 V is all the device has: beyond, the step saturates.
    const double shunt = 25000.0, leads = 2 * kSeries;
    const auto loop2000 = [&](double amps) { return amps * Par(shunt, leads + 2000); };
    const auto offHook = [&](double amps) {
        // V = (i - (V - 3) / (leads + 600)) x shunt, the drop against the
        // current.
        const double r = leads + 600, drop = amps < 0 ? -3.0 : 3.0;
        return (amps * shunt + drop * shunt / r) / (1 + shunt / r);
    };
    const auto onlyShunt = [&](double amps) { return amps * shunt; };
    struct Case {
        const char *scenario;
        double amps;
        std::function<double(double)> volts;  // of the current the code stands for
        bool saturated;
    } cases[] = {
        {"model 1 rtr 2000", 0.01, loop2000, false},
        {"model 1 rtr 2000", 0.02, [](double) { return 48.0; }, true},
        {"model 1 offhook 1", 0.00005, onlyShunt, false},
        {"model 1 offhook 1", 0.004, offHook, false},
        {"model 1 offhook 1", 0.012, offHook, false},
        {"model 1 offhook 1", -0.012, offHook, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.scenario) + " at " + std::to_string(c.amps) + " A");
        Start(c.scenario);
        const int16_t code = int16_t(std::lround(c.amps * 32768 / 0.07));
        std::vector<uint8_t> d;
        EXPECT_EQ(Step(QX_TEST_ID_DC_RLOOP,
                       {0, 0, uint8_t(code), uint8_t(uint16_t(code) >> 8), 199, 0, 100, 0}, &d),
                  uint32_t(QX_TEST_STATUS_SUCCESS));
        EXPECT_NEAR(I16(d, 0), VCode(c.volts(code * 0.07 / 32768)), 1);
        EXPECT_EQ(I16(d, 2), 0) << "no longitudinal current";
        EXPECT_EQ(d[4], c.saturated ? 1 : 0);
    }
}

}  // namespace

namespace {

// The hybrid-loss step: a tone of peak code 7194 (-10 dBm0, RMS 5086.8)
// at 1 kHz returns, through the hybrid balanced for zb, the share
// |Z - zb| / |Z + zb| of the impedance Z between the sense points: the
// loop behind both leads' 10 ohm of connection, the test load's 1000 ohm
// with the connection where the relays bridge it, and the board's EMI
// capacitances, 2.2 nF on each lead behind its 50 ohm of feed resistance
// (1.1 nF across, which leaves 10 codes of echo on a matched loop).
std::complex<double> VoiceAdmittance(double rLoop, bool bridged) {
    using C = std::complex<double>;
    const double w = 2 * 3.141592653589793 * 1000;
    C y = 1.0 / (100.0 + 1.0 / C(0, w * 1.1e-9));
    if (rLoop != 0) y += 1.0 / (rLoop + 20);
    if (bridged) y += 1.0 / 1020.0;
    return y;
}
double Echo(double rLoop, bool bridged, std::complex<double> zb) {
    const std::complex<double> y = VoiceAdmittance(rLoop, bridged);
    return 5086.8 * std::abs((1.0 - y * zb) / (1.0 + y * zb));
}

TEST_F(StepsTest, HybridLossEchoesTheReturnLossAgainstTheBalance) {
    struct Case {
        const char *why;
        const char *scenario;
        bool bridged;
        double echo;  // RMS codes
    } cases[] = {
        {"open line: all but the whole tone", "", false, Echo(0, false, 600)},
        {"1000 ohm loop: 420 / 1620 of it", "model 1 rtr 1000\n", false, Echo(1000, false, 600)},
        {"test load bridged", "", true, Echo(0, true, 600)},
        {"a loop matching the balance", "model 1 rtr 580\n", false, Echo(580, false, 600)},
        {"the balance network as a scenario sets it", "model 1 rtr 580 zbal 900\n", false,
         Echo(580, false, 900)},
        {"a complex balance", "model 1 rtr 580 zbalx -300\n", false, Echo(580, false, {600, -300})},
    };
    // Worked out by hand: the open line and the matched loop.
    EXPECT_NEAR(Echo(0, false, 600), 5086.8, 0.1);
    EXPECT_NEAR(Echo(580, false, 600), 10.5, 0.2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        Start(c.scenario);
        if (c.bridged) {
            ASSERT_EQ(QxSetRelayState(&l_.line, QX_RELAY_BRIDGED_TEST), 0u);
            Answer(QX_EVCAT_SIGNALING, QX_LINE_EVID_HOOK_OFF);  // the load closes the loop
        }
        std::vector<uint8_t> d;
        // {8000 x 125 us, 1000 Hz, peak code 7194, 0}
        ASSERT_EQ(Step(QX_TEST_ID_HYBRID_LOSS, {0x40, 0x1F, 0xE8, 0x03, 0x1A, 0x1C, 0x00}, &d),
                  uint32_t(QX_TEST_STATUS_SUCCESS));
        EXPECT_NEAR(uint16_t(I16(d, 0)), c.echo, 1.0);
    }
}

// The noise and signal-to-noise steps: the idle noise the scenario sets
// (a level of peak code 32768 x 10^((noise - 3.17) / 20)) and the tone's
// quantisation distortion, added as powers; the tone's own RMS code.
TEST_F(StepsTest, NoiseAndDistortionAsTheScenarioSetsThem) {
    struct Case {
        const char *why;
        const char *scenario;
        uint32_t step;
        std::vector<uint8_t> args;
        double noise, signal;  // RMS codes
    } cases[] = {
        // The board's -70 dBm0: 32768 x 10^(-73.17 / 20) / sqrt(2) = 5.09.
        {"idle noise, no tone",
         "",
         QX_TEST_ID_NOISE,
         {0x40, 0x1F, 0, 0, 2, 0, 0, 0, 0, 0, 0},
         5.09,
         0},
        {"idle noise as set",
         "model 1 noise -40\n",
         QX_TEST_ID_NOISE,
         {0x40, 0x1F, 0, 0, 2, 0, 0, 0, 0, 0, 0},
         160.9,
         0},
        // With a tone of peak 7194 the noise step reads its distortion too:
        // 7194 x 10^(-38 / 20) = 90.56 peak over 7.2 of idle noise.
        {"noise with a tone",
         "",
         QX_TEST_ID_NOISE,
         {0x40, 0x1F, 0, 0, 2, 0, 0, 0, 0x1A, 0x1C, 0},
         std::hypot(90.56, 7.2) / std::sqrt(2.0),
         0},
        {"signal to distortion",
         "model 1 sqd 20\n",
         QX_TEST_ID_SNR_QDIST,
         {0x40, 0x1F, 0x1A, 0x1C, 0},
         std::hypot(719.4, 7.2) / std::sqrt(2.0),
         5086.8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        Start(c.scenario);
        std::vector<uint8_t> d;
        ASSERT_EQ(Step(c.step, c.args, &d), uint32_t(QX_TEST_STATUS_SUCCESS));
        EXPECT_NEAR(uint16_t(I16(d, 0)), c.noise, 0.6);
        EXPECT_NEAR(uint16_t(I16(d, 2)), c.signal, 0.6);
    }
}

// The AC transmission step: the same tone reaches the line through the
// balance's impedance, as |2 Z / (Z + zb)| of the level it has on a loop
// matching the balance: twice the tone on an open line, 2 x 1020 / 1620 of
// it on a 1000 ohm loop, a third on a 100 ohm loop.
TEST_F(StepsTest, AcTransmissionGivesTheLevelTheToneReachesTheLineWith) {
    const auto level = [](double rLoop, std::complex<double> zb) {
        return 5086.8 * 2.0 / std::abs(1.0 + VoiceAdmittance(rLoop, false) * zb);
    };
    EXPECT_NEAR(level(1000, 600), 5086.8 * 2040 / 1620, 5.0);
    EXPECT_NEAR(level(100, 600), 5086.8 / 3, 1.0);
    const struct {
        const char *why;
        const char *scenario;
        double level;  // RMS codes
    } cases[] = {
        {"open line", "", level(0, 600)},
        {"1000 ohm loop", "model 1 rtr 1000\n", level(1000, 600)},
        {"a loop matching the balance", "model 1 rtr 580\n", level(580, 600)},
        {"100 ohm loop", "model 1 rtr 100\n", level(100, 600)},
        {"another balance", "model 1 rtr 580 zbal 900\n", level(580, 900)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        Start(c.scenario);
        std::vector<uint8_t> d;
        // {8000 x 125 us, 1000 Hz, peak code 7194, 0}
        ASSERT_EQ(Step(QX_TEST_ID_AC_TRANS, {0x40, 0x1F, 0xE8, 0x03, 0x1A, 0x1C, 0x00}, &d),
                  uint32_t(QX_TEST_STATUS_SUCCESS));
        EXPECT_NEAR(uint16_t(I16(d, 0)), c.level, 1.0);
    }
}

}  // namespace
