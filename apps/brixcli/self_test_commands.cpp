// The self-test commands: dcfeedst, dialst, meterst, onoffhkst, ringst,
// ringmon and transst. Each row names its test, its title, the parser of its words into
// the test's input record and its result printer; the test command frame
// does the rest. dialst and ringst take device profiles (-f), transst its
// AC profiles.
#include "brixcli.h"
#include "linetest/brix_selftest.h"
#include "linetest/brix_voiceband.h"

namespace brixcli {
namespace {

// Result tables of these commands alone.
const LutRow BrixDialingStatusLut[] = {
    {"QXTL_DIALING_ST_UNKNOWN", QXTL_DIALING_ST_UNKNOWN},
    {"QXTL_DIALING_ST_ABORTED_SUB_OFFH", QXTL_DIALING_ST_ABORTED_SUB_OFFH},
    {"QXTL_DIALING_ST_ABORTED_FAIL_OFFH", QXTL_DIALING_ST_ABORTED_FAIL_OFFH},
    {"QXTL_DIALING_ST_PASSED", QXTL_DIALING_ST_PASSED},
    {"QXTL_DIALING_ST_PULSE_DIGIT_PASSED", QXTL_DIALING_ST_PULSE_DIGIT_PASSED},
    {"QXTL_DIALING_ST_DTMF_DIGIT_PASSED", QXTL_DIALING_ST_DTMF_DIGIT_PASSED},
    {"QXTL_DIALING_ST_FAILED", QXTL_DIALING_ST_FAILED},
    {"QXTL_DIALING_ST_ABRT_NO_PL_OFFHK_EV", QXTL_DIALING_ST_ABRT_NO_PL_OFFHK_EV},
    {"QXTL_DIALING_ST_ABRT_NO_PL_ONHK_EV", QXTL_DIALING_ST_ABRT_NO_PL_ONHK_EV},
    {"QXTL_DIALING_ST_ABRT_NO_DT_OFFHK_EV", QXTL_DIALING_ST_ABRT_NO_DT_OFFHK_EV},
    {nullptr, 0},
};
const LutRow BrixHookStatusLut[] = {
    {"QXTL_HOOK_SELF_TEST_UNKNOWN", QXTL_HOOK_SELF_TEST_UNKNOWN},
    {"QXTL_HOOK_SELF_TEST_ABORTED", QXTL_HOOK_SELF_TEST_ABORTED},
    {"QXTL_HOOK_SELF_TEST_HW_FAULT", QXTL_HOOK_SELF_TEST_HW_FAULT},
    {"QXTL_HOOK_SELF_TEST_PASSED", QXTL_HOOK_SELF_TEST_PASSED},
    {nullptr, 0},
};

// The DTMF tone dialst plays when no ToneProf word is given (a tone
// profile, type byte 2).
const QxProfileDataType BrixDefaultToneProfile[29] = {
    0x00, 0x02, 0x01, 0x19, 0x00, 0x15, 0x01, 0x03, 0x09, 0x30, 0x18, 0xA3, 0xD7, 0x16, 0x50,
    0x2A, 0xC1, 0x0F, 0xCC, 0x00, 0x00, 0x58, 0xD6, 0x00, 0x00, 0x58, 0xD6, 0x00, 0x03};

// ---- dcfeedst --------------------------------------------------------------

using DcFeed = QxtlDcFeedSelfTestResultsType;

// ---- dialst ----------------------------------------------------------------

bool ParseDialst(int argc, char *argv[], const CliCmdRow *row) {
    // Every word after the extension is optional, so the defaults go in first and each word given
    // overwrites its own. argv[1] is the extension, which puts breakPct at argv[2].
    auto &in = InputAs<QxtlDialingSelfTestInputType>();
    in.breakPct = 50.0f;
    in.pps = 10.0f;
    // The record keeps only a pointer. The built-in array has static storage, so the pointer stays
    // valid after this parser returns.
    in.ToneProf = BrixDefaultToneProfile;
    in.expectedDigit = 5;
    if (argc > 2 && !Number("preakPct", argv[2], &in.breakPct)) return false;
    if (argc > 3 && !Number("pps", argv[3], &in.pps)) return false;
    // With no more than breakPct and pps given, the built-in tone and the expected digit 5 stay
    // together as a pair.
    if (argc <= 4) return true;
    int at = 4;
    // ProfileWord gets the address of at, so it can move it past the words it reads. That is why
    // the digit is taken from argv[at] and not from a fixed index.
    if (!ProfileWord(argc, argv, &at, "ToneProf", QX_LNFG_PROFILE_TONE, 0, &in.ToneProf))
        return false;
    // A tone without its digit is refused: for "dialst 1 50 10 PROF" argc is 5, and once at has
    // moved to 5 no word is left. Otherwise a new tone would be checked against the default 5.
    if (at >= argc) {
        CliCmdUsage(row);
        return false;
    }
    return Keyword(QxDigitTypeInputLut, argv[at], "expectedDigit", &in.expectedDigit);
}

void PrintDialingStatus() {
    PrintLutValue("status", BrixDialingStatusLut,
                  static_cast<int32_t>(ResultsAs<QxtlDialingSelfTestResultsType>().status));
}

// ---- meterst ---------------------------------------------------------------

using Meter = QxtlMeteringSelfTestResultsType;

// ---- onoffhkst -------------------------------------------------------------

bool ParseOnOffHookSt(int, char *argv[], const CliCmdRow *) {
    // The input record has one choice and it gets no default here, because the mode word is
    // required.
    auto &in = InputAs<QxtlOnOffHookSelfTestInputType>();
    // argv[2] is read without a test of argc. This relies on the 2 in kOnOffHookStCommand, for the
    // extension and the mode word; lowering it would let a missing word reach this line.
    return Keyword(LtestOverrideOffhookLut, argv[2], "OVERRIDE|NO_OVERRIDE", &in.override);
}

void PrintHookStatus() {
    PrintLutValue("status", BrixHookStatusLut,
                  static_cast<int32_t>(ResultsAs<QxtlOnOffHookSelfTestResultsType>().status));
}

// ---- ringst ----------------------------------------------------------------

bool ParseRingst(int argc, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlRingingSelfTestInputType>();
    in.internalRinging = 1;
    in.amp = 70.0f;
    // Null stands for no profile given, and both pointers stay null unless ProfilePair fills them.
    in.RingProfTest = nullptr;
    in.RingProfAfter = nullptr;
    // DEFAULT keeps the 70 set above and holds the place, so later words can still follow, as in
    // "ringst 1 DEFAULT EXT".
    if (argc > 2 && !DefaultWord(argv[2]) && !Number("amp", argv[2], &in.amp)) return false;
    if (argc > 3 && !Keyword(LtestInternalRingingLut, argv[3], "INT|EXT", &in.internalRinging))
        return false;
    // Profile words start at index 4, after the extension, amp and INT|EXT. To name a profile the
    // user must therefore give both earlier words.
    return ProfilePair(argc, argv, 4, QX_LNFG_PROFILE_RING, "RingProfTest", "RingProfAfter",
                       &in.RingProfTest, &in.RingProfAfter);
}

using Ring = QxtlRingingSelfTestResultsType;

// ---- ringmon ---------------------------------------------------------------

using RingMon = QxtlRingingMonitorTestResultsType;
// The table is a template argument of PrintResultFields, so it must be a constant with static
// storage. The frequency is left out because PrintRingMonitor prints it with its own printer.
constexpr RecordField<RingMon> kRingMonResults[] = {
    field::Flag("testAbortedDue2OffHook", &RingMon::testAbortedDue2OffHook),
    field::Voltage("vRing", &RingMon::vRing, "Vrms"),
};

// The frequency is a whole number of hertz below 8192, printed as the
// 16-bit signed frequency the printer takes.
void PrintRingMonitor() {
    PrintResultFields<kRingMonResults>();
    PrintFrequency("frequency", static_cast<int16_t>(ResultsAs<RingMon>().frequency));
}

// ---- transst ---------------------------------------------------------------

// Words in pairs: freq with amp, zReal with zImag; a pair's first word
// alone is the usage.
bool ParseTransst(int argc, char *argv[], const CliCmdRow *row) {
    // The list assigned next is positional: it follows the member order of the input record, so a
    // change of that order would move the defaults to other fields.
    auto &in = InputAs<QxtlTransmissionSelfTestInputType>();
    in = {500.0f, -10.0f, 600.0f, 0.0f, 10.0f, nullptr, nullptr};
    // argc 3 is "transst 1 1000", a freq without amp, and argc 5 is a zReal without zImag.
    // Refusing them before any number is read lets the tests below look only for the second word
    // of each pair.
    if ((argc == 3) || (argc == 5)) {
        CliCmdUsage(row);
        return false;
    }
    if (argc > 3 && (!Number("freq", argv[2], &in.freq) || !Number("amp", argv[3], &in.amp)))
        return false;
    if (argc > 5 && (!Number("zReal", argv[4], &in.zReal) || !Number("zImag", argv[5], &in.zImag)))
        return false;
    if (argc > 6 && !Number("tolerance", argv[6], &in.tolerance)) return false;
    // Index 7 is the first word after tolerance, so naming a profile requires all five numbers
    // before it.
    return ProfilePair(argc, argv, 7, QX_LNFG_PROFILE_AC, "AcProfTest", "AcProfAfter",
                       &in.AcProfTest, &in.AcProfAfter);
}

using Trans = QxtlTransmissionSelfTestResultsType;

}  // namespace

// The null parser fits a command whose only word is the extension; there is nothing to put in an
// input record.
extern const BrixCommand kDcFeedStCommand = {
    "dcfeedst",
    kTestOptions,
    "extn",
    TestCommandFrame,
    QXTL_TID_DC_FEED_SELF_TEST,
    "DC Feed Self-Test",
    1,
    nullptr,
    PrintResultFields<clifields::kDcFeedFields<DcFeed>>,
};

// The option set with profiles goes with the ToneProf word, which ParseDialst looks up through
// ProfileWord.
extern const BrixCommand kDialStCommand = {
    "dialst",
    kTestOptionsWithProfiles,
    "extn [breakPct] [pps] [ToneProf expectedDigit]",
    TestCommandFrame,
    QXTL_TID_DIALING_SELF_TEST,
    "Dialing Self-Test",
    1,
    ParseDialst,
    PrintDialingStatus,
};

extern const BrixCommand kMeterStCommand = {
    "meterst",
    kTestOptions,
    "extn",
    TestCommandFrame,
    QXTL_TID_METERING_SELF_TEST,
    "Metering Self-Test",
    1,
    nullptr,
    PrintResultFields<clifields::kMeteringFields<Meter>>,
};

extern const BrixCommand kOnOffHookStCommand = {
    "onoffhkst",
    kTestOptions,
    "extn OVERRIDE|NO_OVERRIDE",
    TestCommandFrame,
    QXTL_TID_ON_OFF_HOOK_SELF_TEST,
    "On/Off Hook Self-Test",
    2,
    ParseOnOffHookSt,
    PrintHookStatus,
};

// Adjacent string literals join at compile time, so BRIX_NL breaks the usage text inside one
// string.
extern const BrixCommand kRingStCommand = {
    "ringst",
    kTestOptionsWithProfiles,
    "extn [amp|DEFAULT] [INT|EXT] [RingProfTest]" BRIX_NL "[RingProfAfter]",
    TestCommandFrame,
    QXTL_TID_RINGING_SELF_TEST,
    "Ringing Self-Test",
    1,
    ParseRingst,
    PrintResultFields<clifields::kRingingFields<Ring>>,
};

extern const BrixCommand kRingMonCommand = {
    "ringmon",
    kTestOptions,
    "extn",
    TestCommandFrame,
    QXTL_TID_RINGING_MONITOR_TEST,
    "Ringing Monitor Test",
    1,
    nullptr,
    PrintRingMonitor,
};

// The closing {2} fills the timeslot member, where kDialbrkCommand puts 0 and a function instead.
// The other rows here leave it at its default.
extern const BrixCommand kTransStCommand = {
    "transst",
    kTestOptions,
    "extn [freq amp] [zReal zImag] [tolerance] [AcProfTest]" BRIX_NL "[AcProfAfter]",
    TestCommandFrame,
    QXTL_TID_TRANSMISSION_SELF_TEST,
    "Transmission Self-Test",
    1,
    ParseTransst,
    PrintResultFields<clifields::kTransmissionFields<Trans>>,
    {2},
};

}  // namespace brixcli
