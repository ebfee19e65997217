// The commands' words into the input and criteria records they hand the
// library, the options, and the argument errors, run as a fresh program
// each over the scripted library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cxscli.h"
#include "devctl_stub.h"
#include "in_child.h"
#include "run_command.h"

namespace {

// Each command line gets a child process of its own, because the program keeps its options in
// globals: ReadOptions sets a field just when its option is given, so a handle of 77 from one case
// would otherwise stay for the next.
ChildResult Cxscli(std::vector<std::string> args) {
    return InChild([&] {
        devstub::Reset(devstub::Mode::Scripted);
        const int rc = RunCommandLine(args);
        // _exit drops what stdio still buffers, so standard output is flushed by hand first.
        // Leaving by _exit also keeps the child from running exit handlers taken over from the
        // test process.
        fflush(stdout);
        // An exit status keeps eight bits: a command's -1 becomes 255, the number the error cases
        // expect.
        _exit(rc & 0xFF);
    });
}

// Standard output is not compared, so a command that fails with its usage shows here as 255 with
// an empty err.
struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // standard error: what the library was given, or the messages
};

// Both checks are EXPECTs, so a wrong status still lets standard error be compared and printed.
// The joined words name the failing row, as the rows of a table share one test.
void Check(const Case &c) {
    std::string words;
    for (const std::string &a : c.args) words += a + " ";
    SCOPED_TRACE(words);
    const ChildResult r = Cxscli(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
}

TEST(Commands, WordsIntoRecords) {
    // Names may be shortened at the front: REGULAR_PHNE_TEST ends one name and gives 0. The
    // record's order is not the words' order: cap's 100 and 1333_HZ arrive as in=1,100. In the
    // first ringst row, counting the command as word 0, the five profile bytes are words 4 to 8,
    // so the criteria 0,1,9 are also the profile's last three bytes.
    const Case cases[] = {
        {{"ren", "5", "LT_RINGER_REGULAR_PHNE_TEST", "56000", "20000", "1000", "3000", "100"}, 0,
         "test=3 handle=0 debug=0 word1=0 in=0,56000,20000,1000 criteria=3000,100\n"},
        {{"ren", "5", "ELECTRONIC_PHNE_TEST_3_ELE", "1", "2", "3"}, 0,
         "test=3 handle=0 debug=0 word1=0 in=3,1,2,3 criteria=none\n"},
        {{"ren", "5", "REGULAR_PHNE_TEST", "1", "2", "3"}, 0,
         "test=3 handle=0 debug=0 word1=0 in=0,1,2,3 criteria=none\n"},
        {{"ren", "5"}, 0, "test=3 handle=0 debug=0 word1=0 in=none criteria=none\n"},
        {{"cap", "5", "100", "1333_HZ", "0", "0"}, 0,
         "test=7 handle=0 debug=0 word1=0 in=1,100,0,0 criteria=none\n"},
        {{"cap", "5"}, 0, "test=7 handle=0 debug=0 word1=0 in=none criteria=none\n"},
        {{"resflt", "-o", "5"}, 0, "test=4 handle=0 debug=0 word1=0 in=byte1 criteria=none\n"},
        {{"resflt", "5", "2000"}, 0, "test=4 handle=0 debug=0 word1=0 in=none criteria=2000\n"},
        {{"linev", "5", "1", "2", "3", "4"}, 0,
         "test=1 handle=0 debug=0 word1=0 in=none criteria=1,2,3,4\n"},
        {{"loopback", "1", "ANALOG", "10", "20"}, 0,
         "test=9 handle=0 debug=0 word1=0 in=1,10,20 criteria=none\n"},
        {{"msocket", "1", "TYPE_2"}, 0, "test=5 handle=0 debug=0 word1=0 in=1 criteria=none\n"},
        {{"dcfeedst", "1", "QX_LINE_ACTIVE", "500"}, 0,
         "test=10 handle=0 debug=0 word1=0 in=2 criteria=500\n"},
        {{"onoffhkst", "1", "TRUE"}, 0, "test=14 handle=0 debug=0 word1=0 in=1 criteria=none\n"},
        {{"dcvoltage", "1", "-48000", "250"}, 0,
         "test=12 handle=0 debug=0 word1=0 in=-48000 criteria=250\n"},
        {{"ringst", "1", "45000", "20000", "0", "4", "0", "1", "9", "NULL", "5", "6", "7"}, 0,
         "test=13 handle=0 debug=0 word1=0 in=45000,20000 ringProf=5 bytes type 4 dcProf=NULL "
         "criteria=0,1,9\n"},  // the criteria are the words 6 to 8, whatever the profiles took
        {{"ringst", "1", "45000", "20000", ":3", ":4", "5", "6", "7"}, 0,
         "test=13 handle=0 debug=0 word1=0 in=45000,20000 ringProf=:3 dcProf=:4 criteria=5,6,7\n"},
        {{"all", "-p", "77", "-d", "INFO", "1"}, 0,
         "test=8 handle=77 debug=4 word1=0 in=none criteria=none\n"},
        {{"roh", "-d", "12", "1"}, 0, "test=2 handle=0 debug=12 word1=0 in=none criteria=none\n"},
    };
    for (const Case &c : cases) Check(c);
}

// Errors: the parser's or the lookup's message, or the usage (on standard
// output), and -1; the line is opened before or after the words as each
// command has it.
TEST(Commands, ArgumentErrors) {
    // With the unknown extension 99 the message tells which step comes first: dcvoltage complains
    // of the extension, so it opens the line before it reads its words, while ren complains of the
    // test type. A missing word is reported as an empty value. For -d the first character decides:
    // 70000 starts with a digit and meets the range check, NOSUCH goes to the name table. 32769 is
    // one above the limit of -t.
    const Case cases[] = {
        {{"ren", "5", "PHNE_TEST", "1", "2", "3"}, 255, "Ambiguous testType: Both of the following end in 'PHNE_TEST': \n  LT_RINGER_REGULAR_PHNE_TEST\n  LT_RINGER_ELECTRONIC_PHNE_TEST\nOther possibilities for testType are the following: \n  LT_RINGER_REGULAR_PHNE_TEST_3_ELE\n  LT_RINGER_ELECTRONIC_PHNE_TEST_3_ELE\n"},
        {{"linev", "5", "1"}, 255, "  invalid acHemf '': must be -2147483648 <= val <= 2147483647 (dec)\n"},
        {{"msocket", "5"}, 255, "Invalid socketType '': Must be one of the following: \n  LT_MSOCKET_TYPE_1    LT_MSOCKET_TYPE_2  \n\n"},
        {{"xconnect"}, 255, "  invalid extn '': must be 0 <= val <= 65535 (dec)\n"},
        {{"roh", "99"}, 255, "  extension 99 not found in the qxapi driver\n"},
        {{"dcvoltage", "99", "x"}, 255, "  extension 99 not found in the qxapi driver\n"},
        {{"ren", "99", "x"}, 255, "Invalid testType 'x': Must be one of the following: \n  LT_RINGER_REGULAR_PHNE_TEST\n  LT_RINGER_ELECTRONIC_PHNE_TEST\n  LT_RINGER_REGULAR_PHNE_TEST_3_ELE\n  LT_RINGER_ELECTRONIC_PHNE_TEST_3_ELE\n\n"},
        {{"cap", "5", "100", "1333", "0", "0"}, 255, "Invalid testFreq '1333': Must be one of the following: \n  LT_CAP_2666_HZ    LT_CAP_1333_HZ    LT_CAP_666_HZ     LT_CAP_333_HZ\n  LT_CAP_280_HZ   \n\n"},
        {{"cap", "5", "100"}, 255, ""},
        {{"roh"}, 255, ""},
        {{"roh", "-d", "70000", "1"}, 255, "  invalid option -d (debug) value '70000': must be 0 <= val <= 65535 (dec)\n"},
        {{"roh", "-d", "NOSUCH", "1"}, 255, "Invalid option -d (debug) value 'NOSUCH': Must be one of the following: \n  LT_DBG_ERRR    LT_DBG_WARN    LT_DBG_INFO    LT_DBG_FUNC    LT_DBG_ALL\n\n"},
        {{"roh", "-t", "32769", "1"}, 255, "  invalid option -t (timeout (ms)) value '32769': must be 0 <= val <= 32768 (dec)\n"},
        {{"ringst", "-f", "/no/such", "1"}, 255, "  invalid file name: /no/such\n"},
    };
    for (const Case &c : cases) Check(c);
}

}  // namespace
