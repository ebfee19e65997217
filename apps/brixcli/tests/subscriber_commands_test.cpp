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

TEST(SubscriberCommands, TheKeysWords) {
    brixtest_support::ExpectWordsFillTheInput({
        // A unique suffix of QXTL_KEY_BOTH; the exact rows.
        {{"key", "1", "both"}, QXTL_TID_DTMF_PULSE_MSRMNT, Le32(QXTL_KEY_BOTH)},
        {{"key", "1", "dtmf"}, QXTL_TID_DTMF_PULSE_MSRMNT, Le32(QXTL_KEY_DTMF_TEST)},
        {{"key", "1", "PULSE"}, QXTL_TID_DTMF_PULSE_MSRMNT, Le32(QXTL_KEY_PULSE_TEST)},
        {{"key", "1", "pulse_test"}, QXTL_TID_DTMF_PULSE_MSRMNT, Le32(QXTL_KEY_PULSE_TEST)},
        {{"key", "1", "QXTL_KEY_DTMF_TEST"}, QXTL_TID_DTMF_PULSE_MSRMNT, Le32(QXTL_KEY_DTMF_TEST)},
    });
}

TEST(SubscriberCommands, TheKeyReservesTwoTimeslots) {
    brixtest_support::FreshProgram program;
    unsigned reserved = 99;
    fake::TheEngine().onRun = [&] { reserved = telestub::ReservedCount(0); };
    fake::TheEngine().runStatus = QXTL_STATUS_ERROR_INVALID_ARG;
    EXPECT_EQ(program.Command({"key", "1", "dtmf"}), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_EQ(reserved, 2u);
    EXPECT_EQ(telestub::ReservedCount(0), 0u);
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
        {{"key", "1"}, "Usage:", ""},
        {{"key", "1", "rotary"}, "", "BOTH|DTMF|PULSE"},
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

QxtlDtmfPulseMsrmntResultsType KeyResults(uint32_t kind, uint32_t digit) {
    QxtlDtmfPulseMsrmntResultsType r{};
    r.timeout = 0, r.disconnectDetected = 1, r.kTestResult = kind, r.digit = digit;
    r.hookFlashOk = 1, r.flash = 0.25f;
    r.tone[0] = {770.5f, -9.5f};
    r.tone[1] = {1336.25f, -7.75f};
    r.fftSize = 1024, r.minBreak = 58, r.maxBreak = 63, r.avgBreak = 61, r.pps = 10.5f;
    return r;
}

// Every field with a value of its own; the digit's name from the pulse
// table for a pulse result, from the DTMF table otherwise.
TEST(SubscriberCommands, TheKeysResultLines) {
    const std::string &done = kDoneLines;
    const std::string rest =
        "    disconnectDetected = TRUE\n    hookFlashOk = TRUE\n    flash = 0.250000 (s)\n"
        "    tone[0].level = -9.500000 (dBm0)\n    tone[0].freq = 770.500000 (Hz)\n"
        "    tone[1].level = -7.750000 (dBm0)\n    tone[1].freq = 1336.250000 (Hz)\n"
        "    fftSize = 1024\n    minBreak = 58 (%)\n    maxBreak = 63 (%)\n"
        "    avgBreak = 61 (%)\n    pps = 10.500000\n";
    const std::string title = "  DTMF and Pulse Digit Measurement Test\n" + done;
    const brixtest_support::PrintedCase cases[] = {
        {{"key", "1", "both"},
         Bytes(KeyResults(QX_KT_PULSE, 11)),
         title + "    timeout = FALSE\n    kTestResult = QX_KT_PULSE\n    digit = 11\n" + rest},
        {{"key", "1", "both"},
         Bytes(KeyResults(QX_KT_DTMF_DET, 11)),
         title +
             "    timeout = FALSE\n    kTestResult = QX_KT_DTMF_DET\n"
             "    digit = QX_DIG_ASTER\n" +
             rest},
        {{"key", "1", "both"},
         Bytes(KeyResults(7, 99)),
         title + "    timeout = FALSE\n    kTestResult = Unknown(7)\n    digit = Unknown(99)\n" +
             rest},
    };
    brixtest_support::ExpectPrintedResults(cases);
}

}  // namespace
