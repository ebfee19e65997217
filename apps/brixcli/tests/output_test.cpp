// Printers and the calibration and topology files.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "brixcli.h"
#include "fresh_program.h"
#include "take_output.h"

namespace {

using namespace brixcli;

float FromBits(uint32_t bits) {
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

class OutputTest : public ::testing::Test {
  protected:
    brixtest_support::FreshProgram program_;
};

TEST_F(OutputTest, ValuesAndMarkers) {
    const float kOpen = FromBits(QXTL_OPEN_CIRCUIT_BITS), kFault = FromBits(QXTL_HARD_FAULT_BITS),
                kNotMeas = FromBits(QXTL_NOT_MEASURED_BITS), kCapNa = FromBits(QXTL_CAP_NA_BITS);
    struct Case {
        void (*print)(float);
        float value;
        const char *line;
    } cases[] = {
        {[](float v) { PrintResistance("r", v); }, 1.5e6f, "r = 1500000.000000 (Ohms)"},
        {[](float v) { PrintResistance("r", v); }, kOpen, "r = QXTL_OPEN_CIRCUIT"},
        {[](float v) { PrintResistance("r", v); }, kFault, "r = QXTL_HARD_FAULT"},
        {[](float v) { PrintResistance("r", v); }, kNotMeas, "r = QXTL_IMPEDANCE_NOT_MEASURED"},
        {[](float v) { PrintCapacitance("c", v); }, 4.7e-8f, "c = 47.000000 (nF)"},
        {[](float v) { PrintCapacitance("c", v); }, kCapNa, "c = QXTL_CAP_NA"},
        {[](float v) { PrintCapacitance("c", v); }, kNotMeas, "c = -0.000000 (nF)"},
        {[](float v) { PrintValueG("g", v, "S"); }, 2.5e-7f, "g = 2.5e-07 (S)"},
        {[](float v) { PrintValueG("g", v, "S"); }, kNotMeas, "g = NOT_MEASURED"},
        {[](float v) { PrintVoltage("v", v, "Vrms"); }, -48.5f, "v = -48.500000 (Vrms)"},
        {[](float v) { PrintVoltage("v", v, "V"); }, kNotMeas, "v = QXTL_VOLTAGE_NOT_MEASURED"},
        {[](float v) { PrintVoltage("v", v, "V"); }, kOpen, "v = QXTL_OPEN_CIRCUIT"},
        {[](float v) { PrintCurrent("i", v); }, 0.025f, "i = 0.025000 (A)"},
        {[](float v) { PrintCurrent("i", v); }, kNotMeas, "i = QXTL_CURRENT_NOT_MEASURED"},
        {[](float v) { PrintFloat("f", v); }, kNotMeas, "f = -0.000000"},
        {[](float v) { PrintFloat("f", v); }, kOpen, "f = QXTL_OPEN_CIRCUIT"},
    };
    for (const auto &c : cases) {
        c.print(c.value);
        EXPECT_EQ(TakeOutput(), std::string(" ") + c.line + "\n");
    }
    PrintFrequency("hz", -1);
    PrintFrequency("hz", 0);
    PrintLutValue("flag", QxBooleanTypeLut, 5);
    PrintLutValue("flag", QxBooleanTypeLut, 1);
    EXPECT_EQ(TakeOutput(),
              " hz = -1 (Hz)\n hz = QXTL_FREQ_NOT_MEASURED\n flag = Unknown(5)\n flag = TRUE\n");
}

TEST_F(OutputTest, StatusLines) {
    PrintStatus(12);
    PrintStatus(99);
    gResults.area.error.errorCode = 21;
    gResults.area.error.thermalFaultDetected = 1;
    PrintStatus(QXTL_STATUS_ERROR_QX_TEST);
    gResults.area.error.errorCode = 4;
    PrintStatus(QXTL_STATUS_ERROR_QX_GENERAL);
    EXPECT_EQ(TakeOutput(),
              " qxtlStatus = QXTL_STATUS_CAL_FACTORS_UNSUPPORTED\n"
              " qxtlStatus = Unknown(99)\n"
              " qxTestStatus = QX_TEST_STATUS_ABORTED\n"
              " thermalFaultDetected = TRUE\n"
              " qxStatus = QX_STATUS_MAILBOX_BUSY\n");
}

std::string Write(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(Files, CalibrationFileMustHoldExactlyOneRecord) {
    std::string record(sizeof(BrixCalCoeffs), '\0');
    record[0] = 2;
    record[1] = 1;
    struct {
        std::string bytes;
        bool ok;
        const char *message;  // after the path
    } cases[] = {
        {record, true, ""},
        {std::string(100, 'x'), false, ".  Size is 100, expected 84"},
        {std::string(), false, ".  Size is 0, expected 84"},
    };
    for (const auto &c : cases) {
        brixtest_support::FreshProgram program;
        std::string path = Write(program.Dir() + "/x.cal", c.bytes);
        gSettings.calSource = CalSourceKind::kPath;
        gSettings.calPath = path.c_str();
        memset(&gCalCoeffs, 0x5a, sizeof gCalCoeffs);
        EXPECT_EQ(ReadCalFile(false), c.ok ? 0 : -1);
        std::string out = TakeOutput();
        if (c.ok) {
            EXPECT_EQ(out, "");
            EXPECT_EQ(gCalCoeffs.calibrated, 1);
        } else {
            EXPECT_EQ(out, "  Invalid cal file " + path + c.message + "\n");
            EXPECT_EQ(gCalCoeffs.calibrated, 0x5a);  // left as it was
        }
    }
    brixtest_support::FreshProgram program;
    gSettings.calSource = CalSourceKind::kPath;
    gSettings.calPath = "/nonexistent/x.cal";
    EXPECT_EQ(ReadCalFile(true), -1);
    EXPECT_EQ(TakeOutput(), "");  // quiet
    EXPECT_EQ(ReadCalFile(false), -1);
    EXPECT_NE(TakeOutput().find("Could not open cal file /nonexistent/x.cal for reading."),
              std::string::npos);
    // A long path is reported whole.
    std::string longPath = "/nonexistent/" + std::string(2000, 'p') + ".cal";
    gSettings.calPath = longPath.c_str();
    EXPECT_EQ(ReadCalFile(false), -1);
    EXPECT_EQ(TakeOutput(), "  Could not open cal file " + longPath + " for reading.\n");
}

TEST_F(OutputTest, FailedCalibrationWriteLeavesTheOldFileWhole) {
    std::string path = Write(program_.Dir() + "/005.cal", "old record");
    gSettings.calSource = CalSourceKind::kPath;
    gSettings.calPath = path.c_str();
    // The temporary file cannot be made: nothing may touch the old file.
    ASSERT_EQ(mkdir((path + ".new").c_str(), 0755), 0);
    EXPECT_EQ(WriteCalFile(), -1);
    EXPECT_EQ(Read(path), "old record");
    EXPECT_NE(TakeOutput().find("Could not open cal file " + path + " for writing."),
              std::string::npos);
    ASSERT_EQ(rmdir((path + ".new").c_str()), 0);
    memset(&gCalCoeffs, 7, sizeof gCalCoeffs);
    EXPECT_EQ(WriteCalFile(), 0);
    EXPECT_EQ(Read(path), std::string(sizeof gCalCoeffs, '\7'));
    struct stat st;
    EXPECT_NE(stat((path + ".new").c_str(), &st), 0);
}

TEST(Files, TopologyFileSizeAndVersion) {
    BrixTopology t;
    memset(&t, 0, sizeof t);
    t.rImt = 402;
    t.versionID = BRIX_TOPOLOGY_VERSION;
    std::string good(reinterpret_cast<const char *>(&t), sizeof t);
    std::string badVersion = good;
    badVersion[48] ^= 1;
    struct {
        std::string bytes;
        std::string message;  // %s: the path
    } cases[] = {
        {good, ""},
        {good.substr(0, 83), "Invalid topology file %s.  Size is 83, expected 84"},
        {good + "x", "Invalid topology file %s.  Size is 85, expected 84"},
        {badVersion,
         "Error: Topology structure version ID 0x76313634 in %s. Expecting version 0x76313635"},
    };
    for (const auto &c : cases) {
        brixtest_support::FreshProgram program;
        std::string path = Write(program.Dir() + "/x.top", c.bytes);
        BrixTopology read;
        memset(&read, 0, sizeof read);
        EXPECT_EQ(ReadTopologyFile(&read, path.c_str()), c.message.empty() ? 0 : -1);
        std::string out = TakeOutput();
        if (c.message.empty()) {
            EXPECT_EQ(read.rImt, 402.0f);
            EXPECT_EQ(out, "");
        } else {
            std::string message = c.message;
            message.replace(message.find("%s"), 2, path);
            EXPECT_EQ(out, "  " + message + "\n");
        }
    }
}

}  // namespace
