// Status and value printers: result values with their units, the marker
// values of the test library by name, codes through name tables.
#include <string.h>

#include "brixcli.h"

namespace brixcli {
namespace {

// Copies the four bytes of the float into an integer, so the markers can be recognised by exact
// pattern. A memcpy is the well-defined way to do this in C++; reading the float through a
// uint32_t pointer would break the aliasing rules. A value that differs from a marker in a single
// bit counts as a measurement.
uint32_t Bits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The markers are neither zero nor NaN, so comparing bits is comparing
// values.
bool IsOpen(float v) { return Bits(v) == QXTL_OPEN_CIRCUIT_BITS; }
bool IsHardFault(float v) { return Bits(v) == QXTL_HARD_FAULT_BITS; }
bool IsNotMeasured(float v) { return Bits(v) == QXTL_NOT_MEASURED_BITS; }
bool IsCapNa(float v) { return Bits(v) == QXTL_CAP_NA_BITS; }

// The text goes in as an argument to "%s" and not as the format itself, so a percent sign in it is
// printed as it stands.
void AddText(const char *name, const char *text) { CliXAddNameValueData(&gOut, name, "%s", text); }

}  // namespace

// The markers are tested before the number is formatted, because a marker is itself an ordinary
// float and would otherwise come out as a plausible reading in Ohms.
void PrintResistance(const char *name, float value) {
    if (IsOpen(value)) return AddText(name, "QXTL_OPEN_CIRCUIT");
    if (IsHardFault(value)) return AddText(name, "QXTL_HARD_FAULT");
    if (IsNotMeasured(value)) return AddText(name, "QXTL_IMPEDANCE_NOT_MEASURED");
    CliXAddNameValueData(&gOut, name, "%f (Ohms)", static_cast<double>(value));
}

void PrintCapacitance(const char *name, float value) {
    if (IsCapNa(value)) return AddText(name, "QXTL_CAP_NA");
    // The value is held in farads and shown in nanofarads: 1e-6 comes out as about 1000 (nF). It
    // is widened to double before the scaling, so the multiplication adds no float rounding.
    CliXAddNameValueData(&gOut, name, "%f (nF)", static_cast<double>(value) * 1e9);
}

// Uses %g where its neighbours use %f, so small and large values stay readable: 0.5 with unit "V"
// gives "0.5 (V)", not "0.500000 (V)".
void PrintValueG(const char *name, float value, const char *unit) {
    if (IsCapNa(value)) return AddText(name, "QXTL_CAP_NA");
    if (IsNotMeasured(value)) return AddText(name, "NOT_MEASURED");
    CliXAddNameValueData(&gOut, name, "%g (%s)", static_cast<double>(value), unit);
}

// The unit is only a label. The value is not scaled to it, so the caller must pass a value already
// in that unit.
void PrintVoltage(const char *name, float value, const char *unit) {
    if (IsOpen(value)) return AddText(name, "QXTL_OPEN_CIRCUIT");
    if (IsNotMeasured(value)) return AddText(name, "QXTL_VOLTAGE_NOT_MEASURED");
    CliXAddNameValueData(&gOut, name, "%f (%s)", static_cast<double>(value), unit);
}

void PrintCurrent(const char *name, float value) {
    if (IsOpen(value)) return AddText(name, "QXTL_OPEN_CIRCUIT");
    if (IsNotMeasured(value)) return AddText(name, "QXTL_CURRENT_NOT_MEASURED");
    CliXAddNameValueData(&gOut, name, "%f (A)", static_cast<double>(value));
}

void PrintFloat(const char *name, float value) {
    if (IsOpen(value)) return AddText(name, "QXTL_OPEN_CIRCUIT");
    CliXAddNameValueData(&gOut, name, "%f", static_cast<double>(value));
}

// Zero is the marker here, since an integer has no spare bit patterns like those of the floats. A
// frequency of 0 Hz is therefore never shown as a number.
void PrintFrequency(const char *name, int16_t value) {
    if (value == 0) return AddText(name, "QXTL_FREQ_NOT_MEASURED");
    CliXAddNameValueData(&gOut, name, "%d (Hz)", static_cast<int>(value));
}

int16_t FrequencyCode(float hertz) {
    // Written as a negated range test so that NaN, which fails both comparisons, also gives 0. It
    // must precede the cast, because converting a float outside the int32_t range is undefined.
    if (!(hertz > -2147483648.0f && hertz < 2147483648.0f)) return 0;
    // Drops the fraction, then keeps the low 16 bits: 50.9 gives 50, and 40000 gives 40000 - 65536
    // = -25536.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(hertz)));
}

namespace {

// Gives the integer printer the float signature that the table below needs. NaN and anything below
// 1 Hz in size become 0 and print as not measured.
void PrintFrequencyOf(const char *name, float hertz) { PrintFrequency(name, FrequencyCode(hertz)); }

}  // namespace

// The entries are matched by position. Several share a signature, such as PrintResistance and
// PrintCapacitance, so swapping them would still compile and print wrong units.
const clifields::FieldPrinters kFieldPrinters = {
    &gOut,          PrintResistance,  PrintCapacitance, PrintVoltage,     PrintCurrent,
    PrintLutValue,  QxBooleanTypeLut, PrintValueG,      PrintFrequencyOf, PrintFloat,
    PrintFrequency,
};

void PrintLutValue(const char *name, const LutRow table[], int32_t value) {
    const char *text = nullptr;
    // Both tests are needed: a lookup may succeed and still leave the text null. Without a name
    // the number is kept, so 42 prints as "Unknown(42)".
    if (LutGetText(table, &text, value, nullptr) && text) return AddText(name, text);
    CliXAddNameValueData(&gOut, name, "%s(%d)", "Unknown", static_cast<int>(value));
}

void PrintStatus(int status) {
    switch (status) {
        // RunLineTest returns -1 when it gives up before the test starts, for example on a bad
        // topology or missing timeslots, so no library status exists to look up.
        case -1:
            CliXOpenTag(&gOut, "error", nullptr);
            CliXAddNameValueData(&gOut, nullptr, "qxtlStatus = %d", status);
            CliXCloseTag(&gOut, "error");
            return;
        // The detail comes from the global results record, so this must run before the next
        // RunLineTest refills that record.
        case QXTL_STATUS_ERROR_QX_GENERAL:
            PrintLutValue("qxStatus", QxStatusTypeLut,
                          static_cast<int32_t>(gResults.area.error.errorCode));
            return;
        case QXTL_STATUS_ERROR_QX_TEST:
            PrintLutValue("qxTestStatus", QxTestStatusTypeLut,
                          static_cast<int32_t>(gResults.area.error.errorCode));
            PrintLutValue("thermalFaultDetected", QxBooleanTypeLut,
                          gResults.area.error.thermalFaultDetected);
            return;
        default:
            PrintLutValue("qxtlStatus", QxtlStatusTypeLut, status);
    }
}

namespace {

// One line per field of the calibration file, in the file's order.
using Cal = BrixCalCoeffs;
// Each format must suit the type of its member: %d for the integers, %f for the floats. A new
// coefficient is printed only once it has a row here.
constexpr RecordField<Cal> kCalFields[] = {
    field::Formatted("calFactorsVersion", &Cal::calFactorsVersion, "%d"),
    field::Flag("calibrated", &Cal::calibrated),
    field::Flag("onlyEmiCapsCalibrated", &Cal::onlyEmiCapsCalibrated),
    field::Formatted("gALin", &Cal::gALin, "%f"),
    field::Formatted("gBLin", &Cal::gBLin, "%f"),
    field::Formatted("vASenseOffset", &Cal::vASenseOffset, "%d"),
    field::Formatted("vBSenseOffset", &Cal::vBSenseOffset, "%d"),
    field::Formatted("rBp", &Cal::rBp, "%f"),
    field::Formatted("gIA", &Cal::gIA, "%f"),
    field::Formatted("gIB", &Cal::gIB, "%f"),
    field::Formatted("iAOffsetLow", &Cal::iAOffsetLow, "%d"),
    field::Formatted("iBOffsetLow", &Cal::iBOffsetLow, "%d"),
    field::Formatted("iAOffsetHigh", &Cal::iAOffsetHigh, "%d"),
    field::Formatted("iBOffsetHigh", &Cal::iBOffsetHigh, "%d"),
    field::Formatted("gVTip", &Cal::gVTip, "%f"),
    field::Formatted("gVRing", &Cal::gVRing, "%f"),
    field::Formatted("vTipOffset", &Cal::vTipOffset, "%d"),
    field::Formatted("vRingOffset", &Cal::vRingOffset, "%d"),
    field::Formatted("gImt", &Cal::gImt, "%f"),
    field::Formatted("imtOffset", &Cal::imtOffset, "%d"),
    field::Resistance("rTip", &Cal::rTip),
    field::Resistance("rRing", &Cal::rRing),
    field::Capacitance("cTEmi", &Cal::cTEmi),
    field::Capacitance("cREmi", &Cal::cREmi),
    field::Capacitance("cTEmi300", &Cal::cTEmi300),
    field::Capacitance("cREmi300", &Cal::cREmi300),
    field::Capacitance("cAB", &Cal::cAB),
};

}  // namespace

// Works on the record it is given, not on the global one. The opening and closing tags must carry
// the same name.
void PrintCalCoeffs(const BrixCalCoeffs &c) {
    CliXOpenTag(&gOut, "results", nullptr);
    PrintFields(kCalFields, c);
    CliXCloseTag(&gOut, "results");
}

}  // namespace brixcli
