// The Arno card's lead AC voltage step.
#include "../steps/ac_voltage.h"
#include "../steps/codes.h"
#include "foreign_ac.h"

namespace devsim {

namespace {

// The peak phasors of the foreign AC at the sense points, in codes of the
// card's lead scales.
AcCodes ArnoAcCodes(const StepCall &call) {
    const LineModel &m = call.model;
    const OperatingPoint op = SolveDc(m, LeadDrive{}, LeadDrive{}, TestPaths());
    const Response f = ForeignAc(m, LeadDrive{}, LeadDrive{}, op);
    return {f.a.voltage * (32768.0 / ArnoLeadScales::kTip),
            f.b.voltage * (32768.0 / ArnoLeadScales::kRing)};
}

void Reply(uint16_t code, bool sat, uint64_t durationUs, StepAnswer *out) {
    out->status = sat ? QX_TEST_STATUS_VOUT_OOR : QX_TEST_STATUS_SUCCESS;
    out->data.assign(8, 0);
    out->data[0] = uint8_t(code);
    out->data[1] = uint8_t(code >> 8);
    out->durationUs = durationUs;
}

}  // namespace

void ArnoOpenVacAnswer(const StepCall &call, StepAnswer *out) {
    const uint16_t meas = Le16(call.args + 2), settle = Le16(call.args + 4);
    const AcCodes c = ArnoAcCodes(call);
    bool sat = false;
    const uint16_t code =
        call.args[0] == 1 ? 0 : RmsCode(Le32(call.args + 8) == QX_TEST_RING ? c.ring : c.tip, &sat);
    Reply(code, sat, SampledUs(settle, meas), out);
}

void ArnoDiffVacAnswer(const StepCall &call, StepAnswer *out) {
    const uint16_t meas = Le16(call.args), settle = Le16(call.args + 6);
    const double tipGain = 1.0 + int16_t(Le16(call.args + 2)) / 32768.0;
    const double ringGain = 1.0 + int16_t(Le16(call.args + 4)) / 32768.0;
    const AcCodes c = ArnoAcCodes(call);
    bool sat = false;
    const uint16_t code = RmsCode(c.tip * tipGain - c.ring * ringGain, &sat);
    Reply(code, sat, SampledUs(settle, meas), out);
}

}  // namespace devsim
