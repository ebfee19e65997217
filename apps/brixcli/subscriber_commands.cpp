// The commands whose tests watch the subscriber's own actions on the line:
// dialbrk, key and howler. Each row names its test, its title, the parser
// of its words into the test's input record and its result printer; the
// test command frame does the rest.
#include <stdio.h>

#include "brixcli.h"
#include "dial_printers.h"
#include "linetest/brix_subscriber.h"

namespace brixcli {
namespace {

// ---- dialbrk ---------------------------------------------------------------

// The inward line: opened into the command's own storage, where the input
// record points, and the extension word apart from the program's own (which
// receives only the test line's); nothing is closed.
uint16_t gInwardExtension;
QxDeviceContext gInwardDevCtx;
QxDeviceObject gInwardDevObj;
QxLineContext gInwardLineCtx;
QxLineObject gInwardLineObj;

bool ParseDialbrk(int argc, char *argv[], const CliCmdRow *row) {
    auto &in = InputAs<QxtlDrawBreakDialToneInputType>();
    in.minAmp = -28.0f;
    in.inwardLineCtx = nullptr;
    if (!Keyword(LtestInwardDialLut, argv[2], "SELF|INWARD", &in.mode)) return false;
    int at = 3;
    if (in.mode == QXTL_DIALTONE_INWARD) {
        if (argc <= 3) {
            CliCmdUsage(row);
            return false;
        }
        if (OpenLineByExtn(argv[3], &gInwardExtension, &gInwardDevCtx, &gInwardDevObj,
                           &gInwardLineCtx, &gInwardLineObj) < 0)
            return false;
        in.inwardLineCtx = &gInwardLineCtx;
        at = 4;
    }
    return at >= argc || DefaultWord(argv[at]) || Number("minAmp", argv[at], &in.minAmp);
}

// One timeslot for the line itself, two with the inward line.
unsigned DialbrkSlots(const QxtlDrawBreakDialToneInputType &in) {
    return in.mode == QXTL_DIALTONE_INWARD ? 2 : 1;
}

// ---- key -------------------------------------------------------------------

const LutRow BrixKeyModeLut[] = {
    {"QXTL_KEY_BOTH", QXTL_KEY_BOTH},
    {"QXTL_KEY_DTMF_TEST", QXTL_KEY_DTMF_TEST},
    {"QXTL_KEY_PULSE_TEST", QXTL_KEY_PULSE_TEST},
    {"dtmf_test", QXTL_KEY_DTMF_TEST},
    {"pulse_test", QXTL_KEY_PULSE_TEST},
    {"dtmf", QXTL_KEY_DTMF_TEST},
    {"pulse", QXTL_KEY_PULSE_TEST},
    {nullptr, 0},
};

bool ParseKey(int, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlDtmfPulseMsrmntInputType>();
    return Keyword(BrixKeyModeLut, argv[2], "BOTH|DTMF|PULSE", &in.mode);
}

void PrintTone(int i, const QxtlToneLevelType &tone) {
    clifields::PrintToneLevel(kFieldPrinters, i, tone);
}

void PrintKey() {
    clifields::PrintKeyResults(kFieldPrinters, ResultsAs<QxtlDtmfPulseMsrmntResultsType>());
}

// The dial tone's detection and loss times, a line for each index below
// both counts: each part cut to its room (19 and 39 characters), or the
// text of a time missing.
void PrintDialToneTimes(const QxtlDrawBreakDialToneResultsType &r) {
    constexpr size_t kDetectRoom = 19, kLossRoom = 39;
    for (int i = 0; i < static_cast<int>(QXTL_DIALTONE_TIMES) && (i < r.numDetect || i < r.numLoss);
         ++i) {
        char detect[64] = "No tone detected ", loss[64] = "\t\t No tone loss detected ";
        if (i < r.numDetect)
            snprintf(detect, sizeof detect, "detect %02d = %f ", i,
                     static_cast<double>(r.detectTime[i]));
        if (i < r.numLoss)
            snprintf(loss, sizeof loss, "\t\t loss %02d = %f ", i,
                     static_cast<double>(r.lossTime[i]));
        detect[kDetectRoom] = '\0';
        loss[kLossRoom] = '\0';
        CliXAddNameValueData(&gOut, nullptr, "%s%s", detect, loss);
    }
}

void PrintDialbrk() {
    const auto &r = ResultsAs<QxtlDrawBreakDialToneResultsType>();
    PrintLutValue("dialToneDetected", QxBooleanTypeLut, r.dialToneDetected);
    PrintLutValue("dialToneAlreadyPresent", QxBooleanTypeLut, r.dialToneAlreadyPresent);
    CliXAddNameValueData(&gOut, "numBreak", "%d", static_cast<int>(r.numBreak));
    CliXAddNameValueData(&gOut, "dialToneDelay", "%f (s)", static_cast<double>(r.dialToneDelay));
    CliXAddNameValueData(&gOut, "signal", "%f (dBm0)", static_cast<double>(r.signal));
    for (int i = 0; i < 3; ++i) PrintTone(i, r.tone[i]);
    PrintLutValue("pulseDigitStoppedDialTone", QxBooleanTypeLut, r.pulseDigitStoppedDialTone);
    PrintLutValue("lineAlreadyOffHook", QxBooleanTypeLut, r.lineAlreadyOffHook);
    CliXAddNameValueData(&gOut, "numDetect", "%d", static_cast<int>(r.numDetect));
    CliXAddNameValueData(&gOut, "numLoss", "%d", static_cast<int>(r.numLoss));
    PrintDialToneTimes(r);
}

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

// Notes: INWARD runs until it is aborted: after its dial-tone steps the
// test keeps waiting on its own timer (so the event time-out of -t never
// falls), and only a signal (Ctrl-C, kill) ends it, with the line given back.
extern const BrixCommand kDialbrkCommand = {
    "dialbrk",
    kTestOptions,
    "extn SELF|(INWARD extnut) [minAmp|DEFAULT]",
    TestCommandFrame,
    QXTL_TID_DRAW_BREAK_DIALTONE,
    "Draw and Break Dial Tone Test",
    2,
    ParseDialbrk,
    PrintDialbrk,
    {0, SlotsByInput<QxtlDrawBreakDialToneInputType, DialbrkSlots>},
};

extern const BrixCommand kKeyCommand = {
    "key",
    kTestOptions,
    "extn BOTH|DTMF|PULSE",
    TestCommandFrame,
    QXTL_TID_DTMF_PULSE_MSRMNT,
    "DTMF and Pulse Digit Measurement Test",
    2,
    ParseKey,
    PrintKey,
    {2},
};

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
    /* opensLineFirst */ false,
    /* waitsForTheSubscriber */ true,
};

}  // namespace brixcli
