// The device steps of the foreign AC voltage, ringer load, monitor and
// calibration measurements on lines and boards worked out by hand. Board
// defaults: sense paths of 4.5202 Mohm (tip) and 6.5104 Mohm (ring) to
// ground at the line side; 68 ohms of driver path and 10 ohms of
// connection resistance per lead, 1000 ohms of injection resistance in the
// test paths; lead voltage codes of 400 V, lead current codes of 0.1 A
// (25 times finer at 28 dB gain), metallic current codes of 0.1 A, drive
// codes of 150 V full scale; the drive's centre at two thirds of the high
// battery's code (-7864 of 200 V), of 150 V: -23.9985 V. The AC path: the
// EMI capacitance of 2.2 nF where the driver's 18 ohm meet the 50 ohm feed
// resistance, a drive through its filter (200 ohm, 100 nF) and hold, AC
// readings through the sampling's sinc^1.5 and the high-pass filter's
// 1 / (1 + (10 / f)^4).
#include "ac_hand.h"
#include "board_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

namespace {

using boardtest::BoardTest;
using boardtest::DriveOf;
using boardtest::kLeakA;
using boardtest::kLeakB;
using boardtest::Reading;
using C = std::complex<double>;

constexpr double kPi = 3.141592653589793;
constexpr double kFeed = 68.0, kConnect = 10.0, kTestPath = 1078.0;
constexpr double kCentre = -7864 * 200.0 / 300.0 * 150.0 / 32768;

// Argument records, little-endian.
struct Args {
    std::vector<uint8_t> b;
    Args &U8(unsigned v) {
        b.push_back(uint8_t(v));
        return *this;
    }
    Args &U16(long v) {
        U8(unsigned(v) & 0xFF);
        return U8((unsigned(v) >> 8) & 0xFF);
    }
    Args &U32(unsigned long v) {
        U16(long(v & 0xFFFF));
        return U16(long(v >> 16));
    }
};

int16_t I16(const std::vector<uint8_t> &d, size_t at) {
    int16_t v;
    std::memcpy(&v, d.data() + at, 2);
    return v;
}
uint16_t U16(const std::vector<uint8_t> &d, size_t at) { return uint16_t(I16(d, at)); }

double Par(double a, double b) { return a * b / (a + b); }
double VCode(double volts) { return volts * 32768 / 400; }
double ICode(double amps, double scale = 0.1) { return amps * 32768 / scale; }
long DriveCode(double volts) { return std::lround(volts * 32768 / 150); }
// A source's voltage at an undriven lead's sense point: behind its source
// resistance against the lead's sense path and, through the lead's 10 ohm
// and the feed's 50 ohm, the board's 2.2 nF EMI capacitance.
C AtUndrivenLead(double v, double rSource, double leak, double hz) {
    const C zc = 1.0 / C(0, 2 * kPi * hz * 2.2e-9);
    const C z = 1.0 / (1.0 / leak + 1.0 / (60.0 + zc));
    return v * z / (rSource + z) * (50.0 + zc) / (60.0 + zc);
}

class AcCalStepsTest : public BoardTest {
  protected:
    uint32_t Run(uint32_t id, const Args &a, std::vector<uint8_t> *d) { return Step(id, a.b, d); }

    void SenseGain(uint32_t gain) {
        std::vector<uint8_t> d;
        ASSERT_EQ(Run(QX_TEST_ID_SET_SENSE_GAIN_BRIX, Args().U32(gain), &d), 0u);
    }

    static Args OpenVoltage(uint8_t flag, uint32_t lead) {
        return Args().U8(flag).U8(0).U16(39).U16(160).U16(0).U32(lead);
    }
};

TEST_F(AcCalStepsTest, OpenCircuitAcVoltageOfForeignSources) {
    // A lead's source behind its 100 ohm against the sense path: the RMS
    // code of what reaches the sense point; the tip-ring reading of the
    // difference of the two phasors (both sources in phase), the tip's
    // code first brought to the ring's scale by the balance word. The
    // board's gains apply, its offsets do not (an AC reading).
    const auto at = [](double v, double rs, double leak, double hz) {
        return std::abs(AtUndrivenLead(v, rs, leak, hz));
    };
    const double vt = at(30, 100, kLeakA, 50), vr = at(10, 100, kLeakB, 50);
    const double vt60 = at(30, 100, kLeakA, 60), vr60 = at(10, 100, kLeakB, 60);
    const double v300 = at(300, 100, kLeakA, 50);
    struct Case {
        const char *scenario;
        double tip, ring, diff;  // expected codes
        int16_t balance;
        bool loss;
        uint32_t tipStatus;
    } cases[] = {
        {"model 1 vact 30 vacr 10 acfreq 60", VCode(vt60), VCode(vr60), VCode(vt60 - vr60), 0,
         false, 0},
        {"model 1 vact 30 vacr 10 vdct 12", VCode(vt), VCode(vr), VCode(vt - vr), 0, false, 0},
        {"model 1 vact 30 vacr 10", VCode(vt), VCode(vr), VCode(vt * 1.1 - vr), 3277, false, 0},
        {"model 1 vact 30 vacr 10 gainva 1.05 offva 2 gainvb 0.9", VCode(vt * 1.05),
         VCode(vr * 0.9), VCode(vt * 1.05 - vr * 0.9), 0, false, 0},
        // 300 V needs the 10 dB loss range; at 850 V even its peak is
        // beyond it.
        {"model 1 vact 300", VCode(v300) / 3, 0, VCode(v300) / 3, 0, true, 0},
        {"model 1 vact 850", 32767 / std::sqrt(2.0), 0, 32767 / std::sqrt(2.0), 0, true,
         QX_TEST_STATUS_VOUT_OOR},
        {"", 0, 0, 0, 0, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        Start(c.scenario);
        if (c.loss) {
            SenseGain(QXBRIX_SENSE_GAIN_10dB_LOSS);
        }
        std::vector<uint8_t> d;
        EXPECT_EQ(Run(QX_TEST_ID_OPEN_VAC, OpenVoltage(0, QX_TEST_TIP), &d), c.tipStatus);
        EXPECT_NEAR(U16(d, 0), c.tip, 0.5);
        EXPECT_EQ(Run(QX_TEST_ID_OPEN_VAC, OpenVoltage(0, QX_TEST_RING), &d), 0u);
        EXPECT_NEAR(U16(d, 0), c.ring, 0.5);
        EXPECT_EQ(Run(QX_TEST_ID_DIFF_VAC, Args().U16(79).U16(c.balance).U16(0).U16(0), &d),
                  c.tipStatus);
        EXPECT_NEAR(U16(d, 0), c.diff, 0.5);
    }
}

TEST_F(AcCalStepsTest, FrequencyOfTheCapturedTone) {
    // The frequency step finds the tone in the first samples of the test
    // buffer, 8000 per second; without two rising crossings there it times
    // out.
    const auto sine = [](double hz, size_t n, double phase) {
        std::vector<int16_t> s(n);
        for (size_t i = 0; i < n; ++i) {
            s[i] = int16_t(std::lround(8000 * std::sin(2 * kPi * hz * double(i) / 8000 + phase)));
        }
        return s;
    };
    struct Case {
        const char *what;
        std::vector<int16_t> samples;
        uint16_t freqSamples;
        uint32_t status;
        int16_t hz;
    } cases[] = {
        {"50 Hz", sine(50, 4096, 0.3), 4096, 0, 50},
        {"16.67 Hz", sine(16.67, 4096, 2.0), 4096, 0, 17},
        {"1 kHz in 128 samples", sine(1000, 4096, 1.0), 128, 0, 1000},
        {"60 Hz, but 128 samples hold no two crossings", sine(60, 4096, 0.0), 128,
         QX_TEST_STATUS_TIMEOUT, 0},
        {"a buffer shorter than asked", sine(25, 1000, 0.5), 4096, 0, 25},
        {"no tone", std::vector<int16_t>(4096, 0), 4096, QX_TEST_STATUS_TIMEOUT, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Start("");
        devstub::SetTestBuffer(1, c.samples);
        std::vector<uint8_t> d;
        EXPECT_EQ(
            Run(QX_TEST_ID_ARB_1TONE, Args().U16(2000).U16(c.freqSamples).U16(10).U8(1).U8(0), &d),
            c.status);
        EXPECT_EQ(I16(d, 2), c.hz);
    }

    // A raw capture of the tip's voltage (high-pass filtered) leaves its
    // samples in the buffer: their RMS is the tip's AC code through the
    // readings' gain, and the frequency step finds the source's frequency
    // in them.
    Start("model 1 vact 30 vdct -20 acfreq 60");
    std::vector<uint8_t> d;
    Args raw = Args()
                   .U32(QX_TEST_FILTER_HPF)
                   .U32(QX_TEST_TYPE_RAW)
                   .U32(QX_TEST_DRIVE_NONE)
                   .U32(QX_TEST_SIGNAL_CM)
                   .U16(0)
                   .U16(10000)
                   .U16(-2000)
                   .U16(-2000)
                   .U16(4095)
                   .U16(0)
                   .U32(QX_TEST_MEAS_SKIP)
                   .U32(QX_TEST_MEAS_NORM_GAIN)
                   .U32(QX_TEST_MEAS_SKIP)
                   .U32(QX_TEST_MEAS_SKIP);
    ASSERT_EQ(Run(QX_TEST_ID_GEN_TEST, raw, &d), 0u);
    std::vector<int16_t> samples(4096);
    ASSERT_EQ(QxReadTestBuf(&l_.line, 4096, samples.data()), 0u);
    double sum = 0;
    for (size_t i = 0; i < 4000; ++i) {  // 30 whole periods
        sum += double(samples[i]) * samples[i];
    }
    EXPECT_NEAR(std::sqrt(sum / 4000),
                VCode(std::abs(AtUndrivenLead(30, 100, kLeakA, 60))) * Reading(60, true), 1);
    EXPECT_EQ(Run(QX_TEST_ID_ARB_1TONE, Args().U16(2000).U16(4096).U16(10).U8(1).U8(0), &d), 0u);
    EXPECT_EQ(I16(d, 2), 60);
}

TEST_F(AcCalStepsTest, RingerLoadStepsOfKnownLoads) {
    // 40 V rms at 20 Hz between the leads: the drive code made up for the
    // hold and the filter's magnitude; the metallic current through both
    // test paths and the load, read through the readings' gain; the phase
    // step's angle is the load's (the test paths are resistive) and the
    // drive filter's.
    const double f = 20, w = 2 * kPi * f;
    const C drive = DriveOf(f);
    const long amp = DriveCode(40 * std::sqrt(2.0) / std::abs(drive));
    const C e = amp * 150.0 / 32768 * drive;  // peak
    const double low = 1 / Reading(f, true);
    const C ringer = 6930.0 + 1.0 / C(0, w * 8e-6);
    struct Case {
        const char *scenario;
        C load;      // tip to ring
        double ilg;  // expected longitudinal current code
    } cases[] = {
        {"model 1 rtr 1000", 1000.0, 0},
        {"model 1 ren 1", ringer, 0},
        {"model 1 ren 5", ringer / 5.0, 0},
        {"model 1 ctr 1e-6", 1.0 / C(0, w * 1e-6), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        Start(c.scenario);
        // The sense paths to ground (megohms) are left out of the expected
        // current: they take less than 0.05 %.
        const C i = e / (2 * kTestPath + c.load);
        for (uint32_t step : {QX_TEST_ID_AC_RLOOP, QX_TEST_ID_AC_RLOOP_PHASE}) {
            std::vector<uint8_t> d;
            EXPECT_EQ(Run(step, Args().U8(0).U8(0).U16(20).U16(amp).U16(0).U16(799).U16(400), &d),
                      0u);
            EXPECT_NEAR(I16(d, 0), ICode(std::abs(i) / std::sqrt(2.0)) / low,
                        1 + ICode(std::abs(i)) * 5e-4);
            EXPECT_NEAR(I16(d, 2), c.ilg, 1);
            if (step == QX_TEST_ID_AC_RLOOP_PHASE) {
                EXPECT_NEAR(I16(d, 4), std::arg((2 * kTestPath + c.load) / drive) * 1800 / kPi, 1);
            }
        }
    }
    // A lead to ground unbalances the leads: half the sum of the lead
    // currents flows to ground.
    Start("model 1 rtr 1000 rtg 500");
    std::vector<uint8_t> d;
    EXPECT_EQ(
        Run(QX_TEST_ID_AC_RLOOP, Args().U8(0).U8(0).U16(20).U16(amp).U16(0).U16(799).U16(400), &d),
        0u);
    EXPECT_GT(I16(d, 2), 100);
}

TEST_F(AcCalStepsTest, PulseStepTakesTheLoadsCharge) {
    // A 40 V pulse for 0.2 s between the leads: the first code is the mean
    // metallic current over the pulse, the second the current it settles
    // to; their difference the charge beyond the steady current over 0.2 s.
    // A capacitor C in parallel with R, both behind the 2 x 1078 ohm of the
    // test paths, takes C V (R / (R + 2156))^2 beyond the steady current
    // V / (R + 2156) (plus the microamperes of the sense paths); a resistor
    // alone takes only the steady current.
    const long amp = DriveCode(40);
    const double v = amp * 150.0 / 32768, t = 0.2, paths = 2 * kTestPath;
    const double part = 20000 / (20000 + paths);
    struct Case {
        const char *scenario;
        double charge, steady;
    } cases[] = {
        {"model 1 ctr 1e-6", 1e-6 * v, 0},
        {"model 1 ctr 4.5e-7 rtr 20000", 4.5e-7 * v * part * part, v / (20000 + paths)},
        {"model 1 rtr 5000", 0, v / (5000 + paths)},
        {"", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        Start(c.scenario);
        std::vector<uint8_t> d;
        EXPECT_EQ(Run(QX_TEST_ID_ALT_REN, Args().U16(1599).U16(amp), &d), 0u);
        EXPECT_NEAR(I16(d, 0) - I16(d, 2), ICode(c.charge / t), 1);
        EXPECT_NEAR(I16(d, 2), ICode(c.steady), 3);
    }
}

TEST_F(AcCalStepsTest, MonitorReadsTheFedLine) {
    // Standby feed on a 2000 ohm loop: 40 V through 68 ohms of driver path
    // and 10 ohms of connection resistance each way (the sense paths draw
    // microamperes). A foreign 10 V rms on tip behind 100 ohm, no loop: the
    // tip's driver at AC ground through 68 ohms, then 10 ohms to the lead.
    const double i = 40.0 / 2156;
    const double uT = 10 * Par(78, kLeakA) / (100 + Par(78, kLeakA)) * 68 / 78;
    struct Case {
        const char *scenario;
        uint32_t meas, type;
        double code, tolerance;
    } cases[] = {
        {"model 1 rtr 2000", QX_TEST_MEAS_VA, QX_TEST_TYPE_DC, VCode(-4 - 68 * i), 1},
        {"model 1 rtr 2000", QX_TEST_MEAS_VB, QX_TEST_TYPE_DC, VCode(-44 + 68 * i), 1},
        {"model 1 rtr 2000", QX_TEST_MEAS_VAB, QX_TEST_TYPE_DC, VCode(40 - 136 * i), 1},
        {"model 1 rtr 2000", QX_TEST_MEAS_IMT, QX_TEST_TYPE_DC, ICode(i), 3},
        {"model 1 rtr 2000", QX_TEST_MEAS_ILG, QX_TEST_TYPE_DC, 0, 3},
        {"model 1 rtr 2000 gainva 1.1 offva 1", QX_TEST_MEAS_VA, QX_TEST_TYPE_DC,
         VCode((-4 - 68 * i) * 1.1 + 1), 1},
        {"model 1 rtr 2000 gainimt 0.9", QX_TEST_MEAS_IMT, QX_TEST_TYPE_DC, ICode(i * 0.9), 3},
        {"model 1 vact 10", QX_TEST_MEAS_VA, QX_TEST_TYPE_AC, VCode(uT), 1},
        {"model 1 vact 10", QX_TEST_MEAS_VB, QX_TEST_TYPE_AC, 0, 0},
        {"model 1 vact 10", QX_TEST_MEAS_IMT, QX_TEST_TYPE_AC, ICode(uT / 68 / 2), 2},
        {"model 1 vact 10", QX_TEST_MEAS_ILG, QX_TEST_TYPE_AC, ICode(uT / 68 / 2), 2},
        // Undriven (disconnected), -450 V is beyond the range.
        {"linestate 1 8\nmodel 1 vdct -450", QX_TEST_MEAS_VA, QX_TEST_TYPE_DC, 0, 40000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.scenario) + ", measurement " + std::to_string(c.meas));
        Start(c.scenario);
        std::vector<uint8_t> d;
        const uint32_t status =
            Run(QX_TEST_ID_MONITOR_IV,
                Args().U8(0).U8(0).U16(199).U16(100).U16(0).U32(c.type).U32(c.meas), &d);
        if (c.tolerance > 32768) {
            EXPECT_EQ(status, uint32_t(QX_TEST_STATUS_VOUT_OOR));
            continue;
        }
        EXPECT_EQ(status, 0u);
        const double got = c.type == QX_TEST_TYPE_AC ? U16(d, 0) : I16(d, 0);
        EXPECT_NEAR(got, c.code, c.tolerance + 0.5);
    }

    // The internal test register in the calibration's drive: tip and ring
    // at its first two words, into the 2550 ohm tip-ring reference beyond
    // the connection resistances.
    Start("model 1 gainimt 1.02 offimt 1e-4");
    devstub::LineSettings s = devstub::Settings(1);
    const long tip = DriveCode(-5), ring = DriveCode(-43);
    s.pages[0x3E] = {uint16_t(tip), uint16_t(ring), 0x006E, 0x0001, 0, 0};
    devstub::SetSettings(1, s);
    std::vector<uint8_t> d;
    ASSERT_EQ(
        Run(QX_TEST_ID_MONITOR_IV,
            Args().U8(1).U8(0).U16(40).U16(120).U16(0).U32(QX_TEST_TYPE_DC).U32(QX_TEST_MEAS_IMT),
            &d),
        0u);
    const double drive = (tip - ring) * 150.0 / 32768;
    EXPECT_NEAR(I16(d, 0), ICode(drive / (2550 + 2 * (kConnect + kFeed)) * 1.02 + 1e-4), 0.5);
}

TEST_F(AcCalStepsTest, CalibrationStepsMeasureTheReferencesByTheirPlace) {
    // The board's paths: tip voltage gain 1.05 with 0.5 V offset, ring
    // 0.97 with -0.3 V; tip current gain 1.04 with 20 uA offset, ring 0.98
    // with -10 uA.
    Start(
        "model 1 gainva 1.05 offva 0.5 gainvb 0.97 offvb -0.3 gainia 1.04 offia 2e-5 "
        "gainib 0.98 offib -1e-5");
    std::vector<uint8_t> d;
    ASSERT_EQ(Run(QX_TEST_ID_PREPARE, Args().U8(0), &d), 0u);

    // The open-circuit readings: tip and ring at 0 V, then at -29.55 V,
    // without the +0.13 V reading offset.
    const struct {
        uint32_t lead;
        double volts;
    } readings[] = {{QX_TEST_TIP, 0.5},
                    {QX_TEST_RING, -0.3},
                    {QX_TEST_TIP, -29.55 * 1.05 + 0.5},
                    {QX_TEST_RING, -29.55 * 0.97 - 0.3}};
    for (const auto &r : readings) {
        ASSERT_EQ(Run(QX_TEST_ID_OPEN_VDC, OpenVoltage(1, r.lead), &d), 0u);
        EXPECT_NEAR(I16(d, 0), VCode(r.volts), 0.5);
    }

    // The short between the leads: the DC loop's 0.05 A through the two
    // connection resistances, with the device's 25 kohm shunt.
    const long loop = std::lround(0.05 * 32768 / 0.07);
    ASSERT_EQ(Run(QX_TEST_ID_DC_RLOOP, Args().U8(1).U8(0).U16(loop).U16(40).U16(100), &d), 0u);
    EXPECT_NEAR(I16(d, 0), VCode(loop * 0.07 / 32768 * Par(20, 25000)), 0.5);

    // The drive current steps: -29.55 V on both drivers (a code from the
    // -24 V centre), into the sense paths alone at normal and at high
    // gain, then into the 2 kohm reference on tip, on ring, on tip, on
    // ring; -5 V for the last two.
    const long ref = DriveCode(-29.55 - kCentre), five = DriveCode(-5 - kCentre);
    const double vRef = kCentre + ref * 150.0 / 32768, v5 = kCentre + five * 150.0 / 32768;
    const double series = kFeed + kConnect;
    const auto current = [&](double v, double load, double gain, double offset, double scale) {
        return ICode((v / (series + load)) * gain + offset, scale);
    };
    const struct {
        long code;
        double volts;
        bool high, refTip, refRing;
    } currents[] = {
        {ref, vRef, false, false, false}, {ref, vRef, true, false, false},
        {ref, vRef, false, true, false},  {ref, vRef, false, false, true},
        {five, v5, false, true, false},   {five, v5, false, false, true},
    };
    for (const auto &c : currents) {
        SenseGain(c.high ? QXBRIX_SENSE_GAIN_28dB_GAIN : QXBRIX_SENSE_GAIN_0dB_GAIN);
        ASSERT_EQ(Run(QX_TEST_ID_IDC, Args().U8(1).U8(0).U16(c.code).U16(40).U16(240), &d), 0u);
        const double scale = c.high ? 0.1 / 25 : 0.1;
        EXPECT_NEAR(I16(d, 0),
                    current(c.volts, c.refTip ? Par(kLeakA, 2000) : kLeakA, 1.04, 2e-5, scale),
                    0.5);
        EXPECT_NEAR(I16(d, 2),
                    current(c.volts, c.refRing ? Par(kLeakB, 2000) : kLeakB, 0.98, -1e-5, scale),
                    0.5);
    }

    // The null step: the drive at which the lead held at -29.55 V reads the
    // target current code: the driver's current is its drop over 78 ohms.
    SenseGain(QXBRIX_SENSE_GAIN_0dB_GAIN);
    for (const int16_t target : {int16_t(7), int16_t(-50)}) {
        ASSERT_EQ(Run(QX_TEST_ID_NULL_IGND, Args().U16(ref).U16(target).U32(1).U16(80), &d), 0u);
        const double amps = (target * 0.1 / 32768 - 2e-5) / 1.04;
        EXPECT_EQ(I16(d, 0), DriveCode(-29.55 + amps * series - kCentre));
    }

    // The resistance step: both drivers at the centre less, then plus, the
    // drive code, into the sense paths at high gain.
    SenseGain(QXBRIX_SENSE_GAIN_28dB_GAIN);
    const long d19 = DriveCode(19);
    ASSERT_EQ(Run(QX_TEST_ID_3ELE_RES, Args().U8(1).U8(0).U16(d19).U16(0).U16(240).U16(480), &d),
              0u);
    const double lo = kCentre - d19 * 150.0 / 32768, hi = kCentre + d19 * 150.0 / 32768;
    EXPECT_NEAR(I16(d, 4), current(lo, kLeakA, 1.04, 2e-5, 0.004), 0.5);
    EXPECT_NEAR(I16(d, 6), current(lo, kLeakB, 0.98, -1e-5, 0.004), 0.5);
    EXPECT_NEAR(I16(d, 8), current(hi, kLeakA, 1.04, 2e-5, 0.004), 0.5);
    EXPECT_NEAR(I16(d, 10), current(hi, kLeakB, 0.98, -1e-5, 0.004), 0.5);

    // A prepare starts the sequence again: the next reading is tip at 0 V.
    ASSERT_EQ(Run(QX_TEST_ID_PREPARE, Args().U8(0), &d), 0u);
    ASSERT_EQ(Run(QX_TEST_ID_OPEN_VDC, OpenVoltage(1, QX_TEST_TIP), &d), 0u);
    EXPECT_NEAR(I16(d, 0), VCode(0.5), 0.5);
}

TEST_F(AcCalStepsTest, CapacitanceStepOfTheBoardsOwnPaths) {
    // 55 Hz: a common drive of 19 V peak on both leads, then 38 V split
    // between them, each through the drive's filter and hold; each lead's
    // current through the driver's 18 ohm into the EMI capacitance (2.2 nF)
    // and on through 50 + 10 ohm into the sense path; the split drive's
    // also through the splitter's capacitance (1 nF here) between the sense
    // points, which sit at +-half the drive (their 68 ohm drop is below the
    // codes). RMS codes through the readings' gain. The calibration's
    // sequence opens with its open-circuit readings.
    Start("model 1 csplitter 1e-9");
    std::vector<uint8_t> d;
    ASSERT_EQ(Run(QX_TEST_ID_OPEN_VDC, OpenVoltage(1, QX_TEST_TIP), &d), 0u);
    const double f = 55, w = 2 * kPi * f, gain = Reading(f, true);
    const long cm = DriveCode(19), diff = 2 * cm;
    const auto lead = [&](double leak) {
        return 1.0 / (18.0 + 1.0 / (C(0, w * 2.2e-9) + 1.0 / (60.0 + leak)));
    };
    const C ya = lead(kLeakA), yb = lead(kLeakB), split(0, w * 1e-9);
    const double vcm = cm * 150.0 / 32768 * std::abs(DriveOf(f)) / std::sqrt(2.0);
    const double vdiff = diff * 150.0 / 32768 * std::abs(DriveOf(f)) / std::sqrt(2.0);
    ASSERT_EQ(Run(QX_TEST_ID_3ELE_CAP,
                  Args().U8(0).U8(0).U16(cm).U16(diff).U16(55).U32(0).U16(290).U16(480), &d),
              0u);
    const double high = 0.1 / 25;
    EXPECT_NEAR(I16(d, 0), ICode(std::abs(vdiff * (0.25 * (ya + yb) + split)), high) * gain, 0.5);
    EXPECT_NEAR(I16(d, 2), ICode(vcm * std::abs(ya), high) * gain, 0.5);
    EXPECT_NEAR(I16(d, 4), ICode(vcm * std::abs(yb), high) * gain, 0.5);
    EXPECT_EQ(I16(d, 6), 0);
    EXPECT_EQ(I16(d, 8), 0);
    EXPECT_NEAR(I16(d, 10), VCode(vdiff) * gain, 0.5);
}

TEST_F(AcCalStepsTest, CoefficientWordsCorrectTheReadings) {
    // Once the device holds calibration words, a lead's reading is
    // (raw + offset word) x (1 + gain word / 32768) for the lead and range.
    Start("model 1 vdct -20");
    devstub::LineSettings s = devstub::Settings(1);
    s.pages[0x60].assign(32, 0);
    s.pages[0x60][8] = uint16_t(int16_t(-1638));  // tip voltage, normal: x 0.95
    s.pages[0x60][9] = uint16_t(int16_t(40));
    s.pages[0x60][16] = uint16_t(int16_t(3277));  // tip voltage, 10 dB loss: x 1.1
    devstub::SetSettings(1, s);
    const double raw = VCode(-20 * kLeakA / (100 + kLeakA) + 0.13);
    std::vector<uint8_t> d;
    ASSERT_EQ(Run(QX_TEST_ID_OPEN_VDC, OpenVoltage(0, QX_TEST_TIP), &d), 0u);
    EXPECT_NEAR(I16(d, 0), (raw + 40) * (1 - 1638.0 / 32768), 0.5);
    SenseGain(QXBRIX_SENSE_GAIN_10dB_LOSS);
    ASSERT_EQ(Run(QX_TEST_ID_OPEN_VDC, OpenVoltage(0, QX_TEST_TIP), &d), 0u);
    EXPECT_NEAR(I16(d, 0), raw / 3 * (1 + 3277.0 / 32768), 0.5);
}

}  // namespace
