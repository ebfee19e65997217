// Every test command of brixcli, run unchanged in a private root on the
// simulated board, aborted by a signal at each of its single-step prompts:
// the program prints the abort's status and ends with the signal's number,
// and the line's settings in the board's state file are those before the
// run, but for what the test leaves as it set it by design, which the
// command's row lists. Whatever else the test changed (relays, batteries,
// event masks, options, profiles, registers and mailbox blocks, the line
// state) must come back. The group trees and the fast group test also run
// with a device call refused at each count (the board's fail directive):
// each run ends by itself and gives the line back.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "brixcli_root.h"
#include "device_calls.h"
#include "simulated_board.h"

namespace {

// Settings a test changes and must give back: an event mask that keeps back
// thermal faults, hook and digit events and the general timer, and a line
// in standby, a state no test ends in, so that what a normal end leaves
// cannot hide what an abort leaves.
constexpr const char *kStartSettings =
    "mask 1 0x4 0x43 0 0 0x100 0 0\n"
    "linestate 1 0\n";

// A setting a test leaves as it set it. The complete run leaves it so; an
// abort gives back the line state found, or leaves one of the states the
// test sets on its way that its row lists (after a thermal fault, the
// thermal-fault ending's); a register holds whatever the test wrote there
// last; the calibration (the coefficient page and the flag together) and
// the tone (its profile and cadence) are as before or as the complete run
// leaves them.
struct Left {
    enum class Kind { kLineState, kRegister, kCalibration, kTone };
    Kind kind;
    uint8_t code;                  // the register's page code
    std::vector<uint32_t> midway;  // line states on the test's way
    const char *why;
};

Left LineState(const char *why, std::vector<uint32_t> midway = {}) {
    return {Left::Kind::kLineState, 0, std::move(midway), why};
}
Left Register(uint8_t code, const char *why) { return {Left::Kind::kRegister, code, {}, why}; }
Left Calibration(const char *why) { return {Left::Kind::kCalibration, 0x60, {}, why}; }

bool SamePage(uint8_t code, const devstub::LineSettings &a, const devstub::LineSettings &b) {
    const auto pa = a.pages.find(code), pb = b.pages.find(code);
    return (pa == a.pages.end()) == (pb == b.pages.end()) &&
           (pa == a.pages.end() || pa->second == pb->second);
}

void CopyPage(uint8_t code, const devstub::LineSettings &from, devstub::LineSettings *to) {
    if (from.pages.count(code))
        to->pages[code] = from.pages.at(code);
    else
        to->pages.erase(code);
}
Left Tone(const char *why) { return {Left::Kind::kTone, 0, {}, why}; }

bool SameSetting(const Left &left, const devstub::LineSettings &a, const devstub::LineSettings &b) {
    if (left.kind == Left::Kind::kLineState) return a.lineState == b.lineState;
    if (left.kind == Left::Kind::kCalibration)
        return a.calFlag == b.calFlag && SamePage(left.code, a, b);
    if (left.kind == Left::Kind::kTone)
        return a.toneProfile == b.toneProfile && a.cadenceProfile == b.cadenceProfile;
    return SamePage(left.code, a, b);
}

void CopySetting(const Left &left, const devstub::LineSettings &from, devstub::LineSettings *to) {
    if (left.kind == Left::Kind::kLineState) {
        to->lineState = from.lineState;
    } else if (left.kind == Left::Kind::kCalibration) {
        to->calFlag = from.calFlag;
        CopyPage(left.code, from, to);
    } else if (left.kind == Left::Kind::kTone) {
        to->toneProfile = from.toneProfile;
        to->cadenceProfile = from.cadenceProfile;
    } else {
        CopyPage(left.code, from, to);
    }
}

// What a run that did not end normally may leave of a setting its row
// lists: the line state found or a state on the test's way, a register's
// last write, the calibration or the tone as before or as the complete run
// leaves them.
bool LeftByAnEnd(const Left &left, const devstub::LineSettings &before,
                 const devstub::LineSettings &after, const devstub::LineSettings &end) {
    if (left.kind == Left::Kind::kRegister) return true;
    if (left.kind != Left::Kind::kLineState) return SameSetting(left, after, end);
    for (uint32_t state : left.midway)
        if (after.lineState == state) return true;
    return after.lineState == before.lineState;
}

// One command: its words, the board it runs on and what its test leaves.
// Every test command of the program has its row; pmd runs no test.
struct Row {
    std::vector<std::string> words;  // the command word, then its arguments; extension 1
    std::string board;               // scenario lines of the line and its faults; "" healthy
    std::vector<Left> leaves;
    // A command run once before, on the same board, for the files it
    // writes in the root (empty: none).
    std::vector<std::string> first = {};
    // The test ends in its Init: no event, so no prompt to abort it at;
    // only what its complete run leaves is compared.
    bool endsInItsInit = false;
};

constexpr const char *kLowResLeaves =
    "the very low resistance measurement disconnects the line at its end and "
    "drives it in QX_LINE_TESTING on its way";
// After a thermal fault the line state found does not go back: an abort
// finds the line as the test drove it, or disconnected by the
// thermal-fault ending.
constexpr const char *kLowResAfterThermalLeaves =
    "after a thermal fault the very low resistance measurement drives the line in "
    "QX_LINE_TESTING and disconnects it at its end; the line state found does not go back "
    "after a thermal fault";
constexpr const char *kLeadBiases =
    "the lead biases of the very low resistance measurement, in the intrusive-test "
    "register, which only the calibration's restore gives back";
constexpr const char *kLeadSelection =
    "the lead selection that the very low resistance measurement's lead probe "
    "(after a thermal fault) writes; no restore flag names it";

// Battery paths on both leads, and capacitances with a tip-ring leakage.
constexpr const char *kSixElements =
    "model 1 rtg 20000 vdct -48 rsrct 10000 rrg 40000 vdcr -48 rsrcr 20000 rtr 100000\n";
constexpr const char *kOpenVoltagesLeave =
    "the six-element measurements read the leads' open voltages last, with the foreign DC "
    "voltage block, which always ends with the line disconnected";
constexpr const char *kThermalLeaves =
    "a thermal fault in a measuring step disconnects the line, and the test ends so; the line "
    "state found does not go back after a thermal fault";
constexpr const char *kCapacitances = "model 1 ctg 1e-7 crg 2e-7 ctr 5e-8 rtr 500000\n";

const Row kRows[] = {
    {{"loopbat", "1"}, "", {}},
    {{"refv", "1"}, "", {}},
    {{"resg", "1", "0", "0", "0", "QXTL_VOLTAGE_MODE_AUTO", "normalz", "0.1", "0.06",
      "QXTL_BATT_HIGH", "nofrgnvi", "nodiscrelay", "reverse", "nosensev"},
     "model 1 rtg 50000 rrg 80000 rtr 30000\n",
     {}},
    {{"reslow", "1", "noreverse", "nosensev", "nothermflt", "nocmsata", "nocmsatb", "diffsat",
      "norevsat", "notmeas", "notmeas", "0.1"},
     "model 1 rtr 100 vbatp 24\n",
     {LineState(kLowResLeaves), Register(0x3E, kLeadBiases)}},
    {{"res", "1"}, "", {}},
    // A thermal fault in the general run: the second stage measures with the
    // very low resistance block.
    {{"res", "1"},
     "model 1 rtr 100 vbatp 24\nfault thermal 29 1\n",
     {LineState(kLowResAfterThermalLeaves, {QX_LINE_TESTING, QX_LINE_DISCONNECT}),
      Register(0x3E, kLeadBiases), Register(0x43, kLeadSelection)}},
    {{"dcr", "1"}, "", {}},
    {{"vdc", "1"},
     "",
     {LineState("the foreign DC voltage block always ends with the line disconnected")}},
    {{"roh", "1"}, "", {}},
    {{"res4", "1"}, "model 1 rtg 50000 rrg 80000 rtr 30000\n", {}},
    {{"resctl", "1", "150", "nosensev"}, "model 1 rtg 50000 rrg 80000 rtr 30000\n", {}},
    {{"res5", "1"}, kSixElements, {LineState(kOpenVoltagesLeave)}},
    {{"res6", "1"}, kSixElements, {LineState(kOpenVoltagesLeave)}},
    {{"res6vin", "1", "normalz", "acc", "noreverse"},
     kSixElements,
     {LineState(kOpenVoltagesLeave)}},
    {{"reshi", "1", "15", "40", "nosensev", "OPEN", "OPEN"}, "model 1 rtr 50000\n", {}},
    {{"cap", "1", "40"}, kCapacitances, {}},
    {{"capctl", "1", "40", "30", "noreverse", "nosensev", "phase"}, kCapacitances, {}},
    {{"capg", "1", "10", "10", "30", "highz", "0.1", "0.05", "nosensev", "phase", "OPEN", "OPEN",
      "OPEN", "notmeas"},
     kCapacitances,
     {}},
    {{"suscept", "1", "10", "10", "30", "0.1"}, kCapacitances, {}},
    {{"extgroup", "1", "woautodis", "0.1", "10", "10", "30", "0.1"},
     kCapacitances,
     {LineState("the extended group test reads the foreign DC and AC voltages with their "
                "blocks, which end with the line disconnected")}},
    {{"fastgroup", "1", "woautodis", "0.1", "10", "10", "30", "0.1"},
     kCapacitances,
     {LineState("the fast group test reads the foreign DC and AC voltages with their "
                "blocks, which end with the line disconnected, and sets the line up for the "
                "ringer detection and the REN test at its end")}},
    {{"group", "1", "0.1", "10", "10", "30", "0.1"},
     kSixElements,
     {LineState("the group test reads the line voltages in standby, then the foreign DC and "
                "AC voltages with their blocks, which end with the line disconnected")}},
    // Thermal faults in the measuring steps: the four-element measurement
    // goes on with the very low resistance block; the others end with
    // their error endings.
    {{"res4", "1"},
     "model 1 rtr 100 vbatp 24\nfault thermal 29 1\n",
     {LineState(kLowResAfterThermalLeaves, {QX_LINE_TESTING, QX_LINE_DISCONNECT}),
      Register(0x3E, kLeadBiases), Register(0x43, kLeadSelection)}},
    {{"reshi", "1", "15", "40", "nosensev", "OPEN", "OPEN"},
     "model 1 rtr 50000\nfault thermal 29 2\n",
     {LineState(kThermalLeaves, {QX_LINE_DISCONNECT})}},
    {{"capctl", "1", "40", "30", "noreverse", "nosensev", "phase"},
     std::string(kCapacitances) + "fault thermal 29 5\n",
     {LineState(kThermalLeaves, {QX_LINE_DISCONNECT})}},
    {{"suscept", "1", "10", "10", "30", "0.1"},
     std::string(kCapacitances) + "fault thermal 29 1\n",
     {LineState(kThermalLeaves, {QX_LINE_DISCONNECT})}},
    {{"vac", "1"},
     "model 1 vact 30\n",
     {LineState("the foreign AC voltage block always ends with the line disconnected")}},
    {{"vacfreq", "1", "getFreq"},
     "model 1 vact 30 vacr 300 acfreq 60\n",
     {LineState("the foreign AC voltage block always ends with the line disconnected")}},
    // On an active line, so that the standby it leaves shows.
    {{"linev", "1"},
     "model 1 rtr 2000\nlinestate 1 2\n",
     {LineState("the line voltages are read in standby, which the test leaves")}},
    {{"monitoriv", "1", "0.05", "0.1", "DC", "IMT"}, "model 1 rtr 2000\n", {}},
    {{"ren", "1", "reg"}, "model 1 ren 1\n", {}},
    {{"ren", "1", "ele"}, "model 1 ctr 4.5e-7\n", {}},
    {{"renp", "1", "OPEN", "0"}, "model 1 ren 2\n", {}},
    {{"cal", "1"}, "model 1 gainva 1.05 offva 0.5 gainia 0.97\n", {}},
    {{"applycal", "1"},
     "model 1 gainva 1.05 offva 0.5 gainia 0.97\n",
     {Calibration("applying a calibration corrects the device's calibration coefficient words "
                  "by the record and sets its calibration flag; an abort leaves both as found")},
     {"cal", "1"}},
    {{"fiac", "1"}, "model 1 vact 10\n", {}},
    {{"msocket", "1"}, "model 1 msocket 1 rtr 2000000\n", {}},
    {{"msockext", "1", "HK"}, "model 1 msocketrev 1\n", {}},
    {{"cosplit", "1", "24V"}, "model 1 cosplitv 24 cosplitr 20000\n", {}},
    {{"cpesplit", "-F", "/var/dump", "1", "6P2V", "SLOPE"},
     "model 1 cpev 12.4 cper 1000 cpec 1e-6 ctr 1e-7\n",
     {LineState("the slope mode sets the line active for its hook status and leaves it so")}},
    {{"eringdet", "-F", "/var/dump", "1", "COMBO"},
     "model 1 eringv 20 eringr 3000 eringc 1e-6 ctr 1e-7\n",
     {LineState("the ringer detection sets the line active for its hook status and after its "
                "reversals, and leaves it so")}},
    // The ramp's capture at the 28 dB sense gain.
    {{"ringer", "-F", "/var/dump", "1", "ramp_raw", "20", "0.1", "highz"}, "model 1 ren 1\n", {}},
    // The raw arithmetic, which reads the samples after the step, on boost.
    {{"measdc", "-F", "/var/dump", "1", "-20", "-20", "conn", "QXTL_MEAS_V_NORM_I_NORM",
      "QXTL_MEAS_NONE", "QX_TEST_DRIVE_BOTH", "QXTL_BATT_BOOST", "QXTL_DSP_RAW", "0.01", "0.01"},
     "model 1 rtg 10000\n",
     {}},
    {{"measac", "1", "999", "0", "50", "10", "QX_TEST_SIGNAL_DIFF", "conn", "QXTL_MEAS_I_NORM",
      "QXTL_MEAS_I_NORM", "QX_TEST_DRIVE_BOTH", "QXTL_BATT_HIGH", "QXTL_DSP_DFT", "0.01", "0.01"},
     "model 1 rtr 1000\n",
     {}},
    // The DC feed self test: it leaves the line in the active state of its
    // last feed condition.
    {{"dcfeedst", "1"},
     "",
     {LineState("the DC feed self test's feed conditions set the line state, and the last "
                "one stays")}},
    {{"onoffhkst", "1", "no_override"}, "", {}},
    {{"meterst", "1"}, "", {}},
    {{"dialst", "1"}, "", {}},
    // The ringing tests on a line in the active state: each rings it and
    // gives that state back, and the ringing self test its own ringing
    // configuration.
    {{"ringst", "1"}, "linestate 1 2\n", {}},
    {{"ringmon", "1"}, "linestate 1 2\n", {}},
    // The howler until the subscriber hangs up, two timestamp rollovers on.
    {{"howler", "1", "uk"}, "model 1 offhook 1\nhook 1 on 20000\n", {}},
    // Dial tone drawn and broken by a dial pulse; the break is dialled in the
    // talk state, which the test leaves.
    {{"dialbrk", "1", "self"},
     "dialtone 1 300\n",
     {LineState("the dial tone test dials its break in QX_LINE_TALK and leaves the line so")}},
    // A pulse digit keyed with the loop supervision lowered for it.
    {{"key", "1", "both"}, "model 1 offhook 1\npage 1 0x36 60\nkey 1 pulse 3 1000\n", {}},
    {{"noise", "1", "NULL", "QX_FILTER_CMSG"}, "", {}},
    {{"snrqd", "1"}, "", {}},
    {{"thl", "1", "1000", "-10"}, "", {}},
    {{"tonegen", "1", "0.5", "400", "-10", "1000", "-20"}, "", {}},
    {{"unbaltone", "1", "1000", "5", "-20", "-20", "0.1", "tip"}, "", {}},
    {{"arbtone", "1", "NULL"}, "", {}},
    // The continuous tone is the test's purpose: it plays on, the line in
    // the howler state, once the test is done.
    {{"ctone", "1", "1000", "1"},
     "",
     {LineState("the continuous tone plays with the line in the howler state after the test"),
      Tone("the continuous tone keeps playing after the test: nothing switches it off")},
     {},
     true},
    {{"transst", "1"}, "", {}},
    {{"actrans", "1", "0.1", "1000", "-10", "VMODE"}, "", {}},
    {{"actranrep", "1", "0.1", "1000", "-10", "VMODE", "AMP", "10", "-1", "1"}, "", {}},
    // The suite's three endings: a ringer verdict, the DC loop's, an early
    // voltage verdict.
    {{"gr909all", "1"}, "model 1 ren 1\n", {}},
    // The multi test disconnects the line once it has read the voltages;
    // after a thermal fault in the capacitance step it concludes the test
    // mode, prepares it again and reads the capacitances once more. (Its
    // very low resistance run after a thermal fault leaves what the
    // res4 row lists.)
    // It disconnects the line after the voltages and measures it so; the
    // complete run ends with the line state as found.
    {{"multitest", "1", "activedrive", "capretest"}, kCapacitances, {}},
    {{"multitest", "1", "activedrive", "nocapretest"},
     std::string(kCapacitances) + "fault thermal 10 1\n",
     {LineState("the multi test disconnects the line after a thermal fault in the capacitance "
                "step, before it measures the capacitances again, and ends so; the line state "
                "found does not go back after a thermal fault",
                {QX_LINE_DISCONNECT})}},
    {{"multitest", "1", "noactivedrive", "nocapretest"},
     "model 1 vdct 10\n",
     {LineState("the multi test disconnects a line it does not drive before it reads the "
                "voltages")}},
    {{"gr909all", "1"}, "model 1 ren 1 offhook 1 vbath -100\n", {}},
    {{"gr909all", "1"}, "model 1 vdct 140\n", {}},
    {{"dto", "1"}, "model 1 open 1000\n", {}},
    // The fuse test's two ways: the ringer's verdict, and the whole run to
    // its own capacitance step (a blown fuse).
    {{"fuse", "1"}, "model 1 ctg 5e-8 crg 5e-8 ctr 5e-8 ren 1\n", {}},
    {{"fuse", "1"}, "model 1 ctg 5e-8 crg 5e-8 ctr 5e-8 fusetip 1\n", {}},
    {{"isdn", "1", "NTBA"},
     "model 1 ntcap 1e-6 ntres 10000\n",
     {LineState("the ISDN terminal detection disconnects the line before it measures")}},
};

// One test case per row, so that the rows run side by side.
class AbortProgramTest : public ::testing::TestWithParam<Row> {
  protected:
    testroot::Result Run(const std::vector<std::string> &args) const {
        return root_.Brixcli(args, board_.Options());
    }

    // The row's command in single-step mode.
    static std::vector<std::string> SingleStep(const Row &row) {
        std::vector<std::string> args = {row.words[0], "-s"};
        args.insert(args.end(), row.words.begin() + 1, row.words.end());
        return args;
    }

    BrixcliRoot root_;
    SimulatedBoard board_{root_};
};

// The settings a run that did not end normally leaves (after) are those
// before it, but for what the row lists, as LeftByAnEnd allows it.
void ExpectGivenBack(const Row &row, const devstub::LineSettings &before,
                     const devstub::LineSettings &end, const devstub::LineSettings &after) {
    devstub::LineSettings expected = before;
    for (const Left &left : row.leaves)
        if (LeftByAnEnd(left, before, after, end)) CopySetting(left, after, &expected);
    EXPECT_TRUE(after == expected) << devstub::Describe(expected, after);
}

// The prompts of a single-step run, each with its line end.
std::vector<std::string> Prompts(const std::string &out) {
    std::vector<std::string> prompts;
    const std::string start = "Ready to call QxtlEventHandler() with ";
    for (size_t pos = out.find(start); pos != std::string::npos; pos = out.find(start, pos + 1))
        prompts.push_back(out.substr(pos, out.find('\n', pos) + 1 - pos));
    return prompts;
}

TEST_P(AbortProgramTest, SignalAtEveryPromptGivesTheLineBack) {
    const Row &row = GetParam();
    const std::vector<std::string> args = SingleStep(row);
    SCOPED_TRACE(row.words[0] + (row.board.empty() ? "" : " on " + row.board));
    const std::string scenario = kStartSettings + row.board;

    if (!row.first.empty()) {
        board_.SetUp(scenario);
        const testroot::Result first = Run(row.first);
        ASSERT_EQ(first.status, 0) << first.err << first.out;
    }

    // The complete run, every prompt answered (by the end of the input):
    // its prompts, and what it leaves.
    board_.SetUp(scenario);
    const devstub::LineSettings before = board_.Settings(1);
    const testroot::Result complete = Run(args);
    ASSERT_EQ(complete.status, 0) << complete.err << complete.out;
    ASSERT_NE(complete.out.find("  qxtlStatus = QXTL_STATUS_DONE\n"), std::string::npos)
        << complete.out;
    const devstub::LineSettings end = board_.Settings(1);
    devstub::LineSettings ended = before;
    for (const Left &left : row.leaves) {
        EXPECT_FALSE(SameSetting(left, before, end))
            << "listed as left, but the complete run gives it back: " << left.why;
        CopySetting(left, end, &ended);
    }
    EXPECT_TRUE(end == ended) << "the complete run leaves more than its row lists\n"
                              << devstub::Describe(ended, end);
    const std::vector<std::string> prompts = Prompts(complete.out);
    if (row.endsInItsInit) {
        EXPECT_TRUE(prompts.empty()) << complete.out;
        return;
    }
    ASSERT_FALSE(prompts.empty()) << complete.out;

    for (size_t k = 1; k <= prompts.size(); ++k) {
        const int signal = k % 2 ? SIGINT : SIGTERM;
        SCOPED_TRACE("signal " + std::to_string(signal) + " at prompt " + std::to_string(k) + ": " +
                     prompts[k - 1]);
        board_.SetUp(scenario);
        std::string shown;
        for (size_t i = 0; i < k; ++i) shown += prompts[i];
        // ENTER for every prompt before the k-th; the program's input
        // stays open, so it waits at that one.
        auto run = root_.StartBrixcli(args, board_.Options(std::string(k - 1, '\n')));
        ASSERT_TRUE(run.WaitForOutput(shown, 30000)) << run.Finish().out;
        run.Signal(signal);
        const std::string aborting = "Aborting test (signal " + std::to_string(signal) + ")...\n";
        EXPECT_TRUE(run.WaitForOutput(aborting, 30000));
        const testroot::Result r = run.Finish();
        EXPECT_EQ(r.status, signal);
        EXPECT_EQ(r.err, "");
        // What the test had buffered is dropped; the abort's status comes
        // in a fresh top tag.
        EXPECT_EQ(r.out, shown + aborting +
                             "  Test Aborted\n"
                             "  qxtlStatus = QXTL_STATUS_ABORTED\n");

        ExpectGivenBack(row, before, end, board_.Settings(1));
    }
}

#ifdef BRIXCLI_FAILURE_SWEEP
// Each device API function the row's test calls, failing at its 1st, 2nd,
// 3rd, 5th and 8th call (as far as the run calls it): every run ends by
// itself, and the line's settings are those before the run but for what
// the test leaves by design (as an abort may leave them).
TEST_P(AbortProgramTest, EveryCallFailingEndsTheRunWithTheLineGivenBack) {
    const Row &row = GetParam();
    SCOPED_TRACE(row.words[0] + (row.board.empty() ? "" : " on " + row.board));
    const std::string scenario = kStartSettings + row.board;
    if (!row.first.empty()) {
        board_.SetUp(scenario);
        ASSERT_EQ(Run(row.first).status, 0);
    }
    board_.SetUp(scenario + "calls\n");
    const devstub::LineSettings before = board_.Settings(1);
    const testroot::Result complete = Run(row.words);
    ASSERT_EQ(complete.status, 0) << complete.err << complete.out;
    const devstub::LineSettings end = board_.Settings(1);
    // The program reads the device and line information itself.
    const auto counts =
        devcalls::TestCallCounts(complete.err, {"QxGetDeviceInfo", "QxGetLineInfo"});
    ASSERT_FALSE(counts.empty()) << complete.err;

    for (const std::string &fault : devcalls::FailEachCall(counts)) {
        SCOPED_TRACE(fault);
        board_.SetUp(scenario + fault);
        auto run = root_.StartBrixcli(row.words, board_.Options());
        ASSERT_TRUE(run.WaitForEnd(60000)) << "the run does not end by itself";
        const testroot::Result r = run.Finish();
        ASSERT_EQ(r.err.find("devctl stand-in: scenario"), std::string::npos) << r.err;
        EXPECT_TRUE(r.status < 128 || r.status == 255) << r.status << r.err;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
        ExpectGivenBack(row, before, end, board_.Settings(1));
    }
}
#endif

INSTANTIATE_TEST_SUITE_P(EveryTestCommand, AbortProgramTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) {
                             return info.param.words[0] + "_" + std::to_string(info.index);
                         });

// A device call refused at each count of the complete run's calls: the
// group trees and the fast group test run nested blocks whose saved values
// (channel mask 1 of the foreign voltage blocks, the options of the ringer
// detection) the restore machine must still find after the block failed.
struct Refusal {
    std::vector<std::string> words;  // extension 1
    std::string board;
    const char *function;
    Left leaves;  // what the complete run leaves
};

// Options the ringer detection changes: the line-state option with its
// flag byte clear, and a DC feed slope of 5.
constexpr const char *kRingerOptions =
    "option 1 9 0 0 0 0 1 0 0 0\n"
    "option 1 23 5 0 0 0\n";
constexpr const char *kTreeLeaves =
    "the trees read the foreign voltages with their blocks, which end with the line disconnected";

const Refusal kRefusals[] = {
    {{"group", "1", "0.1", "10", "10", "30", "0.1"}, "", "QxTestLine", LineState(kTreeLeaves)},
    {{"group", "1", "0.1", "10", "10", "30", "0.1"}, "", "QxSetOption", LineState(kTreeLeaves)},
    {{"extgroup", "1", "woautodis", "0.1", "10", "10", "30", "0.1"},
     "",
     "QxTestLine",
     LineState(kTreeLeaves)},
    {{"extgroup", "1", "woautodis", "0.1", "10", "10", "30", "0.1"},
     "",
     "QxSetOption",
     LineState(kTreeLeaves)},
    {{"fastgroup", "1", "woautodis", "0.1", "10", "10", "30", "0.1"},
     kRingerOptions,
     "QxTestLine",
     LineState(kTreeLeaves)},
    {{"fastgroup", "1", "woautodis", "0.1", "10", "10", "30", "0.1"},
     kRingerOptions,
     "QxSetOption",
     LineState(kTreeLeaves)},
};

// A run's output without its elapsed time, which the system's clock gives.
std::string WithoutElapsedTime(const std::string &out) {
    std::string kept;
    for (size_t pos = 0; pos < out.size();) {
        const size_t end = std::min(out.find('\n', pos), out.size() - 1) + 1;
        const std::string line = out.substr(pos, end - pos);
        if (line.find("elapseTime = ") == std::string::npos) kept += line;
        pos = end;
    }
    return kept;
}

class RefusedCallTest : public ::testing::TestWithParam<Refusal> {
  protected:
    BrixcliRoot root_;
    SimulatedBoard board_{root_};
};

TEST_P(RefusedCallTest, AtEachCountTheRunEndsAndGivesTheLineBack) {
    const Refusal &r = GetParam();
    SCOPED_TRACE(r.words[0] + " with " + r.function + " refused");
    const std::string scenario = kStartSettings + r.board;
    const auto run = [&](const std::string &extra) {
        board_.SetUp(scenario + extra);
        return root_.Brixcli(r.words, board_.Options());
    };

    board_.SetUp(scenario);
    const devstub::LineSettings before = board_.Settings(1);
    const testroot::Result complete = run("");
    ASSERT_NE(complete.out.find("  qxtlStatus = QXTL_STATUS_DONE\n"), std::string::npos)
        << complete.out;
    const devstub::LineSettings end = board_.Settings(1);
    ASSERT_FALSE(SameSetting(r.leaves, before, end)) << r.leaves.why;

    // Counts past the run's calls refuse nothing: the run is the complete
    // one again.
    unsigned refused = 0;
    for (unsigned n = 1; n <= 200; ++n) {
        SCOPED_TRACE("call " + std::to_string(n) + " refused");
        const testroot::Result result =
            run(std::string("fail ") + r.function + " 6 " + std::to_string(n) + "\n");
        const devstub::LineSettings after = board_.Settings(1);
        if (WithoutElapsedTime(result.out) == WithoutElapsedTime(complete.out) && after == end)
            break;
        ++refused;
        // A run that still ends normally may leave what the complete run
        // leaves; any other gives everything back.
        const bool done = result.out.find("  qxtlStatus = QXTL_STATUS_DONE\n") != std::string::npos;
        devstub::LineSettings expected = before;
        if ((done && SameSetting(r.leaves, after, end)) ||
            LeftByAnEnd(r.leaves, before, after, end))
            CopySetting(r.leaves, after, &expected);
        EXPECT_TRUE(after == expected) << result.out << devstub::Describe(expected, after);
    }
    EXPECT_GT(refused, 0u);
}

INSTANTIATE_TEST_SUITE_P(GroupTrees, RefusedCallTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal> &info) {
                             return info.param.words[0] + "_" + info.param.function;
                         });

}  // namespace
