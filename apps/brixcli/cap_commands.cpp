// The capacitance and susceptance commands: cap, capctl, capg and
// suscept. The capacitance tests can be given the line's resistances from
// an earlier measurement: the handler builds the three-element (test 5) or
// four-element (test 100) results from resistance words of the command
// line.
#include <stdio.h>

#include "brixcli.h"

namespace brixcli {
namespace {

// Word tables of these commands alone.
const LutRow BrixPhaseLut[] = {{"phase", 1}, {"nophase", 0}, {nullptr, 0}};
// Each value has a library name and a short word, so normalz and QXTL_GAIN_MODE_NORM both store 0.
// The row with the null text ends the table and has to stay last.
const LutRow BrixGainModeLut[] = {{"QXTL_GAIN_MODE_NORM", 0},
                                  {"QXTL_GAIN_MODE_HIGH", 1},
                                  {"normalz", 0},
                                  {"highz", 1},
                                  {nullptr, 0}};

// A word that failed after the parser's message: the row's usage too.
bool WithUsage(const CliCmdRow *row) {
    // The result of CliCmdUsage is dropped and false returned, so that a parser can print the
    // usage and refuse in one return statement. RunTestCommand turns the false into -1 before any
    // test is run.
    CliCmdUsage(row);
    return false;
}

// The marker is recognised by its bit pattern and not by its numeric value: a float comparison
// would never match if the pattern were a NaN. The memcpy reads the bits without breaking the
// aliasing rules. ParseCapGen adds up the results, each bool counting as 0 or 1.
bool IsNotMeasured(float r) {
    uint32_t bits;
    memcpy(&bits, &r, sizeof bits);
    return bits == QXTL_NOT_MEASURED_BITS;
}

// The three resistances that the commands take in the order rtr, rrg,
// rtg, into a three-element record.
Qxtl3ElementResistanceResultsType &ThreeElementRecord(float rtr, float rrg, float rtg) {
    // The record lies in the shared gEarlierResults and not in a local, because the parsers give
    // the test a pointer to it, which must still be valid when RunLineTest runs after the parser
    // has returned. Only three members are written here; ParseCapGen adds rGnd through the
    // returned reference. The parameters are all floats, so swapped arguments would compile
    // unnoticed.
    auto &r = EarlierResults<Qxtl3ElementResistanceResultsType>(QXTL_TID_3ELE_RES);
    r.rtg = rtg, r.rrg = rrg, r.rtr = rtr;
    return r;
}

// Fills the same storage as ThreeElementRecord, under the id of the four-element test, so a parser
// must call one or the other for a run and not both.
Qxtl4ElementResistanceResultsType &FourElementRecord(float rtr, float rrg, float rtg, float rrt) {
    auto &r = EarlierResults<Qxtl4ElementResistanceResultsType>(QXTL_TID_4ELE_RES);
    r.rtg = rtg, r.rrg = rrg, r.rtr = rtr, r.rrt = rrt;
    return r;
}

// ---- cap -----------------------------------------------------------------------

// vDiffMax, and the three resistances or none.
bool ParseCap(int argc, char *argv[], const CliCmdRow *row) {
    // The row's minimum of two words guarantees argv[2], so it is read without a check of argc.
    auto &in = InputAs<Qxtl3ElementCapacitanceInputType>();
    if (!Number("vDiffMax", argv[2], &in.vDiffMax)) return false;
    if (argc <= 3) return true;
    // With extn in argv[1] and vDiffMax in argv[2], argc is 3 without resistances and 6 with all
    // three. An argc of 4 or 5 means an incomplete set and is refused.
    if (argc < 6) return WithUsage(row);
    float rtr, rrg, rtg;
    if (!ResistanceWord("rtr", argv[3], &rtr) || !ResistanceWord("rrg", argv[4], &rrg) ||
        !ResistanceWord("rtg", argv[5], &rtg))
        return false;
    ThreeElementRecord(rtr, rrg, rtg);
    // Set only once all three words have been read and stored, so the input never points to a
    // partly filled record.
    in.pResistanceResults = &gEarlierResults;
    return true;
}

using Cap = Qxtl3ElementCapacitanceResultsType;
// One field a line, in the printed order:
// clang-format off
constexpr RecordField<Cap> kCapResults[] = {
    field::Flag("degradedAccuracy", &Cap::degradedAccuracy),
    field::Capacitance("ctg", &Cap::ctg),
    field::Capacitance("crg", &Cap::crg),
    field::Capacitance("ctr", &Cap::ctr),
    field::Resistance("ztg", &Cap::ztg),
    field::Resistance("zrg", &Cap::zrg),
    field::Resistance("ztr", &Cap::ztr),
    field::Voltage("vtgAc", &Cap::vtgAc, "Vrms"),
    field::Voltage("vrgAc", &Cap::vrgAc, "Vrms"),
    field::Flag("thermalFaultDetected", &Cap::thermalFaultDetected),
};
// clang-format on

// ---- capctl --------------------------------------------------------------------

// The resistances come in the order rtr, rrg, rtg, all three or none,
// and rrt exactly when reverse is asked for.
bool ParseCapCtl(int argc, char *argv[], const CliCmdRow *row) {
    // The row's minimum of six words guarantees argv[2] to argv[6]; from argv[7] on, the code
    // below has to check argc itself.
    auto &in = InputAs<Qxtl3ElementCapCtlInputType>();
    if (!Number("vDiffMax", argv[2], &in.vDiffMax) || !Number("freq", argv[3], &in.freq) ||
        !Keyword(BrixReverseLut, argv[4], "reverse", &in.reverse))
        return false;
    if (!Keyword(BrixSenseVLut, argv[5], "senseV", &in.senseV) ||
        !Keyword(BrixPhaseLut, argv[6], "usePhase", &in.usePhase))
        return WithUsage(row);
    // With no resistances the record pointer is not set here, and the checks that tie rrt to
    // reverse are not reached, so reverse on its own is accepted.
    if (argc <= 7) return true;
    if (argc < 10) return WithUsage(row);
    float rtr, rrg, rtg, rrt;
    if (!ResistanceWord("rtr", argv[7], &rtr, true) ||
        !ResistanceWord("rrg", argv[8], &rrg, true) || !ResistanceWord("rtg", argv[9], &rtg, true))
        return WithUsage(row);
    // Here argc is 10 when argv[9], rtg, is the last word, and 11 or more when rrt follows. The
    // count and the reverse keyword must agree: three values with noreverse make a three-element
    // record, four with reverse make a four-element one.
    if (argc <= 10) {
        if (in.reverse == 1) {
            fprintf(stderr, "    Error: if REVERSE is specified, then rrt must be provided.\n");
            return false;
        }
        ThreeElementRecord(rtr, rrg, rtg);
    } else {
        if (in.reverse == 0) {
            fprintf(stderr,
                    "    Error: if NOREVERSE is specified, then rrt (%s) cannot be provided.\n",
                    argv[10]);
            return false;
        }
        // rrt gets its value only in this branch; the other one neither sets nor uses it.
        if (!ResistanceWord("rrt", argv[10], &rrt, true)) return WithUsage(row);
        FourElementRecord(rtr, rrg, rtg, rrt);
    }
    in.pResistanceResults = &gEarlierResults;
    return true;
}

using Ctl = Qxtl3ElementCapCtlResultsType;
// clang-format off
constexpr RecordField<Ctl> kCapCtlResults[] = {
    field::Capacitance("ctg", &Ctl::ctg),
    field::Capacitance("crg", &Ctl::crg),
    field::Capacitance("ctr", &Ctl::ctr),
    field::Resistance("ztg", &Ctl::ztg),
    field::Resistance("zrg", &Ctl::zrg),
    field::Resistance("ztr", &Ctl::ztr),
    field::Flag("degradedAccuracy", &Ctl::degradedAccuracy),
    field::Voltage("vtgAc", &Ctl::vtgAc, "Vrms"),
    field::Voltage("vrgAc", &Ctl::vrgAc, "Vrms"),
    field::Resistance("rtg", &Ctl::rtg),
    field::Resistance("rrg", &Ctl::rrg),
    field::Resistance("rtr", &Ctl::rtr),
    field::Resistance("rrt", &Ctl::rrt),
    field::Flag("excessivelyLowResistance", &Ctl::excessivelyLowResistance),
    field::Flag("excessiveAcInduction", &Ctl::excessiveAcInduction),
    field::Flag("usedHighGain", &Ctl::usedHighGain),
    field::Frequency("freq", &Ctl::freq),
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
    field::Voltage("va_hh", &Ctl::va_hh, "V"),
    field::Voltage("vb_hh", &Ctl::vb_hh, "V"),
    field::Voltage("vab", &Ctl::vab, "V"),
    field::Flag("thermalFaultDetected", &Ctl::thermalFaultDetected),
};
// clang-format on

// ---- capg ----------------------------------------------------------------------

// All words required but rrt; the resistances rtr, rrg, rtg and rGnd in
// that order. A record with too many values not measured (rGnd counting
// twice) is not passed, and the test refuses to run without one.
bool ParseCapGen(int argc, char *argv[], const CliCmdRow *row) {
    auto &in = InputAs<Qxtl3ElementCapGenInputType>();
    if (!Number("vCm", argv[2], &in.vCm) || !Number("vDiff", argv[3], &in.vDiff) ||
        !Number("freq", argv[4], &in.freq) ||
        !Keyword(BrixGainModeLut, argv[5], "gainMode", &in.gainMode))
        return false;
    float rtr, rrg, rtg, rGnd, rrt;
    // The chain stops at the first refused word. The test of argc must stay in front of the last
    // ResistanceWord, as argv[14] is present only when rrt was given.
    if (!Number("measTime", argv[6], &in.measTime) ||
        !Number("settlingTime", argv[7], &in.settlingTime) ||
        !Keyword(BrixSenseVLut, argv[8], "senseV", &in.senseV) ||
        !Keyword(BrixPhaseLut, argv[9], "usePhase", &in.usePhase) ||
        !ResistanceWord("rtr", argv[10], &rtr, true) ||
        !ResistanceWord("rrg", argv[11], &rrg, true) ||
        !ResistanceWord("rtg", argv[12], &rtg, true) ||
        !ResistanceWord("rGnd", argv[13], &rGnd, true) ||
        (argc > 14 && !ResistanceWord("rrt", argv[14], &rrt, true)))
        return WithUsage(row);
    // Counted from the words as given, before any value is replaced below. The weights add up to
    // 5: with rGnd alone missing the count is 2, with rGnd and rrg missing it is 3.
    unsigned notMeasured =
        IsNotMeasured(rtr) + IsNotMeasured(rrg) + IsNotMeasured(rtg) + 2u * IsNotMeasured(rGnd);
    if (argc <= 14) {
        ThreeElementRecord(rtr, rrg, rtg).rGnd = rGnd;
        // A count of 2 still passes the record, 3 does not. So one or two missing values among
        // rtr, rrg and rtg are accepted, or rGnd alone, but not rGnd together with another. The
        // parser returns true in either case and leaves the refusal to the test.
        if (notMeasured <= 2) in.pResistanceResults = &gEarlierResults;
        return true;
    }
    // rrt is read only after the return above, since it has no value when argc is 14 or less.
    notMeasured += IsNotMeasured(rrt);
    auto &r = FourElementRecord(rtr, rrg, rtg, rrt);
    // Applies only when rGnd is known and both single-lead values are missing; if either rtg or
    // rrg was measured, both stay as given.
    if (!IsNotMeasured(rGnd) && IsNotMeasured(rtg) && IsNotMeasured(rrg)) {
        // Only the leads' common path to ground: twice it on each.
        r.rGndReportedOnR = 1;
        // Two equal resistances in parallel give half of one, so an rGnd of 500 ohms becomes 1000
        // on each lead, which together make 500 again. The open-circuit marker is copied as it is,
        // because doubling it could turn it into an ordinary number.
        r.rtg = r.rrg = rGnd == QXTL_OPEN_CIRCUIT ? QXTL_OPEN_CIRCUIT : rGnd + rGnd;
    }
    // The limit is one higher than for three elements because rrt is counted too. In the case
    // above, with rtr and rrt known, the count is 2 and the record is passed.
    if (notMeasured <= 3) in.pResistanceResults = &gEarlierResults;
    return true;
}

using Gen = Qxtl3ElementCapGenResultsType;
// clang-format off
constexpr RecordField<Gen> kCapGenResults[] = {
    field::Flag("degradedAccuracy", &Gen::degradedAccuracy),
    field::Flag("thermalFaultDetected", &Gen::thermalFaultDetected),
    field::Flag("excessiveAcInduction", &Gen::excessiveAcInduction),
    field::Flag("cmSaturationDetected", &Gen::cmSaturationDetected),
    field::Flag("diffSaturationDetected", &Gen::diffSaturationDetected),
    field::Flag("recommendHighGain", &Gen::recommendHighGain),
    field::Capacitance("ctg", &Gen::ctg),
    field::Capacitance("crg", &Gen::crg),
    field::Capacitance("ctr", &Gen::ctr),
    field::Resistance("ztg", &Gen::ztg),
    field::Resistance("zrg", &Gen::zrg),
    field::Resistance("ztr", &Gen::ztr),
    field::Resistance("rtg", &Gen::rtg),
    field::Resistance("rrg", &Gen::rrg),
    field::Resistance("rtr", &Gen::rtr),
    field::Voltage("vtgAc", &Gen::vtgAc, "Vrms"),
    field::Voltage("vrgAc", &Gen::vrgAc, "Vrms"),
};
// clang-format on

// ---- suscept -------------------------------------------------------------------

// 20 V common mode and 5 V metallic at 50 Hz for 80 ms by default.
bool ParseSuscept(int argc, char *argv[], const CliCmdRow *) {
    // All four defaults are stored first, and each word present then replaces its own. The words
    // are positional: "suscept 12 30" sets vCm to 30 and keeps the other three, while a new
    // measTime needs vCm, vDiff and freq in front of it.
    auto &in = InputAs<QxtlSusceptanceInputType>();
    in = {20.0f, 5.0f, 50.0f, 0.08f};
    return (argc <= 2 || Number("vCm", argv[2], &in.vCm)) &&
           (argc <= 3 || Number("vDiff", argv[3], &in.vDiff)) &&
           (argc <= 4 || Number("freq", argv[4], &in.freq)) &&
           (argc <= 5 || Number("measTime", argv[5], &in.measTime));
}

using Sus = QxtlSusceptanceResultsType;
// clang-format off
constexpr RecordField<Sus> kSusceptResults[] = {
    field::Flag("saturationDetected", &Sus::saturationDetected),
    field::Flag("invalidVoltageRange", &Sus::invalidVoltageRange),
    field::Flag("thermalFaultDetected", &Sus::thermalFaultDetected),
    field::Flag("cmStageError", &Sus::cmStageError),
    field::Flag("diffStageError", &Sus::diffStageError),
    field::ValueG("gtg", &Sus::gtg, "S"),
    field::ValueG("grg", &Sus::grg, "S"),
    field::ValueG("gtr", &Sus::gtr, "S"),
    field::ValueG("btg", &Sus::btg, "S"),
    field::ValueG("brg", &Sus::brg, "S"),
    field::ValueG("btr", &Sus::btr, "S"),
};
// clang-format on

}  // namespace

// A const object at namespace scope has internal linkage by default; extern is what lets other
// source files refer to this row. The minimum of 2 covers extn and vDiffMax, which ParseCap reads
// unchecked.
extern const BrixCommand kCapCommand = {
    "cap",
    kTestOptions,
    "extn vDiffMax [rtr|OPEN rrg|OPEN rtg|OPEN]",
    TestCommandFrame,
    QXTL_TID_3ELE_CAP,
    "Three-Element Capacitance Test",
    2,
    ParseCap,
    PrintResultFields<kCapResults>,
};

extern const BrixCommand kCapGenCommand = {
    "capg",
    kTestOptions,
    "extn vCm vDiff freq gainMode measTime settlingTime senseV" BRIX_NL
    "usePhase rtr rtg rrg rGnd [rrt]\n",
    TestCommandFrame,
    QXTL_TID_GEN_3ELE_CAP,
    "Generic Three-Element Capacitance Test",
    12,
    ParseCapGen,
    PrintResultFields<kCapGenResults>,
};

// The minimum of 6 reaches up to usePhase in argv[6]. The resistances are not part of it, as
// ParseCapCtl counts them itself.
extern const BrixCommand kCapCtlCommand = {
    "capctl",
    kTestOptions,
    "extn vDiffMax freq reverse senseV usePhase" BRIX_NL "[rtr rtg rrg [rrt]]\n",
    TestCommandFrame,
    QXTL_TID_3ELE_CAP_CTL,
    "Three-Element Capacitance Test with Frequency Control",
    6,
    ParseCapCtl,
    PrintResultFields<kCapCtlResults>,
};

// Only extn is required, because ParseSuscept has a default for every other word.
extern const BrixCommand kSusceptCommand = {
    "suscept",
    kTestOptions,
    "extn [vCm] [vDiff] [freq] [measTime]",
    TestCommandFrame,
    QXTL_TID_SUSCEPTANCE_TEST,
    "Susceptance Test",
    1,
    ParseSuscept,
    PrintResultFields<kSusceptResults>,
};

}  // namespace brixcli
