// The extended group test's decision tree on the simulated board, the
// program run unchanged in a private root: the paths that the lines of the
// scenario table do not take, each shown by what the test prints.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "brixcli_root.h"
#include "printed_field.h"

namespace {

struct Want {
    const char *field;
    const char *text;  // nullptr: a number within tolerance of value
    double value = 0, tolerance = 0;
};

struct TreeCase {
    const char *why;
    const char *board;
    std::vector<Want> want;
};

const TreeCase kTreeCases[] = {
    // 20 uF on tip: the capacitance at 30 Hz is beyond the high gain's
    // range, above 10 uF; repeated at 10 Hz, where the susceptance runs
    // too: b = 2 pi 10 Hz x 20 uF.
    {"a large capacitance is measured again at 10 Hz",
     "model 1 ctg 20e-6\n",
     {{"freq", "10 (Hz)"},
      {"ctg", nullptr, 20000, 200},
      {"btg", nullptr, 1.2566e-3, 1.3e-5},
      {"fltMask1", "0x0000"}}},
    // A thermal fault in the general resistance measurement's first step
    // (the fourth general step: the foreign DC block's discharge and the
    // foreign AC block's three frequency captures come first): the very
    // low resistance test measures the loop, and the tree ends.
    {"a thermal fault in the general resistance hands over to the very low resistance",
     "model 1 rtr 100 vbatp 24\nfault thermal 29 4\n",
     {{"rtr", nullptr, 100, 2},
      {"ctg", "QXTL_CAP_NA"},
      {"gtg", "NOT_MEASURED"},
      {"fltMask1", "0x0010"},
      {"fltMaskStr", "QXTL_EXT_GRT_EXCESS_LOW_RES"}}},
    // 100 ohm saturates the high gain's currents: measured again at normal
    // gain; its leakage is far below the capacitances' reactance at 30 Hz
    // and at 300 Hz, so the accuracy stays degraded and the tree ends.
    {"a loop that saturates the high gain",
     "model 1 rtr 100\n",
     {{"rtr", nullptr, 100, 1},
      {"rrt", nullptr, 100, 1},
      {"freq", "300 (Hz)"},
      {"gtr", "NOT_MEASURED"},
      {"fltMask1", "0x0080"}}},
};

TEST(GroupProgram, ExtendedGroupTreePaths) {
    BrixcliRoot root;
    testroot::RunOptions o;
    o.env = {"DEVCTL_SIM_SCENARIO=/var/line.scn"};
    for (const TreeCase &c : kTreeCases) {
        SCOPED_TRACE(c.why);
        root.WriteFile("/var/line.scn", c.board);
        const testroot::Result r =
            root.Brixcli({"extgroup", "1", "woautodis", "0.1", "10", "10", "30", "0.1"}, o);
        ASSERT_EQ(r.status, 0) << r.err << r.out;
        EXPECT_EQ(Field(r.out, "qxtlStatus"), "QXTL_STATUS_DONE") << r.out;
        for (const Want &w : c.want) {
            if (w.text != nullptr) {
                EXPECT_EQ(Field(r.out, w.field), w.text) << w.field << "\n" << r.out;
            } else {
                EXPECT_NEAR(std::strtod(Field(r.out, w.field).c_str(), nullptr), w.value,
                            w.tolerance)
                    << w.field << "\n"
                    << r.out;
            }
        }
    }
}

// The fast group test's dump: its ringer detection's capture, 4224 lines
// of one sample each, in the file -F names (its directory made).
TEST(GroupProgram, FastGroupDumpsTheCaptureOneSampleALine) {
    BrixcliRoot root;
    testroot::RunOptions o;
    o.env = {"DEVCTL_SIM_SCENARIO=/var/line.scn"};
    root.WriteFile("/var/line.scn", "model 1 ren 1\n");
    const testroot::Result r = root.Brixcli(
        {"fastgroup", "-F", "/var/dumps/fg.txt", "1", "woautodis", "0.1", "10", "10", "30", "0.1"},
        o);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(Field(r.out, "qxtlStatus"), "QXTL_STATUS_DONE") << r.out;
    const std::string dump = root.ReadFile("/var/dumps/fg.txt");
    size_t lines = 0, nonZero = 0;
    for (size_t i = 0; i < dump.size();) {
        const size_t end = dump.find('\n', i);
        ASSERT_NE(end, std::string::npos) << "a line without its end";
        const std::string line = dump.substr(i, end - i);
        ASSERT_FALSE(line.empty());
        if (std::strtol(line.c_str(), nullptr, 10) != 0) ++nonZero;
        ++lines;
        i = end + 1;
    }
    EXPECT_EQ(lines, 4224u);
    EXPECT_GT(nonZero, 0u) << "the ramp's current is in the capture";
}

}  // namespace
