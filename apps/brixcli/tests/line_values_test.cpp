// Every measurement command of brixcli, run unchanged in a private root on
// the simulated board, prints the true values of the line within the
// accuracy the measurement has on this board. The lines name only their own
// elements (the board is the one the default topology describes); each
// measurement says which lines it reads and what it must print for them.
//
// A new measurement command joins by one row of kMeasurements.
#include <gtest/gtest.h>

#include <cctype>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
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
// 3 V and 600 ohms unless given), capacitances across each resistance
// (farads), a foreign AC source on tip (volts rms at its frequency, behind
// the tip's source resistance, in series with its DC source) and on ring,
// a ringer load (6930 ohm in series with 8 uF per ringer equivalent).
struct Line {
    const char *name;
    double rtg = 0, rrg = 0, rtr = 0;
    double vdct = 0, vdcr = 0;
    double rsrct = 0, rsrcr = 0;  // 0: the board's default
    bool telephone = false;
    double ctg = 0, crg = 0, ctr = 0;
    double vact = 0, acfreq = 0;    // 0: none, the board's 50 Hz
    double vbridge = 0, rloop = 0;  // 0: the board's default telephone
    double vacr = 0, ren = 0;
    // Master sockets (470 kohm behind a diode that conducts with ring above
    // tip), sockets wired the other way round; an electronic ringer (its
    // knee in volts tip to ring, then eringr in series with eringc).
    double msocket = 0, msocketrev = 0;
    double eringv = 0, eringr = 0, eringc = 0;
    // A CPE splitter or IAD: the same kind of knee element.
    double cpev = 0, cper = 0, cpec = 0;
    // A CO splitter's signature: its knee (volts tip to ring), then its
    // resistance.
    double cosplitv = 0, cosplitr = 0;
    double noise = 0, sqd = 0;  // the voice path's (dBm0, dB); 0: the board's -70 and 38

    std::string Scenario() const {
        std::ostringstream o;
        o.precision(10);
        auto word = [&](const char *name, double v) {
            if (v != 0) o << " " << name << " " << v;
        };
        word("rtg", rtg), word("rrg", rrg), word("rtr", rtr), word("vdct", vdct);
        word("vdcr", vdcr), word("rsrct", rsrct), word("rsrcr", rsrcr);
        if (telephone) o << " offhook 1";
        word("ctg", ctg), word("crg", crg), word("ctr", ctr), word("vact", vact);
        word("acfreq", acfreq), word("vbridge", vbridge), word("rloop", rloop);
        word("vacr", vacr), word("ren", ren);
        word("msocket", msocket), word("msocketrev", msocketrev), word("eringv", eringv);
        word("eringr", eringr), word("eringc", eringc), word("cpev", cpev), word("cper", cper);
        word("cpec", cpec), word("cosplitv", cosplitv), word("cosplitr", cosplitr);
        word("noise", noise), word("sqd", sqd);
        const std::string words = o.str();
        return words.empty() ? "" : "model 1" + words + "\n";
    }
    // A line with a detection test's signature element, which only the
    // detection tests read.
    bool Signature() const {
        return msocket != 0 || msocketrev != 0 || eringc != 0 || cpec != 0 || cosplitr != 0;
    }
    bool Leaks() const { return rtg != 0 || rrg != 0 || rtr != 0; }
    bool HasSource() const { return vdct != 0 || vdcr != 0 || vact != 0; }
    bool Capacitive() const { return ctg != 0 || crg != 0 || ctr != 0; }
    bool Empty() const { return Scenario().empty(); }
    bool HasAc() const { return vact != 0 || vacr != 0; }
    // The lines of the foreign AC voltage and ringer measurements: foreign
    // AC on a line without capacitances, or ringers.
    bool AcBench() const { return ren != 0 || (HasAc() && !Capacitive()); }
    // Lines with neither, nor capacitances, which the DC measurements read.
    bool Plain() const { return !AcBench() && !Capacitive(); }
    // Source resistances as the board takes them.
    double SourceTip() const { return vdct == 0 && vact == 0 ? 0 : rsrct != 0 ? rsrct : 100; }
    double SourceRing() const { return vdcr == 0 && vacr == 0 ? 0 : rsrcr != 0 ? rsrcr : 100; }
    // The path of each lead to ground: its leakage and its source.
    double LegTip() const { return Par(rtg, SourceTip()); }
    double LegRing() const { return Par(rrg, SourceRing()); }
    double Smallest() const {
        double m = 0;
        for (double r : {LegTip(), LegRing(), rtr})
            if (r != 0 && (m == 0 || r < m)) m = r;
        return m;
    }

    // The telephone's bridge drop and resistance as the board takes them.
    double Drop() const { return vbridge != 0 ? vbridge : 3; }
    double TelephoneR() const { return rloop != 0 ? rloop : 600; }

    // Parallel resistances, 0 standing for none.
    static double Par(double a, double b) { return a == 0 ? b : b == 0 ? a : a * b / (a + b); }
};

// A line whose voice path has the idle noise and quantisation distortion given.
Line VoicePath(const char *name, double noise, double sqd) {
    Line l{name};
    l.noise = noise, l.sqd = sqd;
    return l;
}

// A line with foreign AC sources of one frequency (and a DC source on ring).
Line ForeignAc(const char *name, double vact, double vacr, double hz, double vdcr = 0,
               double rsrct = 0) {
    Line l{name};
    l.vact = vact, l.vacr = vacr, l.acfreq = hz, l.vdcr = vdcr, l.rsrct = rsrct;
    return l;
}

// A line loaded with ringers (ringer equivalents) or a tip-ring capacitance.
Line Ringers(const char *name, double ren, double ctr) {
    Line l{name};
    l.ren = ren, l.ctr = ctr;
    return l;
}

// A line with master sockets, with a tip-ring or a tip-ground resistance.
Line Sockets(const char *name, double sockets, double reversed, double rtr = 0, double rtg = 0) {
    Line l{name};
    l.msocket = sockets, l.msocketrev = reversed, l.rtr = rtr, l.rtg = rtg;
    return l;
}

// An electronic ringer on a cable of 100 nF tip to ring (whose charging
// current shows the detection where its ramp starts), with a tip-ring
// resistance.
Line EleRinger(const char *name, double knee, double r, double c, double rtr = 0, double rtg = 0) {
    Line l{name};
    l.eringv = knee, l.eringr = r, l.eringc = c, l.ctr = 1e-7, l.rtr = rtr, l.rtg = rtg;
    return l;
}
// A CO splitter's signature, with leaks.
Line CoSplitter(const char *name, double knee, double r, double rtr = 0, double rtg = 0) {
    Line l{name};
    l.cosplitv = knee, l.cosplitr = r, l.rtr = rtr, l.rtg = rtg;
    return l;
}
// A CPE splitter or IAD on the same cable.
Line CpeSplitter(const char *name, double knee, double r, double c, double rtr = 0) {
    Line l{name};
    l.cpev = knee, l.cper = r, l.cpec = c, l.ctr = 1e-7, l.rtr = rtr;
    return l;
}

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
    // Battery paths: a -48 V source behind its resistance on a lead.
    {"six elements", 20000, 40000, 100000, -48, -48, 10000, 20000},
    {"six high elements", 100000, 200000, 500000, -48, -48, 50000, 100000},
    // A telephone whose drop, like a zener's, holds the loop open to 10 V.
    {"off-hook telephone with a 10 V drop and 20 kohm", 0, 0, 0, 0, 0, 0, 0, true, 0, 0, 0, 0, 0,
     10, 20000},
    // Capacitances, alone and with leakages.
    {"tip to ground 10 nF", 0, 0, 0, 0, 0, 0, 0, false, 10e-9},
    {"tip to ground 1 uF", 0, 0, 0, 0, 0, 0, 0, false, 1e-6},
    {"ring to ground 1 uF", 0, 0, 0, 0, 0, 0, 0, false, 0, 1e-6},
    {"tip-ring 10 nF", 0, 0, 0, 0, 0, 0, 0, false, 0, 0, 10e-9},
    {"tip-ring 1 uF", 0, 0, 0, 0, 0, 0, 0, false, 0, 0, 1e-6},
    {"a cable: 50 nF on each lead, 100 nF tip-ring", 0, 0, 0, 0, 0, 0, 0, false, 50e-9, 50e-9,
     100e-9},
    {"a cable of 500 nF on each lead and 1 uF tip-ring", 0, 0, 0, 0, 0, 0, 0, false, 500e-9, 500e-9,
     1e-6},
    {"capacitances with leakages", 1000000, 0, 500000, 0, 0, 0, 0, false, 100e-9, 200e-9, 30e-9},
    {"tip-ring 200 nF across 20 kohm", 0, 0, 20000, 0, 0, 0, 0, false, 0, 0, 200e-9},
    // 60 Hz on tip through 1 Mohm, as a power line induces it.
    {"100 nF on each lead, 20 V at 60 Hz through 1 Mohm on tip", 0, 0, 0, 0, 0, 1000000, 0, false,
     100e-9, 100e-9, 0, 20, 60},
    ForeignAc("foreign 30 V rms on tip", 30, 0, 0),
    ForeignAc("foreign 20 and 100 V rms at 60 Hz on tip and ring", 20, 100, 60),
    ForeignAc("foreign 50 V rms at 16.67 Hz on ring over -20 V", 0, 50, 16.67, -20),
    ForeignAc("foreign 300 V rms at 25 Hz on tip behind 1 kohm", 300, 0, 25, 0, 1000),
    Ringers("a ringer", 1, 0),
    Ringers("five ringers", 5, 0),
    Ringers("an electronic ringer's 450 nF", 0, 4.5e-7),
    Ringers("electronic ringers' 2.25 uF", 0, 2.25e-6),
    Sockets("a master socket", 1, 0),
    Sockets("two master sockets", 2, 0),
    Sockets("a master socket wired the other way round", 0, 1),
    Sockets("two master sockets wired against each other", 1, 1),
    Sockets("a master socket on a 2 Mohm tip-ring leak", 1, 0, 2000000),
    Sockets("a master socket with 30 kohm tip to ground", 1, 0, 0, 30000),
    Sockets("a master socket on a 50 kohm tip-ring fault", 1, 0, 50000),
    EleRinger("an electronic ringer of 30 V on a 100 nF cable", 30, 3000, 1e-6),
    EleRinger("an electronic ringer of 20 V on a 100 nF cable", 20, 3000, 1e-6),
    EleRinger("an electronic ringer of 30 V, 1 kohm, 2 uF on a 100 nF cable", 30, 1000, 2e-6),
    EleRinger("an electronic ringer of 24 V on a 100 nF cable with a 1 Mohm leak", 24, 3000, 1e-6,
              1000000),
    EleRinger("an electronic ringer of 30 V on a 100 nF cable with 100 kohm tip to ground", 30,
              3000, 1e-6, 0, 100000),
    CoSplitter("a CO splitter of 24 V and 20 kohm", 24, 20000),
    CoSplitter("a CO splitter of 24 V and 20 kohm on a 1 Mohm tip-ring leak", 24, 20000, 1000000),
    CoSplitter("a CO splitter of 22 V and 50 kohm with 100 kohm tip to ground", 22, 50000, 0,
               100000),
    CpeSplitter("a CPE splitter of 6.2 V on a 100 nF cable", 12.4, 1000, 1e-6),
    CpeSplitter("an IAD of 6.8 V, 2 kohm, 500 nF on a 100 nF cable", 13.6, 2000, 5e-7),
    CpeSplitter("a CPE splitter of 6.2 V on a 100 nF cable with 200 kohm tip to ring", 12.4, 1000,
                1e-6, 200000),
    VoicePath("a noisy voice path: -50 dBm0 idle, 30 dB of distortion", -50, 30),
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

// Tip and ring shorted, as the resistance measurements take it: below
// 200 ohms and a fiftieth of each leg; they then report the common path to
// ground.
bool Shorted(const Line &l) {
    const double t = l.LegTip(), r = l.LegRing();
    return l.rtr != 0 && l.rtr < 200 && (t == 0 || l.rtr < t / 50) && (r == 0 || l.rtr < r / 50);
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
    const bool shorted = Shorted(l);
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

// The open-circuit voltages of tip and ring of sources of the given
// voltages on the line's leads (its DC sources, or its AC sources, which
// share a frequency and phase): the sources behind their
// resistances, the leakages and the tip-ring resistance, and the device's
// sense paths to ground (4.52 and 6.51 Mohm) that hold a lead nothing else
// holds at 0 V (and load a source by less than a code).
void OpenVoltagesOf(const Line &l, double vTip, double vRing, double *tip, double *ring) {
    auto g = [](double r) { return r == 0 ? 0.0 : 1.0 / r; };
    const double gT = g(l.SourceTip()) + g(l.rtg) + g(4520220);
    const double gR = g(l.SourceRing()) + g(l.rrg) + g(6510417);
    const double gTR = g(l.rtr), iT = vTip * g(l.SourceTip()), iR = vRing * g(l.SourceRing());
    const double a11 = gT + gTR, a22 = gR + gTR, det = a11 * a22 - gTR * gTR;
    *tip = (iT * a22 + gTR * iR) / det;
    *ring = (a11 * iR + gTR * iT) / det;
}

void OpenVoltages(const Line &l, double *tip, double *ring) {
    OpenVoltagesOf(l, l.vdct, l.vdcr, tip, ring);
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

// What the device reads on both leads when it drives them in its general
// step: each driver's current and its sense point's voltage. The drivers
// at eA and eB volts behind the lead's test path; the line's legs to
// ground with the device's sense paths, its tip-ring resistance, and the
// foreign sources, at sT and sR volts, behind theirs.
struct LeadReadings {
    double iA, iB, uA, uB;
};
LeadReadings DrivenLeads(const Line &l, double eA, double eB, double sT, double sR) {
    auto g = [](double r) { return r == 0 ? 0.0 : 1.0 / r; };
    const double gT = g(l.SourceTip()) + g(l.rtg) + g(4520220) + g(kLeadPath);
    const double gR = g(l.SourceRing()) + g(l.rrg) + g(6510417) + g(kLeadPath);
    const double gTR = g(l.rtr);
    const double bT = eA * g(kLeadPath) + sT * g(l.SourceTip());
    const double bR = eB * g(kLeadPath) + sR * g(l.SourceRing());
    const double a11 = gT + gTR, a22 = gR + gTR, det = a11 * a22 - gTR * gTR;
    const double lineA = (bT * a22 + gTR * bR) / det, lineB = (a11 * bR + gTR * bT) / det;
    const double iA = (eA - lineA) / kLeadPath, iB = (eB - lineB) / kLeadPath;
    return {iA, iB, eA - 68 * iA, eB - 68 * iB};
}

// The drive the device makes of a voltage: its 150 V code.
double DriveOf(double volts) { return std::lround(volts * 32768 / 150) * 150.0 / 32768; }
// The self tests of the line circuit read the line in parallel with what
// they switch in (the test load of 1000 ohm and both leads' 10 ohm of
// connection), so their true values are worked out for lines with no
// foreign source and no leak to ground; the metallic loop of such a line
// as the feed sees it (0: none).
bool MetallicOnly(const Line &l) { return !l.HasSource() && l.rtg == 0 && l.rrg == 0; }
// The feed's loop current on the line alone (40 V over the loop and both
// leads' 78 ohm, at most 25 mA; the telephone's drop): more than 10 mA
// is off hook for the hook detector.
double FeedCurrent(const Line &l) {
    const double i = l.telephone  ? (40.0 - l.Drop()) / (l.TelephoneR() + 156)
                     : l.rtr == 0 ? 0
                                  : 40.0 / (l.rtr + 156);
    return std::min(i, 0.025);
}
bool DetectorSeesOffHook(const Line &l) { return FeedCurrent(l) > 0.010; }
// The hook self tests on the lines an on-hook or off-hook subscriber makes
// (no loop, a loop the detector sees, a high tip-ring resistance).
bool HookLine(const Line &l) {
    return MetallicOnly(l) && (l.telephone || l.rtr == 0 || l.rtr >= 2000);
}
// The metering signal into a loop: 6.28 V rms (the metering self test's
// profile) through the drivers' 136 ohm; the loop's admittance.
double MeteringCurrent(double yLoop) { return yLoop == 0 ? 0 : 6.28 / (136 + 1 / yLoop); }
double LineAdmittance(const Line &l) {
    return (l.rtr != 0 ? 1 / l.rtr : 0) + (l.telephone ? 1 / l.TelephoneR() : 0);
}

// The voice path: the impedance between the sense points at f hertz, the
// loop behind both leads' 10 ohm of connection (or the test load's 1000
// ohm and the connection, bridged) in parallel with the board's EMI
// capacitances (2.2 nF on each lead behind its 50 ohm of feed resistance),
// against the hybrid's 600 ohm balance: the loss of the echo in dB.
std::complex<double> VoicePathAdmittance(const Line &l, double hz, bool testLoad) {
    using C = std::complex<double>;
    const double w = 2 * 3.141592653589793 * hz;
    C y = LineAdmittance(l) == 0 ? C(0) : 1.0 / (1 / LineAdmittance(l) + 20);
    if (testLoad) y += 1.0 / 1020;
    y += 1.0 / (100.0 + 1.0 / C(0, w * 1.1e-9));
    return y;
}
double HybridLoss(const Line &l, double hz, bool testLoad) {
    const std::complex<double> y = VoicePathAdmittance(l, hz, testLoad);
    return -20 * std::log10(std::abs((1.0 - 600.0 * y) / (1.0 + 600.0 * y)));
}
// The level a tone reaches the line with through the hybrid's balance, in
// dB over its level on a loop matching the balance: |2 Z / (Z + 600)|.
double TransmissionGain(const Line &l, double hz) {
    return 20 * std::log10(std::abs(2.0 / (1.0 + 600.0 * VoicePathAdmittance(l, hz, false))));
}
// Its resolution at a level: half an RMS code of the echo, and a little.
double HybridLossTolerance(double dBm0, double loss) {
    const double echoCodes = 32768 * std::pow(10, (dBm0 - loss - 3.17) / 20) / std::sqrt(2.0);
    return 20 * std::log10(1 + 1 / echoCodes) + 1e-4;
}
// The voice path's idle noise and quantisation distortion (the board's
// when the line names none), and the lines whose noise is read: the
// healthy line and those that set it.
double IdleNoise(const Line &l) { return l.noise != 0 ? l.noise : -70; }
double Distortion(const Line &l) { return l.sqd != 0 ? l.sqd : 38; }
bool NoiseLine(const Line &l) { return l.Scenario() == "" || l.noise != 0; }
// The RMS code of a level, and a level's resolution there: half a code.
double RmsCodeOf(double dBm0) { return 32768 * std::pow(10, (dBm0 - 3.17) / 20) / std::sqrt(2.0); }
double LevelTolerance(double dBm0) { return 20 * std::log10(1 + 0.5 / RmsCodeOf(dBm0)) + 1e-4; }

// The lines the voice-path tests read: loops of resistors (the telephone's
// speech circuit against the balance is no line element of its own).
bool VoiceLine(const Line &l) { return MetallicOnly(l) && !l.telephone; }

// What the fuse test finds of the line: a resistance it takes as low (2 %
// clear of its 1 Mohm, the resistance block's accuracy: a line at the
// threshold may read either side), a capacitance on both legs, a ringer,
// the telephone.
bool FuseSeesTheLine(const Line &l) {
    const auto low = [](double r) { return r != 0 && r < 0.98e6; };
    return low(l.rtr) || (low(l.rtg) && low(l.rrg)) || (l.ctg >= 1e-8 && l.crg >= 1e-8) ||
           l.ren >= 1 || l.telephone;
}

// ---- the measurements -------------------------------------------------------

struct Measurement {
    const char *name;
    // The command line on extension 1, or nothing when the measurement does
    // not read this line.
    std::vector<std::string> (*command)(const Line &l);
    std::vector<Check> (*expected)(const Line &l);
    // Whether it reads the line's AC response. The board computes steady
    // states, so that capacitances change no DC reading: the DC
    // measurements leave the capacitive lines out.
    bool ac = false;
    // Whether it reads the lines of the foreign AC voltage and ringer
    // measurements too (the others' rows leave them out).
    bool readsAcAndRingerLines = false;
    // Whether it reads the lines with a detection test's signature element
    // (only the detection tests do).
    bool readsSignatureLines = false;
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

// A word for a resistance the measurement is given: the value, or the
// open circuit for none.
std::string Given(double r) {
    if (r == 0) return kOpen;
    std::ostringstream o;
    o.precision(10);
    o << r;
    return o.str();
}

// A line with a telephone other than the board's default one, which the
// measurements that read the telephone as the default leave out.
bool OwnTelephone(const Line &l) { return l.vbridge != 0 || l.rloop != 0; }

// ---- the master sockets ----------------------------------------------------------

// The lines the master socket tests read: no foreign source, telephone,
// capacitance or low leak that the four-element run at 150 V cannot tell
// from a socket's.
bool SocketLine(const Line &l) {
    if (l.Capacitive() || l.HasSource() || l.telephone || l.AcBench() || l.cosplitr != 0)
        return false;
    if ((l.rtr != 0 && l.rtr < 25000) || l.rrg != 0 || (l.rtg != 0 && l.rtg < 20000)) return false;
    return true;
}

// The class of the line's sockets.
std::vector<Check> SocketClass(const Line &l) {
    const char *status = "QXTL_MSOCKET_NOT_PRESENT";
    if (l.msocket == 1 && l.msocketrev == 1 && l.rtr == 0)
        status = "QXTL_MSOCKET_TWO_OPPOSITE";
    else if (l.msocket == 1 && l.msocketrev == 0)
        status = "QXTL_MSOCKET_PRESENT";
    else if (l.msocket == 2 && l.msocketrev == 0)
        status = "QXTL_MSOCKET_TWO_PARALLEL";
    else if (l.msocket == 0 && l.msocketrev == 1)
        status = "QXTL_MSOCKET_REVERSE";
    return {Text("socketStatus", status), Text("thermalFaultDetected", "FALSE")};
}

// ---- the knee elements ---------------------------------------------------------

// What the non-linear termination block reads of a knee element (its
// knee in volts tip to ring, its resistance and capacitance) behind a
// cable: the knee as half the tip-ring voltage, within 0.15 V (the
// smoothing lags some 8 samples of 8 mV); the capacitance within 2 %; the
// resistance it charges through, its own and both leads' test paths,
// within 1 % and two samples of the charging's time constant (250 us over
// the capacitance). A leak's current under the ramp, which the knee
// search's fit takes out only in part, moves the knee by up to 0.35 V and
// the capacitance by up to 3 %. No element: no knee. The method finds the
// ramp's start by the current a capacitance ahead of the knee draws: the
// lines are cables of 100 nF tip to ring or more.
std::vector<Check> KneeElement(const Line &l, double knee, double r, double c) {
    if (c == 0)
        return {Text("invalidSignature", "TRUE"), Text("rab", kNoR), Text("cab", "QXTL_CAP_NA"),
                Text("zenerVoltage", kNoV)};
    const double rab = r + 2 * kLeadPath;
    const bool leaks = l.Leaks();
    return {Text("invalidSignature", "FALSE"), Text("invalidVoltageRange", "FALSE"),
            Number("zenerVoltage", knee / 2, leaks ? 0.35 : 0.15),
            Number("cab", c * 1e9, (leaks ? 0.03 : 0.02) * c * 1e9),
            Number("rab", rab, 2 * 125e-6 / c + 0.01 * rab)};
}

// ---- four-element resistance --------------------------------------------------

// The four-element measurement drives 36 V of common-mode and metallic
// swing from the -48 V battery, at high gain unless a current saturates
// there (an element below about 12 kohm, with its test path).
constexpr double kFourSwing = 36.0;
double FourElementCode(const Line &l) { return l.Smallest() >= 20000 ? kCodeI / 25 : kCodeI; }

// Its resistances: tip-ring both ways, each lead to ground; a shorted loop
// as twice the common path on each lead, with the flag.
std::vector<Check> FourElements(const Line &l) {
    const double code = FourElementCode(l);
    std::vector<Check> want;
    auto element = [&](const std::string &field, double r, double path, double k = 1) {
        if (r == 0)
            want.push_back(Text(field, kOpen));
        else
            want.push_back(Number(field, k * r, k * Resolution(r, path, code, kFourSwing)));
    };
    element("rtr", l.rtr, 2 * kLeadPath);
    element("rrt", l.rtr, 2 * kLeadPath);
    if (Shorted(l)) {
        const double ground = Line::Par(l.LegTip(), l.LegRing());
        element("rtg", ground, kLeadPath, 2);
        element("rrg", ground, kLeadPath, 2);
    } else {
        element("rtg", l.LegTip(), kLeadPath);
        element("rrg", l.LegRing(), kLeadPath);
    }
    want.push_back(Text("rGndReportedOnR", Shorted(l) ? "TRUE" : "FALSE"));
    want.push_back(Text("invalidVoltageRange", "FALSE"));
    want.push_back(Text("thermalFaultDetected", "FALSE"));
    return want;
}

// ---- six-element resistance ---------------------------------------------------

// The six-element measurements split each lead's resistance r to ground,
// behind which its open-circuit voltage shows a source X, into a part to
// ground and one to the -48 V battery: r x 48 / -X to the battery and
// r x 48 / (X + 48) to ground; X at or above 0 (or an open voltage between
// -0.8 and 0 V) is no battery path, X at or below -48 V no ground path.
// The method takes X as the open voltage v plus r times the current it
// takes the device's sense load to draw while v is read: through rSA to
// +1.5 V, 5 uA into the device and 25 uA less below -0.8 V. The board's
// sense path is its 4.52 (6.51) Mohm to ground, so that X comes out
// further from 0 by r times the difference (about 23 uA at -30 V): the
// split is off by that, besides the resolution of r.
constexpr double kBattery = -48.0;

double SenseLoadError(double v, double sense) {
    const double method = (v - 1.5) / 3240000 + 5e-6 - (v < -0.8 ? 25e-6 : 0);
    return method - v / sense;
}

struct Split {
    double ground, battery;  // 0: open
};

Split SplitLead(double x, double r) {
    if (x >= 0) return {r, 0};
    if (x <= kBattery) return {0, r};
    return {r * kBattery / (kBattery - x), r * kBattery / x};
}

// One lead's parts, with the lead's source X behind r (the Thevenin source
// of its paths to ground) and its open voltage v; code and swing of the
// network measurement that gives r.
void SixElementLead(const char *ground, const char *battery, double x, double r, double v,
                    double sense, double code, double swing, std::vector<Check> *want) {
    auto part = [&](const char *field, double value, double tolerance) {
        if (value == 0 || value > 20e6)
            want->push_back(Text(field, kOpen));
        else
            want->push_back(Number(field, value, tolerance));
    };
    if (r == 0) {
        part(ground, 0, 0);
        part(battery, 0, 0);
        return;
    }
    const Split truth = SplitLead(v >= -0.8 ? 0.0 : x, r);
    // What the method makes of X, and the resolution of r and of v (half a
    // voltage code and the offset's code).
    const double xMethod = v >= -0.8 ? 0.0 : x + SenseLoadError(v, sense) * r;
    const Split method = SplitLead(xMethod, r);
    const double dr = Resolution(r, kLeadPath, code, swing) / r;
    const double dx = std::fabs(xMethod - x) + 1.5 * kCodeV;
    const auto tolerance = [&](double value, double model, double slope) {
        return std::fabs(model - value) + value * dr + slope * dx;
    };
    part(ground, truth.ground,
         tolerance(truth.ground, method.ground,
                   x < 0 && x > kBattery ? truth.ground / (x - kBattery) : 0));
    part(battery, truth.battery,
         tolerance(truth.battery, method.battery, x < 0 && x > kBattery ? truth.battery / -x : 0));
}

// The lines the six-element measurements read: no telephone, no foreign
// AC; a lead's source away from the battery (where the split cannot tell a
// ground part from none) and from the -0.8 V edge.
bool SixElementLine(const Line &l) {
    if (l.telephone || l.vact != 0) return false;
    double tip, ring;
    OpenVoltages(l, &tip, &ring);
    for (double v : {tip, ring})
        if (std::fabs(v - kBattery) < 1.0 || std::fabs(v + 0.8) < 0.2) return false;
    return true;
}

// The Thevenin source of each lead's own paths to ground.
double SourceOfTip(const Line &l) { return l.vdct == 0 ? 0 : l.vdct * l.LegTip() / l.SourceTip(); }
double SourceOfRing(const Line &l) {
    return l.vdcr == 0 ? 0 : l.vdcr * l.LegRing() / l.SourceRing();
}

// What a six-element measurement prints: the network measurement's tip-ring
// value (and ring-tip with reverse, the four-element one at 150 V), each
// lead's parts; a shorted loop as twice the common path on each lead,
// without battery paths.
std::vector<Check> SixElements(const Line &l, bool reverse) {
    const bool high = HighGain(l);
    const double code = reverse ? FourElementCode(l) : high ? kCodeI / 25 : kCodeI;
    const double swing = reverse ? kFourSwing : kGeneralSwing;
    std::vector<Check> want;
    auto tipRing = [&](const char *field) {
        if (l.rtr == 0)
            want.push_back(Text(field, kOpen));
        else
            want.push_back(Number(field, l.rtr, Resolution(l.rtr, 2 * kLeadPath, code, swing)));
    };
    tipRing("rtr");
    if (reverse) tipRing("rrt");
    want.push_back(Text("rGndReportedOnR", Shorted(l) ? "TRUE" : "FALSE"));
    want.push_back(Text("thermalFaultDetected", "FALSE"));
    if (Shorted(l)) {
        const double ground = Line::Par(l.LegTip(), l.LegRing());
        for (const char *f : {"rtGnd", "rrGnd"}) {
            if (ground == 0)
                want.push_back(Text(f, kOpen));
            else
                want.push_back(
                    Number(f, 2 * ground, 2 * Resolution(ground, kLeadPath, code, swing)));
        }
        want.push_back(Text("rtBat", kOpen));
        want.push_back(Text("rrBat", kOpen));
        return want;
    }
    double tip, ring;
    OpenVoltages(l, &tip, &ring);
    SixElementLead("rtGnd", "rtBat", SourceOfTip(l), l.LegTip(), tip, 4520220, code, swing, &want);
    SixElementLead("rrGnd", "rrBat", SourceOfRing(l), l.LegRing(), ring, 6510417, code, swing,
                   &want);
    return want;
}

// ---- loop resistance at high metallic voltage ---------------------------------

// The loop beyond the threshold, from the change of the tip's (ring's)
// current between two metallic voltages: the leads' leakages it is given
// are taken out, the device's own paths are not, so that it reads the
// loop in parallel with them: the tip's sense path at half the swing with
// the 42.23 Mohm tip-above path forward (7.446 Mohm), the ring's with the
// 21.59 Mohm ring-above path reversed (8.123 Mohm). High-gain current
// codes over the change vDelta of 25 V.
constexpr double kDevicePathForward = 7446000, kDevicePathReverse = 8123000;

std::vector<Check> LoopHigh(const Line &l) {
    const double loop = l.telephone ? l.rloop : l.rtr;
    std::vector<Check> want;
    for (auto [field, device] : {std::pair<const char *, double>{"rtr_high", kDevicePathForward},
                                 {"rrt_high", kDevicePathReverse}}) {
        const double reads = Line::Par(loop, device);
        want.push_back(Number(field, reads, Resolution(reads, 2 * kLeadPath, kCodeI / 25, 25.0)));
    }
    want.push_back(Number("vDelta", 25, 1e-4));
    for (const char *f : {"faultDetected", "invalidVoltageRange", "thermalFaultDetected"})
        want.push_back(Text(f, "FALSE"));
    return want;
}

// ---- capacitance and susceptance ----------------------------------------------

constexpr double kPi = 3.141592653589793;
// The board's paths between the leads that the capacitance measurements
// count with a tip-ring leakage: its two 28.57 Mohm paths in parallel.
constexpr double kBoardTipRing = 28570000;
// The board's EMI capacitance on each lead (the topology's cTip, cRing).
constexpr double kEmi = 2.2e-9;

// The lines the AC measurements read: the capacitive ones, and a few with
// leakages alone (where they read no capacitance).
bool AcLine(const Line &l) {
    if (l.telephone) return false;
    if (l.Capacitive()) return true;
    return l.Scenario().empty() || (l.vdct == 0 && l.vdcr == 0 && l.Smallest() >= 20000);
}

// The current codes' worth of an admittance (siemens) at the 5 V of a
// lead's half swing of the 10 V steps, and what the phase reference adds:
// the lead-A voltage it rotates onto is read to a voltage code, so an
// admittance y is good to y x that part of the 4 V or more the lead has.
double AdmittancePerCode(bool high) { return (high ? kCodeI / 25 : kCodeI) / 5.0; }
double PhaseReference(double y) { return y * kCodeV / 4.0; }

// |R parallel to C| at angular frequency w, R 0 for none.
double ElementImpedance(double r, double c, double w) {
    const std::complex<double> y(r == 0 ? 0 : 1 / r, w * c);
    return 1 / std::abs(y);
}

// The accuracy flag of the capacitance measurements at f hertz: a leakage
// below the reactance of its element (1 nF at least, a lead's with the
// board's EMI capacitance) over root 2; tip-ring with the board's paths.
bool Degraded(const Line &l, double f) {
    const double w = 2 * kPi * f;
    const auto low = [&](double r, double c) {
        return r != 0 && r < 1 / (std::sqrt(2.0) * w * std::max(c, 1e-9));
    };
    return low(Line::Par(l.rtr, kBoardTipRing), l.ctr) || low(l.LegTip(), l.ctg + kEmi) ||
           low(l.LegRing(), l.crg + kEmi);
}

// The three capacitances in nF, each within a part of itself, a tenth of a
// percent of the line's largest (what the solution of the three leaves in
// the others) and an absolute floor; the elements' impedances at f hertz
// with the leakages the measurement used (tip-ring with the board's
// paths); the accuracy flag. The magnitude method's capacitances hold only
// where it does not flag its accuracy degraded (a leakage low against the
// element's reactance); the phase method's hold on every line it reads.
// On leads with a capacitance, the 60 Hz voltage that the induced current
// stands for: the foreign AC source's open-circuit voltage on the lead.
std::vector<Check> Capacitances(const Line &l, double f, bool phase, double floorNf) {
    const double w = 2 * kPi * f;
    const bool degraded = Degraded(l, f);
    std::vector<Check> want = {Text("degradedAccuracy", degraded ? "TRUE" : "FALSE"),
                               Text("thermalFaultDetected", "FALSE")};
    if (degraded && !phase) return want;
    const double largest = std::max({l.ctg, l.crg, l.ctr});
    const auto capacitance = [&](const char *field, double r, double c) {
        // The phase method's reference: a part of the element's conductance
        // shows as susceptance.
        const double reference = phase && r != 0 ? PhaseReference(1 / r) / w : 0;
        want.push_back(Number(field, c * 1e9,
                              (std::max(0.005 * c, 0.001 * largest) + reference) * 1e9 + floorNf));
    };
    capacitance("ctg", l.LegTip(), l.ctg);
    capacitance("crg", l.LegRing(), l.crg);
    capacitance("ctr", l.rtr, l.ctr);
    const auto impedance = [&](const char *field, double r, double c) {
        const double z = ElementImpedance(r, c, w);
        if (c != 0) want.push_back(Number(field, z, 0.01 * z));
    };
    impedance("ztg", l.LegTip(), l.ctg);
    impedance("zrg", l.LegRing(), l.crg);
    impedance("ztr", Line::Par(l.rtr, kBoardTipRing), l.ctr);
    if (l.ctg != 0) {
        const std::complex<double> zc = 1.0 / std::complex<double>(0, 2 * kPi * 60 * l.ctg);
        const double v = l.vact * std::abs(zc / (zc + l.SourceTip()));
        want.push_back(Number("vtgAc", v, 0.01 * v + 1e-3));
    }
    if (l.crg != 0) want.push_back(Number("vrgAc", 0, 1e-3));
    return want;
}

// The capacitance measurements run at high gain where every current fits
// it: below 200 nF on every element (the lines they read have no leakage
// below 20 kohm).
bool FitsHighGain(const Line &l) { return std::max({l.ctg, l.crg, l.ctr}) <= 200e-9; }

// The capacitance measurement with frequency control at 30 Hz, and the
// resistances it measures first: within their resolution at the 37 V
// swing, at the gain it used; with the lead voltages sensed, two voltage
// codes of each of the steps they combine besides.
std::vector<Check> CapacitanceControl(const Line &l, bool reverse, bool sensed, bool phase) {
    std::vector<Check> want = Capacitances(l, 30, phase, 0.5);
    const bool high = FitsHighGain(l);
    const double code = high ? kCodeI / 25 : kCodeI;
    auto element = [&](const char *field, double r, double path) {
        if (r == 0) {
            want.push_back(Text(field, kOpen));
            return;
        }
        const double voltage = sensed ? 4 * kCodeV * (r + kLeadPath) / kGeneralSwing : 0;
        want.push_back(Number(field, r, Resolution(r, path, code, kGeneralSwing) + voltage));
    };
    element("rtg", l.LegTip(), kLeadPath);
    element("rrg", l.LegRing(), kLeadPath);
    element("rtr", l.rtr, 2 * kLeadPath);
    if (reverse)
        element("rrt", l.rtr, 2 * kLeadPath);
    else
        want.push_back(Text("rrt", kNoR));
    want.push_back(Text("usedHighGain", high ? "TRUE" : "FALSE"));
    want.push_back(Number("freq", 30, 1e-6));
    for (const char *f : {"excessivelyLowResistance", "excessiveAcInduction"})
        want.push_back(Text(f, "FALSE"));
    return want;
}

// The generic capacitance measurement, 10 V common mode and differential
// at 30 Hz, given the line's resistances: the phase method's capacitances
// within two codes' worth besides, its resistances from its admittances
// (an element the line lacks reads open at high gain, where a code's worth
// of conductance is beyond the range).
std::vector<Check> GenericCapacitance(const Line &l) {
    const bool high = FitsHighGain(l);
    const double w = 2 * kPi * 30, perCode = AdmittancePerCode(high);
    std::vector<Check> want = Capacitances(l, 30, true, 2e9 * perCode / w);
    const auto g = [](double r) { return r == 0 ? 0.0 : 1 / r; };
    auto element = [&](const char *field, double r, double c) {
        if (r == 0) {
            if (high) want.push_back(Text(field, kOpen));
            return;
        }
        const double dg = 2 * perCode + PhaseReference(std::hypot(g(r), w * c));
        want.push_back(Number(field, r, r * r * dg + 0.005 * r));
    };
    element("rtg", l.LegTip(), l.ctg);
    element("rrg", l.LegRing(), l.crg);
    element("rtr", l.rtr, l.ctr);
    for (const char *f : {"excessiveAcInduction", "cmSaturationDetected", "diffSaturationDetected"})
        want.push_back(Text(f, "FALSE"));
    return want;
}

// Susceptance, 10 V common mode and differential at 30 Hz: each element's
// conductance and susceptance, at high gain where the currents fit (then
// without saturation flags), within two current codes' worth, the phase
// reference's part of the element's admittance, half a percent of it and a
// tenth of a percent of the line's largest.
// normalGainOnly: the set-up skips the high-gain pass (the group test's
// after a resistance measurement at normal gain).
std::vector<Check> Susceptances(const Line &l, bool normalGainOnly = false) {
    const double w = 2 * kPi * 30;
    const auto g = [](double r) { return r == 0 ? 0.0 : 1 / r; };
    const double ytg = std::hypot(g(l.LegTip()), w * l.ctg);
    const double yrg = std::hypot(g(l.LegRing()), w * l.crg);
    const double ytr = std::hypot(g(l.rtr), w * l.ctr);
    // The largest lead current, common mode or differential.
    const double peak = std::max({10 * ytg, 10 * yrg, 5 * ytg + 10 * ytr, 5 * yrg + 10 * ytr});
    const bool high = !normalGainOnly && peak < 2e-3;
    const double perCode = AdmittancePerCode(high);
    std::vector<Check> want;
    // What the solution of the three leaves of the largest in the others.
    const double largest = std::max({ytg, yrg, ytr});
    const auto element = [&](const char *gField, const char *bField, double r, double c, double y) {
        const double b = w * c;
        const double common = 2 * perCode + PhaseReference(y) + 0.005 * y + 0.001 * largest;
        want.push_back(Number(gField, g(r), common));
        want.push_back(Number(bField, b, common));
    };
    element("gtg", "btg", l.LegTip(), l.ctg, ytg);
    element("grg", "brg", l.LegRing(), l.crg, yrg);
    element("gtr", "btr", l.rtr, l.ctr, ytr);
    want.push_back(Text("invalidVoltageRange", "FALSE"));
    want.push_back(Text("thermalFaultDetected", "FALSE"));
    if (high) {
        for (const char *f : {"saturationDetected", "cmStageError", "diffStageError"})
            want.push_back(Text(f, "FALSE"));
    }
    return want;
}

// A group test's foreign AC voltages (RMS) against its limit: the mask
// field holds the bits of the leads above it, and such a lead leaves the
// checks of `unmeasured` (the values the test no longer measures).
std::vector<Check> ForeignAcAgainstLimit(const Line &l, double limit, const char *maskField,
                                         unsigned tipBit, unsigned ringBit,
                                         const std::vector<Check> &unmeasured) {
    double tip, ring;
    OpenVoltagesOf(l, l.vact, l.vacr, &tip, &ring);
    const auto tol = [](double v) { return kCodeV * (v > 276 ? 3 : 1) * 1.01; };
    std::vector<Check> want = {Number("vTipAc", tip, tol(tip)), Number("vRingAc", ring, tol(ring))};
    const unsigned mask = (tip > limit ? tipBit : 0) | (ring > limit ? ringBit : 0);
    char text[16];
    snprintf(text, sizeof text, "0x%04X", mask);
    want.push_back(Text(maskField, text));
    if (mask != 0) want.insert(want.end(), unmeasured.begin(), unmeasured.end());
    return want;
}

// The group test on lines of foreign AC, of ringers or with the
// telephone off hook: the limit of a sine that fills the -48 V battery,
// 16.97 V; a lead above it leaves the resistances and admittances
// unmeasured.
std::vector<Check> GroupOnAcOrTelephone(const Line &l) {
    return ForeignAcAgainstLimit(l, 48.0 * 0.5 / std::sqrt(2.0), "fltMask", 0x20, 0x40,
                                 {Text("rtr", kNoR), Text("gtr", "NOT_MEASURED")});
}

// The extended group test on lines of foreign AC: the AC limit 3.5 V above
// that sine, 20.47 V; a lead above it ends the test there.
std::vector<Check> ExtGroupOnForeignAc(const Line &l) {
    return ForeignAcAgainstLimit(l, 48.0 * 0.5 / std::sqrt(2.0) + 3.5, "fltMask1", 0x4, 0x8,
                                 {Text("rtr", kNoR), Text("ctr", "QXTL_CAP_NA")});
}

// The extended group test's DC window, 5 V beyond the -48 V battery and
// the missing positive battery: the mask bits of the leads outside it.
unsigned ExtGroupBeyond(const Line &l) {
    double tip, ring;
    OpenVoltages(l, &tip, &ring);
    const auto beyond = [](double v) { return v > 5.0 || v < kBattery - 5.0; };
    return (beyond(tip) ? 0x1 : 0) | (beyond(ring) ? 0x2 : 0);
}

// ---- the feed, the foreign AC and the ringers, as the AC measurements and
// the line-circuit readings need them ------------------------------------------

// The standby feed of a loop (a tip-ring resistance or a telephone, no
// path to ground): tip 4 V below ground, ring 4 V above the -48 V battery,
// 68 ohm of driver path and 10 ohm of connection resistance each, held to
// 25 mA by a larger feed resistance. The loop current, and the voltages of
// the sense points.
double StandbyLoop(const Line &l, double *vTip, double *vRing) {
    const double phone = l.rloop != 0 ? l.rloop : 600, bridge = l.vbridge != 0 ? l.vbridge : 3;
    const double loop = l.telephone ? phone : l.rtr, drop = l.telephone ? bridge : 0;
    double i = loop == 0 ? 0 : (40 - drop) / (loop + 156);
    double feed = 68;
    if (i > 0.025) {
        i = 0.025;
        feed = (40 - drop - i * (loop + 20)) / (2 * i);
    }
    *vTip = -4 - feed * i;
    *vRing = -44 + feed * i;
    return i;
}

// A loop of 600 ohm or more (a tip-ring resistance or the telephone) and
// nothing else on the line.
bool IsLoop(const Line &l) {
    return l.Plain() && !l.HasSource() && l.rtg == 0 && l.rrg == 0 && (l.rtr >= 600 || l.telephone);
}

// A source's AC voltage at its lead's sense point while the feed holds the
// lead (its driver at AC ground behind 68 ohm, then the lead's 10 ohm): for
// a lead with nothing else on it.
double FedAc(double volts, double rSource) {
    const double lead = Line::Par(78, 4520220);
    return volts * lead / (rSource + lead) * 68 / 78;
}

// The angle of one ringer's impedance at 20 Hz (degrees).
const double kRingerAngle = -std::atan(1 / (2 * kPi * 20 * 8e-6) / 6930) * 180 / kPi;

// ---- the GR-909 suite's verdict ------------------------------------------------

// The charge a ringer load takes in the suite's 60 ms pulse through both
// leads' test paths, as a capacitance: ren ringers are 6930 / ren ohm in
// series with ren x 8 uF.
double Gr909RingerLoad(double ren) {
    if (ren == 0) return 0;
    const double c = ren * 8e-6, tau = (6930 / ren + 2 * kLeadPath) * c;
    return c * (1 - std::exp(-0.06 / tau));
}

// A lead's open voltage: its source divided by its leg to ground.
double OpenVolts(double v, double rSource, double rGround) {
    return rGround == 0 ? v : v * rGround / (rGround + rSource);
}

// Within 3 % of a limit the verdict lies with the board's offsets (the
// suite reads DC 0.13 V high) and the resolution, not with the line.
bool NearLimit(double x, double limit) { return std::fabs(std::fabs(x) - limit) < 0.03 * limit; }

// The suite's fault mask for the line: its voltage checks, then its
// resistances (a telephone conducts in the resistance step: a loop below
// 150 kohm, whose 25 mA the 48 V battery cannot force through the test
// paths), then the ringer load; -1 for a line at a limit, and for one whose
// lead peaks beyond the sense range (400 V), where the suite has no verdict
// but the device's status.
int Gr909Mask(const Line &l) {
    const double tipPeak = std::fabs(OpenVolts(l.vdct, l.SourceTip(), l.rtg)) +
                           std::sqrt(2.0) * OpenVolts(l.vact, l.SourceTip(), l.rtg);
    const double ringPeak = std::fabs(OpenVolts(l.vdcr, l.SourceRing(), l.rrg)) +
                            std::sqrt(2.0) * OpenVolts(l.vacr, l.SourceRing(), l.rrg);
    if (tipPeak > 400 * 0.97 || ringPeak > 400 * 0.97) return -1;
    int mask = 0;
    for (double v : {OpenVolts(l.vdct, l.SourceTip(), l.rtg) + 0.13,
                     OpenVolts(l.vdcr, l.SourceRing(), l.rrg) + 0.13}) {
        if (NearLimit(v, 135) || NearLimit(v, 6)) return -1;
        if (std::fabs(v) > 135) mask |= 0x1;
        if (std::fabs(v) > 6) mask |= 0x2;
    }
    for (double v :
         {OpenVolts(l.vact, l.SourceTip(), l.rtg), OpenVolts(l.vacr, l.SourceRing(), l.rrg)}) {
        if (NearLimit(v, 50) || NearLimit(v, 10)) return -1;
        if (v > 50) mask |= 0x4;
        if (v > 10) mask |= 0x8;
    }
    if (mask != 0) return mask;
    if (l.telephone) return 0x40;
    for (double r : {l.LegTip(), l.LegRing(), l.rtr}) {
        if (r != 0 && r < 150000 * 1.05 && r > 150000 * 0.95) return -1;
        if (r != 0 && r < 150000) return 0x40;
    }
    const double load = Gr909RingerLoad(l.ren);
    if (NearLimit(load, 320e-9) || NearLimit(load, 8e-6)) return -1;
    return load < 320e-9 || load > 8e-6 ? 0x20 : 0;
}

// ---- the multi test --------------------------------------------------------------

std::vector<Check> MultiTestValues(const Line &l) {
    double tip, ring;
    OpenVoltages(l, &tip, &ring);
    std::vector<Check> want = {
        Number("vTip_dc", tip + 0.13, 0.01), Number("vRing_dc", ring + 0.13, 0.01),
        Number("vTip_ac", 0, kCodeV),        Number("vRing_ac", 0, kCodeV),
        Text("fltMask", "0x0000"),           Text("thermalFaultDetected", "FALSE"),
        Text("rGndReportedOnR", "FALSE")};
    const bool high = l.Smallest() == 0 || l.Smallest() >= 20000;
    const double code = high ? kCodeI / 25 : kCodeI;
    auto element = [&](const char *field, double r, double path) {
        if (r == 0)
            want.push_back(Text(field, kOpen));
        else
            want.push_back(Number(field, r, Resolution(r, path, code, kGeneralSwing)));
    };
    element("rtg", l.LegTip(), kLeadPath);
    element("rrg", l.LegRing(), kLeadPath);
    element("rtr", l.rtr, 2 * kLeadPath);
    element("rrt", l.rtr, 2 * kLeadPath);
    const bool balanced = l.ctg == l.crg && l.rtg == l.rrg;
    const double largest = std::max({l.ctg, l.crg, l.ctr});
    const auto capacitance = [&](const char *field, double c) {
        const double part = balanced ? 0.005 : 0.025;
        want.push_back(Number(field, c * 1e9, std::max(part * c, 0.001 * largest) * 1e9 + 0.5));
    };
    capacitance("ctg", l.ctg);
    capacitance("crg", l.crg);
    capacitance("ctr", l.ctr);
    return want;
}

// ---- distance to open ----------------------------------------------------------

// The distance the line's capacitances give at 50 nF per km: the tip-ring
// capacitance and half a leg's (the legs' mean where they agree within
// 5 %, else the smaller), each within what the capacitance test reads it
// to; no distance behind a leak below 150 kohm. Lines whose legs hold no
// capacitance (the test then reads the board's residue), that lie at the
// 5 % rule's edge or that the capacitance test reads degraded are left
// out.
std::vector<Check> Distance(const Line &l) {
    if (l.Smallest() != 0 && l.Smallest() < 150000)
        return {Text("excessiveLeakage", "TRUE"), Number("distanceToOpen", 0, 0)};
    const double cMax = std::max(l.ctg, l.crg), cMin = std::min(l.ctg, l.crg);
    const double leg = cMin / cMax > 0.95 ? (l.ctg + l.crg) / 2 : cMin;
    const double largest = std::max({l.ctg, l.crg, l.ctr});
    const auto error = [&](double c) { return std::max(0.005 * c, 0.001 * largest) + 0.5e-9; };
    const double cap = l.ctr + leg / 2, tolerance = error(l.ctr) + error(leg) / 2;
    return {Text("excessiveLeakage", "FALSE"), Text("capacitanceTestFailed", "FALSE"),
            Number("measuredCap", cap * 1e9, tolerance * 1e9),
            Number("distanceToOpen", cap * 1000 / 5e-8, tolerance * 1000 / 5e-8)};
}
bool DistanceLine(const Line &l) {
    if (!AcLine(l) || !l.Capacitive() || Degraded(l, 55)) return false;
    const double cMax = std::max(l.ctg, l.crg), ratio = std::min(l.ctg, l.crg) / cMax;
    return cMax > 0 && std::fabs(ratio - 0.95) > 0.02;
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
         if (l.HasSource() || OwnTelephone(l)) return {};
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
         if (l.HasSource() || OwnTelephone(l)) return {};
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
         if (l.HasSource() || l.rtg != 0 || l.rrg != 0 || OwnTelephone(l)) return {};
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
    // The raw DC measurement, both leads driven at -20 V, currents and
    // voltages at normal gain, averaged: the drivers' currents within a
    // code, the sense points' voltages within a code.
    {"measdc",
     [](const Line &l) -> std::vector<std::string> {
         if (l.telephone) return {};
         return {"measdc",
                 "1",
                 "-20",
                 "-20",
                 "conn",
                 "QXTL_MEAS_V_NORM_I_NORM",
                 "QXTL_MEAS_V_NORM_I_NORM",
                 "QX_TEST_DRIVE_BOTH",
                 "QXTL_BATT_HIGH",
                 "QXTL_DSP_AVG",
                 "0.05",
                 "0.1"};
     },
     [](const Line &l) -> std::vector<Check> {
         const double e = DriveOf(-20);
         const LeadReadings r = DrivenLeads(l, e, e, l.vdct, l.vdcr);
         return {Number("Current A", r.iA, kCodeI), Number("Current B", r.iB, kCodeI),
                 Number("Voltage A", r.uA, kCodeV), Number("Voltage B", r.uB, kCodeV),
                 Text("saturationFlag", "FALSE"),   Text("invalidVoltageRange", "FALSE")};
     }},
    // The raw AC measurement, 10 V peak at 50 Hz between the leads around
    // -20 V, the RMS of each lead's current and voltage (DC and AC
    // together): within two codes and 0.05 % (the library takes the
    // device's sampling, drive filter and feed capacitor out as the board
    // models them).
    {"measac",
     [](const Line &l) -> std::vector<std::string> {
         if (l.telephone || l.Smallest() == 0 || l.Smallest() > 100000) return {};
         return {"measac",
                 "1",
                 "-20",
                 "-20",
                 "50",
                 "10",
                 "QX_TEST_SIGNAL_DIFF",
                 "conn",
                 "QXTL_MEAS_V_NORM_I_NORM",
                 "QXTL_MEAS_V_NORM_I_NORM",
                 "QX_TEST_DRIVE_BOTH",
                 "QXTL_BATT_HIGH",
                 "QXTL_DSP_RMS",
                 "0.05",
                 "0.1"};
     },
     [](const Line &l) -> std::vector<Check> {
         const double e = DriveOf(-20);
         const LeadReadings dc = DrivenLeads(l, e, e, l.vdct, l.vdcr);
         const LeadReadings ac = DrivenLeads(l, 5, -5, 0, 0);
         auto rms = [](double d, double peak) { return std::sqrt(d * d + peak * peak / 2); };
         auto within = [](double v, double code) { return 2 * code + 0.0005 * std::fabs(v); };
         const double iA = rms(dc.iA, ac.iA), iB = rms(dc.iB, ac.iB);
         const double uA = rms(dc.uA, ac.uA), uB = rms(dc.uB, ac.uB);
         return {Number("Current A Real", iA, within(iA, kCodeI)),
                 Number("Current B Real", iB, within(iB, kCodeI)),
                 Number("Voltage A Real", uA, within(uA, kCodeV)),
                 Number("Voltage B Real", uB, within(uB, kCodeV)),
                 Text("Current A Imag", kNoI),
                 Text("Voltage B Imag", kNoV),
                 Text("saturationFlag", "FALSE"),
                 Text("invalidVoltageRange", "FALSE")};
     }},
    // Foreign AC currents: both leads held at the headroom below the -48 V
    // battery (5.4 V), the RMS of each driver's current behind the
    // high-pass filter: the current the line's AC sources drive through the
    // test paths, within two codes and 0.2 % (the library's fixed filter
    // correction, 1.00077, is for 50 and 60 Hz, against the filter's 0.16 %
    // at 50 Hz: below, the filter's loss shows; a current beyond the
    // channel's 0.1 A saturates it).
    {"fiac",
     [](const Line &l) -> std::vector<std::string> {
         const double hz = l.acfreq != 0 ? l.acfreq : 50;
         const LeadReadings ac = DrivenLeads(l, 0, 0, l.vact, l.vacr);
         const bool inRange = std::fabs(ac.iA) < 0.05 && std::fabs(ac.iB) < 0.05;
         if (l.telephone || !inRange || hz < 50) return {};
         // The lines with foreign AC, and a few without: none reads current.
         if (!l.HasAc() && l.Scenario() != "" && l.ren == 0 && l.rtr != 600) return {};
         return {"fiac", "1"};
     },
     [](const Line &l) -> std::vector<Check> {
         const LeadReadings ac = DrivenLeads(l, 0, 0, l.vact, l.vacr);
         const double iT = std::fabs(ac.iA), iR = std::fabs(ac.iB);
         return {Number("iTip", iT, 2 * kCodeI + 0.002 * iT),
                 Number("iRing", iR, 2 * kCodeI + 0.002 * iR)};
     },
     false, true},
    // The electronic ringer measurement, a ramp of 20 V in 0.1 s held 0.1 s:
    // the metallic current codes during and after the ramp less the one
    // before, within two codes, on lines with no path to ground (whose
    // currents under the leads' common-mode bias would show in the metallic
    // channel too): the loop's resistance, the ringers' 6930 ohm and 8 uF
    // each or a tip-ring capacitance, or the telephone beyond its drop,
    // behind both leads' test paths.
    {"ringer",
     [](const Line &l) -> std::vector<std::string> {
         if (l.rtg != 0 || l.rrg != 0 || l.ctg != 0 || l.crg != 0 || l.HasSource()) return {};
         // One branch that stores charge at most, alone.
         if (l.ctr != 0 && (l.rtr != 0 || l.ren != 0 || l.telephone)) return {};
         return {"ringer", "1", "ramp_avg", "20", "0.1", "normalz"};
     },
     [](const Line &l) -> std::vector<Check> {
         const double amp = DriveOf(20), path = 2 * kLeadPath;
         const int ramp = 800, hold = 800;
         // The loop's current at the end of each sample, the drive rising
         // linearly over the ramp's samples, then held; a series RC branch
         // (the ringers, or the tip-ring capacitance) charges through the
         // test paths.
         const double c = l.ren != 0 ? 8e-6 * l.ren : l.ctr;
         const double rc = ((l.ren != 0 ? 6930 / l.ren : 0) + path) * c;
         const double rate = amp / (ramp / 8000.0), tRamp = ramp / 8000.0;
         const double drop = l.vbridge != 0 ? l.vbridge : 3;
         const double rLoop = l.rloop != 0 ? l.rloop : 600;
         auto current = [&](int k) {
             const double t = (k + 1) / 8000.0;
             const double v = k < ramp ? amp * (k + 1) / ramp : amp;
             double i = 0;
             if (l.rtr != 0) i += v / (l.rtr + path);
             if (l.telephone && v > drop) i += (v - drop) / (rLoop + path);
             if (c != 0) {
                 i += k < ramp
                          ? rate * c * (1 - std::exp(-t / rc))
                          : rate * c * (1 - std::exp(-tRamp / rc)) * std::exp(-(t - tRamp) / rc);
             }
             return i;
         };
         double during = 0, after = 0;
         for (int k = 0; k < ramp; ++k) during += current(k);
         for (int k = ramp; k < ramp + hold; ++k) after += current(k);
         const double code = 0.1 / 32768;
         return {Number("Imt", during / ramp / code, 2), Number("ImtDC", after / hold / code, 2),
                 Text("saturationFlag", "FALSE"), Text("invalidVoltageRange", "FALSE")};
     },
     true, true},
    // The ring lead's reference voltage in the feed, from the board's feed
    // registers: the same on every line.
    {"refv",
     [](const Line &l) -> std::vector<std::string> {
         if (l.Scenario() != "") return {};
         return {"refv", "1"};
     },
     [](const Line &) -> std::vector<Check> { return {Number("vRing", -15.8456, 0.01)}; }},
    // Four-element resistance (ring-tip too), at 150 V and with the metallic
    // voltage limited to the same 150 V.
    {"res4",
     [](const Line &l) -> std::
                           vector<std::string> {
                               if (l.telephone || l.vact != 0) return {};
                               return {"res4", "1"};
                           },
     FourElements},
    {"resctl",
     [](const Line &l) -> std::
                           vector<std::string> {
                               if (l.telephone || l.vact != 0) return {};
                               return {"resctl", "1", "150", "nosensev"};
                           },
     FourElements},
    // Five- and six-element resistance: the network, then the leads' open
    // voltages split each lead's path to ground into ground and battery.
    {"res5",
     [](const Line &l) -> std::vector<std::string> {
         if (!SixElementLine(l)) return {};
         return {"res5", "1", HighGain(l) ? "HIGHZ" : "NORMALZ", "ACC"};
     },
     [](const Line &l) { return SixElements(l, false); }},
    {"res6",
     [](const Line &l) -> std::vector<std::string> {
         if (!SixElementLine(l)) return {};
         return {"res6", "1", HighGain(l) ? "highz" : "normalz", "acc"};
     },
     [](const Line &l) { return SixElements(l, true); }},
    {"res6vin",
     [](const Line &l) -> std::vector<std::string> {
         if (!SixElementLine(l)) return {};
         return {"res6vin", "1", HighGain(l) ? "highz" : "normalz", "acc", "noreverse"};
     },
     [](const Line &l) { return SixElements(l, false); }},
    // With reverse, given the leads' open voltages as the line has them.
    {"res6vin",
     [](const Line &l) -> std::vector<std::string> {
         if (!SixElementLine(l)) return {};
         double tip, ring;
         OpenVoltages(l, &tip, &ring);
         std::ostringstream t, r;
         t.precision(8), r.precision(8);
         t << tip, r << ring;
         return {"res6vin", "1", "normalz", "acc", "reverse", t.str(), r.str()};
     },
     [](const Line &l) { return SixElements(l, true); }},
    // The loop at high metallic voltage, 15 V to 40 V, given the line's
    // leakages: on tip-ring resistors up to 1 Mohm and on the telephone
    // whose drop is below 15 V.
    {"reshi",
     [](const Line &l)
         -> std::
             vector<std::string> {
                 const bool loop = l.rtr >= 20000 && l.rtr <= 1e6 && !l.telephone;
                 if (l.HasSource() || !(loop || OwnTelephone(l))) return {};
                 return {"reshi",           "1", "15", "40", "nosensev", Given(l.LegTip()),
                         Given(l.LegRing())};
             },
     LoopHigh},
    // Three-element capacitance, the magnitude method at 55 Hz.
    {"cap",
     [](const Line &l) -> std::vector<std::string> {
         if (!AcLine(l)) return {};
         return {"cap", "1", "40"};
     },
     [](const Line &l) { return Capacitances(l, 55, false, 0.5); }, true},
    // With frequency control: the phase method, and the magnitude method
    // with reverse and the lead voltages sensed.
    {"capctl",
     [](const Line &l) -> std::vector<std::string> {
         if (!AcLine(l)) return {};
         return {"capctl", "1", "40", "30", "noreverse", "nosensev", "phase"};
     },
     [](const Line &l) { return CapacitanceControl(l, false, false, true); }, true},
    {"capctl",
     [](const Line &l) -> std::vector<std::string> {
         if (!AcLine(l)) return {};
         return {"capctl", "1", "40", "30", "reverse", "sensev", "nophase"};
     },
     [](const Line &l) { return CapacitanceControl(l, true, true, false); }, true},
    // The generic capacitance measurement, given the line's resistances
    // (tip-ring, ring, tip, and no common path).
    {"capg",
     [](const Line &l) -> std::
                           vector<std::string> {
                               if (!AcLine(l)) return {};
                               return {"capg",
                                       "1",
                                       "10",
                                       "10",
                                       "30",
                                       FitsHighGain(l) ? "highz" : "normalz",
                                       "0.1",
                                       "0.05",
                                       "nosensev",
                                       "phase",
                                       Given(l.rtr),
                                       Given(l.LegRing()),
                                       Given(l.LegTip()),
                                       "notmeas"};
                           },
     GenericCapacitance, true},
    {"suscept",
     [](const Line &l) -> std::vector<std::string> {
         if (!AcLine(l)) return {};
         return {"suscept", "1", "10", "10", "30", "0.1"};
     },
     [](const Line &l) { return Susceptances(l); }, true},
    // The extended group test without automatic disconnect, the
    // susceptance drive of the suscept row: the foreign DC voltages, the
    // general resistances, the capacitances at 30 Hz (magnitude, at the
    // gain the line allows), then the admittances. Where the capacitances'
    // accuracy is degraded at 30 Hz and at 300 Hz too, the tree ends with
    // the flag and the admittances unmeasured.
    {"extgroup",
     [](const Line &l) -> std::vector<std::string> {
         if (l.AcBench() && l.HasAc())
             return {"extgroup", "1", "woautodis", "0.1", "10", "10", "30", "0.1"};
         if (!SixElementLine(l) || l.HasAc() || (!AcLine(l) && ExtGroupBeyond(l) == 0)) return {};
         return {"extgroup", "1", "woautodis", "0.1", "10", "10", "30", "0.1"};
     },
     [](const Line &l) -> std::vector<Check> {
         if (l.AcBench()) return ExtGroupOnForeignAc(l);
         double tip, ring;
         OpenVoltages(l, &tip, &ring);
         auto tol = [](double v) { return kCodeV + 1e-4 * std::fabs(v); };
         std::vector<Check> want = {Number("vTipDc", tip, tol(tip)),
                                    Number("vRingDc", ring, tol(ring))};
         if (const unsigned beyond = ExtGroupBeyond(l); beyond != 0) {
             char text[16];
             snprintf(text, sizeof text, "0x%04X", beyond);
             want.push_back(Text("fltMask1", text));
             for (const char *r : {"rtg", "rrg", "rtr", "rrt"}) want.push_back(Text(r, kNoR));
             want.push_back(Text("ctg", "QXTL_CAP_NA"));
             want.push_back(Text("gtg", "NOT_MEASURED"));
             return want;
         }
         for (const Check &c : CapacitanceControl(l, true, true, false))
             if (c.field == "rtg" || c.field == "rrg" || c.field == "rtr" || c.field == "rrt")
                 want.push_back(c);
         const bool degraded = Degraded(l, 30);
         if (degraded && Degraded(l, 300)) {
             want.push_back(Text("fltMask1", "0x0080"));
             want.push_back(Text("gtg", "NOT_MEASURED"));
             return want;
         }
         if (degraded) return want;
         want.push_back(Text("fltMask1", "0x0000"));
         want.push_back(Number("freq", 30, 0));
         for (const Check &c : Capacitances(l, 30, false, 0.5))
             if (c.field.size() == 3 && c.field[0] == 'c') want.push_back(c);
         for (const Check &c : Susceptances(l))
             if (c.field.size() == 3) want.push_back(c);
         return want;
     },
     true, true},
    // The fast group test: the extended group test's window and the
    // general resistances (at 80 Hz the capacitances are checked by the
    // capacitance rows); a lead beyond the window makes the pair a fault
    // and leaves the rest at their markers; on ringers, the tip-ring
    // admittance as a resistance in series with a capacitance.
    {"fastgroup",
     [](const Line &l) -> std::vector<std::string> {
         if (l.ren != 0) return {"fastgroup", "1", "woautodis", "0.1", "10", "10", "30", "0.1"};
         if (!SixElementLine(l) || l.HasAc() || (!AcLine(l) && ExtGroupBeyond(l) == 0)) return {};
         return {"fastgroup", "1", "woautodis", "0.1", "10", "10", "30", "0.1"};
     },
     [](const Line &l) -> std::vector<Check> {
         if (l.ren != 0) {
             // Ringers, no electronic ringer's knee: the series resistance
             // and capacitance of the tip-ring admittance at 30 Hz, 6930
             // ohm and 8 uF a ringer equivalent, within the susceptance's
             // accuracy there.
             return {Text("fltMask2", "0x0010"), Text("ppaStatus", "QXTL_MSOCKET_NOT_PRESENT"),
                     Number("rab", 6930 / l.ren, 0.01 * 6930 / l.ren),
                     Number("cab", 8000 * l.ren, 0.025 * 8000 * l.ren)};
         }
         double tip, ring;
         OpenVoltages(l, &tip, &ring);
         auto tol = [](double v) { return kCodeV + 1e-4 * std::fabs(v); };
         std::vector<Check> want = {Number("vTipDc", tip, tol(tip)),
                                    Number("vRingDc", ring, tol(ring))};
         if (const unsigned beyond = ExtGroupBeyond(l); beyond != 0) {
             char text[16];
             snprintf(text, sizeof text, "0x%04X", beyond);
             want.push_back(Text("fltMask1", text));
             want.push_back(Text("ppaStatus", "QXTL_MSOCKET_FAULT"));
             for (const char *r : {"rtg", "rrg", "rtr", "rrt"}) want.push_back(Text(r, kNoR));
             want.push_back(Text("measuredCap", "QXTL_CAP_NA"));
             return want;
         }
         want.push_back(Text("fltMask1", "0x0000"));
         want.push_back(Text("rGndReportedOnR", "FALSE"));
         for (const Check &c : CapacitanceControl(l, true, false, false))
             if (c.field == "rtg" || c.field == "rrg" || c.field == "rtr" || c.field == "rrt")
                 want.push_back(c);
         return want;
     },
     true, true},
    // The group test with the susceptance drive of the suscept row: the
    // reference, the foreign DC voltages against the batteries (-48 V and
    // no positive battery, less the 0.1 V tolerance), then the reversed
    // six-element resistances and the admittances, or their markers when
    // a foreign voltage is beyond the batteries. On lines with sources or
    // low resistances the admittances are not checked (as in the suscept
    // row).
    {"group",
     [](const Line &l) -> std::vector<std::string> {
         if (!SixElementLine(l) && !l.telephone && !l.AcBench()) return {};
         return {"group", "1", "0.1", "10", "10", "30", "0.1"};
     },
     [](const Line &l) -> std::vector<Check> {
         if (l.telephone || l.AcBench()) return GroupOnAcOrTelephone(l);
         double tip, ring;
         OpenVoltages(l, &tip, &ring);
         auto tol = [](double v) { return kCodeV + 1e-4 * std::fabs(v); };
         std::vector<Check> want = {Number("vRingRef", -15.8456, 0.01),
                                    Number("vTipDc", tip, tol(tip)),
                                    Number("vRingDc", ring, tol(ring)),
                                    Number("vDiffDc", tip - ring, tol(tip) + tol(ring)),
                                    Text("loopDisconnectedForTest", "FALSE")};
         const auto beyond = [](double v) { return v > 0.1 || v < kBattery - 0.1; };
         unsigned mask = (beyond(tip) ? 0x8 : 0) | (beyond(ring) ? 0x10 : 0);
         if (mask != 0) {
             for (const char *r : {"rtGnd", "rtBat", "rrGnd", "rrBat", "rtr", "rrt"})
                 want.push_back(Text(r, kNoR));
             for (const char *y : {"gtg", "grg", "gtr", "btg", "brg", "btr"})
                 want.push_back(Text(y, "NOT_MEASURED"));
         } else {
             mask = Shorted(l) ? 0x80 : 0;
             for (const Check &c : SixElements(l, true))
                 if (c.field != "rGndReportedOnR" && c.field != "thermalFaultDetected")
                     want.push_back(c);
             // The admittances on the lines the suscept row reads.
             if (AcLine(l))
                 for (const Check &c : Susceptances(l, FourElementCode(l) == kCodeI))
                     if (c.field.size() == 3) want.push_back(c);
         }
         char text[16];
         snprintf(text, sizeof text, "0x%04X", mask);
         want.push_back(Text("fltMask", text));
         return want;
     },
     true, true},
    // Foreign AC voltage of each lead and between them (the leads' sources
    // share a frequency and phase), the line disconnected: a code of the
    // range, three times coarser beyond 276 V rms; DC sources read nothing.
    {"vac",
     [](const Line &l) -> std::vector<std::string> {
         if (!l.HasAc() && !l.HasSource() && l.Scenario() != "") return {};
         return {"vac", "1"};
     },
     [](const Line &l) -> std::vector<Check> {
         double tip, ring;
         OpenVoltagesOf(l, l.vact, l.vacr, &tip, &ring);
         auto tol = [](double v) { return kCodeV * (v > 276 ? 3 : 1) * 1.01; };
         return {Number("vTip", tip, tol(tip)), Number("vRing", ring, tol(ring)),
                 Number("vDiff", std::fabs(tip - ring), tol(std::fabs(tip - ring)))};
     },
     false, true},
    // The same with the frequency of each reading of 2 V or more, to the
    // hertz.
    {"vacfreq",
     [](const Line &l) -> std::vector<std::string> {
         if (!l.HasAc() && l.Scenario() != "") return {};
         return {"vacfreq", "1", "getFreq"};
     },
     [](const Line &l) -> std::vector<Check> {
         double tip, ring;
         OpenVoltagesOf(l, l.vact, l.vacr, &tip, &ring);
         const double hz = std::round(l.acfreq != 0 ? l.acfreq : 50);
         const auto freq = [&](const char *field, double v) {
             return v >= 2 ? Number(field, hz, 0) : Text(field, "QXTL_FREQ_NOT_MEASURED");
         };
         return {Number("vTip", tip, 1.01 * kCodeV * (tip > 276 ? 3 : 1)),
                 Number("vRing", ring, 1.01 * kCodeV), freq("freqTip", tip), freq("freqRing", ring),
                 freq("freqDiff", std::fabs(tip - ring))};
     },
     false, true},
    // Ringer equivalence: the regular way (12 V rms at 20 Hz) on ringers
    // and loops, 7000 ohm a ringer equivalent, within 1 % (it takes the test
    // paths off the magnitude of the loop's impedance); the electronic way
    // (a 40 V pulse) on capacitances, 450 nF a ringer equivalent, within one
    // current code's 0.2 s x 3.05 uA / 40 V (0.034).
    {"ren",
     [](const Line &l) -> std::vector<std::string> {
         // A tip-ring capacitance alone (the capacitive lines with other
         // elements are the capacitance measurements').
         if (l.ctr != 0 && l.ctg == 0 && l.crg == 0 && l.Smallest() == 0)
             return {"ren", "1", "ele", "40"};
         if (l.Capacitive()) return {};
         if (l.ren != 0 || l.Scenario() == "" || (IsLoop(l) && l.rtr <= 2000))
             return {"ren", "1", "reg"};
         return {};
     },
     [](const Line &l) -> std::vector<Check> {
         // Capacitances are printed in nF.
         if (l.ctr != 0)
             return {Number("ren", l.ctr / 4.5e-7, 0.034),
                     Number("measuredCap", l.ctr * 1e9, 0.034 * 450),
                     Text("degradedByCmc", "FALSE")};
         // An open loop (the ringer tests do not see an off-hook telephone:
         // they hold both leads at the drive's centre): only the board's
         // own paths, its EMI capacitances and sense paths (3.7 Mohm).
         if (l.ren == 0 && l.rtr == 0) return {Number("ren", 0, 0.003)};
         const double ren = l.ren != 0 ? l.ren : 7000 / l.rtr;
         return {Number("ren", ren, 0.01 * ren), Text("degradedByCmc", "FALSE")};
     },
     true, true},
    // The phase way on ringers (no resistances to take out): the ringer's
    // impedance and angle, within 0.3 % and 0.4 degrees (the drive filter's
    // 0.14 degrees at 20 Hz are not taken out: five ringers read 0.3
    // degrees off).
    {"renp",
     [](const Line &l) -> std::vector<std::string> {
         if (l.ren == 0) return {};
         return {"renp", "1", "OPEN", "0"};
     },
     [](const Line &l) -> std::vector<Check> {
         const double z = std::abs(std::complex<double>(6930, -1 / (2 * kPi * 20 * 8e-6))) / l.ren;
         return {Number("ren", l.ren, 0.003 * l.ren), Number("measuredZren", z, 0.003 * z),
                 Number("phase", kRingerAngle, 0.4), Text("degradedByCmc", "FALSE")};
     },
     false, true},
    // The leads' voltages in standby, a code each.
    {"linev",
     [](const Line &l) -> std::vector<std::string> {
         if (l.Scenario() != "" && !IsLoop(l)) return {};
         return {"linev", "1"};
     },
     [](const Line &l) -> std::vector<Check> {
         double tip, ring;
         StandbyLoop(l, &tip, &ring);
         return {Number("vADrive", tip, kCodeV), Number("vBDrive", ring, kCodeV),
                 Number("vABDrive", tip - ring, 2 * kCodeV), Text("saturationDetectedA", "FALSE"),
                 Text("saturationDetectedB", "FALSE")};
     }},
    // The line circuit's readings in standby: the loop current of a loop
    // (within three codes: the sense paths draw microamperes), the RMS of a
    // foreign AC at the fed lead (within two codes).
    {"monitoriv",
     [](const Line &l) -> std::vector<std::string> {
         // A lead's source draws the feed's DC current too; a source on
         // ring draws it beyond the feed's limit: only tip's are read.
         if (l.vact != 0 && l.vacr == 0 && !l.HasSource())
             return {"monitoriv", "1", "0.05", "0.1", "AC", "VA"};
         if (IsLoop(l)) return {"monitoriv", "1", "0.05", "0.1", "DC", "IMT"};
         return {};
     },
     [](const Line &l) -> std::vector<Check> {
         if (l.HasAc()) {
             return {Number("vOut", FedAc(l.vact, l.SourceTip()), 2 * kCodeV),
                     Text("saturationDetected", "FALSE"), Text("invalidLineState", "FALSE")};
         }
         double tip, ring;
         return {Number("iOut", StandbyLoop(l, &tip, &ring), 3 * kCodeI),
                 Text("saturationDetected", "FALSE"), Text("invalidLineState", "FALSE")};
     },
     false, true},
    // DC feed self test: the feed's loop current through the test load (the
    // 25 mA limit in the high battery's 40 V span, 16 V over 1156 ohm in the
    // low battery), the load as the loop step reads it at 5 and 20 mA
    // between the sense points (the test load with its 20 ohm, in parallel
    // with the line behind both leads' 1010 ohm; the 20 ohm taken out), the
    // battery, and the loop step held at the battery at 60 mA; on lines
    // whose loop barely loads the test load.
    {"dcfeedst",
     [](const Line &l) -> std::vector<std::string> {
         if (!MetallicOnly(l) || l.telephone || (l.rtr != 0 && l.rtr < 1e6)) return {};
         return {"dcfeedst", "1"};
     },
     [](const Line &l) -> std::vector<Check> {
         const double load = Line::Par(1020, l.rtr == 0 ? 0 : l.rtr + 2020) - 20;
         // The feed joins the line through the connection resistance only.
         const double feedLoop = Line::Par(1020, l.rtr == 0 ? 0 : l.rtr + 20);
         const double codeV = kCodeV / 0.015 * 1.1;  // a voltage code over 15 mA, the shunt out
         return {Number("imtHighBatNormalFeed", 0.025, 2 * kCodeI),
                 Number("imtHighBatReverseFeed", -0.025, 2 * kCodeI),
                 Number("imtLowBatNormalFeed", 16.0 / (136 + feedLoop), 2 * kCodeI),
                 Number("imtBoostBatNormalFeed", 0.025, 2 * kCodeI),
                 Number("rloadMsrd", load, 2 * codeV),
                 Number("vBat", -48, 200.0 / 32768),
                 Number("vTr", 48, kCodeV),
                 Text("testPassed", "TRUE")};
     }},
    // On/off-hook self test: the hook detector sees each change the test
    // relays make, unless the line is off hook already.
    {"onoffhkst",
     [](const Line &l) -> std::vector<std::string> {
         if (!HookLine(l)) return {};
         return {"onoffhkst", "1", "no_override"};
     },
     [](const Line &l) -> std::vector<Check> {
         return {Text("status", DetectorSeesOffHook(l) ? "QXTL_HOOK_SELF_TEST_ABORTED"
                                                       : "QXTL_HOOK_SELF_TEST_PASSED")};
     }},
    // Master socket detection from the four-element resistances at 150 V:
    // each socket is 470 kohm with ring above tip (rrt), each one wired the
    // other way round with tip above ring (rtr), in parallel with the line's
    // tip-ring resistance; the classes' windows (+-15 %) hold the readings
    // of res4 (0.7 % at 1 Mohm). A lead's leak to ground changes nothing.
    {"msocket",
     [](const Line &l) -> std::
                           vector<std::string> {
                               return SocketLine(l) ? std::vector<std::string>{"msocket", "1"}
                                                    : std::vector<std::string>{};
                           },
     SocketClass, false, false, true},
    // msockext measures as msocket when it is given no resistances.
    {"msockext",
     [](const Line &l) -> std::
                           vector<std::string> {
                               return SocketLine(l)
                                          ? std::vector<std::string>{"msockext", "1", "HK"}
                                          : std::vector<std::string>{};
                           },
     SocketClass, false, false, true},
    // The electronic ringer detection (COMBO's ramp: the span of the -48 V
    // battery, 33.2 V tip to ring in 0.3 s) on the electronic ringers and on
    // cables alone (KneeElement).
    {"eringdet",
     [](const Line &l) -> std::vector<std::string> {
         // The ringers, and cables of a tip-ring capacitance alone.
         const bool cable = l.ctr >= 1e-7 && l.ctg == 0 && l.crg == 0 && l.rtr == 0 && l.rtg == 0 &&
                            l.rrg == 0 && !l.HasSource() && !l.telephone && l.ren == 0;
         if ((l.eringc == 0 && !cable) || l.msocket != 0 || l.msocketrev != 0 || l.cpec != 0)
             return {};
         return {"eringdet", "-F", "/var/dump", "1", "COMBO"};
     },
     [](const Line &l) -> std::vector<Check> {
         return KneeElement(l, l.eringv, l.eringr, l.eringc);
     },
     true, false, true},
    // The CO splitter detection (24 V: steps of 27 and 33 V ring above tip
    // at the 28 dB gain, after the general measurement at 20 V): the
    // signature's resistance behind its knee within 1 % (a current code is
    // 0.04 % of it), the leak in parallel taken away; on a line without one
    // and without a tip-ring leak, no signature. (With a leak alone the two
    // readings of the leak differ by their resolution, which the formula
    // turns into a signature far above the leak: 217 Mohm on 1 Mohm.)
    {"cosplit",
     [](const Line &l) -> std::vector<std::string> {
         if (l.Signature() != (l.cosplitr != 0) || l.HasSource() || l.telephone || l.AcBench() ||
             l.Capacitive())
             return {};
         if (l.Smallest() != 0 && l.Smallest() < 100000) return {};
         if (l.cosplitr == 0 && l.rtr != 0) return {};
         return {"cosplit", "1", "24V"};
     },
     [](const Line &l) -> std::vector<Check> {
         std::vector<Check> want = {Text("faultDetected", "FALSE"),
                                    Text("thermalFaultDetected", "FALSE")};
         want.push_back(l.cosplitr != 0 ? Number("rSignature", l.cosplitr, 0.01 * l.cosplitr)
                                        : Text("rSignature", kOpen));
         return want;
     },
     false, false, true},
    // The CPE splitter and IAD detection, the slope mode (6P2V: 30 V tip to
    // ring in 0.5 s, searched from 5.2 V), as the electronic ringer's; the
    // electronic ringers and master sockets are other tests' lines.
    {"cpesplit",
     [](const Line &l) -> std::vector<std::string> {
         const bool cable = l.ctr >= 1e-7 && l.ctg == 0 && l.crg == 0 && !l.Leaks() &&
                            !l.HasSource() && !l.telephone && l.ren == 0;
         if ((l.cpec == 0 && !cable) || l.Signature() != (l.cpec != 0)) return {};
         return {"cpesplit", "-F", "/var/dump", "1", "6P2V", "SLOPE"};
     },
     [](const Line &l) -> std::vector<Check> {
         std::vector<Check> want = KneeElement(l, l.cpev, l.cper, l.cpec);
         want.push_back(Text("thermalFaultDetected", "FALSE"));
         return want;
     },
     true, false, true},
    // Its susceptance mode drives 20 V of common mode, which the default
    // board's battery window does not take (-48 V, no positive battery).
    {"cpesplit susceptance",
     [](const Line &l) -> std::vector<std::string> {
         if (l.cpec == 0) return {};
         return {"cpesplit", "-F", "/var/dump", "1", "6P8V", "SUSCEPTANCE"};
     },
     [](const Line &) -> std::vector<Check> {
         return {Text("invalidSignature", "FALSE"), Text("invalidVoltageRange", "TRUE"),
                 Text("rab", kNoR), Text("cab", "QXTL_CAP_NA"), Text("zenerVoltage", kNoV)};
     },
     true, false, true},
    // Dialing self test: pulse digit 3 into the loop the test relays close,
    // the hook events, the default tone's DTMF 5.
    {"dialst",
     [](const Line &l) -> std::vector<std::string> {
         if (!HookLine(l)) return {};
         return {"dialst", "1"};
     },
     [](const Line &l) -> std::vector<Check> {
         return {Text("status", DetectorSeesOffHook(l) ? "QXTL_DIALING_ST_ABORTED_SUB_OFFH"
                                                       : "QXTL_DIALING_ST_PASSED")};
     }},
    // Howler: on a line the hook detector sees off hook the tone plays to
    // its time limit (no subscriber of these lines hangs up); on one it sees
    // on hook the test ends at once.
    {"howler",
     [](const Line &l) -> std::vector<std::string> {
         if (!HookLine(l)) return {};
         return {"howler", "1", "na"};
     },
     [](const Line &l) -> std::vector<Check> {
         return {Text("testTimeLimitExpired", DetectorSeesOffHook(l) ? "TRUE" : "FALSE")};
     }},
    // Dial tone on a line with no exchange: none found; on a line the hook
    // detector sees off hook the test ends at once.
    {"dialbrk",
     [](const Line &l) -> std::vector<std::string> {
         if (!HookLine(l)) return {};
         return {"dialbrk", "1", "self"};
     },
     [](const Line &l) -> std::vector<Check> {
         return {Text("lineAlreadyOffHook", DetectorSeesOffHook(l) ? "TRUE" : "FALSE"),
                 Text("dialToneDetected", "FALSE"), Text("numDetect", "0")};
     }},
    // Digit measurement on a line off hook whose subscriber keys nothing:
    // the keypad step's time-out.
    {"key",
     [](const Line &l) -> std::vector<std::string> {
         if (!HookLine(l) || !DetectorSeesOffHook(l)) return {};
         return {"key", "1", "both"};
     },
     [](const Line &) -> std::vector<Check> {
         return {Text("timeout", "TRUE"), Text("digit", "(none)")};
     }},
    // Metering self test: the metering current into the loop the test load
    // closes (with the line's loop in parallel) and into the line's loop
    // alone, within two codes of the level (1.46 uA each).
    {"meterst",
     [](const Line &l) -> std::vector<std::string> {
         if (!MetallicOnly(l)) return {};
         return {"meterst", "1"};
     },
     [](const Line &l) -> std::vector<Check> {
         const double closed = MeteringCurrent(1 / 1020.0 + LineAdmittance(l));
         const double open = MeteringCurrent(LineAdmittance(l));
         std::vector<Check> want = {Number("meterTerm", closed, 4e-6),
                                    Number("meterOpenCkt", open, 4e-6)};
         // The verdict, where the two levels are codes apart (a loop that
         // all but shorts the test load leaves them equal).
         if (closed - open > 4e-6) want.push_back(Text("testPassed", "TRUE"));
         return want;
     }},
    // Ringing self test: the AC loop current of its ringing drive (the high
    // battery less its headroom, 40.598 V peak at 20 Hz) through the
    // drivers' 136 ohm into the test load with its 20 ohm, in parallel with
    // the line behind both leads' 1010 ohm. The method takes out 56 ohm of
    // the path and 1.25 V of the peak, not the feed resistances' 100 ohm:
    // 1062 ohm on the default board, within two current codes (0.3 ohm).
    // The ring trip the test relays make while it rings, unless the line is
    // off hook already.
    {"ringst",
     [](const Line &l) -> std::vector<std::string> {
         if (!HookLine(l)) return {};
         return {"ringst", "1"};
     },
     [](const Line &l) -> std::vector<Check> {
         const double peak = 40.598, offset = peak - 47.998;
         const double z = 136 + Line::Par(1020, l.rtr == 0 ? 0 : l.rtr + 2020);
         const double iAc = DriveOf(peak) / z / std::sqrt(2.0);
         const double iCorr = iAc - (offset - 2.5) / 200 / 1056;
         const double loop = (peak - 1.25) / (std::sqrt(2.0) * iCorr) - 56;
         const bool trip = !DetectorSeesOffHook(l);
         return {Number("measuredRloop", loop, 0.5),
                 Text("on2OffHookChangeDetected", trip ? "TRUE" : "FALSE"),
                 Text("testPassed", trip && std::fabs(loop - 1000) <= 100 ? "TRUE" : "FALSE")};
     }},
    // Ringing monitor: a fresh device's ringing, 40 V peak at 20 Hz
    // (28.284 V rms), at the sense points behind the drivers' 136 ohm into
    // the line's loop (resistance, ringers, tip-ring capacitance, a
    // telephone the feed the ringing rides on takes beyond its drop) behind
    // both leads' 10 ohm, within two codes; a line off hook already is not
    // rung.
    {"ringmon",
     [](const Line &l) -> std::vector<std::string> {
         if (!HookLine(l) || l.ctg != 0 || l.crg != 0) return {};
         return {"ringmon", "1"};
     },
     [](const Line &l) -> std::vector<Check> {
         if (DetectorSeesOffHook(l))
             return {Text("testAbortedDue2OffHook", "TRUE"),
                     Text("frequency", "QXTL_FREQ_NOT_MEASURED")};
         const double w = 2 * 3.141592653589793 * 20;
         std::complex<double> y = LineAdmittance(l);
         y += std::complex<double>(0, w * l.ctr);
         if (l.ren != 0) y += l.ren / std::complex<double>(6930, -1 / (w * 8e-6));
         const double atSense = y == 0.0 ? 1 : std::abs((20.0 + 1.0 / y) / (156.0 + 1.0 / y));
         return {Text("testAbortedDue2OffHook", "FALSE"),
                 Number("vRing", DriveOf(40) / std::sqrt(2.0) * atSense, 2 * 1.0625 * kCodeV),
                 Number("frequency", 20, 0)};
     },
     true, true},
    // The trans-hybrid loss at 1 kHz and -10 dBm0: the line's impedance
    // against the hybrid's balance network.
    {"thl",
     [](const Line &l) -> std::vector<std::string> {
         if (!VoiceLine(l)) return {};
         return {"thl", "1", "1000", "-10"};
     },
     [](const Line &l) -> std::vector<Check> {
         const double loss = HybridLoss(l, 1000, false);
         const double tol = HybridLossTolerance(-10, loss);
         return {Number("loss", loss, tol), Number("echo", -10 - loss, tol)};
     }},
    // Idle-channel noise, no tone sent: the scenario's level.
    {"noise",
     [](const Line &l) -> std::vector<std::string> {
         if (!NoiseLine(l)) return {};
         return {"noise", "1", "NULL", "QX_FILTER_CMSG"};
     },
     [](const Line &l) -> std::vector<Check> {
         return {Number("noise", IdleNoise(l), LevelTolerance(IdleNoise(l)))};
     }},
    // Signal to noise at -10 dBm0: the tone over its quantisation
    // distortion and the idle noise together.
    {"snrqd",
     [](const Line &l) -> std::vector<std::string> {
         if (!NoiseLine(l)) return {};
         return {"snrqd", "1"};
     },
     [](const Line &l) -> std::vector<Check> {
         const double noise = -10 - Distortion(l), idle = IdleNoise(l);
         const double both = 10 * std::log10(std::pow(10, noise / 10) + std::pow(10, idle / 10));
         return {Number("snr", -10 - both, LevelTolerance(both) + LevelTolerance(-10))};
     }},
    // The tones: played to their end (tonegen, unbaltone within the default
    // board's battery window of -48 to 0 V), the continuous one left on,
    // and no tone found on a line that carries none in the voice band.
    {"tonegen",
     [](const Line &l) -> std::vector<std::string> {
         if (!NoiseLine(l)) return {};
         return {"tonegen", "1", "0.5", "400", "-10", "1000", "-20"};
     },
     [](const Line &) -> std::vector<Check> { return {}; }},
    {"unbaltone",
     [](const Line &l) -> std::vector<std::string> {
         if (!NoiseLine(l)) return {};
         return {"unbaltone", "1", "1000", "5", "-20", "-20", "0.1", "tip"};
     },
     [](const Line &) -> std::vector<Check> { return {}; }},
    {"ctone",
     [](const Line &l) -> std::vector<std::string> {
         if (!NoiseLine(l)) return {};
         return {"ctone", "1", "1000", "1"};
     },
     [](const Line &) -> std::vector<Check> { return {}; }},
    {"arbtone",
     [](const Line &l) -> std::vector<std::string> {
         if (!VoiceLine(l)) return {};
         return {"arbtone", "1", "NULL"};
     },
     [](const Line &) -> std::vector<Check> {
         return {Number("tone.freq", 0, 0), Number("tone.level", -120, 0)};
     }},
    // The transmission self test (500 Hz, -10 dBm0, 600 ohm within 10 %):
    // the line's loss, then the loss with the test load across it, which
    // must lie in the range of the 1020 ohm load against 540 to 660 ohm
    // (9.74 to 13.88 dB); a loop the hook detector sees is not tested.
    {"transst",
     [](const Line &l) -> std::vector<std::string> {
         if (!VoiceLine(l)) return {};
         return {"transst", "1"};
     },
     [](const Line &l) -> std::vector<Check> {
         if (DetectorSeesOffHook(l))
             return {Text("testAbortedDueToOffHook", "TRUE"), Number("thlOpen", 0, 0),
                     Number("thlRload", 0, 0), Text("testPassed", "FALSE")};
         const double open = HybridLoss(l, 500, false), loaded = HybridLoss(l, 500, true);
         const bool passes = open <= 1.0 && loaded > 9.7377 && loaded < 13.8801;
         return {Number("thlOpen", open, HybridLossTolerance(-10, open)),
                 Number("thlRload", loaded, HybridLossTolerance(-10, loaded)),
                 Number("thlExpectedLL", 9.737667, 1e-5),
                 Number("thlExpectedUL", 13.880136, 1e-5),
                 Text("testPassed", passes ? "TRUE" : "FALSE"),
                 Text("testAbortedDueToOffHook", "FALSE")};
     }},
    // The AC transmission at 1 kHz and -10 dBm0 for a second: the level the
    // tone reaches the line with through the hybrid's balance (the same
    // resolution of an RMS code as the echo's).
    {"actrans",
     [](const Line &l) -> std::vector<std::string> {
         if (!VoiceLine(l)) return {};
         return {"actrans", "1", "1", "1000", "-10"};
     },
     [](const Line &l) -> std::vector<Check> {
         const double gain = TransmissionGain(l, 1000);
         return {Number("signalLevel", -10 + gain, HybridLossTolerance(-10, -gain))};
     }},
    // A sweep of the frequency from 500 Hz to 2500 Hz in steps of 500 Hz,
    // 100 ms each.
    {"actranrep",
     [](const Line &l) -> std::vector<std::string> {
         if (!VoiceLine(l)) return {};
         return {"actranrep", "1", "0.1", "1000", "-10", "IMODE", "FREQ", "500", "-1", "3"};
     },
     [](const Line &l) -> std::vector<Check> {
         std::vector<Check> want = {Number("numSignals", 5, 0)};
         for (int i = 0; i < 5; ++i) {
             const double gain = TransmissionGain(l, 500.0 * (i + 1));
             want.push_back(Number("signalLevel[" + std::to_string(i) + "]", -10 + gain,
                                   HybridLossTolerance(-10, -gain)));
         }
         return want;
     }},
    // GR-909 suite: the verdict of each check on the line's true values.
    {"gr909all",
     [](const Line &l) -> std::vector<std::string> {
         if (Gr909Mask(l) < 0) return {};
         return {"gr909all", "1"};
     },
     [](const Line &l) -> std::vector<Check> {
         const int mask = Gr909Mask(l);
         char hex[8];
         snprintf(hex, sizeof hex, "0x%04X", mask);
         return {Text("gr909AllTestPassed", mask == 0 ? "TRUE" : "FALSE"), Text("fltMask", hex)};
     },
     false, true},
    // The multi test, its capacitances measured again at 0 dB where they are
    // beyond range at 28 dB: the foreign DC voltages with the board's
    // 0.13 V offset, which the test does not take out; the general
    // resistances at high gain (at normal gain where that saturates);
    // the capacitances at 70 Hz within 0.5 % and 0.5 nF on balanced lines,
    // 2.5 % where the sides differ (the solver takes the common drive's
    // current between the leads for the lead's own), on the lines where
    // it does not flag its accuracy degraded.
    {"multitest",
     [](const Line &l) -> std::
                           vector<std::string> {
                               if (!AcLine(l) || l.HasSource() || Degraded(l, 70)) return {};
                               return {"multitest", "1", "activedrive", "capretest"};
                           },
     MultiTestValues, true},
    // Distance to open: the capacitances of the line as the capacitance
    // test reads them, in metres at 50 nF per km.
    {"dto",
     [](const Line &l) -> std::
                           vector<std::string> {
                               if (!DistanceLine(l)) return {};
                               return {"dto", "1"};
                           },
     Distance, true},
    // ISDN terminal detection on loops: a resistor reads as the current its
    // formula gives, twice the battery's level between the leads (37.156 V)
    // less 16 V over the loop; no capacitance (within the electronic
    // ringer step's 76 nF at 8 V).
    {"isdn",
     [](const Line &l) -> std::vector<std::string> {
         if (!MetallicOnly(l) || l.telephone || l.ren != 0 || (l.rtr != 0 && l.rtr < 1000))
             return {};
         return {"isdn", "1", "NTBA"};
     },
     [](const Line &l) -> std::vector<Check> {
         const double current = l.rtr == 0 ? 0 : (2 * 37.156 - 16) / l.rtr;
         return {Number("ntCap", 0, 76), Number("ntCurrent", current, 0.02 * current + 2e-5),
                 Text("thermalFaultDetected", "FALSE")};
     }},
    // The fuse test: both fuses hold on every line of the table. Where the
    // line shows itself to it (a resistance below 1 Mohm between the leads
    // or on both legs, a capacitance on both legs, a ringer, the
    // telephone), both are fine; the empty line, nothing beyond the
    // board's terminal, is what two blown fuses leave.
    {"fuse",
     [](const Line &l) -> std::vector<std::string> {
         if (!FuseSeesTheLine(l) && !l.Empty()) return {};
         return {"fuse", "1"};
     },
     [](const Line &l) -> std::vector<Check> {
         const char *open = FuseSeesTheLine(l) ? "FALSE" : "TRUE";
         return {Text("tipFuseOpen", open), Text("ringFuseOpen", open), Text("testFailed", "FALSE"),
                 Text("thermalFaultDetected", "FALSE")};
     },
     true, true, true},
};

// One test case per measurement, so that the measurements run side by side.
class LineValues : public ::testing::TestWithParam<Measurement> {};

TEST_P(LineValues, EveryMeasurementReadsTheLinesTrueValues) {
    BrixcliRoot root;
    testroot::RunOptions o;
    o.env = {"DEVCTL_SIM_SCENARIO=/var/line.scn"};
    const Measurement &m = GetParam();
    for (const Line &l : kLines) {
        if (l.Capacitive() && !m.ac) continue;
        if (l.AcBench() && !m.readsAcAndRingerLines) continue;
        if (l.Signature() && !m.readsSignatureLines) continue;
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
