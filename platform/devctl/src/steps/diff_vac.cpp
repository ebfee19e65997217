// QX_TEST_ID_DIFF_VAC: the RMS voltage of the foreign AC between the leads'
// sense points, the line undriven: the tip's code brought to the ring's
// scale by the step's balance word (1 + corr1 / 32768) less the ring's
// code, an unsigned code of the ring's scale (three times coarser at 10 dB
// loss); QX_TEST_STATUS_VOUT_OOR when the sine's peak is beyond the range.
#include "ac_voltage.h"
#include "codes.h"

namespace devsim {

namespace {

void Answer(const StepCall &call, StepAnswer *out) {
    const uint16_t meas = Le16(call.args);
    const double balance = 1.0 + int16_t(Le16(call.args + 2)) / 32768.0;
    const AcCodes c = OpenAcCodes(call);
    bool sat = false;
    const uint16_t code = RmsCode(c.tip * balance - c.ring, &sat);
    out->status = sat ? QX_TEST_STATUS_VOUT_OOR : QX_TEST_STATUS_SUCCESS;
    out->data.assign(8, 0);
    out->data[0] = uint8_t(code);
    out->data[1] = uint8_t(code >> 8);
    out->durationUs = SampledUs(0, meas);
}

}  // namespace

extern const StepModel kDiffVacStep = {QX_TEST_ID_DIFF_VAC, 8, Answer, nullptr};

}  // namespace devsim
