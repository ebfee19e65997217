// The commands whose tests watch the subscriber (dialbrk, key, howler)
// through their rows of the command table: the input records their words
// give the test, the words they refuse before anything is opened, the
// runner's settings they change, and every result line they print, against
// the test stand-in.
#include <gtest/gtest.h>
#include <stdio.h>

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

// The dial-tone test's words: the mode by a unique suffix, the least
// level (-28 dBm0 by default), and in inward mode the second extension,
// opened first into the command's own storage.
TEST(SubscriberCommands, TheDialToneTestsWords) {
    struct Case {
        std::vector<std::string> words;
        uint8_t mode;
        float minAmp;
        std::vector<uint16_t> opened;  // extensions in their order
        unsigned slots;
    } cases[] = {
        {{"dialbrk", "5", "SELF"}, 0, -28.0f, {5}, 1},
        {{"dialbrk", "5", "self", "-30"}, 0, -30.0f, {5}, 1},
        {{"dialbrk", "5", "SELF", "dflt"}, 0, -28.0f, {5}, 1},
        {{"dialbrk", "5", "elf", "DEFAULT"}, 0, -28.0f, {5}, 1},
        {{"dialbrk", "5", "INWARD", "7", "-30"}, 1, -30.0f, {7, 5}, 2},
        {{"dialbrk", "5", "inward", "7"}, 1, -28.0f, {7, 5}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words.back());
        brixtest_support::FreshProgram program;
        unsigned reserved = 99;
        const void *inward = nullptr;
        fake::TheEngine().onRun = [&] {
            reserved = telestub::ReservedCount(0);
            inward = InputAs<QxtlDrawBreakDialToneInputType>().inwardLineCtx;
        };
        fake::TheEngine().runStatus = QXTL_STATUS_ERROR_INVALID_ARG;
        EXPECT_EQ(program.Command(c.words), QXTL_STATUS_ERROR_INVALID_ARG);
        EXPECT_EQ(fake::TheEngine().testId, static_cast<uint32_t>(QXTL_TID_DRAW_BREAK_DIALTONE));
        const auto &in = InputAs<QxtlDrawBreakDialToneInputType>();
        EXPECT_EQ(in.mode, c.mode);
        EXPECT_EQ(in.minAmp, c.minAmp);
        EXPECT_EQ(inward != nullptr, c.mode == 1);
        EXPECT_NE(inward, static_cast<const void *>(&gLineCtx));
        std::vector<uint16_t> opened;
        for (const auto &call : devstub::CallsOf("KWrapOpenLine")) opened.push_back(call.extension);
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(gSettings.extension, 5u);
        EXPECT_EQ(reserved, c.slots);
    }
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
    brixtest_support::ExpectRefusedWithTheirMessages({
        {{"dialbrk", "5"}, "Usage:", ""},
        {{"dialbrk", "5", "INWARD"}, "Usage:", ""},
        {{"dialbrk", "5", "outward"}, "", "SELF|INWARD"},
        {{"dialbrk", "5", "self", "loud"}, "", "minAmp"},
        {{"howler", "1"}, "Usage:", ""},
        {{"key", "1"}, "Usage:", ""},
        {{"key", "1", "rotary"}, "", "BOTH|DTMF|PULSE"},
        {{"howler", "1", "FR"}, "", "NA|UK|AUS"},
    });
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

QxtlDrawBreakDialToneResultsType DialToneResults(uint8_t numDetect, uint8_t numLoss) {
    QxtlDrawBreakDialToneResultsType r{};
    r.dialToneAlreadyPresent = 0, r.dialToneDetected = 1, r.numBreak = 3;
    r.dialToneDelay = 0.125f, r.signal = -10.5f;
    r.tone[0] = {350.0f, -13.25f};
    r.tone[1] = {440.0f, -13.5f};
    r.tone[2] = {0.0f, -120.0f};
    r.pulseDigitStoppedDialTone = 1, r.numDetect = numDetect, r.numLoss = numLoss;
    for (int i = 0; i < 16; ++i) {
        r.detectTime[i] = 1.234567f + static_cast<float>(i);
        r.lossTime[i] = 0.5f + static_cast<float>(i);
    }
    r.lineAlreadyOffHook = 0;
    return r;
}

// The dial-tone test's lines: the detection part cut to 19 characters (a
// time of 1.234567 s loses its last digit and blank), the loss part to 39;
// as many time lines as the larger count, at most 16.
TEST(SubscriberCommands, TheDialToneTestsResultLines) {
    const std::string head =
        "  Draw and Break Dial Tone Test\n" + kDoneLines +
        "    dialToneDetected = TRUE\n    dialToneAlreadyPresent = FALSE\n    numBreak = 3\n"
        "    dialToneDelay = 0.125000 (s)\n    signal = -10.500000 (dBm0)\n"
        "    tone[0].level = -13.250000 (dBm0)\n    tone[0].freq = 350.000000 (Hz)\n"
        "    tone[1].level = -13.500000 (dBm0)\n    tone[1].freq = 440.000000 (Hz)\n"
        "    tone[2].level = -120.000000 (dBm0)\n    tone[2].freq = 0.000000 (Hz)\n"
        "    pulseDigitStoppedDialTone = TRUE\n    lineAlreadyOffHook = FALSE\n";
    std::string sixteen;
    for (int i = 0; i < 16; ++i) {
        char detect[64], loss[64];
        snprintf(detect, sizeof detect, "detect %02d = %f ", i,
                 static_cast<double>(1.234567f + static_cast<float>(i)));
        snprintf(loss, sizeof loss, "\t\t loss %02d = %f ", i, 0.5 + i);
        sixteen +=
            "    " + std::string(detect).substr(0, 19) + std::string(loss).substr(0, 39) + "\n";
    }
    const brixtest_support::PrintedCase cases[] = {
        {{"dialbrk", "1", "self"},
         Bytes(DialToneResults(2, 3)),
         head + "    numDetect = 2\n    numLoss = 3\n"
                "    detect 00 = 1.23456\t\t loss 00 = 0.500000 \n"
                "    detect 01 = 2.23456\t\t loss 01 = 1.500000 \n"
                "    No tone detected \t\t loss 02 = 2.500000 \n"},
        {{"dialbrk", "1", "self"},
         Bytes(DialToneResults(1, 0)),
         head + "    numDetect = 1\n    numLoss = 0\n"
                "    detect 00 = 1.23456\t\t No tone loss detected \n"},
        {{"dialbrk", "1", "self"},
         Bytes(DialToneResults(0, 0)),
         head + "    numDetect = 0\n    numLoss = 0\n"},
        {{"dialbrk", "1", "self"},
         Bytes(DialToneResults(20, 17)),
         head + "    numDetect = 20\n    numLoss = 17\n" + sixteen},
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
