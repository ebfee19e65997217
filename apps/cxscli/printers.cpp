// The value printers, the mask printers and the status lines.
#include <stdio.h>
#include <string.h>

#include "cxscli.h"

namespace cxscli {

// Keyed by whole codes, not bits, so PrintLtStatus looks a status up once. The row with a null
// name ends the table, and new codes go before it.
const LutRow kLtStatusLut[] = {
    {"LT_STATUS_RUNNING", 0},
    {"LT_STATUS_DONE", 1},
    {"LT_STATUS_ABORTED", 2},
    {"LT_STATUS_ERROR_INVALID_ARG", 3},
    {"LT_STATUS_ERROR_UNEXPECTED_EVENT", 4},
    {"LT_STATUS_ERROR_QX_GENERAL", 5},
    {"LT_STATUS_ERROR_QX_TEST", 6},
    {"LT_STATUS_ERROR_UNKNOWN", 7},
    {"LT_STATUS_ERROR_MATH", 8},
    {"LT_STATUS_ERROR_RESOURCE_NA", 9},
    {"LT_STATUS_TEST_NOT_SUPPORTED", 10},
    {"LT_NUM_STATUS_CODES", 11},
    {nullptr, 0},
};

// PrintMeasStatus reads these keys as single bits, so a mask of 3 prints both the 1 and the 2
// name. The row for 0 is not reached by that bit scan; the passed text comes from the caller's
// fallback.
const LutRow kMeasStatusLut[] = {
    {"LT_MSRMNT_STATUS_PASSED", 0},
    {"LT_MSRMNT_STATUS_EXCESSIVE_ILG", 1},
    {"LT_MSRMNT_STATUS_DEGRADED_ACCURACY", 2},
    {nullptr, 0},
};

// LT_DBG_ALL is the union of the four flags: 1 + 2 + 4 + 8 = 15.
const LutRow kDebugLut[] = {
    {"LT_DBG_ERRR", 1}, {"LT_DBG_WARN", 2}, {"LT_DBG_INFO", 4},
    {"LT_DBG_FUNC", 8}, {"LT_DBG_ALL", 15}, {nullptr, 0},
};

namespace {

CliXHandle *Out() { return &gProgram.out; }

const LutRow kCapacitanceMarkers[] = {
    {"LT_MAX_CAPACITANCE", LT_INT32_MAX}, {"LT_IMPEDANCE_NOT_MEASURED", LT_INT32_MIN}, {nullptr, 0}};
// The keys are raw readings, compared before PrintLtImpedance divides by ten. Only a raw 0 is the
// short circuit; a raw 5 prints as 0 Ohms.
const LutRow kImpedanceMarkers[] = {{"LT_IMPEDANCE_NOT_MEASURED", LT_INT32_MIN},
                                    {"LT_IMPEDANCE_SHORT_CKT", 0},
                                    {"LT_IMPEDANCE_OPEN_CKT", LT_INT32_MAX},
                                    {nullptr, 0}};

// A value with its markers: the marker's name, or the value formatted.
void Marked(const char *name, int32_t value, const char *notMeasured, const char *max,
            const char *format, long shown) {
    // A null marker text switches its test off, and that extreme then prints as a number. The
    // format must take exactly one long.
    if (value == LT_INT32_MIN && notMeasured)
        CliXAddNameValueData(Out(), name, "%s", notMeasured);
    else if (value == LT_INT32_MAX && max)
        CliXAddNameValueData(Out(), name, "%s", max);
    else
        CliXAddNameValueData(Out(), name, format, shown);
}

void Tabled(const char *name, int32_t value, const LutRow *markers, const char *format, long shown) {
    // The lookup uses the raw value while the number printed is shown, so a caller can scale the
    // reading without disturbing its markers. The check on text keeps a null name away from %s.
    const char *text = nullptr;
    if (LutGetText(markers, &text, value, nullptr) && text)
        CliXAddNameValueData(Out(), name, "%s", text);
    else
        CliXAddNameValueData(Out(), name, format, shown);
}

// The names of the set bits joined with ","; a bit without a name shows
// its value, or (stopAtUnnamed) ends the scan. The text is cut at the end
// of its room, which holds every name of the longest table.
bool JoinBits(uint16_t mask, const LutRow *table, bool stopAtUnnamed, char *text, size_t room) {
    size_t used = 0;
    text[0] = '\0';
    for (int bit = 0; bit < 16; ++bit) {
        // The top bit gives 32768, which is still positive in 32 bits, so it matches a table key
        // of 0x8000.
        const int32_t value = 1 << bit;
        if (!(mask & value)) continue;
        const char *name = nullptr;
        // Holds the longest value, "32768", with its terminator. It is declared outside the branch
        // because name may still point at it when the text is appended.
        char number[8];
        if (!LutGetText(table, &name, value, nullptr) || !name) {
            if (stopAtUnnamed) break;
            snprintf(number, sizeof number, "%i", static_cast<int>(value));
            name = number;
        }
        // The separator depends on used, so the first entry gets no leading comma.
        const int n = snprintf(text + used, room - used, "%s%s", used ? "," : "", name);
        // snprintf returns the length it wanted to write, so a result that reaches the remaining
        // room means the entry was cut. The scan stops there and used is not advanced, which keeps
        // room - used from wrapping.
        if (n < 0 || static_cast<size_t>(n) >= room - used) {
            text[room - 1] = '\0';
            break;
        }
        used += static_cast<size_t>(n);
    }
    return used > 0;
}

}  // namespace

// Only the minimum is a marker here; the maximum prints as an ordinary number. The caller picks
// the unit, since AC and DC readings share this printer.
void PrintLtVoltage(const char *name, int32_t value, const char *unit) {
    if (value == LT_INT32_MIN)
        CliXAddNameValueData(Out(), name, "%s", "LT_VOLTAGE_NOT_MEASURED");
    else
        CliXAddNameValueData(Out(), name, "%li %s", static_cast<long>(value), unit);
}

void PrintLtRen(const char *name, int32_t value) {
    Marked(name, value, "LT_REN_NOT_MEASURED", "LT_MAX_REN", "%li mREN", value);
}

void PrintLtCurrent(const char *name, int32_t value) {
    Marked(name, value, "LT_CURRENT_NOT_MEASURED", "LT_MAX_CURRENT", "%li uA", value);
}

void PrintLtCapacitance(const char *name, int32_t value) {
    Tabled(name, value, kCapacitanceMarkers, "%li pF", value);
}

// The raw value is in tenths of an ohm and the division drops the remainder: 12345 prints as 1234
// Ohms.
void PrintLtImpedance(const char *name, int32_t value) {
    Tabled(name, value, kImpedanceMarkers, "%li Ohms", value / 10);
}

// Bits the table lacks stay visible as decimal values, lowest bit first. With kRohFaults, 0x8008
// prints "8,LT_TEST_MEASUREMENT_ERROR".
void PrintFaultMask(uint16_t mask, const LutRow *table, const char *name) {
    char text[640];
    const bool any = JoinBits(mask, table, false, text, sizeof text);
    CliXAddNameValueData(Out(), nullptr, "%s", "");
    CliXAddNameValueData(Out(), name ? name : "fltMask", "%s", any ? text : "LT_TEST_PASSED");
}

// With kSubTests, 0x25 prints the names for 0x1 and 0x4, then stops at 0x20, which has no row.
void PrintNamedBits(const char *name, uint16_t mask, const LutRow *table, const char *whenNone) {
    char text[640];
    const bool any = JoinBits(mask, table, true, text, sizeof text);
    CliXAddNameValueData(Out(), name, "%s", any ? text : whenNone);
}

void PrintMeasStatus(uint16_t mask, const char *name) {
    PrintNamedBits(name ? name : "measStatus", mask, kMeasStatusLut, "LT_MSRMNT_STATUS_PASSED");
}

void PrintLtStatus(const LtTestResultType &result, uint32_t status) {
    CliXAddNameValueData(Out(), nullptr, "%s", "");
    const char *text = nullptr;
    // The three lookups are independent, and a code without a name simply drops its line. Each
    // name is used only after its own lookup succeeds, so text left by an earlier one is not
    // printed again.
    if (LutGetText(kLtStatusLut, &text, static_cast<int32_t>(status), nullptr) && text)
        CliXAddNameValueData(Out(), "ltStatus", "%s", text);
    if (LutGetText(QxStatusTypeLut, &text, static_cast<int32_t>(result.qxStatus), nullptr) && text)
        CliXAddNameValueData(Out(), "qxGeneralErrorCode", "%s", text);
    if (LutGetText(QxTestStatusTypeLut, &text, static_cast<int32_t>(result.qxTestStatus), nullptr) && text)
        CliXAddNameValueData(Out(), "qxTestErrorCode", "%s", text);
}

}  // namespace cxscli
