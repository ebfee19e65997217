// The calibration commands run unchanged in a private root on the
// simulated board, whose settings a state file keeps between runs: cal
// measures the board's gains and offsets into the extension's calibration
// file, calread shows the file, applycal loads it into the device, and the
// DC voltages read closer to the line's values after it; a calibrated file
// given to a test on a device that is not calibrated is loaded first.
// (Aborts at every prompt of cal and applycal: abort_program_test.cpp.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "brixcli_root.h"
#include "printed_field.h"
#include "simulated_board.h"

namespace {

// The board's lead voltage paths off by gain and offset, and the line's
// foreign sources: -20 V on tip, 30 V on ring, behind 100 ohm against the
// sense paths (4.52 and 6.51 Mohm).
constexpr const char *kBoard =
    "model 1 gainva 1.05 offva 0.5 gainvb 0.97 offvb -0.3 gainia 1.04 offia 2e-5\n"
    "model 1 vdct -20 vdcr 30\n";
const double kTip = -20 * 4520220.0 / (100 + 4520220.0);
const double kRing = 30 * 6510417.0 / (100 + 6510417.0);

double Printed(const std::string &out, const std::string &name) {
    return std::strtod(Field(out, name).c_str(), nullptr);
}

// The lines of a printed record, from its results tag.
std::string RecordLines(const std::string &out) {
    const size_t at = out.find("  results:\n");
    return at == std::string::npos ? "" : out.substr(at);
}

class CalibrationProgramTest : public ::testing::Test {
  protected:
    testroot::Result Run(const std::vector<std::string> &args) const {
        return root_.Brixcli(args, board_.Options());
    }

    // The foreign DC voltages of tip and ring as vdc prints them.
    void Vdc(const std::vector<std::string> &args, double *tip, double *ring) const {
        const testroot::Result r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err << r.out;
        ASSERT_EQ(Field(r.out, "qxtlStatus"), "QXTL_STATUS_DONE") << r.out;
        *tip = Printed(r.out, "vTip");
        *ring = Printed(r.out, "vRing");
    }

    BrixcliRoot root_;
    SimulatedBoard board_{root_};
};

TEST_F(CalibrationProgramTest, CalibrationFileBringsTheReadingsToTheLine) {
    board_.SetUp(kBoard);
    double tip0, ring0;
    Vdc({"vdc", "1"}, &tip0, &ring0);
    // The board's paths as they are: 0.5 and 0.3 V off and more.
    EXPECT_GT(std::fabs(tip0 - kTip), 0.4);
    EXPECT_GT(std::fabs(ring0 - kRing), 0.4);

    const testroot::Result cal = Run({"cal", "1"});
    ASSERT_EQ(cal.status, 0) << cal.err << cal.out;
    EXPECT_EQ(cal.err, "Calibration factors written to:  /var/brixcli/001.cal \n");
    EXPECT_EQ(Field(cal.out, "qxtlStatus"), "QXTL_STATUS_DONE") << cal.out;
    EXPECT_EQ(Field(cal.out, "calibrated"), "TRUE");
    EXPECT_NEAR(Printed(cal.out, "gALin"), 1 / 1.05, 3e-4);
    EXPECT_NEAR(Printed(cal.out, "gBLin"), 1 / 0.97, 3e-4);
    EXPECT_NEAR(Printed(cal.out, "vASenseOffset"), 0.5 * 32768 / 400, 1);
    EXPECT_NEAR(Printed(cal.out, "vBSenseOffset"), -0.3 * 32768 / 400, 1);
    EXPECT_NEAR(Printed(cal.out, "gIA"), 1 / 1.04, 3e-4);
    EXPECT_EQ(root_.ReadFile("/var/brixcli/001.cal").size(), 84u);
    // The calibration leaves the device as it found it: not calibrated.
    EXPECT_FALSE(board_.Settings(1).calFlag);

    const testroot::Result read = Run({"calread", "/var/brixcli/001.cal"});
    ASSERT_EQ(read.status, 0) << read.err << read.out;
    const std::string title = "  Read Calibration Factors\n";
    EXPECT_EQ(read.out.substr(0, title.size()), title);
    EXPECT_EQ(RecordLines(read.out), RecordLines(cal.out));

    const testroot::Result apply = Run({"applycal", "1"});
    ASSERT_EQ(apply.status, 0) << apply.err << apply.out;
    EXPECT_EQ(Field(apply.out, "qxtlStatus"), "QXTL_STATUS_DONE") << apply.out;
    EXPECT_TRUE(board_.Settings(1).calFlag);
    double tip1, ring1;
    Vdc({"vdc", "1"}, &tip1, &ring1);
    // A code of each, and (1 - 1 / gain) of each path's offset.
    EXPECT_NEAR(tip1, kTip - 0.5 * (1 - 1 / 1.05), 0.013);
    EXPECT_NEAR(ring1, kRing + 0.3 * (1 - 1 / 0.97), 0.013);

    // A fresh device, not calibrated: the test given the calibrated file
    // loads it first, and reads the same.
    board_.SetUp(kBoard);
    double tip2, ring2;
    Vdc({"vdc", "-C", "1"}, &tip2, &ring2);
    EXPECT_TRUE(board_.Settings(1).calFlag);
    EXPECT_EQ(tip2, tip1);
    EXPECT_EQ(ring2, ring1);
}

}  // namespace
