// brixcli run unchanged in a private root against the simulated board, with
// the board's settings kept in a state file between runs: a time-out aborts
// the test and leaves the line's settings as the test found them, job-control
// signals leave it running, and the loop-condition and reference-voltage
// tests print the values of the line model. (Aborts by signal at every
// prompt of every test command: abort_program_test.cpp.)
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "brixcli_root.h"
#include "printed_field.h"
#include "simulated_board.h"

namespace {

// Settings the tests change and must give back: an event mask that keeps
// back thermal faults, hook and digit events and the general timer, and a
// line that is fed (not in standby).
constexpr const char *kStartSettings =
    "mask 1 0x4 0x43 0 0 0x100 0 0\n"
    "linestate 1 2\n";

class BoardStateTest : public ::testing::Test {
  protected:
    void SetUpBoard(const std::string &scenario) { board_.SetUp(scenario); }
    testroot::RunOptions Options(const std::string &input = "") const {
        return board_.Options(input);
    }
    testroot::Result Run(const std::vector<std::string> &args) const {
        return root_.Brixcli(args, Options());
    }
    devstub::LineSettings Board(uint16_t extension) const { return board_.Settings(extension); }

    BrixcliRoot root_;
    SimulatedBoard board_{root_};
};

std::string Prompt(const std::string &event) {
    return "Ready to call QxtlEventHandler() with QX_LINE_EVID_" + event +
           " event.  Press ENTER.\n";
}

// A device answer that never comes: the wait times out, the test is
// aborted and the line given back, as after a signal.
TEST_F(BoardStateTest, TimeOutAbortsTheTestAndRestoresTheLine) {
    // The metering parameters are read after the events were unmasked.
    SetUpBoard(std::string(kStartSettings) + "never lowlevel 0x37\n");
    const devstub::LineSettings before = Board(1);
    const testroot::Result r = Run({"loopbat", "-t", "200", "1"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.out,
              "  Read Loop and Battery Conditions\n"
              "  error:\n"
              "    timed out waiting for event\n"
              "  Test Aborted\n"
              "  qxtlStatus = QXTL_STATUS_ABORTED\n");
    const devstub::LineSettings after = Board(1);
    EXPECT_TRUE(after == before) << devstub::Describe(before, after);
}

// Child and job-control signals keep their default effect: the test goes
// on and ends normally once its prompts are answered (here by the end of
// the input).
TEST_F(BoardStateTest, ChildAndContinueSignalsLeaveTheTestRunning) {
    SetUpBoard(kStartSettings);
    const devstub::LineSettings before = Board(1);
    auto run = root_.StartBrixcli({"loopbat", "-s", "1"}, Options("\n"));
    ASSERT_TRUE(run.WaitForOutput(Prompt("RD_LOOP") + Prompt("RD_OPTION"), 30000))
        << run.Finish().out;
    for (int signal : {SIGCHLD, SIGCONT, SIGURG}) run.Signal(signal);
    const testroot::Result r = run.Finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  qxtlStatus = QXTL_STATUS_DONE\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Abort"), std::string::npos) << r.out;
    const devstub::LineSettings after = Board(1);
    EXPECT_TRUE(after == before) << devstub::Describe(before, after);
}

// One step of each printed value's measurement code: the loop resistance
// comes in whole ohms, currents and voltages as 16-bit codes of their full
// scale (longitudinal and metallic current 0.1 A, tip-ring voltage 400 V,
// batteries 200 V, each of 32768). The metering current is 0 exactly: the
// board reports no metering voltage.
const std::map<std::string, double> kStep = {
    {"rloop", 1.0},
    {"ilg", 0.1 / 32768},
    {"imt", 0.1 / 32768},
    {"vsab", 400.0 / 32768},
    {"vbh", 200.0 / 32768},
    {"vbl", 200.0 / 32768},
    {"vbp", 200.0 / 32768},
    {"mspl", 1e-9},
    // Reference voltage: from battery codes of 200 V and feed parameters of
    // 150 V, 3000 ohm and 0.07 A full scale, each of 65536; a few of their
    // steps.
    {"vRing", 0.01},
};

// Each expected field: a number (within one step of its code) or a marker
// text.
using Expected = std::vector<std::pair<std::string, std::string>>;

void ExpectValues(const testroot::Result &r, const Expected &want) {
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Field(r.out, "qxtlStatus"), "QXTL_STATUS_DONE") << r.out;
    for (const auto &[name, value] : want) {
        const std::string text = Field(r.out, name);
        if (value[0] == '-' || isdigit(static_cast<unsigned char>(value[0]))) {
            const std::string unit = name == "rloop" ? " (Ohms)" : name[0] == 'v' ? " (V)" : " (A)";
            ASSERT_GT(text.size(), unit.size()) << name << "\n" << r.out;
            EXPECT_EQ(text.substr(text.size() - unit.size()), unit) << name;
            EXPECT_NEAR(atof(text.c_str()), atof(value.c_str()), kStep.at(name)) << name << "\n"
                                                                                 << r.out;
        } else {
            EXPECT_EQ(text, value) << name << "\n" << r.out;
        }
    }
}

constexpr const char *kNoR = "QXTL_IMPEDANCE_NOT_MEASURED";
constexpr const char *kNoI = "QXTL_CURRENT_NOT_MEASURED";
constexpr const char *kNoV = "QXTL_VOLTAGE_NOT_MEASURED";

// The board feeds tip at -4 V and ring at 4 V above the high battery (-44 V
// at -48 V: 40 V open loop) through 68 ohm and the 10 ohm connection
// resistance per lead, limited to 25 mA. The device reads the voltage at
// its sense points (beyond the 68 ohm), the metallic and longitudinal
// currents as half the difference and half the sum of the lead currents
// (its sense paths, 4.52 and 6.51 Mohm to ground, draw 0.9 and 6.8 uA of
// them), and the loop resistance as it sees it.
TEST_F(BoardStateTest, LoopConditionsOfTheLineModel) {
    const Expected batteries = {{"vbh", "-48"}, {"vbl", "-24"}, {"vbp", "0"}, {"mspl", "0"}};
    struct Case {
        const char *line;
        std::string scenario;  // line 1's model and line state
        Expected want;
    } cases[] = {
        // In standby only the currents are reported.
        {"healthy, on hook, standby",
         "linestate 1 0\n",
         {{"rloop", kNoR}, {"ilg", "-0.0000038"}, {"imt", "0.0000029"}, {"vsab", kNoV}}},
        // 40 V over 2000 + 156 ohm: 18.5529 mA, 37.4768 V at the sense
        // points, 2020 ohm seen.
        {"2000 ohm loop",
         "model 1 rtr 2000\n",
         {{"rloop", "2020"}, {"ilg", "-0.0000038"}, {"imt", "0.0185558"}, {"vsab", "37.4768"}}},
        // 3 V + 600 ohm would draw 48.9 mA: the limit holds 25 mA, 18.5 V.
        {"off-hook telephone, current limited",
         "model 1 offhook 1\n",
         {{"rloop", "740"}, {"imt", "0.025"}, {"vsab", "18.5"}}},
        // -20 V behind 10 kohm on tip: tip at (-4/78 - 20/10000) / (1/78 +
        // 1/10000) = -4.1238 V at the line, the tip feed's (-4 + 4.1238) / 78
        // = 1.5872 mA split into halves; ring stays at -44 V. No loop: the
        // loop code stays at its top.
        {"foreign DC voltage on tip",
         "model 1 vdct -20 rsrct 10000\n",
         {{"rloop", "32767"}, {"ilg", "0.00079022"}, {"imt", "0.00079698"}, {"vsab", "39.8916"}}},
        // Tip open: only the longitudinal current and the tip-ring voltage.
        // +20 V behind 5 kohm on ring: ring at (-44/78 + 20/5000) / (1/78 +
        // 1/5000) = -43.0164 V, its feed's (-44 + 43.0164) / 78 = -12.610 mA,
        // -43.1425 V at its sense point; the undriven tip at 0 V.
        {"foreign DC voltage on ring, tip open",
         "model 1 vdcr 20 rsrcr 5000\nlinestate 1 1\n",
         {{"rloop", kNoR}, {"ilg", "-0.0063050"}, {"imt", kNoI}, {"vsab", "43.1425"}}},
        // Disconnected: only the tip-ring voltage; nothing feeds the leads,
        // so tip floats at the foreign -20 V less the 10 kohm drop into its
        // sense path (-19.956 V), ring at 0 V.
        {"foreign DC voltage on tip, disconnected",
         "model 1 vdct -20 rsrct 10000\nlinestate 1 8\n",
         {{"rloop", kNoR}, {"ilg", kNoI}, {"imt", kNoI}, {"vsab", "-19.956"}}},
        {"other batteries",
         "model 1 vbath -60 vbatl -30 vbatp 5\nlinestate 1 0\n",
         {{"vbh", "-60"}, {"vbl", "-30"}, {"vbp", "5"}, {"imt", "0"}}},
        // A metering frequency code other than 12 or 16 kHz in byte 21 of the
        // metering parameters: no metering current.
        {"unknown metering frequency",
         "mailbox 1 0x37 0 0 0 0 0 0 0 5\n",
         {{"rloop", "32767"}, {"mspl", kNoI}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        SetUpBoard(std::string(kStartSettings) + c.scenario);
        const devstub::LineSettings before = Board(1);
        const testroot::Result r = Run({"loopbat", "1"});
        // The default board's batteries, unless the case gives others.
        Expected want = c.want;
        for (const auto &b : batteries) {
            const bool given = std::any_of(want.begin(), want.end(),
                                           [&](const auto &w) { return w.first == b.first; });
            if (!given) want.push_back(b);
        }
        ExpectValues(r, want);
        // The test unmasks the events it needs and gives the mask back.
        const devstub::LineSettings after = Board(1);
        EXPECT_TRUE(after == before) << devstub::Describe(before, after);
    }
}

// The ring lead's reference voltage from the feed registers: A the high
// battery's magnitude, P = A - 5 V overhead, T = 10 V anti-saturation + the
// feed resistance of both leads x (current limit - 10 V / 25 kohm), vRing =
// -min(P, T) - half the overhead.
TEST_F(BoardStateTest, ReferenceVoltageOfTheFeed) {
    struct Case {
        const char *line;
        std::string scenario;
        const char *vRing;
    } cases[] = {
        // T = 10 + 136 x (0.025 - 0.0004) = 13.3456 < P = 43.
        {"board's feed", "", "-15.8456"},
        // P = 16 - 5 = 11 < T = 13.3456.
        {"low high battery", "model 1 vbath -16\n", "-13.5"},
        // T = 10 + 2 x (132 + 18) x (0.02 - 0.0004) = 15.88.
        {"feed resistance and current limit", "model 1 ilim 0.02 rfeed 132\n", "-18.38"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        SetUpBoard(std::string(kStartSettings) + c.scenario);
        const devstub::LineSettings before = Board(1);
        ExpectValues(Run({"refv", "1"}), {{"vRing", c.vRing}});
        const devstub::LineSettings after = Board(1);
        EXPECT_TRUE(after == before) << devstub::Describe(before, after);
    }
}

}  // namespace
