// The commands whose tests watch the subscriber's own actions on the line:
// dialbrk, key and howler. Each row names its test, its title, the parser
// of its words into the test's input record and its result printer; the
// test command frame does the rest.
#include "brixcli.h"
#include "linetest/brix_subscriber.h"

namespace brixcli {
namespace {

// ---- howler ----------------------------------------------------------------

const LutRow BrixHowlerToneLut[] = {
    {"QXTL_NORTH_AMERICAN_HOWLER_TONE", QXTL_NORTH_AMERICAN_HOWLER_TONE},
    {"QXTL_BRITISH_HOWLER_TONE", QXTL_BRITISH_HOWLER_TONE},
    {"QXTL_AUSTRALIAN_HOWLER_TONE", QXTL_AUSTRALIAN_HOWLER_TONE},
    {"na", QXTL_NORTH_AMERICAN_HOWLER_TONE},
    {"uk", QXTL_BRITISH_HOWLER_TONE},
    {"aus", QXTL_AUSTRALIAN_HOWLER_TONE},
    {nullptr, 0},
};

bool ParseHowler(int, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlHowlerTestInputType>();
    return Keyword(BrixHowlerToneLut, argv[2], "NA|UK|AUS", &in.toneType);
}

using Howler = QxtlHowlerTestResultsType;
constexpr RecordField<Howler> kHowlerResults[] = {
    field::Flag("testTimeLimitExpired", &Howler::testTimeLimitExpired),
};

}  // namespace

extern const BrixCommand kHowlerCommand = {
    "howler",
    kTestOptionsWithoutTimeout,
    "extn NA|UK|AUS",
    TestCommandFrame,
    QXTL_TID_HOWLER_TEST,
    "Howler Test",
    2,
    ParseHowler,
    PrintResultFields<kHowlerResults>,
    {},
    nullptr,
    true,
};

}  // namespace brixcli
