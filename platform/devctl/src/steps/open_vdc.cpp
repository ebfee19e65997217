// QX_TEST_ID_OPEN_VDC: the voltage of a lead that nothing drives, read at
// its sense point (tipSelect 0 ring, 1 tip, 2 tip to ring), with the
// device's reading offset of +0.13 V that the library takes out again;
// three times coarser at 10 dB loss, QX_TEST_STATUS_VOUT_OOR beyond the
// range.
#include "../circuit.h"
#include "../steps.h"
#include "codes.h"

namespace devsim {

namespace {

void Answer(const StepCall &call, StepAnswer *out) {
    const LineModel &m = call.model;
    const uint16_t meas = Le16(call.args + 2), settle = Le16(call.args + 4);
    const uint32_t select = Le32(call.args + 8);
    const Response r = SolveDc(m, LeadDrive{}, LeadDrive{}, TestPaths()).r;
    const Scales sc = ScalesOf(m);
    const double offset = 0.13;
    double v = r.a.voltage.real() + offset, scale = sc.vA;
    if (select == QX_TEST_RING) {
        v = r.b.voltage.real() + offset;
        scale = sc.vB;
    } else if (select == QX_TEST_TIP_RING) {
        v = (r.a.voltage - r.b.voltage).real();
        scale = sc.vDiff;
    }
    if (call.settings.senseGain == QXBRIX_SENSE_GAIN_10dB_LOSS) {
        scale *= 3.0;
    }
    bool sat = false;
    const int16_t code = ToCode(v, scale, &sat);
    out->status = sat ? QX_TEST_STATUS_VOUT_OOR : QX_TEST_STATUS_SUCCESS;
    out->data.assign(8, 0);
    PutI16(out->data, 0, code);
    out->durationUs = SampledUs(settle, meas);
}

}  // namespace

extern const StepModel kOpenVdcStep = {QX_TEST_ID_OPEN_VDC, 12, Answer, nullptr};

}  // namespace devsim
