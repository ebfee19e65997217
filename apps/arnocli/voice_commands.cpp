// The commands of the voice-band tests: noise, signal-to-noise ratio,
// trans-hybrid loss, the transmission self test, tone generation and the
// howler.
#include <stdio.h>

#include "arnocli.h"

namespace arnocli {
namespace {

constexpr float kNoTone = -120.0f;  // dBm0, the level a NULL word gives

// The row with the null name ends the table. The names are also what the program lists when it
// refuses a word.
const LutRow ArnoHowlerToneLut[] = {{"na", 0}, {"uk", 1}, {"aus", 2}, {nullptr, 0}};

// ---- noise ----------------------------------------------------------------

bool ParseNoise(int argc, char *argv[], const CliCmdRow *) {
    // Words are counted with the command at argv[0] and the extension at argv[1], so the test's
    // own begin at argv[2]. The minimum of 3 in kNoiseCommand guarantees argv[2] and argv[3],
    // which are read here without a look at argc.
    auto &in = InputAs<QxtlArnoNoiseTestInputType>();
    if (NullWord(argv[2]))
        in.power = kNoTone;
    else if (!Number("power", argv[2], &in.power))
        return false;
    if (!Keyword(QxTestFilterTypeLut, argv[3], "filter", &in.filter)) return false;
    // The 4 is the index of the first optional profile word, right after the filter; the other
    // parsers pass the index that follows their own words.
    return AcProfileWords(argc, argv, 4, &in.AcProfTest, &in.AcProfAfter);
}

using Noise = QxtlArnoNoiseTestResultsType;
// The table is a template argument of PrintResultFields in the command below, so it has to be a
// constant with static storage. The same holds for the other result tables here.
constexpr RecordField<Noise> kNoiseResults[] = {
    field::Formatted("noise", &Noise::noise, "%f (dBm0)"),
};

// ---- snrqd ----------------------------------------------------------------

bool ParseSnrqd(int argc, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlArnoSnrQntzDistInputType>();
    // Set before the word is looked at, so it stays when the word is missing or DEFAULT. DEFAULT
    // is needed to name a profile without choosing a level.
    in.power = -10.0f;
    if (argc > 2 && !DefaultWord(argv[2]) && !Number("power", argv[2], &in.power)) return false;
    return AcProfileWords(argc, argv, 3, &in.AcProfTest, &in.AcProfAfter);
}

using Snr = QxtlArnoSnrQntzDistResultsType;
constexpr RecordField<Snr> kSnrResults[] = {
    field::Formatted("snr", &Snr::snr, "%f (dB)"),
};

// ---- thl ------------------------------------------------------------------

bool ParseThl(int argc, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlArnoTransHybridLossTestInputType>();
    // The frequency has a lower limit of 0 and the level has none of its own. Because || stops at
    // the first failure, only one message is printed when both words are bad.
    if (!Number("freq", argv[2], &in.freq, 0.0) || !Number("amp", argv[3], &in.amp)) return false;
    return AcProfileWords(argc, argv, 4, &in.AcProfTest, &in.AcProfAfter);
}

using Thl = QxtlArnoTransHybridLossTestResultsType;
// clang-format off
constexpr RecordField<Thl> kThlResults[] = {
    field::Formatted("echo", &Thl::echo, "%f (dBm0)"),
    field::Formatted("loss", &Thl::loss, "%f (dB)"),
};
// clang-format on

// ---- transst --------------------------------------------------------------

// The words go in pairs (freq amp, zReal zImag): a pair cut short is a
// usage error.
bool ParseTransSt(int argc, char *argv[], const CliCmdRow *row) {
    auto &in = InputAs<QxtlArnoTransmissionSelfTestInputType>();
    in = {500.0f, -10.0f, 600.0f, 0.0f, 10.0f, nullptr, nullptr};
    // With 3 there is a freq without amp, with 5 a zReal without zImag. Testing this first lets
    // the conditions below read two words at a time: argc > 3 then means at least 4, and argc > 5
    // at least 6.
    if (argc == 3 || argc == 5) {
        CliCmdUsage(row);
        return false;
    }
    if (argc > 3 && (!Number("freq", argv[2], &in.freq, 0.0) || !Number("amp", argv[3], &in.amp)))
        return false;
    if (argc > 5 &&
        (!Number("zReal", argv[4], &in.zReal) || !Number("zImag", argv[5], &in.zImag)))
        return false;
    if (argc > 6 && !Number("tolerance", argv[6], &in.tolerance)) return false;
    return AcProfileWords(argc, argv, 7, &in.AcProfTest, &in.AcProfAfter);
}

using TransSt = QxtlArnoTransmissionSelfTestResultsType;

// ---- tonegen --------------------------------------------------------------

// The duration, then (freq, amp) pairs: at most four are read, the others
// ignored.
bool ParseToneGen(int argc, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlArnoToneGenInputType>();
    // Clears every frequency first, so tones for which no pair is given are left at 0; their
    // levels aren't set here.
    for (auto &t : in.tone) t.freq = 0.0f;
    if (!Number("duration", argv[2], &in.duration, 0.0)) return false;
    // Counts the words after the duration. "tonegen 9 1.0 400 -10 800" has argc 6, which leaves
    // three words, an odd number. A single frequency never gets this far, as kToneGenCommand asks
    // for at least four words.
    if ((argc - 3) % 2 != 0) {
        fprintf(stderr, "Error: Incomplete (freq, amp) pair\n\n");
        return false;
    }
    // Stops after four pairs or at the last full one. Words from the fifth pair on aren't
    // converted, so a bad number there causes no message, though they still count in the test for
    // pairs above.
    for (int i = 0, at = 3; i < 4 && at + 1 < argc; ++i, at += 2) {
        char item[20];
        snprintf(item, sizeof item, "freq[%d]", i);
        if (!Number(item, argv[at], &in.tone[i].freq, 0.0, 4000.0)) return false;
        snprintf(item, sizeof item, "amp[%d]", i);
        if (!Number(item, argv[at + 1], &in.tone[i].amp)) return false;
    }
    return true;
}

// ---- howler ---------------------------------------------------------------

bool ParseHowler(int, char *argv[], const CliCmdRow *) {
    // Reads argv[2] without checking argc, relying on the minimum of 2 words in kHowlerCommand.
    return Keyword(ArnoHowlerToneLut, argv[2], "NA|UK|AUS",
                   &InputAs<QxtlArnoHowlerTestInputType>().country);
}

using Howler = QxtlArnoHowlerTestResultsType;
constexpr RecordField<Howler> kHowlerResults[] = {
    field::Flag("testTimeLimitExpired", &Howler::testTimeLimitExpired),
};

}  // namespace

// A const object at namespace scope is private to its source file unless declared extern, so the
// word is needed for other files to refer to the command. The number before the parser is the
// least count of words after the command's name, the extension included.
extern const ArnoCommand kNoiseCommand = {
    "noise",
    kTestOptionsWithProfiles,
    "extn power|NULL filter [AcProfTest] [AcProfAfter]",
    TestCommandFrame,
    QXTL_ARNO_TID_NOISE,
    "Noise Measurement Test",
    3,
    ParseNoise,
    PrintResultFields<kNoiseResults>,
};

// Only the extension is required, so ParseSnrqd has to test argc before it reads the level.
extern const ArnoCommand kSnrqdCommand = {
    "snrqd",
    kTestOptionsWithProfiles,
    "extn [level|DEFAULT] [AcProfTest] [AcProfAfter]",
    TestCommandFrame,
    QXTL_ARNO_TID_SNR_QNTZ_DIST,
    "Signal to Noise Ratio Test",
    1,
    ParseSnrqd,
    PrintResultFields<kSnrResults>,
};

extern const ArnoCommand kThlCommand = {
    "thl",
    kTestOptions,
    "extn freq amp [AcProfTest] [AcProfAfter]",
    TestCommandFrame,
    QXTL_ARNO_TID_TRANS_HYBRID_LOSS,
    "Trans-Hybrid Loss Test",
    3,
    ParseThl,
    PrintResultFields<kThlResults>,
};

// ARNO_NL breaks the long usage text, and the words after it go on an indented second line. The
// result fields come from a shared template, here made for this test's result type.
extern const ArnoCommand kTransStCommand = {
    "transst",
    kTestOptions,
    "extn [freq amp] [zReal zImag] [tolerance] [AcProfTest]" ARNO_NL "[AcProfAfter]",
    TestCommandFrame,
    QXTL_ARNO_TID_TRANSMISSION_SELF_TEST,
    "Transmission Self-Test",
    1,
    ParseTransSt,
    PrintResultFields<clifields::kTransmissionFields<TransSt>>,
};

// No results: only the status lines.
extern const ArnoCommand kToneGenCommand = {
    "tonegen",
    kTestOptions,
    "extn duration freq0 amp0 [freqN ampN ...]",
    TestCommandFrame,
    QXTL_ARNO_TID_TONE_GEN,
    "Tone Generation Test",
    4,
    ParseToneGen,
};

// This option set leaves out -t, so giving it is refused as an invalid option and the usage is
// shown.
extern const ArnoCommand kHowlerCommand = {
    "howler",
    kTestOptionsWithoutTimeout,
    "extn NA|UK|AUS",
    TestCommandFrame,
    QXTL_ARNO_TID_HOWLER_TEST,
    "Howler Test",
    2,
    ParseHowler,
    PrintResultFields<kHowlerResults>,
    true,
};

}  // namespace arnocli
