// The command rows: each agrees with the program's name tables, and the
// timeslots a row says its test needs are the ones the runner reserves.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "brixcli.h"
#include "devctl_stub.h"
#include "fake_engine.h"
#include "fresh_program.h"
#include "telecom_stub.h"

namespace {

using namespace brixcli;

TEST(CommandRows, AgreeWithTheNameTables) {
    unsigned rows = 0;
    for (const CliCmdRow *row = BrixCommandTable; row->name; ++row, ++rows) {
        SCOPED_TRACE(row->name);
        const BrixCommand *command = CommandOf(row);
        ASSERT_NE(command, nullptr);
        EXPECT_STREQ(command->word, row->name);
        // A utility runs no test; a test command has the frame's handler or,
        // where it takes the frame's steps in its own order, its own.
        if (command->testId == QXTL_TID_END) {
            EXPECT_NE(row->handler, TestCommandFrame) << "a test command names its test";
            continue;
        }
        EXPECT_NE(command->title, nullptr);
        EXPECT_GE(command->minWords, 1) << "the extension at least";
        // The command word names its test in both tables, by the exact word;
        // the sweep's test (220) and the fast group test (218) have no row
        // there and cannot be named in alias mode.
        // The fast group test has no name: neither alias mode nor tidmap
        // can name it, and its word maps to no test.
        if (command->testId == QXTL_TID_FAST_GROUP_TEST) {
            int32_t none = -1;
            EXPECT_FALSE(LutGetVal(BrixCommandLut, command->word, &none, nullptr));
            continue;
        }
        // The command word names its test in both tables, by the exact word.
        int32_t testId = -1;
        if (command->testId == QXTL_TID_AC_TRANS_REP ||
            command->testId == QXTL_TID_FAST_GROUP_TEST) {
            EXPECT_FALSE(LutGetVal(BrixCommandLut, command->word, &testId, nullptr));
            continue;
        }
        EXPECT_TRUE(LutGetVal(BrixCommandLut, command->word, &testId, nullptr));
        EXPECT_EQ(testId, static_cast<int32_t>(command->testId));
        const char *name = nullptr;
        EXPECT_TRUE(LutGetText(BrixTestIdLut, &name, testId, nullptr));
    }
    EXPECT_GT(rows, 0u);
    const CliCmdRow elsewhere = *BrixCommandTable;
    EXPECT_EQ(CommandOf(&elsewhere), nullptr);
}

// An input record of the shape of the noise test's: the filter word after
// the power, which decides how many timeslots the test takes.
struct FilterInput {
    float power;
    uint32_t filter;
};

bool ParseFilter(int, char *argv[], const CliCmdRow *) {
    InputAs<FilterInput>().filter = static_cast<uint32_t>(atoi(argv[2]));
    return true;
}

unsigned SlotsOfFilter(const FilterInput &in) { return in.filter == 3 ? 8 : 2; }

TEST(CommandRows, TimeslotsTheRowSaysAreReserved) {
    const TimeslotNeed none{}, two{2}, byFilter{0, SlotsByInput<FilterInput, SlotsOfFilter>};
    struct Case {
        const char *what;
        TimeslotNeed need;
        const char *filter;
        unsigned reserved;
    } cases[] = {
        {"none", none, "3", 0},
        {"a count", two, "3", 2},
        {"by the input record: the 15 kHz filter", byFilter, "3", 8},
        {"by the input record: another filter", byFilter, "2", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        brixtest_support::FreshProgram program;
        const BrixCommand command = {"filtered",
                                     kTestOptions,
                                     "extn filter",
                                     TestCommandFrame,
                                     QXTL_TID_NOISE,
                                     "Filtered Test",
                                     2,
                                     ParseFilter,
                                     nullptr,
                                     c.need};
        const CliCmdRow row = {command.word, command.options, command.synopsis, command.handler};
        unsigned reserved = 99;
        fake::TheEngine().onRun = [&] { reserved = telestub::ReservedCount(0); };
        fake::TheEngine().runStatus = QXTL_STATUS_DONE;
        std::vector<std::string> words = {"filtered", "1", c.filter};
        std::vector<char *> argv;
        for (auto &w : words) argv.push_back(&w[0]);
        EXPECT_EQ(RunTestCommand(command, static_cast<int>(argv.size()), argv.data(), &row), 0);
        EXPECT_EQ(reserved, c.reserved);
        EXPECT_EQ(devstub::CallsOf("QxGetOption").empty(), c.reserved == 0);
        EXPECT_EQ(telestub::ReservedCount(0), 0u) << "released at the end";
        // No result printer: no "results" tag (outside the top tag here).
        EXPECT_EQ(program.SteadyOutput(),
                  " Filtered Test\n elapseTime = # ms\n qxtlStatus = QXTL_STATUS_DONE\n");
    }
}

}  // namespace
