// The DC resistance and foreign DC voltage commands: resg, reslow, res,
// dcr, vdc and roh. Each row names its test, its title, the parser of its
// words into the test's input record and its result printer; the test
// command frame does the rest.
#include <stdio.h>

#include "brixcli.h"

namespace brixcli {
namespace {

// Word tables of these commands alone.
const LutRow BrixDiscRelayLut[] = {{"discrelay", 1}, {"nodiscrelay", 0}, {nullptr, 0}};
// Each switch has a table of its own, so that a word is tied to its place: cmsatb is no word of
// the cmSatA table, and words given in the wrong order are refused instead of setting the wrong
// switch.
const LutRow BrixThermFltLut[] = {{"thermflt", 1}, {"nothermflt", 0}, {nullptr, 0}};
const LutRow BrixCmSatALut[] = {{"cmsata", 1}, {"nocmsata", 0}, {nullptr, 0}};
const LutRow BrixCmSatBLut[] = {{"cmsatb", 1}, {"nocmsatb", 0}, {nullptr, 0}};
const LutRow BrixDiffSatLut[] = {{"diffsat", 1}, {"nodiffsat", 0}, {nullptr, 0}};
const LutRow BrixRevSatLut[] = {{"revsat", 1}, {"norevsat", 0}, {nullptr, 0}};
const LutRow BrixVoltageModeLut[] = {
    {"QXTL_VOLTAGE_MODE_AUTO", 0}, {"QXTL_VOLTAGE_MODE_MANUAL", 1}, {nullptr, 0}};
// The numbers are written out and must agree with the library's constants, because ParseDcr stores
// QXTL_DC_LOOP_RES_OFF_COMP itself as the default where the word off would store 1.
const LutRow BrixDcLoopResModeLut[] = {{"QXTL_DC_LOOP_RES_OFF_COMP", 1},
                                       {"QXTL_DC_LOOP_RES", 0},
                                       {"off", 1},
                                       {"cal", 0},
                                       {nullptr, 0}};
// Four modes with two spellings each, so woautodis and QXTL_OPEN_DC_WO_AUTO_DISCONNECT both store
// 3. As ParseVdc uses that constant for its default, the values here must stay equal to the
// library's.
const LutRow BrixOpenDcModeLut[] = {{"QXTL_OPEN_DC_WO_AUTO_DISCONNECT", 3},
                                    {"QXTL_OPEN_DC_LINE_IN_DISC_FOR_LONG", 0},
                                    {"QXTL_OPEN_DC_LINE_ACTIVE_DRIVE", 1},
                                    {"QXTL_OPEN_DC_LINE_NO_ACTIVE_DRIVE", 2},
                                    {"woautodis", 3},
                                    {"indisc", 0},
                                    {"activedr", 1},
                                    {"noactivedr", 2},
                                    {nullptr, 0}};

// ---- resg ------------------------------------------------------------------

bool ParseResg(int, char *argv[], const CliCmdRow *) {
    // The words are read from left to right and the chain stops at the first one refused. The
    // members after it are then not written, which does no harm because the frame returns -1
    // without running the test.
    auto &in = InputAs<QxtlGenResistanceInputType>();
    return Number("vCm", argv[2], &in.vCm) && Number("vDiff", argv[3], &in.vDiff) &&
           Number("vMid", argv[4], &in.vMid) &&
           Keyword(BrixVoltageModeLut, argv[5], "voltageMode", &in.voltageMode) &&
           Keyword(BrixGainLut, argv[6], "gain", &in.gain) &&
           Number("measTime", argv[7], &in.measTime) &&
           Number("settlingTime", argv[8], &in.settlingTime) &&
           Keyword(BrixBattModeLut, argv[9], "battMode", &in.battMode) &&
           Keyword(LtestFrgnViLut, argv[10], "measVI", &in.measVI) &&
           Keyword(BrixDiscRelayLut, argv[11], "disconnect", &in.disconnect) &&
           Keyword(BrixReverseLut, argv[12], "reverse", &in.reverse) &&
           Keyword(BrixSenseVLut, argv[13], "senseV", &in.senseV);
}

using GenRes = QxtlGenResistanceResultsType;
// The array has to be a constexpr object with static storage, since it is passed to
// PrintResultFields as a template argument. Its order is the order of the output, and a member of
// the record that has no row here is not printed.
constexpr RecordField<GenRes> kGenResResults[] = {
    field::Resistance("rtg", &GenRes::rtg),
    field::Resistance("rrg", &GenRes::rrg),
    field::Resistance("rtr", &GenRes::rtr),
    field::Resistance("rrt", &GenRes::rrt),
    field::Resistance("rGnd", &GenRes::rGnd),
    field::Voltage("vTip", &GenRes::vTip, "V"),
    field::Voltage("vRing", &GenRes::vRing, "V"),
    field::Current("iTip", &GenRes::iTip),
    field::Current("iRing", &GenRes::iRing),
    field::Current("iDiff", &GenRes::iDiff),
    field::Flag("invalidVoltageRange", &GenRes::invalidVoltageRange),
    field::Flag("thermalFaultDetected", &GenRes::thermalFaultDetected),
    field::Flag("cmSaturationDetectedA", &GenRes::cmSaturationDetectedA),
    field::Flag("cmSaturationDetectedB", &GenRes::cmSaturationDetectedB),
    field::Flag("diffSaturationDetected", &GenRes::diffSaturationDetected),
    field::Flag("revSaturationDetected", &GenRes::revSaturationDetected),
    field::Flag("recommendHighGain", &GenRes::recommendHighGain),
    field::Current("iFwd", &GenRes::iFwd),
    field::Current("iRev", &GenRes::iRev),
    field::Voltage("vTcm", &GenRes::vTcm, "V"),
    field::Voltage("vRcm", &GenRes::vRcm, "V"),
    field::Voltage("vTRfwd", &GenRes::vTRfwd, "V"),
    field::Voltage("vTRrev", &GenRes::vTRrev, "V"),
};

// ---- reslow ------------------------------------------------------------------

bool ParseResLow(int, char *argv[], const CliCmdRow *) {
    // All words are required: extn, seven switches in argv[2] to argv[8], two voltages in argv[9]
    // and argv[10], and measTime in argv[11]. The row's minimum of 11 words guarantees each of
    // them, so argc is not looked at.
    auto &in = InputAs<QxtlVeryLowResistanceInputType>();
    return Keyword(BrixReverseLut, argv[2], "reverse", &in.reverse) &&
           Keyword(BrixSenseVLut, argv[3], "senseV", &in.senseV) &&
           Keyword(BrixThermFltLut, argv[4], "thermFlt", &in.thermFlt) &&
           Keyword(BrixCmSatALut, argv[5], "cmSatA", &in.cmSatA) &&
           Keyword(BrixCmSatBLut, argv[6], "cmSatB", &in.cmSatB) &&
           Keyword(BrixDiffSatLut, argv[7], "diffSat", &in.diffSat) &&
           Keyword(BrixRevSatLut, argv[8], "revSat", &in.revSat) &&
           VoltageWord("vTip", argv[9], &in.vTip) && VoltageWord("vRing", argv[10], &in.vRing) &&
           Number("measTime", argv[11], &in.measTime);
}

using LowRes = QxtlVeryLowResistanceResultsType;
// The voltages vTip and vRing appear here twice, as such and with the suffix Calc. They are
// separate members of the record, so take care not to merge their rows.
constexpr RecordField<LowRes> kLowResResults[] = {
    field::Resistance("rtg", &LowRes::rtg),
    field::Resistance("rrg", &LowRes::rrg),
    field::Resistance("rtr", &LowRes::rtr),
    field::Resistance("rrt", &LowRes::rrt),
    field::Resistance("rGnd", &LowRes::rGnd),
    field::Voltage("vTcm", &LowRes::vTcm, "V"),
    field::Voltage("vRcm", &LowRes::vRcm, "V"),
    field::Voltage("vTRfwd", &LowRes::vTRfwd, "V"),
    field::Voltage("vTRrev", &LowRes::vTRrev, "V"),
    field::Voltage("vTip", &LowRes::vTip, "V"),
    field::Voltage("vRing", &LowRes::vRing, "V"),
    field::Voltage("vTipCalc", &LowRes::vTipCalc, "V"),
    field::Voltage("vRingCalc", &LowRes::vRingCalc, "V"),
    field::Current("iTip", &LowRes::iTip),
    field::Current("iRing", &LowRes::iRing),
    field::Current("iDiff", &LowRes::iDiff),
    field::Current("iFwd", &LowRes::iFwd),
    field::Current("iRev", &LowRes::iRev),
    field::Flag("outOfRange", &LowRes::outOfRange),
    field::Flag("newThermalFaultDetected", &LowRes::newThermalFaultDetected),
};

// ---- res ---------------------------------------------------------------------

bool ParseRes(int argc, char *argv[], const CliCmdRow *) {
    // Both members get their value of 0 before the words are read, because a missing word leaves
    // its member alone. In "res 12 highz" argc is 3, so only impedance is read from argv[2] and
    // frgnVi stays 0.
    auto &in = InputAs<Qxtl3ElementResistanceInputType>();
    in.impedance = 0;
    in.frgnVi = 0;
    // The words are positional: the second can be given only after the first. Each test of argc
    // must stand before its Keyword call, which would otherwise read past the last word.
    return (argc <= 2 || Keyword(LtestGainModeLut, argv[2], "NORMALZ|HIGHZ", &in.impedance)) &&
           (argc <= 3 || Keyword(LtestFrgnViLut, argv[3], "FRGNVI|NOFRGNVI", &in.frgnVi));
}

using ThreeRes = Qxtl3ElementResistanceResultsType;
// This is the record type that ThreeElementRecord fills for the capacitance commands. The order
// differs, though: the output here runs rtg, rrg, rtr, while those commands take rtr, rrg, rtg, so
// copied values must be turned round.
constexpr RecordField<ThreeRes> kThreeElementResults[] = {
    field::Resistance("rtg", &ThreeRes::rtg),
    field::Resistance("rrg", &ThreeRes::rrg),
    field::Resistance("rtr", &ThreeRes::rtr),
    field::Resistance("rGnd", &ThreeRes::rGnd),
    field::Voltage("vTip", &ThreeRes::vTip, "V"),
    field::Voltage("vRing", &ThreeRes::vRing, "V"),
    field::Current("iTip", &ThreeRes::iTip),
    field::Current("iRing", &ThreeRes::iRing),
    field::Flag("thermalFaultDetected", &ThreeRes::thermalFaultDetected),
};

// ---- dcr ---------------------------------------------------------------------

bool ParseDcr(int argc, char *argv[], const CliCmdRow *) {
    // Only the default mode is set here, and it must come before the call, so that a mode read
    // from the words is not overwritten. The words themselves are read by the shared parser in
    // clicommon, which gets this command's own mode table.
    auto &in = InputAs<QxtlDcLoopResInputType>();
    in.mode = QXTL_DC_LOOP_RES_OFF_COMP;
    return clicommon::DcLoopResWords(argc, argv, BrixDcLoopResModeLut, &in);
}

using DcLoop = QxtlDcLoopResResultsType;

// ---- vdc ---------------------------------------------------------------------

bool ParseVdc(int argc, char *argv[], const CliCmdRow *) {
    // Every word after extn is optional, so all three defaults are stored first. "vdc 12 indisc"
    // has an argc of 3: the mode becomes 0, while tolerance stays 0.1 and relaySt stays
    // QX_RELAY_NORMAL.
    auto &in = InputAs<QxtlOpenDcVoltageTestInputType>();
    in.mode = QXTL_OPEN_DC_WO_AUTO_DISCONNECT;
    in.tolerance = 0.1f;
    in.relaySt = QX_RELAY_NORMAL;
    // To give relaySt, the mode and the tolerance must both be given before it, since each word is
    // known only by its place. The first refused word ends the chain.
    return (argc <= 2 || Keyword(BrixOpenDcModeLut, argv[2], "WOAUTODIS|INDISC|ACTIVEDR|NOACTIVEDR",
                                 &in.mode)) &&
           (argc <= 3 || Number("tolerance", argv[3], &in.tolerance)) &&
           (argc <= 4 || Keyword(QxRelayControlTypeLut, argv[4], "relaySt", &in.relaySt));
}

using OpenDc = QxtlOpenDcVoltageTestResultsType;
constexpr RecordField<OpenDc> kOpenDcResults[] = {
    field::Flag("testPassed", &OpenDc::testPassed),
    field::Voltage("vTip", &OpenDc::vTip, "V"),
    field::Voltage("vRing", &OpenDc::vRing, "V"),
    field::Voltage("vDiff", &OpenDc::vDiff, "V"),
    field::Flag("skipOffsetMeas", &OpenDc::skipOffsetMeas),
    field::Flag("resetMode", &OpenDc::resetMode),
};

// ---- roh ---------------------------------------------------------------------

using Roh = QxtlReceiverOffHookResultsType;
// The whole result is two flags, so no measured value is printed with them.
constexpr RecordField<Roh> kRohResults[] = {
    field::Flag("receiverOffHook", &Roh::receiverOffHook),
    field::Flag("rLoopOutOfRange", &Roh::rLoopOutOfRange),
};

}  // namespace

// The test id, the input record of the parser and the result record of the printer must all belong
// to the same test. The frame calls both functions without passing a record type, so a wrong
// pairing does not show at the call.
extern const BrixCommand kResgCommand = {
    "resg",
    kTestOptions,
    "extn vCm vDiff vMid voltageMode gain measTime settlingTime " BRIX_NL
    "battMode measVI disconnect reverse senseV",
    TestCommandFrame,
    QXTL_TID_GEN_RES,
    "Generic Insulation Resistance Test",
    12,
    ParseResg,
    PrintResultFields<kGenResResults>,
};

// BRIX_NL has to be a string literal, because it is joined to its neighbours by the compiler.
extern const BrixCommand kResLowCommand = {
    "reslow",
    kTestOptions,
    "extn reverse senseV thermFlt cmSatA cmSatB diffSat revSat " BRIX_NL "vTip vRing measTime",
    TestCommandFrame,
    QXTL_TID_3ELE_LOW_RES,
    "Very Low Resistance Test",
    11,
    ParseResLow,
    PrintResultFields<kLowResResults>,
};

// A minimum of 1 asks for extn alone; ParseRes supplies both defaults.
extern const BrixCommand kResCommand = {
    "res",
    kTestOptions,
    "extn [NORMALZ|HIGHZ] [NOFRGNVI|FRGNVI]",
    TestCommandFrame,
    QXTL_TID_3ELE_RES,
    "Three-Element Insulation Resistance Test",
    1,
    ParseRes,
    PrintResultFields<kThreeElementResults>,
};

// The printed fields come from a list shared as a template over the record type, so a change to
// that list reaches every command that uses it. DcLoop must have all members that the list names.
extern const BrixCommand kDcrCommand = {
    "dcr",
    kTestOptions,
    "extn [iTest|DEFAULT] [OFF|CAL]",
    TestCommandFrame,
    QXTL_TID_DC_LOOP_RES,
    "DC Loop Resistance Test",
    1,
    ParseDcr,
    PrintResultFields<clifields::kDcLoopResFields<DcLoop>>,
};

// Only extn counts towards the minimum. The defaults for the three optional words are in ParseVdc,
// not in this row.
extern const BrixCommand kVdcCommand = {
    "vdc",
    kTestOptions,
    "extn [WOAUTODIS|INDISC|ACTIVEDR|NOACTIVEDR] [tolerance]" BRIX_NL "[relaySt]",
    TestCommandFrame,
    QXTL_TID_OPEN_DC_VOLTAGE,
    "Foreign DC Voltage Test",
    1,
    ParseVdc,
    PrintResultFields<kOpenDcResults>,
};

// With a null parser the frame writes nothing into the test's input and goes on to open the line.
// Should the test ever need a word, it takes a parser here and a higher minimum if the word is
// required.
extern const BrixCommand kRohCommand = {
    "roh",
    kTestOptions,
    "extn",
    TestCommandFrame,
    QXTL_TID_ROH,
    "Receiver Off-Hook Test",
    1,
    nullptr,
    PrintResultFields<kRohResults>,
};

}  // namespace brixcli
