// The resistance network commands through their rows of the command table:
// the input record and the earlier results their words give the test, the
// words they refuse, and every result line they print, against the test
// stand-in.
#include <float.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "brixcli.h"
#include "command_cases.h"

namespace {

using namespace brixcli;
using brixtest_support::Bits;
using brixtest_support::Bytes;

// Runs the words with the test stand-in refusing the arguments, so that
// only the input record matters.
int Refused(brixtest_support::FreshProgram &program, const std::vector<std::string> &words) {
    // Command hands this status back as its result, so the callers expect
    // QXTL_STATUS_ERROR_INVALID_ARG. A result of -1 would mean that the words themselves were
    // refused.
    fake::TheEngine().runStatus = QXTL_STATUS_ERROR_INVALID_ARG;
    return program.Command(words);
}

// Each row is compared byte for byte with the start of gInputs after the command has run, so a
// word stored in the wrong member shows at once. Example: "highz" and "fast" must give 1 and 0,
// while leaving both out gives 0 and 1.
TEST(NetworkCommands, WordsFillTheInputRecord) {
    struct Case {
        std::vector<std::string> words;
        uint32_t testId;
        // Expected leading bytes of gInputs; the length decides how much is compared. For res4 it
        // is the whole area, all zero; for the others it is the size of their own record.
        std::vector<uint8_t> input;
    } cases[] = {
        // No input fields: the area is handed over as it is.
        {{"res4", "1"}, QXTL_TID_4ELE_RES, std::vector<uint8_t>(sizeof gInputs, 0)},
        // Normal impedance and the accurate voltage test by default.
        {{"res5", "1"}, QXTL_TID_5ELE_RES, Bytes(QxtlFiveElementResInputType{0, 1})},
        {{"res5", "1", "highz", "fast"},
         QXTL_TID_5ELE_RES,
         Bytes(QxtlFiveElementResInputType{1, 0})},
        {{"res6", "1"}, QXTL_TID_6ELE_RES, Bytes(QxtlSixElementResInputType{0, 1})},
        {{"res6", "1", "NORMALZ", "ACC"},
         QXTL_TID_6ELE_RES,
         Bytes(QxtlSixElementResInputType{0, 1})},
        {{"resctl", "1", "75.5", "sensev"},
         QXTL_TID_4ELE_RES_CTL,
         Bytes(Qxtl4ElementResCtlInputType{75.5f, 1, {}})},
        {{"resctl", "1", "150", "nosensev"},
         QXTL_TID_4ELE_RES_CTL,
         Bytes(Qxtl4ElementResCtlInputType{150.0f, 0, {}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words.back());
        brixtest_support::FreshProgram program;
        EXPECT_EQ(Refused(program, c.words), QXTL_STATUS_ERROR_INVALID_ARG);
        EXPECT_EQ(fake::TheEngine().testId, c.testId);
        const auto *in = reinterpret_cast<const uint8_t *>(&gInputs);
        EXPECT_EQ(std::vector<uint8_t>(in, in + c.input.size()), c.input);
    }
}

// res6vin's voltages, when given, as the results of the open-circuit DC
// voltage test; the markers by their exact names only.
TEST(NetworkCommands, Res6VinPassesTheCallersVoltagesAsTest1sResults) {
    // With record false the command must leave pVoltageResults null, and vTip and vRing are not
    // looked at. foreignDcVtest is 1 for "acc" and 0 for "fast", impedance 1 for "highz", reverse
    // 1 for "reverse".
    struct Case {
        std::vector<std::string> words;
        uint8_t impedance, foreignDcVtest, reverse;
        bool record;
        // Patterns are compared instead of floats because == treats 0.0 and -0.0 as equal and a
        // NaN as unequal to itself, so only the bits prove that the exact marker arrived.
        uint32_t vTip, vRing;  // bit patterns
    } cases[] = {
        {{"res6vin", "1", "normalz", "acc", "noreverse"}, 0, 1, 0, false, 0, 0},
        {{"res6vin", "1", "highz", "fast", "reverse", "open", "notmeas"},
         1,
         0,
         1,
         true,
         Bits(FLT_MAX),
         QXTL_NOT_MEASURED_BITS},
        {{"res6vin", "1", "normalz", "acc", "reverse", "-48.5", "12"},
         0,
         1,
         1,
         true,
         Bits(-48.5f),
         Bits(12.0f)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words.back());
        brixtest_support::FreshProgram program;
        EXPECT_EQ(Refused(program, c.words), QXTL_STATUS_ERROR_INVALID_ARG);
        const auto &in = InputAs<QxtlSixElementResVinInputType>();
        EXPECT_EQ(in.impedance, c.impedance);
        EXPECT_EQ(in.foreignDcVtest, c.foreignDcVtest);
        EXPECT_EQ(in.reverse, c.reverse);
        // ASSERT ends the whole test here, since the lines below read through the pointer and a
        // null one would crash the test program.
        ASSERT_EQ(in.pVoltageResults != nullptr, c.record);
        if (!c.record) continue;
        EXPECT_EQ(in.pVoltageResults->testId, uint32_t(QXTL_TID_OPEN_DC_VOLTAGE));
        // The earlier results travel as a plain byte area next to a test id, and the id checked
        // above says which record layout applies to it.
        const auto &v = *reinterpret_cast<const QxtlOpenDcVoltageTestResultsType *>(
            in.pVoltageResults->area.bytes);
        EXPECT_EQ(Bits(v.vTip), c.vTip);
        EXPECT_EQ(Bits(v.vRing), c.vRing);
    }
}

// reshi's leg resistances, always as the results of test 300.
TEST(NetworkCommands, ResHiPassesTheLegsAsTest300sResults) {
    brixtest_support::FreshProgram program;
    // The words after the extension are zenerV, vDiffMax, the senseV choice, rtg and rrg. Giving
    // rtg as a marker and rrg as a number covers both forms in one run.
    EXPECT_EQ(Refused(program, {"reshi", "1", "6.2", "150", "sensev", "open", "1e6"}),
              QXTL_STATUS_ERROR_INVALID_ARG);
    const auto &in = InputAs<QxtlLoopResHighInputType>();
    // 6.2 has no exact float value, so equality needs the parsed word to round to the same float
    // as the literal. 150 and 1e6 are exact.
    EXPECT_EQ(in.zenerV, 6.2f);
    EXPECT_EQ(in.vDiffMax, 150.0f);
    EXPECT_EQ(in.senseV, 1);
    ASSERT_NE(in.p4ElementResults, nullptr);
    EXPECT_EQ(in.p4ElementResults->testId, uint32_t(QXTL_TID_4ELE_RES_CTL));
    const auto &four =
        *reinterpret_cast<const Qxtl4ElementResCtlResultsType *>(in.p4ElementResults->area.bytes);
    EXPECT_EQ(Bits(four.rtg), Bits(FLT_MAX));
    EXPECT_EQ(four.rrg, 1e6f);
}

// Refused words: the parser's message on standard error, no test run.
TEST(NetworkCommands, BadWordsAreRefusedBeforeTheLineIsOpened) {
    // err is only the start of the expected message, so the text after it may change without
    // breaking the row. An empty err means that standard error must stay empty.
    struct Case {
        std::vector<std::string> words;
        std::string err;
    } cases[] = {
        {{"res5", "1", "high"}, "Invalid NORMALZ|HIGHZ 'high': "},
        {{"res6", "1", "normalz", "fst"}, "Invalid foreignDcVtest 'fst': "},
        // The missing senseV word is reported, not the usage.
        {{"resctl", "1", "75"}, "Invalid senseV '': "},
        // Only the exact marker names are markers.
        {{"res6vin", "1", "normalz", "acc", "reverse", "OPEN_CIRCUIT", "0"},
         "  invalid vTip 'OPEN_CIRCUIT'"},
        {{"reshi", "1", "6.2", "150", "sensev", "notmeas", "1e6"}, "  invalid rtg 'notmeas'"},
        // A vTip without vRing: an error line that the failure discards.
        {{"res6vin", "1", "normalz", "acc", "reverse", "-5"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words.back());
        brixtest_support::FreshProgram program;
        // Capture starts after the program has been set up and ends before the checks, so err
        // holds just what this one command printed.
        testing::internal::CaptureStderr();
        const int result = program.Command(c.words);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, -1);
        EXPECT_EQ(err.substr(0, c.err.size()), c.err);
        // The prefix check above holds for every string when the expected text is empty, so that
        // row needs its own comparison.
        if (c.err.empty()) {
            EXPECT_EQ(err, "");
        }
        EXPECT_EQ(fake::TheEngine().runs, 0u);
    }
}

// Most fields get different small numbers in record order, so a printer that swaps two members or
// drops one changes the text. The expected text runs from the title through the shared done lines
// to the last flag.
TEST(NetworkCommands, ResultLinesInTheirOrderWithTheirUnits) {
    // The not-measured marker prints by the kind of its field: kNm reads QXTL_VOLTAGE_NOT_MEASURED
    // in res4's vRing but QXTL_IMPEDANCE_NOT_MEASURED in res5's rrBat.
    const float kOpen = QXTL_OPEN_CIRCUIT, kNm = QXTL_IMPEDANCE_NOT_MEASURED;
    const std::string &done = brixtest_support::kDoneLines;
    // Each row holds the words, the raw result record and the text expected for it. A flag other
    // than 0 and 1 stays visible: the 2 in res6's thermalFaultDetected prints as Unknown(2). Six
    // decimals also show float rounding, so 36.398f prints as 36.397999 and 37171.7f as
    // 37171.699219.
    const brixtest_support::PrintedCase cases[] = {
        {{"res4", "1"},
         Bytes(
             Qxtl4ElementResistanceResultsType{1, 2, kOpen, 4, 1, {}, 6, kNm, 8, 9, 10, 0, 1, {}}),
         "  Four-Element Insulation Resistance Test\n" + done +
             "    rtg = 1.000000 (Ohms)\n    rrg = 2.000000 (Ohms)\n    rtr = QXTL_OPEN_CIRCUIT\n"
             "    rrt = 4.000000 (Ohms)\n    vTip = 6.000000 (V)\n"
             "    vRing = QXTL_VOLTAGE_NOT_MEASURED\n    iTip = 8.000000 (A)\n"
             "    iRing = 9.000000 (A)\n    iDiff = 10.000000 (A)\n"
             "    rGndReportedOnR = TRUE\n    invalidVoltageRange = FALSE\n"
             "    thermalFaultDetected = TRUE\n"},
        {{"res5", "1"},
         Bytes(QxtlFiveElementResResultsType{1, 2, 3, kNm, 5, 0, 1, {}}),
         "  Five-Element Insulation Resistance Test\n" + done +
             "    rtGnd = 1.000000 (Ohms)\n    rtBat = 2.000000 (Ohms)\n"
             "    rrGnd = 3.000000 (Ohms)\n    rrBat = QXTL_IMPEDANCE_NOT_MEASURED\n"
             "    rtr = 5.000000 (Ohms)\n    rGndReportedOnR = FALSE\n"
             "    thermalFaultDetected = TRUE\n"},
        {{"res6", "1"},
         Bytes(QxtlSixElementResResultsType{1, 2, 3, 4, 5, kOpen, 1, 2, {}}),
         "  Six-Element Insulation Resistance Test (Legacy)\n" + done +
             "    rtGnd = 1.000000 (Ohms)\n    rrGnd = 2.000000 (Ohms)\n"
             "    rtr = 3.000000 (Ohms)\n    rrt = 4.000000 (Ohms)\n"
             "    rtBat = 5.000000 (Ohms)\n    rrBat = QXTL_OPEN_CIRCUIT\n"
             "    rGndReportedOnR = TRUE\n    thermalFaultDetected = Unknown(2)\n"},
        // The record's order is rtGnd, rtBat, rrGnd, rrBat; the lines'
        // rtGnd, rrGnd, rtBat, rrBat.
        {{"res6vin", "1", "normalz", "acc", "reverse"},
         Bytes(QxtlSixElementResVinResultsType{1, 2, 3, 4, 5, 6, 0, 0, {}}),
         "  Six-Element Insulation Resistance with Voltage Input\n" + done +
             "    rtGnd = 1.000000 (Ohms)\n    rrGnd = 3.000000 (Ohms)\n"
             "    rtBat = 2.000000 (Ohms)\n    rrBat = 4.000000 (Ohms)\n"
             "    rtr = 5.000000 (Ohms)\n    rrt = 6.000000 (Ohms)\n"
             "    rGndReportedOnR = FALSE\n    thermalFaultDetected = FALSE\n"},
        {{"resctl", "1", "150", "nosensev"},
         Bytes(Qxtl4ElementResCtlResultsType{1, 2,  3,  4,  1,  {}, -5, 6, 7, 8,
                                             9, 10, 11, 12, 13, 14, 15, 1, 0, {}}),
         "  Four-Element Insulation Resistance Test with a Controlled Metallic Voltage\n" + done +
             "    rtg = 1.000000 (Ohms)\n    rrg = 2.000000 (Ohms)\n    rtr = 3.000000 (Ohms)\n"
             "    rrt = 4.000000 (Ohms)\n    rGndReportedOnR = TRUE\n"
             "    vTip = -5.000000 (V)\n    vRing = 6.000000 (V)\n"
             "    iTip = 7.000000 (A)\n    iRing = 8.000000 (A)\n    iDiff = 9.000000 (A)\n"
             "    iFwd = 10.000000 (A)\n    iRev = 11.000000 (A)\n"
             "    vTcm = 12.000000 (V)\n    vRcm = 13.000000 (V)\n"
             "    vTRfwd = 14.000000 (V)\n    vTRrev = 15.000000 (V)\n"
             "    invalidVoltageRange = TRUE\n    thermalFaultDetected = FALSE\n"},
        {{"reshi", "1", "6.2", "150", "nosensev", "open", "open"},
         Bytes(QxtlLoopResHighResultsType{37171.7f, kNm, 36.398f, 1, 0, 1, 0}),
         "  Loop Resistance Test with High Metallic Voltage\n" + done +
             "    rtr_high = 37171.699219 (Ohms)\n    rrt_high = QXTL_IMPEDANCE_NOT_MEASURED\n"
             "    vDelta = 36.397999 (Volts)\n    faultDetected = TRUE\n"
             "    invalidVoltageRange = FALSE\n    thermalFaultDetected = TRUE\n"},
    };
    brixtest_support::ExpectPrintedResults(cases);
}

}  // namespace
