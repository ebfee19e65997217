// Fuzz target: brixcli's command lines, every row of the command table.
//
// Input: a byte choosing the command row (counted over the table, so that a
// command added later joins without an edit), a byte for the status the
// scripted test library answers QxtlRunTest with, then the words after the
// command word, separated by zero bytes. The command line goes the way of
// start-up after the program name (program_harness.h): the options parsed
// as a fresh process parses them, the settings read from them, and the
// row's handler, on the device API's scripted stand-in.
//
// Checks, besides the sanitizers' (every word is a heap block of its own
// size, the argument vector has a fence slot):
// - every tag a command opens it closes, and its output prints;
// - a test command runs its own test, and only when its word count and its
//   argument parser accept the words: the parser's verdict is taken first
//   on a copy of the words, on a fresh program.

#include <cstdint>
#include <cstring>
#include <vector>

#include "program_harness.h"

namespace {

constexpr size_t kMaxWords = 40;

size_t RowCount() {
    size_t n = 0;
    while (brixcli::BrixCommandTable[n].name != nullptr) ++n;
    return n;
}

// The words without their options, as the handler receives them.
struct Words {
    std::vector<char *> argv;
    int argc = 0;
};

// The verdict of a test command's own checks on the words: the count the
// row asks for, then its argument parser. Runs on a fresh program.
bool TestWordsAccepted(const brixcli::BrixCommand &command, const CliCmdRow *row,
                       std::vector<char *> words) {
    const int argc = int(words.size()) - 1;
    if (argc < 1 + command.minWords) return false;
    return command.parse == nullptr || command.parse(argc, words.data(), row);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    brixfuzz::EnterPrivateRoot(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    static const size_t rows = RowCount();
    const CliCmdRow *row = &brixcli::BrixCommandTable[data[0] % rows];
    const uint32_t runStatus = data[1] % (QXTL_NESTED_TEST_DONE + 1);

    // The command word, then the input's words.
    std::vector<uint8_t> line(row->name, row->name + strlen(row->name) + 1);
    line.insert(line.end(), data + 2, data + size);
    fuzz::ArgVector args(line.data(), line.size(), kMaxWords);
    brixfuzz::NoDirectories(args);

    // The verdict on the words alone, for a test command: the options taken
    // out as start-up takes them, on a copy of the vector.
    const brixcli::BrixCommand *command = brixcli::CommandOf(row);
    const bool isTest = command != nullptr && command->testId != QXTL_TID_END;
    bool accepted = false;
    if (isTest) {
        brixfuzz::FreshProgram(runStatus);
        std::vector<char *> copy(args.argv(), args.argv() + args.argc() + 1);
        int argc = args.argc();
        CliLibRmvOptsFromArgs(&argc, copy.data(), row->options);
        copy.resize(size_t(argc) + 1);
        copy[size_t(argc)] = nullptr;
        accepted = TestWordsAccepted(*command, row, copy);
    }

    brixfuzz::FreshProgram(runStatus);
    const brixfuzz::Outcome o = brixfuzz::RunCommandLine(args.argc(), args.argv());
    FUZZ_REQUIRE(args.FenceIntact());

    const fake::Engine &engine = fake::TheEngine();
    if (!o.ran || !isTest) {
        FUZZ_REQUIRE(!isTest || engine.runs == 0);
        return 0;
    }
    FUZZ_REQUIRE(engine.runs <= 1);
    if (!accepted) {
        FUZZ_REQUIRE(engine.runs == 0 && o.result == -1);
    }
    if (engine.runs == 1) {
        FUZZ_REQUIRE(engine.testId == command->testId);
    }
    return 0;
}
