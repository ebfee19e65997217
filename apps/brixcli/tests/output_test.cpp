// Printers and the calibration and topology files.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "brixcli.h"
#include "fresh_program.h"
#include "in_child.h"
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

// The same value can be a marker for one printer and a plain number for another: kNotMeas gets a
// name from the resistance, voltage, current and G printers but comes out as -0.000000 from
// PrintCapacitance and PrintFloat. Capacitances are given in farads and printed in nF, so 4.7e-8
// becomes 47.000000.
TEST_F(OutputTest, ValuesAndMarkers) {
    const float kOpen = FromBits(QXTL_OPEN_CIRCUIT_BITS), kFault = FromBits(QXTL_HARD_FAULT_BITS),
                kNotMeas = FromBits(QXTL_NOT_MEASURED_BITS), kCapNa = FromBits(QXTL_CAP_NA_BITS);
    struct Case {
        // Lambdas without captures convert to this one signature, which lets printers with
        // different parameters share the table, each with its name and unit already filled in.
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
    // Of these two frequencies 0 reads as not measured, while -1 is printed as a number. A value
    // that the lookup table lacks, here 5, prints as Unknown(5).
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
    // For the two QX statuses PrintStatus takes the code from the error member of gResults, so it
    // must be filled first; 21 reads as QX_TEST_STATUS_ABORTED and 4 as QX_STATUS_MAILBOX_BUSY.
    gResults.area.error.errorCode = 21;
    gResults.area.error.thermalFaultDetected = 1;
    PrintStatus(QXTL_STATUS_ERROR_QX_TEST);
    // thermalFaultDetected is still 1 from the call before, yet no such line is expected after
    // qxStatus: the flag is shown with QXTL_STATUS_ERROR_QX_TEST and not with
    // QXTL_STATUS_ERROR_QX_GENERAL.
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
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is returned and used.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// A path that cannot be read gives an empty string, which the directory row of the write test
// relies on.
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
        // The filler shows whether the read touched the record: calibrated is 1 after a good file
        // and still 0x5a after a file of the wrong size.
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
    // With true the failure is told by the -1 alone; with false the same missing file also prints
    // a message.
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

// The write's failures are error tags with the path and the count of
// whole records written; a failed write leaves the old file whole.
TEST(Files, CalibrationWriteFailuresAreErrorTags) {
    struct Case {
        const char *what;
        std::string (*arrange)(const std::string &dir);  // the calibration path
        rlim_t sizeLimit;                                // on the file's size; 0 none
        bool asOtherUser;                                // in a shared directory
        std::string error;                               // the error tag, "@" the path; "" none
        const char *after;                               // the file's bytes then
    } cases[] = {
        {"written", [](const std::string &d) { return Write(d + "/005.cal", "old record"); }, 0,
         false, "", nullptr},
        {"a directory in the file's place",
         [](const std::string &d) {
             mkdir((d + "/005.cal").c_str(), 0755);
             return d + "/005.cal";
         },
         0, false, "Could not open cal file @ for writing.", ""},
        {"only part of the record fits",
         [](const std::string &d) { return Write(d + "/005.cal", "old record"); }, 20, false,
         "Error in writing @ -- numWritten=0", "old record"},
        // The record is written whole, but may not replace the file of
        // another user in a shared directory.
        {"the rename refused",
         [](const std::string &d) {
             // mkdir's mode is cut by the umask, so chmod sets the exact bits. The sticky bit of
             // 01777 lets a file in the directory be renamed or replaced only by its owner, the
             // directory's owner or root.
             mkdir((d + "/shared").c_str(), 0755);
             chmod((d + "/shared").c_str(), 01777);
             const std::string path = Write(d + "/shared/005.cal", "old record");
             // Anyone may write the old file itself, which leaves the directory's sticky bit as
             // the thing that refuses the replacement.
             chmod(path.c_str(), 0666);
             return path;
         },
         0, true, "Error in writing @ -- numWritten=1", "old record"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asOtherUser && geteuid() != 0) continue;  // no other user's file to refuse
        brixtest_support::FreshProgram program;
        // The other user must be able to pass through the program's directory to reach the shared
        // one.
        chmod(program.Dir().c_str(), 0755);
        const std::string path = c.arrange(program.Dir());
        gSettings.calSource = CalSourceKind::kPath;
        gSettings.calPath = path.c_str();
        memset(&gCalCoeffs, 7, sizeof gCalCoeffs);
        // The user change cannot be taken back, and the limit and signal setting apply to a whole
        // process, so they are made in a child and the test program keeps its own.
        const ChildResult r = InChild([&] {
            // The group goes first, because after setuid the process may no longer change it. If
            // either call fails the child prints nothing, and the comparison of its output fails.
            if (c.asOtherUser && (setgid(65534) != 0 || setuid(65534) != 0)) return;
            CliXOpenTag(&gOut, "BRIXCLI", nullptr);  // as start-up does
            rlimit limit;
            getrlimit(RLIMIT_FSIZE, &limit);
            const rlimit unlimited = limit;
            if (c.sizeLimit) {
                // Passing the file size limit raises SIGXFSZ, which ends the process by default;
                // when it is ignored, the write fails with an error that WriteCalFile can report.
                // With a limit of 20 no complete 84-byte record fits, hence numWritten=0.
                signal(SIGXFSZ, SIG_IGN);
                limit.rlim_cur = c.sizeLimit;
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            const int result = WriteCalFile();
            // The limit is lifted before printing so that it cannot cut the child's own output if
            // that goes to a file. Only the soft limit was lowered, so it may be raised again.
            setrlimit(RLIMIT_FSIZE, &unlimited);
            printf("%d\n%s", result, TakeOutput().c_str());
        });
        if (!c.error.empty()) {
            std::string error = c.error;
            error.replace(error.find('@'), 1, path);
            EXPECT_EQ(r.out, "-1\n  error:\n    " + error + "\n");
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(Read(path), c.after);
        } else {
            EXPECT_EQ(r.out, "0\n");
            EXPECT_EQ(r.err, "Calibration factors written to:  " + path + " \n");
            // The memset above filled the record with 7, so the new file must be that many bytes
            // of 7 with nothing left of the old text.
            EXPECT_EQ(Read(path), std::string(sizeof gCalCoeffs, '\7'));
        }
    }
}

TEST(Files, TopologyFileSizeAndVersion) {
    BrixTopology t;
    memset(&t, 0, sizeof t);
    t.rImt = 402;
    t.versionID = BRIX_TOPOLOGY_VERSION;
    std::string good(reinterpret_cast<const char *>(&t), sizeof t);
    std::string badVersion = good;
    // Byte 48 is the lowest byte of versionID on a little-endian machine: 0x35 with its last bit
    // flipped is 0x34, so 0x76313635 becomes 0x76313634.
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
