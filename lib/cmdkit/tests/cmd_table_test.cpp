/*
 * Checks the command table side of cmdkit: option parsing and removal, clean-up of the argument
 * vector, usage texts, dispatch to a row's handler and the file name check. Tests that move the
 * option scan position run their body in a forked child and send back one line of text, which the
 * parent compares as a whole. The usage and dispatch tests share two constant tables whose handler
 * writes its call into a global string. Printed messages are captured and compared to the letter,
 * so a changed blank or line end fails a test.
 */
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "argv_builder.h"
#include "child_process.h"
#include "cmdkit.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// A ':' marks the letter before it as taking a value: here p, t and c take one, while h, x and C
// are plain flags.
const char kLetters[] = "hxp:t:c:C";

// Turns the records into text, such as {t,500}{x,null} for an option with a value and a flag. An
// unused slot must have a null value and a zero letter; anything left there shows up as {not
// cleared} and spoils the comparison.
std::string Records(const CliOptRec *recs, unsigned count) {
    std::string out;
    for (unsigned i = 0; i < count; ++i) {
        if (recs[i].present) {
            out += std::string("{") + recs[i].letter + "," +
                   (recs[i].value ? recs[i].value : "null") + "}";
        } else if (recs[i].letter != 0 || recs[i].value != nullptr) {
            out += "{not cleared}";
        }
    }
    return out;
}

// The slots behind the remaining arguments must be null.
std::string TailCleared(char **argv, int from, int to) {
    for (int i = from; i < to; ++i) {
        if (argv[i]) {
            return "not cleared";
        }
    }
    return "cleared";
}

struct OptionCase {
    std::vector<std::string> args;
    const char *letters;
    // Number of records offered to the parser, which may be fewer than the options given. It must
    // not exceed the 14 elements of the array in the test body.
    unsigned count;
    int result;
    std::string records;    // the records filled, in array order
    std::string argvAfter;  // the vector after CliLibRmvOptsFromArgs
    std::string err;
};

class OptionParsing : public testing::TestWithParam<OptionCase> {};

// Parse, then remove the options, as a program's start-up does.
TEST_P(OptionParsing, RecordsOptionsAndStripsThem) {
    const OptionCase &c = GetParam();
    // An EXPECT failing inside the child would not be counted by the parent, so the body makes no
    // checks and returns all it saw as text.
    const std::string seen = RunInChild([&c] {
        ArgVector args(c.args);
        CliOptRec recs[14];
        // The records start out as junk marked present, so a slot the parser leaves untouched
        // would appear as {?,junk} in the result.
        for (CliOptRec &r : recs) {
            r = CliOptRec{'?', "junk", 7};
        }
        CaptureStderr();
        const int result = CliLibParseOpts(args.argc(), args.argv(), c.letters, recs, c.count);
        const std::string err = GetCapturedStderr();
        // The removal shortens this copy while args.argc() keeps the old count, and the tail check
        // covers the slots between the two. In the first case argc goes from 5 to 2, so slots 2, 3
        // and 4 must be null.
        int argc = args.argc();
        CliLibRmvOptsFromArgs(&argc, args.argv(), c.letters);
        return "result=" + std::to_string(result) + " records=" + Records(recs, c.count) +
               " argv=" + ArgVector::Join(args.argv(), argc) +
               " tail=" + TailCleared(args.argv(), argc, args.argc()) + " err=" + err;
    });
    EXPECT_EQ(seen, "result=" + std::to_string(c.result) + " records=" + c.records +
                        " argv=" + c.argvAfter + " tail=cleared err=" + c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionParsing,
    testing::Values(
        // Value options with the value in the next argument, flags, words mixed in.
        OptionCase{
            {"roh", "-t", "500", "5", "-x"}, kLetters, 14, 0, "{t,500}{x,null}", "{roh,5}", ""},
        // A value option given last has no value.
        OptionCase{{"roh", "5", "-t"}, kLetters, 14, 0, "{t,null}", "{roh,5}", ""},
        // The value in the same argument; the next argument taken whatever it is.
        OptionCase{{"roh", "-t5000", "-c", "-1", "-p", "-x"},
                   kLetters,
                   14,
                   0,
                   "{t,5000}{c,-1}{p,-x}",
                   "{roh}",
                   ""},
        // Negative numbers and "-" are words; "--" ends parsing but is removed,
        // and so are the options behind it.
        OptionCase{{"roh", "-5", "-", "-0.5", "--", "-x", "-t", "9"},
                   kLetters,
                   14,
                   0,
                   "",
                   "{roh,-5,-,-0.5}",
                   ""},
        // No clustering: -xh is x alone.
        OptionCase{{"roh", "-xh"}, kLetters, 14, 0, "{x,null}", "{roh}", ""},
        // An option given twice fills two records; surplus records are ignored.
        OptionCase{{"roh", "-t", "1", "-t", "2", "-x"}, kLetters, 2, 0, "{t,1}{t,2}", "{roh}", ""},
        // ':' marks values in the letter text and is not an option letter itself.
        OptionCase{{"roh", "-:", "-x"}, kLetters, 14, 0, "{x,null}", "{roh}", ""},
        // Letters outside the row's text and non-option characters are refused;
        // later options are not recorded. The vector keeps what is not the row's.
        OptionCase{{"roh", "-x", "-Z", "-h"},
                   kLetters,
                   14,
                   -1,
                   "{x,null}",
                   "{roh,-Z}",
                   "  roh: invalid option: -Z\n\n"},
        OptionCase{{"roh", "-\x01", "5"},
                   kLetters,
                   14,
                   -1,
                   "",
                   "{roh,-\x01,5}",
                   "  roh: invalid option: -\x01\n\n"},
        OptionCase{{"roh", "-\xE9"},
                   kLetters,
                   14,
                   -1,
                   "",
                   "{roh,-\xE9}",
                   "  roh: invalid option: -\xE9\n\n"}));

TEST(OptionScan, PositionIsOneForTheWholeProcess) {
    const std::string seen = RunInChild([] {
        ArgVector args({"cmd", "w", "y", "-x", "--", "-h"});
        std::string out;
        const char *value = "unset";
        // Resetting value before each call lets the text tell a null written by the scan (null)
        // from a value it did not touch (unset). The number in front is the result: 1 for a word,
        // 0 at a stop, or the letter's character code, 120 for 'x'.
        auto step = [&](int argc) {
            value = "unset";
            const int got = CliGetOption(argc, args.argv(), "hx", &value);
            out += std::to_string(got) + ":" + (value ? value : "null") + " ";
        };
        step(2);  // the word w
        step(2);  // end of the arguments: the position still advances
        step(6);  // so the next call starts behind y
        step(6);  // "--": stops, the position stays, the value is not written
        step(6);
        CliOptRec recs[4];
        // The scan position still rests on "--", so the parser stops at once: it records neither
        // the -x in front of it nor the -h behind it, and returns 0.
        const int result = CliLibParseOpts(args.argc(), args.argv(), "hx", recs, 4);
        return out + "parse=" + std::to_string(result) + Records(recs, 4);
    });
    EXPECT_EQ(seen, "1:w 0:null 120:null 0:unset 0:unset parse=0");
}

TEST(OptionScan, SecondParseOfTheSameVectorFindsNothing) {
    const std::string seen = RunInChild([] {
        ArgVector args({"roh", "-x", "5"});
        CliOptRec first[2];
        CliOptRec second[2];
        CliLibParseOpts(args.argc(), args.argv(), kLetters, first, 2);
        // The first parse left the scan position behind the last argument, so this one succeeds in
        // clearing its records but has nothing to put in them.
        CliLibParseOpts(args.argc(), args.argv(), kLetters, second, 2);
        return Records(first, 2) + "|" + Records(second, 2);
    });
    EXPECT_EQ(seen, "{x,null}|");
}

TEST(OptionRecords, FirstPresentRecordWins) {
    const CliOptRec recs[] = {{'t', "9", 0}, {'x', nullptr, 1}, {'t', "1", 1}, {'t', "2", 1}};
    const char *value = "unset";
    // Record 0 has the right letter but is not present, so the search passes over it and settles
    // on record 2 before reaching record 3.
    EXPECT_EQ(CliLibGetOptIdx(recs, 4, 't', &value), 2);
    EXPECT_STREQ(value, "1");
    value = "unset";
    EXPECT_EQ(CliLibGetOptIdx(recs, 4, 'x', &value), 1);
    EXPECT_EQ(value, nullptr);
    // A failed search must overwrite the caller's pointer with null, which is why value is set to
    // "unset" before each try.
    value = "unset";
    EXPECT_EQ(CliLibGetOptIdx(recs, 1, 't', &value), -1);  // present field 0
    EXPECT_EQ(value, nullptr);
    value = "unset";
    EXPECT_EQ(CliLibGetOptIdx(nullptr, 4, 't', &value), -1);
    EXPECT_EQ(value, nullptr);
    // With no arguments, a null vector and null records are accepted even though the record count
    // is 3.
    EXPECT_EQ(CliLibParseOpts(0, nullptr, kLetters, nullptr, 3), 0);
}

// A result of 0 means the first word was the program's name and was dropped. Otherwise the word
// stays but loses its directory part, as /usr/bin/roh becomes roh. The match is exact: neither a
// longer name nor other letter case counts.
TEST(FormatArgs, DropsTheProgramNameOnlyWhenItMatches) {
    struct Case {
        std::vector<std::string> args;
        bool dropped;
        std::string after;
    };
    const Case cases[] = {
        {{"/usr/bin/arnocli", "roh", "5"}, true, "{roh,5}"},
        {{"arnocli"}, true, "{}"},
        {{"/usr/bin/roh", "5"}, false, "{roh,5}"},
        {{"./arnocli2", "x"}, false, "{arnocli2,x}"},
        {{"ARNOCLI", "x"}, false, "{ARNOCLI,x}"},
    };
    for (const Case &c : cases) {
        ArgVector args(c.args);
        int argc = args.argc();
        char **argv = args.argv();
        // Both the count and the vector pointer go in by address, so the result must be read
        // through these local copies.
        const int result = CliFormatArgs("arnocli", &argc, &argv);
        EXPECT_EQ(result == 0, c.dropped) << c.args[0];
        EXPECT_EQ(ArgVector::Join(argv, argc), c.after) << c.args[0];
    }
}

TEST(RemoveDelim, DeletesDelimitersAndDropsLoneOnes) {
    struct Case {
        std::vector<std::string> args;
        std::string after;
    };
    const Case cases[] = {
        {{"0x01,", ",", "0x02"}, "{0x01,0x02}"},
        {{",,"}, "{}"},  // shortened to an empty argument, which stays
        {{",", "1,2,3", "x"}, "{123,x}"},
    };
    for (const Case &c : cases) {
        ArgVector args(c.args);
        int argc = args.argc();
        CliRemoveDelim(&argc, args.argv(), ',');
        EXPECT_EQ(ArgVector::Join(args.argv(), argc), c.after);
    }
    // Join gives {} both for no arguments and for one empty argument, so the ",," case is repeated
    // here with a check of the count itself.
    ArgVector args({",,"});
    int argc = args.argc();
    CliRemoveDelim(&argc, args.argv(), ',');
    ASSERT_EQ(argc, 1);
    EXPECT_STREQ(args.argv()[0], "");
}

int RecordCall(int argc, char *argv[], const CliCmdRow *row);

// Order matters: the tests take kTable[1] as the cal row and expect the listing in this sequence.
// The row with a null name ends the table. The first row has letters, so the listing shows
// [OPTIONS] for each row, even for tidmap, which has none.
const CliCmdRow kTable[] = {
    {"roh", "hx", "extn", RecordCall},
    {"cal", "hxp:t:", "extn [filename|DEFAULT] [EMI|FULL]", RecordCall},
    {"tidmap", "", "\n\t\t\tlist", RecordCall},
    {nullptr, nullptr, nullptr, nullptr},
};

// The first row has no letters, so the listing leaves out [OPTIONS] everywhere, even for set,
// which does have some.
const CliCmdRow kPlainTable[] = {
    {"get", nullptr, "addr", RecordCall},
    {"set", "hx", "addr value", RecordCall},
    {nullptr, nullptr, nullptr, nullptr},
};

// The last handler call as text. Dispatch tests clear it first, so that an earlier call cannot
// pass for a new one.
std::string g_call;

// Handler of the rows in both tables. Its result 7 differs from the 0 and -1 that cmdkit's own
// functions return here, so a 7 from CliExecCmd must have come through from the handler.
int RecordCall(int argc, char *argv[], const CliCmdRow *row) {
    g_call = std::string(row->name) + " " + ArgVector::Join(argv, argc);
    return 7;
}

TEST(Usage, TableListingShowsOptionsWhenTheFirstRowHasLetters) {
    CaptureStdout();
    EXPECT_EQ(CliUsage(kTable), 0);
    EXPECT_EQ(CliUsage(kPlainTable), 0);
    EXPECT_EQ(GetCapturedStdout(),
              "Usage:\n"
              "  roh       [OPTIONS] extn\n"
              "  cal       [OPTIONS] extn [filename|DEFAULT] [EMI|FULL]\n"
              "  tidmap    [OPTIONS] \n\t\t\tlist\n"
              "\n"
              "Usage:\n"
              "  get       addr\n"
              "  set       addr value\n"
              "\n");
}

TEST(Usage, CommandUsageListsLettersWithoutValueMarks) {
    const CliCmdRow noName = {nullptr, "hx", "x", RecordCall};
    // 34 letters, more than are printed: the expected text stops after 31, the 26 small ones and A
    // to E, in line with kLetterArea - 1. The row without a name prints nothing, and the result is
    // -1 in all three calls.
    const CliCmdRow many = {"m", "abcdefghijklmnopqrstuvwxyzABCDEFGH", "", RecordCall};
    CaptureStdout();
    EXPECT_EQ(CliCmdUsage(&kTable[1]), -1);
    EXPECT_EQ(CliCmdUsage(&noName), -1);
    EXPECT_EQ(CliCmdUsage(&many), -1);
    EXPECT_EQ(GetCapturedStdout(),
              "Usage:\n  cal [-hxpt] extn [filename|DEFAULT] [EMI|FULL]\n\n"
              "Usage:\n  m [-abcdefghijklmnopqrstuvwxyzABCDE] \n\n");
}

TEST(Dispatch, RunsTheRowOfTheExactWord) {
    ArgVector args({"cal", "5", "x.cal"});
    g_call.clear();
    EXPECT_EQ(CliExecCmd("arnocli", kTable, args.argc(), args.argv()), 7);
    EXPECT_EQ(g_call, "cal {cal,5,x.cal}");
    // The comparison is of addresses: the caller gets the row inside the table, not a copy of it.
    EXPECT_EQ(CliGetCmdInfo("arnocli", kTable, args.argc(), args.argv()), &kTable[1]);
}

TEST(Dispatch, UnknownWordPrintsMessageAndUsage) {
    // Differs from the cal row only in letter case, which is enough to make the word unknown.
    ArgVector args({"CAL", "5"});
    std::string expectedUsage;
    CaptureStdout();
    // The expected listing is taken from CliUsage itself, so this test holds when the table
    // changes; the exact layout is checked in the Usage tests.
    CliUsage(kTable);
    expectedUsage = GetCapturedStdout();
    // Both entry points must refuse the word with the same message and listing and without running
    // a handler; only their results differ, -1 against a null row.
    for (int pass = 0; pass < 2; ++pass) {
        g_call.clear();
        CaptureStdout();
        CaptureStderr();
        if (pass == 0) {
            EXPECT_EQ(CliExecCmd("arnocli", kTable, args.argc(), args.argv()), -1);
        } else {
            EXPECT_EQ(CliGetCmdInfo("arnocli", kTable, args.argc(), args.argv()), nullptr);
        }
        EXPECT_EQ(GetCapturedStderr(), "  invalid arnocli command: 'CAL'\n");
        EXPECT_EQ(GetCapturedStdout(), expectedUsage);
        EXPECT_EQ(g_call, "");
    }
    // A null table gives a null row too, but without a message or a listing.
    CaptureStdout();
    CaptureStderr();
    EXPECT_EQ(CliGetCmdInfo("arnocli", nullptr, args.argc(), args.argv()), nullptr);
    EXPECT_EQ(GetCapturedStderr() + GetCapturedStdout(), "");
}

TEST(FilePath, ExistingObjectsOfAnyTypePass) {
    // The process id in the name keeps test processes running at the same time from removing each
    // other's file.
    const std::string file = testing::TempDir() + "cmdkit_file_path_" + std::to_string(getpid());
    FILE *f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    CaptureStderr();
    EXPECT_EQ(CliGetFilePath(file.c_str()), 0);
    EXPECT_EQ(CliGetFilePath(testing::TempDir().c_str()), 0);
    EXPECT_EQ(GetCapturedStderr(), "");
    remove(file.c_str());
    // The same path that passed above must fail once the file is gone, which shows that the check
    // looks at the file system and not at the form of the name.
    CaptureStderr();
    EXPECT_EQ(CliGetFilePath(file.c_str()), -1);
    EXPECT_EQ(GetCapturedStderr(), "  invalid file name: " + file + "\n");
}

}  // namespace
