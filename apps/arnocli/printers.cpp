// Status and value printers: result values with their units, the float
// markers of the Arno family by name (compared as floats: -0.0 is 0.0),
// flags and codes through name tables, and the calibration printout.
#include "arnocli.h"

namespace arnocli {
namespace {

// Writes results as name/value lines into gOut, which ArnoMain prints in one go after the command
// has run. A value printer compares with its markers first and returns on a match, so a value that
// equals none of them, NaN included, goes on to the number format. kFieldPrinters bundles these
// printers with gOut for table-driven output; kCalFields is a field table of that kind, printed by
// PrintCalCoeffs. AddText hands its text over as the argument of "%s", so a percent sign in it is
// not read as a format.
void AddText(const char *name, const char *text) { CliXAddNameValueData(&gOut, name, "%s", text); }

}  // namespace

void PrintResistance(const char *name, float value) {
    if (value == QXTL_OPEN_CIRCUIT) return AddText(name, "QXTL_OPEN_CIRCUIT");
    if (value == QXTL_HARD_FAULT) return AddText(name, "QXTL_HARD_FAULT");
    if (value == QXTL_IMPEDANCE_NOT_MEASURED) return AddText(name, "QXTL_IMPEDANCE_NOT_MEASURED");
    CliXAddNameValueData(&gOut, name, "%f (Ohms)", static_cast<double>(value));
}

void PrintCapacitance(const char *name, float value) {
    // The marker is tested on the raw value, because after the scaling by 1e9 it could no longer
    // match.
    if (value == QXTL_CAP_NA) return AddText(name, "QXTL_CAP_NA");
    // Widened before the multiplication, so the step from farads to nanofarads is done in double:
    // 1e-7 comes out as about 100 nF.
    CliXAddNameValueData(&gOut, name, "%f (nF)", static_cast<double>(value) * 1e9);
}

// The unit is only a label and converts nothing: 70.0f with "Vrms" gives 70.000000 (Vrms).
void PrintVoltage(const char *name, float value, const char *unit) {
    if (value == QXTL_OPEN_CIRCUIT) return AddText(name, "QXTL_OPEN_CIRCUIT");
    if (value == QXTL_VOLTAGE_NOT_MEASURED) return AddText(name, "QXTL_VOLTAGE_NOT_MEASURED");
    CliXAddNameValueData(&gOut, name, "%f (%s)", static_cast<double>(value), unit);
}

void PrintCurrent(const char *name, float value) {
    if (value == QXTL_OPEN_CIRCUIT) return AddText(name, "QXTL_OPEN_CIRCUIT");
    if (value == QXTL_CURRENT_NOT_MEASURED) return AddText(name, "QXTL_CURRENT_NOT_MEASURED");
    CliXAddNameValueData(&gOut, name, "%f (A)", static_cast<double>(value));
}

void PrintLutValue(const char *name, const LutRow table[], int32_t value) {
    const char *text = nullptr;
    // The pointer is checked as well as the return value, so a row with a null name falls through
    // to the number below.
    if (LutGetText(table, &text, value, nullptr) && text) return AddText(name, text);
    // Keeps the raw code visible when the table has no name for it: status 42 through
    // ArnoStatusTypeLut gives Unknown(42).
    CliXAddNameValueData(&gOut, name, "%s(%d)", "Unknown", static_cast<int>(value));
}

// The kinds of field the program's tables use.
const clifields::FieldPrinters kFieldPrinters = {
    &gOut,        PrintResistance, PrintCapacitance, PrintVoltage,
    PrintCurrent, PrintLutValue,   QxBooleanTypeLut, nullptr,
    nullptr,      nullptr,         nullptr,
};

namespace {

// One line per field of the calibration file, in the file's order.
using Cal = ArnoCalCoeffs;
// The name is a plain string and the member a typed pointer, so renaming a member breaks the build
// here but leaves the printed name alone. The format is a string too: when a member changes
// between integer and floating point, its %d or %f must be changed by hand.
constexpr RecordField<Cal> kCalFields[] = {
    field::Flag("calibrated", &Cal::calibrated),
    field::Flag("onlyEmiCapsCalibrated", &Cal::onlyEmiCapsCalibrated),
    field::Formatted("vTipOffset", &Cal::vTipOffset, "%d"),
    field::Formatted("vRingOffset", &Cal::vRingOffset, "%d"),
    field::Formatted("aLinGain", &Cal::aLinGain, "%f"),
    field::Formatted("bLinGain", &Cal::bLinGain, "%f"),
    field::Formatted("iAOffset", &Cal::iAOffset, "%d"),
    field::Formatted("iBOffset", &Cal::iBOffset, "%d"),
    field::Formatted("iAllOffsetHg", &Cal::iAllOffsetHg, "%d"),
    field::Formatted("iBllOffsetHg", &Cal::iBllOffsetHg, "%d"),
    field::Formatted("iAhhOffsetHg", &Cal::iAhhOffsetHg, "%d"),
    field::Formatted("iBhhOffsetHg", &Cal::iBhhOffsetHg, "%d"),
    field::Formatted("iAhlOffsetHg", &Cal::iAhlOffsetHg, "%d"),
    field::Formatted("iBhlOffsetHg", &Cal::iBhlOffsetHg, "%d"),
    field::Formatted("rLCAS", &Cal::rLCAS, "%f"),
    field::Formatted("K1", &Cal::K1, "%f"),
    field::Formatted("K2", &Cal::K2, "%f"),
    field::Formatted("K3", &Cal::K3, "%f"),
    field::Formatted("K4", &Cal::K4, "%f"),
    field::Formatted("vTestCal", &Cal::vTestCal, "%f"),
    field::Formatted("vDiffCmOffset", &Cal::vDiffCmOffset, "%d"),
    field::Formatted("vDiffDrift", &Cal::vDiffDrift, "%d"),
    field::Formatted("vDiffOffset", &Cal::vDiffOffset, "%d"),
    field::Formatted("vDiffGain", &Cal::vDiffGain, "%f"),
    field::Formatted("vCMGain", &Cal::vCMGain, "%f"),
    field::Formatted("vCMOffset", &Cal::vCMOffset, "%d"),
    field::Formatted("vABGain", &Cal::vABGain, "%f"),
    field::Formatted("vABOffset", &Cal::vABOffset, "%d"),
    field::Formatted("iDiffGain", &Cal::iDiffGain, "%f"),
    field::Formatted("iDiffOffset", &Cal::iDiffOffset, "%d"),
    field::Capacitance("cTEmi", &Cal::cTEmi),
    field::Capacitance("cREmi", &Cal::cREmi),
};

}  // namespace

// Does not look at record.calibrated, so a caller that wants no printout of an uncalibrated record
// has to test that first.
void PrintCalCoeffs(const ArnoCalCoeffs &record) {
    CliXOpenTag(&gOut, "results", nullptr);
    PrintFields(kCalFields, record);
    CliXCloseTag(&gOut, "results");
}

}  // namespace arnocli
