// The limits file: comments, the type word, entries and their errors, read
// into the slots of the limits record.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cxfab.h"

namespace {

// What one read leaves behind: the return value, the text sent to both standard streams and the
// slots, so a case can check a warning and the stored values from the same call.
struct Outcome {
    int result;
    std::string out, err;
    CxfabLimits limits;
};

Outcome Read(const std::string &text) {
    // mkstemp writes the chosen name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char path[] = "/tmp/cxfab-limits-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    Outcome o;
    // The zeroes make a slot the reader did not set compare equal to the zero of the expected
    // record.
    memset(&o.limits, 0, sizeof o.limits);
    // Capture starts just before the call and ends just after it, so the two strings hold the
    // reader's own output; both streams must be released before the next case captures them again.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    o.result = cxfab::ReadLimitsFile(path, &o.limits);
    o.out = testing::internal::GetCapturedStdout();
    o.err = testing::internal::GetCapturedStderr();
    unlink(path);
    return o;
}

struct Case {
    const char *what;
    std::string text;
    int result;
    std::vector<std::pair<int, int32_t>> slots;  // the slots set; every other stays 0
    std::string out;
    std::string err;
};

const char kDeclaration[] = "VLimitsType limits = {\n";

TEST(LimitsFile, ReadsEntriesCommentsAndErrors) {
    // A failed read keeps the entries stored before the error: the text cut after .genericFeedVMin
    // = 1 returns -1 with slot 8 at 1. In the row with two V characters, the first type word
    // swallows its brace, so the entry after it lies outside the body and slot 8 stays 0; the
    // later brace opens the body and slot 9 becomes 2. A value such as 99999999999 is above
    // 2147483647 and is stored as INT32_MAX.
    const Case cases[] = {
        {"the declaration with two entries",
         std::string(kDeclaration) +
             "    .disconnectBattVMin = -52000,\n    .disconnectBattVMax = -44000,\n};\n",
         0, {{10, -52000}, {11, -44000}}, "", ""},
        {"no blank around =", "{ .genericFeedVMin=-5 }", 0, {{8, -5}}, "", ""},
        {"one blank before =", "{ .genericFeedVMin =7 }", 0, {{8, 7}}, "", ""},
        {"two blanks before =", "{ .genericFeedVMin  = 7 }", -1, {}, "",
         "failed to read limits value for .genericFeedVMin\n"},
        {"no number", "{ .genericFeedVMax = x }", -1, {}, "",
         "failed to read limits value for .genericFeedVMax\n"},
        {"comments of both kinds, CR ends a line comment",
         "/* .genericFeedVMin = 1 */ { // .genericFeedVMax = 2\r .genericFeedVMax = 3 /* } */ }",
         0, {{9, 3}}, "", ""},
        {"a line comment runs over line feeds to the end", "{\n// note\n.genericFeedVMin = 1\n}\n",
         -1, {}, "", "unexpected EOF in limits file\n"},
        {"a slash skips the character after it", "{ /.genericFeedVMin = 1 .lowPowerFeedVMin = 2 }",
         0, {{6, 2}}, "", ""},
        {"an unknown name warns and the file succeeds", "{ .noSuchLimit = 12, .activeDriveOffHookImtMax = 9 }",
         0, {{35, 9}}, "warning: unknown limit name noSuchLimit = 12\n", ""},
        {"only the first V begins the type word, which may hold a brace",
         "Vx{ .genericFeedVMin = 1 V { .genericFeedVMax = 2 }", 0, {{9, 2}}, "", ""},
        {"a closing brace outside the body ends the file", "} .genericFeedVMin = 1", 0, {}, "", ""},
        {"the end before the closing brace", "{ .genericFeedVMin = 1,", -1, {{8, 1}}, "",
         "unexpected EOF in limits file\n"},
        {"the end inside a comment", "{ /* open", -1, {}, "", "unexpected EOF in limits file\n"},
        {"the end inside an entry", "{ .genericFeedVMin =", -1, {}, "",
         "unexpected EOF in limits file\n"},
        {"numbers beyond 32 bits saturate", "{ .genericFeedVMin = 99999999999 .genericFeedVMax = -99999999999 }",
         0, {{8, INT32_MAX}, {9, INT32_MIN}}, "", ""},
        {"a long name is cut, not overflowed", "{ ." + std::string(300, 'b') + " = 1 }", 0, {},
         "warning: unknown limit name " + std::string(99, 'b') + " = 1\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = Read(c.text);
        EXPECT_EQ(o.result, c.result);
        CxfabLimits expected;
        memset(&expected, 0, sizeof expected);
        // The listed slots are set over zeroes, so the comparison below also catches a value
        // written to the wrong slot.
        for (auto [slot, value] : c.slots) expected.limit[slot] = value;
        for (int i = 0; i < CXFAB_NUM_LIMITS; ++i) EXPECT_EQ(o.limits.limit[i], expected.limit[i]) << "slot " << i;
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, c.err);
    }
}

}  // namespace
