// The group test commands through their rows of the command table: the
// input record their words give the test, the words they refuse, and every
// result line they print with the fault mask's names, against the test
// stand-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brixcli.h"
#include "command_cases.h"

namespace {

using namespace brixcli;
using brixtest_support::Bytes;

// The fixtures store this one marker in voltage, impedance and susceptance fields alike, and the
// expected text names it by the field: vRingAc prints QXTL_VOLTAGE_NOT_MEASURED, rrt prints
// QXTL_IMPEDANCE_NOT_MEASURED and brg prints NOT_MEASURED. The tests therefore rely on the
// printers taking the same number as the marker for these kinds of value.
constexpr float kNm = QXTL_VOLTAGE_NOT_MEASURED;

// A row holds the command's words, the test id they select and the input record as bytes, so a
// word has to convert to the very float of the literal beside it, "0.1" to 0.1f. The condition
// word becomes the record's leading number: activedrive gives 0, indisc 2 and the
// NO_AUTO_DISCONNECT name 3. The fastgroup row borrows the extended test's input type, which works
// while both records begin with the same layout; the buffer address behind it is left to the next
// test.
TEST(GroupCommands, WordsFillTheInputRecord) {
    brixtest_support::ExpectWordsFillTheInput({
        {{"group", "1", "0.5", "10", "20", "100", "0.1"},
         QXTL_TID_GROUP_TEST,
         Bytes(QxtlGroupTestInputType{0.5f, 10.0f, 20.0f, 100.0f, 0.1f})},
        // Words beyond the last are ignored.
        {{"group", "1", "-1", "0", "150", "3400", "0.128", "extra"},
         QXTL_TID_GROUP_TEST,
         Bytes(QxtlGroupTestInputType{-1.0f, 0.0f, 150.0f, 3400.0f, 0.128f})},
        // The line's condition by its name, or a unique ending of one.
        {{"extgroup", "1", "indisc", "0.5", "10", "20", "100", "0.1"},
         QXTL_TID_EXT_GROUP_TEST,
         Bytes(QxtlExtGroupTestInputType{2, 0.5f, 10.0f, 20.0f, 100.0f, 0.1f})},
        {{"extgroup", "1", "QXTL_MULTI_TEST_NO_AUTO_DISCONNECT", "0", "1", "2", "10", "0.1"},
         QXTL_TID_EXT_GROUP_TEST,
         Bytes(QxtlExtGroupTestInputType{3, 0.0f, 1.0f, 2.0f, 10.0f, 0.1f})},
        {{"extgroup", "1", "IN_DISC_FOR_LONG", "0", "1", "2", "10", "0.1"},
         QXTL_TID_EXT_GROUP_TEST,
         Bytes(QxtlExtGroupTestInputType{2, 0.0f, 1.0f, 2.0f, 10.0f, 0.1f})},
        // The same words; the capture buffer's address follows.
        {{"fastgroup", "1", "activedrive", "0.5", "10", "20", "10", "0.1"},
         QXTL_TID_FAST_GROUP_TEST,
         Bytes(QxtlExtGroupTestInputType{0, 0.5f, 10.0f, 20.0f, 10.0f, 0.1f})},
    });
}

// The fast group test is lent the program's sample buffer, zeroed, so
// that the samples it does not write are dumped as 0.
TEST(GroupCommands, FastGroupLendsTheZeroedSampleBuffer) {
    brixtest_support::FreshProgram program;
    // A non-zero mark, so that the 0 found at the end can come only from a clearing of the buffer
    // and not from its initial state.
    gSampleBuffer[7] = 1234;
    // The start of the test itself reports an error, so no device events or results have to be
    // scripted to bring the command to its end.
    fake::TheEngine().runStatus = QXTL_STATUS_ERROR_INVALID_ARG;
    // The printed text is not under test here; capturing it keeps it out of the test log, and the
    // matching GetCapturedStdout below ends the capture.
    testing::internal::CaptureStdout();
    program.Command({"fastgroup", "1", "indisc", "0.5", "10", "20", "100", "0.1"});
    testing::internal::GetCapturedStdout();
    // Compares addresses: the test must be handed the program's own buffer, since samples written
    // to a copy would not reach the dump.
    EXPECT_EQ(InputAs<QxtlFastGroupTestInputType>().captureBuf, gSampleBuffer);
    EXPECT_EQ(gSampleBuffer[7], 0);
}

// The rows cover two kinds of refusal. Too few words bring the usage text: group wants five values
// after the extension and the first row gives four. A bad word brings a message naming its
// parameter, whichever position it has. 1e39 is refused although it is a well-formed number,
// because a float ends near 3.4e38.
TEST(GroupCommands, BadWordsAreRefusedBeforeTheLineIsOpened) {
    brixtest_support::ExpectRefusedWithTheirMessages({
        {{"group", "1", "5", "1", "2", "3"}, "Usage:", ""},
        {{"group", "1", "tol", "10", "20", "100", "0.1"}, "", "invalid tolerance"},
        {{"group", "1", "0.5", "10", "20", "100", "1e39"}, "", "invalid measTime"},
        {{"group", "1", "0.5", "10", "x", "100", "0.1"}, "", "invalid vDiff"},
        {{"extgroup", "1", "indisc", "0.5", "10", "20", "100"}, "Usage:", ""},
        // An ending of more than one row.
        {{"extgroup", "1", "DRIVE", "0.5", "10", "20", "100", "0.1"}, "", "testType"},
        {{"extgroup", "1", "indisc", "0.5", "10", "20", "100", "t"}, "", "invalid measTime"},
        {{"fastgroup", "1", "indisc", "0.5", "10", "20", "100"}, "Usage:", ""},
        {{"fastgroup", "1", "nodrive", "0.5", "10", "20", "100", "0.1"}, "", "testType"},
    });
}

// Builds a group test record in which only the fault mask varies, so that one expected text serves
// all the mask cases. The measured values differ from each other, so two swapped fields would show
// in the output, and markers sit between measured neighbours (vRingAc between vTipAc and vDiffAc)
// to show that a marker affects its own line alone.
QxtlGroupTestResultsType GroupResults(uint16_t mask) {
    QxtlGroupTestResultsType r{};
    r.vRingRef = -42.5f, r.vADrive = -10.25f, r.vBDrive = -38.5f, r.vABDrive = 28.25f;
    r.loopDisconnectedForTest = 0;
    r.vTipDc = 1.5f, r.vRingDc = -2.5f, r.vDiffDc = 4.0f;
    r.vTipAc = 0.75f, r.vRingAc = kNm, r.vDiffAc = 0.125f;
    r.rtGnd = 1000.0f, r.rtBat = QXTL_OPEN_CIRCUIT, r.rrGnd = 2000.0f, r.rrBat = 3000.0f;
    r.rtr = 4000.0f, r.rrt = kNm;
    r.gtg = 1e-6f, r.grg = 2e-6f, r.gtr = 3e-6f, r.btg = 4e-6f, r.brg = kNm, r.btr = -5e-6f;
    r.fltMask = mask;
    return r;
}

// The text for GroupResults up to the mask; a value changed there has to be changed here too.
// Voltages and resistances print with six decimals, conductances and susceptances in the short
// form (1e-06), and a marker replaces both the number and its unit.
const std::string kGroupValues =
    "    vRingRef = -42.500000 (V)\n    vADrive = -10.250000 (V)\n    vBDrive = -38.500000 (V)\n"
    "    vABDrive = 28.250000 (V)\n    loopDisconnectedForTest = FALSE\n"
    "    vTipDc = 1.500000 (V)\n    vRingDc = -2.500000 (V)\n    vDiffDc = 4.000000 (V)\n"
    "    vTipAc = 0.750000 (V)\n    vRingAc = QXTL_VOLTAGE_NOT_MEASURED\n    vDiffAc = 0.125000 "
    "(V)\n"
    "    rtGnd = 1000.000000 (Ohms)\n    rtBat = QXTL_OPEN_CIRCUIT\n"
    "    rrGnd = 2000.000000 (Ohms)\n    rrBat = 3000.000000 (Ohms)\n"
    "    rtr = 4000.000000 (Ohms)\n    rrt = QXTL_IMPEDANCE_NOT_MEASURED\n"
    "    gtg = 1e-06 (S)\n    grg = 2e-06 (S)\n    gtr = 3e-06 (S)\n    btg = 4e-06 (S)\n"
    "    brg = NOT_MEASURED\n    btr = -5e-06 (S)\n";

TEST(GroupCommands, ResultLinesAndFaultMaskNames) {
    const std::string head = "  Group Test\n" + brixtest_support::kDoneLines + kGroupValues;
    // 0x0409 is bits 0, 3 and 10, hence three names in that order; 0x8002 is bit 1, which has a
    // name, and bit 15, which prints as Unknown.
    const brixtest_support::PrintedCase cases[] = {
        // No bit: the value and an empty list.
        {{"group", "1", "0", "10", "20", "100", "0.1"},
         Bytes(GroupResults(0)),
         head + "    fltMask = 0x0000\n    fltMaskStr = \n"},
        // Bits in increasing order, a comma and no blank between them.
        {{"group", "1", "0", "10", "20", "100", "0.1"},
         Bytes(GroupResults(0x0409)),
         head + "    fltMask = 0x0409\n    fltMaskStr = QXTL_HARDWARE_FAULT,"
                "QXTL_EXCESSIVE_TIP_DC_VOLTAGE,QXTL_INVALID_VOLTAGE\n"},
        // A bit without a row of the table.
        {{"group", "1", "0", "10", "20", "100", "0.1"},
         Bytes(GroupResults(0x8002)),
         head + "    fltMask = 0x8002\n    fltMaskStr = "
                "QXTL_DRIVE_DOMINATED_BY_FAULT_VOLTAGE,Unknown\n"},
    };
    brixtest_support::ExpectPrintedResults(cases);
}

QxtlExtGroupTestResultsType ExtResults(uint32_t mask1, uint32_t mask2, uint32_t nested) {
    QxtlExtGroupTestResultsType r{};
    // The loop needs the 39 floats from vTipDc on to stay adjacent in the record. Float i gets 1.5
    // + i, so the printed number tells the place: ztg prints 10.5 and is float 9, btr prints 39.5
    // and is the last, float 38.
    float *f = &r.vTipDc;
    // Every float a value of its own: 1.5, 2.5, ... by its place.
    for (int i = 0; i < 39; ++i) f[i] = 1.5f + i;
    // These replace values of the loop and so must follow it. Capacitances are held in farads and
    // printed in nF, 8.5e-9 as 8.500000. The frequency 300.7 is expected as 300, which shows that
    // the fraction is cut off and not rounded.
    r.ctg = QXTL_CAP_NA, r.crg = 8.5e-9f, r.ctr = 9.5e-9f, r.rrt = kNm, r.freq = 300.7f;
    // A frequency of 0 is the not-measured case: freqRing is expected as QXTL_FREQ_NOT_MEASURED.
    r.freqTip = 50, r.freqRing = 0, r.freqDiff = 60;
    r.fltMask1 = mask1, r.fltMask2 = mask2, r.nestedErrorCode = nested;
    // The expected extended text has no line for this field, whereas the fast group test prints it
    // as TRUE.
    r.rGndReportedOnR = 1;
    return r;
}

// The text for ExtResults up to the masks, in the order of the printed lines. AC voltages carry
// Vrms here, where the group test's lines say V.
const std::string kExtValues =
    "    vTipDc = 1.500000 (V)\n    vRingDc = 2.500000 (V)\n    vDiffDc = 3.500000 (V)\n"
    "    vTipAc = 4.500000 (Vrms)\n    vRingAc = 5.500000 (Vrms)\n    vDiffAc = 6.500000 (Vrms)\n"
    "    ctg = QXTL_CAP_NA\n    crg = 8.500000 (nF)\n    ctr = 9.500000 (nF)\n"
    "    ztg = 10.500000 (Ohms)\n    zrg = 11.500000 (Ohms)\n    ztr = 12.500000 (Ohms)\n"
    "    vtgAc = 13.500000 (Vrms)\n    vrgAc = 14.500000 (Vrms)\n"
    "    rtg = 15.500000 (Ohms)\n    rrg = 16.500000 (Ohms)\n    rtr = 17.500000 (Ohms)\n"
    "    rrt = QXTL_IMPEDANCE_NOT_MEASURED\n    freq = 300 (Hz)\n"
    "    vTip = 20.500000 (V)\n    vRing = 21.500000 (V)\n"
    "    iTip = 22.500000 (A)\n    iRing = 23.500000 (A)\n    iDiff = 24.500000 (A)\n"
    "    iFwd = 25.500000 (A)\n    iRev = 26.500000 (A)\n"
    "    vTcm = 27.500000 (V)\n    vRcm = 28.500000 (V)\n    vTRfwd = 29.500000 (V)\n"
    "    vTRrev = 30.500000 (V)\n    va_hh = 31.500000 (V)\n    vb_hh = 32.500000 (V)\n"
    "    vab = 33.500000 (V)\n    gtg = 34.5 (S)\n    grg = 35.5 (S)\n    gtr = 36.5 (S)\n"
    "    btg = 37.5 (S)\n    brg = 38.5 (S)\n    btr = 39.5 (S)\n"
    "    freqTip = 50 (Hz)\n    freqRing = QXTL_FREQ_NOT_MEASURED\n    freqDiff = 60 (Hz)\n";

TEST(GroupCommands, ExtGroupLinesMasksAndTheNestedError) {
    const std::vector<std::string> words = {"extgroup", "1",  "indisc", "0",
                                            "10",       "20", "100",    "0.1"};
    const std::string head = "  Extended Group Test\n" + brixtest_support::kDoneLines + kExtValues;
    // 0x10821 is bits 0, 5, 11 and 16: the first three give the names, and the value grows to five
    // digits because four is just the least width. With a nested status of 0 the nestedErrorCode
    // line is absent, as the first case shows.
    const brixtest_support::PrintedCase cases[] = {
        // Nothing set: an empty line after the first list.
        {words, Bytes(ExtResults(0, 0, 0)),
         head + "    fltMask1 = 0x0000\n    fltMaskStr = \n\n"
                "    fltMask2 = 0x0000\n    fltMaskStr = \n"},
        // Bit 16 of a 32-bit mask shows in the value only; the second mask
        // has no names; a failed nested test's status follows the masks.
        {words, Bytes(ExtResults(0x10821, 0x2, QX_TEST_STATUS_INTERNAL_ERROR)),
         head + "    fltMask1 = 0x10821\n    fltMaskStr = QXTL_EXT_GRT_EXCESS_TIP_DCV,"
                "QXTL_EXT_GRT_THERMAL_FAULT,QXTL_EXT_GRT_NO_FRGN_DC_CNVRG\n\n"
                "    fltMask2 = 0x0002\n    fltMaskStr = Unknown\n"
                "    nestedErrorCode = QX_TEST_STATUS_INTERNAL_ERROR\n"},
    };
    brixtest_support::ExpectPrintedResults(cases);
}

QxtlFastGroupTestResultsType FastResults() {
    QxtlFastGroupTestResultsType r{};
    // As in ExtResults, but over 30 adjacent floats, from vTipDc (1.5) to measuredCap, whose 30.5
    // is replaced below.
    float *f = &r.vTipDc;
    // Every float a value of its own: 1.5, 2.5, ... by its place.
    for (int i = 0; i < 30; ++i) f[i] = 1.5f + i;
    r.ctg = 7.5e-9f, r.crg = 8.5e-9f, r.ctr = QXTL_CAP_NA, r.freq = 80.0f;
    // Neither value is exact as a float, and the conversion to nF keeps the difference: 2.85e-6 is
    // expected as 2850.000101 and 4.5e-7 as 449.999987. Rounder expected texts would fail.
    r.cab = 2.85e-6f, r.measuredCap = 4.5e-7f, r.iDiffAc = QXTL_CURRENT_NOT_MEASURED;
    r.freqTip = 50, r.freqRing = 0, r.freqDiff = 60;
    // 0x0460 is bits 5, 6 and 10, and 0x0031 is bits 0, 4 and 5. Unlike the extended test's second
    // mask, this one has names, so both lists are spelled out in the expected text.
    r.fltMask1 = 0x0460, r.fltMask2 = 0x0031, r.ppaStatus = QXTL_MSOCKET_REVERSE;
    r.nestedErrorCode = 0, r.rGndReportedOnR = 1, r.receiverOffHook = 0;
    return r;
}

TEST(GroupCommands, FastGroupLines) {
    // The lines do not follow the order in which FastResults fills the record: rGndReportedOnR
    // comes before freq, and the three lead frequencies come between btr and rab. The nested
    // status is 0, so no line for it is expected after the masks.
    const brixtest_support::PrintedCase cases[] = {
        {{"fastgroup", "1", "indisc", "0", "10", "20", "100", "0.1"},
         Bytes(FastResults()),
         "  Fast Group Test\n" + brixtest_support::kDoneLines +
             "    vTipDc = 1.500000 (V)\n    vRingDc = 2.500000 (V)\n    vDiffDc = 3.500000 (V)\n"
             "    vTipAc = 4.500000 (Vrms)\n    vRingAc = 5.500000 (Vrms)\n"
             "    vDiffAc = 6.500000 (Vrms)\n"
             "    ctg = 7.500000 (nF)\n    crg = 8.500000 (nF)\n    ctr = QXTL_CAP_NA\n"
             "    rtg = 10.500000 (Ohms)\n    rrg = 11.500000 (Ohms)\n"
             "    rtr = 12.500000 (Ohms)\n    rrt = 13.500000 (Ohms)\n"
             "    rGndReportedOnR = TRUE\n    freq = 80 (Hz)\n"
             "    iTipDc = 15.500000 (A)\n    iRingDc = 16.500000 (A)\n"
             "    iDiffDc = 17.500000 (A)\n    iTipAc = 18.500000 (A)\n"
             "    iRingAc = 19.500000 (A)\n    iDiffAc = QXTL_CURRENT_NOT_MEASURED\n"
             "    gtg = 21.5 (S)\n    grg = 22.5 (S)\n    gtr = 23.5 (S)\n    btg = 24.5 (S)\n"
             "    brg = 25.5 (S)\n    btr = 26.5 (S)\n"
             "    freqTip = 50 (Hz)\n    freqRing = QXTL_FREQ_NOT_MEASURED\n"
             "    freqDiff = 60 (Hz)\n"
             "    rab = 27.500000 (Ohms)\n    cab = 2850.000101 (nF)\n"
             "    zenerVoltage = 29.500000 (V)\n    receiverOffHook = FALSE\n"
             "    ppaStatus = QXTL_MSOCKET_REVERSE\n    measuredCap = 449.999987 (nF)\n"
             "    fltMask1 = 0x0460\n    fltMaskStr = QXTL_FAST_GRT_THERMAL_FAULT,"
             "QXTL_FAST_GRT_EXCESS_AC_INDCTN,QXTL_FAST_GRT_CLIPPED_DIFF_ACV\n\n"
             "    fltMask2 = 0x0031\n    fltMaskStr = QXTL_FAST_GRT_DEGRADED_CAP_ACCURACY,"
             "QXTL_FAST_GRT_SIGNATURE_NOT_DETECTED,QXTL_FAST_GRT_DEGRADED_REN\n"},
    };
    brixtest_support::ExpectPrintedResults(cases);
}

}  // namespace
