// The programs as the user runs them, in a private root over the stand-in
// libraries and the simulated board: each command's whole output on lines
// of known elements, the time-out, and the end of the profile listing's
// child.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "simulated_board.h"
#include "testroot.h"

namespace {

// The test framework builds a new fixture for each TEST_F, so root and board are not shared
// between tests. Within one test they are, and a test that loops over several runs has to set the
// board up again for each.
class Programs : public testing::Test {
  protected:
    // Runs one program in the root and returns its result with the elapsed time masked. The
    // pattern takes both output forms and puts the separator it found back: "elapseTime = 37 ms"
    // becomes "elapseTime = T ms", and the -x form "elapseTime=37 ms" becomes "elapseTime=T ms".
    // An output without that line, such as a usage or a time-out, passes unchanged.
    testroot::Result Run(const std::string &program, const std::vector<std::string> &args) const {
        // Every name but cxlcli selects the cxscli binary, so a misspelt name in a table would run
        // cxscli without a complaint.
        const std::string path = program == "cxlcli" ? CXLCLI_PROGRAM : CXSCLI_PROGRAM;
        // The board's options are the base, and just argv0 is replaced: the binary is started from
        // its build path but sees the plain program name.
        testroot::RunOptions options = board_.Options();
        options.argv0 = program;
        testroot::Result r = root_.Run(path, args, options);
        // The elapsed time is the machine's.
        r.out = std::regex_replace(r.out, std::regex("elapseTime( = |=)[0-9]+ ms"), "elapseTime$1T ms");
        return r;
    }
    // The order of these two members matters: board_ is constructed from root_, so root_ must be
    // declared first. Members are destroyed in reverse, so the root also outlives the board.
    testroot::Root root_;
    SimulatedBoard board_{root_};
};

// The lines' true values come back within each measurement's accuracy on
// the board (scenario.md): 150 kohm and the ring's 20 kohm source, the
// ring's -47.85 V, the telephone's 1452 and 879 ohm at 4 and 12 mA, one
// ringer, 50 and 100 nF, the feed's 25 mA limit and the 1000 ohm test load.
TEST_F(Programs, CommandOutputOnSimulatedLines) {
    // One run on one simulated line. The scenario is the board's description of the line and may
    // be empty; out is the whole standard output, with the elapsed time masked.
    struct Case {
        const char *program;
        std::vector<std::string> args;
        const char *scenario;
        int status;
        const char *out;
    };
    // Readings are compared to the last digit, not within a tolerance: 150000 ohm reads 150637
    // (about 0.4 % high), and 5e-8 F, which is 50000 pF, reads 50006. The status is 0 even where
    // the library reports an error, since RunLtTest returns 0 whatever the test's end. In those
    // rows fltMask still prints LT_TEST_PASSED, and ltStatus alone tells that the test was not
    // done. The opening tag of the -x row says "cap 1" because options are removed from the
    // arguments before the tag is written.
    const Case cases[] = {
        {"cxscli", {"resflt", "1"}, "model 1 rtg 150000 vdcr -48 rsrcr 20000", 0,
         "  Calyx Summit - Resistive Faults\n"
         "  \n"
         "  fltMask = LT_RESFM_RING\n"
         "  measStatus = LT_MSRMNT_STATUS_PASSED\n"
         "  rtg = 150637 Ohms\n"
         "  rrg = 19999 Ohms\n"
         "  rtr = LT_IMPEDANCE_OPEN_CKT\n"
         "  \n"
         "  ltStatus = LT_STATUS_DONE\n"
         "  qxGeneralErrorCode = QX_STATUS_SUCCESS\n"
         "  qxTestErrorCode = QX_TEST_STATUS_SUCCESS\n"
         "  elapseTime = T ms\n"},
        {"cxscli", {"linev", "1"}, "model 1 rtg 150000 vdcr -48 rsrcr 20000", 0,
         "  Calyx Summit - Line Voltage\n"
         "  \n"
         "  fltMask = LT_LVM_FEMF_DC_RING,LT_LVM_FEMF_DC_DIFF\n"
         "  measStatus = LT_MSRMNT_STATUS_PASSED\n"
         "  vAcTip = 0 mVrms\n"
         "  vAcRing = 0 mVrms\n"
         "  vAcDiff = 0 mVrms\n"
         "  vDcTip = 4 mV\n"
         "  vDcRing = -47847 mV\n"
         "  vDcDiff = 47852 mV\n"
         "  \n"
         "  ltStatus = LT_STATUS_DONE\n"
         "  qxGeneralErrorCode = QX_STATUS_SUCCESS\n"
         "  qxTestErrorCode = QX_TEST_STATUS_SUCCESS\n"
         "  elapseTime = T ms\n"},
        {"cxscli", {"roh", "1"}, "model 1 offhook 1", 0,
         "  Calyx Summit - Receiver Off Hook\n"
         "  \n"
         "  fltMask = LT_ROHM_OFF_HOOK\n"
         "  measStatus = LT_MSRMNT_STATUS_PASSED\n"
         "  rLoop1 = 1452 Ohms\n"
         "  rLoop2 = 879 Ohms\n"
         "  \n"
         "  ltStatus = LT_STATUS_DONE\n"
         "  qxGeneralErrorCode = QX_STATUS_SUCCESS\n"
         "  qxTestErrorCode = QX_TEST_STATUS_SUCCESS\n"
         "  elapseTime = T ms\n"},
        {"cxlcli", {"ren", "1"}, "model 1 ren 1", 0,
         "  Calyx Lantern - Ringer Equivalence Number\n"
         "  \n"
         "  fltMask = LT_TEST_PASSED\n"
         "  measStatus = LT_MSRMNT_STATUS_PASSED\n"
         "  ren = 1003 mREN\n"
         "  rentg = LT_REN_NOT_MEASURED\n"
         "  renrg = LT_REN_NOT_MEASURED\n"
         "  \n"
         "  ltStatus = LT_STATUS_DONE\n"
         "  qxGeneralErrorCode = QX_STATUS_SUCCESS\n"
         "  qxTestErrorCode = QX_TEST_STATUS_SUCCESS\n"
         "  elapseTime = T ms\n"},
        {"cxscli", {"cap", "-x", "1"}, "model 1 ctg 5e-8 crg 5e-8 ctr 1e-7", 0,
         "<CXSCLI s=\"cap 1\">\n"
         "  Calyx Summit - Capacitance\n"
         "  \n"
         "  fltMask=LT_TEST_PASSED\n"
         "  measStatus=LT_MSRMNT_STATUS_PASSED\n"
         "  ctg=50006 pF\n"
         "  crg=50004 pF\n"
         "  ctr=100027 pF\n"
         "  \n"
         "  ltStatus=LT_STATUS_DONE\n"
         "  qxGeneralErrorCode=QX_STATUS_SUCCESS\n"
         "  qxTestErrorCode=QX_TEST_STATUS_SUCCESS\n"
         "  elapseTime=T ms\n"
         "</CXSCLI>\n"},
        {"cxscli", {"rdloopcond", "1"}, "model 1 offhook 1", 0,
         "  Calyx Summit - Read Loop Conditions\n"
         "  \n"
         "  fltMask = LT_TEST_PASSED\n"
         "  measStatus = LT_MSRMNT_STATUS_PASSED\n"
         "  rloop = LT_IMPEDANCE_NOT_MEASURED\n"
         "  imt = 25000 uA\n"
         "  ilg = -3 uA\n"
         "  vab = LT_VOLTAGE_NOT_MEASURED\n"
         "  vag = LT_VOLTAGE_NOT_MEASURED\n"
         "  vbg = LT_VOLTAGE_NOT_MEASURED\n"
         "  vbat1 = -47998 mV\n"
         "  vbat2 = -23999 mV\n"
         "  vbat3 = 0 mV\n"
         "  \n"
         "  ltStatus = LT_STATUS_DONE\n"
         "  qxGeneralErrorCode = QX_STATUS_SUCCESS\n"
         "  qxTestErrorCode = QX_TEST_STATUS_SUCCESS\n"
         "  elapseTime = T ms\n"},
        {"cxscli", {"dcfeedst", "1"}, "", 0,
         "  Calyx Summit - Dc Feed Self Test\n"
         "  \n"
         "  fltMask = LT_TEST_PASSED\n"
         "  measStatus = LT_MSRMNT_STATUS_PASSED\n"
         "  rTestLoad = 999 Ohms\n"
         "  vTestLoad = 47998 mV\n"
         "  iTestLoad = 25000 uA\n"
         "  \n"
         "  ltStatus = LT_STATUS_DONE\n"
         "  qxGeneralErrorCode = QX_STATUS_SUCCESS\n"
         "  qxTestErrorCode = QX_TEST_STATUS_SUCCESS\n"
         "  elapseTime = T ms\n"},
        {"cxscli", {"ringst", "1"}, "model 1 ren 1", 0,
         "  Calyx Summit - Ringing Self Test\n"
         "  \n"
         "  fltMask = LT_TEST_PASSED\n"
         "  measStatus = LT_MSRMNT_STATUS_PASSED\n"
         "  openCktRingVol = 27756 mVrms\n"
         "  freq = 20000 mHz\n"
         "  acRload = 962 Ohms\n"
         "  iRload = 28834 uA\n"
         "  \n"
         "  ltStatus = LT_STATUS_DONE\n"
         "  qxGeneralErrorCode = QX_STATUS_SUCCESS\n"
         "  qxTestErrorCode = QX_TEST_STATUS_SUCCESS\n"
         "  elapseTime = T ms\n"},
        {"cxscli", {"msocket", "1", "TYPE_2"}, "", 0,
         "  Calyx Summit - Master Socket Detection\n"
         "  \n"
         "  fltMask = LT_TEST_PASSED\n"
         "  measStatus = LT_MSRMNT_STATUS_PASSED\n"
         "  \n"
         "  ltStatus = LT_STATUS_ERROR_INVALID_ARG\n"
         "  qxGeneralErrorCode = QX_STATUS_SUCCESS\n"
         "  qxTestErrorCode = QX_TEST_STATUS_SUCCESS\n"
         "  elapseTime = T ms\n"},
        {"cxscli", {"resflt", "5"}, "", 0,
         "  Calyx Summit - Resistive Faults\n"
         "  \n"
         "  fltMask = LT_TEST_PASSED\n"
         "  measStatus = LT_MSRMNT_STATUS_PASSED\n"
         "  rtg = LT_IMPEDANCE_NOT_MEASURED\n"
         "  rrg = LT_IMPEDANCE_NOT_MEASURED\n"
         "  rtr = LT_IMPEDANCE_NOT_MEASURED\n"
         "  \n"
         "  ltStatus = LT_STATUS_TEST_NOT_SUPPORTED\n"
         "  qxGeneralErrorCode = QX_STATUS_SUCCESS\n"
         "  qxTestErrorCode = QX_TEST_STATUS_SUCCESS\n"
         "  elapseTime = T ms\n"},
        {"cxscli", {"resflt", "1"}, "fail QxTestLine 5", 0,
         "  Calyx Summit - Resistive Faults\n"
         "  \n"
         "  fltMask = LT_TEST_PASSED\n"
         "  measStatus = LT_MSRMNT_STATUS_PASSED\n"
         "  rtg = LT_IMPEDANCE_NOT_MEASURED\n"
         "  rrg = LT_IMPEDANCE_NOT_MEASURED\n"
         "  rtr = LT_IMPEDANCE_NOT_MEASURED\n"
         "  \n"
         "  ltStatus = LT_STATUS_ERROR_QX_GENERAL\n"
         "  qxGeneralErrorCode = QX_STATUS_ERR_VTD_CODE\n"
         "  qxTestErrorCode = QX_TEST_STATUS_SUCCESS\n"
         "  elapseTime = T ms\n"},
        {"cxlcli", {"all", "1"}, "", 0,
         "  Calyx Lantern - All GR-909\n"
         "  \n"
         "  fltMask = LT_A909TM_RINGERS_FAILED\n"
         "  measStatus = LT_MSRMNT_STATUS_PASSED\n"
         "  subTestMask = LT_A909STM_LINE_V_HEMF,LT_A909STM_LINE_V_FEMF,LT_A909STM_ROH,LT_A909STM_RINGERS,LT_A909STM_RES_FLT\n"
         "  \n"
         "  linev.fltMask = LT_TEST_PASSED\n"
         "  linev.measStatus = LT_MSRMNT_STATUS_PASSED\n"
         "  linev.vAcTip = 0 mVrms\n"
         "  linev.vAcRing = 0 mVrms\n"
         "  linev.vAcDiff = 0 mVrms\n"
         "  linev.vDcTip = 4 mV\n"
         "  linev.vDcRing = 4 mV\n"
         "  linev.vDcDiff = 0 mV\n"
         "  \n"
         "  resFlt.fltMask = LT_TEST_PASSED\n"
         "  resFlt.measStatus = LT_MSRMNT_STATUS_PASSED\n"
         "  resFlt.rtg = LT_IMPEDANCE_OPEN_CKT\n"
         "  resFlt.rrg = LT_IMPEDANCE_OPEN_CKT\n"
         "  resFlt.rtr = LT_IMPEDANCE_OPEN_CKT\n"
         "  \n"
         "  roh.fltMask = LT_ROHM_OUT_OF_RANGE_LOOP\n"
         "  roh.measStatus = LT_MSRMNT_STATUS_PASSED\n"
         "  roh.rLoop1 = LT_IMPEDANCE_OPEN_CKT\n"
         "  roh.rLoop2 = LT_IMPEDANCE_OPEN_CKT\n"
         "  \n"
         "  ringers.fltMask = LT_RNGM_REN_LOW\n"
         "  ringers.measStatus = LT_MSRMNT_STATUS_PASSED\n"
         "  ringers.ren = 2 mREN\n"
         "  ringers.rentg = LT_REN_NOT_MEASURED\n"
         "  ringers.renrg = LT_REN_NOT_MEASURED\n"
         "  \n"
         "  ltStatus = LT_STATUS_DONE\n"
         "  qxGeneralErrorCode = QX_STATUS_SUCCESS\n"
         "  qxTestErrorCode = QX_TEST_STATUS_SUCCESS\n"
         "  elapseTime = T ms\n"},
    };
    for (const Case &c : cases) {
        // The command alone would not name the row: resflt appears three times, and the scenario
        // tells its two runs on extension 1 apart.
        SCOPED_TRACE(std::string(c.program) + " " + c.args[0] + " [" + c.scenario + "]");
        // The rows share one board, so each run is preceded by its own scenario; the forced
        // QxTestLine failure, for one, is meant for a single row. An empty scenario is passed as a
        // lone newline.
        board_.SetUp(std::string(c.scenario) + "\n");
        const testroot::Result r = Run(c.program, c.args);
        // Standard error is added to the message because a wrong status is mostly explained there.
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

// A time-out reports itself alone, and the test is aborted first: the line
// is as it was.
TEST_F(Programs, TimeOutLeavesTheLineAsFound) {
    // The three commands run different tests, so the abort is tried from more than one starting
    // state of the line.
    for (const char *command : {"resflt", "all", "dcfeedst"}) {
        SCOPED_TRACE(command);
        board_.SetUp("model 1 rtg 150000\n");
        // Taken after SetUp and before the run, so the comparison covers just what the program
        // changed.
        const devstub::LineSettings before = board_.Settings(1);
        // With -t 0 the runner waits 1 microsecond for an event, as a wait of 0 would have no
        // limit. The first wait then fails, TimeoutAbort runs, and RunLtTest returns 0 before it
        // prints results, status or elapsed time.
        const testroot::Result r = Run("cxscli", {command, "-t", "0", "1"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "timed out waiting for event\n");
        const devstub::LineSettings after = board_.Settings(1);
        // This is the check that proves the abort: TimeoutAbort also ends quietly when one of its
        // own waits fails, with the same status and output. Describe gives the settings that
        // differ, so a failure names them.
        EXPECT_EQ(devstub::Describe(before, after), "");
    }
}

// Every signal is caught: the end of the profile listing's child process
// ends the program with 17 while no test runs.
TEST_F(Programs, ListingChildEndsTheProgram) {
    // The program starts this helper to list the profiles, so it has to exist at this path inside
    // the private root.
    root_.InstallProgram(SETPICK_PROGRAM, "/qorm/setpick");
    // The file has one profile, and its name is not the NOPE asked for below, which is what leads
    // to the listing.
    root_.WriteFile("/tmp/p.c", "const QxProfileDataType RING_20HZ[] = { 0x00, 0x04, 0x00, 0x01, 0x05 };\n");
    const testroot::Result r = Run("cxscli", {"ringst", "-f", "/tmp/p.c", "1", "45000", "20000", "NOPE", "NULL"});
    // 17 is SIGCHLD on Linux. The handler is installed for signals 1 to 30 except SIGKILL and
    // SIGSTOP, and with gTestRunning at 0 it exits with the signal's number. By default SIGCHLD is
    // ignored, so without the handler the status would be a different one.
    EXPECT_EQ(r.status, 17);
    EXPECT_EQ(r.err, "  Profile marker \"NOPE\" not found in file.  Available profiles:\n");
    // Just the listing is there: the handler's exit comes before CxsMain reaches CliXPrint, so
    // nothing the program collected for output is added.
    EXPECT_EQ(r.out, "  RING_20HZ\n");
}

// No scenario is set, as none of these calls gets as far as a measurement.
TEST_F(Programs, LanternCommandSet) {
    // Without arguments the program prints its usage and counts that as success, unlike a command
    // with wrong words, which gives 255.
    const testroot::Result r = Run("cxlcli", {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Usage:\n"
              "  all       [OPTIONS] extn\n"
              "  linev     [OPTIONS] extn [dcHemf acHemf dcFemf acFemf]\n"
              "  roh       [OPTIONS] extn\n"
              "  ren       [OPTIONS] extn [testType vRing freq renFactor] [renHigh renLow]\n"
              "  resflt    [OPTIONS] extn [lowLim]\n"
              "  sizeof    [OPTIONS] \n\n");
    // The sizes are those of the records shared with the library, so a changed field or a build
    // with another layout shows up here. The command takes no extension and runs no test, hence no
    // status or time lines.
    EXPECT_EQ(Run("cxlcli", {"sizeof"}).out,
              "  LtTestCtxType = 48 bytes\n"
              "  LtTestAttributesType = 20 bytes\n"
              "  LtTestResultType = 108 bytes\n"
              "  LtTestCriteriaType (LtAllGr909CriteriaType) = 32 bytes\n\n"
              "  Lt-API QX_INT32_MIN = 0x80000000\n"
              "  Lt-API QX_INT32_MAX = 0x7fffffff\n");
    // cap is a command of cxscli but is not in this program's table, so it is refused; 255 is -1
    // cut to eight bits.
    EXPECT_EQ(Run("cxlcli", {"cap", "1"}).status, 255);
}

}  // namespace
