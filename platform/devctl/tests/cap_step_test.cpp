// The three-element capacitance step on lines: its codes against hand
// physics on simple lines, and, put through the arithmetic the multi test
// and the fuse test do on them, the line's capacitances back. Board
// defaults: each lead driven through 68 ohms (rFeed 50 + the device's 18)
// and the 1010 ohms of the connection and injection resistances; the EMI
// capacitance of 2.2 nF where the 18 ohms meet rFeed; sense paths of
// 4.5202 Mohm (tip) and 6.5104 Mohm (ring) to ground at the line side;
// the drive's filter of 200 ohms and 100 nF; current codes of 0.1 A full
// scale (25 times finer at 28 dB), tip-ring voltage codes of 400 V.
#include "ac_hand.h"
#include "board_fixture.h"

#include "linetest/brix_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <ostream>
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
constexpr double kSqrt2 = 1.4142135623730951;
constexpr float kOpen = QXTL_OPEN_CIRCUIT;
constexpr float kCapNa = QXTL_CAP_NA;

// What the tests read of the default topology and of the calibration
// record the library makes of it.
struct Records {
    float rFeedTotal = 68.0f;  // rFeed + 18
    float rS = 1010.0f;        // rConnect + rInject
    float cVFeed = 1e-7f;
    float vScaleDiff = 400.0f;
    float rTip = float(kLeakA), rRing = float(kLeakB);
    float cTEmi = 2.2e-9f, cREmi = 2.2e-9f, cAB = 0.0f, cIVD = 0.0f;
};
const Records kRecords;

struct Caps {
    float ctg, crg, ctr;
};

// The line's resistances as the resistance measurements give them (open:
// none).
struct Resistances {
    float rtg = kOpen, rrg = kOpen, rtr = kOpen;
};

float Parallel(float r, float sense) {
    return r == kOpen ? sense : float(1.0 / (1.0 / double(r) + 1.0 / double(sense)));
}

// The multi test's solver and final corrections on the codes of one step
// at capFreq, capGain 25 at 28 dB or 1 at 0 dB, the common level vLevel.
Caps MultiCaps(const int16_t c[6], float capFreq, float capGain, float vLevel,
               const Resistances &r) {
    const Records &b = kRecords;
    const float k = float(1.0 + std::pow(10.0 / double(capFreq), 4.0));
    const float w = float(double(capFreq) * 2.0 * kPi);
    float i[5];
    for (int n = 0; n < 5; ++n) i[n] = float(c[n] * 0.1 * 0x1p-15);
    const float vCap = c[5] * b.vScaleDiff * k * 0x1p-15f;
    const auto filtered = [&](float x, float y) {
        const float d = x * x - y * y;
        return d < 0 ? 0.0f : k * std::sqrt(d) / capGain;
    };
    const float ampTip = filtered(i[1], i[3]), ampRing = filtered(i[2], i[4]),
                ampTipRing = filtered(i[0], i[3]);
    const float z = float(double(w) * 200.0 * double(b.cVFeed));
    const float zz = z * z;
    const float zc = float(std::sqrt(1.0 + double(zz)));
    const auto impedance = [&](float v, float a) {
        return a == 0 ? kOpen : float(double(v) / (double(a) * kSqrt2 * double(zc)));
    };
    const float rf = float(double(b.rFeedTotal) + double(b.rS));
    const auto toGround = [&](float zl, float rl) {
        if (zl == kOpen || zl > rl) return 0.0f;
        const float d = zl * zl - rf * rf;
        if (d == 0 || rl == 0) return kCapNa;
        const float t = float((double(rf) + rf + rl) / rl) / d;
        const float x = t - (1 / rl) * (1 / rl);
        return std::sqrt(std::max(x, 0.0f)) / w;
    };
    const auto tipRing = [&](float a, float v, float cg, float rl) {
        if (a == 0 || rl == 0) return kCapNa;
        const float d = (v / a) * (v / a) - (b.rS + b.rS) * (b.rS + b.rS);
        if (d == 0) return kCapNa;
        const float t = float((4.0 * b.rS + rl) / (double(rl) * d));
        const float x = t - (1 / rl) * (1 / rl);
        return float(double(std::sqrt(std::max(x, 0.0f)) / w) - 0.5 * cg);
    };
    const float zTg = impedance(vLevel, ampTip), zRg = impedance(vLevel, ampRing);
    const float rTgEff = Parallel(r.rtg, b.rTip), rRgEff = Parallel(r.rrg, b.rRing);
    Caps out{toGround(zTg, rTgEff), toGround(zRg, rRgEff), 0};
    const float rTrEff =
        r.rtr == kOpen ? 2 * rTgEff : float(1.0 / (1.0 / r.rtr + 1.0 / (2.0 * rTgEff)));
    out.ctr = out.ctg == kCapNa ? kCapNa : tipRing(ampTipRing, vCap, out.ctg, rTrEff);
    if (out.ctr != kCapNa && double(out.ctr) > 1e-5) {
        // The refinement for a large tip-ring capacitance: the common
        // drive's current between the leads (the reverse resistance as
        // the forward one).
        const float g = (1 / r.rtr) * (1 / r.rtr), y = w * out.ctr;
        const float ytr =
            r.rtr == kOpen ? y : float(std::sqrt(0.5 * double(g + g) + double(y * y)));
        const float corr = (ampRing - ampTip) * rf * ytr;
        const float zt = zTg == kOpen ? kOpen : impedance(vLevel, ampTip - corr);
        const float zr = zRg == kOpen ? kOpen : impedance(vLevel, ampRing - corr);
        const float ct = toGround(zt, rTgEff), cr = toGround(zr, rRgEff);
        if (ct != 0 && out.ctg != kCapNa) out.ctg = std::sqrt(out.ctg * ct);
        if (cr != 0 && out.crg != kCapNa) out.crg = std::sqrt(out.crg * cr);
        out.ctr = tipRing(ampTipRing, vCap, out.ctg, rTrEff);
    }
    const auto less = [](float x, double y) {
        return x == kCapNa ? x : std::max(0.0f, float(double(x) - y));
    };
    return {less(out.ctg, b.cTEmi), less(out.crg, b.cREmi),
            less(out.ctr, double(b.cAB) + double(b.cIVD))};
}

// The fuse test's high-gain judgement's capacitances, on the codes of its
// step at 28 dB and 55 Hz.
Caps FuseCaps(const int16_t c[6], float vLevel, const Resistances &r) {
    const Records &b = kRecords;
    float i[5];
    for (int n = 0; n < 5; ++n) i[n] = float(c[n] * 0.1 / 819200.0);
    const float k = 1.001092791557312f;
    const float v = c[5] * b.vScaleDiff * k * 0x1p-15f;
    const auto amplitude = [&](float x, float y) {
        if (y > x) return 0.0f;
        const float d = x * x - y * y;
        return float(std::sqrt(double(d)) * double(k));
    };
    const float at = amplitude(i[1], i[3]), ar = amplitude(i[2], i[4]), atr = amplitude(i[0], i[3]);
    const float p = float(double(b.cVFeed) * 69115.0390625);
    const float pp = p * p;
    const float zc = float(std::sqrt(double(pp) + 1.0));
    const auto impedance = [&](float a) {
        return a == 0 ? kOpen : float(double(vLevel) / (double(a) * kSqrt2 * double(zc)));
    };
    const float w = 345.5751953125f;
    const float rTgEff = Parallel(r.rtg, b.rTip), rRgEff = Parallel(r.rrg, b.rRing);
    const auto toGround = [&](float zl, float rl) {
        if (zl == kOpen || zl > rl) return 0.0f;
        const float zz = zl * zl, rr = rl * rl;
        return float(std::sqrt(1.0 / double(zz) - 1.0 / double(rr)) / double(w));
    };
    Caps out{toGround(impedance(at), rTgEff), toGround(impedance(ar), rRgEff), kCapNa};
    if (v != 0) {
        const float a = atr / v;
        const float y = r.rtr == kOpen ? float(1.0 / (2.0 * double(rTgEff)))
                                       : float(1.0 / double(r.rtr) + 1.0 / (2.0 * double(rTgEff)));
        const float d = a * a - y * y;
        const double x = std::sqrt(double(std::max(0.0f, d))) / double(w);
        out.ctr = float(x - 0.5 * double(out.ctg));
    }
    const auto less = [](float x, float y) { return x == kCapNa ? x : std::max(0.0f, x - y); };
    return {less(out.ctg, b.cTEmi), less(out.crg, b.cREmi), less(out.ctr, b.cAB)};
}

int16_t LevelCode(float volts) { return int16_t(std::lround(float(double(volts) * 32768 / 150))); }

class CapStepTest : public BoardTest {
  protected:
    // Sets the sense gain (16: 28 dB, 0: 0 dB) and runs the step: its six
    // codes.
    void Codes(uint32_t gain, float vLevel, float vLevel2, uint16_t hz, uint16_t integration,
               int16_t c[6], uint64_t *tookUs = nullptr) {
        std::vector<uint8_t> d;
        const std::vector<uint8_t> g = {uint8_t(gain), 0, 0, 0};
        ASSERT_EQ(Step(QX_TEST_ID_SET_SENSE_GAIN_BRIX, g, &d), 0u);
        const int16_t l1 = LevelCode(vLevel), l2 = LevelCode(vLevel2);
        // {u8 0, a spare byte, the two levels' codes, the frequency, u32 0,
        // the integration and settling samples}.
        std::vector<uint8_t> args;
        const auto u16 = [&](unsigned v) {
            args.push_back(uint8_t(v));
            args.push_back(uint8_t(v >> 8));
        };
        for (unsigned v : {0u, unsigned(uint16_t(l1)), unsigned(uint16_t(l2)), unsigned(hz), 0u, 0u,
                           unsigned(integration), 480u})
            u16(v);
        const uint64_t before = devstub::NowUs();
        ASSERT_EQ(Step(QX_TEST_ID_3ELE_CAP, args, &d), 0u);
        if (tookUs) *tookUs = devstub::NowUs() - before;
        std::memcpy(c, d.data(), 12);
    }
};

// The hand physics of a lead with nothing between the leads: the driver's
// 18 ohms, the EMI capacitance, the 50 ohms of feed and the 1010 ohms of
// the test path to the lead at the line, whose admittance to ground is yl.
struct HandLead {
    double w;
    C yl;
    C Emi() const { return C(0, w * 2.2e-9); }
    C Beyond() const { return 1060.0 + 1.0 / yl; }
    C Impedance() const { return 18.0 + 1.0 / (Emi() + 1.0 / Beyond()); }
    // The sense point's voltage for a driver's voltage v.
    C SensePoint(C v) const {
        const C e = v - 18.0 * v / Impedance();
        return e * (1010.0 + 1.0 / yl) / Beyond();
    }
};

double CurrentCode(C peak, double hz, double scale = 0.1) {
    return std::abs(peak) / kSqrt2 * Reading(hz, true) * 32768 / scale;
}

TEST_F(CapStepTest, CodesOfSimpleLinesByHand) {
    // 1 uF from tip to ground at 70 Hz, 0 dB, 10 V common and 20 V split:
    // each lead on its own.
    Start("model 1 ctg 1e-6");
    const double f = 70, w = 2 * kPi * f;
    const C v1 = LevelCode(10) * 150.0 / 32768 * DriveOf(f);
    const C v2 = LevelCode(20) * 150.0 / 32768 * DriveOf(f);
    const HandLead tip{w, 1 / kLeakA + C(0, w * 1e-6)}, ring{w, 1 / kLeakB};
    int16_t c[6];
    uint64_t took = 0;
    Codes(0, 10, 20, 70, 799, c, &took);
    EXPECT_NEAR(c[0], CurrentCode(v2 / 2.0 / tip.Impedance(), f), 0.5);
    EXPECT_NEAR(c[1], CurrentCode(v1 / tip.Impedance(), f), 0.5);
    EXPECT_NEAR(c[2], CurrentCode(v1 / ring.Impedance(), f), 0.5);
    EXPECT_EQ(c[3], 0);
    EXPECT_EQ(c[4], 0);
    const C vtr = tip.SensePoint(v2 / 2.0) - ring.SensePoint(-v2 / 2.0);
    EXPECT_NEAR(c[5], std::abs(vtr) / kSqrt2 * Reading(f, true) * 32768 / 400, 0.5);
    // Its settling and integration samples at 8 kHz and 5 ms, twice.
    EXPECT_EQ(took, 2u * (5000 + (480 + 799 + 1) * 125));

    // A foreign 2 V at 50 Hz behind 200 kohm on tip, on an otherwise open
    // line: the current it drives into the tip's driver (3); the tip's
    // reading carries it besides the drive's (1); nothing reaches ring.
    // At the drive's own frequency it adds to the drive's current in phase
    // (the driver's current is the drive's less what the source drives
    // into it), and still reads alone as 3.
    const auto intoDriver = [](double hz) {
        const C emi(0, 2 * kPi * hz * 2.2e-9);
        const C dev = 1060.0 + 1.0 / (1.0 / 18 + emi);
        const C beside = 1.0 / (1.0 / dev + 1 / kLeakA);
        const C atLine = 2 * kSqrt2 * beside / (200000.0 + beside);
        return atLine / dev * (1.0 / 18) / (1.0 / 18 + emi);
    };
    const HandLead loaded{w, 1 / kLeakA + 1 / 200000.0};
    const C drive = v1 / loaded.Impedance();
    struct {
        const char *scenario;
        double hz;
        double tip;  // the code of 1
    } foreign[] = {
        {"model 1 vact 2 rsrct 200000", 50,
         std::hypot(CurrentCode(drive, f), CurrentCode(intoDriver(50), 50))},
        {"model 1 vact 2 rsrct 200000 acfreq 70", 70, CurrentCode(drive - intoDriver(70), f)},
    };
    for (const auto &x : foreign) {
        SCOPED_TRACE(x.scenario);
        Start(x.scenario);
        Codes(0, 10, 20, 70, 799, c);
        EXPECT_NEAR(c[3], CurrentCode(intoDriver(x.hz), x.hz), 0.5);
        EXPECT_NEAR(c[1], x.tip, 0.5);
        EXPECT_EQ(c[4], 0);
    }
}

TEST_F(CapStepTest, SenseGainScalesAndSaturates) {
    // 28 dB reads the currents 25 times finer; a reading whose peak is
    // beyond the top code clips to a full-scale sine's RMS (23170). The
    // voltage code does not change with the gain.
    Start("model 1 ctg 1e-7 crg 1e-5");
    int16_t low[6], high[6];
    Codes(0, 10, 20, 70, 799, low);
    Codes(16, 10, 20, 70, 799, high);
    const double f = 70, w = 2 * kPi * f;
    const C v1 = LevelCode(10) * 150.0 / 32768 * DriveOf(f);
    const HandLead tip{w, 1 / kLeakA + C(0, w * 1e-7)};
    EXPECT_NEAR(high[1], CurrentCode(v1 / tip.Impedance(), f, 0.1 / 25), 0.5);
    EXPECT_NEAR(high[1], 25.0 * low[1], 12.5);
    EXPECT_EQ(high[2], 23170);
    EXPECT_LT(low[2], 23170);
    EXPECT_EQ(high[5], low[5]);
}

}  // namespace

namespace {

enum class Solver { kMulti, kFuse };

struct LineCase {
    const char *name;
    const char *scenario;
    Resistances r;
    Caps truth;  // the line's own capacitances
    Solver solver;
    uint16_t hz;
    uint32_t gain;  // 16: 28 dB, 0: 0 dB
    float vLevel;
    // How close each capacitance comes back, relative (and within 10 pF
    // of an element the line does not have).
    Caps tolerance;
};

void PrintTo(const LineCase &c, std::ostream *os) { *os << c.name; }

class CapStepLines : public CapStepTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(CapStepLines, TestsArithmeticGivesTheLineBack) {
    const LineCase &c = GetParam();
    Start(c.scenario);
    int16_t codes[6];
    const bool fuse = c.solver == Solver::kFuse;
    Codes(c.gain, c.vLevel, 2 * c.vLevel, c.hz, fuse ? 1599 : 799, codes);
    const Caps got =
        fuse ? FuseCaps(codes, c.vLevel, c.r)
             : MultiCaps(codes, float(c.hz), c.gain == 16 ? 25.0f : 1.0f, c.vLevel, c.r);
    SCOPED_TRACE(c.name);
    const float got3[3] = {got.ctg, got.crg, got.ctr};
    const float truth[3] = {c.truth.ctg, c.truth.crg, c.truth.ctr};
    const float tolerance[3] = {c.tolerance.ctg, c.tolerance.crg, c.tolerance.ctr};
    for (int n = 0; n < 3; ++n) {
        EXPECT_NEAR(got3[n], truth[n], tolerance[n] * truth[n] + 1e-11f) << "element " << n;
    }
}

const Resistances kNone;

Resistances R(float rtg, float rrg, float rtr) { return {rtg, rrg, rtr}; }

// Balanced lines come back within 0.5 %, where the codes are large enough
// (a current code's worth is 0.5 % of a code of 200). The tests' solvers
// take the common drive's lead current for the lead's own: on a line whose
// two sides differ (a ground resistance, a foreign source's resistance,
// unequal capacitances to ground) the current the common drive sends
// between the leads comes in, 1 to 2.5 % here and up to 20 % on a line of
// 47 and 470 nF to ground; the multi test's tip-ring capacitance of 20 uF
// at 10 Hz rests on a small difference of the split drive's impedance
// and the 2020 ohms of the test paths (3 %). The fuse test leaves out the
// feed and test paths: 1 % up to 200 nF.
// clang-format off
const LineCase kLines[] = {
    {"10 nF each, 70 Hz, 28 dB", "model 1 ctg 1e-8 crg 1e-8 ctr 1e-8", kNone, {1e-8f, 1e-8f, 1e-8f}, Solver::kMulti, 70, 16, 10, {.005f, .005f, .005f}},
    {"100 and 50 nF, 70 Hz, 28 dB", "model 1 ctg 1e-7 crg 1e-7 ctr 5e-8", kNone, {1e-7f, 1e-7f, 5e-8f}, Solver::kMulti, 70, 16, 10, {.005f, .005f, .005f}},
    {"100 and 50 nF, 70 Hz, 0 dB", "model 1 ctg 1e-7 crg 1e-7 ctr 5e-8", kNone, {1e-7f, 1e-7f, 5e-8f}, Solver::kMulti, 70, 0, 10, {.005f, .005f, .005f}},
    {"1 uF and 500 nF, 70 Hz, 0 dB", "model 1 ctg 1e-6 crg 1e-6 ctr 5e-7", kNone, {1e-6f, 1e-6f, 5e-7f}, Solver::kMulti, 70, 0, 10, {.005f, .005f, .005f}},
    {"unbalanced 47n 470n 100n, 70 Hz, 0 dB", "model 1 ctg 4.7e-8 crg 4.7e-7 ctr 1e-7", kNone, {4.7e-8f, 4.7e-7f, 1e-7f}, Solver::kMulti, 70, 0, 10, {.2f, .02f, .1f}},
    {"100 kohm to ground, 70 Hz, 28 dB", "model 1 rtg 1e5 ctg 1e-7 crg 1e-7 ctr 5e-8", R(1e5f, kOpen, kOpen), {1e-7f, 1e-7f, 5e-8f}, Solver::kMulti, 70, 16, 10, {.01f, .01f, .015f}},
    {"20 kohm tip-ring, 70 Hz, 0 dB", "model 1 rtr 2e4 ctg 1e-7 crg 1e-7 ctr 2.2e-7", R(kOpen, kOpen, 2e4f), {1e-7f, 1e-7f, 2.2e-7f}, Solver::kMulti, 70, 0, 10, {.005f, .005f, .005f}},
    {"20 uF each, 10 Hz, 0 dB, 4 V", "model 1 ctg 2e-5 crg 2e-5 ctr 2e-5", kNone, {2e-5f, 2e-5f, 2e-5f}, Solver::kMulti, 10, 0, 4, {.005f, .005f, .03f}},
    {"15 uF tip-ring, 10 Hz, 0 dB, 4 V", "model 1 ctg 2e-6 crg 2e-6 ctr 1.5e-5", kNone, {2e-6f, 2e-6f, 1.5e-5f}, Solver::kMulti, 10, 0, 4, {.005f, .005f, .015f}},
    {"unbalanced 100n 220n 100n, 70 Hz, 0 dB", "model 1 ctg 1e-7 crg 2.2e-7 ctr 1e-7", kNone, {1e-7f, 2.2e-7f, 1e-7f}, Solver::kMulti, 70, 0, 10, {.015f, .01f, .015f}},
    {"unbalanced 100n 220n 10n, 70 Hz, 0 dB", "model 1 ctg 1e-7 crg 2.2e-7 ctr 1e-8", kNone, {1e-7f, 2.2e-7f, 1e-8f}, Solver::kMulti, 70, 0, 10, {.005f, .005f, .01f}},
    {"foreign 10 V on ring at 60 Hz, 2 uF, 10 Hz, 0 dB", "model 1 ctg 2e-6 crg 2e-6 ctr 1e-6 vacr 10 rsrcr 1e5 acfreq 60", R(kOpen, 1e5f, kOpen), {2e-6f, 2e-6f, 1e-6f}, Solver::kMulti, 10, 0, 10, {.01f, .01f, .01f}},
    {"foreign 30 V on tip, 1 uF, 70 Hz, 0 dB", "model 1 ctg 1e-6 crg 1e-6 ctr 5e-7 vact 30 rsrct 2e4", R(2e4f, kOpen, kOpen), {1e-6f, 1e-6f, 5e-7f}, Solver::kMulti, 70, 0, 10, {.01f, .01f, .03f}},
    {"20 nF each, 10 Hz, 28 dB", "model 1 ctg 2e-8 crg 2e-8 ctr 2e-8", kNone, {2e-8f, 2e-8f, 2e-8f}, Solver::kMulti, 10, 16, 10, {.005f, .015f, .01f}},
    {"2 uF each, 10 Hz, 0 dB", "model 1 ctg 2e-6 crg 2e-6 ctr 2e-6", kNone, {2e-6f, 2e-6f, 2e-6f}, Solver::kMulti, 10, 0, 10, {.005f, .005f, .005f}},
    {"foreign 10 V on tip, 70 Hz, 0 dB", "model 1 ctg 1e-7 crg 1e-7 ctr 5e-8 vact 10 rsrct 1e5", R(1e5f, kOpen, kOpen), {1e-7f, 1e-7f, 5e-8f}, Solver::kMulti, 70, 0, 10, {.005f, .005f, .01f}},
    {"open cable at 1 km, 70 Hz, 28 dB", "model 1 open 1000", kNone, {2e-8f, 2e-8f, 4e-8f}, Solver::kMulti, 70, 16, 10, {.005f, .005f, .005f}},
    {"fuse: 100 and 50 nF", "model 1 ctg 1e-7 crg 1e-7 ctr 5e-8", kNone, {1e-7f, 1e-7f, 5e-8f}, Solver::kFuse, 55, 16, 18.6f, {.01f, .01f, .01f}},
    {"fuse: 10 nF each", "model 1 ctg 1e-8 crg 1e-8 ctr 1e-8", kNone, {1e-8f, 1e-8f, 1e-8f}, Solver::kFuse, 55, 16, 18.6f, {.01f, .01f, .01f}},
    {"fuse: ring only", "model 1 crg 2e-7", kNone, {0, 2e-7f, 0}, Solver::kFuse, 55, 16, 18.6f, {.01f, .01f, .01f}},
    {"fuse: 200 kohm to ground", "model 1 rtg 2e5 ctg 1e-7 crg 1e-7 ctr 5e-8", R(2e5f, kOpen, kOpen), {1e-7f, 1e-7f, 5e-8f}, Solver::kFuse, 55, 16, 18.6f, {.015f, .01f, .01f}},
    {"fuse: foreign 1 V on tip", "model 1 ctg 1e-7 crg 1e-7 ctr 5e-8 vact 1 rsrct 1e6", R(1e6f, kOpen, kOpen), {1e-7f, 1e-7f, 5e-8f}, Solver::kFuse, 55, 16, 18.6f, {.01f, .01f, .01f}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Lines, CapStepLines, ::testing::ValuesIn(kLines));

}  // namespace
