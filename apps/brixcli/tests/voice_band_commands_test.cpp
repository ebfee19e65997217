// The voice-band commands through their rows of the command table: the
// input records their words give the test (numbers, AC profiles as bytes,
// NULL or an index), the words they refuse before anything is opened, and
// every result line they print, against the test stand-in. transst, a
// self-test command of the same measurement, is here too.
#include <float.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brixcli.h"
#include "command_cases.h"
#include "devctl_stub.h"
#include "linetest/brix_voiceband.h"
#include "telecom_stub.h"

namespace {

using namespace brixcli;
using brixtest_support::Bytes;
using brixtest_support::kDoneLines;

// Copies a profile out by its own length: byte 3 counts the data bytes that follow the four-byte
// head. For the raw profile below p[3] is 1, so 4 + 1 = 5 bytes are copied. The pointer must lead
// to a real profile; an index passed as a pointer would be read as an address.
std::vector<uint8_t> ProfileAt(const QxProfileDataType *p) {
    return std::vector<uint8_t>(p, p + 4 + p[3]);
}

// An AC profile as raw bytes on the command line, and what it reads into.
const std::vector<std::string> kRawAc = {"0", "0", "0", "1", "0x5A"};
// The bytes kRawAc must parse into, one for each word, so the two constants have to change
// together. The fourth byte is the length: a data byte added here without raising it would make
// ProfileAt stop short.
const std::vector<uint8_t> kRawAcBytes = {0, 0, 0, 1, 0x5A};

// Builds a command line from a fixed head and the words of a profile. Calls nest: a head of four
// words with kRawAc added twice gives 4 + 5 + 5 = 14 words, two raw profiles one after the other.
std::vector<std::string> With(std::vector<std::string> words,
                              const std::vector<std::string> &more) {
    // The words are appended to the by-value copy, so the shared kRawAc can be used again by the
    // next row.
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// The two profile pointers of a record: NULL, the raw profile, or an index.
struct Profiles {
    // kNull has to stay first: a row that gives its profiles as {} gets the zero enumerator for
    // both, which must mean that both pointers are NULL.
    enum Kind { kNull, kRaw, kIndex } test, after;
};
// Checks both profile pointers of a record against the kinds a row expects. The trace number in a
// failure is 0 for AcProfTest and 1 for AcProfAfter.
void ExpectProfiles(const QxProfileDataType *test, const QxProfileDataType *after,
                    const Profiles &want) {
    const QxProfileDataType *got[2] = {test, after};
    const Profiles::Kind kinds[2] = {want.test, want.after};
    for (int i = 0; i < 2; ++i) {
        if (kinds[i] == Profiles::kNull) {
            EXPECT_EQ(got[i], nullptr) << i;
        } else if (kinds[i] == Profiles::kIndex) {
            // The word ":3" is stored as the number 3 in the pointer itself, so the value is
            // compared as an integer and never followed.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(got[i]), 3u) << i;
        } else {
            // ASSERT_NE leaves this helper before ProfileAt could read through a null pointer. It
            // ends only the helper; the calling test goes on with its next check.
            ASSERT_NE(got[i], nullptr) << i;
            EXPECT_EQ(ProfileAt(got[i]), kRawAcBytes) << i;
        }
    }
}

// Runs a command as far as the engine and leaves its input record for the caller, who reads it
// through InputAs after the program object here is gone. A later call starts from a reset program,
// so a record has to be checked before the next command is run.
int RunToInput(const std::vector<std::string> &words, uint32_t testId) {
    brixtest_support::FreshProgram program;
    fake::TheEngine().runStatus = QXTL_STATUS_ERROR_INVALID_ARG;
    const int st = program.Command(words);
    // The record alone doesn't show which test was asked for, so the id that reached the engine is
    // checked as well.
    EXPECT_EQ(fake::TheEngine().testId, testId);
    return st;
}

// The frequency and level are words 2 and 3, and the profiles start at word 4. In the last row the
// first raw profile takes words 4 to 8 by its length byte, so the second must be found at word 9.
// The third row shows that NULL holds the first place while an index fills the second.
TEST(VoiceBandCommands, TheTransHybridLossWords) {
    struct Case {
        std::vector<std::string> words;
        float freq, amp;
        Profiles profiles;
    } cases[] = {
        {{"thl", "1", "1000", "-10"}, 1000, -10, {Profiles::kNull, Profiles::kNull}},
        {With({"thl", "1", "400.5", "3"}, kRawAc), 400.5f, 3, {Profiles::kRaw, Profiles::kNull}},
        {{"thl", "1", "400", "-20", "NULL", ":3"}, 400, -20, {Profiles::kNull, Profiles::kIndex}},
        {With(With({"thl", "1", "1", "2"}, kRawAc), kRawAc),
         1,
         2,
         {Profiles::kRaw, Profiles::kRaw}},
    };
    for (const Case &c : cases) {
        // The rows have 4, 9, 6 and 14 words, so the count is enough to tell which one failed.
        SCOPED_TRACE(c.words.size());
        EXPECT_EQ(RunToInput(c.words, QXTL_TID_TRANS_HYBRID_LOSS), QXTL_STATUS_ERROR_INVALID_ARG);
        const auto &in = InputAs<QxtlTransHybridLossTestInputType>();
        EXPECT_EQ(in.freq, c.freq);
        EXPECT_EQ(in.amp, c.amp);
        ExpectProfiles(in.AcProfTest, in.AcProfAfter, c.profiles);
    }
}

// Covers two commands with one table. The level column is the noise test's power or the snrqd
// test's level, and the filter column is compared for noise only; the snrqd rows carry 0 there.
// NULL for the noise power must arrive as -120, while a missing or default snrqd level must arrive
// as -10.
TEST(VoiceBandCommands, TheNoiseAndSignalToNoiseWords) {
    struct Case {
        std::vector<std::string> words;
        uint32_t testId;
        float level;
        uint32_t filter;
        Profiles profiles;
    } cases[] = {
        {{"noise", "1", "NULL", "QX_FILTER_CMSG"}, QXTL_TID_NOISE, -120, 2, {}},
        {{"noise", "1", "qx_null", "QX_FILTER_15KHZ"}, QXTL_TID_NOISE, -120, 3, {}},
        // A unique ending of a filter's name.
        {{"noise", "1", "-60", "CMSG"}, QXTL_TID_NOISE, -60, 2, {}},
        {With({"noise", "1", "-60", "psoph"}, With(kRawAc, {":3"})),
         QXTL_TID_NOISE,
         -60,
         6,
         {Profiles::kRaw, Profiles::kIndex}},
        {{"snrqd", "1"}, QXTL_TID_SNR_QNTZ_DIST, -10, 0, {}},
        {{"snrqd", "1", "DEFAULT"}, QXTL_TID_SNR_QNTZ_DIST, -10, 0, {}},
        {{"snrqd", "1", "dflt", "NULL", ":3"},
         QXTL_TID_SNR_QNTZ_DIST,
         -10,
         0,
         {Profiles::kNull, Profiles::kIndex}},
        {{"snrqd", "1", "-3.5"}, QXTL_TID_SNR_QNTZ_DIST, -3.5f, 0, {}},
    };
    for (const Case &c : cases) {
        // The first and last words together differ from row to row, as in "noise CMSG" and "snrqd
        // :3".
        SCOPED_TRACE(c.words[0] + " " + c.words.back());
        EXPECT_EQ(RunToInput(c.words, c.testId), QXTL_STATUS_ERROR_INVALID_ARG);
        // The test id chooses the record type, since the two commands fill different structures
        // and InputAs takes the type it is told.
        if (c.testId == QXTL_TID_NOISE) {
            const auto &in = InputAs<QxtlNoiseTestInputType>();
            EXPECT_EQ(in.power, c.level);
            EXPECT_EQ(in.filter, c.filter);
            ExpectProfiles(in.AcProfTest, in.AcProfAfter, c.profiles);
        } else {
            const auto &in = InputAs<QxtlSnrQntzDistInputType>();
            EXPECT_EQ(in.level, c.level);
            ExpectProfiles(in.AcProfTest, in.AcProfAfter, c.profiles);
        }
    }
}

// The record has four tone places, and a row lists just those that its words fill. Thirteen words
// leave ten after the duration, five pairs, of which the last must not reach the record.
TEST(VoiceBandCommands, TheToneGenerationWords) {
    struct Case {
        std::vector<std::string> words;
        float duration;
        std::vector<QxtlToneEntryType> tones;  // the rest: frequency 0, level 0
    } cases[] = {
        {{"tonegen", "1", "2", "400", "-10"}, 2, {{400, -10}}},
        {{"tonegen", "1", "0.5", "400", "-10", "1000", "-20.5"},
         0.5f,
         {{400, -10}, {1000, -20.5f}}},
        // A fifth pair is ignored.
        {{"tonegen", "1", "1", "1", "-1", "2", "-2", "3", "-3", "4", "-4", "5", "-5"},
         1,
         {{1, -1}, {2, -2}, {3, -3}, {4, -4}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words.size());
        EXPECT_EQ(RunToInput(c.words, QXTL_TID_TONE_GEN), QXTL_STATUS_ERROR_INVALID_ARG);
        const auto &in = InputAs<QxtlToneGenInputType>();
        EXPECT_EQ(in.duration, c.duration);
        for (size_t k = 0; k < 4; ++k) {
            // Places past the row's list are compared with a zeroed entry. The parser clears only
            // the frequencies, so a level of 0 there also depends on the record being clear before
            // the command runs.
            const QxtlToneEntryType want = k < c.tones.size() ? c.tones[k] : QxtlToneEntryType{};
            EXPECT_EQ(in.tone[k].freq, want.freq) << k;
            EXPECT_EQ(in.tone[k].amp, want.amp) << k;
        }
    }
}

// The remaining tone commands, each followed at once by the checks of its record. The lead is
// given once by a short lower-case ending and once by its full name, and both have to give the
// table's value.
TEST(VoiceBandCommands, TheOtherToneCommandsWords) {
    EXPECT_EQ(RunToInput({"unbaltone", "1", "1000", "10", "-48", "-4", "0.5", "tip"},
                         QXTL_TID_UNBAL_TONE),
              QXTL_STATUS_ERROR_INVALID_ARG);
    const auto &unbal = InputAs<QxtlUnbalToneInputType>();
    EXPECT_EQ(unbal.freq, 1000.0f);
    EXPECT_EQ(unbal.signalV, 10.0f);
    EXPECT_EQ(unbal.tipV, -48.0f);
    EXPECT_EQ(unbal.ringV, -4.0f);
    EXPECT_EQ(unbal.duration, 0.5f);
    EXPECT_EQ(unbal.lead, static_cast<uint32_t>(QXTL_TIP));
    EXPECT_EQ(RunToInput({"unbaltone", "1", "1000", "10", "-48", "-4", "0.5", "QXTL_RING"},
                         QXTL_TID_UNBAL_TONE),
              QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_EQ(InputAs<QxtlUnbalToneInputType>().lead, static_cast<uint32_t>(QXTL_RING));

    // NULL stands for a threshold of -120 here, and leaving out the profile words must give two
    // NULL pointers.
    EXPECT_EQ(RunToInput({"arbtone", "1", "NULL"}, QXTL_TID_ARB_TONE),
              QXTL_STATUS_ERROR_INVALID_ARG);
    const auto &arb = InputAs<QxtlArbToneTestInputType>();
    EXPECT_EQ(arb.threshold, -120.0f);
    ExpectProfiles(arb.AcProfTest, arb.AcProfAfter, {});
    // A number in place of NULL, followed by one raw profile from word 3: the first pointer gets
    // the profile and the second, having no words, stays NULL.
    EXPECT_EQ(RunToInput(With({"arbtone", "1", "-40"}, kRawAc), QXTL_TID_ARB_TONE),
              QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_EQ(InputAs<QxtlArbToneTestInputType>().threshold, -40.0f);
    ExpectProfiles(InputAs<QxtlArbToneTestInputType>().AcProfTest,
                   InputAs<QxtlArbToneTestInputType>().AcProfAfter,
                   {Profiles::kRaw, Profiles::kNull});

    // The level is a fraction that has no exact binary form, so the equality holds only if the
    // parser rounds it to the same float as the literal.
    EXPECT_EQ(RunToInput({"ctone", "1", "1000", "0.775"}, QXTL_TID_TONE),
              QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_EQ(InputAs<QxtlContToneInputType>().freq, 1000.0f);
    EXPECT_EQ(InputAs<QxtlContToneInputType>().amp, 0.775f);
}

// Optional words fill from the left: frequency with level, then the two impedance parts, then the
// tolerance, then the profiles. The third row stops after the impedance, so its tolerance must
// still be the default 10. The last row has 7 + 5 + 1 = 13 words, with its profiles starting at
// word 7.
TEST(VoiceBandCommands, TheTransmissionSelfTestsWords) {
    struct Case {
        std::vector<std::string> words;
        float freq, amp, zReal, zImag, tolerance;
        Profiles profiles;
    } cases[] = {
        // The defaults.
        {{"transst", "1"}, 500, -10, 600, 0, 10, {Profiles::kNull, Profiles::kNull}},
        {{"transst", "1", "1000", "-5", "600", "0", "5"},
         1000,
         -5,
         600,
         0,
         5,
         {Profiles::kNull, Profiles::kNull}},
        {{"transst", "1", "1000", "-5", "900", "-150"},
         1000,
         -5,
         900,
         -150,
         10,
         {Profiles::kNull, Profiles::kNull}},
        {With({"transst", "1", "1000", "-5", "600", "0", "5"}, With(kRawAc, {":3"})),
         1000,
         -5,
         600,
         0,
         5,
         {Profiles::kRaw, Profiles::kIndex}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words.size());
        EXPECT_EQ(RunToInput(c.words, QXTL_TID_TRANSMISSION_SELF_TEST),
                  QXTL_STATUS_ERROR_INVALID_ARG);
        const auto &in = InputAs<QxtlTransmissionSelfTestInputType>();
        EXPECT_EQ(in.freq, c.freq);
        EXPECT_EQ(in.amp, c.amp);
        EXPECT_EQ(in.zReal, c.zReal);
        EXPECT_EQ(in.zImag, c.zImag);
        EXPECT_EQ(in.tolerance, c.tolerance);
        ExpectProfiles(in.AcProfTest, in.AcProfAfter, c.profiles);
    }
}

// The usage for a missing word (transst's pairs: freq without amp, zReal
// without zImag), the parser's message for a bad one.
TEST(VoiceBandCommands, BadWordsAreRefusedBeforeTheLineIsOpened) {
    // Each row gives the words, the usage text expected for too few of them, and the parser's
    // message expected for a bad one; an empty string marks the one that doesn't apply. "NUL"
    // shows that a shortened NULL is read as a number and refused, and "amp[1]" that pairs are
    // counted from 0. The incomplete thl profile has a length byte of 1 with no data word after
    // it.
    brixtest_support::ExpectRefusedWithTheirMessages({
        {{"noise", "1", "NULL"}, "Usage:", ""},
        {{"noise", "1", "NUL", "CMSG"}, "", "power"},
        {{"noise", "1", "NULL", "QX_FILTER"}, "", "filter"},
        {{"snrqd", "1", "DEF"}, "", "power"},
        {{"tonegen", "1", "2", "400"}, "Usage:", ""},
        {{"tonegen", "1", "2", "400", "-10", "800"}, "", "Error: Incomplete (freq, amp) pair\n\n"},
        {{"tonegen", "1", "2", "400", "-10", "800", "loud"}, "", "amp[1]"},
        {{"tonegen", "1", "long", "400", "-10"}, "", "duration"},
        {{"unbaltone", "1", "1000", "10", "-48", "-4", "0.5"}, "Usage:", ""},
        {{"unbaltone", "1", "1000", "10", "-48", "-4", "0.5", "both"}, "", "TIP|RING"},
        {{"arbtone", "1", "none"}, "", "threshold"},
        {{"ctone", "1", "1000"}, "Usage:", ""},
        {{"ctone", "1", "1000", "one"}, "", "amp"},
        {{"thl", "1", "1000"}, "Usage:", ""},
        {{"thl", "1", "loud", "-10"}, "", "freq"},
        {{"thl", "1", "1000", "soft"}, "", "amp"},
        {{"thl", "1", "1000", "-10", "0", "0", "0", "1"}, "", "AcProfTest profile is incomplete"},
        {{"transst", "1", "1000"}, "Usage:", ""},
        {{"transst", "1", "1000", "-5", "600"}, "Usage:", ""},
        {{"transst", "1", "1000", "-5", "600", "j"}, "", "zImag"},
        {{"transst", "1", "1000", "-5", "600", "0", "most"}, "", "tolerance"},
    });
}

TEST(VoiceBandCommands, ResultLinesInTheirOrderWithTheirUnits) {
    const std::string &done = kDoneLines;
    const brixtest_support::PrintedCase cases[] = {
        {{"thl", "1", "1000", "-10"},
         Bytes(QxtlTransHybridLossTestResultsType{-24.125f, 14.125f}),
         "  Trans-Hybrid Loss Test\n" + done +
             "    echo = -24.125000 (dBm0)\n    loss = 14.125000 (dB)\n"},
        {{"arbtone", "1", "NULL"},
         Bytes(QxtlArbToneTestResultsType{{1000.5f, -9.75f}}),
         "  Arbitrary Single Tone Measurement Test\n" + done +
             "    tone.freq = 1000.500000 (Hz)\n    tone.level = -9.750000 (dBm0)\n"},
        // The tones' tests have no results: the status alone, and the
        // continuous tone is done at once with its tone left playing.
        {{"tonegen", "1", "2", "400", "-10"},
         {},
         "  Tone Generation Test\n  elapseTime = # ms\n  qxtlStatus = QXTL_STATUS_DONE\n"},
        {{"ctone", "1", "1000", "1"},
         {},
         "  Continuous Tone Generation\n  elapseTime = # ms\n  qxtlStatus = QXTL_STATUS_DONE\n"},
        {{"noise", "1", "NULL", "CMSG"},
         Bytes(QxtlNoiseTestResultsType{-79.5f}),
         "  Noise Measurement Test\n" + done + "    noise = -79.500000 (dBm0)\n"},
        {{"snrqd", "1"},
         Bytes(QxtlSnrQntzDistResultsType{37.75f}),
         "  Signal to Noise Ratio Test\n" + done + "    snr = 37.750000 (dB)\n"},
        {{"transst", "1"},
         Bytes(QxtlTransmissionSelfTestResultsType{0.25f, 11.5f, 9.75f, FLT_MAX, 0, 1, {}}),
         "  Transmission Self-Test\n" + done +
             "    thlOpen = 0.250000 (dB)\n    thlRload = 11.500000 (dB)\n"
             "    thlExpectedLL = 9.750000 (dB)\n"
             "    thlExpectedUL = 340282346638528859811704183484516925440.000000 (dB)\n"
             "    testPassed = FALSE\n    testAbortedDueToOffHook = TRUE\n"},
    };
    brixtest_support::ExpectPrintedResults(cases);
}

// The PCM timeslots the runner reserves for each command's test, one
// reservation held while the test runs and released once it ends.
TEST(VoiceBandCommands, EachCommandsTestRunsOnItsTimeslots) {
    // The slots column is the count expected while the test is running; after the run the expected
    // count is 0 for every row.
    struct Case {
        std::vector<std::string> words;
        unsigned slots;
    } cases[] = {
        {{"thl", "1", "1000", "-10"}, 2},
        {{"transst", "1"}, 2},
        {{"renp", "1", "OPEN", "0"}, 2},
        {{"snrqd", "1"}, 2},
        {{"arbtone", "1", "NULL"}, 2},
        {{"tonegen", "1", "2", "400", "-10"}, 0},
        {{"ctone", "1", "1000", "1"}, 0},
        {{"unbaltone", "1", "1000", "10", "-48", "-4", "0.5", "tip"}, 0},
        // The 15 kHz filter's noise takes eight, one reservation.
        {{"noise", "1", "NULL", "QX_FILTER_15KHZ"}, 8},
        {{"noise", "1", "NULL", "QX_FILTER_3KHZ"}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words[0]);
        brixtest_support::FreshProgram program;
        // A start value that no row expects: if the hook were never called the comparison would
        // fail, even for the tone commands that expect 0.
        unsigned reserved = 99;
        // The count has to be taken inside the run, because the reservation is already released
        // when Command returns. The hook writes to this row's local variable, so it is installed
        // anew for each row.
        fake::TheEngine().onRun = [&] { reserved = telestub::ReservedCount(0); };
        // The run ends with an error, so the last check of the row also shows that a failed test
        // gives its timeslots back.
        fake::TheEngine().runStatus = QXTL_STATUS_ERROR_INVALID_ARG;
        EXPECT_EQ(program.Command(c.words), QXTL_STATUS_ERROR_INVALID_ARG);
        EXPECT_EQ(reserved, c.slots);
        EXPECT_EQ(telestub::ReservedCount(0), 0u) << "released at the end";
    }
}

}  // namespace
