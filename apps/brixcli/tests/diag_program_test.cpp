// The line diagnostics run unchanged in a private root on the simulated
// board: the GR-909 suite's verdict on lines that carry each fault it
// checks for, just above and just below each limit, the distance to an
// open, an ISDN terminal, the fuses of a line, each line named by its own
// elements alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "brixcli_root.h"
#include "linetest/linetest.h"
#include "printed_field.h"

namespace {

// The command on a line of its own, run to its end: the printed output.
std::string RunDone(BrixcliRoot &root, const char *scenario,
                    const std::vector<std::string> &command) {
    testroot::RunOptions o;
    o.env = {"DEVCTL_SIM_SCENARIO=/var/line.scn"};
    root.WriteFile("/var/line.scn", scenario);
    const testroot::Result r = root.Brixcli(command, o);
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Field(r.out, "qxtlStatus"), "QXTL_STATUS_DONE") << r.out;
    return r.out;
}

struct VerdictCase {
    const char *line;
    const char *scenario;  // the line's elements
    const char *passed;
    const char *mask;
};

// A subscriber's line carries its ringer: one ringer equivalent (6930 ohm
// in series with 8 uF) takes about 4.5 uF of charge in the ringer step's
// 60 ms through the test paths, within 320 to 8000 nF; two take 7.8 uF,
// three 10.3 uF. A foreign source lies behind 100 ohm unless its line
// says otherwise: a leg of 100 ohm to ground is a resistive fault, so the
// sources just below the limits lie behind 200 kohm. The DC readings come
// with the board's 0.13 V offset, which the suite does not take out; the
// resistances within 2 (R + 1078)^2 x 3.05 uA / 37.2 V (3.7 kohm at
// 150 kohm to ground): each line lies clear of its limit by more.
const VerdictCase kVerdictCases[] = {
    {"healthy", "model 1 ren 1\n", "TRUE", "0x0000"},
    {"hazardous DC on tip", "model 1 ren 1 vdct 140\n", "FALSE", "0x0003"},
    {"hazardous DC on ring", "model 1 ren 1 vdcr -140\n", "FALSE", "0x0003"},
    {"hazardous AC on tip", "model 1 ren 1 vact 60\n", "FALSE", "0x000C"},
    {"foreign DC just above the limit", "model 1 ren 1 vdcr 6.5\n", "FALSE", "0x0002"},
    {"foreign DC just below the limit", "model 1 ren 1 vdcr 5.5 rsrcr 200000\n", "TRUE", "0x0000"},
    {"foreign negative DC just above the limit", "model 1 ren 1 vdct -6.5\n", "FALSE", "0x0002"},
    {"foreign AC just above the limit", "model 1 ren 1 vact 10.5\n", "FALSE", "0x0008"},
    {"foreign AC just below the limit", "model 1 ren 1 vacr 9.5 rsrcr 200000\n", "TRUE", "0x0000"},
    {"tip to ground below the limit", "model 1 ren 1 rtg 120000\n", "FALSE", "0x0040"},
    {"tip to ground above the limit", "model 1 ren 1 rtg 200000\n", "TRUE", "0x0000"},
    {"ring to ground below the limit", "model 1 ren 1 rrg 120000\n", "FALSE", "0x0040"},
    {"tip to ring below the limit", "model 1 ren 1 rtr 120000\n", "FALSE", "0x0040"},
    {"tip to ring above the limit", "model 1 ren 1 rtr 200000\n", "TRUE", "0x0000"},
    // Below 3 kohm the loop is measured at 4 and 25 mA: a resistor is
    // linear, a telephone (3 V drop, 600 ohm) is not. The 25 mA flow
    // through both leads' 1010 ohm of test path too, 50.5 V before the
    // loop: the default board's 48 V battery holds no loop at 25 mA (the
    // readings saturate, and the suite ends with the resistance fault the
    // loop is); a 100 V battery shows the telephone.
    {"a 1 kohm loop", "model 1 ren 1 rtr 1000\n", "FALSE", "0x0040"},
    {"receiver off hook", "model 1 ren 1 offhook 1\n", "FALSE", "0x0040"},
    {"receiver off hook, 100 V battery", "model 1 ren 1 offhook 1 vbath -100\n", "FALSE", "0x0010"},
    {"no ringer", "", "FALSE", "0x0020"},
    {"ringer load too low", "model 1 ren 0.05\n", "FALSE", "0x0020"},
    {"ringer load too high", "model 1 ren 3\n", "FALSE", "0x0020"},
};

TEST(DiagProgram, Gr909VerdictOnEachFaultOfTheLine) {
    BrixcliRoot root;
    for (const VerdictCase &c : kVerdictCases) {
        SCOPED_TRACE(c.line);
        const std::string out = RunDone(root, c.scenario, {"gr909all", "1"});
        EXPECT_EQ(Field(out, "gr909AllTestPassed"), c.passed) << out;
        EXPECT_EQ(Field(out, "fltMask"), c.mask) << out;
    }
}

// A voltage beyond the sense range is a failed step, not a verdict: the
// suite ends with the device's status.
TEST(DiagProgram, Gr909VoltageBeyondTheSenseRangeEndsWithTheDevicesStatus) {
    BrixcliRoot root;
    testroot::RunOptions o;
    o.env = {"DEVCTL_SIM_SCENARIO=/var/line.scn"};
    root.WriteFile("/var/line.scn", "model 1 ren 1 vdct 450\n");
    const testroot::Result r = root.Brixcli({"gr909all", "1"}, o);
    EXPECT_EQ(r.status, QXTL_STATUS_ERROR_QX_TEST) << r.err << r.out;
    EXPECT_EQ(Field(r.out, "qxTestStatus"), "QX_TEST_STATUS_VOUT_OOR") << r.out;
    EXPECT_EQ(Field(r.out, "thermalFaultDetected"), "FALSE") << r.out;
}

// The multi test's fault mask and values on lines that carry each fault,
// each named by its own elements. A line not driven (noactivedrive) is
// judged against the batteries (-48 V and none positive): DC within -47 V
// to 4 V, AC up to (48 - 2) x 0.5 / sqrt 2 = 16.26 V rms; a fault there
// ends the test after the voltages. The DC readings come with the board's
// 0.13 V offset, which the test does not take out; a foreign source lies
// behind the board's 100 ohm unless the line says otherwise, a leg to
// ground the resistances read. The capacitances of balanced lines come
// back within 0.5 % and 0.5 nF, of lines whose sides differ within 2.5 %;
// beside a leg of a few kohm or less, or a loop below 3 kohm, their
// accuracy is degraded (a resistance below the capacitance's impedance at
// 70 Hz, and the board's own 1 nF floor with none on the line), and they
// are not checked there.
struct MultiValue {
    const char *field;
    double value, relative, absolute;  // within relative x value + absolute
};
struct MultiCase {
    const char *line;
    std::string scenario;
    const char *lineMode, *capRetest;
    const char *mask;
    std::vector<std::pair<const char *, std::string>> texts;  // printed as they stand
    std::vector<MultiValue> values;
    const char *thermalFaultDetected = "FALSE";
};
const char kBalanced[] = " ctg 5e-8 crg 5e-8 ctr 1e-7\n";
std::vector<MultiValue> Balanced() {
    return {{"ctg", 50, 0.005, 0.5}, {"crg", 50, 0.005, 0.5}, {"ctr", 100, 0.005, 0.5}};
}
std::vector<MultiValue> With(std::vector<MultiValue> a, const std::vector<MultiValue> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
const std::pair<const char *, std::string> kOpenLegs[] = {{"rtg", "QXTL_OPEN_CIRCUIT"},
                                                          {"rrg", "QXTL_OPEN_CIRCUIT"}};
const std::pair<const char *, std::string> kOpenLoop[] = {{"rtr", "QXTL_OPEN_CIRCUIT"},
                                                          {"rrt", "QXTL_OPEN_CIRCUIT"}};
const std::pair<const char *, std::string> kNotMeasured[] = {{"rtg", "QXTL_IMPEDANCE_NOT_MEASURED"},
                                                             {"rrt", "QXTL_IMPEDANCE_NOT_MEASURED"},
                                                             {"ctg", "QXTL_CAP_NA"},
                                                             {"ctr", "QXTL_CAP_NA"}};
const MultiCase kMultiCases[] = {
    {"healthy",
     "",
     "activedrive",
     "nocapretest",
     "0x0000",
     {kOpenLegs[0], kOpenLegs[1], kOpenLoop[0], kOpenLoop[1], {"rGndReportedOnR", "FALSE"}},
     {{"vTip_dc", 0.13, 0, 0.01},
      {"vRing_ac", 0, 0, 0.013},
      {"ctg", 0, 0, 0.5},
      {"crg", 0, 0, 0.5},
      {"ctr", 0, 0, 0.5}}},
    {"the line's capacitances",
     "model 1 ctg 5e-8 crg 5e-8 ctr 1e-7\n",
     "activedrive",
     "nocapretest",
     "0x0000",
     {kOpenLegs[0], kOpenLegs[1], kOpenLoop[0], kOpenLoop[1]},
     Balanced()},
    {"capacitances that differ",
     "model 1 ctg 2e-7 crg 1e-7 ctr 5e-8\n",
     "woautodis",
     "nocapretest",
     "0x0000",
     {},
     {{"ctg", 200, 0.025, 0.5}, {"crg", 100, 0.025, 0.5}, {"ctr", 50, 0.025, 0.5}}},
    // Beyond range at 28 dB: not computed, unless measured again at 0 dB.
    {"large capacitances, no retest",
     "model 1 ctg 1e-6 crg 1e-6 ctr 2e-6\n",
     "activedrive",
     "nocapretest",
     "0x0070",
     {{"ctg", "QXTL_CAP_NA"}, {"crg", "QXTL_CAP_NA"}, {"ctr", "QXTL_CAP_NA"}},
     {}},
    {"large capacitances, retest",
     "model 1 ctg 1e-6 crg 1e-6 ctr 2e-6\n",
     "activedrive",
     "capretest",
     "0x0000",
     {},
     {{"ctg", 1000, 0.005, 0.5}, {"crg", 1000, 0.005, 0.5}, {"ctr", 2000, 0.005, 0.5}}},
    // Above 12 uF the capacitances are measured again at 10 Hz.
    {"20 uF tip to ground, retest",
     "model 1 ctg 2e-5\n",
     "activedrive",
     "capretest",
     "0x0000",
     {},
     {{"ctg", 20000, 0.005, 0.5}, {"crg", 0, 0, 0.5}, {"ctr", 0, 0, 0.5}}},
    {"foreign DC on tip above the window, the line not driven",
     "model 1 vdct 4.5\n",
     "noactivedrive",
     "nocapretest",
     "0x0001",
     {kNotMeasured[0], kNotMeasured[1], kNotMeasured[2], kNotMeasured[3]},
     {{"vTip_dc", 4.63, 0, 0.01}}},
    {"foreign DC on tip within the window, the line not driven",
     "model 1 vdct 3.5\n",
     "noactivedrive",
     "nocapretest",
     "0x1000",
     {},
     {{"vTip_dc", 3.63, 0, 0.01}, {"rtg", 100, 0.01, 0}}},
    {"foreign DC on tip behind 200 kohm, the line driven",
     std::string("model 1 vdct 10 rsrct 200000").append(kBalanced),
     "activedrive",
     "nocapretest",
     "0x0000",
     {},
     With({{"vTip_dc", 10 * 4.52 / 4.72 + 0.13, 0, 0.01}, {"rtg", 200000, 0.01, 0}},
          {{"ctg", 50, 0.025, 0.5}, {"crg", 50, 0.025, 0.5}, {"ctr", 100, 0.025, 0.5}})},
    {"foreign AC on ring above the AC limit, the line not driven",
     "model 1 vacr 17\n",
     "noactivedrive",
     "nocapretest",
     "0x0008",
     {{"fltMaskStr", "QXTL_MULTI_EXCESSIVE_RING_AC_VOLTAGE"}},
     {{"vRing_ac", 17, 0, 0.013}}},
    {"foreign AC on ring below the AC limit, the line not driven",
     "model 1 vacr 15.5\n",
     "noactivedrive",
     "nocapretest",
     "0x1000",
     {},
     {{"vRing_ac", 15.5, 0, 0.013}, {"rrg", 100, 0.01, 0}}},
    // A ringer across the loop would carry the ring's AC over to the
    // undriven tip: these lines have none.
    {"a leak to ground",
     std::string("model 1 rtg 100000").append(kBalanced),
     "activedrive",
     "nocapretest",
     "0x0000",
     {kOpenLoop[0], kOpenLoop[1], {"rGndReportedOnR", "FALSE"}},
     With({{"rtg", 100000, 0.01, 0}},
          {{"ctg", 50, 0.025, 0.5}, {"crg", 50, 0.025, 0.5}, {"ctr", 100, 0.025, 0.5}})},
    {"a leak between the wires",
     std::string("model 1 rtr 50000").append(kBalanced),
     "activedrive",
     "nocapretest",
     "0x0000",
     {kOpenLegs[0], kOpenLegs[1]},
     With({{"rtr", 50000, 0.01, 0}, {"rrt", 50000, 0.01, 0}}, Balanced())},
    {"50 ohm tip to ground",
     "model 1 rtg 50\n",
     "activedrive",
     "nocapretest",
     "0x1000",
     {kOpenLoop[0], kOpenLoop[1]},
     {{"rtg", 50, 0, 0.5}}},
    // A shorted loop: the legs only as the common path of both leads.
    {"20 ohm tip to ring",
     "model 1 rtr 20\n",
     "activedrive",
     "nocapretest",
     "0x1000",
     {kOpenLegs[0], kOpenLegs[1], {"rGndReportedOnR", "TRUE"}},
     {{"rtr", 20, 0, 0.5}}},
    // Below 3 kohm the receiver off-hook test runs: a resistor is linear.
    {"a 1 kohm loop",
     "model 1 rtr 1000\n",
     "activedrive",
     "nocapretest",
     "0x1000",
     {kOpenLegs[0], kOpenLegs[1]},
     {{"rtr", 1000, 0.01, 0}}},
    // A telephone's loop is below 3 kohm: its capacitances are not measured.
    {"receiver off hook",
     "model 1 ren 1 offhook 1\n",
     "activedrive",
     "nocapretest",
     "0x0200",
     {{"ctg", "QXTL_CAP_NA"}, {"crg", "QXTL_CAP_NA"}, {"ctr", "QXTL_CAP_NA"}, kOpenLegs[0]},
     {}},
    // Thermal faults: in the general resistance run the very low
    // resistance measurement takes over (its window needs a positive
    // battery) and the test ends after it; ...
    {"a thermal fault in the general resistance run",
     "model 1 rtr 100 vbatp 24\nfault thermal 29 1\n",
     "activedrive",
     "nocapretest",
     "0x0100",
     {kOpenLegs[0], kOpenLegs[1], {"ctg", "QXTL_CAP_NA"}},
     {{"rtr", 100, 0, 2}},
     "TRUE"},
    {"a thermal fault as the resistances start, no positive battery",
     "model 1 ctg 5e-8 crg 5e-8 ctr 1e-7\nfault thermal 21 1\n",
     "activedrive",
     "nocapretest",
     "0x0900",
     {kNotMeasured[0], kNotMeasured[1], kNotMeasured[2], kNotMeasured[3]},
     {},
     "TRUE"},
    // ... in the capacitance step the test mode is concluded and prepared
    // again, and the capacitances are measured again at 10 Hz; a second
    // fault there ends the test without them.
    {"a thermal fault in the capacitance step",
     "model 1 ctg 1e-6 crg 1e-6 ctr 2e-6\nfault thermal 10 1\n",
     "activedrive",
     "nocapretest",
     "0x0000",
     {},
     {{"ctg", 1000, 0.01, 0}, {"crg", 1000, 0.01, 0}, {"ctr", 2000, 0.01, 0}}},
    {"thermal faults in the capacitance step and its retest",
     "model 1 ctg 1e-6 crg 1e-6 ctr 2e-6\nfault thermal 10 1\nfault thermal 10 1\n",
     "activedrive",
     "nocapretest",
     "0x0000",
     {{"ctg", "QXTL_CAP_NA"}, {"crg", "QXTL_CAP_NA"}, {"ctr", "QXTL_CAP_NA"}},
     {},
     "TRUE"},
};

TEST(DiagProgram, MultiTestFaultMaskAndValuesOnEachFaultOfTheLine) {
    BrixcliRoot root;
    for (const MultiCase &c : kMultiCases) {
        SCOPED_TRACE(c.line);
        const std::string out =
            RunDone(root, c.scenario.c_str(), {"multitest", "1", c.lineMode, c.capRetest});
        EXPECT_EQ(Field(out, "fltMask"), c.mask) << out;
        EXPECT_EQ(Field(out, "thermalFaultDetected"), c.thermalFaultDetected) << out;
        EXPECT_EQ(Field(out, "skipOffsetMeas"), "TRUE") << out;
        for (const auto &[field, text] : c.texts) EXPECT_EQ(Field(out, field), text) << out;
        for (const MultiValue &v : c.values)
            EXPECT_NEAR(std::strtod(Field(out, v.field).c_str(), nullptr), v.value,
                        std::fabs(v.value) * v.relative + v.absolute)
                << v.field << "\n"
                << out;
    }
}

// The distance to an open of the line's cable: its capacitance between the
// wires and half a leg's, at 50 nF per km; a cable of 40 nF per km between
// the wires and 20 nF per km to ground reads its length. The capacitance
// test reads each within 0.5 % and 0.5 nF, 10 m of distance.
struct DistanceCase {
    const char *line;
    const char *scenario;
    double metres, tolerance;
    const char *leakage;
};
const DistanceCase kDistanceCases[] = {
    {"an open 500 m out", "model 1 open 500\n", 500, 10, "FALSE"},
    {"an open 2 km out", "model 1 open 2000\n", 2000, 20, "FALSE"},
    {"an open 1 km out on a cable of 60 and 40 nF per km",
     "model 1 open 1000 cablectr 6e-8 cablecg 4e-8\n", 1600, 20, "FALSE"},
    {"an open 1 km out behind a leak to ground", "model 1 open 1000 rtg 100000\n", 0, 0, "TRUE"},
};

TEST(DiagProgram, DistanceToTheOpenOfTheCable) {
    BrixcliRoot root;
    for (const DistanceCase &c : kDistanceCases) {
        SCOPED_TRACE(c.line);
        const std::string out = RunDone(root, c.scenario, {"dto", "1"});
        EXPECT_NEAR(std::strtod(Field(out, "distanceToOpen").c_str(), nullptr), c.metres,
                    c.tolerance)
            << out;
        EXPECT_EQ(Field(out, "excessiveLeakage"), c.leakage) << out;
        EXPECT_EQ(Field(out, "capacitanceTestFailed"), "FALSE") << out;
        EXPECT_EQ(Field(out, "thermalFaultDetected"), "FALSE") << out;
    }
}

// An ISDN network termination across the loop: its capacitance, and the
// power feeding's path beyond its drop. The suite reports the capacitance
// the electronic ringer step reads less three quarters of the legs' (within
// the step's 76 nF of a current code at 8 V), and, as its current, twice
// its drive between the leads at the battery's level (37.156 V) over the
// loop resistance it reads there, less 16 V over the one at 16 V: on a
// termination that draws nothing at 16 V, 2 x 37.156 V x I / (drop + I R)
// with I = (37.156 V - drop) / (R + 2156 ohm) through the test paths.
double TerminalCurrent(double drop, double r) {
    const double level = 37.156, i = (level - drop) / (r + 2156);
    return 2 * level * i / (drop + i * r);
}

struct TerminalCase {
    const char *line;
    const char *scenario;
    const char *type;
    double cap, current;  // nF, A; cap < 0: not measured
};
const TerminalCase kTerminalCases[] = {
    {"an NTBA of 1 uF, 20 V and 10 kohm", "model 1 ntcap 1e-6 ntres 10000\n", "NTBA", 1000,
     TerminalCurrent(20, 10000)},
    {"an NTBA of 500 nF, 25 V and 20 kohm", "model 1 ntcap 5e-7 ntdrop 25 ntres 20000\n", "NTBA",
     500, TerminalCurrent(25, 20000)},
    {"no terminal", "", "NTBA", 0, 0},
    {"the other type measures nothing", "model 1 ntcap 1e-6 ntres 10000\n", "NTNA", -1, 0},
};

TEST(DiagProgram, IsdnTerminalsCapacitanceAndCurrent) {
    BrixcliRoot root;
    for (const TerminalCase &c : kTerminalCases) {
        SCOPED_TRACE(c.line);
        const std::string out = RunDone(root, c.scenario, {"isdn", "1", c.type});
        EXPECT_EQ(Field(out, "thermalFaultDetected"), "FALSE") << out;
        if (c.cap < 0) {
            EXPECT_EQ(Field(out, "ntCap"), "QXTL_CAP_NA") << out;
            EXPECT_EQ(Field(out, "ntCurrent"), "QXTL_CURRENT_NOT_MEASURED") << out;
            continue;
        }
        EXPECT_NEAR(std::strtod(Field(out, "ntCap").c_str(), nullptr), c.cap, 76) << out;
        EXPECT_NEAR(std::strtod(Field(out, "ntCurrent").c_str(), nullptr), c.current,
                    0.01 * c.current + 2e-5)
            << out;
    }
}

// The fuses of a line: a typical line of about 50 nF on each lead and
// between the leads, with a ringer or none, and a short one of 10 nF. A
// blown fuse leaves the line's elements on its lead beyond it: the ringer
// takes no charge from the board, and the capacitance step reads nothing on
// that lead (the other lead reads its own capacitance and, in series, the
// tip-ring and the far leg's). A whole typical line shows in the ringer
// step already (the cable's charge, or the ringer's), a short one only in
// the test's own step. (On a long line the intact lead alone takes more
// than the ringer step's 50 nF, so the test calls both fuses fine there:
// the method's limit.)
struct FuseCase {
    const char *line;
    const char *scenario;
    const char *tipOpen, *ringOpen;
};
const FuseCase kFuseCases[] = {
    {"healthy, with a ringer", "model 1 ctg 5e-8 crg 5e-8 ctr 5e-8 ren 1\n", "FALSE", "FALSE"},
    {"healthy, no ringer", "model 1 ctg 5e-8 crg 5e-8 ctr 5e-8\n", "FALSE", "FALSE"},
    {"tip blown, with a ringer", "model 1 ctg 5e-8 crg 5e-8 ctr 5e-8 ren 1 fusetip 1\n", "TRUE",
     "FALSE"},
    {"tip blown, no ringer", "model 1 ctg 5e-8 crg 5e-8 ctr 5e-8 fusetip 1\n", "TRUE", "FALSE"},
    {"ring blown, with a ringer", "model 1 ctg 5e-8 crg 5e-8 ctr 5e-8 ren 1 fusering 1\n", "FALSE",
     "TRUE"},
    {"ring blown, no ringer", "model 1 ctg 5e-8 crg 5e-8 ctr 5e-8 fusering 1\n", "FALSE", "TRUE"},
    {"both blown", "model 1 ctg 5e-8 crg 5e-8 ctr 5e-8 ren 1 fusetip 1 fusering 1\n", "TRUE",
     "TRUE"},
    {"a short line, healthy", "model 1 ctg 1e-8 crg 1e-8 ctr 1e-8\n", "FALSE", "FALSE"},
    {"a short line, ring blown", "model 1 ctg 1e-8 crg 1e-8 ctr 1e-8 fusering 1\n", "FALSE",
     "TRUE"},
};

TEST(DiagProgram, FuseVerdictOnEachLead) {
    BrixcliRoot root;
    for (const FuseCase &c : kFuseCases) {
        SCOPED_TRACE(c.line);
        const std::string out = RunDone(root, c.scenario, {"fuse", "1"});
        EXPECT_EQ(Field(out, "tipFuseOpen"), c.tipOpen) << out;
        EXPECT_EQ(Field(out, "ringFuseOpen"), c.ringOpen) << out;
        EXPECT_EQ(Field(out, "testFailed"), "FALSE") << out;
        EXPECT_EQ(Field(out, "thermalFaultDetected"), "FALSE") << out;
    }
}

}  // namespace
