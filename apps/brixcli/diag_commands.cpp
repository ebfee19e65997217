// The line diagnostics: gr909all, multitest, dto, isdn and fuse. Each row names its test, its
// title, the parser of its words into the test's input record and its result printer; the test
// command frame does the rest.
#include <strings.h>

#include "brixcli.h"
#include "linetest/brix_capacitance.h"
#include "linetest/brix_diagnostics.h"

namespace brixcli {
namespace {

// ---- gr909all ----------------------------------------------------------------

// Its bit names are the Arno family's too.
const LutRow *const BrixGr909FaultLut = CliGr909FaultLut;

void PrintGr909() {
    const auto &r = ResultsAs<QxtlGr909AllResultsType>();
    PrintLutValue("gr909AllTestPassed", QxBooleanTypeLut, r.gr909AllTestPassed);
    PrintFaultMask("fltMask", r.fltMask, BrixGr909FaultLut);
}

// ---- multitest ------------------------------------------------------------------

const LutRow BrixCapRetestLut[] = {
    {"QXTL_MULTI_TEST_CAPRETEST_NO", QXTL_MULTI_TEST_CAPRETEST_NO},
    {"QXTL_MULTI_TEST_CAPRETEST_YES", QXTL_MULTI_TEST_CAPRETEST_YES},
    {"nocapretest", QXTL_MULTI_TEST_CAPRETEST_NO},
    {"capretest", QXTL_MULTI_TEST_CAPRETEST_YES},
    {nullptr, 0},
};

// Its first row names no bit: a mask of 0 lists nothing.
const LutRow BrixMultiFaultLut[] = {
    {"QXTL_MULTI_TEST_PASSED", QXTL_MULTI_TEST_PASSED},
    {"QXTL_MULTI_EXCESSIVE_TIP_DC_VOLTAGE", QXTL_MULTI_EXCESSIVE_TIP_DC_VOLTAGE},
    {"QXTL_MULTI_EXCESSIVE_RING_DC_VOLTAGE", QXTL_MULTI_EXCESSIVE_RING_DC_VOLTAGE},
    {"QXTL_MULTI_EXCESSIVE_TIP_AC_VOLTAGE", QXTL_MULTI_EXCESSIVE_TIP_AC_VOLTAGE},
    {"QXTL_MULTI_EXCESSIVE_RING_AC_VOLTAGE", QXTL_MULTI_EXCESSIVE_RING_AC_VOLTAGE},
    {"QXTL_MULTI_CTG_OUT_OF_RANGE", QXTL_MULTI_CTG_OUT_OF_RANGE},
    {"QXTL_MULTI_CRG_OUT_OF_RANGE", QXTL_MULTI_CRG_OUT_OF_RANGE},
    {"QXTL_MULTI_CTR_OUT_OF_RANGE", QXTL_MULTI_CTR_OUT_OF_RANGE},
    {"QXTL_MULTI_EXCESSIVE_AC_INDUCTION", QXTL_MULTI_EXCESSIVE_AC_INDUCTION},
    {"QXTL_MULTI_EXCESSIVE_LOW_RESISTANCE", QXTL_MULTI_EXCESSIVE_LOW_RESISTANCE},
    {"QXTL_MULTI_RECEIVER_OFF_HOOK", QXTL_MULTI_RECEIVER_OFF_HOOK},
    {"QXTL_MULTI_OFF_HOOK", QXTL_MULTI_OFF_HOOK},
    {"QXTL_MULTI_RES_OUT_OF_RANGE", QXTL_MULTI_RES_OUT_OF_RANGE},
    {"QXTL_MULTI_DEGRADED_CAP_ACCURACY", QXTL_MULTI_DEGRADED_CAP_ACCURACY},
    {nullptr, 0},
};

bool ParseMultiTest(int, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlMultiTestInputType>();
    return Keyword(BrixLineModeLut, argv[2], "ACTIVEDRIVE|NOACTIVEDRIVE", &in.lineMode) &&
           Keyword(BrixCapRetestLut, argv[3], "NOCAPRETEST|CAPRETEST", &in.capRetest);
}

using Multi = QxtlMultiTestResultsType;
// One field a line, in the printed order:
// clang-format off
constexpr RecordField<Multi> kMultiResults[] = {
    field::Voltage("vTip_dc", &Multi::vTip_dc, "V"),
    field::Voltage("vRing_dc", &Multi::vRing_dc, "V"),
    field::Voltage("vDiff_dc", &Multi::vDiff_dc, "V"),
    field::Voltage("vTip_ac", &Multi::vTip_ac, "Vrms"),
    field::Voltage("vRing_ac", &Multi::vRing_ac, "Vrms"),
    field::Voltage("vDiff_ac", &Multi::vDiff_ac, "Vrms"),
    field::Capacitance("ctg", &Multi::ctg),
    field::Capacitance("crg", &Multi::crg),
    field::Capacitance("ctr", &Multi::ctr),
    field::Resistance("rtg", &Multi::rtg),
    field::Resistance("rrg", &Multi::rrg),
    field::Resistance("rtr", &Multi::rtr),
    field::Resistance("rrt", &Multi::rrt),
    field::Flag("rGndReportedOnR", &Multi::rGndReportedOnR),
    field::Flag("skipOffsetMeas", &Multi::skipOffsetMeas),
    field::Flag("thermalFaultDetected", &Multi::thermalFaultDetected),
};
// clang-format on

void PrintMultiTest() {
    const auto &r = ResultsAs<Multi>();
    PrintFields(kMultiResults, r);
    PrintFaultMask("fltMask", r.fltMask, BrixMultiFaultLut);
}

// ---- dto -------------------------------------------------------------------------

// The capacitance record the words give, beside the resistance record in
// gEarlierResults: the input record points to both, so they outlive the
// parser (a process runs one command).
BrixTestResults gGivenCapacitances;

// The word NULL or QX_NULL, exactly (any case): no record.
bool IsNullWord(const char *word) {
    for (const LutRow *row = QxNullTypeLut; row->text != nullptr; ++row)
        if (strcasecmp(word, row->text) == 0) return true;
    return false;
}

// extn [NULL|(rtr rrg rtg)] [NULL|(ctr crg ctg)]: each record NULL, or
// its three values (the resistances may be open).
bool ParseDto(int argc, char *argv[], const CliCmdRow *row) {
    auto &in = InputAs<QxtlDistanceToOpenInputType>();
    in.pResistanceResults = nullptr;
    in.pCapacitanceResults = nullptr;
    int at = 2;
    if (at < argc) {
        if (IsNullWord(argv[at])) {
            ++at;
        } else {
            if (argc - at < 3) {
                CliCmdUsage(row);
                return false;
            }
            float rtr, rrg, rtg;
            if (!ResistanceWord("rtr", argv[at], &rtr) ||
                !ResistanceWord("rrg", argv[at + 1], &rrg) ||
                !ResistanceWord("rtg", argv[at + 2], &rtg))
                return false;
            auto &r = EarlierResults<Qxtl3ElementResistanceResultsType>(QXTL_TID_3ELE_RES);
            r.rtg = rtg, r.rrg = rrg, r.rtr = rtr;
            in.pResistanceResults = &gEarlierResults;
            at += 3;
        }
    }
    if (at >= argc || IsNullWord(argv[at])) return true;
    if (argc - at < 3) {
        CliCmdUsage(row);
        return false;
    }
    float ctr, crg, ctg;
    if (!Number("ctr", argv[at], &ctr) || !Number("crg", argv[at + 1], &crg) ||
        !Number("ctg", argv[at + 2], &ctg))
        return false;
    memset(&gGivenCapacitances, 0, sizeof gGivenCapacitances);
    gGivenCapacitances.testId = QXTL_TID_3ELE_CAP;
    auto &c =
        *reinterpret_cast<Qxtl3ElementCapacitanceResultsType *>(gGivenCapacitances.area.bytes);
    c.ctg = ctg, c.crg = crg, c.ctr = ctr;
    in.pCapacitanceResults = &gGivenCapacitances;
    return true;
}

using Dto = QxtlDistanceToOpenResultsType;
// One field a line, in the printed order:
// clang-format off
constexpr RecordField<Dto> kDtoResults[] = {
    field::Formatted("distanceToOpen", &Dto::distanceToOpen, "%f (m)"),
    field::Flag("excessiveLeakage", &Dto::excessiveLeakage),
    field::Flag("capacitanceTestFailed", &Dto::capacitanceTestFailed),
    field::Capacitance("measuredCap", &Dto::measuredCap),
    field::Flag("thermalFaultDetected", &Dto::thermalFaultDetected),
};
// clang-format on

// ---- isdn ------------------------------------------------------------------------

const LutRow BrixIsdnTypeLut[] = {
    {"QXTL_ISDN_NTBA", QXTL_ISDN_NTBA},
    {"QXTL_ISDN_NTNA", QXTL_ISDN_NTNA},
    {nullptr, 0},
};

bool ParseIsdn(int, char *argv[], const CliCmdRow *) {
    return Keyword(BrixIsdnTypeLut, argv[2], "NTBA|NTNA", &InputAs<QxtlIsdnDetInputType>().ntType);
}

using Isdn = QxtlIsdnDetResultsType;
// One field a line, in the printed order:
// clang-format off
constexpr RecordField<Isdn> kIsdnResults[] = {
    field::Capacitance("ntCap", &Isdn::ntCap),
    field::Current("ntCurrent", &Isdn::ntCurrent),
    field::Flag("thermalFaultDetected", &Isdn::thermalFaultDetected),
};
// clang-format on

// ---- fuse ------------------------------------------------------------------------

using Fuse = QxtlFuseTestResultsType;
// One field a line, in the printed order:
// clang-format off
constexpr RecordField<Fuse> kFuseResults[] = {
    field::Flag("tipFuseOpen", &Fuse::tipFuseOpen),
    field::Flag("ringFuseOpen", &Fuse::ringFuseOpen),
    field::Flag("testFailed", &Fuse::testFailed),
    field::Flag("thermalFaultDetected", &Fuse::thermalFaultDetected),
};
// clang-format on

}  // namespace

extern const BrixCommand kFuseCommand = {
    "fuse",
    kTestOptions,
    "extn",
    TestCommandFrame,
    QXTL_TID_FUSE_TEST,
    "Fuse Test",
    1,
    nullptr,
    PrintResultFields<kFuseResults>,
};

extern const BrixCommand kIsdnCommand = {
    "isdn",
    kTestOptions,
    "extn NTBA|NTNA",
    TestCommandFrame,
    QXTL_TID_ISDN_TERMINAL,
    "ISDN Terminal Detection Test",
    2,
    ParseIsdn,
    PrintResultFields<kIsdnResults>,
};

extern const BrixCommand kDtoCommand = {
    "dto",
    kTestOptions,
    "extn [NULL|(rtr rrg rtg)] [NULL|(ctr crg ctg)]",
    TestCommandFrame,
    QXTL_TID_DISTANCE_TO_OPEN,
    "Distance to Open Test",
    1,
    ParseDto,
    PrintResultFields<kDtoResults>,
};

extern const BrixCommand kMultiTestCommand = {
    "multitest",
    kTestOptions,
    "extn ACTIVEDRIVE|NOACTIVEDRIVE NOCAPRETEST|CAPRETEST",
    TestCommandFrame,
    QXTL_TID_MULTI_TEST,
    "Combined Multi-Test",
    3,
    ParseMultiTest,
    PrintMultiTest,
};

extern const BrixCommand kGr909AllCommand = {
    "gr909all", kTestOptions, "extn",     TestCommandFrame, QXTL_TID_GR909_ALL, "GR909-All Test",
    1,          nullptr,      PrintGr909,
};

}  // namespace brixcli
