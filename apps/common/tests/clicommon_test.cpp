#include "clicommon.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

struct ElapsedCase {
    long laterSec, laterUs, earlierSec, earlierUs;
    int32_t ms;
};

TEST(ElapsedMs, WrapsAndTruncatesLikeThe32BitBoard) {
    const ElapsedCase cases[] = {
        {5, 0, 5, 0, 0},
        {0, 1999, 0, 0, 1},
        {10, 500, 9, 999999, 0},          // 501 us
        {10, 0, 10, 1500, -1},            // -1500 us truncates toward zero
        {2147, 483647, 0, 0, 2147483},    // 2^31 - 1 us
        {2147, 483648, 0, 0, -2147483},   // one more wraps negative
        {4294, 969000, 4294, 967000, 2},  // across the 2^32 us wrap
    };
    for (const auto &c : cases) {
        timeval later{c.laterSec, c.laterUs}, earlier{c.earlierSec, c.earlierUs};
        EXPECT_EQ(ElapsedMs(&later, &earlier), c.ms) << c.laterSec << "." << c.laterUs;
    }
}

TEST(ElapsedMs, MonotonicClockNeverRunsBackwards) {
    timeval a, b;
    CliNow(&a);
    CliNow(&b);
    EXPECT_GE(ElapsedMs(&b, &a), 0);
}

class MakeDirPathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/makedir.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        oldMask_ = umask(0);
    }
    void TearDown() override {
        umask(oldMask_);
        ASSERT_EQ(chdir(old_), 0);
        ASSERT_EQ(system(("rm -rf " + dir_).c_str()), 0);
    }
    static bool IsDir(const std::string &p, mode_t *mode = nullptr) {
        struct stat st;
        if (stat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        if (mode) *mode = st.st_mode & 07777;
        return true;
    }
    std::string dir_;
    char old_[4096];
    mode_t oldMask_;
};

TEST_F(MakeDirPathTest, AbsolutePathExceptLastCreatesOnlyTheDirectories) {
    std::string file = dir_ + "//var/brixcli/005.cal";
    ASSERT_EQ(MakeDirPath(file.c_str(), CLI_DIR_MODE, true), 0);
    mode_t mode = 0;
    ASSERT_TRUE(IsDir(dir_ + "/var/brixcli", &mode));
    EXPECT_EQ(mode & 0777u, 0777u);  // the empty file-creation mask takes nothing away
    EXPECT_FALSE(IsDir(dir_ + "/var/brixcli/005.cal"));
    umask(027);
    ASSERT_EQ(MakeDirPath("m/x.cal", CLI_DIR_MODE, true), 0);
    ASSERT_TRUE(IsDir(dir_ + "/m", &mode));
    EXPECT_EQ(mode & 0777u, 0750u);  // the mask decides
    // Existing directories are fine the second time.
    EXPECT_EQ(MakeDirPath(file.c_str(), CLI_DIR_MODE, true), 0);
}

TEST_F(MakeDirPathTest, RelativePathStaysRelative) {
    ASSERT_EQ(MakeDirPath("cal/a/x.cal", CLI_DIR_MODE, true), 0);
    EXPECT_TRUE(IsDir(dir_ + "/cal/a"));
    ASSERT_EQ(MakeDirPath("top/b/", CLI_DIR_MODE, false), 0);
    EXPECT_TRUE(IsDir(dir_ + "/top/b"));
    EXPECT_EQ(MakeDirPath("plain.cal", CLI_DIR_MODE, true), 0);
}

TEST_F(MakeDirPathTest, RefusesAFileInThePlaceOfADirectory) {
    ASSERT_EQ(MakeDirPath("var/x", CLI_DIR_MODE, true), 0);
    std::ofstream("var/brixcli") << "not a directory";
    EXPECT_EQ(MakeDirPath("var/brixcli/005.cal", CLI_DIR_MODE, true), -1);
    // A path longer than the board's old 80-byte prefix buffer works too.
    std::string deep = "d/" + std::string(100, 'n') + "/f";
    EXPECT_EQ(MakeDirPath(deep.c_str(), CLI_DIR_MODE, true), 0);
    EXPECT_TRUE(IsDir(deep.substr(0, deep.size() - 2)));
}

}  // namespace

namespace {

// What a fault mask adds to a fresh output buffer, plain form (outside
// every tag a line is indented by one blank).
std::string FaultMaskLines(uint32_t mask, const char *namesFormat) {
    static const LutRow kFaults[] = {
        {"FIRST_FAILED", 0x1}, {"FIFTH_FAILED", 0x10}, {"SEVENTH_FAILED", 0x40}, {nullptr, 0}};
    CliXHandle out{};
    CliXReset(&out);
    CliAddFaultMask(&out, "fltMask", mask, kFaults, namesFormat);
    FILE *f = tmpfile();
    if (f == nullptr) return "no temporary file";
    CliXPrint(&out, f);
    rewind(f);
    std::string text;
    for (int c = fgetc(f); c != EOF; c = fgetc(f)) text += static_cast<char>(c);
    fclose(f);
    return text;
}

// The mask in four hexadecimal digits, then the names of its bits 0 to 15
// in bit order with a comma and no blank, a bit without a row as Unknown,
// nothing for no bit.
TEST(FaultMask, TheMaskThenTheNamesOfItsBits) {
    const struct {
        uint32_t mask;
        const char *namesFormat;
        const char *lines;
    } cases[] = {
        {0x0000, "%s", " fltMask = 0x0000\n fltMaskStr = \n"},
        {0x0011, "%s", " fltMask = 0x0011\n fltMaskStr = FIRST_FAILED,FIFTH_FAILED\n"},
        {0x0100, "%s", " fltMask = 0x0100\n fltMaskStr = Unknown\n"},
        {0x8041, "%s", " fltMask = 0x8041\n fltMaskStr = FIRST_FAILED,SEVENTH_FAILED,Unknown\n"},
        // Bits beyond 15 are in the mask's digits but have no name.
        {0x10040, "%s", " fltMask = 0x10040\n fltMaskStr = SEVENTH_FAILED\n"},
        {0x0001, "%s\n", " fltMask = 0x0001\n fltMaskStr = FIRST_FAILED\n\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(FaultMaskLines(c.mask, c.namesFormat), c.lines) << c.mask;
}

}  // namespace
