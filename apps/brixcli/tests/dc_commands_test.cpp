// The DC resistance, foreign DC voltage and off-hook commands through their
// rows of the command table: the input record their words give the test,
// and every result line they print, against the test stand-in.
#include <float.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "brixcli.h"
#include "command_cases.h"
#include "linetest/brix_dcmeas.h"

namespace {

using namespace brixcli;
using brixtest_support::Bits;
using brixtest_support::Bytes;

// Each test here is a table that goes through a shared helper, so a new command or word needs a
// row and no new code. The first table pairs command words with a test id and the exact bytes of
// the input record they must produce. The second pairs command words with a made-up result record
// and the full text that must be printed for it. The two are independent: the words of a printed
// case only have to be accepted, since the values shown come from the record beside them.
TEST(DcCommands, WordsFillTheInputRecord) {
    // The marker words must turn into exactly these floats, because the records are compared as
    // bytes. In the first reslow row "open", "notmeas" and "0.25" become the last three fields:
    // FLT_MAX, the not-measured marker and 0.25.
    const float kOpen = FLT_MAX, kNotMeas = QXTL_VOLTAGE_NOT_MEASURED;
    // Rows that leave words out pin the defaults: "dcr 1" alone gives 1 and 0.012, and adding
    // "dflt cal" keeps 0.012 but turns the 1 into 0. The two reslow rows set their seven switches
    // to alternating and opposite values, so a switch stored in its neighbour's place changes the
    // bytes. The eighth value is 0 in both rows, as no word sets it.
    brixtest_support::ExpectWordsFillTheInput({
        {{"res", "1"}, QXTL_TID_3ELE_RES, Bytes(Qxtl3ElementResistanceInputType{0, 0})},
        {{"res", "1", "HIGHZ", "frgnvi"},
         QXTL_TID_3ELE_RES,
         Bytes(Qxtl3ElementResistanceInputType{1, 1})},
        {{"dcr", "1"}, QXTL_TID_DC_LOOP_RES, Bytes(QxtlDcLoopResInputType{1, 0.012f})},
        {{"dcr", "1", "dflt", "cal"},
         QXTL_TID_DC_LOOP_RES,
         Bytes(QxtlDcLoopResInputType{0, 0.012f})},
        {{"dcr", "1", "-0.03", "OFF"},
         QXTL_TID_DC_LOOP_RES,
         Bytes(QxtlDcLoopResInputType{1, -0.03f})},
        {{"vdc", "1"}, QXTL_TID_OPEN_DC_VOLTAGE, Bytes(QxtlOpenDcVoltageTestInputType{3, 0.1f, 0})},
        {{"vdc", "1", "indisc", "0.5", "QX_RELAY_TEST"},
         QXTL_TID_OPEN_DC_VOLTAGE,
         Bytes(QxtlOpenDcVoltageTestInputType{0, 0.5f, 5})},
        // Keywords by their unique endings, numbers in their own places.
        {{"resg", "1", "-1", "2", "3", "manual", "highz", "0.25", "0.5", "boost", "frgnvi",
          "discrelay", "noreverse", "sensev"},
         QXTL_TID_GEN_RES,
         Bytes(QxtlGenResistanceInputType{-1, 2, 3, 1, 1, 0.25f, 0.5f, 2, 1, 1, 0, 1})},
        {{"reslow", "1", "reverse", "nosensev", "thermflt", "nocmsata", "cmsatb", "nodiffsat",
          "revsat", "open", "notmeas", "0.25"},
         QXTL_TID_3ELE_LOW_RES,
         Bytes(QxtlVeryLowResistanceInputType{1, 0, 1, 0, 1, 0, 1, 0, kOpen, kNotMeas, 0.25f})},
        {{"reslow", "1", "noreverse", "sensev", "nothermflt", "cmsata", "nocmsatb", "diffsat",
          "norevsat", "QXTL_VOLTAGE_NOT_MEASURED", "-48.5", "8"},
         QXTL_TID_3ELE_LOW_RES,
         Bytes(QxtlVeryLowResistanceInputType{0, 1, 0, 1, 0, 1, 0, 0, kNotMeas, -48.5f, 8})},
        // No input fields: the area is handed over as it is.
        {{"roh", "1", "extra"}, QXTL_TID_ROH, std::vector<uint8_t>(sizeof gInputs, 0)},
    });
}

// Results with a value of its own in every field, so that each line shows
// which field it read.
TEST(DcCommands, ResultLinesInTheirOrderWithTheirUnits) {
    // A marker is printed by name and without a unit, and the name follows the quantity of the
    // field. The same kNotMeas reads QXTL_VOLTAGE_NOT_MEASURED in vRing,
    // QXTL_IMPEDANCE_NOT_MEASURED in rGnd and QXTL_CURRENT_NOT_MEASURED in iLg2.
    const float kOpen = QXTL_OPEN_CIRCUIT, kNotMeas = QXTL_VOLTAGE_NOT_MEASURED;
    // These lines stand between the title and the first result in each expected text. Being a
    // std::string, it also lets the literals on both sides be joined with plus.
    const std::string &done = brixtest_support::kDoneLines;
    // The initialisers follow the record's member order, so a member added or moved there shifts
    // the values after it. Not every value has a line: the 9 in the res record and the 0 after the
    // 5 in the resg record are never printed. That 5 sits in a flag, which shows that a flag other
    // than 0 or 1 comes out as Unknown(5).
    const brixtest_support::PrintedCase cases[] = {
        {{"res", "1"},
         Bytes(Qxtl3ElementResistanceResultsType{1, 2, kOpen, 4, 5, kNotMeas, 7, -8, 9, 1, {}}),
         "  Three-Element Insulation Resistance Test\n" + done +
             "    rtg = 1.000000 (Ohms)\n    rrg = 2.000000 (Ohms)\n    rtr = QXTL_OPEN_CIRCUIT\n"
             "    rGnd = 4.000000 (Ohms)\n    vTip = 5.000000 (V)\n"
             "    vRing = QXTL_VOLTAGE_NOT_MEASURED\n    iTip = 7.000000 (A)\n"
             "    iRing = -8.000000 (A)\n    thermalFaultDetected = TRUE\n"},
        {{"resg", "1", "0", "0", "0", "auto", "normalz", "0.1", "0.1", "high", "nofrgnvi",
          "nodiscrelay", "noreverse", "nosensev"},
         Bytes(QxtlGenResistanceResultsType{1, 2, 3, 4, kNotMeas, 6, 7,  8,  9,  10, 1,  0,
                                            1, 0, 1, 0, 5,        0, 12, 13, 14, 15, 16, 17}),
         "  Generic Insulation Resistance Test\n" + done +
             "    rtg = 1.000000 (Ohms)\n    rrg = 2.000000 (Ohms)\n    rtr = 3.000000 (Ohms)\n"
             "    rrt = 4.000000 (Ohms)\n    rGnd = QXTL_IMPEDANCE_NOT_MEASURED\n"
             "    vTip = 6.000000 (V)\n    vRing = 7.000000 (V)\n"
             "    iTip = 8.000000 (A)\n    iRing = 9.000000 (A)\n    iDiff = 10.000000 (A)\n"
             "    invalidVoltageRange = TRUE\n    thermalFaultDetected = FALSE\n"
             "    cmSaturationDetectedA = TRUE\n    cmSaturationDetectedB = FALSE\n"
             "    diffSaturationDetected = TRUE\n    revSaturationDetected = FALSE\n"
             "    recommendHighGain = Unknown(5)\n    iFwd = 12.000000 (A)\n"
             "    iRev = 13.000000 (A)\n    vTcm = 14.000000 (V)\n    vRcm = 15.000000 (V)\n"
             "    vTRfwd = 16.000000 (V)\n    vTRrev = 17.000000 (V)\n"},
        {{"reslow", "1", "noreverse", "nosensev", "nothermflt", "nocmsata", "nocmsatb", "nodiffsat",
          "norevsat", "0", "0", "0.1"},
         Bytes(QxtlVeryLowResistanceResultsType{1,  2,  3,  4,  kOpen, 6,  7,  8, 9, 10, 11,
                                                12, 13, 14, 15, 16,    17, 18, 0, 1, {}}),
         "  Very Low Resistance Test\n" + done +
             "    rtg = 1.000000 (Ohms)\n    rrg = 2.000000 (Ohms)\n    rtr = 3.000000 (Ohms)\n"
             "    rrt = 4.000000 (Ohms)\n    rGnd = QXTL_OPEN_CIRCUIT\n"
             "    vTcm = 6.000000 (V)\n    vRcm = 7.000000 (V)\n"
             "    vTRfwd = 8.000000 (V)\n    vTRrev = 9.000000 (V)\n"
             "    vTip = 10.000000 (V)\n    vRing = 11.000000 (V)\n"
             "    vTipCalc = 12.000000 (V)\n    vRingCalc = 13.000000 (V)\n"
             "    iTip = 14.000000 (A)\n    iRing = 15.000000 (A)\n    iDiff = 16.000000 (A)\n"
             "    iFwd = 17.000000 (A)\n    iRev = 18.000000 (A)\n"
             "    outOfRange = FALSE\n    newThermalFaultDetected = TRUE\n"},
        {{"dcr", "1"},
         Bytes(QxtlDcLoopResResultsType{600, 0.25f, kNotMeas, 1, 0, {}}),
         "  DC Loop Resistance Test\n" + done +
             "    rLoop = 600.000000 (Ohms)\n    iLg = 0.250000 (A)\n"
             "    iLg2 = QXTL_CURRENT_NOT_MEASURED\n"
             "    voltageSaturation = TRUE\n    degradedByCmc = FALSE\n"},
        {{"vdc", "1"},
         Bytes(QxtlOpenDcVoltageTestResultsType{1, {}, -20, 35, -55, 0, 1, {}}),
         "  Foreign DC Voltage Test\n" + done +
             "    testPassed = TRUE\n    vTip = -20.000000 (V)\n    vRing = 35.000000 (V)\n"
             "    vDiff = -55.000000 (V)\n    skipOffsetMeas = FALSE\n    resetMode = TRUE\n"},
        {{"roh", "1"},
         Bytes(QxtlReceiverOffHookResultsType{1, 0}),
         "  Receiver Off-Hook Test\n" + done +
             "    receiverOffHook = TRUE\n    rLoopOutOfRange = FALSE\n"},
    };
    // The resg row carries its whole word list because a missing word there is an error, while
    // res, dcr and vdc can run on their defaults.
    brixtest_support::ExpectPrintedResults(cases);
}

}  // namespace
