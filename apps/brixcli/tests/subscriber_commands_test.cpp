// The commands whose tests watch the subscriber (dialbrk, key, howler)
// through their rows of the command table: the input records their words
// give the test, the words they refuse before anything is opened, the
// runner's settings they change, and every result line they print, against
// the test stand-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brixcli.h"
#include "command_cases.h"
#include "devctl_stub.h"
#include "linetest/brix_subscriber.h"
#include "telecom_stub.h"

namespace {

using namespace brixcli;
using brixtest_support::Bytes;
using brixtest_support::kDoneLines;

std::vector<uint8_t> Le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

TEST(SubscriberCommands, TheHowlersWords) {
    brixtest_support::ExpectWordsFillTheInput({
        {{"howler", "1", "NA"}, QXTL_TID_HOWLER_TEST, Le32(QXTL_NORTH_AMERICAN_HOWLER_TONE)},
        {{"howler", "1", "uk"}, QXTL_TID_HOWLER_TEST, Le32(QXTL_BRITISH_HOWLER_TONE)},
        {{"howler", "1", "Aus"}, QXTL_TID_HOWLER_TEST, Le32(QXTL_AUSTRALIAN_HOWLER_TONE)},
        {{"howler", "1", "QXTL_BRITISH_HOWLER_TONE"},
         QXTL_TID_HOWLER_TEST,
         Le32(QXTL_BRITISH_HOWLER_TONE)},
    });
}

// The howler waits for the subscriber however long it takes: once the line
// is open the event time-out is 0, whatever it was; it takes no timeslot.
TEST(SubscriberCommands, TheHowlerWaitsWithoutATimeLimit) {
    brixtest_support::FreshProgram program;
    uint32_t timeoutDuringTheTest = 99;
    unsigned reserved = 99;
    fake::TheEngine().onRun = [&] {
        timeoutDuringTheTest = gSettings.timeoutMs;
        reserved = telestub::ReservedCount(0);
    };
    fake::TheEngine().runStatus = QXTL_STATUS_DONE;
    fake::TheEngine().results = Bytes(QxtlHowlerTestResultsType{1});
    EXPECT_EQ(gSettings.timeoutMs, 35000u);
    EXPECT_EQ(program.Command({"howler", "1", "uk"}), 0);
    EXPECT_EQ(timeoutDuringTheTest, 0u);
    EXPECT_EQ(reserved, 0u);
    EXPECT_TRUE(devstub::CallsOf("QxGetOption").empty());
}

// Words a command refuses: its usage for a missing word, the parser's
// message for a bad one; nothing is opened and no test runs.
TEST(SubscriberCommands, BadWordsAreRefusedBeforeTheLineIsOpened) {
    struct Case {
        std::vector<std::string> words;
        std::string out;  // the start of standard output: the usage
        std::string err;  // a text standard error holds
    } cases[] = {
        {{"howler", "1"}, "Usage:", ""},
        {{"howler", "1", "FR"}, "", "NA|UK|AUS"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words.back());
        brixtest_support::FreshProgram program;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(program.Command(c.words), -1);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out.substr(0, c.out.size()), c.out);
        EXPECT_NE(err.find(c.err), std::string::npos) << err;
        EXPECT_EQ(fake::TheEngine().runs, 0u);
        EXPECT_TRUE(devstub::CallsOf("KWrapOpenLine").empty());
    }
}

TEST(SubscriberCommands, ResultLinesInTheirOrder) {
    const std::string &done = kDoneLines;
    const brixtest_support::PrintedCase cases[] = {
        {{"howler", "1", "na"},
         Bytes(QxtlHowlerTestResultsType{1}),
         "  Howler Test\n" + done + "    testTimeLimitExpired = TRUE\n"},
        {{"howler", "1", "na"},
         Bytes(QxtlHowlerTestResultsType{0}),
         "  Howler Test\n" + done + "    testTimeLimitExpired = FALSE\n"},
    };
    brixtest_support::ExpectPrintedResults(cases);
}

}  // namespace
