// The launcher keeps a program's fixed paths inside the test's own tree and
// passes the standard streams, argv[0], the working directory and the exit
// status through unchanged.
#include "testroot.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

const testroot::RunOptions kHostShell = [] {
    testroot::RunOptions o;
    o.target = false;
    return o;
}();

TEST(TestRoot, FixedPathsLandInThePrivateTree) {
    testroot::Root root;
    root.WriteFile("/qorm/in.txt", "seed");
    auto r = root.Run("/bin/bash",
                      {"-c",
                       "mkdir -p /var/brixcli && cat /qorm/in.txt > /var/brixcli/probe.$$ "
                       "&& echo $$ && ls /var/brixcli"},
                      kHostShell);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string pid = r.out.substr(0, r.out.find('\n'));
    EXPECT_EQ(root.ReadFile("/var/brixcli/probe." + pid), "seed");
    // The machine's own /var never sees it.
    FILE *real = fopen(("/var/brixcli/probe." + pid).c_str(), "r");
    EXPECT_EQ(real, nullptr);
    if (real) fclose(real);
}

TEST(TestRoot, StreamsArgv0CwdStatusAndInstalls) {
    testroot::Root root;
    root.WriteFile("/qorm/dir/x", "");
    root.Install(__FILE__, "/qorm/copied/test.cpp");
    testroot::RunOptions o = kHostShell;
    o.argv0 = "QXTL_TID_ROH";
    o.cwd = "/qorm/dir";
    o.input = "typed";
    // A variable given for the run replaces the test's own.
    setenv("TESTROOT_PROBE", "outer", 1);
    o.env = {"TESTROOT_PROBE=inner"};
    auto r = root.Run("/bin/bash",
                      {"-c",
                       "echo \"$0 $(pwd) $(cat) $TESTROOT_PROBE\"; echo oops >&2; "
                       "test -s /qorm/copied/test.cpp && exit 7"},
                      o);
    unsetenv("TESTROOT_PROBE");
    EXPECT_EQ(r.out, "QXTL_TID_ROH /qorm/dir typed inner\n");
    EXPECT_EQ(r.err, "oops\n");
    EXPECT_EQ(r.status, 7);
}

// The launcher itself: its refusals end the run with 125 and one message
// before the program starts, and an install replaces what stood at its
// destination (a link of an earlier run) instead of writing through it.
TEST(TestRoot, LauncherRefusesWhatWouldReachTheMachinesOwnTree) {
    const std::string launcher = testroot::Launcher();
    testroot::Root root;
    const std::string dir = root.HostPath("");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--root", dir, "--install", __FILE__ "=/usr/x", "--", "/bin/true"},
         "testroot: --install destination /usr/x is not under /var, /qorm or /tmp\n"},
        {{"--root", dir, "--install", __FILE__ "=/var/../etc/x", "--", "/bin/true"},
         "testroot: --install destination /var/../etc/x is not under /var, /qorm or /tmp\n"},
        {{"--root", dir, "--bind", "/usr", "--", "/bin/true"},
         "testroot: --bind path /usr is not under /var, /qorm or /tmp\n"},
        {{"--root", dir, "--", "/no/such/program"},
         "testroot: cannot run /no/such/program: No such file or directory\n"},
        {{"--root", dir, "--cwd", "/var/none", "--", "/bin/true"},
         "testroot: cannot change to /var/none: No such file or directory\n"},
        {{"--root", dir, "--colour", "--", "/bin/true"}, "testroot: unknown option --colour\n"},
        {{"--", "/bin/true"}, "testroot: --root DIR -- PROGRAM needed\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 1] + " " + c.args[c.args.size() > 2 ? 2 : 0]);
        const testroot::Result r = testroot::RunHost(launcher, c.args);
        EXPECT_EQ(r.status, 125);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }

    // A link planted where an install goes is replaced, its target kept.
    const std::string target = dir + "/outside";
    {
        FILE *f = fopen(target.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs("untouched", f);
        fclose(f);
    }
    root.WriteFile("/qorm/dir/x", "");
    ASSERT_EQ(symlink(target.c_str(), root.HostPath("/qorm/copied").c_str()), 0);
    root.Install(__FILE__, "/qorm/copied");
    EXPECT_EQ(root.Run("/bin/true", {}, kHostShell).status, 0);
    EXPECT_EQ(root.ReadFile("/outside"), "untouched");
    EXPECT_NE(root.ReadFile("/qorm/copied").find("LauncherRefuses"), std::string::npos);
}

// Runs that share one root at the same time each build it and install
// their files there without stepping on another's: every file is replaced
// whole in one step, and a link another run made first is taken.
TEST(TestRoot, RunsSharingARootAtOnceDoNotCollide) {
    testroot::Root files;
    for (int i = 0; i < 100; ++i) files.WriteFile("/var/src/f" + std::to_string(i), "file");
    const std::string src = files.HostPath("/var/src");
    for (int round = 0; round < 2; ++round) {
        const std::string shared = files.HostPath("/var/shared" + std::to_string(round));
        std::vector<testroot::Result> results(16);
        std::vector<std::thread> runs;
        for (auto &r : results)
            runs.emplace_back([&] {
                r = testroot::RunHost(testroot::Launcher(),
                                      {"--root", shared, "--install", src + "=/qorm/inst", "--",
                                       "/bin/true"});
            });
        for (auto &t : runs) t.join();
        for (const auto &r : results) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
        }
        // Listed by the machine's own ls: a 32-bit build's readdir may not
        // read this machine's directories.
        const testroot::Result listed = testroot::RunHost("/bin/ls", {"-A", shared + "/qorm/inst"});
        size_t names = 0;
        for (char c : listed.out) names += c == '\n';
        EXPECT_EQ(names, 100u) << "the files, nothing left half made\n" << listed.out;
    }
}

TEST(TestRoot, SignalReachesTheProgramWhileItRuns) {
    testroot::Root root;
    auto run = root.Start("/bin/bash",
                          {"-c",
                           "trap 'echo caught; exit 9' TERM; echo ready; "
                           "while :; do sleep 0.05; done"},
                          kHostShell);
    ASSERT_TRUE(run.WaitForOutput("ready\n", 10000));
    run.Signal(SIGTERM);
    auto r = run.Finish();
    EXPECT_EQ(r.out, "ready\ncaught\n");
    EXPECT_EQ(r.status, 9);
}

}  // namespace
