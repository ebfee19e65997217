// The commands whose tests watch the subscriber's own actions on the line:
// dialbrk, key and howler. Each row names its test, its title, the parser
// of its words into the test's input record and its result printer; the
// test command frame does the rest.
#include <stdio.h>

#include "brixcli.h"
#include "linetest/brix_subscriber.h"

namespace brixcli {
namespace {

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

// A tone's level and frequency, each name formatted with the tone's index.
void PrintTone(int i, const QxtlToneLevelType &tone) {
    char name[20];
    snprintf(name, sizeof name, "tone[%d].level", i);
    CliXAddNameValueData(&gOut, name, "%f (dBm0)", static_cast<double>(tone.level));
    snprintf(name, sizeof name, "tone[%d].freq", i);
    CliXAddNameValueData(&gOut, name, "%f (Hz)", static_cast<double>(tone.freq));
}

void PrintKey() {
    const auto &r = ResultsAs<QxtlDtmfPulseMsrmntResultsType>();
    PrintLutValue("timeout", QxBooleanTypeLut, r.timeout);
    PrintLutValue("kTestResult", QxKeyTestResultTypeLut, static_cast<int32_t>(r.kTestResult));
    PrintLutValue("digit",
                  r.kTestResult == QX_KT_PULSE ? QxDigitTypePulseShortLut : QxDigitTypeDtmfShortLut,
                  static_cast<int32_t>(r.digit));
    PrintLutValue("disconnectDetected", QxBooleanTypeLut, r.disconnectDetected);
    PrintLutValue("hookFlashOk", QxBooleanTypeLut, r.hookFlashOk);
    CliXAddNameValueData(&gOut, "flash", "%f (s)", static_cast<double>(r.flash));
    for (int i = 0; i < 2; ++i) PrintTone(i, r.tone[i]);
    CliXAddNameValueData(&gOut, "fftSize", "%d", static_cast<int>(r.fftSize));
    CliXAddNameValueData(&gOut, "minBreak", "%d (%%)", static_cast<int>(r.minBreak));
    CliXAddNameValueData(&gOut, "maxBreak", "%d (%%)", static_cast<int>(r.maxBreak));
    CliXAddNameValueData(&gOut, "avgBreak", "%d (%%)", static_cast<int>(r.avgBreak));
    CliXAddNameValueData(&gOut, "pps", "%f", static_cast<double>(r.pps));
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
    true,
};

}  // namespace brixcli
