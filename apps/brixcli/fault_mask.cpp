// The fault-mask line pair of the diagnostic suites' results: the mask in
// hexadecimal, then the names of its set bits.
#include <stdio.h>
#include <string.h>

#include "brixcli.h"

namespace brixcli {

void PrintFaultMask(const char *name, uint32_t mask, const LutRow table[],
                    const char *namesFormat) {
    CliXAddNameValueData(&gOut, name, "0x%04X", static_cast<unsigned>(mask));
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
    CliXAddNameValueData(&gOut, "fltMaskStr", namesFormat, names);
}

}  // namespace brixcli
