/*
 * Drives the output buffer through its open, add and close calls, prints it to a temporary file
 * and compares the bytes. A handle carries two flags, tagged and oneLine, that choose the form of
 * the text, and a depth that opening and closing tags move and that sets the indentation. Printing
 * or resetting leaves no text behind, so one test can run several rounds. The last tests fill the
 * buffer to its limit and count the messages on stderr.
 */
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "cmdkit.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Prints the buffer into a temporary file and returns what was written.
std::string Printed(CliXHandle *h, int *result = nullptr) {
    FILE *f = tmpfile();
    EXPECT_NE(f, nullptr);
    const int n = CliXPrint(h, f);
    if (result) {
        *result = n;
    }
    std::string out;
    // A stream that was written must be repositioned before it is read.
    rewind(f);
    // An int, so that a byte 0xFF is not mistaken for EOF.
    int c;
    while ((c = fgetc(f)) != EOF) {
        out += static_cast<char>(c);
    }
    fclose(f);
    return out;
}

class OutputBuffer : public testing::Test {
  protected:
    void SetUp() override { CliXReset(&h_); }
    void TearDown() override { CliXReset(&h_); }
    CliXHandle h_{0, 0, 0};
};

// The calls of one command's handler, from the program's top tag on.
void ReceiverOffHookOutput(CliXHandle *h) {
    // A format after the tag name becomes the s attribute of the tagged form; a null format gives
    // a bare tag, and a null name below gives a value without "name =".
    CliXOpenTag(h, "ARNOCLI", "%s %s", "roh", "5");
    CliXAddNameValueData(h, nullptr, "%s", "Receiver Off-Hook Test");
    CliXAddNameValueData(h, "elapseTime", "%li ms", 1234L);
    CliXOpenTag(h, "results", nullptr);
    CliXAddNameValueData(h, "receiverOffHook", "%s", "FALSE");
    CliXCloseTag(h, "results");
    CliXCloseTag(h, "ARNOCLI");
}

TEST_F(OutputBuffer, PlainAndTaggedFormsOfOneCommand) {
    struct Case {
        uint32_t tagged, oneLine;
        const char *expected;
    };
    // The top tag is left out of the plain form but still counts as a level, so its contents start
    // at two blanks. In the one-line forms single blanks replace the line ends and the
    // indentation, and one newline ends the text.
    const Case cases[] = {
        {0, 0,
         "  Receiver Off-Hook Test\n"
         "  elapseTime = 1234 ms\n"
         "  results:\n"
         "    receiverOffHook = FALSE\n"},
        {1, 0,
         "<ARNOCLI s=\"roh 5\">\n"
         "  Receiver Off-Hook Test\n"
         "  elapseTime=1234 ms\n"
         "  <results>\n"
         "    receiverOffHook=FALSE\n"
         "  </results>\n"
         "</ARNOCLI>\n"},
        {1, 1,
         "<ARNOCLI s=\"roh 5\"> Receiver Off-Hook Test elapseTime=1234 ms <results> "
         "receiverOffHook=FALSE </results> </ARNOCLI>\n"},
        {0, 1, "Receiver Off-Hook Test elapseTime = 1234 ms results: receiverOffHook = FALSE\n"},
    };
    for (const Case &c : cases) {
        // Only the handle is replaced here; the text of the previous round is already gone,
        // because Printed emptied it.
        h_ = CliXHandle{c.tagged, 0, c.oneLine};
        ReceiverOffHookOutput(&h_);
        EXPECT_EQ(h_.depth, 0);
        int result = 0;
        const std::string out = Printed(&h_, &result);
        EXPECT_EQ(out, c.expected) << "tagged " << c.tagged << " oneLine " << c.oneLine;
        EXPECT_EQ(result, static_cast<int>(out.size()));
    }
}

TEST_F(OutputBuffer, CommandThatAddsNothing) {
    for (uint32_t tagged : {0u, 1u}) {
        h_ = CliXHandle{tagged, 0, 0};
        CliXOpenTag(&h_, "BRIXCLI", "%s %s", "tidmap", "");
        CliXCloseTag(&h_, "BRIXCLI");
        // The plain form names no top tag, yet closing it still ends the empty output with a
        // newline.
        EXPECT_EQ(Printed(&h_), tagged ? "<BRIXCLI s=\"tidmap \">\n</BRIXCLI>\n" : "\n");
    }
}

TEST_F(OutputBuffer, IndentationAndLineEnds) {
    CliXAddNameValueData(&h_, nullptr, "%s", "depth zero");  // one blank
    CliXOpenTag(&h_, "TOP", nullptr);
    CliXOpenTag(&h_, "a", nullptr);
    CliXOpenTag(&h_, "b", nullptr);
    CliXAddNameValueData(&h_, "v", "%s", "x\ny\n");  // a value that ends with a newline
    CliXCloseTag(&h_, "b");                          // adds no further newline
    CliXCloseTag(&h_, "a");
    CliXCloseTag(&h_, "TOP");
    // Indentation is two blanks per level, except for the one blank at depth 0: "a" stands at
    // depth 1, "b" at 2 and "v" at 3, so with 2, 4 and 6 blanks. The line "y" inside the value
    // gets none. Of the two final newlines one is the value's own and one ends the entry; the
    // three closes add nothing.
    EXPECT_EQ(Printed(&h_), " depth zero\n  a:\n    b:\n      v = x\ny\n\n");
}

TEST_F(OutputBuffer, TextIsCopiedNotInterpreted) {
    h_.tagged = 1;
    const char *userText = "/tmp/%n%s%d \"q\" <b>";
    CliXOpenTag(&h_, "T", "%s", userText);  // the attribute is not escaped
    CliXAddNameValueData(&h_, "path", "%s", userText);
    CliXAddNameValueData(&h_, nullptr, "%d (%%)", 50);
    CliXCloseTag(&h_, "T");
    EXPECT_EQ(Printed(&h_),
              std::string("<T s=\"") + userText + "\">\n  path=" + userText + "\n  50 (%)\n</T>\n");
}

TEST_F(OutputBuffer, ResetKeepsFlagsAndPrintEmptiesTheBuffer) {
    // The depth of 3 has no open tags behind it; it is there to show that the reset brings it back
    // to 0.
    h_ = CliXHandle{1, 3, 1};
    CliXAddNameValueData(&h_, "a", "%d", 1);
    CliXReset(&h_);
    EXPECT_EQ(h_.depth, 0);
    EXPECT_EQ(h_.tagged, 1u);
    EXPECT_EQ(h_.oneLine, 1u);
    EXPECT_EQ(Printed(&h_), "");
    h_.oneLine = 0;
    CliXOpenTag(&h_, "T", nullptr);
    EXPECT_EQ(Printed(&h_), "<T>\n");
    // No close was called: printing itself returned the depth from 1 to 0.
    EXPECT_EQ(h_.depth, 0);
    EXPECT_EQ(Printed(&h_), "");
}

TEST_F(OutputBuffer, NullHandleWritesNothing) {
    EXPECT_EQ(CliXOpenTag(nullptr, "T", nullptr), -1);
    EXPECT_EQ(CliXAddNameValueData(nullptr, "a", "%d", 1), -1);
    EXPECT_EQ(CliXCloseTag(nullptr, "T"), -1);
    EXPECT_EQ(Printed(&h_), "");
}

TEST_F(OutputBuffer, OverflowKeepsWhatFittedAndReportsEveryLaterAppend) {
    const std::string big(40000, 'z');
    CaptureStderr();
    CliXAddNameValueData(&h_, nullptr, "%s", big.c_str());  // blank, cut value, "\n" refused
    CliXAddNameValueData(&h_, "late", "%d", 1);             // four refused appends
    CliXCloseTag(&h_, "T");                                 // the newline refused
    const std::string err = GetCapturedStderr();
    std::string expectedErr;
    // One message for the newline after the cut value, four for "late" and one for the close make
    // six; the cut itself adds none.
    for (int i = 0; i < 6; ++i) {
        expectedErr += "error: overflowing cli buffer\n";
    }
    EXPECT_EQ(err, expectedErr);
    int result = 0;
    const std::string out = Printed(&h_, &result);
    EXPECT_EQ(out.size(), static_cast<size_t>(CLI_X_BUFFER_SIZE - 1));
    // The last byte of the area holds the terminating zero and the first the blank, so
    // CLI_X_BUFFER_SIZE - 2 characters of the value remain.
    EXPECT_EQ(out, " " + big.substr(0, CLI_X_BUFFER_SIZE - 2));
    EXPECT_EQ(result, CLI_X_BUFFER_SIZE - 1);
    // Printing emptied the buffer: appends work again.
    CliXAddNameValueData(&h_, nullptr, "%s", "ok");
    EXPECT_EQ(Printed(&h_), " ok\n");
}

TEST_F(OutputBuffer, ExactFitIsNotAnOverflow) {
    // One blank and the value fill the area but its last byte, which holds the
    // zero: nothing is cut, but no room remains for the newline.
    const std::string value(CLI_X_BUFFER_SIZE - 2, 'y');
    CaptureStderr();
    CliXAddNameValueData(&h_, nullptr, "%s", value.c_str());
    EXPECT_EQ(GetCapturedStderr(), "error: overflowing cli buffer\n");
    EXPECT_EQ(Printed(&h_), " " + value);
}

}  // namespace
