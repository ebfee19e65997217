// Every measurement command of brixcli, run unchanged in a private root on
// the simulated board, prints the true values of the line within the
// accuracy the measurement has on this board. The lines name only their own
// elements (the board is the one the default topology describes); each
// measurement says which lines it reads and what it must print for them.
//
// A new measurement command joins by one row of kMeasurements.
#include <gtest/gtest.h>

#include <cctype>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "brixcli_root.h"
#include "printed_field.h"

namespace {

// ---- the lines ------------------------------------------------------------

// A subscriber line by its own elements: resistances in ohms (0: none), a
// foreign DC source on a lead behind its source resistance (the board's
// default 100 ohms unless given), an off-hook telephone (its bridge drop of
// 3 V and 600 ohms).
struct Line {
    const char *name;
    double rtg = 0, rrg = 0, rtr = 0;
    double vdct = 0, vdcr = 0;
    double rsrct = 0, rsrcr = 0;  // 0: the board's default
    bool telephone = false;

    std::string Scenario() const {
        std::ostringstream o;
        o.precision(10);
        auto word = [&](const char *name, double v) {
            if (v != 0) o << " " << name << " " << v;
        };
        word("rtg", rtg), word("rrg", rrg), word("rtr", rtr), word("vdct", vdct);
        word("vdcr", vdcr), word("rsrct", rsrct), word("rsrcr", rsrcr);
        if (telephone) o << " offhook 1";
        const std::string words = o.str();
        return words.empty() ? "" : "model 1" + words + "\n";
    }
    bool HasSource() const { return vdct != 0 || vdcr != 0; }
    // Source resistances as the board takes them.
    double SourceTip() const { return vdct == 0 ? 0 : rsrct != 0 ? rsrct : 100; }
    double SourceRing() const { return vdcr == 0 ? 0 : rsrcr != 0 ? rsrcr : 100; }
    // The path of each lead to ground: its leakage and its source.
    double LegTip() const { return Par(rtg, SourceTip()); }
    double LegRing() const { return Par(rrg, SourceRing()); }
    double Smallest() const {
        double m = 0;
        for (double r : {LegTip(), LegRing(), rtr})
            if (r != 0 && (m == 0 || r < m)) m = r;
        return m;
    }

    // Parallel resistances, 0 standing for none.
    static double Par(double a, double b) { return a == 0 ? b : b == 0 ? a : a * b / (a + b); }
};

const Line kLines[] = {
    {"healthy"},
    {"tip to ground 10 ohm", 10},
    {"tip to ground 1 kohm", 1000},
    {"tip to ground 20 kohm", 20000},
    {"tip to ground 100 kohm", 100000},
    {"tip to ground 1 Mohm", 1000000},
    {"tip to ground 4 Mohm", 4000000},
    {"ring to ground 10 ohm", 0, 10},
    {"ring to ground 100 kohm", 0, 100000},
    {"ring to ground 4 Mohm", 0, 4000000},
    {"tip-ring short 1 ohm", 0, 0, 1},
    {"tip-ring short 10 ohm", 0, 0, 10},
    {"loop 100 ohm", 0, 0, 100},
    {"loop 600 ohm", 0, 0, 600},
    {"loop 1000 ohm", 0, 0, 1000},
    {"loop 2000 ohm", 0, 0, 2000},
    {"tip-ring 20 kohm", 0, 0, 20000},
    {"tip-ring 100 kohm", 0, 0, 100000},
    {"tip-ring 1 Mohm", 0, 0, 1000000},
    {"tip-ring 4 Mohm", 0, 0, 4000000},
    {"three elements", 50000, 80000, 30000},
    {"three high elements", 400000, 600000, 500000},
    {"loop with a leak to ground", 20000, 0, 100},
    {"foreign -48 V on tip", 0, 0, 0, -48},
    {"foreign 10 V on tip", 0, 0, 0, 10},
    {"foreign 25 V on ring", 0, 0, 0, 0, 25},
    {"foreign -30 V on ring", 0, 0, 0, 0, -30},
    {"foreign -20 V behind 10 kohm, 10 kohm to ground", 10000, 0, 0, -20, 0, 10000},
    {"foreign sources on both leads across 1 kohm", 0, 0, 1000, 30, -30, 1000, 1000},
    {"off-hook telephone", 0, 0, 0, 0, 0, 0, 0, true},
    // A plain resistor of the loop resistance the DC loop test reads on the
    // telephone at 12 mA.
    {"resistive loop of the telephone's resistance", 0, 0, 880},
};

// ---- the board, as the accuracies need it -----------------------------------

// Resistance of each lead's test path: feed 68 ohms and the connection and
// injection resistances of the default topology.
constexpr double kLeadPath = 68 + 10 + 1000;
constexpr double kCodeI = 0.1 / 32768;    // a current code, normal gain
constexpr double kCodeV = 400.0 / 32768;  // a voltage code
// The general measurement's swing between its steps (automatic drive at
// the board's -48 V battery), and the very low resistance test's.
constexpr double kGeneralSwing = 37.2;
constexpr double kLowSwing = 4.0;

// ---- what a measurement prints --------------------------------------------

// One printed field: a number within a tolerance, or a text.
struct Check {
    std::string field;
    std::string text;  // empty: a number
    double value = 0, tolerance = 0;
};

Check Number(const std::string &field, double value, double tolerance) {
    return {field, "", value, tolerance};
}
Check Text(const std::string &field, const std::string &text) { return {field, text}; }

constexpr const char *kOpen = "QXTL_OPEN_CIRCUIT";
constexpr const char *kNoR = "QXTL_IMPEDANCE_NOT_MEASURED";
constexpr const char *kNoV = "QXTL_VOLTAGE_NOT_MEASURED";

// A resistance measurement's resolution: a current code over its swing,
// through the element and the test path that the measurement takes out;
// the result combines the codes of up to four steps, so it is good to two
// codes' worth.
double Resolution(double r, double path, double codeI, double swing) {
    return 2 * (r + path) * (r + path) * codeI / swing;
}

// The three-element resistances of a line as a measurement reports them:
// each element within its resolution, an element the
// line lacks (or beyond the range) as an open circuit; tip and ring shorted
// (below 200 ohms and a fiftieth of each leg) as their common path to
// ground, the legs not measured.
std::vector<Check> ThreeElements(const Line &l, double codeI, double swing, double limit,
                                 bool reverse) {
    std::vector<Check> want;
    auto element = [&](const std::string &field, double r, double path) {
        if (r == 0 || r > limit)
            want.push_back(Text(field, kOpen));
        else
            want.push_back(Number(field, r, Resolution(r, path, codeI, swing)));
    };
    const double t = l.LegTip(), r = l.LegRing();
    const bool shorted =
        l.rtr != 0 && l.rtr < 200 && (t == 0 || l.rtr < t / 50) && (r == 0 || l.rtr < r / 50);
    element("rtr", l.rtr, 2 * kLeadPath);
    if (reverse) element("rrt", l.rtr, 2 * kLeadPath);
    if (shorted) {
        const double ground = Line::Par(t, r);
        if (ground == 0 || ground > 500 * l.rtr)
            want.push_back(Text("rGnd", kOpen));
        else
            want.push_back(Number("rGnd", ground, Resolution(ground, kLeadPath, codeI, swing)));
        want.push_back(Text("rtg", kNoR));
        want.push_back(Text("rrg", kNoR));
    } else {
        want.push_back(Text("rGnd", kNoR));
        element("rtg", t, kLeadPath);
        element("rrg", r, kLeadPath);
    }
    return want;
}

// The general measurement reads high resistances at high gain, where its
// current codes are 25 times finer: every element of the line at least
// 20 kohm (a smaller one saturates the current at high gain).
bool HighGain(const Line &l) { return l.Smallest() >= 20000; }

// The open-circuit voltages of tip and ring: the sources behind their
// resistances, the leakages and the tip-ring resistance, and the device's
// sense paths to ground (4.52 and 6.51 Mohm) that hold a lead nothing else
// holds at 0 V (and load a source by less than a code).
void OpenVoltages(const Line &l, double *tip, double *ring) {
    auto g = [](double r) { return r == 0 ? 0.0 : 1.0 / r; };
    const double gT = g(l.SourceTip()) + g(l.rtg) + g(4520220);
    const double gR = g(l.SourceRing()) + g(l.rrg) + g(6510417);
    const double gTR = g(l.rtr), iT = l.vdct * g(l.SourceTip()), iR = l.vdcr * g(l.SourceRing());
    const double a11 = gT + gTR, a22 = gR + gTR, det = a11 * a22 - gTR * gTR;
    *tip = (iT * a22 + gTR * iR) / det;
    *ring = (a11 * iR + gTR * iT) / det;
}

// The DC loop between tip and ring: the tip-ring resistance and the path
// through ground (0: none).
double Loop(const Line &l) {
    const double ground = l.rtg != 0 && l.rrg != 0 ? l.rtg + l.rrg : 0;
    return Line::Par(l.rtr, ground);
}

// The DC loop measurement at the test current i: the device forces i from
// tip to ring with its own 25 kohm across its sense points, and takes the
// shunt and both leads' 1010 ohms out again. A voltage code's worth (two
// readings of the offset-compensated pair) and the forcing current's code,
// enlarged by taking the shunt out.
double LoopResolution(double loop, double i) {
    const double series = 2 * 1010.0, shunt = 25000.0;
    const double grow = (loop + series + shunt) / shunt;
    return grow * grow * (kCodeV / i + (loop + series) * (0.07 / 32768) / (2 * i));
}

// A telephone's loop: its 3 V drop and 600 ohms at the current it draws of
// the test current i (the rest goes through the device's shunt).
double TelephoneLoop(double i) {
    const double series = 2 * 1010.0, shunt = 25000.0, drop = 3.0, r = 600.0;
    const double iLoop = (i - drop / shunt) / (1 + (series + r) / shunt);
    return r + drop / iLoop;
}

// ---- the measurements -------------------------------------------------------

struct Measurement {
    const char *name;
    // The command line on extension 1, or nothing when the measurement does
    // not read this line.
    std::vector<std::string> (*command)(const Line &l);
    std::vector<Check> (*expected)(const Line &l);
};

constexpr const char *kNoI = "QXTL_CURRENT_NOT_MEASURED";

// What the general measurement prints at the gain the line needs, asked
// for no lead voltages and currents.
std::vector<Check> General(const Line &l, bool reverse) {
    const bool high = HighGain(l);
    std::vector<Check> want =
        ThreeElements(l, high ? kCodeI / 25 : kCodeI, kGeneralSwing, high ? 20e6 : 4e6, reverse);
    for (const char *v : {"vTip", "vRing"}) want.push_back(Text(v, kNoV));
    for (const char *i : {"iTip", "iRing"}) want.push_back(Text(i, kNoI));
    want.push_back(Text("thermalFaultDetected", "FALSE"));
    return want;
}

// The general measurement's own flags: nothing saturates through the test
// paths; at normal gain it recommends high gain when no element is below
// about 13 kohm (every current within the high gain's range).
std::vector<Check> GeneralFlags(const Line &l) {
    std::vector<Check> want;
    for (const char *f : {"invalidVoltageRange", "cmSaturationDetectedA", "cmSaturationDetectedB",
                          "diffSaturationDetected", "revSaturationDetected"})
        want.push_back(Text(f, "FALSE"));
    const bool recommend = !HighGain(l) && (l.Smallest() == 0 || l.Smallest() > 13000);
    want.push_back(Text("recommendHighGain", recommend ? "TRUE" : "FALSE"));
    for (const char *i : {"iDiff", "iFwd", "iRev"}) want.push_back(Text(i, kNoI));
    return want;
}

const Measurement kMeasurements[] = {
    // Three-element resistance: the general measurement at the gain the
    // line needs (its second stage runs only on a saturated current, which
    // the board's 2 x 1078 ohms of test path never let happen).
    {"res",
     [](const Line &l) -> std::vector<std::string> {
         if (l.telephone) return {};
         if (HighGain(l)) return {"res", "1", "highz"};
         return {"res", "1"};
     },
     [](const Line &l) { return General(l, false); }},
    // The general measurement with its reversed step (the lead voltages
    // computed, not sensed: a voltage code is far coarser than the current
    // codes through the test path).
    {"resg",
     [](const Line &l) -> std::vector<std::string> {
         if (l.telephone) return {};
         std::vector<std::string> args = {"resg", "1", "0", "0", "0", "QXTL_VOLTAGE_MODE_AUTO"};
         args.push_back(HighGain(l) ? "highz" : "normalz");
         for (const char *w :
              {"0.1", "0.06", "QXTL_BATT_HIGH", "nofrgnvi", "nodiscrelay", "reverse", "nosensev"})
             args.push_back(w);
         return args;
     },
     [](const Line &l) {
         std::vector<Check> want = General(l, true);
         for (const Check &c : GeneralFlags(l)) want.push_back(c);
         return want;
     }},
    // Very low resistance, 2 V around the -24 V the line is given as its
    // foreign voltage (the default board has no positive battery, so the
    // test cannot centre on 0 V).
    {"reslow",
     [](const Line &l) -> std::vector<std::string> {
         if (l.telephone || l.HasSource() || l.Smallest() > 1000) return {};
         return {"reslow",   "1",       "noreverse", "nosensev", "nothermflt", "nocmsata",
                 "nocmsatb", "diffsat", "norevsat",  "-24",      "-24",        "0.1"};
     },
     [](const Line &l) {
         std::vector<Check> want = ThreeElements(l, kCodeI, kLowSwing, 4e6, false);
         want.push_back(Text("rrt", kNoR));
         // The voltages it centred on: the ones it was given.
         want.push_back(Number("vTip", -24, 1e-6));
         want.push_back(Number("vRing", -24, 1e-6));
         want.push_back(Text("outOfRange", "FALSE"));
         want.push_back(Text("newThermalFaultDetected", "FALSE"));
         return want;
     }},
    // DC loop resistance at the default 12 mA, offset compensated.
    {"dcr",
     [](const Line &l) -> std::vector<std::string> {
         if (l.HasSource()) return {};
         return {"dcr", "1"};
     },
     [](const Line &l) -> std::vector<Check> {
         const double loop = l.telephone ? TelephoneLoop(0.012) : Loop(l);
         // The device has 48 V to force 12 mA through the loop, both leads'
         // 1010 ohms and its shunt.
         if (loop == 0 || loop > 2600) return {Text("voltageSaturation", "TRUE")};
         // The forced current is purely metallic.
         return {Number("rLoop", loop, LoopResolution(loop, 0.012)), Number("iLg", 0, 1e-6),
                 Number("iLg2", 0, 1e-6), Text("voltageSaturation", "FALSE"),
                 Text("degradedByCmc", "FALSE")};
     }},
    // Receiver off hook: a non-linear loop between 4 and 12 mA.
    {"roh",
     [](const Line &l) -> std::vector<std::string> {
         if (l.HasSource()) return {};
         return {"roh", "1"};
     },
     [](const Line &l) -> std::vector<Check> {
         const double loop = l.telephone ? TelephoneLoop(0.012) : Loop(l);
         const bool out = loop == 0 || loop > 2600;
         return {Text("receiverOffHook", l.telephone ? "TRUE" : "FALSE"),
                 Text("rLoopOutOfRange", out ? "TRUE" : "FALSE")};
     }},
    // Foreign DC voltage of each lead, the default mode and tolerance: a
    // voltage code, and the sense paths' load on the source.
    {"vdc",
     [](const Line &) -> std::vector<std::string> {
         return {"vdc", "1"};
     },
     [](const Line &l) -> std::vector<Check> {
         double tip, ring;
         OpenVoltages(l, &tip, &ring);
         auto tol = [](double v) { return kCodeV + 1e-4 * std::fabs(v); };
         return {
             Text("testPassed", "TRUE"),       Number("vTip", tip, tol(tip)),
             Number("vRing", ring, tol(ring)), Number("vDiff", tip - ring, tol(tip) + tol(ring)),
             Text("skipOffsetMeas", "FALSE"),  Text("resetMode", "FALSE")};
     }},
    // Loop and battery conditions in the line's standby state: the loop
    // current of the feed (tip at -4 V, ring at -44 V, 78 ohms per lead, at
    // most 25 mA) within two codes (the sense paths draw a few microamperes).
    {"loopbat",
     [](const Line &l) -> std::vector<std::string> {
         if (l.HasSource() || l.rtg != 0 || l.rrg != 0) return {};
         return {"loopbat", "1"};
     },
     [](const Line &l) -> std::vector<Check> {
         double i = l.telephone  ? (40.0 - 3.0) / (600 + 156)
                    : l.rtr == 0 ? 0
                                 : 40.0 / (l.rtr + 156);
         i = std::min(i, 0.025);
         // No metering voltage on the line: no metering current.
         const double codeBat = 200.0 / 32768;
         return {Number("imt", i, 2 * kCodeI), Number("ilg", 0, 2 * kCodeI),
                 Text("rloop", kNoR),          Text("vsab", kNoV),
                 Number("vbh", -48, codeBat),  Number("vbl", -24, codeBat),
                 Number("vbp", 0, codeBat),    Number("mspl", 0, 1e-9)};
     }},
    // The ring lead's reference voltage in the feed, from the board's feed
    // registers: the same on every line.
    {"refv",
     [](const Line &l) -> std::vector<std::string> {
         if (l.Scenario() != "") return {};
         return {"refv", "1"};
     },
     [](const Line &) -> std::vector<Check> { return {Number("vRing", -15.8456, 0.01)}; }},
};

// The printed number of a result line ("name = 12.5 (Ohms)"), or NaN.
double PrintedNumber(const std::string &out, const std::string &name) {
    const std::string text = Field(out, name);
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    return end == text.c_str() ? NAN : v;
}

// One test case per measurement, so that the measurements run side by side.
class LineValues : public ::testing::TestWithParam<Measurement> {};

TEST_P(LineValues, EveryMeasurementReadsTheLinesTrueValues) {
    BrixcliRoot root;
    testroot::RunOptions o;
    o.env = {"DEVCTL_SIM_SCENARIO=/var/line.scn"};
    const Measurement &m = GetParam();
    for (const Line &l : kLines) {
        const std::vector<std::string> args = m.command(l);
        if (args.empty()) continue;
        SCOPED_TRACE(std::string(m.name) + " on " + l.name);
        root.WriteFile("/var/line.scn", l.Scenario());
        const testroot::Result r = root.Brixcli(args, o);
        ASSERT_EQ(r.status, 0) << r.err << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(Field(r.out, "qxtlStatus"), "QXTL_STATUS_DONE") << r.out;
        for (const Check &c : m.expected(l)) {
            if (!c.text.empty()) {
                EXPECT_EQ(Field(r.out, c.field), c.text) << c.field << "\n" << r.out;
            } else {
                EXPECT_NEAR(PrintedNumber(r.out, c.field), c.value, c.tolerance) << c.field << "\n"
                                                                                 << r.out;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMeasurement, LineValues, ::testing::ValuesIn(kMeasurements),
                         [](const ::testing::TestParamInfo<Measurement> &info) {
                             std::string name;
                             for (const char *c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name + "_" + std::to_string(info.index);
                         });

}  // namespace
