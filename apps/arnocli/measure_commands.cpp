// The commands of the metallic and tone measurements: three- and
// five-element resistance, three-element capacitance, DC loop resistance,
// receiver off hook, loop and battery conditions, foreign DC and AC voltage
// and AC current, ringer equivalence, arbitrary single tone.
#include <stdio.h>

#include "arnocli.h"

namespace arnocli {
namespace {

// Word tables of these commands.
const LutRow ArnoDcLoopResModeLut[] = {{"off", 1}, {"cal", 0}, {nullptr, 0}};
// The lookup also accepts a unique ending, and "activedr" is itself the ending of "noactivedr". A
// shortened form such as "ivedr" fits both rows and so is not unique; a new row should be checked
// for the same overlap.
const LutRow ArnoOpenDcModeLut[] = {
    {"woautodis", 3}, {"indisc", 0}, {"activedr", 1}, {"noactivedr", 2}, {nullptr, 0}};
const LutRow ArnoRenTypeLut[] = {{"reg", 0}, {"ele", 1}, {nullptr, 0}};

// ---- res ------------------------------------------------------------------

bool ParseRes(int argc, char *argv[], const CliCmdRow *) {
    // The input area is one union shared by the tests, so each field is given its default before
    // any word is read. The words are positional: "res 1234 HIGHZ" has argc 3 and leaves frgnVi at
    // 0, and setting frgnVi means typing the gain mode too.
    auto &in = InputAs<QxtlArno3ElementResistanceInputType>();
    in.gainMode = 0;
    in.frgnVi = 0;
    if (argc > 2 && !Keyword(LtestGainModeLut, argv[2], "NORMALZ|HIGHZ", &in.gainMode))
        return false;
    if (argc > 3 && !Keyword(LtestFrgnViLut, argv[3], "FRGNVI|NOFRGNVI", &in.frgnVi)) return false;
    return true;
}

using Res = QxtlArno3ElementResistanceResultsType;
// One field a line, in the printed order:
// clang-format off
constexpr RecordField<Res> kResResults[] = {
    field::Resistance("rtg", &Res::rtg),
    field::Resistance("rrg", &Res::rrg),
    field::Resistance("rtr", &Res::rtr),
    field::Resistance("rGnd", &Res::rGnd),
    field::Voltage("vTip", &Res::vTip, "V"),
    field::Voltage("vRing", &Res::vRing, "V"),
    field::Current("iTip", &Res::iTip),
    field::Current("iRing", &Res::iRing),
};
// clang-format on

// ---- res5 -----------------------------------------------------------------

bool ParseRes5(int argc, char *argv[], const CliCmdRow *) {
    // Same shape as ParseRes, but the second field starts at 1 here and not at 0, so the two
    // parsers cannot share their defaults.
    auto &in = InputAs<QxtlArnoFiveElementResistanceInputType>();
    in.gainMode = 0;
    in.useFrgnDc = 1;
    if (argc > 2 && !Keyword(LtestGainModeLut, argv[2], "NORMALZ|HIGHZ", &in.gainMode))
        return false;
    return argc <= 3 || Keyword(LtestUseFrgnDcLut, argv[3], "ACC|FAST", &in.useFrgnDc);
}

using Res5 = QxtlArnoFiveElementResistanceResultsType;
// clang-format off
constexpr RecordField<Res5> kRes5Results[] = {
    field::Resistance("rtGnd", &Res5::rtGnd),
    field::Resistance("rtBat", &Res5::rtBat),
    field::Resistance("rrGnd", &Res5::rrGnd),
    field::Resistance("rrBat", &Res5::rrBat),
    field::Resistance("rtr", &Res5::rtr),
};
// clang-format on

// ---- cap ------------------------------------------------------------------

// The resistances typed on the command line, as the results of the
// three-element resistance test that the input points to: a whole results
// record, outliving the parser.
ArnoTestResults gTypedResistances;

// Accepts either the voltage alone or the voltage with all three resistances. vDiffMax has no
// default, which is why the row asks for two words and argv[2] can be read unchecked.
bool ParseCap(int argc, char *argv[], const CliCmdRow *row) {
    auto &in = InputAs<QxtlArno3ElementCapacitanceInputType>();
    in.resistances = nullptr;
    if (!Number("vDiffMax", argv[2], &in.vDiffMax)) return false;
    // With no resistances typed the pointer stays null, which tells the test that no earlier
    // results are given.
    if (argc == 3) return true;
    // An argc of 4 or 5 means one or two resistances, an incomplete set. The full form, "cap extn
    // vDiffMax rtr rrg rtg", has argc 6.
    if (argc < 6) {
        CliCmdUsage(row);
        return false;
    }
    // Fills the record from argv[3], argv[4] and argv[5]. The input points to it only after all
    // three words were accepted, so a half-filled record is not handed on.
    if (!ResistanceResultsWords(argv, 3, &gTypedResistances)) return false;
    in.resistances = &gTypedResistances;
    return true;
}

using Cap = QxtlArno3ElementCapacitanceResultsType;
// clang-format off
constexpr RecordField<Cap> kCapResults[] = {
    field::Capacitance("ctg", &Cap::ctg),
    field::Capacitance("crg", &Cap::crg),
    field::Capacitance("ctr", &Cap::ctr),
    field::Resistance("ztg", &Cap::ztg),
    field::Resistance("zrg", &Cap::zrg),
    field::Resistance("ztr", &Cap::ztr),
    field::Flag("degradedAccuracy", &Cap::degradedAccuracy),
    field::Voltage("vtgAc", &Cap::vtgAc, "Vrms"),
    field::Voltage("vrgAc", &Cap::vrgAc, "Vrms"),
};
// clang-format on

// ---- dcr ------------------------------------------------------------------

bool ParseDcr(int argc, char *argv[], const CliCmdRow *) {
    // Both fields get their defaults first, so "dcr 1234" runs with iTest 0.012 and the OFF_COMP
    // mode.
    auto &in = InputAs<QxtlArnoDcLoopResInputType>();
    in.mode = QXTL_DC_LOOP_RES_OFF_COMP;
    in.iTest = 0.012f;
    // DEFAULT holds the place of iTest so that a mode can follow: "dcr 1234 DEFAULT CAL" keeps
    // 0.012 and stores mode 0.
    if (argc > 2 && !DefaultWord(argv[2])) {
        if (!Number("iTest", argv[2], &in.iTest)) return false;
        // The check is made on the stored float and not on the typed text. A word such as 1e-50 is
        // not zero as typed but becomes 0 in single precision, and it is refused as well. Negative
        // values pass.
        if (in.iTest == 0.0f) {
            fprintf(stderr, "iTest must not be 0\n");
            return false;
        }
    }
    return argc <= 3 || Keyword(ArnoDcLoopResModeLut, argv[3], "OFF|CAL", &in.mode);
}

using Dcr = QxtlArnoDcLoopResResultsType;
// clang-format off
constexpr RecordField<Dcr> kDcrResults[] = {
    field::Resistance("rLoop", &Dcr::rLoop),
    field::Current("iLg", &Dcr::iLg),
    field::Current("iLg2", &Dcr::iLg2),
    field::Flag("voltageSaturation", &Dcr::voltageSaturation),
    field::Flag("degradedByCmc", &Dcr::degradedByCmc),
};
// clang-format on

// ---- roh ------------------------------------------------------------------

using Roh = QxtlArnoReceiverOffHookResultsType;
constexpr RecordField<Roh> kRohResults[] = {
    field::Flag("receiverOffHook", &Roh::receiverOffHook),
    field::Flag("rLoopOutOfRange", &Roh::rLoopOutOfRange),
};

// ---- loopbat --------------------------------------------------------------

using LoopBat = QxtlArnoRdLoopAndBatCondResultsType;
// clang-format off
constexpr RecordField<LoopBat> kLoopBatResults[] = {
    field::Resistance("rloop", &LoopBat::rloop),
    field::Current("ilg", &LoopBat::ilg),
    field::Current("imt", &LoopBat::imt),
    field::Voltage("vsab", &LoopBat::vsab, "V"),
    field::Voltage("vbh", &LoopBat::vbh, "V"),
    field::Voltage("vbl", &LoopBat::vbl, "V"),
    field::Voltage("vbp", &LoopBat::vbp, "V"),
    field::Current("mspl", &LoopBat::mspl),
};
// clang-format on

// ---- vdc ------------------------------------------------------------------

bool ParseVdc(int argc, char *argv[], const CliCmdRow *) {
    // Three optional words in fixed positions. "vdc 1234 INDISC 0.2" has argc 4: mode becomes 0,
    // tolerance 0.2, and the relay state stays QX_RELAY_NORMAL.
    auto &in = InputAs<QxtlArnoOpenDcVoltageTestInputType>();
    in.mode = QXTL_OPEN_DC_WO_AUTO_DISCONNECT;
    in.tolerance = 0.1f;
    in.relaySt = QX_RELAY_NORMAL;
    if (argc > 2 &&
        !Keyword(ArnoOpenDcModeLut, argv[2], "WOAUTODIS|INDISC|ACTIVEDR|NOACTIVEDR", &in.mode))
        return false;
    // DEFAULT is not accepted in this position, so whoever wants to give relaySt has to type a
    // tolerance, 0.1 for the usual one. No limits are passed, so the whole float range is allowed.
    if (argc > 3 && !Number("tolerance", argv[3], &in.tolerance)) return false;
    return argc <= 4 || Keyword(QxRelayControlTypeLut, argv[4], "relaySt", &in.relaySt);
}

// The record's leading flag is not printed.
using Vdc = QxtlArnoOpenDcVoltageTestResultsType;
constexpr RecordField<Vdc> kVdcResults[] = {
    field::Voltage("vTip", &Vdc::vTip, "V"),
    field::Voltage("vRing", &Vdc::vRing, "V"),
    field::Voltage("vDiff", &Vdc::vDiff, "V"),
};

// ---- vac, fiac ------------------------------------------------------------

bool ParseVac(int argc, char *argv[], const CliCmdRow *) {
    // The relay state is the one input. It uses the same word table and default as vdc, but stands
    // directly after the extension.
    auto &in = InputAs<QxtlArnoOpenAcVoltageTestInputType>();
    in.relaySt = QX_RELAY_NORMAL;
    return argc <= 2 || Keyword(QxRelayControlTypeLut, argv[2], "relaySt", &in.relaySt);
}

using Vac = QxtlArnoOpenAcVoltageTestResultsType;
// The field names match those of vdc; only the unit, Vrms against V, tells the two printed results
// apart.
constexpr RecordField<Vac> kVacResults[] = {
    field::Voltage("vTip", &Vac::vTip, "Vrms"),
    field::Voltage("vRing", &Vac::vRing, "Vrms"),
    field::Voltage("vDiff", &Vac::vDiff, "Vrms"),
};

using Fiac = QxtlArnoForeignAcCurrentResultsType;
constexpr RecordField<Fiac> kFiacResults[] = {
    field::Current("iTip", &Fiac::iTip),
    field::Current("iRing", &Fiac::iRing),
};

// ---- ren ------------------------------------------------------------------

bool ParseRen(int argc, char *argv[], const CliCmdRow *) {
    // The type is mandatory and the row's count of two guarantees argv[2]. The voltage is written
    // first, so "ren 1234 REG" stores mode 0 and leaves vTest at 12.
    auto &in = InputAs<QxtlArnoRenInputType>();
    in.vTest = 12.0f;
    if (!Keyword(ArnoRenTypeLut, argv[2], "REG|ELE", &in.mode)) return false;
    // A missing word or DEFAULT keeps 12; the number parser is reached only for another word, and
    // a refused number makes the whole parse fail.
    return argc <= 3 || DefaultWord(argv[3]) || Number("vTest", argv[3], &in.vTest);
}

// Written out by hand because ren is a plain ratio with no unit that can still hold the
// open-circuit marker, a case the resistance and capacitance printers handle only for their own
// quantities.
void PrintRen() {
    const auto &r = ResultsAs<QxtlArnoRenResultsType>();
    // The marker is a fixed value stored as it is and not a computed one, so an exact comparison
    // finds it. Without this branch it would be printed as if it were a measured number.
    if (r.ren == QXTL_OPEN_CIRCUIT)
        CliXAddNameValueData(&gOut, "ren", "%s", "QXTL_OPEN_CIRCUIT");
    else
        CliXAddNameValueData(&gOut, "ren", "%f", static_cast<double>(r.ren));
    PrintResistance("measuredZload", r.measuredZload);
    PrintCapacitance("measuredCap", r.measuredCap);
    PrintLutValue("degradedByCmc", QxBooleanTypeLut, r.degradedByCmc);
}

// ---- arbtone --------------------------------------------------------------

bool ParseArbTone(int argc, char *argv[], const CliCmdRow *) {
    // Both pointers are cleared first because AcProfileWords leaves a field alone when its word is
    // not given; otherwise they would keep whatever the area held.
    auto &in = InputAs<QxtlArnoArbToneTestInputType>();
    in.AcProfTest = nullptr;
    in.AcProfAfter = nullptr;
    // NULL stands for a threshold of -120. The word cannot simply be left out, since the profiles
    // are read from argv[3] on, and it is tested first because the number parser would refuse it.
    if (NullWord(argv[2]))
        in.threshold = -120.0f;
    else if (!Number("threshold", argv[2], &in.threshold))
        return false;
    return AcProfileWords(argc, argv, 3, &in.AcProfTest, &in.AcProfAfter);
}

// A field table row names a direct member of the results record, while freq and level sit inside
// its tone member, so they are printed here.
void PrintArbTone() {
    const auto &r = ResultsAs<QxtlArnoArbToneTestResultsType>();
    CliXAddNameValueData(&gOut, "tone.freq", "%f (Hz)", static_cast<double>(r.tone.freq));
    CliXAddNameValueData(&gOut, "tone.level", "%f (dBm0)", static_cast<double>(r.tone.level));
}

}  // namespace

// The word count of 1 is the extension alone; the parser treats the other words as optional.
// extern gives the const object external linkage, so the command table can refer to it, and the
// initialisers must keep the member order of ArnoCommand.
extern const ArnoCommand kResCommand = {
    "res",
    kTestOptions,
    "extn [NORMALZ|HIGHZ] [NOFRGNVI|FRGNVI]",
    TestCommandFrame,
    QXTL_ARNO_TID_3ELE_RES,
    "Three-Element Insulation Resistance Test",
    1,
    ParseRes,
    PrintResultFields<kResResults>,
};

extern const ArnoCommand kRes5Command = {
    "res5",
    kTestOptions,
    "extn [NORMALZ|HIGHZ] [ACC|FAST]",
    TestCommandFrame,
    QXTL_ARNO_TID_5ELE_RES,
    "Five-Element Insulation Resistance Test",
    1,
    ParseRes5,
    PrintResultFields<kRes5Results>,
};

// The count of 2 covers the extension and vDiffMax. Whether the resistances are complete is
// decided in ParseCap, because the row can state only a minimum.
extern const ArnoCommand kCapCommand = {
    "cap",
    kTestOptions,
    "extn vDiffMax [rtr|OPEN rrg|OPEN rtg|OPEN]",
    TestCommandFrame,
    QXTL_ARNO_TID_3ELE_CAP,
    "Three-Element Capacitance Test",
    2,
    ParseCap,
    PrintResultFields<kCapResults>,
};

extern const ArnoCommand kDcrCommand = {
    "dcr",
    kTestOptions,
    "extn [iTest|DEFAULT] [OFF|CAL]",
    TestCommandFrame,
    QXTL_ARNO_TID_DC_LOOP_RES,
    "DC Loop Resistance Test",
    1,
    ParseDcr,
    PrintResultFields<kDcrResults>,
};

// With a null parser the frame goes straight from the word count to opening the line, and nothing
// is written to the input area.
extern const ArnoCommand kRohCommand = {
    "roh",
    kTestOptions,
    "extn",
    TestCommandFrame,
    QXTL_ARNO_TID_ROH,
    "Receiver Off-Hook Test",
    1,
    nullptr,
    PrintResultFields<kRohResults>,
};

extern const ArnoCommand kLoopBatCommand = {
    "loopbat",
    kTestOptions,
    "extn",
    TestCommandFrame,
    QXTL_ARNO_TID_RD_LOOP_BAT_COND_TEST,
    "Read Loop and Battery Conditions",
    1,
    nullptr,
    PrintResultFields<kLoopBatResults>,
};

extern const ArnoCommand kVacCommand = {
    "vac",
    kTestOptions,
    "extn [relaySt]",
    TestCommandFrame,
    QXTL_ARNO_TID_OPEN_AC_VOLTAGE,
    "Foreign AC Voltage Test",
    1,
    ParseVac,
    PrintResultFields<kVacResults>,
};

extern const ArnoCommand kFiacCommand = {
    "fiac",
    kTestOptions,
    "extn",
    TestCommandFrame,
    QXTL_ARNO_TID_FOREIGN_AC_CURRENT,
    "Foreign AC Currents Test",
    1,
    nullptr,
    PrintResultFields<kFiacResults>,
};

// ARNO_NL is a string literal, so the compiler joins the three pieces into one synopsis; no commas
// may come between them, or the later initialisers would shift.
extern const ArnoCommand kVdcCommand = {
    "vdc",
    kTestOptions,
    "extn [WOAUTODIS|INDISC|ACTIVEDR|NOACTIVEDR] [tolerance]" ARNO_NL "[relaySt]",
    TestCommandFrame,
    QXTL_ARNO_TID_OPEN_DC_VOLTAGE,
    "Foreign DC Voltage Test",
    1,
    ParseVdc,
    PrintResultFields<kVdcResults>,
};

// REG or ELE is required, hence 2; only the voltage may be left out.
extern const ArnoCommand kRenCommand = {
    "ren",
    kTestOptions,
    "extn REG|ELE [vTest|DEFAULT]",
    TestCommandFrame,
    QXTL_ARNO_TID_REN,
    "Ringer Equivalency Number Test",
    2,
    ParseRen,
    PrintRen,
};

// The options with -f are used because AcProfTest and AcProfAfter are device profiles. The
// threshold word is required even when it is NULL, so the count is 2.
extern const ArnoCommand kArbToneCommand = {
    "arbtone",
    kTestOptionsWithProfiles,
    "extn threshold|NULL [AcProfTest] [AcProfAfter]",
    TestCommandFrame,
    QXTL_ARNO_TID_ARB_TONE,
    "Arbitrary Single Tone Measurement Test",
    2,
    ParseArbTone,
    PrintArbTone,
};

}  // namespace arnocli
