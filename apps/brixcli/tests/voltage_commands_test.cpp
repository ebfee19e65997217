// The foreign AC voltage and line-circuit commands through their rows of the command table: the
// input record their words give the test, their refusals, and every result line they print, against
// the test stand-in.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "brixcli.h"
#include "command_cases.h"
#include "devctl_stub.h"
#include "fake_engine.h"
#include "fresh_program.h"

namespace {

using namespace brixcli;
using brixtest_support::Bytes;

// The input record of vacfreq, its padding zero as in the program's area.
QxtlOpenAcVoltageFreqTestInputType FreqInput(uint32_t relaySt, uint8_t skipFreq) {
    QxtlOpenAcVoltageFreqTestInputType in;
    memset(&in, 0, sizeof in);
    in.relaySt = relaySt;
    in.skipFreq = skipFreq;
    return in;
}

TEST(VoltageCommands, WordsFillTheInputRecord) {
    brixtest_support::ExpectWordsFillTheInput({
        {{"vac", "12"}, QXTL_TID_OPEN_AC_VOLTAGE, Bytes(QxtlOpenAcVoltageTestInputType{0})},
        {{"vac", "12", "QX_RELAY_TEST"},
         QXTL_TID_OPEN_AC_VOLTAGE,
         Bytes(QxtlOpenAcVoltageTestInputType{5})},
        {{"vacfreq", "12", "getFreq"}, QXTL_TID_OPEN_AC_VOLTAGE_FREQ, Bytes(FreqInput(0, 0))},
        {{"vacfreq", "12", "skipfreq", "QX_RELAY_TEST"},
         QXTL_TID_OPEN_AC_VOLTAGE_FREQ,
         Bytes(FreqInput(5, 1))},
        // Types and measurements by their endings and by their short words.
        {{"monitoriv", "12", "0.1", "0.2", "AC", "VAB"},
         QXTL_TID_MONITOR_IV,
         Bytes(QxtlMonitorIvTestInputType{0.1f, 0.2f, QXTL_TYPE_AC, QXTL_MEAS_VAB})},
        {{"monitoriv", "12", "0", "8", "dcnofilt", "IMT"},
         QXTL_TID_MONITOR_IV,
         Bytes(QxtlMonitorIvTestInputType{0, 8, QXTL_TYPE_DC_NOFILT, QXTL_MEAS_IMT})},
        {{"monitoriv", "12", "0.05", "0.1", "ACNOFILT", "VA"},
         QXTL_TID_MONITOR_IV,
         Bytes(QxtlMonitorIvTestInputType{0.05f, 0.1f, QXTL_TYPE_AC_NOFILT, QXTL_MEAS_VA})},
        // No input fields: the area is handed over as it is.
        {{"linev", "12", "extra"}, QXTL_TID_LINE_VOLTAGES, std::vector<uint8_t>(sizeof gInputs, 0)},
    });
}

// Too few words print the row's usage; a bad word its message; neither
// opens the line nor runs the test.
TEST(VoltageCommands, BadWordsRunNoTest) {
    brixtest_support::ExpectBadWordsRunNoTest({
        {"vacfreq", "12"},
        {"vacfreq", "12", "maybe"},
        {"vac", "12", "QX_RELAY_NOWHERE"},
        {"monitoriv", "12", "0.1", "0.2", "AC"},
        {"monitoriv", "12", "0.1", "0.2", "RMS", "VA"},
        {"monitoriv", "12", "0.1", "soon", "AC", "VA"},
    });
}

// Results with a value of their own in every field, so that each line shows
// which field it read.
TEST(VoltageCommands, ResultLinesInTheirOrderWithTheirUnits) {
    const float kNotMeas = QXTL_VOLTAGE_NOT_MEASURED;
    const std::string &done = brixtest_support::kDoneLines;
    const brixtest_support::PrintedCase cases[] = {
        {{"vac", "1"},
         Bytes(QxtlOpenAcVoltageTestResultsType{1.5f, kNotMeas, -3.25f}),
         "  Foreign AC Voltage Test\n" + done +
             "    vTip = 1.500000 (Vrms)\n    vRing = QXTL_VOLTAGE_NOT_MEASURED\n"
             "    vDiff = -3.250000 (Vrms)\n"},
        // A frequency of 0 was not measured.
        {{"vacfreq", "1", "getFreq"},
         Bytes(QxtlOpenAcVoltageFreqTestResultsType{1, 2, 3, 50, 0, -60, 1}),
         "  Foreign AC Voltage and Frequency Measurement Test\n" + done +
             "    vTip = 1.000000 (Vrms)\n    vRing = 2.000000 (Vrms)\n"
             "    vDiff = 3.000000 (Vrms)\n    freqTip = 50 (Hz)\n"
             "    freqRing = QXTL_FREQ_NOT_MEASURED\n    freqDiff = -60 (Hz)\n"},
        {{"linev", "1"},
         Bytes(QxtlGetLineVoltageResultsType{-4, -44.5f, kNotMeas, 0, 1, 0}),
         "  Get Line Voltages\n" + done +
             "    vADrive = -4.000000 (V)\n    vBDrive = -44.500000 (V)\n"
             "    vABDrive = QXTL_VOLTAGE_NOT_MEASURED\n    saturationDetectedA = FALSE\n"
             "    saturationDetectedB = TRUE\n    loopDisconnectedForTest = FALSE\n"},
        // The voltage of the AC types is RMS, of the DC ones not.
        {{"monitoriv", "1", "0.1", "0.2", "AC", "VAB"},
         Bytes(QxtlMonitorIvTestResultsType{30.5f, kNotMeas, 0, 1}),
         "  Line Circuit Currents and Voltages\n" + done +
             "    vOut = 30.500000 (Vrms)\n    iOut = QXTL_CURRENT_NOT_MEASURED\n"
             "    saturationDetected = FALSE\n    invalidLineState = TRUE\n"},
        {{"monitoriv", "1", "0.1", "0.2", "DCNOFILT", "VA"},
         Bytes(QxtlMonitorIvTestResultsType{-4.5f, 0.02f, 1, 0}),
         "  Line Circuit Currents and Voltages\n" + done +
             "    vOut = -4.500000 (V)\n    iOut = 0.020000 (A)\n"
             "    saturationDetected = TRUE\n    invalidLineState = FALSE\n"},
    };
    brixtest_support::ExpectPrintedResults(cases);
}

}  // namespace
