// The installed program run unchanged in a private root against the
// simulated board: exact standard output, standard error and exit status.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "brixcli_root.h"
#include "linetest/brixtest.h"

namespace {

// The usage of the whole command table, as the program must print it.
std::string Usage() {
    std::ifstream in(BRIXCLI_USAGE_FILE, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// out takes the same trailing "..." as err. An exit status is one byte, so a program result of -1
// is seen as 255.
struct Case {
    std::string argv0;
    std::vector<std::string> args;
    std::string out;
    std::string err;  // a trailing "..." matches any rest
    int status;
};

// Elapsed times vary from run to run.
std::string Steady(const std::string &text) {
    // The separator is captured because the plain form prints " = " and the -x form "="; $1 puts
    // it back. Example: "elapseTime = 12 ms" becomes "elapseTime = # ms".
    static const std::regex kElapsed("elapseTime( = |=)[0-9]+ ms");
    return std::regex_replace(text, kElapsed, "elapseTime$1# ms");
}

// Equal, or with the expectation's trailing "...", starting with the rest.
void ExpectText(const std::string &actual, const std::string &expected) {
    // n is unsigned, so the length is tested before 3 is taken from it; an empty expectation would
    // otherwise wrap round to a huge position. substr stops at the end of the text, so an actual
    // text shorter than the expected start simply compares unequal.
    const size_t n = expected.size();
    if (n >= 3 && expected.compare(n - 3, 3, "...") == 0)
        EXPECT_EQ(actual.substr(0, n - 3), expected.substr(0, n - 3));
    else
        EXPECT_EQ(actual, expected);
}

// Each TEST_F gets a new fixture and with it a new root_, while within one test the files stay
// from one Run to the next.
class ProgramTest : public ::testing::Test {
  protected:
    testroot::Result Run(const std::string &argv0, const std::vector<std::string> &args,
                         const std::string &cwd = "/") {
        testroot::RunOptions o;
        o.argv0 = argv0;
        o.cwd = cwd;
        return root_.Brixcli(args, o);
    }

    void Check(const std::vector<Case> &cases) {
        for (const auto &c : cases) {
            std::string line = c.argv0;
            for (const auto &a : c.args) line += " " + a;
            SCOPED_TRACE(line);
            auto r = Run(c.argv0, c.args);
            ExpectText(Steady(r.out), c.out);
            ExpectText(r.err, c.err);
            EXPECT_EQ(r.status, c.status);
        }
    }

    BrixcliRoot root_;
};

TEST_F(ProgramTest, UsageHelpAndCommandWords) {
    const std::string usage = Usage();
    ASSERT_FALSE(usage.empty()) << BRIXCLI_USAGE_FILE;
    // An unknown command prints the usage of the whole table and names the word on standard error,
    // while a known command with missing words prints its own usage alone. "-hx" as the first word
    // counts as an unknown command, not as two options.
    Check({
        {"brixcli", {}, usage, "", 0},
        {"brixcli", {"-h"}, usage, "", 0},
        {"brixcli", {"-hx"}, usage, "  invalid brixcli command: '-hx'\n", 255},
        {"brixcli", {"bogus", "1"}, usage, "  invalid brixcli command: 'bogus'\n", 255},
        {"brixcli", {"loopbat"}, "Usage:\n  loopbat [-bdehixpmSsTtcC] extn\n\n", "", 255},
        {"brixcli",
         {"tidmap", "-t", "5"},
         "Usage:\n  tidmap [-hx] [testId]\n\n",
         "  tidmap: invalid option: -t\n\n",
         255},
        {"brixcli",
         {"loopbat", "-t", "40000", "1"},
         "",
         "  invalid option -t (timeout (ms)) value '40000': must be 0 <= val <= 32768 (dec)\n",
         255},
        {"brixcli",
         {"loopbat", "-c", "/var/none.cal", "1"},
         "",
         "  invalid file name: /var/none.cal\n",
         255},
        // No help script on this machine: a message, and still exit status 0.
        {"brixcli",
         {"topread", "-h"},
         "",
         "  cannot start the help script /qorm/clihelp/scripts/clihelp.tcl: No such file or "
         "directory\n",
         0},
    });
    // The script is installed only now, because the last row above needs it to be absent.
    root_.Install(HELP_SCRIPT, "/qorm/clihelp/scripts/clihelp.tcl");
    Check(
        {{"brixcli", {"topread", "-h"}, "help (1): brixcli topread [-hx] extn|filename\n", "", 0}});
}

TEST_F(ProgramTest, AliasModeTakesTestNames) {
    const std::string usage = Usage();
    root_.WriteFile("/qorm/.keep", "");
    ASSERT_EQ(symlink(BRIXCLI_PROGRAM, root_.HostPath("/qorm/QXTL_TID_ROH").c_str()), 0);
    const std::string refv = "  Get Reference Voltage\n  elapseTime = # ms\n";
    // Test names are accepted in either case, with or without their QXTL_TID_ prefix, as long as
    // the ending fits just one: "res" fits several and is refused. The link's own name is not
    // taken as the test, so "1" alone is looked up as a test name. A valid test name can still
    // lead to a command that the table lacks, as inwrdcur shows.
    Check({
        // Any name but the exact "brixcli" takes a test name, a path included.
        {"/usr/bin/brixcli", {"ref_voltage", "1"}, refv + "...", "", 0},
        {"./brixcli",
         {"QXTL_TID_RD_LOOP_BAT_COND_TEST", "1"},
         "  Read Loop and Battery Conditions\n...",
         "",
         0},
        {"/qorm/QXTL_TID_ROH", {"REF_VOLTAGE", "1"}, refv + "...", "", 0},
        {"/qorm/QXTL_TID_ROH",
         {"1"},
         "",
         "Invalid qxtlTestId '1': Must be one of the following: \n...",
         255},
        {"./brixcli", {"tidmap"}, "", "Invalid qxtlTestId 'tidmap': Must be one of...", 255},
        {"/usr/bin/brixcli",
         {"res", "5"},
         "",
         "Ambiguous qxtlTestId: All of the following end in 'res': \n...",
         255},
        {"./brixcli",
         {"QXTL_TID_INWRD_CUR", "1"},
         usage,
         "  invalid brixcli command: 'inwrdcur'\n",
         255},
        {"./brixcli", {"QXTL_TID_TOVO_TEST", "1"}, "\n", "", 0},
    });
}

TEST_F(ProgramTest, ListingUtilities) {
    auto all = Run("brixcli", {"tidmap"});
    EXPECT_EQ(all.status, 0);
    // The count pins the length of the listing, so adding or removing an entry means changing the
    // 62 here.
    EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 62);
    EXPECT_EQ(all.out.substr(0, all.out.find('\n')), "  QXTL_TID_OPEN_AC_VOLTAGE_FREQ = vacfreq");
    // relaytest checks its range first: 3 gets as far as the library call that is not supported
    // and ends with status 0, while 8 is over the limit of 7 and ends with 255.
    Check({
        {"brixcli", {"tidmap", "ROH"}, "  QXTL_TID_ROH = roh\n", "", 0},
        {"brixcli",
         {"tidmap", "-x", "bat_cond_test"},
         "<BRIXCLI s=\"tidmap bat_cond_test\">\n  QXTL_TID_RD_LOOP_BAT_COND_TEST=loopbat\n"
         "</BRIXCLI>\n",
         "",
         0},
        {"brixcli", {"tidmap", "-x"}, "<BRIXCLI s=\"tidmap \">\n...", "", 0},
        {"brixcli",
         {"tidmap", "218"},
         "",
         "Invalid testId '218': Must be one of the following: \n...",
         255},
        {"brixcli",
         {"relaytest", "3"},
         "  RelayTest:  Error - Test Library does not support QxtlSysSetTestBusRelay()\n",
         "",
         0},
        {"brixcli",
         {"relaytest", "8"},
         "",
         "  invalid state '8': must be 0 <= val <= 7 (dec)\n",
         255},
        {"brixcli", {"pmd", "1"}, "\n", "", 0},
    });
}

// Measured values come from the simulated line; each must print as a number
// with its unit or as the library's marker text.
std::string Shape(const std::string &text) {
    // A value must have exactly six decimals and one of the three units and end its line, or be a
    // marker; anything else stays in the text and makes the comparison fail. Example: "rloop =
    // 1234.500000 (Ohms)" becomes "rloop = <value>".
    static const std::regex kValue(
        "(=| = )(-?[0-9]+\\.[0-9]{6} "
        "\\((A|V|Ohms)\\)|QXTL_[A-Z_]+_NOT_MEASURED|QXTL_OPEN_CIRCUIT)\n");
    return std::regex_replace(Steady(text), kValue, "$1<value>\n");
}

TEST_F(ProgramTest, LoopBatteryAndReferenceVoltageEndToEnd) {
    auto loop = Run("brixcli", {"loopbat", "1"});
    EXPECT_EQ(loop.status, 0) << loop.err;
    EXPECT_EQ(loop.err, "");
    EXPECT_EQ(Shape(loop.out),
              "  Read Loop and Battery Conditions\n"
              "  elapseTime = # ms\n"
              "  qxtlStatus = QXTL_STATUS_DONE\n"
              "  results:\n"
              "    rloop = <value>\n"
              "    ilg = <value>\n"
              "    imt = <value>\n"
              "    vsab = <value>\n"
              "    vbh = <value>\n"
              "    vbl = <value>\n"
              "    vbp = <value>\n"
              "    mspl = <value>\n");

    // The extra word is accepted and dropped: the s attribute repeats the command and the
    // extension without the option or "ignored".
    auto ref = Run("brixcli", {"refv", "-x", "2", "ignored"});
    EXPECT_EQ(ref.status, 0) << ref.err;
    EXPECT_EQ(Shape(ref.out),
              "<BRIXCLI s=\"refv 2\">\n"
              "  Get Reference Voltage\n"
              "  elapseTime=# ms\n"
              "  qxtlStatus=QXTL_STATUS_DONE\n"
              "  <results>\n"
              "    vRing=<value>\n"
              "  </results>\n"
              "</BRIXCLI>\n");
    // 99 is within the allowed range and is refused because the driver has no such extension. "-1"
    // looks like an option but is read as the extension and fails the range check.
    Check({
        {"brixcli", {"loopbat", "99"}, "", "  extension 99 not found in the qxapi driver\n", 255},
        // The stack probe reports before the buffered output.
        {"brixcli", {"refv", "-m", "1"}, "Stack Size is about ...", "", 0},
        {"brixcli",
         {"loopbat", "-1"},
         "",
         "  invalid extn '-1': must be 0 <= val <= 65535 (dec)\n",
         255},
    });
}

// The names contain printf conversions and must come out letter for letter, which needs user text
// to be passed to the printing functions as an argument and not as the format.
TEST_F(ProgramTest, UserTextIsPrintedAsData) {
    Check({
        {"brixcli",
         {"topread", "-x", "/var/%s%n%x.top"},
         "<BRIXCLI s=\"topread /var/%s%n%x.top\">\n"
         "  <error>\n"
         "    Could not open topology file /var/%s%n%x.top for reading.\n"
         "  </error>\n"
         "</BRIXCLI>\n",
         "",
         0},
        {"brixcli",
         {"loopbat", "%s%n"},
         "",
         "  invalid extn '%s%n': must be 0 <= val <= 65535 (dec)\n",
         255},
    });
}

TEST_F(ProgramTest, RunErrorsAreShownOnStandardError) {
    // Zero-filled files are enough because the size is checked before the contents: 100 and 83
    // bytes against the expected 84.
    root_.WriteFile("/var/long.cal", std::string(100, '\0'));
    root_.WriteFile("/var/short.top", std::string(83, '\0'));
    Check({
        {"brixcli",
         {"loopbat", "-c", "/var/long.cal", "1"},
         "",
         "  Invalid cal file /var/long.cal.  Size is 100, expected 84\n",
         255},
        {"brixcli",
         {"refv", "-T", "/var/short.top", "1"},
         "",
         "  Invalid topology file /var/short.top.  Size is 83, expected 84\n"
         "  invalid test topology\n",
         255},
        // -C after -c, or before it: the extension's default file wins.
        {"brixcli",
         {"loopbat", "-C", "-c", "/var/long.cal", "1"},
         "",
         "  Could not open cal file /var/brixcli/001.cal for reading.\n",
         255},
    });
}

BrixCalCoeffs SampleCal() {
    BrixCalCoeffs c;
    // The record is later compared byte for byte as a file, so padding and the fields not set
    // below must have a known value, zero.
    memset(&c, 0, sizeof c);
    c.calFactorsVersion = 2;
    c.calibrated = 1;
    c.gALin = c.gBLin = c.gIA = c.gIB = c.gVTip = c.gVRing = c.gImt = 1.0f;
    c.vASenseOffset = -3;
    c.imtOffset = 12;
    c.rTip = 3240000.0f;
    c.rRing = QXTL_OPEN_CIRCUIT;
    c.cTEmi = 2.2e-9f;
    c.cAB = QXTL_CAP_NA;
    return c;
}

TEST_F(ProgramTest, CalibrationFileIsReadShownAndWrittenBack) {
    BrixCalCoeffs cal = SampleCal();
    const std::string bytes(reinterpret_cast<const char *>(&cal), sizeof cal);
    root_.WriteFile("/var/cal/good.cal", bytes);
    root_.WriteFile("/var/cal/long.cal", bytes + std::string(16, '\0'));
    // Unlike a test given the same file with -c, calread reports the bad size within its own
    // output and still ends with status 0.
    Check({
        {"brixcli",
         {"calread", "/var/cal/long.cal"},
         "  error:\n    Invalid cal file /var/cal/long.cal.  Size is 100, expected 84\n",
         "",
         0},
    });
    auto r = Run("brixcli", {"calread", "/var/cal/good.cal"});
    // calread also writes the record back after showing it, and says so on standard error, apart
    // from the results.
    EXPECT_EQ(r.err, "Calibration factors written to:  /var/cal/good.cal \n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "  Read Calibration Factors\n"
              "  results:\n"
              "    calFactorsVersion = 2\n"
              "    calibrated = TRUE\n"
              "    onlyEmiCapsCalibrated = FALSE\n"
              "    gALin = 1.000000\n"
              "    gBLin = 1.000000\n"
              "    vASenseOffset = -3\n"
              "    vBSenseOffset = 0\n"
              "    rBp = 0.000000\n"
              "    gIA = 1.000000\n"
              "    gIB = 1.000000\n"
              "    iAOffsetLow = 0\n"
              "    iBOffsetLow = 0\n"
              "    iAOffsetHigh = 0\n"
              "    iBOffsetHigh = 0\n"
              "    gVTip = 1.000000\n"
              "    gVRing = 1.000000\n"
              "    vTipOffset = 0\n"
              "    vRingOffset = 0\n"
              "    gImt = 1.000000\n"
              "    imtOffset = 12\n"
              "    rTip = 3240000.000000 (Ohms)\n"
              "    rRing = QXTL_OPEN_CIRCUIT\n"
              "    cTEmi = 2.200000 (nF)\n"
              "    cREmi = 0.000000 (nF)\n"
              "    cTEmi300 = 0.000000 (nF)\n"
              "    cREmi300 = 0.000000 (nF)\n"
              "    cAB = QXTL_CAP_NA\n");
    EXPECT_EQ(root_.ReadFile("/var/cal/good.cal"), bytes);
    // The calibrated record is lent to the tests given with -c.
    auto t = Run("brixcli", {"loopbat", "-c", "/var/cal/good.cal", "1"});
    EXPECT_EQ(t.status, 0) << t.err;
}

TEST_F(ProgramTest, TopologyFilesWrittenReadAndUsed) {
    // The twenty values in the order topset takes them, starting with rImt; the third to fifth
    // appear below as rSA, rSB and cTip. They must equal those of QX_TERM_FXS_GENERIC, because the
    // file written from them is compared with the installed default.
    const std::vector<std::string> values = {"4020",   "1620000", "3240000", "3240000", "2.2e-9",
                                             "2.2e-9", "1000",    "50",      "10000",   "1e-8",
                                             "1e-7",   "1.5e-7",  "10",      "1000",    "0",
                                             "0",      "1e-12",   "1e-12",   "0",       "0"};
    // Two words stand before the values, the command and the file, so index 2 of the result is
    // rImt; the negative case below depends on this.
    auto args = [&](const std::string &file) {
        std::vector<std::string> a = {"topset", file};
        a.insert(a.end(), values.begin(), values.end());
        return a;
    };
    // A relative name stays in the working directory.
    auto set = Run("brixcli", args("x.top"), "/var");
    EXPECT_EQ(set.status, 0) << set.err;
    // Nothing but the title and the indent may come before the results, so an error block would
    // show here.
    EXPECT_EQ(set.out.substr(0, set.out.find("results:")), "  Set Custom Topology\n  ");
    EXPECT_NE(
        set.out.find("    rSA = 3240000.000000\n    rSB = 3240000.000000\n    cTip = 2.2e-09\n"),
        std::string::npos)
        << set.out;
    EXPECT_NE(set.out.find("    versionID = 0x76313635\n    result = success\n"),
              std::string::npos);
    // The file is what the installed default holds.
    EXPECT_EQ(root_.ReadFile("/var/x.top"),
              root_.ReadFile("/qorm/qxdemo/topologies/defaults/brixcli/QX_TERM_FXS_GENERIC.top"));

    auto byFile = Run("brixcli", {"topread", "/var/x.top"});
    auto byExtn = Run("brixcli", {"topread", "1"});
    // Extension 1 is served from the default file of its terminal type, so apart from the extra
    // first line both listings are the same.
    EXPECT_EQ(byExtn.out, "  termType = QX_TERM_FXS_GENERIC\n" + byFile.out);
    EXPECT_NE(byFile.out.find("\n    rSA\t\t = 3240000.000000\n"), std::string::npos) << byFile.out;
    EXPECT_NE(byFile.out.find("\n    versionID\t = 0x76313635\n"), std::string::npos);
    EXPECT_EQ(Run("brixcli", {"refv", "-T", "/var/x.top", "1"}).status, 0);

    // One directory level is created, with every permission bit that the
    // file-creation mask (the program inherits the test's) leaves.
    EXPECT_EQ(Run("brixcli", args("/var/new/y.top")).status, 0);
    struct stat st;
    ASSERT_EQ(stat(root_.HostPath("/var/new").c_str(), &st), 0);
    // umask can be read only by setting it, so it is put to 0 and restored at once, before another
    // file is made. With a mask of 022 the expected mode is 0755.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0777u & ~mask);

    std::string bad = root_.ReadFile("/var/x.top");
    // This clears the low byte of versionID on a little-endian machine, turning 0x76313635 into
    // 0x76313600. The size stays right, so the version check is reached.
    bad[48] = 0;
    root_.WriteFile("/var/bad.top", bad);
    const std::string version =
        "Error: Topology structure version ID 0x76313600 in /var/bad.top. Expecting version "
        "0x76313635";
    std::vector<std::string> nineteen = args("/var/z.top");
    nineteen.pop_back();
    std::vector<std::string> negative = args("/var/z.top");
    negative[2] = "-1";
    // For the same bad file topread puts an error block in its output and ends with 0, while refv
    // writes to standard error and ends with 255 before any test title.
    Check({
        {"brixcli", {"topread", "/var/bad.top"}, "  error:\n    " + version + "\n", "", 0},
        {"brixcli",
         {"refv", "-T", "/var/bad.top", "1"},
         "",
         "  " + version + "\n  invalid test topology\n",
         255},
        {"brixcli", nineteen, "Usage:\n  topset [-hx] filename rImt...", "", 255},
        {"brixcli", negative, "", "  invalid rImt '-1'...", 255},
        {"brixcli", {"topread", "99"}, "", "  extension 99 not found in the qxapi driver\n", 255},
    });
    // A directory name longer than the program takes is refused, not cut.
    auto longDir = Run("brixcli", args("/var/" + std::string(260, 'd') + "/x.top"));
    EXPECT_EQ(longDir.status, 0);
    EXPECT_NE(longDir.out.find("is too long.\n  results:\n    result = failure\n"),
              std::string::npos)
        << longDir.out;
    // Neither the row with nineteen values nor the one with a negative rImt may leave a file
    // behind.
    EXPECT_FALSE(root_.Exists("/var/z.top"));
}

// The calibration and topology files are replaced whole, through a
// temporary file no one can foresee: a link planted in a shared directory
// under a name the program used to write first is neither followed nor
// removed, a linked file keeps its link and mode, a file with another name
// keeps it; what cannot be written is said in the file's own words.
TEST_F(ProgramTest, RecordFilesAreReplacedWithoutFollowingOrBreakingLinks) {
    const std::vector<std::string> values(20, "1");
    auto topset = [&](const std::string &file) {
        std::vector<std::string> a = {"topset", file};
        a.insert(a.end(), values.begin(), values.end());
        return Run("brixcli", a);
    };
    // Paths given to the program are inside the private root; the test's own system calls need the
    // same place as seen from outside.
    auto host = [&](const std::string &inside) { return root_.HostPath(inside); };
    struct stat st;

    // Another user's link under the old fixed name, in the shared /tmp.
    root_.WriteFile("/var/victim", "not a topology");
    root_.WriteFile("/tmp/.keep", "");
    // The target is an absolute name as the program sees it. From outside it would lead elsewhere,
    // so the checks below use lstat on the link and ReadFile for the target.
    ASSERT_EQ(symlink("/var/victim", host("/tmp/x.top.new").c_str()), 0);
    auto planted = topset("/tmp/x.top");
    EXPECT_NE(planted.out.find("    result = success\n"), std::string::npos) << planted.out;
    EXPECT_EQ(root_.ReadFile("/var/victim"), "not a topology");
    EXPECT_EQ(lstat(host("/tmp/x.top.new").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(root_.ReadFile("/tmp/x.top").size(), sizeof(BrixTopology));

    // The extension's calibration file, a link into another directory, 0600.
    BrixCalCoeffs cal = SampleCal();
    const std::string bytes(reinterpret_cast<const char *>(&cal), sizeof cal);
    root_.WriteFile("/var/store/005.cal", bytes);
    chmod(host("/var/store/005.cal").c_str(), 0600);
    root_.WriteFile("/var/brixcli/.keep", "");
    ASSERT_EQ(symlink("../store/005.cal", host("/var/brixcli/005.cal").c_str()), 0);
    auto linked = Run("brixcli", {"calread", "/var/brixcli/005.cal"});
    EXPECT_EQ(linked.err, "Calibration factors written to:  /var/brixcli/005.cal \n");
    // lstat looks at the link itself, and the stat below at the file it leads to; both must come
    // through the rewrite.
    EXPECT_EQ(lstat(host("/var/brixcli/005.cal").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(stat(host("/var/store/005.cal").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(root_.ReadFile("/var/store/005.cal"), bytes);

    // A second name of the same file stays one.
    ASSERT_EQ(link(host("/var/store/005.cal").c_str(), host("/var/store/copy.cal").c_str()), 0);
    // calread writes the record back under this name. Putting a new file in its place by renaming
    // would part the two names, which the inode comparison below would show.
    EXPECT_EQ(Run("brixcli", {"calread", "/var/store/copy.cal"}).status, 0);
    struct stat other;
    ASSERT_EQ(stat(host("/var/store/005.cal").c_str(), &st), 0);
    ASSERT_EQ(stat(host("/var/store/copy.cal").c_str(), &other), 0);
    EXPECT_EQ(st.st_ino, other.st_ino);

    // A device that takes nothing, and a directory two levels down (topset
    // makes only the last).
    auto full = topset("/dev/full");
    EXPECT_EQ(full.status, 0);
    // Opening /dev/full succeeds and writing to it fails for lack of space, which gives the write
    // message. The missing parent directory in the next case fails at the open and gives the other
    // one.
    EXPECT_EQ(full.out,
              "  Set Custom Topology\n"
              "  error:\n"
              "    Error in writing /dev/full -- numWritten=0\n"
              "  results:\n"
              "    result = failure\n");
    auto deep = topset("/var/none/deeper/x.top");
    EXPECT_EQ(deep.out,
              "  Set Custom Topology\n"
              "  error:\n"
              "    Could not open topology file /var/none/deeper/x.top for writing.\n"
              "  results:\n"
              "    result = failure\n");
}

TEST_F(ProgramTest, SignalDuringATestAbortsIt) {
    // Single step holds the test at its first event until ENTER.
    auto run = root_.StartBrixcli({"loopbat", "-s", "1"});
    // The signal must come while the test is held, so the prompt is awaited first; ASSERT ends the
    // test if it does not appear.
    ASSERT_TRUE(run.WaitForOutput("Press ENTER.\n", 20000));
    run.Signal(SIGINT);
    auto r = run.Finish();
    // The exit status is the signal's own number, 2, and not 255; the program has handled the
    // signal and aborted in order, as the printed lines show.
    EXPECT_EQ(r.status, SIGINT);
    EXPECT_EQ(r.err, "");
    const std::string tail =
        "Aborting test (signal 2)...\n"
        "  Test Aborted\n"
        "  qxtlStatus = QXTL_STATUS_ABORTED\n";
    // Without this check a shorter output would make the unsigned subtraction below wrap, and
    // substr would throw.
    ASSERT_GE(r.out.size(), tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
    // The line is usable again at once.
    EXPECT_EQ(Run("brixcli", {"loopbat", "1"}).status, 0);
}

}  // namespace
