// The DC resistance and foreign DC voltage commands: resg, reslow, res,
// dcr, vdc and roh. Each parses its words into the test's input record,
// then runs the test through the test command frame and prints its results.
#include <float.h>
#include <stdio.h>
#include <string.h>

#include "brixcli.h"

namespace brixcli {
namespace {

// Word tables of these commands.
const LutRow BrixReverseLut[] = {{"reverse", 1}, {"noreverse", 0}, {nullptr, 0}};
const LutRow BrixSenseVLut[] = {{"sensev", 1}, {"nosensev", 0}, {nullptr, 0}};
const LutRow BrixDiscRelayLut[] = {{"discrelay", 1}, {"nodiscrelay", 0}, {nullptr, 0}};
const LutRow BrixThermFltLut[] = {{"thermflt", 1}, {"nothermflt", 0}, {nullptr, 0}};
const LutRow BrixCmSatALut[] = {{"cmsata", 1}, {"nocmsata", 0}, {nullptr, 0}};
const LutRow BrixCmSatBLut[] = {{"cmsatb", 1}, {"nocmsatb", 0}, {nullptr, 0}};
const LutRow BrixDiffSatLut[] = {{"diffsat", 1}, {"nodiffsat", 0}, {nullptr, 0}};
const LutRow BrixRevSatLut[] = {{"revsat", 1}, {"norevsat", 0}, {nullptr, 0}};
const LutRow BrixVoltageModeLut[] = {
    {"QXTL_VOLTAGE_MODE_AUTO", 0}, {"QXTL_VOLTAGE_MODE_MANUAL", 1}, {nullptr, 0}};
const LutRow BrixGainLut[] = {
    {"QXTL_GAIN_NORM", 0}, {"QXTL_GAIN_HIGH", 1}, {"normalz", 0}, {"highz", 1}, {nullptr, 0}};
const LutRow BrixBattModeLut[] = {
    {"QXTL_BATT_HIGH", 0}, {"QXTL_BATT_LOW", 1}, {"QXTL_BATT_BOOST", 2}, {nullptr, 0}};
const LutRow BrixDcLoopResModeLut[] = {{"QXTL_DC_LOOP_RES_OFF_COMP", 1},
                                       {"QXTL_DC_LOOP_RES", 0},
                                       {"off", 1},
                                       {"cal", 0},
                                       {nullptr, 0}};
const LutRow BrixOpenDcModeLut[] = {{"QXTL_OPEN_DC_WO_AUTO_DISCONNECT", 3},
                                    {"QXTL_OPEN_DC_LINE_IN_DISC_FOR_LONG", 0},
                                    {"QXTL_OPEN_DC_LINE_ACTIVE_DRIVE", 1},
                                    {"QXTL_OPEN_DC_LINE_NO_ACTIVE_DRIVE", 2},
                                    {"woautodis", 3},
                                    {"indisc", 0},
                                    {"activedr", 1},
                                    {"noactivedr", 2},
                                    {nullptr, 0}};

template <typename T>
T &InputAs() {
    static_assert(sizeof(T) <= sizeof gInputs, "input record fits the input area");
    return *reinterpret_cast<T *>(&gInputs);
}

// A keyword of the table into a field of the given width.
template <typename Field>
bool Keyword(const LutRow table[], const char *word, const char *label, Field *field) {
    int32_t value = 0;
    if (!LutGetVal(table, word, &value, label)) return false;
    *field = static_cast<Field>(value);
    return true;
}

// A number stored as the nearest single-precision float.
bool Number(const char *name, const char *word, float *field) {
    double value = 0;
    if (!CliGetValueD(name, word, &value, -FLT_MAX, FLT_MAX)) return false;
    *field = static_cast<float>(value);
    return true;
}

// A voltage word: the open-circuit or not-measured marker by exact name, or
// a number.
bool VoltageWord(const char *name, const char *word, float *field) {
    int32_t marker = 0;
    if (LutGetVal(LtestOpenLut, word, &marker, nullptr)) {
        *field = QXTL_OPEN_CIRCUIT;
        return true;
    }
    if (LutGetVal(LtestNotMeasLut, word, &marker, nullptr)) {
        *field = QXTL_VOLTAGE_NOT_MEASURED;
        return true;
    }
    return Number(name, word, field);
}

void PrintFlag(const char *name, uint8_t value) { PrintLutValue(name, QxBooleanTypeLut, value); }

void PrintGenResResults() {
    const auto &r = ResultsAs<QxtlGenResistanceResultsType>();
    PrintResistance("rtg", r.rtg);
    PrintResistance("rrg", r.rrg);
    PrintResistance("rtr", r.rtr);
    PrintResistance("rrt", r.rrt);
    PrintResistance("rGnd", r.rGnd);
    PrintVoltage("vTip", r.vTip, "V");
    PrintVoltage("vRing", r.vRing, "V");
    PrintCurrent("iTip", r.iTip);
    PrintCurrent("iRing", r.iRing);
    PrintCurrent("iDiff", r.iDiff);
    PrintFlag("invalidVoltageRange", r.invalidVoltageRange);
    PrintFlag("thermalFaultDetected", r.thermalFaultDetected);
    PrintFlag("cmSaturationDetectedA", r.cmSaturationDetectedA);
    PrintFlag("cmSaturationDetectedB", r.cmSaturationDetectedB);
    PrintFlag("diffSaturationDetected", r.diffSaturationDetected);
    PrintFlag("revSaturationDetected", r.revSaturationDetected);
    PrintFlag("recommendHighGain", r.recommendHighGain);
    PrintCurrent("iFwd", r.iFwd);
    PrintCurrent("iRev", r.iRev);
    PrintVoltage("vTcm", r.vTcm, "V");
    PrintVoltage("vRcm", r.vRcm, "V");
    PrintVoltage("vTRfwd", r.vTRfwd, "V");
    PrintVoltage("vTRrev", r.vTRrev, "V");
}

void PrintLowResResults() {
    const auto &r = ResultsAs<QxtlVeryLowResistanceResultsType>();
    PrintResistance("rtg", r.rtg);
    PrintResistance("rrg", r.rrg);
    PrintResistance("rtr", r.rtr);
    PrintResistance("rrt", r.rrt);
    PrintResistance("rGnd", r.rGnd);
    PrintVoltage("vTcm", r.vTcm, "V");
    PrintVoltage("vRcm", r.vRcm, "V");
    PrintVoltage("vTRfwd", r.vTRfwd, "V");
    PrintVoltage("vTRrev", r.vTRrev, "V");
    PrintVoltage("vTip", r.vTip, "V");
    PrintVoltage("vRing", r.vRing, "V");
    PrintVoltage("vTipCalc", r.vTipCalc, "V");
    PrintVoltage("vRingCalc", r.vRingCalc, "V");
    PrintCurrent("iTip", r.iTip);
    PrintCurrent("iRing", r.iRing);
    PrintCurrent("iDiff", r.iDiff);
    PrintCurrent("iFwd", r.iFwd);
    PrintCurrent("iRev", r.iRev);
    PrintFlag("outOfRange", r.outOfRange);
    PrintFlag("newThermalFaultDetected", r.newThermalFaultDetected);
}

void PrintThreeElementResults() {
    const auto &r = ResultsAs<Qxtl3ElementResistanceResultsType>();
    PrintResistance("rtg", r.rtg);
    PrintResistance("rrg", r.rrg);
    PrintResistance("rtr", r.rtr);
    PrintResistance("rGnd", r.rGnd);
    PrintVoltage("vTip", r.vTip, "V");
    PrintVoltage("vRing", r.vRing, "V");
    PrintCurrent("iTip", r.iTip);
    PrintCurrent("iRing", r.iRing);
    PrintFlag("thermalFaultDetected", r.thermalFaultDetected);
}

void PrintDcLoopResults() {
    const auto &r = ResultsAs<QxtlDcLoopResResultsType>();
    PrintResistance("rLoop", r.rLoop);
    PrintCurrent("iLg", r.iLg);
    PrintCurrent("iLg2", r.iLg2);
    PrintFlag("voltageSaturation", r.voltageSaturation);
    PrintFlag("degradedByCmc", r.degradedByCmc);
}

void PrintOpenDcResults() {
    const auto &r = ResultsAs<QxtlOpenDcVoltageTestResultsType>();
    PrintFlag("testPassed", r.testPassed);
    PrintVoltage("vTip", r.vTip, "V");
    PrintVoltage("vRing", r.vRing, "V");
    PrintVoltage("vDiff", r.vDiff, "V");
    PrintFlag("skipOffsetMeas", r.skipOffsetMeas);
    PrintFlag("resetMode", r.resetMode);
}

void PrintRohResults() {
    const auto &r = ResultsAs<QxtlReceiverOffHookResultsType>();
    PrintFlag("receiverOffHook", r.receiverOffHook);
    PrintFlag("rLoopOutOfRange", r.rLoopOutOfRange);
}

}  // namespace

int ResgCommand(int argc, char *argv[], const CliCmdRow *row) {
    if (argc < 13) return CliCmdUsage(row);
    auto &in = InputAs<QxtlGenResistanceInputType>();
    if (!Number("vCm", argv[2], &in.vCm) || !Number("vDiff", argv[3], &in.vDiff) ||
        !Number("vMid", argv[4], &in.vMid) ||
        !Keyword(BrixVoltageModeLut, argv[5], "voltageMode", &in.voltageMode) ||
        !Keyword(BrixGainLut, argv[6], "gain", &in.gain) ||
        !Number("measTime", argv[7], &in.measTime) ||
        !Number("settlingTime", argv[8], &in.settlingTime) ||
        !Keyword(BrixBattModeLut, argv[9], "battMode", &in.battMode) ||
        !Keyword(LtestFrgnViLut, argv[10], "measVI", &in.measVI) ||
        !Keyword(BrixDiscRelayLut, argv[11], "disconnect", &in.disconnect) ||
        !Keyword(BrixReverseLut, argv[12], "reverse", &in.reverse) ||
        !Keyword(BrixSenseVLut, argv[13], "senseV", &in.senseV))
        return -1;
    return RunTestCommand(argv, QXTL_TID_GEN_RES, "Generic Insulation Resistance Test",
                          PrintGenResResults);
}

int ResLowCommand(int argc, char *argv[], const CliCmdRow *row) {
    if (argc < 12) return CliCmdUsage(row);
    auto &in = InputAs<QxtlVeryLowResistanceInputType>();
    if (!Keyword(BrixReverseLut, argv[2], "reverse", &in.reverse) ||
        !Keyword(BrixSenseVLut, argv[3], "senseV", &in.senseV) ||
        !Keyword(BrixThermFltLut, argv[4], "thermFlt", &in.thermFlt) ||
        !Keyword(BrixCmSatALut, argv[5], "cmSatA", &in.cmSatA) ||
        !Keyword(BrixCmSatBLut, argv[6], "cmSatB", &in.cmSatB) ||
        !Keyword(BrixDiffSatLut, argv[7], "diffSat", &in.diffSat) ||
        !Keyword(BrixRevSatLut, argv[8], "revSat", &in.revSat) ||
        !VoltageWord("vTip", argv[9], &in.vTip) || !VoltageWord("vRing", argv[10], &in.vRing) ||
        !Number("measTime", argv[11], &in.measTime))
        return -1;
    return RunTestCommand(argv, QXTL_TID_3ELE_LOW_RES, "Very Low Resistance Test",
                          PrintLowResResults);
}

int ResCommand(int argc, char *argv[], const CliCmdRow *row) {
    if (argc < 2) return CliCmdUsage(row);
    auto &in = InputAs<Qxtl3ElementResistanceInputType>();
    in.impedance = 0;
    in.frgnVi = 0;
    if (argc > 2 && !Keyword(LtestGainModeLut, argv[2], "NORMALZ|HIGHZ", &in.impedance)) return -1;
    if (argc > 3 && !Keyword(LtestFrgnViLut, argv[3], "FRGNVI|NOFRGNVI", &in.frgnVi)) return -1;
    return RunTestCommand(argv, QXTL_TID_3ELE_RES, "Three-Element Insulation Resistance Test",
                          PrintThreeElementResults);
}

int DcrCommand(int argc, char *argv[], const CliCmdRow *row) {
    if (argc < 2) return CliCmdUsage(row);
    auto &in = InputAs<QxtlDcLoopResInputType>();
    in.mode = QXTL_DC_LOOP_RES_OFF_COMP;
    in.iTest = 0.012f;
    int32_t dflt = 0;
    if (argc > 2 && !LutGetVal(LtestDefaultLut, argv[2], &dflt, nullptr)) {
        if (!Number("iTest", argv[2], &in.iTest)) return -1;
        if (in.iTest == 0.0f) {
            fprintf(stderr, "iTest must not be 0\n");
            return -1;
        }
    }
    if (argc > 3 && !Keyword(BrixDcLoopResModeLut, argv[3], "OFF|CAL", &in.mode)) return -1;
    return RunTestCommand(argv, QXTL_TID_DC_LOOP_RES, "DC Loop Resistance Test",
                          PrintDcLoopResults);
}

int VdcCommand(int argc, char *argv[], const CliCmdRow *row) {
    if (argc < 2) return CliCmdUsage(row);
    auto &in = InputAs<QxtlOpenDcVoltageTestInputType>();
    in.mode = QXTL_OPEN_DC_WO_AUTO_DISCONNECT;
    in.tolerance = 0.1f;
    in.relaySt = QX_RELAY_NORMAL;
    if (argc > 2 &&
        !Keyword(BrixOpenDcModeLut, argv[2], "WOAUTODIS|INDISC|ACTIVEDR|NOACTIVEDR", &in.mode))
        return -1;
    if (argc > 3 && !Number("tolerance", argv[3], &in.tolerance)) return -1;
    if (argc > 4 && !Keyword(QxRelayControlTypeLut, argv[4], "relaySt", &in.relaySt)) return -1;
    return RunTestCommand(argv, QXTL_TID_OPEN_DC_VOLTAGE, "Foreign DC Voltage Test",
                          PrintOpenDcResults);
}

int RohCommand(int argc, char *argv[], const CliCmdRow *row) {
    if (argc < 2) return CliCmdUsage(row);
    return RunTestCommand(argv, QXTL_TID_ROH, "Receiver Off-Hook Test", PrintRohResults);
}

}  // namespace brixcli
