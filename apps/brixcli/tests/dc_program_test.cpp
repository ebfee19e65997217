// The DC resistance and foreign DC voltage commands run unchanged in a
// private root against the simulated board: argument errors open no line.
// (What they print for lines of the board: line_values_test.cpp.)
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "brixcli_root.h"

namespace {

class DcProgramTest : public ::testing::Test {
  protected:
    DcProgramTest() { unsetenv("DEVCTL_SIM_STATE"); }
    ~DcProgramTest() override { unsetenv("DEVCTL_SIM_SCENARIO"); }

    // Runs the command on extension 1 of a board whose line 1 has the model
    // words given.
    testroot::Result RunOn(const std::string &model, const std::vector<std::string> &args) {
        root_.WriteFile("/tmp/line.scn", model.empty() ? "" : "model 1 " + model + "\n");
        setenv("DEVCTL_SIM_SCENARIO", "/tmp/line.scn", 1);
        return root_.Brixcli(args);
    }

    BrixcliRoot root_;
};

TEST_F(DcProgramTest, ArgumentErrorsOpenNoLine) {
    struct Case {
        std::vector<std::string> args;
        std::string errStart;
        int status;
    } cases[] = {
        {{"dcr", "1", "0.0"}, "iTest must not be 0\n", 255},
        {{"dcr", "1", "cal"}, "  invalid iTest", 255},
        {{"res", "1", "high"}, "Invalid NORMALZ|HIGHZ 'high': ", 255},
        {{"vdc", "1", "dflt"}, "Invalid WOAUTODIS|INDISC|ACTIVEDR|NOACTIVEDR 'dflt': ", 255},
        // Eleven arguments: the missing senseV word is reported, not the usage.
        {{"resg", "1", "0", "0", "0", "QXTL_VOLTAGE_MODE_AUTO", "normalz", "0.1", "0.06",
          "QXTL_BATT_HIGH", "nofrgnvi", "nodiscrelay", "reverse"},
         "Invalid senseV '': ",
         255},
        // An open-circuit voltage is refused by the test itself.
        {{"reslow", "1", "noreverse", "sensev", "nothermflt", "nocmsata", "nocmsatb", "diffsat",
          "norevsat", "open", "notmeas", "0.1"},
         "",
         4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const testroot::Result r = RunOn("", c.args);
        EXPECT_EQ(r.status, c.status) << r.err << r.out;
        EXPECT_EQ(r.err.substr(0, c.errStart.size()), c.errStart);
        if (c.status == 255) {
            EXPECT_EQ(r.out, "");
        }
    }
}

}  // namespace
