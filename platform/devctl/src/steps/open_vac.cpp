// QX_TEST_ID_OPEN_VAC: the RMS voltage of the foreign AC on the lead the
// step names (1 tip, 0 ring) at its sense point, the line undriven, as an
// unsigned code of the lead's scale (three times coarser at 10 dB loss);
// QX_TEST_STATUS_VOUT_OOR when the sine's peak is beyond the range. The
// board's lead voltage path gains apply (ac_voltage.h).
#include "ac_voltage.h"
#include "codes.h"

namespace devsim {

namespace {

void Answer(const StepCall &call, StepAnswer *out) {
    const uint16_t meas = Le16(call.args + 2), settle = Le16(call.args + 4);
    const AcCodes c = OpenAcCodes(call);
    bool sat = false;
    const uint16_t code = RmsCode(Le32(call.args + 8) == QX_TEST_RING ? c.ring : c.tip, &sat);
    out->status = sat ? QX_TEST_STATUS_VOUT_OOR : QX_TEST_STATUS_SUCCESS;
    out->data.assign(8, 0);
    out->data[0] = uint8_t(code);
    out->data[1] = uint8_t(code >> 8);
    out->durationUs = SampledUs(settle, meas);
}

}  // namespace

extern const StepModel kOpenVacStep = {QX_TEST_ID_OPEN_VAC, 12, Answer, nullptr};

}  // namespace devsim
