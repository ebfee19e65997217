// The foreign AC voltage and line-circuit commands: vac, vacfreq, linev and
// monitoriv. Each row names its test, its title, the parser of its words
// into the test's input record and its result printer; the test command
// frame does the rest.
#include "brixcli.h"

namespace brixcli {
namespace {

// Word tables of these commands alone.
const LutRow BrixSkipFreqLut[] = {{"skipFreq", 1}, {"getFreq", 0}, {nullptr, 0}};
// A typed word matches a row exactly or as its unique ending, so DC finds QXTL_TYPE_DC. DCNOFILT,
// as the synopsis spells it, ends no QXTL_ name because those have an underscore before NOFILT;
// the two short rows supply that spelling.
const LutRow BrixIvTypeLut[] = {{"QXTL_TYPE_DC", QXTL_TYPE_DC},
                                {"QXTL_TYPE_DC_NOFILT", QXTL_TYPE_DC_NOFILT},
                                {"QXTL_TYPE_AC", QXTL_TYPE_AC},
                                {"QXTL_TYPE_AC_NOFILT", QXTL_TYPE_AC_NOFILT},
                                {"dcnofilt", QXTL_TYPE_DC_NOFILT},
                                {"acnofilt", QXTL_TYPE_AC_NOFILT},
                                {nullptr, 0}};
const LutRow BrixMeasLut[] = {{"QXTL_MEAS_VA", QXTL_MEAS_VA},   {"QXTL_MEAS_VB", QXTL_MEAS_VB},
                              {"QXTL_MEAS_VAB", QXTL_MEAS_VAB}, {"QXTL_MEAS_IMT", QXTL_MEAS_IMT},
                              {"QXTL_MEAS_ILG", QXTL_MEAS_ILG}, {nullptr, 0}};

// ---- vac ---------------------------------------------------------------------

bool ParseVac(int argc, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlOpenAcVoltageTestInputType>();
    // Set before the optional word is looked at: Keyword writes the field only when it finds the
    // word, so leaving out relaySt keeps the normal relay state.
    in.relaySt = QX_RELAY_NORMAL;
    // argv[0] is the command word and argv[1] the extension, so argc 2 means no relaySt was typed
    // and the parse succeeds without a lookup.
    return argc <= 2 || Keyword(QxRelayControlTypeLut, argv[2], "relaySt", &in.relaySt);
}

using Vac = QxtlOpenAcVoltageTestResultsType;

// ---- vacfreq -----------------------------------------------------------------

bool ParseVacFreq(int argc, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlOpenAcVoltageFreqTestInputType>();
    in.relaySt = QX_RELAY_NORMAL;
    // argv[2] is read without a test of argc, which relies on the 2 required words of
    // kVacFreqCommand. Freq alone ends both rows of the table, so it is no unique ending; skipFreq
    // stores 1 and getFreq 0.
    return Keyword(BrixSkipFreqLut, argv[2], "skipFreq", &in.skipFreq) &&
           (argc <= 3 || Keyword(QxRelayControlTypeLut, argv[3], "relaySt", &in.relaySt));
}

using VacFreq = QxtlOpenAcVoltageFreqTestResultsType;
constexpr RecordField<VacFreq> kVacFreqResults[] = {
    field::Voltage("vTip", &VacFreq::vTip, "Vrms"),
    field::Voltage("vRing", &VacFreq::vRing, "Vrms"),
    field::Voltage("vDiff", &VacFreq::vDiff, "Vrms"),
    field::Frequency("freqTip", &VacFreq::freqTip),
    field::Frequency("freqRing", &VacFreq::freqRing),
    field::Frequency("freqDiff", &VacFreq::freqDiff),
};

// ---- linev -------------------------------------------------------------------

using LineV = QxtlGetLineVoltageResultsType;
constexpr RecordField<LineV> kLineVResults[] = {
    field::Voltage("vADrive", &LineV::vADrive, "V"),
    field::Voltage("vBDrive", &LineV::vBDrive, "V"),
    field::Voltage("vABDrive", &LineV::vABDrive, "V"),
    field::Flag("saturationDetectedA", &LineV::saturationDetectedA),
    field::Flag("saturationDetectedB", &LineV::saturationDetectedB),
    field::Flag("loopDisconnectedForTest", &LineV::loopDisconnectedForTest),
};

// ---- monitoriv ---------------------------------------------------------------

bool ParseMonitorIv(int, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlMonitorIvTestInputType>();
    // The chain stops at the first bad word, so the fields after it are not set. argv[2] to
    // argv[5] are read without a test of argc, relying on the 5 required words of
    // kMonitorIvCommand, of which extn is argv[1].
    return Number("stlTime", argv[2], &in.stlTime) && Number("intTime", argv[3], &in.intTime) &&
           Keyword(BrixIvTypeLut, argv[4], "DC|DCNOFILT|AC|ACNOFILT", &in.type) &&
           Keyword(BrixMeasLut, argv[5], "VA|VB|VAB|IMT|ILG", &in.meas);
}

using Monitor = QxtlMonitorIvTestResultsType;
// vOut has no row because its unit depends on the type measured, while a row's unit is fixed at
// compile time; PrintMonitorResults prints it ahead of these.
constexpr RecordField<Monitor> kMonitorFlags[] = {
    field::Current("iOut", &Monitor::iOut),
    field::Flag("saturationDetected", &Monitor::saturationDetected),
    field::Flag("invalidLineState", &Monitor::invalidLineState),
};

// The voltage in volts for the DC types, in volts RMS for the AC ones.
void PrintMonitorResults() {
    const Monitor &r = ResultsAs<Monitor>();
    // The type comes from the input record, which must still hold what ParseMonitorIv stored. One
    // comparison covers both AC types only while the enumeration keeps both DC types below
    // QXTL_TYPE_AC and QXTL_TYPE_AC_NOFILT above it.
    const bool ac = InputAs<QxtlMonitorIvTestInputType>().type >= QXTL_TYPE_AC;
    PrintVoltage("vOut", r.vOut, ac ? "Vrms" : "V");
    PrintFields(kMonitorFlags, r);
}

}  // namespace

extern const BrixCommand kVacCommand = {
    "vac",
    kTestOptions,
    "extn [relaySt]",
    TestCommandFrame,
    QXTL_TID_OPEN_AC_VOLTAGE,
    "Foreign AC Voltage Test",
    1,
    ParseVac,
    PrintResultFields<clifields::kVacFields<Vac>>,
};

extern const BrixCommand kVacFreqCommand = {
    "vacfreq",
    kTestOptions,
    "extn skipFreq [relaySt]",
    TestCommandFrame,
    QXTL_TID_OPEN_AC_VOLTAGE_FREQ,
    "Foreign AC Voltage and Frequency Measurement Test",
    2,
    ParseVacFreq,
    PrintResultFields<kVacFreqResults>,
};

// The null parser fits a command with no words after extn: there is nothing to put into an input
// record.
extern const BrixCommand kLineVCommand = {
    "linev",
    kTestOptions,
    "extn",
    TestCommandFrame,
    QXTL_TID_LINE_VOLTAGES,
    "Get Line Voltages",
    1,
    nullptr,
    PrintResultFields<kLineVResults>,
};

extern const BrixCommand kMonitorIvCommand = {
    "monitoriv",
    kTestOptions,
    "extn stlTime intTime DC|DCNOFILT|AC|ACNOFILT" BRIX_NL "VA|VB|VAB|IMT|ILG",
    TestCommandFrame,
    QXTL_TID_MONITOR_IV,
    "Line Circuit Currents and Voltages",
    5,
    ParseMonitorIv,
    PrintMonitorResults,
};

}  // namespace brixcli
