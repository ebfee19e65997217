// The Arno card's differential AC voltage step.
#include "../steps/ac_voltage.h"
#include "../steps/codes.h"
#include "foreign_ac.h"

namespace devsim {

// Scales the tip and ring phasors by their gain words and answers with the RMS code of their
// difference.
void ArnoDiffVacAnswer(const StepCall &call, StepAnswer *out) {
    const uint16_t meas = Le16(call.args), settle = Le16(call.args + 6);
    // The signed word spans factors from 0 (-32768) to just under 2; 0 leaves the code unchanged.
    const double tipGain = 1.0 + int16_t(Le16(call.args + 2)) / 32768.0;
    const double ringGain = 1.0 + int16_t(Le16(call.args + 4)) / 32768.0;
    const AcCodes c = ArnoAcCodes(call);
    bool sat = false;
    // Subtracting phasors before taking the RMS keeps phase, so equal in-phase AC cancels.
    const uint16_t code = RmsCode(c.tip * tipGain - c.ring * ringGain, &sat);
    ArnoAcReply(code, sat, SampledUs(settle, meas), out);
}

}  // namespace devsim
