// setpick run as the shell runs it, on a listing written for the tests:
// every output form, the criteria, and the command-line errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testroot.h"

namespace {

// Four profiles: AC_B (index 0), RING_C (1), DC_A (2), and a body that no
// name precedes, of a type the type table lacks (3).
const char kListing[] =
    "/* profiles */\n"
    "const QxProfileDataType AC_B[] = { 0x00, 0x00, 0x00, 0x02, 0x44, 0x55 };\n"
    "const QxProfileDataType RING_C[] = { 0x00, 0x04, 0x00, 0x01, 0x20 };\n"
    "const QxProfileDataType DC_A[] = { 0x00, 0x01, 0x00, 0x01, 0x10 };\n"
    "static stray = { 0x07, 0x20, 0x00 };\n";

testroot::Result Setpick(const std::vector<std::string> &args, const std::string &input) {
    testroot::Root root;
    testroot::RunOptions options;
    options.argv0 = "setpick";
    options.input = input;
    return root.Run(SETPICK_PROGRAM, args, options);
}

struct Case {
    std::vector<std::string> args;
    const char *out;
};

TEST(Setpick, PrintsTheSelectedProfilesInEachForm) {
    const Case cases[] = {
        {{"-f", "name"}, "  AC_B\n  RING_C\n  DC_A\n  \n"},
        {{"-f", "name", "-x"}, "<SETPICK>\n  AC_B\n  RING_C\n  DC_A\n  \n</SETPICK>\n"},
        {{"-n", "dc_a"},
         "  PROFILE:\n    name = DC_A\n    type = QX_LNFG_PROFILE_DC\n    length = 5\n"
         "    content = 0x00 0x01 0x00 0x01 0x10\n"},
        {{"-x", "-n", "DC_A"},
         "<SETPICK>\n  <PROFILE>\n    name=DC_A\n    type=QX_LNFG_PROFILE_DC\n    length=5\n"
         "    content=0x00 0x01 0x00 0x01 0x10\n  </PROFILE>\n</SETPICK>\n"},
        {{"-n", "DC_A", "-f", "1"},
         "  const QxProfileDataType DC_A[] = { 0x00, 0x01, 0x00, 0x01, 0x10 };\n"},
        {{"-f", "h", "-t", "DC"}, "  EXTERN const QxProfileDataType DC_A[];\n"},
        {{"-n", "DC_A", "-f", "index"}, "  2\n\n"},
        {{"-f", "length", "-t", "QX_LNFG_PROFILE_AC"}, "  6\n\n"},
        {{"-f", "type"}, "  QX_LNFG_PROFILE_AC\n  QX_LNFG_PROFILE_RING\n  QX_LNFG_PROFILE_DC\n"
                         "  (invalid type)\n"},
        {{"-f", "hex", "-n", "AC_B"}, "  0x00 0x00 0x00 0x02 0x44 0x55\n"},
        {{"-n", "DC_A", "-o", "4", "-f", "xbyte"}, "  0x10\n"},
        {{"-n", "DC_A", "-o", "4", "-f", "dbyte"}, "  16\n"},
        {{"-n", "DC_A", "-o", "9", "-f", "xbyte"}, "  (overrun)\n"},
        // The content criterion; a profile too short for the offset never
        // matches.
        {{"-o", "4", "-v", "0x10", "-f", "name"}, "  DC_A\n"},
        {{"-o", "5", "-v", "0x55", "-f", "name"}, "  AC_B\n"},
        {{"-o", "10", "-v", "0", "-f", "name"}, "\n"},
        // The skipped profiles count whether they match or not.
        {{"-s", "2", "-n", "RING_C", "-f", "name"}, "\n"},
        {{"-s", "1", "-n", "RING_C", "-f", "name"}, "  RING_C\n"},
        {{"except", "-s", "2", "-n", "RING_C", "-f", "name"}, "  AC_B\n  RING_C\n  DC_A\n  \n"},
        {{"except", "-n", "ring_c", "-f", "name"}, "  AC_B\n  DC_A\n  \n"},
        {{"all", "-t", "RING", "-f", "name", "more", "words"}, "  RING_C\n"},
        // Nothing selected: the plain form's empty top level, the tagged
        // form's bare top element. A body without a name has the empty
        // name, which no name selects.
        {{"-n", "NOPE"}, "\n"},
        {{"-x", "-n", "NOPE"}, "<SETPICK>\n</SETPICK>\n"},
    };
    for (const Case &c : cases) {
        std::string words;
        for (const std::string &a : c.args) words += a + " ";
        SCOPED_TRACE(words);
        const testroot::Result r = Setpick(c.args, kListing);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

TEST(Setpick, CFormWritesOnlyTheDefinitions) {
    const testroot::Result r = Setpick({"-f", "c", "-t", "dc"}, kListing);
    EXPECT_EQ(r.out, "\nconst QxProfileDataType DC_A[] = {\n    0x00, 0x01, 0x00, 0x01, 0x10\n};\n");
    EXPECT_EQ(r.status, 0);
}

TEST(Setpick, RefusesBadCommandLinesBeforeReadingTheInput) {
    const std::string usage =
        "Usage: setpick [OPER] [-s SKIP] [-n NAME] [-o OFFSET [-v VALUE]] [-t TYPE]\n"
        "               [-f FORMAT] [-x]\n\nTry `setpick -h' for more information.\n";
    struct Error {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-f", "name", "-n"},
         "  invalid option -n (NAME) value \"(null)\": must be a profile name\n"},
        {{"-f", "dbyte"}, "'-f dbyte' requires that the -o option be specified.\n"},
        {{"-f", "xbyte"}, "'-f xbyte' requires that the -o option be specified.\n"},
        {{"-v", "7"}, "The -v option requires that the -o option be specified.\n"},
        {{"-x", "-f", "c"}, "The -x option is not compatible with '-f c'.\n"},
        {{"-q"}, "  setpick: invalid option: -q\n\n" + usage},
    };
    for (const Error &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const testroot::Result r = Setpick(c.args, kListing);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 255);
    }
    // The value parsers' and lookups' own messages.
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"-o", "1", "-v", "300"},
                                               {"-o", "256"},
                                               {"-s", "-1"},
                                               {"-t", "NOSUCH"},
                                               {"-f", "wide"},
                                               {"every"}}) {
        SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
        const testroot::Result r = Setpick(args, kListing);
        EXPECT_NE(r.err, "");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 255);
    }
}

TEST(Setpick, HelpIsItsFortyFiveLines) {
    const testroot::Result r = Setpick({"-f", "wide", "-h"}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.size(), 2081u);
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(r.out.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 45u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[4], "Usage: setpick [OPER] [-s SKIP] [-n NAME] [-o OFFSET [-v VALUE]] [-t TYPE]");
    EXPECT_EQ(lines[17], "  -s SKIP    skip the first SKIP matching profiles");
    EXPECT_EQ(lines[43], "cat profiles.c | setpick -f 1 | sort | setpick -f c");
    EXPECT_EQ(lines[44], "");
}

TEST(Setpick, MalformedInputEndsTheWalkAfterPrintingWhatWasSelected) {
    const std::string input = std::string(kListing) + "const QxProfileDataType BAD[] = { 0x01 * 2 };\n" +
                              "const QxProfileDataType AFTER[] = { 0x00, 0x01 };\n";
    const testroot::Result r = Setpick({"-f", "name", "-t", "DC"}, input);
    EXPECT_EQ(r.out, "  DC_A\n");
    EXPECT_NE(r.err.find("prof_lib: "), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 255);
}

// A profile of one byte has no type: it is never of the type asked for,
// whatever the profile before it held, and its type reads as invalid.
TEST(Setpick, AProfileTooShortForItsTypeHasNone) {
    const std::string input =
        "const QxProfileDataType AC_B[] = { 0x00, 0x00, 0x00, 0x02, 0x44, 0x55 };\n"
        "const QxProfileDataType ONE[] = { 0x07 };\n";
    EXPECT_EQ(Setpick({"-t", "AC", "-f", "name"}, input).out, "  AC_B\n");
    EXPECT_EQ(Setpick({"-n", "ONE", "-f", "type"}, input).out, "  (invalid type)\n");
    EXPECT_EQ(Setpick({"except", "-t", "AC", "-f", "name"}, input).out, "  ONE\n");
}

// A 256-byte profile's hex text and C definition are longer than the line
// buffer: the line is cut at the buffer's 771 characters.
TEST(Setpick, LinesLongerThanTheBufferAreCut) {
    std::string body;
    for (int i = 0; i < 256; ++i) body += (i ? ", " : "") + std::to_string(i);
    const std::string name(81, 'N');  // the longest word the reader takes, with "[]"
    const std::string input = "const QxProfileDataType " + name + "[] = { " + body + " };\n";
    for (const char *form : {"hex", "1"}) {
        SCOPED_TRACE(form);
        const testroot::Result r = Setpick({"-f", form}, input);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.out.size(), 2 + 771 + 1u);
        EXPECT_EQ(r.out.substr(0, 2), "  ");
        EXPECT_EQ(r.out.back(), '\n');
    }
    const testroot::Result r = Setpick({"-f", "hex"}, input);
    EXPECT_EQ(r.out.substr(2, 19), "0x00 0x01 0x02 0x03");
}

}  // namespace
