// The commands of the dialing tests and of the other line's current:
// dialst (dialing self test), dialbrk (draw and break dial tone), key (DTMF
// and pulse digit measurement) and inwrdcur (inward current). dialbrk
// INWARD and inwrdcur open a second extension.
#include <stdio.h>

#include "arnocli.h"
#include "dial_printers.h"

namespace arnocli {
namespace {

// Word tables of these commands.
const LutRow ArnoDialingStatusLut[] = {
    {"QXTL_DIALING_ST_UNKNOWN", QXTL_DIALING_ST_UNKNOWN},
    {"QXTL_DIALING_ST_ABORTED_SUB_OFFH", QXTL_DIALING_ST_ABORTED_SUB_OFFH},
    {"QXTL_DIALING_ST_ABORTED_FAIL_OFFH", QXTL_DIALING_ST_ABORTED_FAIL_OFFH},
    {"QXTL_DIALING_ST_PASSED", QXTL_DIALING_ST_PASSED},
    {"QXTL_DIALING_ST_PULSE_DIGIT_PASSED", QXTL_DIALING_ST_PULSE_DIGIT_PASSED},
    {"QXTL_DIALING_ST_DTMF_DIGIT_PASSED", QXTL_DIALING_ST_DTMF_DIGIT_PASSED},
    {"QXTL_DIALING_ST_FAILED", QXTL_DIALING_ST_FAILED},
    {nullptr, 0},
};
// The number beside each word is what lands in the input record's mode, so "key 1234 pulse" stores
// 1. The rows do not stand in the order of their values, and the null row ends the search.
const LutRow ArnoKeyModeLut[] = {{"both", 2}, {"dtmf", 0}, {"pulse", 1}, {nullptr, 0}};
const LutRow ArnoInwardCurModeLut[] = {
    {"dcloop", 0}, {"dcgnd", 1}, {"acloop", 2}, {"acgnd", 3}, {nullptr, 0}};

// The second line of dialbrk INWARD and inwrdcur: opened into the
// command's own storage, where the input record points, with its
// extension word apart from the program's own; nothing is closed.
uint16_t gOtherExtension;
QxDeviceContext gOtherDevCtx;
QxDeviceObject gOtherDevObj;
QxLineContext gOtherLineCtx;
QxLineObject gOtherLineObj;

// Turns the opener's negative result into the false that a parser returns. There is one set of
// storage, so a command can hold one second line: another call would overwrite the line the input
// record already points to.
bool OpenOtherLine(const char *word) {
    return OpenLineByExtn(word, &gOtherExtension, &gOtherDevCtx, &gOtherDevObj, &gOtherLineCtx,
                          &gOtherLineObj) >= 0;
}

void PrintTone(int index, const QxtlArnoDialToneType &tone) {
    clifields::PrintToneLevel(kFieldPrinters, index, tone);
}

// ---- dialst ----------------------------------------------------------------

// The DTMF tone dialst plays when no ToneProf word is given (a tone
// profile, type byte 2, twelve bytes after its header).
uint8_t ArnoDefaultToneProfile[16] = {0x00, 0x02, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00,
                                      0x26, 0x1E, 0x08, 0x09, 0x40, 0x1E, 0x05, 0xB1};
// Static because the input record keeps a pointer into it: the test reads the profile after
// ParseDialst has returned.
uint8_t gToneProfile[256];

// Writes all four defaults, then replaces them from left to right. "dialst 1234 40 12" has argc 4,
// so it sets breakPct 40 and pps 12 and returns with the default tone and digit 5 still in place.
bool ParseDialst(int argc, char *argv[], const CliCmdRow *row) {
    auto &in = InputAs<QxtlArnoDialingSelfTestInputType>();
    in.breakPct = 50.0f;
    in.pps = 10.0f;
    in.toneProfile = ArnoDefaultToneProfile;
    in.expectedDigit = 5;
    if (argc > 2 && !Number("preakPct", argv[2], &in.breakPct, 0, 100)) return false;
    if (argc > 3 && !Number("pps", argv[3], &in.pps, 7, 24)) return false;
    if (argc <= 4) return true;
    int at = 4;
    // A profile can take more than one word, so the digit is looked for where ProfileWord leaves
    // the index and not at a fixed position.
    if (!ProfileWord(argc, argv, &at, "ToneProf", QX_LNFG_PROFILE_TONE, gToneProfile,
                     &in.toneProfile))
        return false;
    // The default digit 5 goes with the default tone. A tone from the command line must name its
    // own digit, or the command ends with the usage.
    if (at >= argc) {
        CliCmdUsage(row);
        return false;
    }
    return Keyword(QxDigitTypeInputLut, argv[at], "expectedDigit", &in.expectedDigit);
}

void PrintDialst() {
    PrintLutValue("status", ArnoDialingStatusLut,
                  static_cast<int32_t>(ResultsAs<QxtlArnoDialingSelfTestResultsType>().status));
}

// ---- dialbrk ---------------------------------------------------------------

bool ParseDialbrk(int argc, char *argv[], const CliCmdRow *row) {
    // The row asks for two words, so argv[2] exists here. The defaults describe the SELF case: no
    // other line, and an amplitude of -28 unless one is typed.
    auto &in = InputAs<QxtlArnoDrawBreakDialToneInputType>();
    in.minAmp = -28.0f;
    in.otherLine = nullptr;
    if (!Keyword(LtestInwardDialLut, argv[2], "SELF|INWARD", &in.mode)) return false;
    int at = 3;
    // INWARD takes one more word, which moves the amplitude from argv[3] to argv[4]. The row's
    // word count cannot express that, so the missing extension is caught here.
    if (in.mode == QXTL_ARNO_DIALTONE_INWARD) {
        if (argc <= 3) {
            CliCmdUsage(row);
            return false;
        }
        // This runs before the frame opens the line under test, so a second extension that cannot
        // be opened ends the command with no test started. The pointer is set only once the open
        // has succeeded.
        if (!OpenOtherLine(argv[3])) return false;
        in.otherLine = &gOtherLineCtx;
        at = 4;
    }
    // Evaluated left to right: no word left, or DEFAULT, keeps -28, and only another word is
    // parsed as a number, whose outcome becomes the parser's.
    return at >= argc || DefaultWord(argv[at]) || Number("minAmp", argv[at], &in.minAmp);
}

// A function and not a field table, because the tones are an array that has to come out between
// the signal and the last flag.
void PrintDialbrk() {
    const auto &r = ResultsAs<QxtlArnoDrawBreakDialToneResultsType>();
    PrintLutValue("dialToneDetected", QxBooleanTypeLut, r.dialToneDetected);
    CliXAddNameValueData(&gOut, "numBreak", "%d", static_cast<int>(r.numBreak));
    CliXAddNameValueData(&gOut, "dialToneDelay", "%f (s)", static_cast<double>(r.dialToneDelay));
    CliXAddNameValueData(&gOut, "signal", "%f (dBm0)", static_cast<double>(r.signal));
    for (int i = 0; i < 3; ++i) PrintTone(i, r.tone[i]);
    PrintLutValue("pulseDigitStoppedDialTone", QxBooleanTypeLut, r.pulseDigitStoppedDialTone);
}

// ---- key -------------------------------------------------------------------

bool ParseKey(int argc, char *argv[], const CliCmdRow *) {
    // The mode has no default. The frame answers a missing word with the usage, and a word outside
    // the table ends the command before the line is opened.
    auto &in = InputAs<QxtlArnoDtmfPulseMsrmntInputType>();
    return argc > 2 && Keyword(ArnoKeyModeLut, argv[2], "BOTH|DTMF|PULSE", &in.mode);
}

void PrintKey() {
    clifields::PrintKeyResults(kFieldPrinters, ResultsAs<QxtlArnoDtmfPulseMsrmntResultsType>());
}

// ---- inwrdcur --------------------------------------------------------------

// The mode first, then the second extension, opened before the test's own.
bool ParseInwrdCur(int, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlArnoInwardCurInputType>();
    // Checking the keyword first means a mistyped mode is turned away before either line is
    // opened. argv[3] needs no count check, as the row demands three words.
    if (!Keyword(ArnoInwardCurModeLut, argv[3], "DCLOOP|DCGND|ACLOOP|ACGND", &in.mode))
        return false;
    if (!OpenOtherLine(argv[2])) return false;
    in.otherLine = &gOtherLineCtx;
    return true;
}

using Inward = QxtlArnoInwardCurResultsType;
// PrintResultFields takes this table as a template argument and derives the record type from it,
// so it must stay at namespace scope. The lines print in row order.
constexpr RecordField<Inward> kInwardResults[] = {
    field::Current("iLoop", &Inward::iLoop),
    field::Current("iTip", &Inward::iTip),
    field::Current("iRing", &Inward::iRing),
};

}  // namespace

// A const object at namespace scope is local to its file unless declared extern; the command table
// needs to reach this one. The values are positional and follow the member order of ArnoCommand.
// The options include -f because ToneProf is a device profile.
extern const ArnoCommand kDialStCommand = {
    "dialst",
    kTestOptionsWithProfiles,
    "extn [breakPct] [pps] [ToneProf expectedDigit]",
    TestCommandFrame,
    QXTL_ARNO_TID_DIALING_SELF_TEST,
    "Dialing Self-Test",
    1,
    ParseDialst,
    PrintDialst,
};

// The 2 covers the extension and SELF or INWARD; the parser counts the word that INWARD adds.
extern const ArnoCommand kDialbrkCommand = {
    "dialbrk",
    kTestOptions,
    "extn SELF|(INWARD extnut) [minAmp|DEFAULT]",
    TestCommandFrame,
    QXTL_ARNO_TID_DRAW_BREAK_DIALTONE,
    "Draw and Break Dial Tone Test",
    2,
    ParseDialbrk,
    PrintDialbrk,
};

extern const ArnoCommand kKeyCommand = {
    "key",
    kTestOptions,
    "extn BOTH|DTMF|PULSE",
    TestCommandFrame,
    QXTL_ARNO_TID_DTMF_PULSE_MSRMNT,
    "DTMF and Pulse Digit Measurement Test",
    2,
    ParseKey,
    PrintKey,
};

// All three words are mandatory, which lets ParseInwrdCur index argv without looking at argc.
extern const ArnoCommand kInwrdCurCommand = {
    "inwrdcur",
    kTestOptions,
    "extn extnut DCLOOP|DCGND|ACLOOP|ACGND",
    TestCommandFrame,
    QXTL_ARNO_TID_INWRD_CUR,
    "Inward Current Test",
    3,
    ParseInwrdCur,
    PrintResultFields<kInwardResults>,
};

}  // namespace arnocli
