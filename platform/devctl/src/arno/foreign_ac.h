// The foreign AC voltage steps of the Arno card: the RMS of the foreign AC
// at an undriven lead's sense point, or between the two, in codes of the
// card's own lead voltage scales.
#ifndef PLATFORM_DEVCTL_SRC_ARNO_FOREIGN_AC_H
#define PLATFORM_DEVCTL_SRC_ARNO_FOREIGN_AC_H

#include "../steps.h"
#include "../steps/ac_voltage.h"

namespace devsim {

// The card's lead voltage full scales (volts for the top code): the
// voltage sense resistance (topology element 5, 6) over the current sense
// path behind its divider (element 1 over 6, element 3 over 12), the
// Arno library's k14 and k15.
struct ArnoLeadScales {
    static constexpr double kTip = 200000.0 * 1.02 / (3010.0 / 6.0);
    static constexpr double kRing = 200000.0 * 1.02 / (6040.0 / 12.0);
};

// The peak phasors of the foreign AC at the sense points, in codes of the
// card's lead scales, and a step's answer of one RMS code.
AcCodes ArnoAcCodes(const StepCall &call);
void ArnoAcReply(uint16_t code, bool sat, uint64_t durationUs, StepAnswer *out);

// QX_TEST_ID_OPEN_VAC (open_vac.cpp): {first byte, spare, u16 integration, u16 settling,
// two spare, u32 lead}; the lead's RMS code (a first byte of 1 reads the
// card's reference input, which carries no AC: 0).
void ArnoOpenVacAnswer(const StepCall &call, StepAnswer *out);
// With the relay in its ringing position the ring lead carries the
// board's ringing bus (ringing_bus.cpp): true, with its peak in codes of
// the lead's scale through the card's ringing path.
bool ArnoRingingOnRingLead(const StepCall &call, Complex *peakCode);
// QX_TEST_ID_DIFF_VAC (diff_vac.cpp): {u16 integration, i16 tip gain, i16 ring gain, u16
// settling}; the RMS of the tip's code times (1 + tip gain / 32768) less
// the ring's times (1 + ring gain / 32768).
void ArnoDiffVacAnswer(const StepCall &call, StepAnswer *out);

// QX_TEST_ID_IAC (iac.cpp): {i16 metallic gain, i16 longitudinal gain, i16
// common-mode drive code (45.9 V full scale), u16 integration, u16
// settling}; word 2 the tip's (low half) and the ring's RMS current code,
// at k8 / 32768 A a code with the gains that bring each current there.
void ArnoIacAnswer(const StepCall &call, StepAnswer *out);

}  // namespace devsim

#endif
