// The ringer equivalence commands through their rows of the command table:
// the input record their words give the test, their refusals, and every
// result line they print, against the test stand-in.
#include <float.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brixcli.h"
#include "command_cases.h"
#include "devctl_stub.h"
#include "fake_engine.h"
#include "fresh_program.h"

namespace {

using namespace brixcli;
using brixtest_support::Bytes;

TEST(RenCommands, WordsFillTheInputRecord) {
    brixtest_support::ExpectWordsFillTheInput({
        {{"ren", "12", "ele"}, QXTL_TID_REN, Bytes(QxtlRenInputType{1, 12.0f})},
        {{"ren", "12", "reg", "DEFAULT"}, QXTL_TID_REN, Bytes(QxtlRenInputType{0, 12.0f})},
        {{"ren", "12", "QXTL_REN_REGULAR_PHNE_TEST", "20"},
         QXTL_TID_REN,
         Bytes(QxtlRenInputType{0, 20.0f})},
        {{"renp", "12", "open", "300"},
         QXTL_TID_REN_PHASE,
         Bytes(QxtlRenPhaseInputType{12.0f, FLT_MAX, 300})},
        {{"renp", "12", "1e6", "300", "dflt"},
         QXTL_TID_REN_PHASE,
         Bytes(QxtlRenPhaseInputType{12.0f, 1e6f, 300})},
        {{"renp", "12", "QXTL_OPEN_CIRCUIT", "0", "48"},
         QXTL_TID_REN_PHASE,
         Bytes(QxtlRenPhaseInputType{48.0f, FLT_MAX, 0})},
    });
}

// Too few words print the row's usage; a bad word its message; neither
// opens the line nor runs the test. The open-circuit words are taken only
// whole ("pen" is no rtr).
TEST(RenCommands, BadWordsRunNoTest) {
    brixtest_support::ExpectBadWordsRunNoTest({
        {"ren", "12"},
        {"ren", "12", "mech"},
        {"ren", "12", "reg", "twelve"},
        {"renp", "12", "open"},
        {"renp", "12", "pen", "300"},
        {"renp", "12", "open", "300", "x"},
    });
}

TEST(RenCommands, ResultLinesInTheirOrderWithTheirUnits) {
    const float kNotMeas = QXTL_VOLTAGE_NOT_MEASURED, kOpen = QXTL_OPEN_CIRCUIT;
    const std::string &done = brixtest_support::kDoneLines;
    const brixtest_support::PrintedCase cases[] = {
        {{"ren", "1", "ele"},
         Bytes(QxtlRenResultsType{2.5f, kNotMeas, 0x1p-20f, 1}),
         "  Ringer Equivalency Number Test\n" + done +
             "    ren = 2.500000\n    measuredZload = QXTL_IMPEDANCE_NOT_MEASURED\n"
             "    measuredCap = 953.674316 (nF)\n    degradedByCmc = TRUE\n"},
        {{"ren", "1", "reg"},
         Bytes(QxtlRenResultsType{kOpen, kOpen, 0, 0}),
         "  Ringer Equivalency Number Test\n" + done +
             "    ren = QXTL_OPEN_CIRCUIT\n    measuredZload = QXTL_OPEN_CIRCUIT\n"
             "    measuredCap = 0.000000 (nF)\n    degradedByCmc = FALSE\n"},
        // The phase is printed as it is: a not-measured marker too.
        {{"renp", "1", "open", "0"},
         Bytes(QxtlRenPhaseResultsType{1.25f, 5600, kNotMeas, 0}),
         "  Ringer Equivalency Number with Phase\n" + done +
             "    ren = 1.250000\n    measuredZren = 5600.000000 (Ohms)\n"
             "    phase = -0.000000 (deg)\n    degradedByCmc = FALSE\n"},
        {{"renp", "1", "open", "0"},
         Bytes(QxtlRenPhaseResultsType{1, 7000, -8.25f, 1}),
         "  Ringer Equivalency Number with Phase\n" + done +
             "    ren = 1.000000\n    measuredZren = 7000.000000 (Ohms)\n"
             "    phase = -8.250000 (deg)\n    degradedByCmc = TRUE\n"},
    };
    brixtest_support::ExpectPrintedResults(cases);
}

}  // namespace
