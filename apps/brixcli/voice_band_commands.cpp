// The voice-band commands: noise, snrqd, thl, tonegen, unbaltone, arbtone
// and ctone. Each row names its test, its title,
// the parser of its words into the test's input record, its result printer
// and the PCM timeslots its test needs; the test command frame does the
// rest. The AC profiles are profile words.
#include "brixcli.h"
#include "linetest/brix_voiceband.h"

namespace brixcli {
namespace {

// The word NULL or QX_NULL (exact, any case): no tone, -120 dBm0.
bool NullLevelWord(const char *word) {
    // The value found is dropped; only whether the word is in the table counts. A word that isn't
    // there goes on to the number parser, so "NUL" is refused as a bad number.
    int32_t none = 0;
    return LutGetVal(QxNullTypeLut, word, &none, nullptr) != 0;
}
// Stored as the power by noise and as the threshold by arbtone when their word is NULL.
constexpr float kNoTone = -120.0f;

// ---- noise -----------------------------------------------------------------

bool ParseNoise(int argc, char *argv[], const CliCmdRow *) {
    // Words 2 and 3 are read without a check of argc, which relies on the row's minimum of three
    // words after the command name.
    auto &in = InputAs<QxtlNoiseTestInputType>();
    // Cleared before the first check that can return, so a refused command leaves no profile
    // pointer in the record.
    in.AcProfTest = in.AcProfAfter = nullptr;
    if (NullLevelWord(argv[2]))
        in.power = kNoTone;
    else if (!Number("power", argv[2], &in.power))
        return false;
    // The words are checked from left to right and the first bad one ends the parse, so a single
    // message is printed.
    if (!Keyword(QxTestFilterTypeLut, argv[3], "filter", &in.filter)) return false;
    return ProfilePair(argc, argv, 4, QX_LNFG_PROFILE_AC, "AcProfTest", "AcProfAfter",
                       &in.AcProfTest, &in.AcProfAfter);
}

// The 15 kHz filter's measurement takes eight timeslots, the others two.
unsigned NoiseSlots(const QxtlNoiseTestInputType &in) {
    // Reads the filter from the record, so it gives the right count only after ParseNoise has
    // filled it: QX_FILTER_15KHZ gives 8 and QX_FILTER_3KHZ gives 2.
    return in.filter == QX_FILTER_15KHZ ? 8 : 2;
}

using Noise = QxtlNoiseTestResultsType;
// Passed to PrintResultFields as a template argument, so the table must keep static storage.
constexpr RecordField<Noise> kNoiseResults[] = {
    field::Formatted("noise", &Noise::noise, "%f (dBm0)"),
};

// ---- snrqd -----------------------------------------------------------------

bool ParseSnrqd(int argc, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlSnrQntzDistInputType>();
    // The default goes in first and is replaced only when word 2 is there and is a number other
    // than the default word.
    in.level = -10.0f;
    in.AcProfTest = in.AcProfAfter = nullptr;
    if (argc > 2 && !DefaultWord(argv[2]) && !Number("power", argv[2], &in.level)) return false;
    // With "snrqd 1" argc is 2, so the start word 3 lies past the end; both pointers then stay
    // NULL.
    return ProfilePair(argc, argv, 3, QX_LNFG_PROFILE_AC, "AcProfTest", "AcProfAfter",
                       &in.AcProfTest, &in.AcProfAfter);
}

using Snr = QxtlSnrQntzDistResultsType;
constexpr RecordField<Snr> kSnrResults[] = {
    field::Formatted("snr", &Snr::snr, "%f (dB)"),
};

// ---- thl -------------------------------------------------------------------

bool ParseThl(int argc, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlTransHybridLossTestInputType>();
    in.AcProfTest = in.AcProfAfter = nullptr;
    // The frequency is checked first, so a line with both numbers bad names only freq.
    if (!Number("freq", argv[2], &in.freq) || !Number("amp", argv[3], &in.amp)) return false;
    return ProfilePair(argc, argv, 4, QX_LNFG_PROFILE_AC, "AcProfTest", "AcProfAfter",
                       &in.AcProfTest, &in.AcProfAfter);
}

using Thl = QxtlTransHybridLossTestResultsType;
// clang-format off
constexpr RecordField<Thl> kThlResults[] = {
    field::Formatted("echo", &Thl::echo, "%f (dBm0)"),
    field::Formatted("loss", &Thl::loss, "%f (dB)"),
};
// clang-format on

// ---- tonegen ---------------------------------------------------------------

bool ParseToneGen(int argc, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlToneGenInputType>();
    // Marks all four tones as absent, so "2 400 -10" leaves tones 1 to 3 at frequency 0. The
    // levels are not touched here.
    for (QxtlToneEntryType &t : in.tone) t.freq = 0.0f;
    if (!Number("duration", argv[2], &in.duration)) return false;
    // Three words come before the pairs: name, extension and duration. "tonegen 1 2 400 -10 800"
    // has six, which leaves three, an odd count, and is refused before any pair is read.
    if ((argc - 3) % 2 != 0) {
        fprintf(stderr, "Error: Incomplete (freq, amp) pair\n\n");
        return false;
    }
    // Stops at the record's four tones or at the end of the words, whichever comes first. Words
    // after the fourth pair are not parsed, so a bad number there isn't noticed.
    for (int i = 0, at = 3; i < 4 && at + 1 < argc; ++i, at += 2) {
        // Holds the name used in the error message, such as "amp[1]" for the second pair's level.
        char item[20];
        snprintf(item, sizeof item, "freq[%d]", i);
        if (!Number(item, argv[at], &in.tone[i].freq)) return false;
        snprintf(item, sizeof item, "amp[%d]", i);
        if (!Number(item, argv[at + 1], &in.tone[i].amp)) return false;
    }
    return true;
}

// ---- unbaltone -------------------------------------------------------------

const LutRow BrixLeadLut[] = {
    {"QXTL_TIP", QXTL_TIP},
    {"QXTL_RING", QXTL_RING},
    {nullptr, 0},
};

// Takes no argc: the row's minimum of seven words after the name is what makes argv[7] valid.
bool ParseUnbalTone(int, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlUnbalToneInputType>();
    // The chain stops at the first bad word; fields before it are already written, those after it
    // are not.
    return Number("freq", argv[2], &in.freq) && Number("signalV", argv[3], &in.signalV) &&
           Number("tipV", argv[4], &in.tipV) && Number("ringV", argv[5], &in.ringV) &&
           Number("duration", argv[6], &in.duration) &&
           Keyword(BrixLeadLut, argv[7], "TIP|RING", &in.lead);
}

// ---- arbtone ---------------------------------------------------------------

bool ParseArbTone(int argc, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlArbToneTestInputType>();
    if (NullLevelWord(argv[2]))
        in.threshold = kNoTone;
    else if (!Number("threshold", argv[2], &in.threshold))
        return false;
    // The threshold is a single word, so the profiles begin at word 3, one earlier than for noise
    // and thl.
    return ProfilePair(argc, argv, 3, QX_LNFG_PROFILE_AC, "AcProfTest", "AcProfAfter",
                       &in.AcProfTest, &in.AcProfAfter);
}

// Printed by hand because the values sit inside the nested tone member, which a single pointer to
// member in a field table can't reach.
void PrintArbTone() {
    const auto &r = ResultsAs<QxtlArbToneTestResultsType>();
    CliXAddNameValueData(&gOut, "tone.freq", "%f (Hz)", static_cast<double>(r.tone.freq));
    CliXAddNameValueData(&gOut, "tone.level", "%f (dBm0)", static_cast<double>(r.tone.level));
}

// ---- ctone -----------------------------------------------------------------

// The test starts the tone and is done at once: the tone keeps playing.
bool ParseContTone(int, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlContToneInputType>();
    return Number("freq", argv[2], &in.freq) && Number("amp", argv[3], &in.amp);
}

}  // namespace

// A const object at namespace scope is private to its source file by default; extern lets other
// files refer to this row, as to those below. There is no result printer, and the timeslot entry
// is left out, so none are reserved.
extern const BrixCommand kToneGenCommand = {
    "tonegen",
    kTestOptions,
    "extn duration freq0 amp0 [freqN ampN ...]",
    TestCommandFrame,
    QXTL_TID_TONE_GEN,
    "Tone Generation Test",
    4,
    ParseToneGen,
    nullptr,
};

// The minimum of seven makes every word required, which ParseUnbalTone depends on.
extern const BrixCommand kUnbalToneCommand = {
    "unbaltone",
    kTestOptions,
    "extn freq signalV tipV ringV duration TIP|RING",
    TestCommandFrame,
    QXTL_TID_UNBAL_TONE,
    "Unbalanced Tone Generation Test",
    7,
    ParseUnbalTone,
    nullptr,
};

// The minimum of two leaves both profiles optional. The last entry reserves two timeslots for the
// run.
extern const BrixCommand kArbToneCommand = {
    "arbtone",
    kTestOptionsWithProfiles,
    "extn threshold|NULL [AcProfTest] [AcProfAfter]",
    TestCommandFrame,
    QXTL_TID_ARB_TONE,
    "Arbitrary Single Tone Measurement Test",
    2,
    ParseArbTone,
    PrintArbTone,
    {2},
};

// With no printer, the output ends at the status.
extern const BrixCommand kContToneCommand = {
    "ctone",
    kTestOptions,
    "extn freq amp",
    TestCommandFrame,
    QXTL_TID_TONE,
    "Continuous Tone Generation",
    3,
    ParseContTone,
    nullptr,
};

// The fixed count is 0 because NoiseSlots works it out from the parsed filter.
extern const BrixCommand kNoiseCommand = {
    "noise",
    kTestOptionsWithProfiles,
    "extn power|NULL filter [AcProfTest] [AcProfAfter]",
    TestCommandFrame,
    QXTL_TID_NOISE,
    "Noise Measurement Test",
    3,
    ParseNoise,
    PrintResultFields<kNoiseResults>,
    {0, SlotsByInput<QxtlNoiseTestInputType, NoiseSlots>},
};

// Only the extension is required; ParseSnrqd supplies the level and the NULL profiles.
extern const BrixCommand kSnrqdCommand = {
    "snrqd",
    kTestOptionsWithProfiles,
    "extn [level|DEFAULT] [AcProfTest] [AcProfAfter]",
    TestCommandFrame,
    QXTL_TID_SNR_QNTZ_DIST,
    "Signal to Noise Ratio Test",
    1,
    ParseSnrqd,
    PrintResultFields<kSnrResults>,
    {2},
};

// The minimum of three covers the extension, frequency and level, the words ParseThl reads without
// checking argc.
extern const BrixCommand kThlCommand = {
    "thl",
    kTestOptions,
    "extn freq amp [AcProfTest] [AcProfAfter]",
    TestCommandFrame,
    QXTL_TID_TRANS_HYBRID_LOSS,
    "Trans-Hybrid Loss Test",
    3,
    ParseThl,
    PrintResultFields<kThlResults>,
    {2},
};

}  // namespace brixcli
