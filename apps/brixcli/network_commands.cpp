// The resistance network commands: res4, res5, res6, res6vin, resctl and
// reshi. Each row names its test, its title, the parser of its words into
// the test's input record and its result printer; res6vin and reshi hand
// their test an earlier test's results built from words of the command
// line.
#include "brixcli.h"

namespace brixcli {
namespace {

// ---- res4 --------------------------------------------------------------------

using Four = Qxtl4ElementResistanceResultsType;
// One field a line, in the printed order:
// clang-format off
constexpr RecordField<Four> kFourResults[] = {
    field::Resistance("rtg", &Four::rtg),
    field::Resistance("rrg", &Four::rrg),
    field::Resistance("rtr", &Four::rtr),
    field::Resistance("rrt", &Four::rrt),
    field::Voltage("vTip", &Four::vTip, "V"),
    field::Voltage("vRing", &Four::vRing, "V"),
    field::Current("iTip", &Four::iTip),
    field::Current("iRing", &Four::iRing),
    field::Current("iDiff", &Four::iDiff),
    field::Flag("rGndReportedOnR", &Four::rGndReportedOnR),
    field::Flag("invalidVoltageRange", &Four::invalidVoltageRange),
    field::Flag("thermalFaultDetected", &Four::thermalFaultDetected),
};
// clang-format on

// ---- res5 and res6 -------------------------------------------------------------

// Both take the impedance and the foreign DC voltage test, normal and
// accurate by default, under the labels of their synopses.
template <const char *kImpedance, const char *kForeignDc>
bool ParseFiveSix(int argc, char *argv[], const CliCmdRow *) {
    // res6 fills this five-element input record too, because both commands instantiate this one
    // template; a change to the record's fields or to the defaults below reaches both tests.
    auto &in = InputAs<QxtlFiveElementResInputType>();
    // Both defaults are stored before any word is looked at, so an omitted word leaves a defined
    // value in the record.
    in.impedance = 0;
    in.foreignDcVtest = QXTL_FOREIGN_DC_ACC;
    // argc counts the command name and extn, so the optional words start at argv[2]. With "res5 1
    // HIGHZ", argc is 3: the impedance is looked up, argc <= 3 then skips argv[3], and the foreign
    // DC test stays QXTL_FOREIGN_DC_ACC. The argc checks have to come first in each pair, since
    // they keep a word that was not given from being read.
    return (argc <= 2 || Keyword(LtestGainModeLut, argv[2], kImpedance, &in.impedance)) &&
           (argc <= 3 || Keyword(LtestUseFrgnDcLut, argv[3], kForeignDc, &in.foreignDcVtest));
}
// The labels are named arrays because a string literal cannot be a template argument. They repeat
// the bracketed parts of the res5 synopsis, so the two should be changed together.
constexpr char kFiveImpedance[] = "NORMALZ|HIGHZ", kFiveForeignDc[] = "ACC|FAST";
// The res6 labels follow its own synopsis in the same way; apart from the labels the two
// instantiations parse alike.
constexpr char kSixImpedance[] = "impedance", kSixForeignDc[] = "foreignDcVtest";

using Five = QxtlFiveElementResResultsType;
// clang-format off
constexpr RecordField<Five> kFiveResults[] = {
    field::Resistance("rtGnd", &Five::rtGnd),
    field::Resistance("rtBat", &Five::rtBat),
    field::Resistance("rrGnd", &Five::rrGnd),
    field::Resistance("rrBat", &Five::rrBat),
    field::Resistance("rtr", &Five::rtr),
    field::Flag("rGndReportedOnR", &Five::rGndReportedOnR),
    field::Flag("thermalFaultDetected", &Five::thermalFaultDetected),
};
// clang-format on

using Six = QxtlSixElementResResultsType;
// clang-format off
constexpr RecordField<Six> kSixResults[] = {
    field::Resistance("rtGnd", &Six::rtGnd),
    field::Resistance("rrGnd", &Six::rrGnd),
    field::Resistance("rtr", &Six::rtr),
    field::Resistance("rrt", &Six::rrt),
    field::Resistance("rtBat", &Six::rtBat),
    field::Resistance("rrBat", &Six::rrBat),
    field::Flag("rGndReportedOnR", &Six::rGndReportedOnR),
    field::Flag("thermalFaultDetected", &Six::thermalFaultDetected),
};
// clang-format on

// ---- res6vin -------------------------------------------------------------------

// The caller's open-circuit voltages, when given, as the results of the
// open-circuit DC voltage test; both or none.
bool ParseSixVin(int argc, char *argv[], const CliCmdRow *) {
    // Three required keywords come first, then an optional pair of voltages. pVoltageResults is
    // set only once both voltages have been accepted, so the test is not handed a half-filled
    // record.
    auto &in = InputAs<QxtlSixElementResVinInputType>();
    if (!Keyword(LtestGainModeLut, argv[2], "impedance", &in.impedance) ||
        !Keyword(LtestUseFrgnDcLut, argv[3], "foreignDcVtest", &in.foreignDcVtest) ||
        !Keyword(BrixReverseLut, argv[4], "reverse", &in.reverse))
        return false;
    // The name, extn and three keywords make argc 5: no voltages were given, and this parser
    // leaves pVoltageResults as it found it.
    if (argc <= 5) return true;
    // The record is requested under the id of the open-circuit DC voltage test, whose result type
    // it has; type and id must stay a matching pair.
    auto &v = EarlierResults<QxtlOpenDcVoltageTestResultsType>(QXTL_TID_OPEN_DC_VOLTAGE);
    if (!VoltageWord("vTip", argv[5], &v.vTip)) return false;
    // With argc 6 there is a vTip but no argv[6], so this check must come before vRing is read. It
    // follows the parsing of vTip, so the message below appears only for a vTip that was itself
    // accepted.
    if (argc <= 6) {
        CliAddError(&gOut,
                    "Error: if vTip (%s) is provided, then a valid vRing must also be provided.",
                    argv[5]);
        return false;
    }
    if (!VoltageWord("vRing", argv[6], &v.vRing)) return false;
    // The test gets the address of the shared gEarlierResults, not of a local copy, so its
    // contents must stay unchanged until the test has read them.
    in.pVoltageResults = &gEarlierResults;
    return true;
}

using SixVin = QxtlSixElementResVinResultsType;
// clang-format off
constexpr RecordField<SixVin> kSixVinResults[] = {
    field::Resistance("rtGnd", &SixVin::rtGnd),
    field::Resistance("rrGnd", &SixVin::rrGnd),
    field::Resistance("rtBat", &SixVin::rtBat),
    field::Resistance("rrBat", &SixVin::rrBat),
    field::Resistance("rtr", &SixVin::rtr),
    field::Resistance("rrt", &SixVin::rrt),
    field::Flag("rGndReportedOnR", &SixVin::rGndReportedOnR),
    field::Flag("thermalFaultDetected", &SixVin::thermalFaultDetected),
};
// clang-format on

// ---- resctl --------------------------------------------------------------------

bool ParseResCtl(int, char *argv[], const CliCmdRow *) {
    // The && chain stops at the first word refused, so on a false return the record may be partly
    // filled and must not be used.
    auto &in = InputAs<Qxtl4ElementResCtlInputType>();
    return Number("vDiffMax", argv[2], &in.vDiffMax) &&
           Keyword(BrixSenseVLut, argv[3], "senseV", &in.senseV);
}

using Ctl = Qxtl4ElementResCtlResultsType;
// clang-format off
constexpr RecordField<Ctl> kCtlResults[] = {
    field::Resistance("rtg", &Ctl::rtg),
    field::Resistance("rrg", &Ctl::rrg),
    field::Resistance("rtr", &Ctl::rtr),
    field::Resistance("rrt", &Ctl::rrt),
    field::Flag("rGndReportedOnR", &Ctl::rGndReportedOnR),
    field::Voltage("vTip", &Ctl::vTip, "V"),
    field::Voltage("vRing", &Ctl::vRing, "V"),
    field::Current("iTip", &Ctl::iTip),
    field::Current("iRing", &Ctl::iRing),
    field::Current("iDiff", &Ctl::iDiff),
    field::Current("iFwd", &Ctl::iFwd),
    field::Current("iRev", &Ctl::iRev),
    field::Voltage("vTcm", &Ctl::vTcm, "V"),
    field::Voltage("vRcm", &Ctl::vRcm, "V"),
    field::Voltage("vTRfwd", &Ctl::vTRfwd, "V"),
    field::Voltage("vTRrev", &Ctl::vTRrev, "V"),
    field::Flag("invalidVoltageRange", &Ctl::invalidVoltageRange),
    field::Flag("thermalFaultDetected", &Ctl::thermalFaultDetected),
};
// clang-format on

// ---- reshi ---------------------------------------------------------------------

// The leads' resistances to ground, always, as the results of test 300.
bool ParseResHigh(int, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlLoopResHighInputType>();
    // The type and id are those of the resctl test, so reshi's words stand in for results of that
    // command. Only rtg and rrg are written here; the other fields stay as EarlierResults leaves
    // them.
    auto &four = EarlierResults<Qxtl4ElementResCtlResultsType>(QXTL_TID_4ELE_RES_CTL);
    // Words are taken in synopsis order, and the first one refused ends the parse before
    // p4ElementResults is set.
    if (!Number("zenerV", argv[2], &in.zenerV) || !Number("vDiffMax", argv[3], &in.vDiffMax) ||
        !Keyword(BrixSenseVLut, argv[4], "senseV", &in.senseV) ||
        !ResistanceWord("rtg", argv[5], &four.rtg) || !ResistanceWord("rrg", argv[6], &four.rrg))
        return false;
    // Unlike res6vin, this pointer is set on every successful parse, because both resistances are
    // required words.
    in.p4ElementResults = &gEarlierResults;
    return true;
}

using High = QxtlLoopResHighResultsType;
// clang-format off
constexpr RecordField<High> kHighResults[] = {
    field::Resistance("rtr_high", &High::rtr_high),
    field::Resistance("rrt_high", &High::rrt_high),
    field::Voltage("vDelta", &High::vDelta, "Volts"),
    field::Flag("faultDetected", &High::faultDetected),
    field::Flag("invalidVoltageRange", &High::invalidVoltageRange),
    field::Flag("thermalFaultDetected", &High::thermalFaultDetected),
};
// clang-format on

}  // namespace

// The rows are const, which alone would give them internal linkage; extern lets other source files
// refer to them. res4 takes nothing but extn, so it has no parser.
extern const BrixCommand kRes4Command = {
    "res4",
    kTestOptions,
    "extn",
    TestCommandFrame,
    QXTL_TID_4ELE_RES,
    "Four-Element Insulation Resistance Test",
    1,
    nullptr,
    PrintResultFields<kFourResults>,
};

// The 1 covers extn alone, as both bracketed words are optional; ParseFiveSix therefore checks
// argc before it reads either of them.
extern const BrixCommand kRes5Command = {
    "res5",
    kTestOptions,
    "extn [NORMALZ|HIGHZ] [ACC|FAST]",
    TestCommandFrame,
    QXTL_TID_5ELE_RES,
    "Five-Element Insulation Resistance Test",
    1,
    ParseFiveSix<kFiveImpedance, kFiveForeignDc>,
    PrintResultFields<kFiveResults>,
};

extern const BrixCommand kRes6Command = {
    "res6",
    kTestOptions,
    "extn [impedance] [foreignDcVtest]",
    TestCommandFrame,
    QXTL_TID_6ELE_RES,
    "Six-Element Insulation Resistance Test (Legacy)",
    1,
    ParseFiveSix<kSixImpedance, kSixForeignDc>,
    PrintResultFields<kSixResults>,
};

// The 4 covers extn and the three keywords. A lone vTip satisfies that count, so the rule that the
// voltages come as a pair is enforced in ParseSixVin.
extern const BrixCommand kRes6VinCommand = {
    "res6vin",
    kTestOptions,
    "extn impedance foreignDcVtest reverse [vTip vRing]",
    TestCommandFrame,
    QXTL_TID_6ELE_RES_VIN,
    "Six-Element Insulation Resistance with Voltage Input",
    4,
    ParseSixVin,
    PrintResultFields<kSixVinResults>,
};

// This test's id and result type are also what ParseResHigh uses for its earlier results, so
// changing either affects reshi as well.
extern const BrixCommand kResCtlCommand = {
    "resctl",
    kTestOptions,
    "extn vDiffMax senseV",
    TestCommandFrame,
    QXTL_TID_4ELE_RES_CTL,
    "Four-Element Insulation Resistance Test with a Controlled Metallic Voltage",
    2,
    ParseResCtl,
    PrintResultFields<kCtlResults>,
};

// The 6 covers every word of the synopsis. ParseResHigh relies on it: it reads up to argv[6]
// without looking at argc, so a word made optional here needs a check there.
extern const BrixCommand kResHighCommand = {
    "reshi",
    kTestOptions,
    "extn zenerV vDiffMax senseV rtg rrg",
    TestCommandFrame,
    QXTL_TID_LOOP_RES_HIGH,
    "Loop Resistance Test with High Metallic Voltage",
    6,
    ParseResHigh,
    PrintResultFields<kHighResults>,
};

}  // namespace brixcli
