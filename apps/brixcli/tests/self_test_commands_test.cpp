// The self-test commands through their rows of the command table: the
// input records their words give the test (defaults, keywords, numbers and
// device profiles as bytes, NULL, a profile-table index or a name in the -f
// listing), the words they refuse before anything is opened, and every
// result line they print, against the test stand-in.
#include <float.h>
#include <gtest/gtest.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "brixcli.h"
#include "command_cases.h"
#include "devctl_stub.h"
#include "linetest/brix_selftest.h"

namespace {

using namespace brixcli;
using brixtest_support::Bytes;
using brixtest_support::kDoneLines;

// The bytes of a device profile an input record points to: its header and
// the count of bytes its fourth byte gives.
std::vector<uint8_t> ProfileAt(const QxProfileDataType *p) {
    return std::vector<uint8_t>(p, p + 4 + p[3]);
}

const std::vector<uint8_t> kDefaultTone = {
    0x00, 0x02, 0x01, 0x19, 0x00, 0x15, 0x01, 0x03, 0x09, 0x30, 0x18, 0xA3, 0xD7, 0x16, 0x50,
    0x2A, 0xC1, 0x0F, 0xCC, 0x00, 0x00, 0x58, 0xD6, 0x00, 0x00, 0x58, 0xD6, 0x00, 0x03};

// A profile listing of the test's own, for the -f option.
std::string WriteListing(const brixtest_support::FreshProgram &program) {
    const std::string path = program.Dir() + "/profiles.c";
    std::ofstream(path) << "/* profiles for the self tests */\n"
                           " const QxProfileDataType TONE_FIVE[] = { 0x00, 0x02, 0x00, 0x03, "
                           "0x11, 0x22, 0x33 };\n"
                           " const QxProfileDataType RING_SLOW[] = { 0x00, 0x04, 0x00, 0x02, "
                           "0x44, 0x55 };\n"
                           " const QxProfileDataType RING_FAST[] = { 0x00, 0x04, 0x00, 0x01, "
                           "0x66 };\n";
    return path;
}

// Runs the words with the listing as the -f file; the test stand-in ends
// the test at once, so only the input record counts.
int RunWithListing(brixtest_support::FreshProgram &program, const std::vector<std::string> &words,
                   std::string *listing) {
    *listing = WriteListing(program);
    gSettings.profilePath = listing->c_str();
    fake::TheEngine().runStatus = QXTL_STATUS_ERROR_INVALID_ARG;
    return program.Command(words);
}

TEST(SelfTestCommands, TheDialingSelfTestsWords) {
    const uint8_t kIndex = 7;
    struct Case {
        std::vector<std::string> words;
        float breakPct, pps;
        std::vector<uint8_t> tone;  // empty: NULL
        bool index;                 // the profile-table index kIndex
        uint32_t digit;
    } cases[] = {
        // The defaults: 50 %, 10 pulses per second, the built-in tone, 5.
        {{"dialst", "1"}, 50, 10, kDefaultTone, false, 5},
        {{"dialst", "1", "40", "12"}, 40, 12, kDefaultTone, false, 5},
        {{"dialst", "1", "40", "12", "NULL", "QX_DIG_POUND"}, 40, 12, {}, false, 12},
        {{"dialst", "1", "40", "12", ":7", "0"}, 40, 12, {}, true, 10},
        {{"dialst", "1", "40", "12", "0", "2", "0", "1", "0x77", "9"},
         40,
         12,
         {0, 2, 0, 1, 0x77},
         false,
         9},
        {{"dialst", "1", "40", "12", "TONE_FIVE", "5"},
         40,
         12,
         {0, 2, 0, 3, 0x11, 0x22, 0x33},
         false,
         5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words.back());
        brixtest_support::FreshProgram program;
        std::string listing;
        EXPECT_EQ(RunWithListing(program, c.words, &listing), QXTL_STATUS_ERROR_INVALID_ARG);
        EXPECT_EQ(fake::TheEngine().testId, static_cast<uint32_t>(QXTL_TID_DIALING_SELF_TEST));
        const auto &in = InputAs<QxtlDialingSelfTestInputType>();
        EXPECT_EQ(in.breakPct, c.breakPct);
        EXPECT_EQ(in.pps, c.pps);
        EXPECT_EQ(in.expectedDigit, c.digit);
        if (c.index) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(in.ToneProf), kIndex);
        } else if (c.tone.empty()) {
            EXPECT_EQ(in.ToneProf, nullptr);
        } else {
            ASSERT_NE(in.ToneProf, nullptr);
            EXPECT_EQ(ProfileAt(in.ToneProf), c.tone);
        }
    }
}

TEST(SelfTestCommands, TheRingingSelfTestsWords) {
    struct Case {
        std::vector<std::string> words;
        uint8_t ringing;
        float amp;
        std::vector<uint8_t> test, after;  // empty: NULL
    } cases[] = {
        {{"ringst", "1"}, 1, 70, {}, {}},
        {{"ringst", "1", "dflt", "ext"}, 0, 70, {}, {}},
        {{"ringst", "1", "55.5", "INT"}, 1, 55.5f, {}, {}},
        {{"ringst", "1", "DEFAULT", "int", "0", "4", "0", "1", "0x21"},
         1,
         70,
         {0, 4, 0, 1, 0x21},
         {}},
        {{"ringst", "1", "DEFAULT", "int", "RING_SLOW", "RING_FAST"},
         1,
         70,
         {0, 4, 0, 2, 0x44, 0x55},
         {0, 4, 0, 1, 0x66}},
        {{"ringst", "1", "DEFAULT", "int", "NULL", "RING_FAST"}, 1, 70, {}, {0, 4, 0, 1, 0x66}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words.back());
        brixtest_support::FreshProgram program;
        std::string listing;
        EXPECT_EQ(RunWithListing(program, c.words, &listing), QXTL_STATUS_ERROR_INVALID_ARG);
        EXPECT_EQ(fake::TheEngine().testId, static_cast<uint32_t>(QXTL_TID_RINGING_SELF_TEST));
        const auto &in = InputAs<QxtlRingingSelfTestInputType>();
        EXPECT_EQ(in.internalRinging, c.ringing);
        EXPECT_EQ(in.amp, c.amp);
        const QxProfileDataType *got[2] = {in.RingProfTest, in.RingProfAfter};
        const std::vector<uint8_t> *want[2] = {&c.test, &c.after};
        for (int i = 0; i < 2; ++i) {
            if (want[i]->empty()) {
                EXPECT_EQ(got[i], nullptr) << i;
            } else {
                ASSERT_NE(got[i], nullptr) << i;
                EXPECT_EQ(ProfileAt(got[i]), *want[i]) << i;
            }
        }
    }
}

TEST(SelfTestCommands, TheOtherCommandsWords) {
    brixtest_support::ExpectWordsFillTheInput({
        {{"onoffhkst", "1", "true"}, QXTL_TID_ON_OFF_HOOK_SELF_TEST, {1}},
        {{"onoffhkst", "1", "OVERRIDE"}, QXTL_TID_ON_OFF_HOOK_SELF_TEST, {1}},
        {{"onoffhkst", "1", "no_override"}, QXTL_TID_ON_OFF_HOOK_SELF_TEST, {0}},
        {{"onoffhkst", "1", "FALSE"}, QXTL_TID_ON_OFF_HOOK_SELF_TEST, {0}},
        // No input fields: the area is handed over as it is.
        {{"dcfeedst", "1"}, QXTL_TID_DC_FEED_SELF_TEST, std::vector<uint8_t>(sizeof gInputs, 0)},
        {{"meterst", "1"}, QXTL_TID_METERING_SELF_TEST, std::vector<uint8_t>(sizeof gInputs, 0)},
        {{"ringmon", "1"}, QXTL_TID_RINGING_MONITOR_TEST, std::vector<uint8_t>(sizeof gInputs, 0)},
    });
}

// Words a command refuses: its usage for a missing word, the parser's
// message for a bad one; nothing is opened and no test runs.
TEST(SelfTestCommands, BadWordsAreRefusedBeforeTheLineIsOpened) {
    // The rows that name a profile read it from the listing as the -f file.
    const auto withListing = [](brixtest_support::FreshProgram &program) {
        static std::string listing;
        listing = WriteListing(program);
        gSettings.profilePath = listing.c_str();
    };
    brixtest_support::ExpectRefusedWithTheirMessages({
        {{"onoffhkst", "1"}, "Usage:", ""},
        {{"onoffhkst", "1", "over"}, "", "OVERRIDE|NO_OVERRIDE"},
        {{"dialst", "1", "40", "12", "NULL"}, "Usage:", ""},
        {{"dialst", "1", "forty"}, "", "preakPct"},
        {{"dialst", "1", "40", "ten"}, "", "pps"},
        {{"dialst", "1", "40", "12", "NULL", "QX_DIG_BOGUS"}, "", "expectedDigit"},
        {{"dialst", "1", "40", "12", "TONE_FIVE", "5"}, "", "-f must be specified"},
        {{"dialst", "1", "40", "12", "RING_SLOW", "5"}, "", "not of the correct type", withListing},
        {{"ringst", "1", "DEF"}, "", "amp"},
        {{"ringst", "1", "70", "OUT"}, "", "INT|EXT"},
        {{"ringst", "1", "70", "INT", "TONE_FIVE"}, "", "not of the correct type", withListing},
        {{"ringst", "1", "70", "INT", "0", "4", "0", "5", "1"}, "", "incomplete"},
    });
}

// Results with a value of its own in every field, so that each line shows
// which field it read.
TEST(SelfTestCommands, ResultLinesInTheirOrderWithTheirUnits) {
    const float kNotMeas = QXTL_VOLTAGE_NOT_MEASURED;
    const std::string &done = kDoneLines;
    const brixtest_support::PrintedCase cases[] = {
        {{"dcfeedst", "1"},
         Bytes(QxtlDcFeedSelfTestResultsType{
             0.025f, -0.0245f, 0.0135f, 0.03f, 1000.5f, -48.25f, 47.75f, 1, {}}),
         "  DC Feed Self-Test\n" + done +
             "    imtHighBatNormalFeed = 0.025000 (A)\n    imtHighBatReverseFeed = -0.024500 (A)\n"
             "    imtLowBatNormalFeed = 0.013500 (A)\n    imtBoostBatNormalFeed = 0.030000 (A)\n"
             "    rloadMsrd = 1000.500000 (Ohms)\n    vBat = -48.250000 (V)\n"
             "    vTr = 47.750000 (V)\n    testPassed = TRUE\n"},
        {{"dialst", "1"},
         Bytes(QxtlDialingSelfTestResultsType{QXTL_DIALING_ST_PULSE_DIGIT_PASSED}),
         "  Dialing Self-Test\n" + done + "    status = QXTL_DIALING_ST_PULSE_DIGIT_PASSED\n"},
        {{"dialst", "1"},
         Bytes(QxtlDialingSelfTestResultsType{12}),
         "  Dialing Self-Test\n" + done + "    status = Unknown(12)\n"},
        {{"meterst", "1"},
         Bytes(QxtlMeteringSelfTestResultsType{FLT_MAX, 0.00025f, 0, {}}),
         "  Metering Self-Test\n" + done +
             "    meterTerm = QXTL_OPEN_CIRCUIT\n    meterOpenCkt = 0.000250 (A)\n"
             "    testPassed = FALSE\n"},
        {{"onoffhkst", "1", "false"},
         Bytes(QxtlOnOffHookSelfTestResultsType{QXTL_HOOK_SELF_TEST_HW_FAULT}),
         "  On/Off Hook Self-Test\n" + done + "    status = QXTL_HOOK_SELF_TEST_HW_FAULT\n"},
        {{"ringst", "1"},
         Bytes(QxtlRingingSelfTestResultsType{1020.25f, 1, 0, {}}),
         "  Ringing Self-Test\n" + done +
             "    measuredRloop = 1020.250000 (Ohms)\n    on2OffHookChangeDetected = TRUE\n"
             "    testPassed = FALSE\n"},
        {{"ringmon", "1"},
         Bytes(QxtlRingingMonitorTestResultsType{0, 49.5f, 25, {}}),
         "  Ringing Monitor Test\n" + done +
             "    testAbortedDue2OffHook = FALSE\n    vRing = 49.500000 (Vrms)\n"
             "    frequency = 25 (Hz)\n"},
        {{"ringmon", "1"},
         Bytes(QxtlRingingMonitorTestResultsType{1, kNotMeas, 0, {}}),
         "  Ringing Monitor Test\n" + done +
             "    testAbortedDue2OffHook = TRUE\n    vRing = QXTL_VOLTAGE_NOT_MEASURED\n"
             "    frequency = QXTL_FREQ_NOT_MEASURED\n"},
    };
    brixtest_support::ExpectPrintedResults(cases);
}

}  // namespace
