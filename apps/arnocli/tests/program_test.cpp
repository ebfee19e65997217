// The installed program run unchanged in a private root against the
// simulated board: start-up, usage and options, argument errors, and the
// calibration file. Exact standard output, standard error and exit status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "arnocli_root.h"
#include "linetest/arnotest.h"
#include "simulated_board.h"
#include "steady_text.h"

namespace {

// Reads the whole file in binary mode, so the comparison with the program's output is byte for
// byte. A file that can't be opened raises no error here but gives an empty string, so the caller
// has to check for that.
std::string Usage() {
    std::ifstream in(ARNOCLI_USAGE_FILE, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One run of the program and what it must give. The argv0 member comes last and has a default, so
// a row may stop after the status; rows that run the program through a link add the link's path as
// a fifth value.
struct Case {
    std::vector<std::string> args;
    // Compared after Steady has put "#" in place of the elapsed milliseconds, so expected text is
    // written with "elapseTime = # ms". A trailing "..." works here just as it does for err.
    std::string out;
    std::string err;  // a trailing "..." matches any rest
    int status;
    std::string argv0 = "arnocli";
};

// Compares the whole text unless the expected text ends in "...", in which case only the part
// before the dots counts. An expected text of just "..." compares two empty prefixes, so it
// accepts any output, even none.
void ExpectText(const std::string &actual, const std::string &expected) {
    const size_t n = expected.size();
    // The length test comes first because n - 3 would wrap round for a shorter string. An actual
    // text shorter than the prefix is no problem: substr from position 0 returns what there is,
    // and the comparison then fails.
    if (n >= 3 && expected.compare(n - 3, 3, "...") == 0)
        EXPECT_EQ(actual.substr(0, n - 3), expected.substr(0, n - 3));
    else
        EXPECT_EQ(actual, expected);
}

// GoogleTest makes a new fixture object for each test, so no test sees files left in another's
// root. Within one test the root is shared by all runs, and a file written for one run is still
// there for the next.
class ProgramTest : public ::testing::Test {
  protected:
    // Runs the rows in order in the one root, without a SimulatedBoard's options. The checks are
    // EXPECTs, so a row that fails doesn't keep the later ones from running. Only standard output
    // passes through Steady; standard error is compared as printed.
    void Check(const std::vector<Case> &cases) const {
        for (const auto &c : cases) {
            std::string line = c.argv0;
            for (const auto &a : c.args) line += " " + a;
            // Puts the command line into the failure messages of this round of the loop; without
            // it a failure in a long table wouldn't show which row it belongs to.
            SCOPED_TRACE(line);
            testroot::RunOptions o;
            o.argv0 = c.argv0;
            // The fixture's root fills in argv0 only when it is empty, so a link path set in the
            // row reaches the program as it stands.
            const testroot::Result r = root_.Arnocli(c.args, o);
            ExpectText(Steady(r.out), c.out);
            ExpectText(r.err, c.err);
            EXPECT_EQ(r.status, c.status);
        }
    }

    ArnocliRoot root_;
};

// The start of a loopbat printout, shared by the tests that only need to see that the command ran.
// It ends in "...", so the measured values after rloop are left open, and it must be compared
// through ExpectText after Steady.
const char kLoopBatOnAnArnoLine[] =
    "  Read Loop and Battery Conditions\n"
    "  elapseTime = # ms\n"
    "  qxtlStatus = QXTL_STATUS_DONE\n"
    "  results:\n"
    "    rloop = QXTL_IMPEDANCE_NOT_MEASURED\n...";

TEST_F(ProgramTest, UsageOptionsAndCommandWords) {
    const std::string usage = Usage();
    // Stops the test at once when the usage file is missing or empty. Otherwise the first rows
    // would fail with a difference that points at the program and not at the file's path.
    ASSERT_FALSE(usage.empty()) << ARNOCLI_USAGE_FILE;
    // The limits are tried on both sides: -t takes 32768, its highest value, and refuses 40000; -p
    // refuses 65536, one above its highest. Asking for the usage with -h or with no words ends
    // with 0, but the same kind of text printed because words are missing, as for loopbat alone,
    // ends with 255.
    Check({
        {{}, usage, "", 0},
        {{"-h"}, usage, "", 0},
        {{"bogus", "9"}, usage, "  invalid arnocli command: 'bogus'\n", 255},
        {{"loopbat"}, "Usage:\n  loopbat [-hxptcC] extn\n\n", "", 255},
        {{"loopbat", "-t", "40000", "9"},
         "",
         "  invalid option -t (timeout (ms)) value '40000': must be 0 <= val <= 32768 (dec)\n",
         255},
        {{"loopbat", "-t", "32768", "-p", "7", "9"}, kLoopBatOnAnArnoLine, "", 0},
        {{"loopbat", "-p", "65536", "9"},
         "",
         "  invalid option -p (paramHandle) value '65536': must be 0 <= val <= 65535 (dec)\n",
         255},
        {{"loopbat", "-c", "/var/none.cal", "9"}, "", "  invalid file name: /var/none.cal\n", 255},
        // The howler waits for the subscriber without a time limit: no -t.
        {{"howler", "-t", "5", "9", "uk"},
         "Usage:\n  howler [-hxpcC] extn NA|UK|AUS\n\n",
         "  howler: invalid option: -t\n\n",
         255},
        {{"calread", "-t", "5", "/var/x.cal"},
         "Usage:\n  calread [-hx] filename\n\n",
         "  calread: invalid option: -t\n\n",
         255},
        {{"loopbat", "-x", "9"},
         "<ARNOCLI s=\"loopbat 9\">\n"
         "  Read Loop and Battery Conditions\n"
         "  elapseTime=# ms\n"
         "  qxtlStatus=QXTL_STATUS_DONE\n"
         "  <results>\n...",
         "",
         0},
        // No help script on this machine: a message, and still exit status 0.
        {{"res", "-h", "9"},
         "",
         "  cannot start the help script /qorm/clihelp/scripts/clihelp.tcl: No such file or "
         "directory\n",
         0},
    });
}

TEST_F(ProgramTest, ALinkNamedAfterACommandRunsIt) {
    // symlink makes no directories, so a file is written into /qorm before the links are placed
    // there.
    root_.WriteFile("/qorm/.keep", "");
    // The links carry the command words as their names and both point to the same program. A link
    // that can't be made ends the test, as the rows below would have nothing to run.
    for (const char *word : {"roh", "loopbat"})
        ASSERT_EQ(symlink(ARNOCLI_PROGRAM, root_.HostPath(std::string("/qorm/") + word).c_str()),
                  0);
    // The last value of each row is the path the program is started by. In the first row the words
    // hold only the extension, and "Receiver Off-Hook Test" shows that the command came from the
    // last part of that path.
    Check({
        {{"9"},
         "  Receiver Off-Hook Test\n"
         "  elapseTime = # ms\n"
         "  qxtlStatus = QXTL_STATUS_DONE\n"
         "  results:\n"
         "    receiverOffHook = FALSE\n"
         "    rLoopOutOfRange = TRUE\n",
         "",
         0,
         "/qorm/roh"},
        {{"9"}, kLoopBatOnAnArnoLine, "", 0, "/qorm/loopbat"},
        // The link's name is the command word: the next word is the extension.
        {{"roh", "9"},
         "",
         "  invalid extn 'roh': must be 0 <= val <= 65535 (dec)\n",
         255,
         "/qorm/roh"},
    });
}

// Expected where a group of three words is cut short: "open 1e6" lacks the third resistance, "NULL
// 1e-9 2e-9" the third capacitance, and "1e6 2e6 3e6 1e-9" two capacitances.
const char kDtoUsage[] =
    "Usage:\n  dto [-hxptcC] extn [NULL|(rtr rrg rtg)] [NULL|(ctr crg ctg)]\n\n";

// Each row ends with 255 and without a test's title on standard output. Missing words give the
// command's usage on standard output and nothing on standard error; a word that can't be taken
// gives a message on standard error and nothing on standard output.
TEST_F(ProgramTest, ArgumentErrorsEndBeforeTheLineIsOpened) {
    // Words are checked from left to right and the first bad one is reported: "thl 9 -5 -10"
    // complains of freq. A keyword has to be given whole, so "ac" is refused although ACLOOP and
    // ACGND begin with it. Where the expected message is just "...", as for an unknown profile
    // name, only the empty standard output and the status are really checked.
    Check({
        {{"dcr", "9", "0"}, "", "iTest must not be 0\n", 255},
        {{"dcr", "9", "abc"},
         "",
         "  invalid iTest 'abc': must be -3.40282e+38 <= val <= 3.40282e+38\n",
         255},
        {{"dcr", "9", "DEFAULT", "bogus"},
         "",
         "Invalid OFF|CAL 'bogus': Must be one of the following: \n...",
         255},
        {{"res", "9", "bogus"},
         "",
         "Invalid NORMALZ|HIGHZ 'bogus': Must be one of the following: \n"
         "  normalz    highz    \n\n",
         255},
        {{"res", "9", "highz", "yes"},
         "",
         "Invalid FRGNVI|NOFRGNVI 'yes': Must be one of the following: \n...",
         255},
        {{"vac", "9", "bogus"},
         "",
         "Invalid relaySt 'bogus': Must be one of the following: \n...",
         255},
        {{"arbtone", "9"},
         "Usage:\n  arbtone [-hxptcCf] extn threshold|NULL [AcProfTest] [AcProfAfter]\n\n",
         "",
         255},
        {{"arbtone", "9", "abc"},
         "",
         "  invalid threshold 'abc': must be -3.40282e+38 <= val <= 3.40282e+38\n",
         255},
        {{"arbtone", "9", "NULL", "nosuchprofile"}, "", "...", 255},
        {{"dialst", "9", "50", "25"}, "", "  invalid pps '25': must be 7 <= val <= 24\n", 255},
        {{"dialst", "9", "50", "10", ":3"},
         "Usage:\n  dialst [-hxptcCf] extn [breakPct] [pps] [ToneProf expectedDigit]\n\n",
         "",
         255},
        {{"dialst", "9", "50", "10", ":3", "x"},
         "",
         "Invalid expectedDigit 'x': Must be one of the following: \n...",
         255},
        {{"dialbrk", "9", "INWARD"},
         "Usage:\n  dialbrk [-hxptcC] extn SELF|(INWARD extnut) [minAmp|DEFAULT]\n\n",
         "",
         255},
        {{"dialbrk", "9", "INWARD", "99"},
         "",
         "  extension 99 not found in the qxapi driver\n",
         255},
        {{"dialbrk", "9", "SELF", "loud"},
         "",
         "  invalid minAmp 'loud': must be -3.40282e+38 <= val <= 3.40282e+38\n",
         255},
        {{"key", "9", "tone"},
         "",
         "Invalid BOTH|DTMF|PULSE 'tone': Must be one of the following: \n"
         "  both     dtmf     pulse  \n\n",
         255},
        {{"inwrdcur", "9", "10"},
         "Usage:\n  inwrdcur [-hxptcC] extn extnut DCLOOP|DCGND|ACLOOP|ACGND\n\n",
         "",
         255},
        {{"inwrdcur", "9", "99", "dcloop"},
         "",
         "  extension 99 not found in the qxapi driver\n",
         255},
        {{"inwrdcur", "9", "10", "ac"}, "", "Invalid DCLOOP|DCGND|ACLOOP|ACGND 'ac': ...", 255},
        {{"noise", "9", "NULL"},
         "Usage:\n  noise [-hxptcCf] extn power|NULL filter [AcProfTest] [AcProfAfter]\n\n",
         "",
         255},
        {{"noise", "9", "NULL", "bogus"},
         "",
         "Invalid filter 'bogus': Must be one of the following: \n...",
         255},
        {{"snrqd", "9", "abc"},
         "",
         "  invalid power 'abc': must be -3.40282e+38 <= val <= 3.40282e+38\n",
         255},
        {{"thl", "9", "-5", "-10"},
         "",
         "  invalid freq '-5': must be 0 <= val <= 3.40282e+38\n",
         255},
        // The words of transst go in pairs.
        {{"transst", "9", "500"},
         "Usage:\n  transst [-hxptcC] extn [freq amp] [zReal zImag] [tolerance] [AcProfTest]\n"
         "\t\t\t[AcProfAfter]\n\n",
         "",
         255},
        {{"transst", "9", "500", "-10", "600"},
         "Usage:\n  transst [-hxptcC] extn [freq amp] [zReal zImag] [tolerance] [AcProfTest]\n"
         "\t\t\t[AcProfAfter]\n\n",
         "",
         255},
        // A tone without its level: the usage for the first, the pair's
        // message after it; a frequency beyond the voice band.
        {{"tonegen", "9", "1.0", "400"},
         "Usage:\n  tonegen [-hxptcC] extn duration freq0 amp0 [freqN ampN ...]\n\n",
         "",
         255},
        {{"tonegen", "9", "1.0", "400", "-10", "800"}, "", "Error: Incomplete (freq, amp) pair\n\n", 255},
        {{"tonegen", "9", "1.0", "4001", "-10"},
         "",
         "  invalid freq[0] '4001': must be 0 <= val <= 4000\n",
         255},
        {{"howler", "9", "bogus"},
         "",
         "Invalid NA|UK|AUS 'bogus': Must be one of the following: \n  na     uk     aus  \n\n",
         255},
        {{"cal", "9", "DEFAULT", "bogus"},
         "",
         "Invalid EMI|FULL 'bogus': Must be one of the following: \n  full    emi   \n\n",
         255},
        // dto: three words for each record, a resistance OPEN or a number, a
        // capacitance a number.
        {{"dto", "9", "open", "1e6"}, kDtoUsage, "", 255},
        {{"dto", "9", "open", "1e6", "NULL"},
         "",
         "  invalid rtg 'NULL': must be -3.40282e+38 <= val <= 3.40282e+38\n",
         255},
        {{"dto", "9", "NULL", "1e-9", "2e-9"}, kDtoUsage, "", 255},
        {{"dto", "9", "1e6", "2e6", "3e6", "1e-9"}, kDtoUsage, "", 255},
        {{"dto", "9", "NULL", "1e-9", "open", "3e-9"},
         "",
         "  invalid crg 'open': must be -3.40282e+38 <= val <= 3.40282e+38\n",
         255},
        {{"onoffhkst", "9"},
         "Usage:\n  onoffhkst [-hxptcC] extn OVERRIDE|NO_OVERRIDE\n\n",
         "",
         255},
        {{"onoffhkst", "9", "maybe"},
         "",
         "Invalid OVERRIDE|NO_OVERRIDE 'maybe': Must be one of the following: \n...",
         255},
        {{"ringst", "9", "-1"}, "", "  invalid amp '-1': must be 0 <= val <= 3.40282e+38\n", 255},
        {{"ringst", "9", "DEFAULT", "both"},
         "",
         "Invalid INT|EXT 'both': Must be one of the following: \n  int    ext  \n\n",
         255},
        {{"ringst", "9", "DEFAULT", "INT", "nosuchprofile"}, "", "...", 255},
        // Three resistance words or none.
        {{"cap", "9", "1.5", "OPEN"},
         "Usage:\n  cap [-hxptcC] extn vDiffMax [rtr|OPEN rrg|OPEN rtg|OPEN]\n\n",
         "",
         255},
        {{"cap", "9", "1", "OPEN", "5", "y"},
         "",
         "  invalid rtg 'y': must be -3.40282e+38 <= val <= 3.40282e+38\n",
         255},
        {{"res5", "9", "highz", "bogus"},
         "",
         "Invalid ACC|FAST 'bogus': Must be one of the following: \n  acc     fast  \n\n",
         255},
        {{"ren", "9"}, "Usage:\n  ren [-hxptcC] extn REG|ELE [vTest|DEFAULT]\n\n", "", 255},
        {{"ren", "9", "reg", "x"},
         "",
         "  invalid vTest 'x': must be -3.40282e+38 <= val <= 3.40282e+38\n",
         255},
        {{"vdc", "9", "indisc", "x"},
         "",
         "  invalid tolerance 'x': must be -3.40282e+38 <= val <= 3.40282e+38\n",
         255},
        {{"vdc", "9", "indisc", "1", "bogus"},
         "",
         "Invalid relaySt 'bogus': Must be one of the following: \n...",
         255},
        {{"res", "x"}, "", "  invalid extn 'x': must be 0 <= val <= 65535 (dec)\n", 255},
        {{"res", "99"}, "", "  extension 99 not found in the qxapi driver\n", 255},
    });
}

// dto with both records given ends in the test's start, the device not
// measured: the resistances (rtr rrg rtg) show a leak below 150 kohm or
// none; of the capacitances (ctr crg ctg) the leads' 3 and 3.05 nF match
// within 5 %: their mean, 60.5 m, whatever the 1 nF across the line.
TEST_F(ProgramTest, DtoTakesEarlierResultsFromItsWords) {
    // In the first row the capacitances differ by 0.05 nF, under 2 %, and their mean (3 + 3.05) /
    // 2 = 3.025 nF is printed as measuredCap; 60.5 m is 20 m for each nF. In the second, 149999 is
    // one ohm below the leak limit, so the distance stays 0, and NULL for the capacitances leaves
    // measuredCap as not available.
    Check({
        {{"dto", "9", "1e6", "OPEN", "2e6", "1e-9", "3e-9", "3.05e-9"},
         "  Distance to Open Test\n"
         "  elapseTime = # ms\n"
         "  qxtlStatus = QXTL_STATUS_DONE\n"
         "  results:\n"
         "    distanceToOpen = 60.500000 (m)\n"
         "    excessiveLeakage = FALSE\n"
         "    capacitanceTestFailed = FALSE\n"
         "    measuredCap = 3.025000 (nF)\n",
         "",
         0},
        {{"dto", "9", "open", "open", "149999", "NULL"},
         "  Distance to Open Test\n"
         "  elapseTime = # ms\n"
         "  qxtlStatus = QXTL_STATUS_DONE\n"
         "  results:\n"
         "    distanceToOpen = 0.000000 (m)\n"
         "    excessiveLeakage = TRUE\n"
         "    capacitanceTestFailed = FALSE\n"
         "    measuredCap = QXTL_CAP_NA\n",
         "",
         0},
    });
}

// What a run that does not end normally prints: the library's error with
// the device's status word, and the runner's own errors, each as tags,
// with exit status 0 once the line was opened; and the timeslots taken go
// back on the runner's error path.
TEST_F(ProgramTest, RunErrorsArePrintedAndTheCommandEndsWithZero) {
    // The board is tied to the fixture's root, and a run uses it only when it is given
    // board.Options().
    SimulatedBoard board(root_);
    // Each case pairs a command with the script that makes the board fail. The 6 in the "fail"
    // scripts can be followed into the printout: it comes back as "status=6" or "returned 6" in
    // the runner's own errors, and by name in qxStatus when the library reports it.
    const struct {
        std::vector<std::string> args;
        std::string board;
        std::string out;
    } cases[] = {
        {{"res", "9"},
         "fail QxTestLine 6 1\n",
         "  Three-Element Insulation Resistance Test\n"
         "  elapseTime = # ms\n"
         "  qxtlStatus = QXTL_STATUS_ERROR_QX_GENERAL\n"
         "  qxStatus = QX_STATUS_OPTION_NOT_SUPPORTED\n"},
        {{"res", "9"},
         "step 9 5 1\n",
         "  Three-Element Insulation Resistance Test\n"
         "  elapseTime = # ms\n"
         "  qxtlStatus = QXTL_STATUS_ERROR_QX_TEST\n"
         "  qxTestStatus = QX_TEST_STATUS_VAB_OOR\n"},
        {{"res", "9"},
         "fail QxGetLineInfo 6 1\n",
         "  Three-Element Insulation Resistance Test\n"
         "  error:\n"
         "    QxGetLineInfo failed. status=6\n"
         "  error:\n"
         "    invalid test topology\n"},
        // The reservation was granted when the new option is refused.
        {{"arbtone", "9", "NULL"},
         "fail QxSetOption 6 1\n",
         "  Arbitrary Single Tone Measurement Test\n"
         "  error:\n"
         "    QxSetOption(new TIMESLOT) returned 6\n"},
        {{"arbtone", "9", "NULL"},
         "fail QxGetOption 6 1\n",
         "  Arbitrary Single Tone Measurement Test\n"
         "  error:\n"
         "    QxGetOption(QX_OPTION_ID_TIMESLOT) returned 6\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.board);
        board.SetUp("");
        const devstub::LineSettings before = board.Settings(9);
        board.SetUp(c.board);
        const testroot::Result r = root_.Arnocli(c.args, board.Options());
        EXPECT_EQ(Steady(r.out), c.out);
        // Errors of a run belong in the printout, so standard error has to stay empty; argument
        // errors are the ones that go there.
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        const devstub::LineSettings after = board.Settings(9);
        // Compares what the failed run left with the state before it, which is how a timeslot not
        // given back would show. Describe is added because a failed EXPECT_TRUE by itself says
        // only that the two differ.
        EXPECT_TRUE(after == before) << devstub::Describe(before, after);
    }
}

// Without -t the program waits 35 seconds for each event (the board's
// clock is virtual: no run takes that long).
TEST_F(ProgramTest, EachEventIsAwaitedThirtyFiveSecondsWithoutT) {
    SimulatedBoard board(root_);
    // 34000 ms lies within the 35 seconds and 36000 ms beyond them. The last case proves that -t
    // is used: a delay of 30000 ms would pass without it but exceeds the 20000 ms given. The third
    // shows that the highest -t, 32768 ms, doesn't outlast 36000 ms.
    const struct {
        const char *board;
        std::vector<std::string> args;
        bool timesOut;
    } cases[] = {
        {"delay 34000 2\n", {"res", "9"}, false},
        {"delay 36000 2\n", {"res", "9"}, true},
        {"delay 36000 2\n", {"res", "-t", "32768", "9"}, true},
        {"delay 30000 2\n", {"res", "-t", "20000", "9"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.board + c.args[1]);
        board.SetUp(c.board);
        const testroot::Result r = root_.Arnocli(c.args, board.Options());
        // A timeout is an error of the run and not of the arguments, so the status is 0 whether or
        // not the event came in time.
        EXPECT_EQ(r.status, 0);
        // Only the presence of the timeout message is compared with timesOut, so the same check
        // serves the runs that finish and the ones that don't.
        EXPECT_EQ(r.out.find("    timed out waiting for event\n") != std::string::npos, c.timesOut)
            << r.out;
    }
}

// A record with a value of its own in every field, and its printout.
ArnoCalCoeffs Record() {
    ArnoCalCoeffs c;
    // Has to come before the assignments, as it overwrites the whole structure. With a filling
    // other than zero, spare bytes that were cleared on the way through the program would show up
    // in the byte comparison.
    memset(&c, 0xEE, sizeof c);  // the spare bytes too: the file keeps them
    c.calibrated = 1;
    c.onlyEmiCapsCalibrated = 0;
    c.vTipOffset = -12;
    c.vRingOffset = 34;
    // The gains and factors are sums of powers of two, such as 1.25 or 0.0625 + 1, so a float
    // holds them exactly and "%f" prints them without a rounding error in the last digits.
    c.aLinGain = 1.25f;
    c.bLinGain = 0.75f;
    c.iAOffset = -5;
    c.iBOffset = 6;
    c.iAllOffsetHg = 7;
    c.iBllOffsetHg = -8;
    c.iAhhOffsetHg = 9;
    c.iBhhOffsetHg = -10;
    c.iAhlOffsetHg = 11;
    // The lowest signed 16-bit number; iDiffOffset below has the highest, 32767. A value read or
    // printed as unsigned would come out as 32768 here.
    c.iBhlOffsetHg = -32768;
    c.rLCAS = 72.5f;
    c.K1 = 0.5f;
    c.K2 = -0.25f;
    c.K3 = 0.125f;
    c.K4 = 2.0f;
    c.vTestCal = 20.0f;
    c.vDiffCmOffset = 13;
    c.vDiffDrift = -14;
    c.vDiffOffset = 15;
    c.vDiffGain = 1.5f;
    c.vCMGain = 0.5f;
    c.vCMOffset = -16;
    c.vABGain = 1.0625f;
    c.vABOffset = 17;
    c.iDiffGain = 0.875f;
    c.iDiffOffset = 32767;
    // Hexadecimal floats give exact values: 0x1p-26 is 2 to the power of -26, about 1.4901161e-8
    // F, and the printout multiplies by 1e9 to show nF. 0x1.8p-26 is one and a half times that.
    c.cTEmi = 0x1p-26f;    // 14.901161 nF
    c.cREmi = 0x1.8p-26f;  // 22.351742 nF
    return c;
}

// The printout of Record(), in the order in which calread prints the fields. A value changed in
// one has to be changed in the other. It holds no elapsed time, so it can be compared without
// Steady.
const char kRecordPrintout[] =
    "  results:\n"
    "    calibrated = TRUE\n"
    "    onlyEmiCapsCalibrated = FALSE\n"
    "    vTipOffset = -12\n"
    "    vRingOffset = 34\n"
    "    aLinGain = 1.250000\n"
    "    bLinGain = 0.750000\n"
    "    iAOffset = -5\n"
    "    iBOffset = 6\n"
    "    iAllOffsetHg = 7\n"
    "    iBllOffsetHg = -8\n"
    "    iAhhOffsetHg = 9\n"
    "    iBhhOffsetHg = -10\n"
    "    iAhlOffsetHg = 11\n"
    "    iBhlOffsetHg = -32768\n"
    "    rLCAS = 72.500000\n"
    "    K1 = 0.500000\n"
    "    K2 = -0.250000\n"
    "    K3 = 0.125000\n"
    "    K4 = 2.000000\n"
    "    vTestCal = 20.000000\n"
    "    vDiffCmOffset = 13\n"
    "    vDiffDrift = -14\n"
    "    vDiffOffset = 15\n"
    "    vDiffGain = 1.500000\n"
    "    vCMGain = 0.500000\n"
    "    vCMOffset = -16\n"
    "    vABGain = 1.062500\n"
    "    vABOffset = 17\n"
    "    iDiffGain = 0.875000\n"
    "    iDiffOffset = 32767\n"
    "    cTEmi = 14.901161 (nF)\n"
    "    cREmi = 22.351742 (nF)\n";

// Copies the structure's memory as it is, spare bytes included. That is also the format of a
// calibration file: one record in the machine's own layout, with no header or conversion.
std::string Bytes(const ArnoCalCoeffs &c) {
    return std::string(reinterpret_cast<const char *>(&c), sizeof c);
}

TEST_F(ProgramTest, CalreadPrintsEveryFieldAndWritesTheSameBytesBack) {
    const std::string record = Bytes(Record());
    // The record takes 100 bytes, so 20 more make the 120-byte file, which calread cuts back to
    // 100 when it writes the record again. From 50 bytes no whole record can be read: numRead
    // counts records and is 0, the title isn't printed, and the file isn't written.
    struct {
        const char *what;
        std::string file;   // what the file holds before
        std::string after;  // and after
        std::string out;
    } cases[] = {
        {"the record", record, record,
         std::string("  Read Calibration Factors\n") + kRecordPrintout},
        // A longer file gives its first record, and keeps only that.
        {"a 120-byte file", record + std::string(20, 'x'), record,
         std::string("  Read Calibration Factors\n") + kRecordPrintout},
        {"a 50-byte file", record.substr(0, 50), record.substr(0, 50),
         "  error:\n    Error in reading /var/cal/5.cal -- numRead=0\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Writes the file anew for each case, because calread itself writes to it and the case
        // before may have left another length.
        root_.WriteFile("/var/cal/5.cal", c.file);
        const testroot::Result r = root_.Arnocli({"calread", "/var/cal/5.cal"});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        // Checks the file as well as the printout: a spare byte that was lost, or a short file
        // that was overwritten, would not show in the printed fields.
        EXPECT_EQ(root_.ReadFile("/var/cal/5.cal"), c.after);
    }

    // A flag the table has no name for.
    ArnoCalCoeffs odd = Record();
    // A flag is printed as TRUE or FALSE for 1 and 0; any other number has to appear as Unknown
    // with its value. The expected text includes the next field, to show that the printout goes on
    // after it.
    odd.calibrated = 2;
    root_.WriteFile("/var/cal/odd.cal", Bytes(odd));
    const testroot::Result r = root_.Arnocli({"calread", "/var/cal/odd.cal"});
    EXPECT_NE(r.out.find("    calibrated = Unknown(2)\n    onlyEmiCapsCalibrated = FALSE\n"),
              std::string::npos)
        << r.out;
}

// cal calibrates the line and stores the record in the line's file (its
// directories made), which calread shows and the tests take with -C; a
// calibration that does not end normally leaves the file as it was, and a
// write that fails is an error tag after the printout.
TEST_F(ProgramTest, CalStoresTheRecordThatCalreadShowsAndTheTestsTake) {
    SimulatedBoard board(root_);
    board.SetUp("");
    const testroot::Result cal = root_.Arnocli({"cal", "9"}, board.Options());
    EXPECT_EQ(cal.status, 0);
    EXPECT_EQ(cal.err, "");
    // The three status lines are kept apart from the fields after them, as calread prints the same
    // fields under a title of its own and without these lines.
    const std::string head =
        "  Calibration\n"
        "  elapseTime = # ms\n"
        "  qxtlStatus = QXTL_STATUS_DONE\n";
    // Must be an ASSERT: the next statement cuts the text at head.size(), and substr throws when
    // the output is shorter than that.
    ASSERT_EQ(Steady(cal.out).substr(0, head.size()), head);
    const std::string printout = Steady(cal.out).substr(head.size());
    EXPECT_NE(printout.find("    calibrated = TRUE\n"), std::string::npos) << printout;
    // The default file is named after the extension, filled up to three digits: 9 gives 009.cal.
    const std::string stored = root_.ReadFile("/var/arnocli/009.cal");
    ASSERT_EQ(stored.size(), sizeof(ArnoCalCoeffs));

    // Needs no board, since calread works on the file alone. As it also writes the record back,
    // the stored bytes are compared once more after the run.
    const testroot::Result read = root_.Arnocli({"calread", "/var/arnocli/009.cal"});
    EXPECT_EQ(read.out, "  Read Calibration Factors\n" + printout);
    EXPECT_EQ(root_.ReadFile("/var/arnocli/009.cal"), stored);
    const testroot::Result res = root_.Arnocli({"res", "-C", "9"}, board.Options());
    EXPECT_NE(res.out.find("  qxtlStatus = QXTL_STATUS_DONE\n"), std::string::npos) << res.out;

    // Names a file in a directory that doesn't exist yet. The printout and the bytes have to equal
    // those of the first run, so FULL does the same as leaving the word out, and the simulated
    // calibration gives the same values each time.
    const testroot::Result named =
        root_.Arnocli({"cal", "9", "/var/cal/new/9.cal", "FULL"}, board.Options());
    EXPECT_EQ(Steady(named.out), head + printout);
    EXPECT_EQ(root_.ReadFile("/var/cal/new/9.cal"), stored);

    // The device refuses the first step: the test ends with the error, and
    // the stored record stays.
    const std::string record = Bytes(Record());
    // Replaces the calibrated record with a recognisable one. If a failed calibration wrote its
    // own values, the comparison below would see it.
    root_.WriteFile("/var/arnocli/009.cal", record);
    board.SetUp("fail QxTestLine 6 1\n");
    const testroot::Result failed = root_.Arnocli({"cal", "9"}, board.Options());
    EXPECT_EQ(Steady(failed.out),
              "  Calibration\n"
              "  elapseTime = # ms\n"
              "  qxtlStatus = QXTL_STATUS_ERROR_QX_GENERAL\n"
              "  qxStatus = QX_STATUS_OPTION_NOT_SUPPORTED\n");
    EXPECT_EQ(failed.status, 0);
    // The EMI calibration is refused on a generic line.
    board.SetUp("");
    // DEFAULT stands for the line's own file, so this run could overwrite the same 009.cal that
    // the failed run before it had to leave alone.
    const testroot::Result emi = root_.Arnocli({"cal", "9", "DEFAULT", "emi"}, board.Options());
    EXPECT_EQ(Steady(emi.out),
              "  Calibration\n"
              "  elapseTime = # ms\n"
              "  qxtlStatus = QXTL_STATUS_ERROR_INVALID_ARG\n");
    // One comparison covers both runs above, the one the device refused and the EMI one, as
    // neither may touch the file.
    EXPECT_EQ(root_.ReadFile("/var/arnocli/009.cal"), record);

    // The device /dev/full refuses every write for lack of space. The calibration itself succeeds,
    // so its full printout comes first, the error tag follows, and the status is still 0.
    const testroot::Result full = root_.Arnocli({"cal", "9", "/dev/full"}, board.Options());
    EXPECT_EQ(Steady(full.out),
              head + printout + "  error:\n    Error in writing /dev/full -- numWritten=0\n");
    EXPECT_EQ(full.status, 0);
}

TEST_F(ProgramTest, CalibrationFileErrorsArePrintedTags) {
    Check({
        {{"calread", "/var/none.cal"},
         "  error:\n    Could not open cal file /var/none.cal for reading.\n",
         "",
         0},
        // The device node gives 100 zero bytes and takes none back.
        {{"calread", "/dev/full"},
         "  Read Calibration Factors\n"
         "  results:\n"
         "    calibrated = FALSE\n...",
         "",
         0},
        // The default file of a line that has none: the run fails.
        {{"res", "-C", "9"},
         "  Three-Element Insulation Resistance Test\n"
         "  error:\n"
         "    Could not open cal file /var/arnocli/009.cal for reading.\n",
         "",
         0},
    });
    // A second run of the same command, because the "..." in the table above leaves the end of the
    // output unchecked, and the failed write is reported there.
    const testroot::Result full = root_.Arnocli({"calread", "/dev/full"});
    EXPECT_NE(full.out.find("  error:\n    Error in writing /dev/full -- numWritten=0\n"),
              std::string::npos)
        << full.out;

    // Half a record. The length has to be given to the string's constructor, since a literal of
    // zero bytes would end at the first one.
    root_.WriteFile("/var/short.cal", std::string(50, '\0'));
    // The title is printed before the file is read, so it stands above the error; the run ends
    // before the status lines, and no elapsed time appears.
    Check({{{"res", "-c", "/var/short.cal", "9"},
            "  Three-Element Insulation Resistance Test\n"
            "  error:\n"
            "    Error in reading /var/short.cal -- numRead=0\n",
            "",
            0}});
}

TEST_F(ProgramTest, TestsRunWithTheCalibrationFileGiven) {
    // The line's own default file, and one named by -c; -C wins over -c.
    root_.WriteFile("/var/arnocli/009.cal", Bytes(Record()));
    // Too short to be read, so a run that used this file would end in an error. The third command
    // names it with -c and can reach QXTL_STATUS_DONE only if -C takes the line's own file
    // instead.
    root_.WriteFile("/var/other.cal", std::string(50, '\0'));
    for (const auto &args :
         std::vector<std::vector<std::string>>{{"loopbat", "-C", "9"},
                                               {"loopbat", "-c", "/var/arnocli/009.cal", "9"},
                                               {"loopbat", "-c", "/var/other.cal", "-C", "9"}}) {
        SCOPED_TRACE(args[1]);
        const testroot::Result r = root_.Arnocli(args);
        EXPECT_EQ(r.status, 0);
        // Shows that the run got past loading the file: a file that can't be read gives an error
        // tag in place of these status lines.
        ExpectText(Steady(r.out),
                   "  Read Loop and Battery Conditions\n"
                   "  elapseTime = # ms\n"
                   "  qxtlStatus = QXTL_STATUS_DONE\n...");
    }
}

}  // namespace
