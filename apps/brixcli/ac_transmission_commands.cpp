// The AC transmission commands: actrans (one measurement) and actranrep (a
// sweep of up to 256). Each row names its test, its title, the parser of
// its words into the test's input record and its result printer; the test
// command frame does the rest. Neither test takes PCM timeslots.
#include <float.h>
#include <math.h>
#include <stdio.h>

#include "brixcli.h"
#include "linetest/brix_actrans.h"

namespace brixcli {
namespace {

const LutRow BrixAcTransModeLut[] = {
    {"QXTL_ACTRANS_IMODE", QXTL_ACTRANS_IMODE}, {"QXTL_ACTRANS_VMODE", QXTL_ACTRANS_VMODE}, {}};
const LutRow BrixAcTransRepModeLut[] = {{"QXTL_ACTRANS_REP_IMODE", QXTL_ACTRANS_REP_IMODE},
                                        {"QXTL_ACTRANS_REP_VMODE", QXTL_ACTRANS_REP_VMODE},
                                        {}};
const LutRow BrixAcTransRepStepLut[] = {{"QXTL_ACTRANS_REP_STEP_FREQ", QXTL_ACTRANS_REP_STEP_FREQ},
                                        {"QXTL_ACTRANS_REP_STEP_AMP", QXTL_ACTRANS_REP_STEP_AMP},
                                        {}};

// intTime, freq and amp, the words both commands begin with.
bool ToneWords(char *argv[], float *intTime, float *freq, float *amp) {
    return Number("intTime", argv[2], intTime) && Number("freq", argv[3], freq) &&
           Number("amp", argv[4], amp);
}

// ---- actrans -----------------------------------------------------------------

bool ParseAcTrans(int argc, char *argv[], const CliCmdRow *) {
    auto &in = InputAs<QxtlAcTransmissionTestInputType>();
    in.mode = QXTL_ACTRANS_IMODE;
    if (!ToneWords(argv, &in.intTime, &in.freq, &in.amp)) return false;
    return argc <= 5 || Keyword(BrixAcTransModeLut, argv[5], "IMODE|VMODE", &in.mode);
}

using AcTrans = QxtlAcTransmissionTestResultsType;
constexpr RecordField<AcTrans> kAcTransResults[] = {
    field::Formatted("signalLevel", &AcTrans::signalLevel, "%f (dBm0)"),
};

// ---- actranrep -----------------------------------------------------------------

// A sweep's integer word: the number truncated toward zero, its low 16
// bits (a negative number keeps its two's complement, whatever its size).
bool Low16Word(const char *name, const char *word, uint16_t *bits) {
    double value = 0;
    if (!CliGetValueD(name, word, &value, -FLT_MAX, FLT_MAX)) return false;
    double low = fmod(trunc(value), 65536.0);
    if (low < 0) low += 65536.0;
    *bits = static_cast<uint16_t>(low);
    return true;
}

// The packed record's 16-bit field at its offset, little-endian, byte by
// byte.
void Put16(size_t offset, uint16_t bits) {
    uint8_t *record = reinterpret_cast<uint8_t *>(&InputAs<QxtlAcTransRepTestInputType>());
    record[offset] = static_cast<uint8_t>(bits & 0xFF);
    record[offset + 1] = static_cast<uint8_t>(bits >> 8);
}

bool ParseAcTransRep(int, char *argv[], const CliCmdRow *) {
    // Parsed into the record's aligned twin, then copied into it.
    QxtlAcTransmissionTestInputType tone{};
    uint32_t stepMode = 0;
    uint16_t stepSize = 0, startIndex = 0, stopIndex = 0;
    if (!ToneWords(argv, &tone.intTime, &tone.freq, &tone.amp) ||
        !Keyword(BrixAcTransRepModeLut, argv[5], "IMODE|VMODE", &tone.mode) ||
        !Keyword(BrixAcTransRepStepLut, argv[6], "FREQ|AMP", &stepMode) ||
        !Low16Word("stepSize", argv[7], &stepSize) ||
        !Low16Word("startIndex", argv[8], &startIndex) ||
        !Low16Word("stopIndex", argv[9], &stopIndex))
        return false;
    auto &in = InputAs<QxtlAcTransRepTestInputType>();
    in.intTime = tone.intTime;
    in.freq = tone.freq;
    in.amp = tone.amp;
    in.mode = tone.mode;
    in.stepMode = stepMode;
    Put16(offsetof(QxtlAcTransRepTestInputType, stepSize), stepSize);
    Put16(offsetof(QxtlAcTransRepTestInputType, startIndex), startIndex);
    Put16(offsetof(QxtlAcTransRepTestInputType, stopIndex), stopIndex);
    return true;
}

// numSignals, then a level a line for each measurement stored (never more
// than the record holds).
void PrintAcTransRep() {
    const auto &r = ResultsAs<QxtlAcTransRepTestResultsType>();
    CliXAddNameValueData(&gOut, "numSignals", "%d ", static_cast<int>(r.numSignals));
    for (int i = 0; i < r.numSignals && i < QXTL_ACTRANS_REP_MAX_SIGNALS; ++i) {
        char name[20];
        snprintf(name, sizeof name, "signalLevel[%d]", i);
        CliXAddNameValueData(&gOut, name, "%f (dBm0)", static_cast<double>(r.signalLevel[i]));
    }
}

}  // namespace

extern const BrixCommand kAcTransCommand = {
    "actrans",
    kTestOptions,
    "extn intTime freq amp [IMODE|VMODE]",
    TestCommandFrame,
    QXTL_TID_AC_TRANS,
    "AC Transmission Test",
    4,
    ParseAcTrans,
    PrintResultFields<kAcTransResults>,
};

extern const BrixCommand kAcTransRepCommand = {
    "actranrep",
    kTestOptions,
    "extn intTime freq amp mode stepMode stepSize startIdx stopIdx",
    TestCommandFrame,
    QXTL_TID_AC_TRANS_REP,
    "Repetitive AC Transmission Test",
    9,
    ParseAcTransRep,
    PrintAcTransRep,
};

}  // namespace brixcli
