// The line diagnostics commands through their rows of the command table:
// the input records their words give the test and every result line they
// print against the test stand-in, the fault-mask line pair among them.
#include <float.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brixcli.h"
#include "command_cases.h"
#include "linetest/brix_capacitance.h"
#include "linetest/brix_diagnostics.h"

namespace {

using namespace brixcli;
using brixtest_support::Bytes;
using brixtest_support::kDoneLines;

TEST(DiagCommands, TheSuitesWithoutInputsHandTheAreaOverAsItIs) {
    brixtest_support::ExpectWordsFillTheInput({
        {{"gr909all", "1"}, QXTL_TID_GR909_ALL, std::vector<uint8_t>(sizeof gInputs, 0)},
        {{"fuse", "1"}, QXTL_TID_FUSE_TEST, std::vector<uint8_t>(sizeof gInputs, 0)},
        // The terminal type by its name or a unique ending of it.
        {{"isdn", "1", "QXTL_ISDN_NTBA"}, QXTL_TID_ISDN_TERMINAL, {1, 0, 0, 0}},
        {{"isdn", "1", "ntna"}, QXTL_TID_ISDN_TERMINAL, {2, 0, 0, 0}},
        // The line mode and the retest by their names or unique endings.
        {{"multitest", "5", "ACTIVEDRIVE", "NOCAPRETEST"},
         QXTL_TID_MULTI_TEST,
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {{"multitest", "5", "indisc", "CAPRETEST_YES"},
         QXTL_TID_MULTI_TEST,
         {2, 0, 0, 0, 1, 0, 0, 0}},
        {{"multitest", "5", "IN_DISC_FOR_LONG", "capretest"},
         QXTL_TID_MULTI_TEST,
         {2, 0, 0, 0, 1, 0, 0, 0}},
        {{"multitest", "5", "woautodis", "QXTL_MULTI_TEST_CAPRETEST_NO", "extra"},
         QXTL_TID_MULTI_TEST,
         {3, 0, 0, 0, 0, 0, 0, 0}},
    });
}

// The records dto's words give: each NULL, or a whole results record of
// the earlier test with the three values in their fields.
TEST(DiagCommands, DtoRecordsFromTheWords) {
    constexpr float kOpen = FLT_MAX, kNone = -1;  // kNone: no record
    struct Case {
        std::vector<std::string> words;
        float rtg, rrg, rtr;  // rtg kNone: no record
        float ctg, crg, ctr;  // ctg kNone: no record
    } cases[] = {
        {{"dto", "5"}, kNone, 0, 0, kNone, 0, 0},
        {{"dto", "5", "NULL", "1e-9", "2e-9", "3e-9"}, kNone, 0, 0, 3e-9f, 2e-9f, 1e-9f},
        {{"dto", "5", "1e6", "2e6", "3e6", "NULL"}, 3e6f, 2e6f, 1e6f, kNone, 0, 0},
        {{"dto", "5", "qx_null", "Null"}, kNone, 0, 0, kNone, 0, 0},
        {{"dto", "5", "open", "2e5", "QXTL_OPEN_CIRCUIT", "4e-8", "2e-8", "1e-8"},
         kOpen,
         2e5f,
         kOpen,
         1e-8f,
         2e-8f,
         4e-8f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words.size());
        brixtest_support::FreshProgram program;
        fake::TheEngine().runStatus = QXTL_STATUS_ERROR_INVALID_ARG;
        EXPECT_EQ(program.Command(c.words), QXTL_STATUS_ERROR_INVALID_ARG);
        EXPECT_EQ(fake::TheEngine().testId, static_cast<uint32_t>(QXTL_TID_DISTANCE_TO_OPEN));
        const auto &in = InputAs<QxtlDistanceToOpenInputType>();
        if (c.rtg == kNone) {
            EXPECT_EQ(in.pResistanceResults, nullptr);
        } else {
            ASSERT_NE(in.pResistanceResults, nullptr);
            EXPECT_EQ(in.pResistanceResults->testId, static_cast<uint32_t>(QXTL_TID_3ELE_RES));
            const auto &r = *reinterpret_cast<const Qxtl3ElementResistanceResultsType *>(
                in.pResistanceResults->area.bytes);
            EXPECT_EQ(r.rtg, c.rtg);
            EXPECT_EQ(r.rrg, c.rrg);
            EXPECT_EQ(r.rtr, c.rtr);
            EXPECT_EQ(r.rGnd, 0.0f);  // the rest of the record stays zero
        }
        if (c.ctg == kNone) {
            EXPECT_EQ(in.pCapacitanceResults, nullptr);
        } else {
            ASSERT_NE(in.pCapacitanceResults, nullptr);
            EXPECT_EQ(in.pCapacitanceResults->testId, static_cast<uint32_t>(QXTL_TID_3ELE_CAP));
            const auto &r = *reinterpret_cast<const Qxtl3ElementCapacitanceResultsType *>(
                in.pCapacitanceResults->area.bytes);
            EXPECT_EQ(r.ctg, c.ctg);
            EXPECT_EQ(r.crg, c.crg);
            EXPECT_EQ(r.ctr, c.ctr);
            EXPECT_EQ(r.ztg, 0.0f);
        }
    }
}

// Too few values print the usage; a word that is no number (open is no
// capacitance, NULL no resistance) the parser's message; nothing runs.
TEST(DiagCommands, DtoBadWordsRunNoTest) {
    brixtest_support::ExpectBadWordsRunNoTest({
        {"dto", "5", "open", "1e6"},
        {"dto", "5", "open", "1e6", "NULL"},
        {"dto", "5", "NULL", "1e-9", "2e-9"},
        {"dto", "5", "NULL", "open", "1e-9", "2e-9"},
        {"dto", "5", "1e6", "1e6", "1e6", "1e-9", "x", "1e-9"},
        {"dto", "5", "nan", "nan", "nan"},  // not-a-number is no value
        {"isdn", "5"},
        {"fuse"},
        {"isdn", "5", "NT"},
        {"isdn", "5", "BRI"},
        // DRIVE ends two rows; RETEST none.
        {"multitest", "5", "ACTIVEDRIVE"},
        {"multitest", "5", "DRIVE", "NOCAPRETEST"},
        {"multitest", "5", "noactivedrive", "RETEST"},
    });
}

TEST(DiagCommands, ResultLinesWithTheFaultMaskAndItsNames) {
    const std::string head = "  GR909-All Test\n" + kDoneLines;
    const auto gr909 = [](uint8_t passed, uint16_t mask) {
        return Bytes(QxtlGr909AllResultsType{passed, 0, mask});
    };
    const brixtest_support::PrintedCase cases[] = {
        // No bit: the mask as four digits and an empty list.
        {{"gr909all", "1"},
         gr909(1, 0),
         head + "    gr909AllTestPassed = TRUE\n    fltMask = 0x0000\n    fltMaskStr = \n"},
        // The names in bit order, a comma and no blank between them.
        {{"gr909all", "1"},
         gr909(0, 0x41),
         head + "    gr909AllTestPassed = FALSE\n    fltMask = 0x0041\n"
                "    fltMaskStr = QXTL_GR909_ALL_LINE_VDC_HEMF_FAILED,"
                "QXTL_GR909_ALL_RES_FLT_FAILED\n"},
        {{"gr909all", "1"},
         gr909(0, 0x3E),
         head + "    gr909AllTestPassed = FALSE\n    fltMask = 0x003E\n"
                "    fltMaskStr = QXTL_GR909_ALL_LINE_VDC_FEMF_FAILED,"
                "QXTL_GR909_ALL_LINE_VAC_HEMF_FAILED,QXTL_GR909_ALL_LINE_VAC_FEMF_FAILED,"
                "QXTL_GR909_ALL_ROH_FAILED,QXTL_GR909_ALL_RINGERS_FAILED\n"},
        // A bit without a row, and a passed byte that is no boolean.
        {{"gr909all", "1"},
         gr909(2, 0x8080),
         head + "    gr909AllTestPassed = Unknown(2)\n    fltMask = 0x8080\n"
                "    fltMaskStr = Unknown,Unknown\n"},
    };
    brixtest_support::ExpectPrintedResults(cases);
}

TEST(DiagCommands, IsdnResultLines) {
    const std::string head = "  ISDN Terminal Detection Test\n" + kDoneLines;
    const brixtest_support::PrintedCase cases[] = {
        {{"isdn", "1", "NTBA"},
         Bytes(QxtlIsdnDetResultsType{1.5e-6f, 0.00125f, 0, {}}),
         head + "    ntCap = 1500.000053 (nF)\n    ntCurrent = 0.001250 (A)\n"
                "    thermalFaultDetected = FALSE\n"},
        {{"isdn", "1", "NTNA"},
         Bytes(QxtlIsdnDetResultsType{QXTL_CAP_NA, QXTL_CURRENT_NOT_MEASURED, 1, {}}),
         head + "    ntCap = QXTL_CAP_NA\n    ntCurrent = QXTL_CURRENT_NOT_MEASURED\n"
                "    thermalFaultDetected = TRUE\n"},
    };
    brixtest_support::ExpectPrintedResults(cases);
}

TEST(DiagCommands, MultiTestResultLines) {
    const std::string head = "  Combined Multi-Test\n" + kDoneLines;
    QxtlMultiTestResultsType r{};
    r.vTip_dc = 1.5f, r.vRing_dc = -2.25f, r.vDiff_dc = QXTL_VOLTAGE_NOT_MEASURED;
    r.vTip_ac = 0.5f, r.vRing_ac = 0.25f, r.vDiff_ac = 0.125f;
    r.ctg = 5e-8f, r.crg = QXTL_CAP_NA, r.ctr = 2.5e-8f;
    r.rtg = QXTL_OPEN_CIRCUIT, r.rrg = 1e5f, r.rtr = 1000.0f, r.rrt = QXTL_IMPEDANCE_NOT_MEASURED;
    r.failedStepStatus = 9;  // not printed
    r.rGndReportedOnR = 1, r.skipOffsetMeas = 1, r.thermalFaultDetected = 0;
    const std::string values =
        head +
        "    vTip_dc = 1.500000 (V)\n    vRing_dc = -2.250000 (V)\n"
        "    vDiff_dc = QXTL_VOLTAGE_NOT_MEASURED\n    vTip_ac = 0.500000 (Vrms)\n"
        "    vRing_ac = 0.250000 (Vrms)\n    vDiff_ac = 0.125000 (Vrms)\n"
        "    ctg = 50.000001 (nF)\n    crg = QXTL_CAP_NA\n    ctr = 25.000000 (nF)\n"
        "    rtg = QXTL_OPEN_CIRCUIT\n    rrg = 100000.000000 (Ohms)\n"
        "    rtr = 1000.000000 (Ohms)\n    rrt = QXTL_IMPEDANCE_NOT_MEASURED\n"
        "    rGndReportedOnR = TRUE\n    skipOffsetMeas = TRUE\n"
        "    thermalFaultDetected = FALSE\n";
    QxtlMultiTestResultsType faults = r;
    faults.fltMask = 0x11205;  // bit 16 has no name and is never listed
    const brixtest_support::PrintedCase cases[] = {
        // No fault: the passed row names no bit.
        {{"multitest", "1", "activedrive", "nocapretest"},
         Bytes(r),
         values + "    fltMask = 0x0000\n    fltMaskStr = \n"},
        {{"multitest", "1", "activedrive", "nocapretest"},
         Bytes(faults),
         values + "    fltMask = 0x11205\n"
                  "    fltMaskStr = QXTL_MULTI_EXCESSIVE_TIP_DC_VOLTAGE,"
                  "QXTL_MULTI_EXCESSIVE_TIP_AC_VOLTAGE,QXTL_MULTI_RECEIVER_OFF_HOOK,"
                  "QXTL_MULTI_DEGRADED_CAP_ACCURACY\n"},
    };
    brixtest_support::ExpectPrintedResults(cases);
}

TEST(DiagCommands, FuseResultLines) {
    const std::string head = "  Fuse Test\n" + kDoneLines;
    const brixtest_support::PrintedCase cases[] = {
        {{"fuse", "1"},
         Bytes(QxtlFuseTestResultsType{1, 0, 1, 0}),
         head + "    tipFuseOpen = TRUE\n    ringFuseOpen = FALSE\n    testFailed = TRUE\n"
                "    thermalFaultDetected = FALSE\n"},
        {{"fuse", "1"},
         Bytes(QxtlFuseTestResultsType{0, 1, 0, 2}),
         head + "    tipFuseOpen = FALSE\n    ringFuseOpen = TRUE\n    testFailed = FALSE\n"
                "    thermalFaultDetected = Unknown(2)\n"},
    };
    brixtest_support::ExpectPrintedResults(cases);
}

TEST(DiagCommands, DtoResultLines) {
    const std::string head = "  Distance to Open Test\n" + kDoneLines;
    const brixtest_support::PrintedCase cases[] = {
        {{"dto", "1"},
         Bytes(QxtlDistanceToOpenResultsType{1098.5f, 0, 1, 0, 0, 5.49e-8f}),
         head + "    distanceToOpen = 1098.500000 (m)\n    excessiveLeakage = FALSE\n"
                "    capacitanceTestFailed = TRUE\n    measuredCap = 54.899999 (nF)\n"
                "    thermalFaultDetected = FALSE\n"},
        // The distance is printed as it is, a marker too; the capacitance
        // by its marker's name.
        {{"dto", "1"},
         Bytes(QxtlDistanceToOpenResultsType{FLT_MAX, 1, 0, 1, 0, QXTL_CAP_NA}),
         head + "    distanceToOpen = " + std::to_string(FLT_MAX) +
             " (m)\n    excessiveLeakage = TRUE\n    capacitanceTestFailed = FALSE\n"
             "    measuredCap = QXTL_CAP_NA\n    thermalFaultDetected = TRUE\n"},
    };
    brixtest_support::ExpectPrintedResults(cases);
}

}  // namespace
