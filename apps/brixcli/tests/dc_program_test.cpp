// The DC resistance and foreign DC voltage commands run unchanged in a
// private root against the simulated board: on a small table of lines the
// printed values are the line model's.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "brixcli_root.h"
#include "printed_field.h"

namespace {

class DcProgramTest : public ::testing::Test {
  protected:
    DcProgramTest() { unsetenv("DEVCTL_SIM_STATE"); }
    ~DcProgramTest() override { unsetenv("DEVCTL_SIM_SCENARIO"); }

    // Runs the command on extension 1 of a board whose line 1 has the model
    // words given (the series resistance of the default topology, 1010 ohm,
    // is always part of it).
    testroot::Result RunOn(const std::string &model, const std::vector<std::string> &args) {
        root_.WriteFile("/tmp/line.scn", "model 1 rseries 1010 " + model + "\n");
        setenv("DEVCTL_SIM_SCENARIO", "/tmp/line.scn", 1);
        return root_.Brixcli(args);
    }

    BrixcliRoot root_;
};

// A printed number (the value before its unit).
double Number(const std::string &out, const std::string &name) {
    const std::string text = Field(out, name);
    return text.empty() || !(isdigit(text[0]) || text[0] == '-') ? -1e30 : atof(text.c_str());
}

constexpr const char *kOpen = "QXTL_OPEN_CIRCUIT";
constexpr const char *kNotMeasured = "QXTL_IMPEDANCE_NOT_MEASURED";

TEST_F(DcProgramTest, ResistancesOfTheLineModel) {
    struct Case {
        const char *line;
        std::string model;
        std::vector<std::string> args;
        // Each expected field: a number (within 3 %) or a marker text.
        std::vector<std::pair<std::string, std::string>> want;
    } cases[] = {
        {"healthy",
         "",
         {"res", "1"},
         {{"rtg", kOpen}, {"rrg", kOpen}, {"rtr", kOpen}, {"rGnd", kNotMeasured}}},
        {"tip to ground",
         "rtg 20000",
         {"res", "1"},
         {{"rtg", "20000"}, {"rrg", kOpen}, {"rtr", kOpen}}},
        {"tip to ring",
         "rtr 15000",
         {"res", "1"},
         {{"rtg", kOpen}, {"rrg", kOpen}, {"rtr", "15000"}}},
        {"three elements at high gain",
         "rtg 400000 rrg 600000 rtr 500000",
         {"res", "1", "highz"},
         {{"rtg", "400000"}, {"rrg", "600000"}, {"rtr", "500000"}}},
        {"general measurement, reversed",
         "rtg 50000 rrg 80000 rtr 30000",
         {"resg", "1", "0", "0", "0", "QXTL_VOLTAGE_MODE_AUTO", "normalz", "0.1", "0.06",
          "QXTL_BATT_HIGH", "nofrgnvi", "nodiscrelay", "reverse", "nosensev"},
         {{"rtg", "50000"}, {"rrg", "80000"}, {"rtr", "30000"}, {"rrt", "30000"}}},
        // Tip and ring shorted: only their (open) common path to ground.
        {"tip-ring short",
         "rtr 50",
         {"res", "1"},
         {{"rtr", "50"}, {"rGnd", kOpen}, {"rtg", kNotMeasured}}},
        // The very low resistance measurement works 2 V around 0 V, within
        // the positive battery's headroom; the board's 1010 ohm series
        // resistance per lead limits its resolution for the lowest values.
        {"low-resistance short",
         "rtr 100 vbatp 24",
         {"reslow", "1", "noreverse", "nosensev", "nothermflt", "nocmsata", "nocmsatb", "diffsat",
          "norevsat", "notmeas", "notmeas", "0.1"},
         {{"rtr", "100"}, {"rGnd", kOpen}, {"outOfRange", "FALSE"}}},
        {"loop", "rtr 600", {"dcr", "1"}, {{"rLoop", "600"}, {"voltageSaturation", "FALSE"}}},
        {"off hook", "offhook 1 rloop 800", {"dcr", "1", "dflt", "cal"}, {{"rLoop", "800"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const testroot::Result r = RunOn(c.model, c.args);
        EXPECT_EQ(r.status, 0) << r.err << r.out;
        EXPECT_EQ(Field(r.out, "qxtlStatus"), "QXTL_STATUS_DONE") << r.out;
        for (const auto &[name, want] : c.want) {
            if (isdigit(want[0])) {
                const double v = atof(want.c_str());
                EXPECT_NEAR(Number(r.out, name), v, v * 0.03) << name << "\n" << r.out;
            } else {
                EXPECT_EQ(Field(r.out, name), want) << name << "\n" << r.out;
            }
        }
    }
}

TEST_F(DcProgramTest, ForeignDcVoltageOnALead) {
    struct Case {
        std::string model;
        std::vector<std::string> args;
        double vTip, vRing;
    } cases[] = {
        // Sources of 1 kohm: the sense paths (some megohms) load them by
        // less than the quantisation.
        {"vdct -20 rtg 1000", {"vdc", "1"}, -20.0, 0.0},
        {"vdcr 35 rrg 1000", {"vdc", "1", "noactivedr", "0.05"}, 0.0, 35.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        const testroot::Result r = RunOn(c.model, c.args);
        EXPECT_EQ(r.status, 0) << r.err << r.out;
        EXPECT_EQ(Field(r.out, "testPassed"), "TRUE") << r.out;
        // Quantisation of the voltage codes: 12.2 mV at 400 V full scale.
        EXPECT_NEAR(Number(r.out, "vTip"), c.vTip, 0.05) << r.out;
        EXPECT_NEAR(Number(r.out, "vRing"), c.vRing, 0.05) << r.out;
        EXPECT_NEAR(Number(r.out, "vDiff"), c.vTip - c.vRing, 0.1) << r.out;
    }
}

TEST_F(DcProgramTest, ReceiverOffHook) {
    const testroot::Result r = RunOn("offhook 1 rloop 600", {"roh", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    // A linear loop reads the same at 4 mA and 12 mA.
    EXPECT_EQ(Field(r.out, "receiverOffHook"), "FALSE") << r.out;
    EXPECT_EQ(Field(r.out, "rLoopOutOfRange"), "FALSE") << r.out;
}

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
