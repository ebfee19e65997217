// The launcher keeps a program's fixed paths inside the test's own tree and
// passes the standard streams, argv[0], the working directory and the exit
// status through unchanged.
#include "testroot.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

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
