// The line diagnostics commands through their rows of the command table:
// the input records their words give the test and every result line they
// print against the test stand-in, the fault-mask line pair among them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brixcli.h"
#include "command_cases.h"
#include "linetest/brix_diagnostics.h"

namespace {

using namespace brixcli;
using brixtest_support::Bytes;
using brixtest_support::kDoneLines;

TEST(DiagCommands, TheSuitesWithoutInputsHandTheAreaOverAsItIs) {
    brixtest_support::ExpectWordsFillTheInput({
        {{"gr909all", "1"}, QXTL_TID_GR909_ALL, std::vector<uint8_t>(sizeof gInputs, 0)},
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

}  // namespace
