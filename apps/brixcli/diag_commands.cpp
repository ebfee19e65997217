// The line diagnostics: gr909all. Each row names its test, its title, the
// parser of its words into the test's input record and its result printer;
// the test command frame does the rest.
#include "brixcli.h"
#include "linetest/brix_diagnostics.h"

namespace brixcli {
namespace {

// ---- gr909all ----------------------------------------------------------------

const LutRow BrixGr909FaultLut[] = {
    {"QXTL_GR909_ALL_LINE_VDC_HEMF_FAILED", QXTL_GR909_ALL_LINE_VDC_HEMF_FAILED},
    {"QXTL_GR909_ALL_LINE_VDC_FEMF_FAILED", QXTL_GR909_ALL_LINE_VDC_FEMF_FAILED},
    {"QXTL_GR909_ALL_LINE_VAC_HEMF_FAILED", QXTL_GR909_ALL_LINE_VAC_HEMF_FAILED},
    {"QXTL_GR909_ALL_LINE_VAC_FEMF_FAILED", QXTL_GR909_ALL_LINE_VAC_FEMF_FAILED},
    {"QXTL_GR909_ALL_ROH_FAILED", QXTL_GR909_ALL_ROH_FAILED},
    {"QXTL_GR909_ALL_RINGERS_FAILED", QXTL_GR909_ALL_RINGERS_FAILED},
    {"QXTL_GR909_ALL_RES_FLT_FAILED", QXTL_GR909_ALL_RES_FLT_FAILED},
    {nullptr, 0},
};

void PrintGr909() {
    const auto &r = ResultsAs<QxtlGr909AllResultsType>();
    PrintLutValue("gr909AllTestPassed", QxBooleanTypeLut, r.gr909AllTestPassed);
    PrintFaultMask("fltMask", r.fltMask, BrixGr909FaultLut);
}

}  // namespace

extern const BrixCommand kGr909AllCommand = {
    "gr909all",
    kTestOptions,
    "extn",
    TestCommandFrame,
    QXTL_TID_GR909_ALL,
    "GR909-All Test",
    1,
    nullptr,
    PrintGr909,
};

}  // namespace brixcli
