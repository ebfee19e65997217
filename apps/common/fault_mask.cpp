// The fault-mask line pair of the line-test programs' suites: the mask in
// hexadecimal, then the names of its set bits.
#include <stdio.h>
#include <string.h>

#include "clicommon.h"

// The bits of the two families' GR-909 results, which report the same
// faults by the same bits.
extern "C" const LutRow CliGr909FaultLut[] = {
    {"QXTL_GR909_ALL_LINE_VDC_HEMF_FAILED", 0x1}, {"QXTL_GR909_ALL_LINE_VDC_FEMF_FAILED", 0x2},
    {"QXTL_GR909_ALL_LINE_VAC_HEMF_FAILED", 0x4}, {"QXTL_GR909_ALL_LINE_VAC_FEMF_FAILED", 0x8},
    {"QXTL_GR909_ALL_ROH_FAILED", 0x10},          {"QXTL_GR909_ALL_RINGERS_FAILED", 0x20},
    {"QXTL_GR909_ALL_RES_FLT_FAILED", 0x40},      {nullptr, 0},
};

extern "C" void CliAddFaultMask(CliXHandle *out, const char *name, uint32_t mask,
                                const LutRow table[], const char *namesFormat) {
    CliXAddNameValueData(out, name, "0x%04X", static_cast<unsigned>(mask));
    // Sixteen names, each at most the longest row text: the text is cut at
    // the buffer's end rather than overrun.
    char names[1024] = "";
    size_t used = 0;
    for (unsigned bit = 0; bit < 16; ++bit) {
        const uint32_t value = 1u << bit;
        if ((mask & value) == 0) continue;
        const char *text = nullptr;
        if (!LutGetText(table, &text, static_cast<int32_t>(value), nullptr) || text == nullptr)
            text = "Unknown";
        const int n = snprintf(names + used, sizeof names - used, "%s%s", used ? "," : "", text);
        if (n < 0) break;
        used += static_cast<size_t>(n);
        if (used >= sizeof names) {
            used = sizeof names - 1;
            break;
        }
    }
    CliXAddNameValueData(out, "fltMaskStr", namesFormat, names);
}
