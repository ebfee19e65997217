// The Arno card's lead AC voltage step, and the foreign AC at its sense
// points that both AC voltage steps read.
#include "../steps/ac_voltage.h"
#include "../steps/codes.h"
#include "arno_card.h"
#include "foreign_ac.h"

namespace devsim {

AcCodes ArnoAcCodes(const StepCall &call) {
    Complex tip, ring;
    // A line split onto the test bus reads the other line's feed, so its own model is not solved
    // at all.
    if (ArnoTestBusAc(call, &tip, &ring))
        return {tip * (32768.0 / ArnoLeadScales::kTip), ring * (32768.0 / ArnoLeadScales::kRing)};
    const LineModel &m = call.model;
    // The DC solution comes first because ForeignAc takes the regions of the non-linear elements
    // and the device paths from it.
    const OperatingPoint op = SolveDc(m, LeadDrive{}, LeadDrive{}, TestPaths());
    const Response f = ForeignAc(m, LeadDrive{}, LeadDrive{}, op);
    return {f.a.voltage * (32768.0 / ArnoLeadScales::kTip),
            f.b.voltage * (32768.0 / ArnoLeadScales::kRing)};
}

// The code goes out low byte first and is written even when sat turns the status into
// QX_TEST_STATUS_VOUT_OOR.
void ArnoAcReply(uint16_t code, bool sat, uint64_t durationUs, StepAnswer *out) {
    out->status = sat ? QX_TEST_STATUS_VOUT_OOR : QX_TEST_STATUS_SUCCESS;
    out->data.assign(8, 0);
    out->data[0] = uint8_t(code);
    out->data[1] = uint8_t(code >> 8);
    out->durationUs = durationUs;
}

void ArnoOpenVacAnswer(const StepCall &call, StepAnswer *out) {
    const uint16_t meas = Le16(call.args + 2), settle = Le16(call.args + 4);
    AcCodes c = ArnoAcCodes(call);
    Complex ringing;
    // With the relay on the ringing bus, the generator's level replaces the ring lead's foreign AC
    // instead of adding to it; the tip keeps its own reading.
    if (ArnoRingingOnRingLead(call, &ringing)) c.ring = ringing;
    bool sat = false;
    // A first byte of 1 skips RmsCode, so sat stays false and the answer is code 0 with success.
    const uint16_t code =
        call.args[0] == 1 ? 0 : RmsCode(Le32(call.args + 8) == QX_TEST_RING ? c.ring : c.tip, &sat);
    ArnoAcReply(code, sat, SampledUs(settle, meas), out);
}

}  // namespace devsim
