// The calibration commands cal and applycal against the test stand-in: the
// words into the input record and the calibration file they name, the
// record handed to the test, the printout of the record and the file
// written, and the ways they end without a test or without writing.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "brixcli.h"
#include "command_cases.h"
#include "fake_engine.h"
#include "fresh_program.h"
#include "take_output.h"

namespace {

using namespace brixcli;
using brixtest_support::Bytes;

BrixCalCoeffs Record(uint8_t calibrated, float gALin) {
    BrixCalCoeffs c;
    memset(&c, 0, sizeof c);
    c.calFactorsVersion = 2;
    c.calibrated = calibrated;
    c.gALin = gALin;
    c.gBLin = c.gIA = c.gIB = c.gVTip = c.gVRing = c.gImt = 1.0f;
    c.vTipOffset = -7;
    c.rTip = 4520000.0f;
    return c;
}

std::string FileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteRecord(const std::string &path, const BrixCalCoeffs &c) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(&c), sizeof c);
}

// The calibration printout of a record, as the commands print it.
std::string Printout(const BrixCalCoeffs &c) {
    CliXOpenTag(&gOut, "BRIXCLI", nullptr);
    PrintCalCoeffs(c);
    CliXCloseTag(&gOut, "BRIXCLI");
    return TakeOutput();
}

const std::string kDone = "  elapseTime = # ms\n  qxtlStatus = QXTL_STATUS_DONE\n";

TEST(CalCommands, CalibrationWritesTheNewRecordToTheFileNamed) {
    brixtest_support::FreshProgram program;
    const std::string file = program.Dir() + "/5.cal";
    static BrixCalCoeffs made = Record(1, 1.02f);
    const BrixCalCoeffs *pointer = &made;
    fake::TheEngine().results = Bytes(pointer);
    fake::TheEngine().runStatus = QXTL_STATUS_DONE;
    const std::string printout = Printout(made);
    EXPECT_EQ(program.Command({"cal", "1", file}), 0);
    EXPECT_EQ(fake::TheEngine().testId, uint32_t(QXTL_TID_CALIBRATE));
    // The full calibration: mode 0, the program's record lent as it is.
    EXPECT_EQ(InputAs<QxtlCalibrationInputType>().mode, QXTL_CAL_MODE_FULL);
    EXPECT_EQ(fake::TheEngine().calibration, &gCalCoeffs);
    EXPECT_EQ(program.SteadyOutput(), "  Calibration\n" + kDone + printout);
    EXPECT_EQ(FileBytes(file), std::string(reinterpret_cast<const char *>(&made), sizeof made));
}

// The EMI calibration starts from the stored record when there is one; when
// there is none, from a record marked not calibrated.
TEST(CalCommands, EmiModeStartsFromTheStoredRecord) {
    for (bool stored : {true, false}) {
        SCOPED_TRACE(stored);
        brixtest_support::FreshProgram program;
        const std::string file = program.Dir() + "/emi.cal";
        if (stored) WriteRecord(file, Record(1, 1.5f));
        uint8_t lentCalibrated = 99;
        float lentGain = 0;
        fake::TheEngine().onRun = [&] {
            lentCalibrated = gCalCoeffs.calibrated;
            lentGain = gCalCoeffs.gALin;
        };
        fake::TheEngine().runStatus = QXTL_STATUS_TEST_NOT_SUPPORTED;
        EXPECT_EQ(program.Command({"cal", "1", file, "emi", "INTERNAL"}),
                  QXTL_STATUS_TEST_NOT_SUPPORTED);
        EXPECT_EQ(InputAs<QxtlCalibrationInputType>().mode, QXTL_CAL_MODE_EMI);
        EXPECT_EQ(lentCalibrated, stored ? 1 : 0);
        if (stored) {
            EXPECT_EQ(lentGain, 1.5f);
        }
        // The quiet read adds no error; the test's status ends the command.
        EXPECT_EQ(program.SteadyOutput(),
                  "  Calibration\n  elapseTime = # ms\n"
                  "  qxtlStatus = QXTL_STATUS_TEST_NOT_SUPPORTED\n");
    }
}

TEST(CalCommands, FailedCalibrationLeavesTheFileUntouched) {
    brixtest_support::FreshProgram program;
    const std::string file = program.Dir() + "/old.cal";
    WriteRecord(file, Record(1, 1.25f));
    const std::string before = FileBytes(file);
    fake::TheEngine().runStatus = QXTL_STATUS_ERROR_MATH;
    EXPECT_EQ(program.Command({"cal", "1", file}), QXTL_STATUS_ERROR_MATH);
    EXPECT_EQ(FileBytes(file), before);
}

TEST(CalCommands, ApplyingLoadsTheStoredRecordIntoTheTest) {
    brixtest_support::FreshProgram program;
    const std::string file = program.Dir() + "/a.cal";
    const BrixCalCoeffs stored = Record(1, 0.98f);
    WriteRecord(file, stored);
    float lent = 0;
    fake::TheEngine().onRun = [&] { lent = gCalCoeffs.gALin; };
    fake::TheEngine().runStatus = QXTL_STATUS_DONE;
    const std::string printout = Printout(stored);
    EXPECT_EQ(program.Command({"applycal", "1", file, "apply"}), 0);
    EXPECT_EQ(fake::TheEngine().testId, uint32_t(QXTL_TID_APPLY_CALIBRATION));
    EXPECT_EQ(fake::TheEngine().calibration, &gCalCoeffs);
    EXPECT_EQ(lent, 0.98f);
    EXPECT_EQ(program.SteadyOutput(), "  Apply Calibration\n" + kDone + printout);
    EXPECT_EQ(FileBytes(file), std::string(reinterpret_cast<const char *>(&stored), sizeof stored));
}

// A record that is not calibrated is not lent: the test refuses to run,
// the command ends with its status and the file stays as it was.
TEST(CalCommands, ApplyingAnUncalibratedRecordEndsWithTheTestsRefusal) {
    brixtest_support::FreshProgram program;
    const std::string file = program.Dir() + "/u.cal";
    WriteRecord(file, Record(0, 0.98f));
    const std::string before = FileBytes(file);
    fake::TheEngine().runStatus = QXTL_STATUS_ERROR_INVALID_ARG;
    EXPECT_EQ(program.Command({"applycal", "1", file}), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_EQ(fake::TheEngine().calibration, nullptr);
    EXPECT_EQ(program.SteadyOutput(),
              "  Apply Calibration\n  elapseTime = # ms\n"
              "  qxtlStatus = QXTL_STATUS_ERROR_INVALID_ARG\n");
    EXPECT_EQ(FileBytes(file), before);
}

// RESET runs no test: the notice goes to standard output at once, the
// stored record is shown and written back.
TEST(CalCommands, ResetPrintsTheNoticeAndTheStoredRecord) {
    brixtest_support::FreshProgram program;
    const std::string file = program.Dir() + "/r.cal";
    const BrixCalCoeffs stored = Record(1, 1.1f);
    WriteRecord(file, stored);
    const std::string printout = Printout(stored);
    testing::internal::CaptureStdout();
    EXPECT_EQ(program.Command({"applycal", "1", file, "RESET"}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Reset of the Calibration structure is no longer supported.\n"
              "Instead, issue QxCalLine(), QxCalCodec(), etc. to clear calibration factors.\n");
    EXPECT_EQ(fake::TheEngine().runs, 0u);
    EXPECT_EQ(program.SteadyOutput(), printout);
}

TEST(CalCommands, WordsThatEndTheCommandsBeforeAnyTest) {
    struct Case {
        std::vector<std::string> words;
        int result;
        const char *out;  // the buffered output (discarded when the result is negative)
    } cases[] = {
        {{"cal"}, -1, ""},
        {{"cal", "1", "DEFAULT", "both"}, -1, ""},
        {{"applycal"}, -1, ""},
        {{"applycal", "1", "dflt", "undo"}, -1, ""},
        // No stored record: its error, and the command ends normally.
        {{"applycal", "1", "/nonexistent/x.cal"},
         0,
         "  error:\n    Could not open cal file /nonexistent/x.cal for reading.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words.back());
        brixtest_support::FreshProgram program;
        EXPECT_EQ(program.Command(c.words), c.result);
        EXPECT_EQ(fake::TheEngine().runs, 0u);
        if (c.result >= 0) {
            EXPECT_EQ(program.SteadyOutput(), c.out);
        }
    }
}

}  // namespace
