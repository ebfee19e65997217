// The main job as a newcomer uses it: it exits with the program's status,
// takes a scenario, and with a root kept between runs the next command
// finds what the last one left (files and the board's settings).
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <string>
#include <thread>
#include <vector>

#include "testroot.h"

namespace {

class MainJobTest : public ::testing::Test {
  protected:
    // The job's temporary roots go to a directory of the test's own, so
    // that it can see they are gone.
    MainJobTest() {
        options_.env = {"TMPDIR=" + work_.HostPath("/tmp")};
        work_.WriteFile("/tmp/.keep", "");
    }

    testroot::Result Job(const std::vector<std::string> &options,
                         const std::vector<std::string> &command) {
        std::vector<std::string> args = options;
        args.push_back(BUILD_DIR);
        args.insert(args.end(), command.begin(), command.end());
        return testroot::RunHost(MAIN_JOB, args, options_);
    }

    // Names in the test's temporary directory but its own marker.
    std::vector<std::string> LeftInTmp() const {
        std::vector<std::string> names;
        DIR *d = opendir(work_.HostPath("/tmp").c_str());
        while (const dirent *e = d ? readdir(d) : nullptr) {
            const std::string n = e->d_name;
            if (n != "." && n != ".." && n != ".keep") names.push_back(n);
        }
        if (d) closedir(d);
        return names;
    }

    testroot::Root work_;  // a tree for the test's files (not a root of the job)
    testroot::RunOptions options_;
};

TEST_F(MainJobTest, ExitsWithTheProgramsStatus) {
    work_.WriteFile("/var/bad.scn", "model 1 rtr -1\n");
    const struct {
        std::vector<std::string> options, command;
        int status;
        std::string outStart, errStart;
    } cases[] = {
        {{}, {}, 0, "$ brixcli loopbat 1\n  Read Loop and Battery Conditions\n", ""},
        {{}, {"dcr", "1", "0.0"}, 255, "$ brixcli dcr 1 0.0\n", "iTest must not be 0\n"},
        // A test that ends otherwise than done exits with its status.
        {{},
         {"reslow", "1", "noreverse", "sensev", "nothermflt", "nocmsata", "nocmsatb", "diffsat",
          "norevsat", "open", "notmeas", "0.1"},
         4,
         "$ brixcli reslow",
         ""},
        {{"--scenario", work_.HostPath("/var/bad.scn")},
         {"res", "1"},
         255,
         "$ brixcli res 1\n",
         "devctl stand-in: scenario " + work_.HostPath("/var/bad.scn") +
             ": line 1: rtr must be 0 (none) or more ohms (not -1)"},
        {{"--scenario", work_.HostPath("/var/none.scn")},
         {"res", "1"},
         125,
         "",
         "main-job.sh: cannot read the scenario file " + work_.HostPath("/var/none.scn") + "\n"},
        // The help script stand-in answers -h.
        {{}, {"res", "-h", "1"}, 0, "$ brixcli res -h 1\nhelp (1): brixcli res ", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command.empty() ? "default" : c.command[0]);
        const testroot::Result r = Job(c.options, c.command);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(r.out.substr(0, c.outStart.size()), c.outStart) << r.out;
        EXPECT_EQ(r.err.substr(0, c.errStart.size()), c.errStart) << r.err;
        EXPECT_EQ(LeftInTmp(), std::vector<std::string>{}) << "the temporary root is removed";
    }
}

TEST_F(MainJobTest, ARootKeptBetweenRunsKeepsFilesAndTheBoard) {
    const std::vector<std::string> root = {"--root", work_.HostPath("/var/root")};
    // A topology written by one run is read by the next: one without the
    // board's 1010 ohm of series resistance per lead, which a resistance
    // to ground then reads on top of its own.
    testroot::Result r =
        Job(root,
            {"topset", "/var/my.top", "4020",  "1620000", "3240000", "3240000", "2.2e-9", "2.2e-9",
             "1000",   "50",          "10000", "1e-8",    "1e-7",    "1.5e-7",  "0",      "0",
             "0",      "0",           "1e-12", "1e-12",   "0",       "0"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    work_.WriteFile("/var/line.scn", "model 1 rtg 20000\n");
    r = Job({"--root", work_.HostPath("/var/root"), "--scenario", work_.HostPath("/var/line.scn")},
            {"res", "-T", "/var/my.top", "1"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("    rtg = 210"), std::string::npos) << r.out;
    EXPECT_TRUE(work_.Exists("/var/root/var/my.top"));

    // The open-circuit voltage test leaves the line disconnected, and the
    // next run finds it so: the loop conditions report only the voltage.
    ASSERT_EQ(Job(root, {"vdc", "1"}).status, 0);
    r = Job(root, {"loopbat", "1"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("    ilg = QXTL_CURRENT_NOT_MEASURED\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("    vsab = 0.000000 (V)\n"), std::string::npos) << r.out;

    // A fresh root starts from a fresh board.
    r = Job({}, {"loopbat", "1"});
    EXPECT_NE(r.out.find("    vsab = QXTL_VOLTAGE_NOT_MEASURED\n"), std::string::npos) << r.out;
}

// make run as a user types it: a scenario named by a path relative to
// where the user stands, given to make -C of the checkout, its name with a
// quote and blanks in it; and a kept root named the same way.
TEST_F(MainJobTest, MakeRunTakesAnyScenarioNameFromWhereTheUserStands) {
    work_.WriteFile("/var/here/it's a line.scn", "model 1 rtg 20000\n");
    const std::string here = work_.HostPath("/var/here");
    const testroot::Result r = testroot::RunHost(
        "/bin/sh",
        {"-c",
         "cd \"$1\" && exec make -s --no-print-directory -C \"$2\" run HOST=\"$3\" "
         "SCENARIO=\"$4\" ROOT=kept ARGS='res 1'",
         "sh", here, SOURCE_DIR, BUILD_DIR, "it's a line.scn"},
        options_);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("    rtg = 1998"), std::string::npos) << r.out << r.err;
    EXPECT_TRUE(work_.Exists("/var/here/kept/var/devctl-sim/board.state"));
}

// A signal to the job itself (not to its program) goes on to the program:
// its abort gives the line back and ends the job with its status, and only
// then does the temporary root go.
TEST_F(MainJobTest, ASignalToTheJobAbortsTheProgramBeforeTheRootGoes) {
    for (const int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        std::vector<std::string> args = {BUILD_DIR, "dialbrk", "1", "INWARD", "2"};
        testroot::Running run = testroot::StartHost(MAIN_JOB, args, options_);
        ASSERT_TRUE(run.WaitForOutput("$ brixcli dialbrk 1 INWARD 2\n", 20000));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        run.SignalFirst(sig);
        const std::string abort = "Aborting test (signal " + std::to_string(sig) +
                                  ")...\n  Test Aborted\n  qxtlStatus = QXTL_STATUS_ABORTED\n";
        ASSERT_TRUE(run.WaitForOutput(abort, 10000));
        const testroot::Result r = run.Finish();
        EXPECT_EQ(r.status, sig);
        EXPECT_EQ(r.out, "$ brixcli dialbrk 1 INWARD 2\n" + abort);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(LeftInTmp(), std::vector<std::string>{}) << "the temporary root is removed";
    }
}

}  // namespace
