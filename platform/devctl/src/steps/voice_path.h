// The line's voice path as the device's codec sees it: a tone of a peak
// code sent into the line and what comes back through the hybrid, whose
// balance network stands for the impedance zbal + j zbalx. The echo is the
// tone times the return loss of the impedance between the sense points
// against the balance, (Z - Zbal) / (Z + Zbal): an open line returns the
// whole tone, a line that matches the balance none of it. The tone itself
// reaches the line through the balance's impedance, as 2 Z / (Z + Zbal) of
// the level it has on a matched line.
#ifndef PLATFORM_DEVCTL_SRC_STEPS_VOICE_PATH_H
#define PLATFORM_DEVCTL_SRC_STEPS_VOICE_PATH_H

#include "../circuit.h"
#include "../steps.h"
#include "devctl_stub.h"

#include <cstdint>

namespace devsim {

// The admittance between the sense points at f hertz: the line's elements
// behind each lead's connection resistance, the test load where the relays
// bridge it and the board's own paths, about the feed's operating point.
Complex SenseAdmittance(const LineModel &m, const devstub::LineSettings &s, double hz);

// The echo's share of the tone: |Z - Zbal| / |Z + Zbal|.
double EchoRatio(const LineModel &m, const devstub::LineSettings &s, double hz);

// The share of the tone that reaches the line: the voltage between the
// sense points over the half of the tone a line matching the balance takes,
// |2 Z / (Z + Zbal)| (1 on a matched line, 2 on an open one).
double TransmissionRatio(const LineModel &m, const devstub::LineSettings &s, double hz);

// The answer of a step that sends a tone into the line and measures what
// the ratio leaves of it: the record's frequency (u16 Hz at 2) and peak code
// (i16 at 4) for its first word of 125 us; the RMS code at byte 0 of the
// data.
using ToneRatio = double (*)(const LineModel &, const devstub::LineSettings &, double hz);
void AnswerTone(const StepCall &call, StepAnswer *out, ToneRatio ratio);

// The 16-bit RMS code of a sine of the given peak code (full scale 32768).
uint16_t RmsCodeOfPeak(double peakCode);

// The RMS code of the noise the codec reads while a tone of the peak code
// plays: the idle-channel noise and the tone's quantisation distortion.
uint16_t NoiseCode(const LineModel &m, double peakCode);

}  // namespace devsim

#endif
