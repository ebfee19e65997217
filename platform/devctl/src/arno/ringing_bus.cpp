// The ringing that the Arno card's relay in its ringing position
// (QX_RELAY_RINGING) puts on the ring lead: the board's shared ringing
// generator on the ringing bus, `ringbus` volts rms against ground (75 V
// by default; 0: it gives nothing). The card reads it on the ring lead's
// sense path through its ringing path, 1 / 1.0625 of the lead's own scale:
// the top code stands for 1.0625 x k15 = 430.6 V.
#include <cmath>

#include "../steps/ac_voltage.h"
#include "foreign_ac.h"

namespace devsim {

namespace {

constexpr double kRingingPathGain = 1.0625;

}  // namespace

bool ArnoRingingOnRingLead(const StepCall &call, Complex *peakCode) {
    if (call.settings.relayState != QX_RELAY_RINGING) return false;
    const double peak = call.model.vRingingBus * std::sqrt(2.0);
    *peakCode = peak * 32768.0 / (kRingingPathGain * ArnoLeadScales::kRing);
    return true;
}

}  // namespace devsim
