// Tables of test commands for the program's unit tests: the bytes of a
// record, the bits of a float, and the three checks every test command's
// table makes: the input record its words give the test, the words it
// refuses, and the result lines it prints for the results the test
// stand-in hands it. Each row runs on a freshly started program.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_engine.h"
#include "fresh_program.h"

namespace brixtest_support {

template <typename T>
std::vector<uint8_t> Bytes(const T &record) {
    const auto *p = reinterpret_cast<const uint8_t *>(&record);
    return std::vector<uint8_t>(p, p + sizeof record);
}

inline uint32_t Bits(float f) {
    uint32_t b;
    memcpy(&b, &f, sizeof b);
    return b;
}

// The words (the command word first), the test they start and the first
// bytes of the input area they leave.
struct InputCase {
    std::vector<std::string> words;
    uint32_t testId;
    std::vector<uint8_t> input;
};
void ExpectWordsFillTheInput(const std::vector<InputCase> &cases);

// Words that end the command with -1 before the line is opened.
void ExpectBadWordsRunNoTest(const std::vector<std::vector<std::string>> &cases);

// Words a command refuses, with what it says: its usage for a missing word,
// the parser's message for a bad one. prepare, where a row has it, sets up
// the row's fresh program first (a file its words name, say).
struct RefusedCase {
    std::vector<std::string> words;
    std::string out;  // the start of standard output: the usage
    std::string err;  // a text standard error holds
    std::function<void(FreshProgram &)> prepare = nullptr;
};
// Each row ends the command with -1 and its output before the line is
// opened; no test runs.
void ExpectRefusedWithTheirMessages(const std::vector<RefusedCase> &cases);

// The lines before a test's results when it ended normally.
inline const std::string kDoneLines =
    "  elapseTime = # ms\n  qxtlStatus = QXTL_STATUS_DONE\n  results:\n";

// A command's words, the results record its test ends with, and all it
// prints (elapsed times as "#").
struct PrintedCase {
    std::vector<std::string> words;
    std::vector<uint8_t> results;
    std::string out;
};

template <size_t N>
void ExpectPrintedResults(const PrintedCase (&cases)[N]) {
    for (const PrintedCase &c : cases) {
        SCOPED_TRACE(c.words[0]);
        FreshProgram program;
        fake::TheEngine().results = c.results;
        fake::TheEngine().runStatus = QXTL_STATUS_DONE;
        EXPECT_EQ(program.Command(c.words), 0);
        EXPECT_EQ(program.SteadyOutput(), c.out);
    }
}

}  // namespace brixtest_support
