// Scenarios and state files are taken whole or refused: a wrong line
// refuses the whole scenario with one message naming the line and what is
// wrong, and a board whose scenario or state file was refused cannot be
// reached at all.
#include "board_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using boardtest::BoardTest;

TEST_F(BoardTest, AWrongLineRefusesTheWholeScenario) {
    const struct {
        // A std::string and not a C string, because one case holds a NUL byte: its explicit length
        // of 10 covers 7f, E, L, F, 01, 02, 00, 10, the space and the x. A plain literal would end
        // at the NUL.
        std::string text;
        const char *message;
    } cases[] = {
        {"linestate 1 2\nbogus 1", "line 2: unknown directive 'bogus'"},
        {"calls 1", "line 1: expected: calls"},
        {"model 1 rtr", "line 1: expected: model EXT NAME VALUE [NAME VALUE]..."},
        {"model 1 colour 3", "line 1: unknown model field 'colour'"},
        {"model 99 rtr 5", "line 1: no line of the board has extension 99"},
        {"model 1 rtr 600 rtg -5", "line 1: rtg must be 0 (none) or more ohms (not -5)"},
        {"model 1 rtr inf", "line 1: the value of 'rtr', 'inf', is not a finite number"},
        {"model 1 vdct nan", "line 1: the value of 'vdct', 'nan', is not a finite number"},
        {"model 1 ctg -1e-9", "line 1: ctg must be 0 or more farads (not -1e-9)"},
        {"model 1 rsrct 0", "line 1: rsrct must be more than 0 ohms (not 0)"},
        {"model 1 rsa 2e7", "line 1: rsa must be less than 11440000 ohms (not 2e7)"},
        {"model 1 vbath 5", "line 1: vbath must be less than 0 volts (not 5)"},
        {"model 1 offhook 2", "line 1: offhook must be 0 or 1 (not 2)"},
        {"model 1 fusetip 0.5", "line 1: fusetip must be 0 (holds) or 1 (blown) (not 0.5)"},
        {"linestate 1 99", "line 1: line state 99 is none the device has"},
        {"option 1 10 1 2 3", "line 1: option 10 takes 16 byte values"},
        {"line 1 0 0", "line 1: expected: line EXT TERMTYPE CHANNEL DEVICEID DEVICETYPE"},
        {"line 1 0 0 0 9\nline 1 0 1 0 9", "line 2: extension 1 is on the board twice"},
        {"line 1 0 0 0 9\n\nline 2 0 1 0 6", "line 3: device 0 is given two device types"},
        {"fail QxSetRelay 4", "line 1: no device API function is called 'QxSetRelay'"},
        {"step 0 1 0", "line 1: expected: step STEP TESTSTATUS [NTH]"},
        {"never sometimes 3",
         "line 1: expected: never test|option|loopcond|lowlevel|timer CODE|* [NTH]"},
        {"hook 1 up 5", "line 1: expected: hook EXT off|on AT_MS"},
        {"signal 0 3", "line 1: expected: signal SIGNAL NTH [pause] (SIGNAL 1 to 64)"},
        {"signal 2", "line 1: expected: signal SIGNAL NTH [pause] (SIGNAL 1 to 64)"},
        {"signal 2 0", "line 1: expected: signal SIGNAL NTH [pause] (SIGNAL 1 to 64)"},
        {"signal 2 3 later", "line 1: expected: signal SIGNAL NTH [pause] (SIGNAL 1 to 64)"},
        {"delay -5 1", "line 1: expected: delay MS NTH"},
        // The exchange's dial tone: its delay, level and three frequencies.
        {"dialtone 1", "line 1: expected: dialtone EXT DELAY_MS [LEVEL [F1 F2 F3]]"},
        {"dialtone 1 300 -13 350", "line 1: expected: dialtone EXT DELAY_MS [LEVEL [F1 F2 F3]]"},
        {"dialtone 1 -5", "line 1: the dial tone's delay must be 0 or more ms"},
        {"dialtone 1 300 4", "line 1: the dial tone's level must be 3.17 dBm0 or less"},
        {"dialtone 1 300 -13 350 440 5000",
         "line 1: the dial tone's frequencies must be 0 to 4000 Hz"},
        // The subscriber's digits: a key of the DTMF pad, a pulse digit 0 to 9.
        {"key 1 dtmf E 100",
         "line 1: expected: key EXT dtmf KEY AT_MS [LEVEL] or key EXT pulse DIGIT AT_MS [PPS "
         "BREAK]"},
        {"key 1 pulse * 100",
         "line 1: expected: key EXT dtmf KEY AT_MS [LEVEL] or key EXT pulse DIGIT AT_MS [PPS "
         "BREAK]"},
        {"key 1 rotary 5 100",
         "line 1: expected: key EXT dtmf KEY AT_MS [LEVEL] or key EXT pulse DIGIT AT_MS [PPS "
         "BREAK]"},
        {"key 1 pulse 3 100 10",
         "line 1: expected: key EXT dtmf KEY AT_MS [LEVEL] or key EXT pulse DIGIT AT_MS [PPS "
         "BREAK]"},
        {"key 1 dtmf 5 100 4", "line 1: the DTMF level must be 3.17 dBm0 or less"},
        {"key 1 pulse 3 100 10 100",
         "line 1: the pulse rate must be above 0 and the break between 0 and 100 %"},
        // Bytes that do not print are shown escaped; long words cut short.
        {std::string("\x7f"
                     "ELF\x01\x02\x00\x10 x",
                     10),
         "line 1: unknown directive '\\x7fELF\\x01\\x02\\x00\\x10'"},
        {"model 1 " + std::string(60, 'r') + " 1",
         "line 1: unknown model field 'rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr...'"},
    };
    // A copy taken once, before the loop. The cases run on the same board with no reset between
    // them, so what one case leaves behind also shows in the cases after it.
    const devstub::LineSettings fresh = devstub::Settings(1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::string err;
        // Expectations and not assertions here, so that one failing case does not hide the rest of
        // the table.
        EXPECT_FALSE(devstub::ApplyScenario(c.text, &err));
        EXPECT_EQ(err, c.message);
        // Nothing of it was applied: the default board, line 1 as it was.
        EXPECT_EQ(devstub::Board().size(), 12u);
        EXPECT_EQ(devstub::Describe(fresh, devstub::Settings(1)), "");
        EXPECT_EQ(devstub::PendingAnswers(), 0u);
    }
}

// Only makes a name and creates nothing. The process id keeps test programs running at the same
// time apart: without TMPDIR, process 4711 gets /tmp/devctl-bad-scenario.4711. Within one process
// the name alone tells files apart, so each use needs its own.
std::string TempPath(const char *name) {
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/" + name + "." + std::to_string(getpid());
}

void WriteText(const std::string &path, const std::string &text) {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before a board reads it. Truncation matters because the state test writes its cases to
    // one path: a shorter text must not keep the tail of a longer one.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The board a program finds with these files named; what it printed.
std::string StartWith(const char *scenario, const char *state) {
    // A null argument leaves its variable untouched; the 1 replaces a value already set.
    if (scenario) setenv("DEVCTL_SIM_SCENARIO", scenario, 1);
    if (state) setenv("DEVCTL_SIM_STATE", state, 1);
    // The capture has to be in place before the reset, since the reset is what reads the named
    // files and prints the refusal.
    testing::internal::CaptureStderr();
    devstub::Reset(devstub::Mode::Autonomous);
    const std::string printed = testing::internal::GetCapturedStderr();
    // Unset again so that a later reset in this process does not look for a file the test has
    // since removed. The outcome of this reset stays, which is why ExpectNoDevice can be called
    // afterwards.
    unsetenv("DEVCTL_SIM_SCENARIO");
    unsetenv("DEVCTL_SIM_STATE");
    return printed;
}

// Every device call fails as when the driver cannot be reached.
void ExpectNoDevice() {
    // Asks for extension 1, which the default board has, so the failure comes from the refused
    // file and not from an unknown extension. The caller's trace names the case when an
    // expectation in here fails.
    KWrapLineIdInfo info{};
    EXPECT_EQ(KWrapGetLineIdInfo(1, &info), uint32_t(QX_STATUS_FAILURE));
    KWrapDevLineSummary summary{};
    EXPECT_EQ(KWrapGetDevLineSummary(&summary), uint32_t(QX_STATUS_FAILURE));
    QxDeviceContext dev{};
    QxDeviceObject obj{};
    EXPECT_EQ(KWrapOpenDevice(0, QX_DEV_BRIX_SERIES, 1024, 0, &dev, &obj),
              uint32_t(QX_STATUS_FAILURE));
    devstub::OpenedLine l;
    EXPECT_FALSE(devstub::Open(1, l));
    // The open above has failed, so this context stands in the list only to give the wait its one
    // device.
    QxDeviceContext *devs[1] = {&dev};
    QxEvent ev{};
    EXPECT_FALSE(KWrapGetEventBlocking(0, 1000, &ev, 1, devs));
}

TEST_F(BoardTest, ARefusedScenarioFileLeavesNoDeviceToReach) {
    const std::string bad = TempPath("devctl-bad-scenario");
    const std::string dir = TempPath("devctl-scenario-dir");
    // Never created, so reading it fails with the system's own text for a missing file, and it
    // needs no removal at the end.
    const std::string missing = TempPath("devctl-no-scenario");
    WriteText(bad, "model 1 rtr 600\nlinestate 1 2\nmodel 1 rtg \x01\xff\n");
    // On Linux a directory can be opened for reading and fails only when it is read, so it is a
    // case of its own beside the missing file.
    mkdir(dir.c_str(), 0700);
    const struct {
        std::string path;
        std::string why;
    } cases[] = {
        {bad, "line 3: the value of 'rtg', '\\x01\\xff', is not a finite number"},
        {dir, "it is a directory"},
        {missing, "cannot read it: No such file or directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // The whole of the standard error output is compared, so a second message or a missing
        // newline fails as well.
        EXPECT_EQ(StartWith(c.path.c_str(), nullptr), "devctl stand-in: scenario " + c.path + ": " +
                                                          c.why + "; no device can be reached\n");
        ExpectNoDevice();
    }
    std::remove(bad.c_str());
    rmdir(dir.c_str());
}

TEST_F(BoardTest, AStateFileIsTakenWholeOrRefusedAndNeverOverwritten) {
    const std::string state = TempPath("devctl-state-refused");
    const struct {
        std::string text;
        std::string why;
    } cases[] = {
        {"my notes\n", "it is not a board state file (its first line is not 'devctl-sim-state 1')"},
        {"devctl-sim-state 1\nlineState 2\n", "line 2: a setting before the first line block"},
        {"devctl-sim-state 1\nline 1\nrelay x\n", "line 3: expected: relay NUMBER"},
        {"devctl-sim-state 1\nline 1\ncolour 3\n", "line 3: unknown setting 'colour'"},
        // What the scenario's directives refuse, the state refuses too: a
        // value the device has not, an option cut short, a second block.
        {"devctl-sim-state 1\nline 1\nlineState 99\n",
         "line 3: line state 99 is none the device has"},
        {"devctl-sim-state 1\nline 1\nrelay 13\n", "line 3: relay state 13 is none the device has"},
        {"devctl-sim-state 1\nline 1\nbattMode 2\n",
         "line 3: battery mode 2 is none the device has"},
        {"devctl-sim-state 1\nline 1\nlineState -1\n", "line 3: expected: lineState NUMBER"},
        {"devctl-sim-state 1\nline 1\ncalFlag 2\n", "line 3: expected: calFlag 0|1"},
        {"devctl-sim-state 1\nline 1\noption 9 01 00\n", "line 3: option 9 takes 8 bytes"},
        {"devctl-sim-state 1\nline 1\noption 7777 01\n",
         "line 3: option 7777 is none the device keeps"},
        {"devctl-sim-state 1\nline 1\noption -9 01\n",
         "line 3: expected: option CODE and hexadecimal values"},
        {"devctl-sim-state 1\nline 1\npage 256 0001\n",
         "line 3: expected: page CODE and hexadecimal values"},
        {"devctl-sim-state 1\nline 1\nmailbox 41 10000\n",
         "line 3: expected: mailbox CODE and 16-bit words"},
        {"devctl-sim-state 1\nline 1\nac 00 00 00 05 01\n",
         "line 3: the ac profile is cut short or too long (5 bytes)"},
        {"devctl-sim-state 1\nline 1\nbatteries 00 01 02 03\n",
         "line 3: the batteries record is cut short or too long (4 bytes)"},
        {"devctl-sim-state 1\nline 1\nrelay 1\nline 1\n",
         "line 4: extension 1 has a second block"},
        {"devctl-sim-state 1\nline 77\nlineState 99\n",
         "line 3: line state 99 is none the device has"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        WriteText(state, c.text);
        EXPECT_EQ(StartWith(nullptr, state.c_str()), "devctl stand-in: state file " + state + ": " +
                                                         c.why + "; no device can be reached\n");
        // Comes before the file is read back, so that a write caused by one of these device calls
        // would be noticed too.
        ExpectNoDevice();
        std::ifstream in(state);
        std::stringstream kept;
        kept << in.rdbuf();
        EXPECT_EQ(kept.str(), c.text) << "the file is left as it was";
    }
    std::remove(state.c_str());

    // A state of an extension the board no longer has is dropped; the rest
    // is taken.
    WriteText(state, "devctl-sim-state 1\nline 77\nrelay 1\nline 2\nlineState 8\n");
    // Nothing printed means the file was accepted. Dropping is not skipping: the last refused case
    // above has a block for the same extension 77, and its line state 99 still refuses the file.
    EXPECT_EQ(StartWith(nullptr, state.c_str()), "");
    // The 8 in the file is the disconnect state. It stands in the block after the dropped one, so
    // this shows that reading went on past extension 77.
    EXPECT_EQ(devstub::Settings(2).lineState, uint32_t(QX_LINE_DISCONNECT));
    std::remove(state.c_str());
}

}  // namespace
