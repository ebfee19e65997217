// The ringer equivalence commands: ren and renp. Each row names its test,
// its title, the parser of its words into the test's input record and its
// result printer; the test command frame does the rest.
#include <float.h>

#include "brixcli.h"

namespace brixcli {
namespace {

const LutRow BrixRenTypeLut[] = {{"QXTL_REN_REGULAR_PHNE_TEST", QXTL_REN_REGULAR_PHNE_TEST},
                                 {"QXTL_REN_ELECTRONIC_PHNE_TEST", QXTL_REN_ELECTRONIC_PHNE_TEST},
                                 {"reg", QXTL_REN_REGULAR_PHNE_TEST},
                                 {"ele", QXTL_REN_ELECTRONIC_PHNE_TEST},
                                 {nullptr, 0}};

constexpr float kDefaultTestVolts = 12.0f;

// An optional test voltage: missing, DEFAULT or dflt keep the default.
bool TestVolts(int argc, char *argv[], int at, float *vTest) {
    *vTest = kDefaultTestVolts;
    return argc <= at || DefaultWord(argv[at]) || Number("vTest", argv[at], vTest);
}

// ---- ren ---------------------------------------------------------------------

bool ParseRen(int argc, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlRenInputType>();
    return Keyword(BrixRenTypeLut, argv[2], "REG|ELE", &in.type) &&
           TestVolts(argc, argv, 3, &in.vTest);
}

using Ren = QxtlRenResultsType;
// clang-format off
constexpr RecordField<Ren> kRenResults[] = {
    field::Float("ren", &Ren::ren),
    field::Resistance("measuredZload", &Ren::measuredZload),
    field::Capacitance("measuredCap", &Ren::measuredCap),
    field::Flag("degradedByCmc", &Ren::degradedByCmc),
};
// clang-format on

// ---- renp --------------------------------------------------------------------

bool ParseRenPhase(int argc, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlRenPhaseInputType>();
    int32_t open = 0;
    if (LutGetVal(LtestOpenLut, argv[2], &open, nullptr))
        in.rtr = FLT_MAX;
    else if (!Number("rtr", argv[2], &in.rtr))
        return false;
    return Number("rLoop", argv[3], &in.rLoop) && TestVolts(argc, argv, 4, &in.vTest);
}

using RenPhase = QxtlRenPhaseResultsType;
// clang-format off
constexpr RecordField<RenPhase> kRenPhaseResults[] = {
    field::Float("ren", &RenPhase::ren),
    field::Resistance("measuredZren", &RenPhase::measuredZren),
    field::Formatted("phase", &RenPhase::phase, "%f (deg)"),
    field::Flag("degradedByCmc", &RenPhase::degradedByCmc),
};
// clang-format on

}  // namespace

extern const BrixCommand kRenCommand = {
    "ren",
    kTestOptions,
    "extn REG|ELE [vTest|DEFAULT]",
    TestCommandFrame,
    QXTL_TID_REN,
    "Ringer Equivalency Number Test",
    2,
    ParseRen,
    PrintResultFields<kRenResults>,
};

extern const BrixCommand kRenPhaseCommand = {
    "renp",
    kTestOptions,
    "extn rtr|OPEN rLoop [vTest|DEFAULT]",
    TestCommandFrame,
    QXTL_TID_REN_PHASE,
    "Ringer Equivalency Number with Phase",
    3,
    ParseRenPhase,
    PrintResultFields<kRenPhaseResults>,
    {2},
};

}  // namespace brixcli
