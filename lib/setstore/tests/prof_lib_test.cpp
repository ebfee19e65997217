/*
 * Feeds profile listings to the reader and compares what it delivers, returns and prints. Listings
 * held in memory go through Scan, whose callback Record copies the delivered bodies into a
 * Recorder for comparison. The calls that take a path run on the ListingFile fixture, which writes
 * kListing to a temporary file before a test and removes it afterwards. The printers write to a
 * temporary stream that Dumped reads back as text. A capture of stderr or stdout has to be fetched
 * before the next one of the same stream starts.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "setstore.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// A small listing as the profile tool writes them, with the cases a reader
// must get right: comments in and between bodies, two profiles of the same
// name in different letter case, several device profiles (type byte 0xFF).
const char kListing[] =
    "/* Profiles of the test board\n"
    " * written for the reader's tests */\n"
    "#include \"profiles.h\"\n"
    "\n"
    "const QxProfileDataType DEV_PROFILE[] = { 0x09, 0xFF, 0x00, 0x03, 1, 2, 3 };\n"
    "const QxProfileDataType AC_600[] = {\n"
    "    0x00, 0x00, 0x00, 0x02, /* gain */ 0x10, 0x20 // low byte\r\n"
    "};\n"
    "const QxProfileDataType dev_profile[] = { 0x0B, 0xFF, 0x00, 0x02, 7, 010 };\n"
    "const QxProfileDataType RING_25HZ[] = { 0x00, 0x04, 0x00, 0x01, 0x19 };\n"
    "const QxProfileDataType DEV_SPARE[] = { 0x01, 0xFF, 0x00, 0x01, 0x1FF };\n";

// One delivered profile, held as int so that a failed comparison shows numbers instead of
// characters.
struct Seen {
    std::string name;
    std::vector<int> bytes;
    bool operator==(const Seen &o) const { return name == o.name && bytes == o.bytes; }
};

// GoogleTest finds this operator through the namespace of Seen and uses it to print mismatches,
// for example A{1,2,}.
std::ostream &operator<<(std::ostream &os, const Seen &s) {
    os << s.name << "{";
    for (int b : s.bytes) {
        os << b << ",";
    }
    return os << "}";
}

// Travels through the scan as the user pointer. Setting result to nonzero before a scan tests how
// the caller treats a callback's answer.
struct Recorder {
    std::vector<Seen> seen;
    int result = 0;  // what the callback answers
};

// Copies both name and bytes, because the reader's byte array is local to one body and the name is
// emptied as soon as the callback returns. The body is recorded before the answer is given, so a
// body that stops the scan is still in seen.
int Record(const uint8_t data[], int length, const char *name, void *user) {
    Recorder *r = static_cast<Recorder *>(user);
    r->seen.push_back(Seen{name, std::vector<int>(data, data + length)});
    return r->result;
}

// Scans a text held in memory.
int Scan(const std::string &text, Recorder &rec) {
    // The cast only satisfies the signature: mode "r" does not write to the text. The size leaves
    // out the terminating null, so the scan meets the end of input right after the last character.
    FILE *stream = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    EXPECT_NE(stream, nullptr);
    const int result = ProfLibGetProfiles(stream, Record, &rec);
    fclose(stream);
    return result;
}

class ListingFile : public testing::Test {
  protected:
    void SetUp() override {
        // The process number keeps test processes that run at the same time from sharing a file.
        path_ = testing::TempDir() + "setstore_listing_" + std::to_string(getpid()) + ".c";
        Write(kListing);
    }
    void TearDown() override { remove(path_.c_str()); }
    // Mode "w" replaces the whole content, so a test can put its own listing in place of the one
    // from SetUp.
    void Write(const std::string &text) {
        FILE *f = fopen(path_.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    std::string path_;
};

// Covers the number forms too: 010 is octal and gives 8, and the comments around the values of
// AC_600 add none. The line comment there ends at its carriage return, so the closing brace on the
// next line is still seen.
TEST(ProfileScanner, ReadsEveryBodyWithItsName) {
    Recorder rec;
    EXPECT_EQ(Scan(kListing, rec), 0);
    const std::vector<Seen> expected = {
        {"DEV_PROFILE", {0x09, 0xFF, 0x00, 0x03, 1, 2, 3}},
        {"AC_600", {0x00, 0x00, 0x00, 0x02, 0x10, 0x20}},
        {"dev_profile", {0x0B, 0xFF, 0x00, 0x02, 7, 8}},
        {"RING_25HZ", {0x00, 0x04, 0x00, 0x01, 0x19}},
        {"DEV_SPARE", {0x01, 0xFF, 0x00, 0x01, 0xFF}},  // low eight bits of 0x1FF
    };
    EXPECT_EQ(rec.seen, expected);
}

TEST(ProfileScanner, ReadingRulesOfTheListing) {
    struct Case {
        const char *what;
        std::string text;
        std::vector<Seen> expected;
    };
    // The scanner looks for words only after a blank. In the first case the word is "{0x09,", of
    // which just the brace counts, so reading resumes at 1. In "08" the 8 is no octal digit: it
    // ends the value 0, goes back to the stream and starts a decimal value of its own.
    const Case cases[] = {
        {"values in the brace's word are lost", " A[] = {0x09, 1, 2 };", {{"A", {1, 2}}}},
        {"a name needs a blank before it", "x\nB[] = { 5 };", {{"", {5}}}},
        {"every body needs a name of its own", " C[] = { 1 }; { 2 }", {{"C", {1}}, {"", {2}}}},
        {"a brace starts a body without a blank", "={7,8}", {{"", {7, 8}}}},
        {"minus signs are skipped", " D[] = { -1, 0x0A }", {{"D", {1, 10}}}},
        {"octal stops at its first other digit", " E[] = { 08 }", {{"E", {0, 8}}}},
        {"a slash and one character are dropped", " F[] = { 1 /x 2 }", {{"F", {1, 2}}}},
        {"a slash, a star and a slash make a whole comment",
         "/*/ G[] = { 3 } */ H[] = { 4 }",
         {{"G", {3}}, {"H", {4}}}},
        {"words of a comment after a blank are words", "  /* I[] */ = { 6 }", {{"I", {6}}}},
        {"a name of two characters with brackets is too short", " []  J[] = { 1 }", {{"J", {1}}}},
        {"an empty body", " K[] = { };", {{"K", {}}}},
    };
    for (const Case &c : cases) {
        Recorder rec;
        EXPECT_EQ(Scan(c.text, rec), 0) << c.what;
        EXPECT_EQ(rec.seen, c.expected) << c.what;
    }
}

// The field delivered counts the bodies handed over before the error; these are not taken back.
// Some messages carry their own line end, which is why the code then stands on a second line.
TEST(ProfileScanner, SyntaxErrorsStopTheScanWithTheirCode) {
    struct Case {
        std::string text;
        std::string err;
        size_t delivered;
    };
    // The 84th character is refused before the brackets are reached.
    const std::string longWord(84, 'w');
    std::string manyValues = " M[] = {";
    for (int i = 0; i < 257; ++i) {
        manyValues += " 1,";
    }
    manyValues += " }";
    const Case cases[] = {
        // Line comments end at a carriage return only.
        {"// one\n// two\n A[] = { 1 };\n", "prof_lib: Invalid input format! (line 94)\n", 0},
        {" A[] = { 1 };/", "prof_lib: Invalid input format! (line 82)\n", 1},
        {"/* never closed *", "prof_lib: Invalid input format! (line 88)\n", 0},
        {" A[] = { 1, 2", "prof_lib: Invalid input format! (line 135)\n", 0},
        {" A[] = { 1 }; B[] = { 1 * 2 }", "prof_lib: Expressions are not supported!\n (line 142)\n",
         1},
        {" A[] = { 1 + 2 }", "prof_lib: Expressions are not supported!\n (line 142)\n", 0},
        {" A[] = { 0xZZ }", "prof_lib: Invalid input format!\n (line 149)\n", 0},
        {" A[] = { 1 /* x", "prof_lib: Invalid input format! (line 88)\n", 0},
        // What does not fit the scanner's areas is refused, not cut.
        {" " + longWord + "[] = { 1 }", "prof_lib: Word longer than 83 characters! (line 66)\n", 0},
        {manyValues, "prof_lib: More than 256 values in a profile! (line 152)\n", 0},
    };
    for (const Case &c : cases) {
        Recorder rec;
        CaptureStderr();
        EXPECT_EQ(Scan(c.text, rec), -1) << c.text;
        // Fetching the text also ends the capture, which the next pass needs before it can start
        // its own.
        EXPECT_EQ(GetCapturedStderr(), c.err) << c.text;
        EXPECT_EQ(rec.seen.size(), c.delivered) << c.text;
    }
}

TEST(ProfileScanner, LimitsThemselvesAreAccepted) {
    const std::string name(81, 'n');  // with "[]" a word of 83 characters
    std::string text = " " + name + "[] = {";
    for (int i = 0; i < 256; ++i) {
        text += " 0x" + std::to_string(i % 10);
    }
    text += " }";
    Recorder rec;
    // The counterpart of the refusals above: the 256th value still fits, since the check for a
    // full array comes before a value is stored.
    EXPECT_EQ(Scan(text, rec), 0);
    ASSERT_EQ(rec.seen.size(), 1u);
    EXPECT_EQ(rec.seen[0].name, name);
    EXPECT_EQ(rec.seen[0].bytes.size(), 256u);
}

// The reader hands back a nonzero answer unchanged, here after the first of five bodies.
TEST(ProfileScanner, CallbackResultStopsTheScan) {
    Recorder rec;
    rec.result = 7;
    EXPECT_EQ(Scan(kListing, rec), 7);
    EXPECT_EQ(rec.seen.size(), 1u);
}

// Both DEV_PROFILE (7 bytes) and dev_profile (6 bytes) match. The copying callback answers 0 each
// time, so the scan runs on and the later match overwrites the earlier one.
TEST_F(ListingFile, ByNameTakesTheLastOfAnyLetterCase) {
    uint8_t buffer[PROF_LIB_MAX_PROFILE_BYTES];
    int length = -1;
    EXPECT_EQ(ProfLibGetProfByName(path_.c_str(), "Dev_Profile", buffer, &length), 0);
    ASSERT_EQ(length, 6);
    EXPECT_EQ(std::vector<int>(buffer, buffer + length),
              (std::vector<int>{0x0B, 0xFF, 0x00, 0x02, 7, 8}));
    // Starting from -1 shows that the call itself sets the 0. A name that is not found is no
    // error: the result is 0 and only the length tells.
    length = -1;
    EXPECT_EQ(ProfLibGetProfByName(path_.c_str(), "AC_6", buffer, &length), 0);  // whole names only
    EXPECT_EQ(length, 0);
}

TEST_F(ListingFile, ByTypeAndByContentCountTheMatches) {
    uint8_t buffer[PROF_LIB_MAX_PROFILE_BYTES];
    char name[PROF_LIB_NAME_SIZE] = "unset";
    int length = -1;
    // The type is the byte at offset 1. Three profiles hold 0xFF there, so skip 0, 1 and 2 pick
    // them in file order, and skip 3 finds none.
    EXPECT_EQ(ProfLibGetProfByType(path_.c_str(), 255, 1, buffer, &length, name), 0);
    EXPECT_STREQ(name, "dev_profile");
    EXPECT_EQ(length, 6);
    EXPECT_EQ(ProfLibGetProfByType(path_.c_str(), 255, 2, buffer, &length, name), 0);
    EXPECT_STREQ(name, "DEV_SPARE");
    EXPECT_EQ(ProfLibGetProfByType(path_.c_str(), 255, 3, buffer, &length, name), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(ProfLibGetProfByContent(path_.c_str(), 4, 0x19, 0, buffer, &length, name), 0);
    EXPECT_STREQ(name, "RING_25HZ");
    EXPECT_EQ(buffer[4], 0x19);
    // An offset past a profile's bytes never matches it.
    EXPECT_EQ(ProfLibGetProfByContent(path_.c_str(), 6, 0, 0, buffer, &length, name), 0);
    // Only DEV_PROFILE reaches offset 6, and its byte there is 3, not 0.
    EXPECT_EQ(length, 0);
    EXPECT_EQ(ProfLibGetProfByContent(path_.c_str(), 5, 8, 0, buffer, &length, name), 0);
    EXPECT_STREQ(name, "dev_profile");
}

// The -1 would end a direct scan at its first body. Here the wrapper drops the callback's answer,
// and the excluded name removes both spellings of DEV_PROFILE.
TEST_F(ListingFile, ExceptCallsForEveryOtherProfileWhateverTheCallbackSays) {
    Recorder rec;
    rec.result = -1;
    EXPECT_EQ(ProfLibGetProfilesExcept(path_.c_str(), "DEV_PROFILE", Record, &rec), 0);
    std::vector<std::string> names;
    for (const Seen &s : rec.seen) {
        names.push_back(s.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"AC_600", "RING_25HZ", "DEV_SPARE"}));
}

TEST_F(ListingFile, FileAndArgumentFailures) {
    uint8_t buffer[PROF_LIB_MAX_PROFILE_BYTES];
    char name[PROF_LIB_NAME_SIZE];
    int length = -1;
    const std::string missing = path_ + ".none";
    // A file that cannot be opened gives the positive errno value, unlike the -1 of bad arguments
    // and syntax errors. The length is already 0 by then, as it is cleared before the open.
    EXPECT_EQ(ProfLibGetProfByName(missing.c_str(), "A", buffer, &length), ENOENT);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(ProfLibGetProfByType(missing.c_str(), 1, 0, buffer, &length, name), ENOENT);
    // The null user pointer does no harm because Record, which would dereference it, is not
    // reached.
    EXPECT_EQ(ProfLibGetProfilesExcept(missing.c_str(), "A", Record, nullptr), ENOENT);
    EXPECT_EQ(ProfLibGetProfByName(path_.c_str(), nullptr, buffer, &length), -1);
    EXPECT_EQ(ProfLibGetProfByName(path_.c_str(), "A", nullptr, &length), -1);
    EXPECT_EQ(ProfLibGetProfByName(path_.c_str(), "A", buffer, nullptr), -1);
    EXPECT_EQ(ProfLibGetProfByContent(path_.c_str(), 1, 1, 0, buffer, &length, nullptr), -1);
    EXPECT_EQ(ProfLibGetProfilesExcept(path_.c_str(), nullptr, Record, nullptr), -1);
    // A syntax error after the match: the copy stays, the result tells.
    Write(std::string(kListing) + " BAD[] = { 1 + 1 }");
    CaptureStderr();
    // RING_25HZ is copied before the scan meets the plus sign in BAD, hence -1 together with a
    // length of 5.
    EXPECT_EQ(ProfLibGetProfByName(path_.c_str(), "ring_25hz", buffer, &length), -1);
    GetCapturedStderr();
    EXPECT_EQ(length, 5);
}

std::string Dumped(int (*print)(const uint8_t[], int, const char *, void *), int count,
                   const char *name, int *result) {
    std::vector<uint8_t> data;
    for (int i = 1; i <= count; ++i) {
        // The second value is 0xAB to show upper case hexadecimal letters; the small ones show the
        // padding to two digits.
        data.push_back(static_cast<uint8_t>(i == 2 ? 0xAB : i));
    }
    FILE *f = tmpfile();
    *result = print(data.data(), count, name, f);
    std::string out;
    // C requires a reposition between writing to a stream and reading from it.
    rewind(f);
    for (int c; (c = fgetc(f)) != EOF;) {
        out += static_cast<char>(c);
    }
    fclose(f);
    return out;
}

TEST(ProfilePrinters, ArrayDefinitionTwelveValuesToALine) {
    int result = -9;
    // The 12th value is not the last, so its comma and blank stay in front of the line break.
    EXPECT_EQ(Dumped(ProfLibDumpCode, 13, "DEV", &result),
              "\nconst QxProfileDataType DEV[] = {\n"
              "    0x01, 0xAB, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, \n"
              "    0x0D\n"
              "};\n");
    EXPECT_EQ(result, 0);
    // With exactly 12 values the line break already follows the last one, so the closing brace
    // must not add another.
    EXPECT_EQ(Dumped(ProfLibDumpCode, 12, "DEV", &result),
              "\nconst QxProfileDataType DEV[] = {\n"
              "    0x01, 0xAB, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C\n"
              "};\n");
    EXPECT_EQ(Dumped(ProfLibDumpCode, 1, "ONE", &result),
              "\nconst QxProfileDataType ONE[] = {\n    0x01\n};\n");
    EXPECT_EQ(Dumped(ProfLibDumpHeader, 3, "DEV", &result),
              "EXTERN const QxProfileDataType DEV[];\n");
    EXPECT_EQ(result, 0);
    for (auto print : {ProfLibDumpCode, ProfLibDumpHeader}) {
        // Refused input must leave the stream untouched, not half a definition.
        EXPECT_EQ(Dumped(print, 0, "DEV", &result), "");
        EXPECT_EQ(result, -1);
        EXPECT_EQ(Dumped(print, 3, nullptr, &result), "");
        EXPECT_EQ(result, -1);
    }
}

TEST(ProfilePrinters, NullCallbackPrintsTheListingBack) {
    const std::string text = " A[] = { 1, 2 }; B[] = { 3 }";
    FILE *stream = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    CaptureStdout();
    EXPECT_EQ(ProfLibGetProfiles(stream, nullptr, nullptr), 0);
    fflush(stdout);
    EXPECT_EQ(GetCapturedStdout(),
              "\nconst QxProfileDataType A[] = {\n    0x01, 0x02\n};\n"
              "\nconst QxProfileDataType B[] = {\n    0x03\n};\n");
    fclose(stream);
    // An empty body stops the printing scan.
    const std::string empty = " A[] = { }; B[] = { 3 }";
    stream = fmemopen(const_cast<char *>(empty.data()), empty.size(), "r");
    CaptureStdout();
    // The printer answers -1 for a length of 0 and the reader passes that on, so B is not printed.
    // Record accepts such a body, as the case of K shows.
    EXPECT_EQ(ProfLibGetProfiles(stream, nullptr, nullptr), -1);
    fflush(stdout);
    EXPECT_EQ(GetCapturedStdout(), "");
    fclose(stream);
}

}  // namespace
