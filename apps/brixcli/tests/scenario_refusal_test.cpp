// A scenario the simulated board refuses leaves no device to reach: every
// command that opens a line ends with the program's own error and exit
// status, and nothing of a result is printed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brixcli_root.h"

namespace {

TEST(ScenarioRefusal, EveryCommandEndsWithTheProgramsOwnError) {
    BrixcliRoot root;
    root.WriteFile("/var/dir/keep", "");
    const struct {
        const char *what;
        std::string scenario;  // written to /var/bad.scn; "" names a path
        const char *path;
        std::string why;
    } cases[] = {
        {"a file the root cannot see", "", "/var/nowhere.scn",
         "cannot read it: No such file or directory"},
        {"a directory", "", "/var/dir", "it is a directory"},
        {"a wrong line after good ones", "model 1 rtr 600\nlinestate 1 2\nmodel 1 rtg -5\n",
         "/var/bad.scn", "line 3: rtg must be 0 (none) or more ohms (not -5)"},
        {"a binary file",
         std::string("\x7f"
                     "ELF\x02\x01\x01\x00",
                     8),
         "/var/bad.scn", "line 1: unknown directive '\\x7fELF\\x02\\x01\\x01\\x00'"},
        {"an infinite value", "model 1 vdct -inf\n", "/var/bad.scn",
         "line 1: the value of 'vdct', '-inf', is not a finite number"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.scenario.empty()) root.WriteFile(c.path, c.scenario);
        testroot::RunOptions o;
        o.env = {std::string("DEVCTL_SIM_SCENARIO=") + c.path};
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"res", "1"}, {"loopbat", "-x", "1"}, {"vdc", "1"}}) {
            const testroot::Result r = root.Brixcli(args, o);
            EXPECT_EQ(r.status, 255) << args[0];
            EXPECT_EQ(r.out, "") << args[0];
            EXPECT_EQ(r.err, std::string("devctl stand-in: scenario ") + c.path + ": " + c.why +
                                 "; no device can be reached\n"
                                 "  unable to access qxapi driver\n")
                << args[0];
        }
    }
}

}  // namespace
