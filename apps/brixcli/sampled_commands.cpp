// The sampled measurement commands: measdc, measac and ringer, which lend
// their test the program's sample buffer and, in their raw modes, write the
// captured samples to the raw sample dump file; and fiac, the foreign AC
// currents. Each row names its test, its title, the parser of its words,
// its result printer and its dump; the test command frame does the rest.
#include "brixcli.h"

namespace brixcli {
namespace {

// Word tables of these commands.
const LutRow BrixConnLut[] = {{"conn", 1}, {"disc", 0}, {nullptr, 0}};
// One table serves both measModeA and measModeB. The null row ends it and must stay last, because
// the lookup is given no length.
const LutRow BrixMeasModeLut[] = {{"QXTL_MEAS_NONE", 0},
                                  {"QXTL_MEAS_V_LOW", 1},
                                  {"QXTL_MEAS_V_NORM", 2},
                                  {"QXTL_MEAS_V_HIGH", 3},
                                  {"QXTL_MEAS_I_NORM", 4},
                                  {"QXTL_MEAS_I_HIGH", 5},
                                  {"QXTL_MEAS_V_NORM_I_NORM", 6},
                                  {"QXTL_MEAS_V_NORM_I_HIGH", 7},
                                  {"QXTL_MEAS_V_HIGH_I_NORM", 8},
                                  {"QXTL_MEAS_V_HIGH_I_HIGH", 9},
                                  {nullptr, 0}};
// The codes start at 1, so a row's position is not its code, and no word here yields 0.
const LutRow BrixDriveModeLut[] = {{"QX_TEST_DRIVE_NONE", 1},
                                   {"QX_TEST_DRIVE_A", 2},
                                   {"QX_TEST_DRIVE_B", 3},
                                   {"QX_TEST_DRIVE_BOTH", 4},
                                   {nullptr, 0}};
// The words map to plain numbers, while IsRawDsp compares with the library's constants of the same
// names. The two must agree, or a mode would be measured one way and dumped another.
const LutRow BrixDspModeLut[] = {{"QXTL_DSP_AVG", 0},     {"QXTL_DSP_RMS", 1},
                                 {"QXTL_DSP_DFT", 2},     {"QXTL_DSP_RAW", 3},
                                 {"QXTL_DSP_LPF_AVG", 4}, {"QXTL_DSP_HPF_RMS", 5},
                                 {"QXTL_DSP_HPF_DFT", 6}, {"QXTL_DSP_LPF_RAW", 7},
                                 {"QXTL_DSP_HPF_RAW", 8}, {nullptr, 0}};
// Each code has a long and a short spelling. Either "ramp_raw" or "QXTL_E_RINGER_RAMP_RAW" stores
// 2, the mode for which kRingerDump asks for a dump.
const LutRow BrixERingerModeLut[] = {{"QXTL_E_RINGER_PULSE_AVG", 0},
                                     {"QXTL_E_RINGER_RAMP_AVG", 1},
                                     {"QXTL_E_RINGER_RAMP_RAW", 2},
                                     {"pulse_avg", 0},
                                     {"ramp_avg", 1},
                                     {"ramp_raw", 2},
                                     {nullptr, 0}};
// Used for the acMode word of measac only. As with the drive modes, the codes start at 1.
const LutRow BrixAcModeLut[] = {{"QX_TEST_SIGNAL_A", 1},
                                {"QX_TEST_SIGNAL_B", 2},
                                {"QX_TEST_SIGNAL_CM", 3},
                                {"QX_TEST_SIGNAL_DIFF", 4},
                                {nullptr, 0}};

// The dspModes in which measdc and measac dump the samples: the Fourier
// terms and the raw arithmetic.
bool IsRawDsp(uint32_t dspMode) {
    // Five of the nine modes in BrixDspModeLut qualify. The two averages and the two RMS modes do
    // not, and a mode added to that table is not dumped until it is listed here too.
    return dspMode == QXTL_DSP_DFT || dspMode == QXTL_DSP_RAW || dspMode == QXTL_DSP_HPF_DFT ||
           dspMode == QXTL_DSP_LPF_RAW || dspMode == QXTL_DSP_HPF_RAW;
}

// The words that measdc and measac share, from the connection word on,
// starting at argv[first].
template <typename Input>
bool ParseLeadsAndTimes(char *argv[], int first, Input &in) {
    // Takes eight words, argv[first] to argv[first + 7], without checking that they exist, so the
    // command's row must demand enough of them. For measdc, first is 4 and the last index is 11;
    // for measac, first is 7 and the last is 14. These equal the counts in their rows. The chain
    // stops at the first word refused, leaving the later fields as they were. It is a template
    // because the two input records are separate types that share these field names.
    return Keyword(BrixConnLut, argv[first], "connectABLeads", &in.connectABLeads) &&
           Keyword(BrixMeasModeLut, argv[first + 1], "measModeA", &in.measModeA) &&
           Keyword(BrixMeasModeLut, argv[first + 2], "measModeB", &in.measModeB) &&
           Keyword(BrixDriveModeLut, argv[first + 3], "driveMode", &in.driveMode) &&
           Keyword(BrixBattModeLut, argv[first + 4], "battMode", &in.battMode) &&
           Keyword(BrixDspModeLut, argv[first + 5], "dspMode", &in.dspMode) &&
           Number("settlingTime", argv[first + 6], &in.settlingTime) &&
           Number("measTime", argv[first + 7], &in.measTime);
}

// ---- measdc ------------------------------------------------------------------

bool ParseMeasDc(int, char *argv[], const CliCmdRow *) {
    // The reference matters: the parser fills the shared input area in place, and RunLineTest
    // later hands that area to the library. A copy would be lost on return.
    auto &in = InputAs<QxtlMeasDCInputType>();
    // Lent in every mode, not just the raw ones, and before the words are parsed. It must be the
    // same buffer that kMeasDcDump names, or the dump would write samples the test never stored.
    in.rawBuffer = gSampleBuffer;
    // The extension is argv[1], so the test's own words begin at argv[2]. After the two biases the
    // shared words start at argv[4].
    return Number("dcBiasA", argv[2], &in.dcBiasA) && Number("dcBiasB", argv[3], &in.dcBiasB) &&
           ParseLeadsAndTimes(argv, 4, in);
}

using MeasDc = QxtlMeasDCResultsType;
// The order of the rows is the order of the output, and the labels are part of it, so renaming one
// changes what readers of the output see.
constexpr RecordField<MeasDc> kMeasDcResults[] = {
    field::Current("Current A", &MeasDc::currentA),
    field::Current("Current B", &MeasDc::currentB),
    field::Voltage("Voltage A", &MeasDc::voltageA, "V"),
    field::Voltage("Voltage B", &MeasDc::voltageB, "V"),
    field::Flag("saturationFlag", &MeasDc::saturationFlag),
    field::Flag("invalidVoltageRange", &MeasDc::invalidVoltageRange),
};

// Holds, in order, whether to dump, how many samples were captured, and where they lie. The first
// two are functions because their answers depend on the run: the mode comes from the parsed words,
// and the length is known only once the test has filled its results. The lambdas capture nothing
// and work on the input area passed in or on the global results.
const RawDump kMeasDcDump = {
    [](const BrixInputArea &inputs) {
        // The input area is shared by all the tests, so it must be read as the same record type
        // that ParseMeasDc filled.
        return IsRawDsp(InputAs<QxtlMeasDCInputType>(inputs).dspMode);
    },
    [] { return ResultsAs<QxtlMeasDCResultsType>().captureLen; },
    gSampleBuffer,
};

// ---- measac ------------------------------------------------------------------

bool ParseMeasAc(int, char *argv[], const CliCmdRow *) {
    // Same scheme as ParseMeasDc, but with a record of its own type.
    auto &in = InputAs<QxtlMeasACInputType>();
    in.rawBuffer = gSampleBuffer;
    // Three more words than measdc, namely frequency, amplitude and signal mode, push the shared
    // words from argv[4] to argv[7].
    return Number("dcBiasA", argv[2], &in.dcBiasA) && Number("dcBiasB", argv[3], &in.dcBiasB) &&
           Number("freq", argv[4], &in.freq) && Number("amplitudeVpk", argv[5], &in.amplitudeVpk) &&
           Keyword(BrixAcModeLut, argv[6], "acMode", &in.acMode) && ParseLeadsAndTimes(argv, 7, in);
}

using MeasAc = QxtlMeasACResultsType;
// The real and imaginary parts are printed as they are, with no magnitude or phase worked out. A
// reader who wants the magnitude must combine them: parts of 3 and 4 make 5.
constexpr RecordField<MeasAc> kMeasAcResults[] = {
    field::Current("Current A Real", &MeasAc::currentAReal),
    field::Current("Current A Imag", &MeasAc::currentAImag),
    field::Current("Current B Real", &MeasAc::currentBReal),
    field::Current("Current B Imag", &MeasAc::currentBImag),
    field::Voltage("Voltage A Real", &MeasAc::voltageAReal, "V"),
    field::Voltage("Voltage A Imag", &MeasAc::voltageAImag, "V"),
    field::Voltage("Voltage B Real", &MeasAc::voltageBReal, "V"),
    field::Voltage("Voltage B Imag", &MeasAc::voltageBImag, "V"),
    field::Flag("saturationFlag", &MeasAc::saturationFlag),
    field::Flag("invalidVoltageRange", &MeasAc::invalidVoltageRange),
};

// Differs from kMeasDcDump only in the record types, which must be those of measac for both the
// mode and the capture length.
const RawDump kMeasAcDump = {
    [](const BrixInputArea &inputs) {
        return IsRawDsp(InputAs<QxtlMeasACInputType>(inputs).dspMode);
    },
    [] { return ResultsAs<QxtlMeasACResultsType>().captureLen; },
    gSampleBuffer,
};

// ---- ringer --------------------------------------------------------------------

// A word after the fifth is ignored: the dump file is named by -F.
bool ParseRinger(int, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlERingerInputType>();
    // This record calls its buffer captureBuf where the other two say rawBuffer, but it gets the
    // same global buffer. A later sampled test therefore overwrites the samples of an earlier one.
    in.captureBuf = gSampleBuffer;
    // Reads argv[2] to argv[5], which the row's count of 5 covers with the extension as the first
    // word.
    return Keyword(BrixERingerModeLut, argv[2], "testMode", &in.testMode) &&
           Number("driveVolt", argv[3], &in.driveVolt) && Number("intTime", argv[4], &in.intTime) &&
           Keyword(BrixGainLut, argv[5], "gain", &in.gain);
}

using Ringer = QxtlERingerResultsType;
// Imt and ImtDC are printed as bare integers without a unit, so their members must stay of a type
// that suits %d.
constexpr RecordField<Ringer> kRingerResults[] = {
    field::Formatted("Imt", &Ringer::Imt, "%d"),
    field::Formatted("ImtDC", &Ringer::ImtDC, "%d"),
    field::Flag("saturationFlag", &Ringer::saturationFlag),
    field::Flag("invalidVoltageRange", &Ringer::invalidVoltageRange),
};

const RawDump kRingerDump = {
    [](const BrixInputArea &inputs) {
        // Tests the mode directly, not through IsRawDsp, because this record is driven by
        // testMode. The pulse and ramp averages leave no dump.
        return InputAs<QxtlERingerInputType>(inputs).testMode == QXTL_E_RINGER_RAMP_RAW;
    },
    [] { return ResultsAs<QxtlERingerResultsType>().captureLen; },
    gSampleBuffer,
};

// ---- fiac ----------------------------------------------------------------------

using Fiac = QxtlForeignAcCurrentResultsType;
// Both rows are currents, so the open-circuit and not-measured markers can appear by name in place
// of amperes.
constexpr RecordField<Fiac> kFiacResults[] = {
    field::Current("iTip", &Fiac::iTip),
    field::Current("iRing", &Fiac::iRing),
};

}  // namespace

// No arguments: words after the extension are ignored.
extern const BrixCommand kFiacCommand = {
    "fiac",
    kTestOptions,
    "extn",
    TestCommandFrame,
    QXTL_TID_FOREIGN_AC_CURRENT,
    "Foreign AC Currents Test",
    1,
    nullptr,
    PrintResultFields<kFiacResults>,
};

// The count of 11 is the extension, the two biases and the eight shared words. The empty braces
// fill the place where renp gives {2}; they are needed because the fields go by position and the
// dump comes after them.
extern const BrixCommand kMeasDcCommand = {
    "measdc",
    kTestOptionsWithDump,
    "extn dcBiasA dcBiasB connectABLeads " BRIX_NL "measModeA measModeB driveMode battMode " BRIX_NL
    "dspMode settlingTime measTime",
    TestCommandFrame,
    QXTL_TID_MEASURE_DC,
    "Measure DC Voltages and Currents Test",
    11,
    ParseMeasDc,
    PrintResultFields<kMeasDcResults>,
    {},
    &kMeasDcDump,
};

// The count of 14 is the extension, five words of its own and the eight shared ones. The usage
// text must keep the order in which ParseMeasAc reads argv, since the words are known only by
// their place.
extern const BrixCommand kMeasAcCommand = {
    "measac",
    kTestOptionsWithDump,
    "extn dcBiasA dcBiasB freq amplitudeVpk acMode" BRIX_NL
    "connectABLeads measModeA measModeB driveMode" BRIX_NL "battMode dspMode settlingTime measTime",
    TestCommandFrame,
    QXTL_TID_MEASURE_AC,
    "Measure AC Voltages and Currents Test",
    14,
    ParseMeasAc,
    PrintResultFields<kMeasAcResults>,
    {},
    &kMeasAcDump,
};

// Notes: the word <filename> after the gain is taken and ignored; the raw
// samples of ramp_raw go to the dump file of -F (/var/lt_brix_raw_pcm
// without it).
extern const BrixCommand kRingerCommand = {
    "ringer",
    kTestOptionsWithDump,
    "extn testMode driveV integrateTime gainMode <filename>",
    TestCommandFrame,
    QXTL_TID_ERD_TEST,
    "Electronic Ringer Test",
    5,
    ParseRinger,
    PrintResultFields<kRingerResults>,
    {},
    &kRingerDump,
};

}  // namespace brixcli
