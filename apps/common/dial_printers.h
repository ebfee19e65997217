// Printers of the dialing results both line-test families share, over each
// family's own record types: the lines go through the program's printers
// (FieldPrinters), so each program keeps its markers and units.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "cmdkit.h"
#include "devctl/devctl.h"
#include "namtab.h"
#include "record_fields.h"

namespace clifields {

// A tone's level and frequency, each name formatted with the tone's index.
template <typename Tone>
void PrintToneLevel(const FieldPrinters &p, int index, const Tone &tone) {
    char name[20];
    snprintf(name, sizeof name, "tone[%d].level", index);
    CliXAddNameValueData(p.out, name, "%f (dBm0)", static_cast<double>(tone.level));
    snprintf(name, sizeof name, "tone[%d].freq", index);
    CliXAddNameValueData(p.out, name, "%f (Hz)", static_cast<double>(tone.freq));
}

// The key test's results: the digit by the table of the kind of key that
// was heard, the two tones, the pulse break and rate.
template <typename Key>
void PrintKeyResults(const FieldPrinters &p, const Key &r) {
    p.lutValue("timeout", p.flagTable, r.timeout);
    p.lutValue("kTestResult", QxKeyTestResultTypeLut, static_cast<int32_t>(r.kTestResult));
    p.lutValue("digit",
               r.kTestResult == QX_KT_PULSE ? QxDigitTypePulseShortLut : QxDigitTypeDtmfShortLut,
               static_cast<int32_t>(r.digit));
    p.lutValue("disconnectDetected", p.flagTable, r.disconnectDetected);
    p.lutValue("hookFlashOk", p.flagTable, r.hookFlashOk);
    CliXAddNameValueData(p.out, "flash", "%f (s)", static_cast<double>(r.flash));
    for (int i = 0; i < 2; ++i) PrintToneLevel(p, i, r.tone[i]);
    CliXAddNameValueData(p.out, "fftSize", "%d", static_cast<int>(r.fftSize));
    CliXAddNameValueData(p.out, "minBreak", "%d (%%)", static_cast<int>(r.minBreak));
    CliXAddNameValueData(p.out, "maxBreak", "%d (%%)", static_cast<int>(r.maxBreak));
    CliXAddNameValueData(p.out, "avgBreak", "%d (%%)", static_cast<int>(r.avgBreak));
    CliXAddNameValueData(p.out, "pps", "%f", static_cast<double>(r.pps));
}

}  // namespace clifields
