// The commands of the line circuit's self tests: DC feed, on/off hook,
// metering, ringing and the ringing monitor.
#include "arnocli.h"

namespace arnocli {
namespace {

// Defines five test commands as rows that tie a command name to its test id, an optional parser
// and a results printer, all run through TestCommandFrame. A parser fills the input record that
// InputAs gives and returns false on a bad word; a printer reads the finished record through
// ResultsAs or a field table. Rows whose command takes nothing but the extension have a null
// parser.
const LutRow ArnoHookStatusLut[] = {
    {"QXTL_HOOK_SELF_TEST_UNKNOWN", QXTL_HOOK_SELF_TEST_UNKNOWN},
    {"QXTL_HOOK_SELF_TEST_ABORTED", QXTL_HOOK_SELF_TEST_ABORTED},
    {"QXTL_HOOK_SELF_TEST_HW_FAULT", QXTL_HOOK_SELF_TEST_HW_FAULT},
    {"QXTL_HOOK_SELF_TEST_PASSED", QXTL_HOOK_SELF_TEST_PASSED},
    {nullptr, 0},
};

// ---- dcfeedst ---------------------------------------------------------------

using DcFeed = QxtlArnoDcFeedSelfTestResultsType;

// ---- onoffhkst ----------------------------------------------------------------

bool ParseOnOffHook(int, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlArnoOnOffHookSelfTestInputType>();
    // Reads argv[2] without looking at argc, so the override word must be known to be there; the 2
    // in kOnOffHookStCommand, against 1 in the other rows, goes with that.
    return Keyword(LtestOverrideOffhookLut, argv[2], "OVERRIDE|NO_OVERRIDE", &in.override);
}

void PrintOnOffHook() {
    const auto &r = ResultsAs<QxtlArnoOnOffHookSelfTestResultsType>();
    PrintLutValue("status", ArnoHookStatusLut, static_cast<int32_t>(r.status));
}

// ---- meterst ------------------------------------------------------------------

using Metering = QxtlArnoMeteringSelfTestResultsType;

// ---- ringst -------------------------------------------------------------------

// The ring profiles that the input record points to, for the ring-trip
// check and for afterwards.
uint8_t gRingProfileTest[256];
// Separate from the first buffer because one command can give both profiles. Both are static, as
// the input record still points to them after ParseRinging has returned.
uint8_t gRingProfileAfter[256];

constexpr uint32_t kRingProfile = 4;  // QxLineforgeProfileTypeLut

// Optional words go by position, and the defaults are stored first so that a missing word leaves
// its field alone. With "ringst 9 DEFAULT EXT" argc is 4: amp stays 70, EXT sets ringing, and both
// profile pointers stay null.
bool ParseRinging(int argc, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlArnoRingingSelfTestInputType>();
    in.ringing = 1;
    in.amp = 70.0f;
    in.ringProfileForTest = nullptr;
    in.ringProfileAfter = nullptr;
    // DEFAULT is recognised before Number sees the word, so it keeps the 70 set above and is not
    // refused as a bad number.
    if (argc > 2 && !DefaultWord(argv[2]) && !Number("amp", argv[2], &in.amp, 0.0)) return false;
    if (argc > 3 && !Keyword(LtestInternalRingingLut, argv[3], "INT|EXT", &in.ringing))
        return false;
    int at = 4;
    if (at < argc && !ProfileWord(argc, argv, &at, "RingProfTest", kRingProfile, gRingProfileTest,
                                  &in.ringProfileForTest))
        return false;
    // Tests the index again because the first ProfileWord call can move it. No words left counts
    // as success.
    return at >= argc || ProfileWord(argc, argv, &at, "RingProfAfter", kRingProfile,
                                     gRingProfileAfter, &in.ringProfileAfter);
}

using Ringing = QxtlArnoRingingSelfTestResultsType;

// ---- ringmon ------------------------------------------------------------------

using Monitor = QxtlArnoRingingMonitorTestResultsType;
constexpr RecordField<Monitor> kMonitorResults[] = {
    field::Flag("testAbortedDue2OffHook", &Monitor::testAbortedDue2OffHook),
    field::Voltage("vRing", &Monitor::vRing, "Vrms"),
};

}  // namespace

// The extern is needed: a const object at namespace scope is otherwise local to its file, and the
// reference in tables.cpp would not link.
extern const ArnoCommand kDcFeedStCommand = {
    "dcfeedst",
    kTestOptions,
    "extn",
    TestCommandFrame,
    QXTL_ARNO_TID_DC_FEED_SELF_TEST,
    "DC Feed Self-Test",
    1,
    nullptr,
    PrintResultFields<clifields::kDcFeedFields<DcFeed>>,
};

extern const ArnoCommand kOnOffHookStCommand = {
    "onoffhkst",
    kTestOptions,
    "extn OVERRIDE|NO_OVERRIDE",
    TestCommandFrame,
    QXTL_ARNO_TID_ON_OFF_HOOK_SELF_TEST,
    "On/Off Hook Self-Test",
    2,
    ParseOnOffHook,
    PrintOnOffHook,
};

extern const ArnoCommand kMeterStCommand = {
    "meterst",
    kTestOptions,
    "extn",
    TestCommandFrame,
    QXTL_ARNO_TID_METERING_SELF_TEST,
    "Metering Self-Test",
    1,
    nullptr,
    PrintResultFields<clifields::kMeteringFields<Metering>>,
};

// The 1 covers the extension alone; the four bracketed words may be left out, and ParseRinging
// checks argc before it reads each.
extern const ArnoCommand kRingStCommand = {
    "ringst",
    kTestOptionsWithProfiles,
    "extn [amp|DEFAULT] [INT|EXT] [RingProfTest]" ARNO_NL "[RingProfAfter]",
    TestCommandFrame,
    QXTL_ARNO_TID_RINGING_SELF_TEST,
    "Ringing Self-Test",
    1,
    ParseRinging,
    PrintResultFields<clifields::kRingingFields<Ringing>>,
};

extern const ArnoCommand kRingMonCommand = {
    "ringmon",
    kTestOptions,
    "extn",
    TestCommandFrame,
    QXTL_ARNO_TID_RINGING_MONITOR_TEST,
    "Ringing Monitor Test",
    1,
    nullptr,
    PrintResultFields<kMonitorResults>,
};

}  // namespace arnocli
