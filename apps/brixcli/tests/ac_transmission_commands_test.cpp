// The AC transmission commands through their rows of the command table:
// the input records their words give the test (the sweep's packed record
// byte by byte, its integer words truncated to their low 16 bits), the
// words they refuse before anything is opened, and every result line they
// print, against the test stand-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brixcli.h"
#include "command_cases.h"
#include "linetest/brix_actrans.h"

namespace {

using brixtest_support::Bytes;
using brixtest_support::kDoneLines;
using RepIn = QxtlAcTransRepTestInputType;

std::vector<uint8_t> Trans(float intTime, float freq, float amp, uint32_t mode) {
    return Bytes(QxtlAcTransmissionTestInputType{intTime, freq, amp, mode});
}

// The 26 bytes of the sweep's record: the five 32-bit fields, then the
// three 16-bit ones as their bit patterns.
std::vector<uint8_t> Rep(float intTime, float freq, float amp, uint32_t mode, uint32_t stepMode,
                         uint16_t stepSize, uint16_t startIndex, uint16_t stopIndex) {
    std::vector<uint8_t> out = Bytes(QxtlAcTransmissionTestInputType{intTime, freq, amp, mode});
    const std::vector<uint8_t> m = Bytes(stepMode);
    out.insert(out.end(), m.begin(), m.end());
    for (uint16_t v : {stepSize, startIndex, stopIndex}) {
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    EXPECT_EQ(out.size(), sizeof(RepIn));
    return out;
}

TEST(AcTransmissionCommands, WordsFillTheInputRecord) {
    brixtest_support::ExpectWordsFillTheInput({
        {{"actrans", "5", "1", "1000", "-10"}, QXTL_TID_AC_TRANS, Trans(1, 1000, -10, 0)},
        {{"actrans", "5", "1", "1000", "-10", "VMODE"}, QXTL_TID_AC_TRANS, Trans(1, 1000, -10, 1)},
        {{"actrans", "5", "0.25", "400.5", "3", "QXTL_ACTRANS_IMODE"},
         QXTL_TID_AC_TRANS,
         Trans(0.25f, 400.5f, 3, 0)},
        {{"actranrep", "5", "1", "1000", "-10", "IMODE", "FREQ", "100", "0", "9"},
         QXTL_TID_AC_TRANS_REP,
         Rep(1, 1000, -10, 0, 0, 100, 0, 9)},
        {{"actranrep", "5", "0.5", "800", "0", "QXTL_ACTRANS_REP_VMODE", "amp", "10", "-90", "10"},
         QXTL_TID_AC_TRANS_REP,
         Rep(0.5f, 800, 0, 1, 1, 10, 0xFFA6, 10)},
        // Truncated toward zero; only the low 16 bits are kept.
        {{"actranrep", "5", "1", "1000", "-10", "IMODE", "FREQ", "70000", "-2.9", "2.9"},
         QXTL_TID_AC_TRANS_REP,
         Rep(1, 1000, -10, 0, 0, 4464, 0xFFFE, 2)},
        {{"actranrep", "5", "1", "1000", "-10", "IMODE", "FREQ", "-1", "-65536", "65537.5"},
         QXTL_TID_AC_TRANS_REP,
         Rep(1, 1000, -10, 0, 0, 0xFFFF, 0, 1)},
    });
}

TEST(AcTransmissionCommands, BadWordsRunNoTest) {
    brixtest_support::ExpectBadWordsRunNoTest({
        {"actrans", "5", "1", "1000"},
        {"actrans", "5", "long", "1000", "-10"},
        {"actrans", "5", "1", "1000", "-10", "XMODE"},
        {"actranrep", "5", "1", "1000", "-10", "IMODE", "FREQ", "100", "0"},
        {"actranrep", "5", "1", "1000", "-10", "MODE", "FREQ", "100", "0", "9"},
        {"actranrep", "5", "1", "1000", "-10", "IMODE", "STEP", "100", "0", "9"},
        {"actranrep", "5", "1", "1000", "-10", "IMODE", "FREQ", "big", "0", "9"},
        {"actranrep", "5", "1", "1000", "-10", "IMODE", "FREQ", "100", "0", "1e39"},
    });
}

QxtlAcTransRepTestResultsType Sweep(int16_t numSignals) {
    QxtlAcTransRepTestResultsType r{};
    r.numSignals = numSignals;
    for (int i = 0; i < QXTL_ACTRANS_REP_MAX_SIGNALS; ++i) r.signalLevel[i] = -10.0f - 0.5f * i;
    return r;
}

TEST(AcTransmissionCommands, ResultLinesInTheirOrderWithTheirUnits) {
    const std::string &done = kDoneLines;
    std::string all;
    for (int i = 0; i < QXTL_ACTRANS_REP_MAX_SIGNALS; ++i) {
        char line[64];
        snprintf(line, sizeof line, "    signalLevel[%d] = %f (dBm0)\n", i, -10.0 - 0.5 * i);
        all += line;
    }
    const std::vector<std::string> words = {"actranrep", "5",    "1",   "1000", "-10",
                                            "IMODE",     "FREQ", "100", "0",    "2"};
    const brixtest_support::PrintedCase cases[] = {
        {{"actrans", "5", "1", "1000", "-10"},
         Bytes(QxtlAcTransmissionTestResultsType{-9.996049f}),
         "  AC Transmission Test\n" + done + "    signalLevel = -9.996049 (dBm0)\n"},
        {words, Bytes(Sweep(3)),
         "  Repetitive AC Transmission Test\n" + done +
             "    numSignals = 3 \n"
             "    signalLevel[0] = -10.000000 (dBm0)\n"
             "    signalLevel[1] = -10.500000 (dBm0)\n"
             "    signalLevel[2] = -11.000000 (dBm0)\n"},
        {words, Bytes(Sweep(0)),
         "  Repetitive AC Transmission Test\n" + done + "    numSignals = 0 \n"},
        {words, Bytes(Sweep(-1)),
         "  Repetitive AC Transmission Test\n" + done + "    numSignals = -1 \n"},
        // A count beyond the record prints no more than the record holds.
        {words, Bytes(Sweep(300)),
         "  Repetitive AC Transmission Test\n" + done + "    numSignals = 300 \n" + all},
    };
    brixtest_support::ExpectPrintedResults(cases);
}

}  // namespace
