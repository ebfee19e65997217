// evwatch run unchanged in a private root on the simulated board: the
// scenario's events drive it, the board's api and pbx commands are
// stand-ins that record their words, and the program ends when the event
// wait finds no more events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testroot.h"

namespace {

// Device 1 holds extensions 4 to 7 on channels 0 to 3; device 2 extension 8.
const char kBoard[] =
    "line 4 0 0 1 9\n"
    "line 5 0 1 1 9\n"
    "line 6 0 2 1 9\n"
    "line 7 0 3 1 9\n"
    "line 8 0 0 2 9\n";

class EvwatchTest : public ::testing::Test {
  protected:
    EvwatchTest() {
        root_.Install(BOARD_COMMAND_STAND_IN, "/qorm/api");
        root_.Install(BOARD_COMMAND_STAND_IN, "/qorm/pbx");
    }

    testroot::Result Evwatch(const std::string &events, const std::vector<std::string> &args,
                             const std::string &board = kBoard) {
        root_.WriteFile("/var/board.scn", board + events);
        testroot::RunOptions options;
        options.argv0 = "evwatch";
        options.env = {"DEVCTL_SIM_SCENARIO=/var/board.scn"};
        return root_.Run(EVWATCH_PROGRAM, args, options);
    }

    std::string BoardCommands() const { return root_.ReadFile("/tmp/board-commands"); }

    testroot::Root root_;
};

const char kEnd[] = "  KWrapGetEventBlocking() returned FALSE.\n";

// A hook event comes first and is passed over; then a sync fault on
// extension 7, a line of the device after the base extension, and one on
// the base extension 5 itself.
const char kTwoFaults[] =
    "event 5 1 1 0 50\n"
    "event 7 0 32 0 100\n"
    "event 5 0 32 0 200\n";

TEST_F(EvwatchTest, ResyncRecoversTheFaultedDeviceOnEachSyncFault) {
    const testroot::Result r = Evwatch(kTwoFaults, {"resync", "-I", "5", "DEV", "AC", "DC", "RING"});
    const std::string round =
        "  Suspending PBX operation for the affected channels...\n"
        "  Rebooting the affected Pelk...\n"
        "  Reinitializing the affected Pelk...\n"
        "  Resuming PBX operation for the affected channels...\n"
        "  Waiting for SYNC_FLT event (base extension = 5)...\n";
    EXPECT_EQ(r.out, "  Waiting for SYNC_FLT event (base extension = 5)...\n"
                     "  Got SYNC_FLT event on extension 7.\n" + round +
                     "  Got SYNC_FLT event on extension 5.\n" + round);
    EXPECT_EQ(r.err, kEnd);
    EXPECT_EQ(r.status, 255);
    // Extension 7's list holds the lines from its own entry on; extension
    // 5's its channel group 5, 6 and 7.
    EXPECT_EQ(BoardCommands(),
              "== pbx\nsuspend\n7\n"
              "== api\nbs\n-I\n7\n"
              "== api\nis\n7\nDEV\nAC\nDC\nRING\n"
              "== pbx\nreset\n7\n"
              "== pbx\nsuspend\n5\n6\n7\n"
              "== api\nbs\n-I\n5\n"
              "== api\nis\n5\nDEV\nAC\nDC\nRING\n"
              "== pbx\nreset\n5\n6\n7\n");
}

// Tagged: every board command gets -x after its verb; the boot image and
// the profile file pass on, and every word passes as it is, no shell
// between. Verbosity 2 shows each command line first.
TEST_F(EvwatchTest, ResyncPassesTheTaggedFormImageAndProfileFile) {
    root_.WriteFile("/var/prof.c", "");
    const testroot::Result r =
        Evwatch("event 6 0 32 0 10\n", {"resync", "-x", "-v", "2", "-f", "/var/prof.c", "6",
                                        "img.bin", "DEV", "AC", "DC", "RING", "$HOME;x"});
    EXPECT_EQ(r.out,
              "<EVWATCH>\n  Waiting for SYNC_FLT event (base extension = 6)...\n</EVWATCH>\n"
              "<EVWATCH>\n  Got SYNC_FLT event on extension 6.\n</EVWATCH>\n"
              "<EVWATCH>\n  Suspending PBX operation for the affected channels...\n</EVWATCH>\n"
              "<EVWATCH>\n  cmd=/qorm/pbx suspend -x 6 7\n</EVWATCH>\n"
              "<EVWATCH>\n  Rebooting the affected Pelk...\n</EVWATCH>\n"
              "<EVWATCH>\n  cmd=/qorm/api bs -x 6 img.bin\n</EVWATCH>\n"
              "<EVWATCH>\n  Reinitializing the affected Pelk...\n</EVWATCH>\n"
              "<EVWATCH>\n  cmd=/qorm/api is -x -f /var/prof.c 6 DEV AC DC RING $HOME;x\n</EVWATCH>\n"
              "<EVWATCH>\n  Resuming PBX operation for the affected channels...\n</EVWATCH>\n"
              "<EVWATCH>\n  cmd=/qorm/pbx reset -x 6 7\n</EVWATCH>\n"
              "<EVWATCH>\n  Waiting for SYNC_FLT event (base extension = 6)...\n</EVWATCH>\n");
    EXPECT_EQ(r.err, "<EVWATCH_ERROR>\n  KWrapGetEventBlocking() returned FALSE.\n</EVWATCH_ERROR>\n");
    EXPECT_EQ(BoardCommands(),
              "== pbx\nsuspend\n-x\n6\n7\n"
              "== api\nbs\n-x\n6\nimg.bin\n"
              "== api\nis\n-x\n-f\n/var/prof.c\n6\nDEV\nAC\nDC\nRING\n$HOME;x\n"
              "== pbx\nreset\n-x\n6\n7\n");
}

// Lines listed after the faulted one with lower channels join its group
// too; the list keeps the first eight.
TEST_F(EvwatchTest, ResyncSuspendsAtMostEightLines) {
    std::string board = "line 20 0 5 1 9\n";
    for (int i = 0; i < 10; ++i)
        board += "line " + std::to_string(21 + i) + " 0 " + std::to_string(i) + " 1 9\n";
    const testroot::Result r =
        Evwatch("event 20 0 32 0 10\n", {"resync", "-v", "0", "-I", "20", "D", "A", "C", "R"}, board);
    EXPECT_EQ(r.err, kEnd);
    const std::string group = "20\n21\n22\n23\n24\n25\n26\n27\n";
    EXPECT_EQ(BoardCommands(), "== pbx\nsuspend\n" + group + "== api\nbs\n-I\n20\n" +
                                   "== api\nis\n20\nD\nA\nC\nR\n== pbx\nreset\n" + group);
}

TEST_F(EvwatchTest, ScriptRunsTheCommandOnEachOfTheExtensionsEvents) {
    const char events[] =
        "event 5 1 1 0 100\n"   // off hook: the command runs
        "event 6 1 1 0 150\n"   // another extension's: only the waiting message again
        "event 5 1 2 0 170\n"   // on hook: passed over
        "event 5 1 1 0 200\n";  // off hook again
    const testroot::Result r =
        Evwatch(events, {"script", "5", "HOOK_OFF", "echo", "off", ">>/tmp/ran"});
    const std::string got =
        "  Got QX_LINE_EVID_HOOK_OFF event on extension 5.\n"
        "  Executing shell command...\n";
    const std::string waiting = "  Waiting for QX_LINE_EVID_HOOK_OFF event on extension 5...\n";
    EXPECT_EQ(r.out, waiting + got + waiting + waiting + got + waiting);
    EXPECT_EQ(r.err, kEnd);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(root_.ReadFile("/tmp/ran"), "off\noff\n");

    // One line a message with -k; verbosity 2 shows the command line with
    // its trailing blank.
    const testroot::Result k =
        Evwatch("event 5 1 1 0 100\n", {"script", "-k", "-v", "2", "5", "hook_off", "true"});
    EXPECT_EQ(k.out,
              "<EVWATCH> Waiting for QX_LINE_EVID_HOOK_OFF event on extension 5... </EVWATCH>\n"
              "<EVWATCH> Got QX_LINE_EVID_HOOK_OFF event on extension 5. </EVWATCH>\n"
              "<EVWATCH> Executing shell command... </EVWATCH>\n"
              "<EVWATCH> cmd=true  </EVWATCH>\n"
              "<EVWATCH> Waiting for QX_LINE_EVID_HOOK_OFF event on extension 5... </EVWATCH>\n");
    // Verbosity 0: errors only.
    const testroot::Result quiet =
        Evwatch("event 5 1 1 0 100\n", {"script", "-v", "0", "5", "HOOK_OFF", "true"});
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, kEnd);
}

// -h runs the help script for the command, before any other option's value
// is looked at, and watches nothing.
TEST_F(EvwatchTest, HelpRunsTheHelpScript) {
    root_.Install(BOARD_COMMAND_STAND_IN, "/qorm/clihelp/scripts/clihelp.tcl");
    const testroot::Result r = Evwatch("event 5 1 1 0 100\n", {"script", "-v", "7", "-h", "5"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(BoardCommands(), "== clihelp.tcl\nevwatch script [-hxkv] extn eventId command\n");
}

TEST_F(EvwatchTest, RefusesWhatItCannotWatch) {
    struct Refused {
        std::vector<std::string> args;
        std::string err;
        bool usage;  // the row's usage on standard output
    } cases[] = {
        {{"resync", "5", "DEV", "AC", "DC", "RING"},
         "  You must either include the bootImage argument or specify the -I option.\n", true},
        {{"resync", "-I", "5", "DEV", "AC", "DC"}, "", true},
        {{"script", "5", "HOOK_OFF"}, "", true},
        {{"resync", "-I", "99", "DEV", "AC", "DC", "RING"},
         "  Extension 99 not found in the qxapi driver.\n", false},
        {{"script", "70000", "HOOK_OFF", "true"},
         "  invalid extn '70000': must be 0 <= val <= 65535 (dec)\n", false},
        {{"script", "-v", "3", "5", "HOOK_OFF", "true"},
         "  invalid option -v (verbosity) value '3': must be 0 <= val <= 2 (dec)\n", false},
        {{"resync", "-f", "/var/none.c", "-I", "5", "DEV", "AC", "DC", "RING"}, "", false},
        {{"script", "5", "NO_SUCH_EVENT", "true"}, "", false},
        {{"script", "5", "HOOK_OFF", std::string(255, 'a')},
         "  The command line is longer than 255 characters.\n", false},
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
        const testroot::Result r = Evwatch("event 5 1 1 0 100\nevent 5 0 32 0 100\n", c.args);
        EXPECT_EQ(r.status, 255);
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        } else {
            EXPECT_NE(r.err + r.out, "");
        }
        EXPECT_EQ(r.out.find("Usage:") != std::string::npos, c.usage) << r.out;
        EXPECT_EQ(r.out.find("Waiting"), std::string::npos);
    }
    EXPECT_EQ(BoardCommands(), "");
    // A line of 255 characters with its blank is taken.
    const testroot::Result longest =
        Evwatch("", {"script", "5", "HOOK_OFF", std::string(254, 'a')});
    EXPECT_EQ(longest.err, kEnd);
}

}  // namespace
