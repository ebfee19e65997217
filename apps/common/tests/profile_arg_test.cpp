/*
 * Drives GetProfileArg with word lists in place of a command line and checks its return value, the
 * words it consumes, its error text and where it leaves the profile pointer. Every call goes
 * through Parse, which packs those four into an Outcome. The tests cover arguments that need no
 * file, then refused ones, then names looked up in a temporary profile file.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "clicommon.h"

namespace {

constexpr uint32_t kAny = 0xFFFFFFFFu;
constexpr uint32_t kRing = 4;  // QX_LNFG_PROFILE_RING

struct Outcome {
    int32_t result;
    int used;  // words consumed
    std::string err;
    // Points at the caller's buffer for raw bytes, but is null for "null" and holds the bare
    // number for ":7", so check which form was given before dereferencing it.
    uint8_t *profile;
};

// Takes the words by value because argv needs writable char pointers, which stay valid only while
// this copy lives. The index starts at 0 with no program name in front, so its final value is the
// count of words consumed.
Outcome Parse(std::vector<std::string> words, uint32_t type, uint8_t *buffer, uint16_t size = 256,
              const char *file = nullptr) {
    std::vector<char *> argv;
    for (auto &w : words) argv.push_back(&w[0]);
    int index = 0;
    uint8_t *profile = buffer;
    testing::internal::CaptureStderr();
    int32_t result = GetProfileArg(static_cast<int>(argv.size()), argv.data(), &index, "RingProf",
                                   type, &profile, size, file);
    return {result, index, testing::internal::GetCapturedStderr(), profile};
}

TEST(GetProfileArg, IndexesNothingAndRawBytes) {
    uint8_t buffer[256];
    auto r = Parse({":7", "next"}, kAny, buffer);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.used, 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r.profile), 7u);

    r = Parse({"null"}, kRing, buffer);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.profile, nullptr);

    // The fourth byte counts the data bytes after it: 4 + 2 = 6 words are taken and "next" is left
    // alone.
    r = Parse({"1", "0", "0", "2", "170", "0xBB", "next"}, kAny, buffer);
    EXPECT_EQ(r.result, 6);
    EXPECT_EQ(r.used, 6);
    EXPECT_EQ(r.profile, buffer);
    // Compares one byte past the profile; the buffer starts uninitialised, so that 0 has to come
    // from GetProfileArg.
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 7),
              (std::vector<uint8_t>{1, 0, 0, 2, 170, 0xBB, 0}));
    EXPECT_EQ(r.err, "");
}

TEST(GetProfileArg, RefusesWhatDoesNotFit) {
    uint8_t buffer[256];
    std::vector<std::string> full = {"1", "4", "0", "255"};
    // 4 header bytes plus 255 data bytes make 259, three more than the 256-byte buffer holds.
    full.resize(259, "1");
    // The second byte is the profile type, here 0 where kRing expects 4.
    std::vector<std::string> unknownType = {"1", "0", "0", "0"};
    struct {
        std::vector<std::string> words;
        uint32_t type;
        std::string err;
    } cases[] = {
        {{}, kAny, "  Missing or invalid RingProf argument\n"},
        {{"1", "2", "3"}, kAny, "  Invalid number of RingProf bytes\n"},
        {{"1", "2", "3", "x"}, kAny, "  Invalid RingProf length byte 'x'\n"},
        {{"1", "2", "3", "2", "5"}, kAny, "  RingProf profile is incomplete\n"},
        {full, kAny, "  CLI BUG RingProf profile will not fit into internal buffer\n"},
        {{"1", "2", "3", "1", "256"}, kAny, "  Invalid RingProf byte (idx 4) '256'\n"},
        {unknownType, kRing,
         "  Profile \"RingProf\" is not of the correct type (QX_LNFG_PROFILE_RING).\n"},
        {{":33"}, kAny, "  Invalid RingProf ':33': -f must be specified when using markers\n"},
        {{"NULLX"}, kAny, "  Invalid RingProf 'NULLX': -f must be specified when using markers\n"},
        {{":1"}, 99, "  Invalid profile type: 99\n"},
    };
    for (const auto &c : cases) {
        auto r = Parse(c.words, c.type, buffer);
        EXPECT_EQ(r.result, -1) << c.err;
        EXPECT_EQ(r.err, c.err);
        // A refused argument leaves the index where it was, even when several words were read
        // before the error.
        EXPECT_EQ(r.used, 0);
    }
}

TEST(GetProfileArg, NamedProfilesFromTheProfileFile) {
    char path[] = "/tmp/profiles.XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path)
        << "/* ring profiles */\n"
           "const unsigned char RING_25HZ[] = { 0x00, 0x04, 0x00, 0x02, 0x11, 0x22 };\n";
    uint8_t buffer[256];
    // The lower-case word finds RING_25HZ, so names match regardless of case.
    auto r = Parse({"ring_25hz"}, kRing, buffer, 256, path);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.result, 6);
    EXPECT_EQ(r.used, 1);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 6),
              (std::vector<uint8_t>{0, 4, 0, 2, 0x11, 0x22}));

    // A buffer smaller than the profile is never overrun.
    r = Parse({"RING_25HZ"}, kAny, buffer, 4, path);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.err, "  CLI BUG RingProf profile will not fit into internal buffer\n");

    r = Parse({"RING_20HZ"}, kRing, buffer, 256, path);
    EXPECT_EQ(r.result, -1);
    // Only the first line is compared, since the listing after it comes from a separate program.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "  Profile marker \"RING_20HZ\" not found in file.  Available profiles:\n");

    r = Parse({std::string(90, 'N')}, kAny, buffer, 256, path);
    EXPECT_EQ(r.result, -1);
    EXPECT_NE(r.err.find("at most 83 characters"), std::string::npos);
    unlink(path);
}

}  // namespace
