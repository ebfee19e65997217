// The installed tree as the board's root file system holds it: each program
// run from the staging directory, with nothing on its library path but the
// installed library directory and the build's stand-ins of the outside
// components, and its data from the staged /qorm, prints what the build's
// own program prints. The installed programs carry no run path, so a
// library or data file missing from the installed tree fails the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testroot.h"

namespace {

const std::string kStage = STAGE_DIR;

const std::string kTones =
    " const QxProfileDataType DTMF_EIGHT[] = { 0x00, 0x02, 0x00, 0x06, 0x1B, "
    "0x44, 0x00, 0x00, 0x2A, 0xC1 };\n";

// The output with the elapsed time, which is the machine's, left out.
std::string WithoutElapsedTime(std::string out) {
    const std::string field = "elapseTime = ";
    for (size_t at = out.find(field); at != std::string::npos; at = out.find(field, at + 1)) {
        const size_t digits = at + field.size();
        out.replace(digits, out.find_first_not_of("0123456789", digits) - digits, "N");
    }
    return out;
}

struct Program {
    const char *name;       // its name on the board, as argv[0]
    const char *built;      // the build's program
    const char *installed;  // its place in the installed tree
};

const Program kBrixcli{"brixcli", BRIXCLI_PROGRAM, "/usr/bin/brixcli"};
const Program kArnocli{"arnocli", ARNOCLI_PROGRAM, "/usr/bin/arnocli"};
const Program kSetpick{"setpick", SETPICK_PROGRAM, "/qorm/setpick"};
const Program kMid{"mid", MID_PROGRAM, "/usr/bin/mid"};
const Program kEvwatch{"evwatch", EVWATCH_PROGRAM, "/usr/bin/evwatch"};

struct Case {
    const char *what;
    const Program &program;
    std::vector<std::string> args;
    std::string input;
};

// A root with the build's data and setpick, or the staged tree's.
testroot::Result RunCase(const Case &c, bool installed) {
    testroot::Root root;
    root.WriteFile("/var/tones.c", kTones);
    testroot::RunOptions options;
    options.argv0 = c.program.name;
    options.input = c.input;
    options.env = {"DEVCTL_SIM_STATE=/var/board.state"};
    if (installed) {
        root.Install(kStage + "/qorm", "/qorm");
        // setpick is started by its fixed path; where the build's programs
        // run through an emulator, by a script that runs the staged one.
        root.InstallProgram(kStage + kSetpick.installed, kSetpick.installed);
        options.env.push_back("LD_LIBRARY_PATH=" + kStage + "/usr/lib:" + STAND_IN_LIBRARY_PATH);
        return root.Run(kStage + c.program.installed, c.args, options);
    }
    root.Install(BRIXCLI_TOPOLOGY_DIR, "/qorm/qxdemo/topologies/defaults/brixcli");
    root.InstallProgram(kSetpick.built, kSetpick.installed);
    return root.Run(c.program.built, c.args, options);
}

TEST(InstalledTree, ProgramsRunAsTheBuildsOwn) {
    const Case cases[] = {
        // The default topology from /qorm, the test library, the device API.
        {"brixcli test", kBrixcli, {"loopbat", "1"}, ""},
        // A marker the profile file lacks: the profiles listed through the
        // installed /qorm/setpick.
        {"brixcli profile list",
         kBrixcli,
         {"dialst", "-f", "/var/tones.c", "1", "50", "10", "DTMF_NINE", "9"},
         ""},
        // The Arno test library, with the register write of tdmlib.
        {"arnocli test", kArnocli, {"loopbat", "9"}, ""},
        {"arnocli profile list",
         kArnocli,
         {"arbtone", "-f", "/var/tones.c", "9", "NULL", "DTMF_NINE"},
         ""},
        {"setpick listing", kSetpick, {"-f", "c"}, kTones},
        {"mid usage", kMid, {}, ""},
        {"evwatch usage", kEvwatch, {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const testroot::Result built = RunCase(c, false);
        const testroot::Result installed = RunCase(c, true);
        EXPECT_EQ(WithoutElapsedTime(installed.out), WithoutElapsedTime(built.out));
        EXPECT_EQ(installed.err, built.err);
        EXPECT_EQ(installed.status, built.status);
        EXPECT_NE(built.out + built.err, "");
    }
}

}  // namespace
