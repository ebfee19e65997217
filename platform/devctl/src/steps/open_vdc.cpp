// QX_TEST_ID_OPEN_VDC: the voltage of a lead that nothing drives, read at
// its sense point (tipSelect 0 ring, 1 tip, 2 tip to ring), with the
// device's reading offset of +0.13 V that the library takes out again;
// three times coarser at 10 dB loss, QX_TEST_STATUS_VOUT_OOR beyond the
// range. A lead is read through the board's sense path and the device's
// coefficient words (board_paths.h).
//
// The calibration's readings (first byte 1) are raw, without that offset:
// each is the lead at a calibration reference, which the board takes by the
// reading's place in the calibration (calibration_refs.h).
#include "../board_paths.h"
#include "../circuit.h"
#include "../line_circuit.h"
#include "../steps.h"
#include "calibration_refs.h"
#include "codes.h"

namespace devsim {

namespace {

void Answer(const StepCall &call, StepAnswer *out) {
    const LineModel &m = call.model;
    const uint16_t meas = Le16(call.args + 2), settle = Le16(call.args + 4);
    const uint32_t select = Le32(call.args + 8);
    const DevicePaths paths = TestPaths(TestLoadBridged(call.settings));
    const Scales sc = ScalesOf(m);
    const bool loss = call.settings.senseGain == QXBRIX_SENSE_GAIN_10dB_LOSS;
    const double range = loss ? 3.0 : 1.0;
    const bool ring = select == QX_TEST_RING;
    bool sat = false;
    int16_t code = 0;
    if (select == QX_TEST_TIP_RING) {
        const Response r = SolveDc(m, LeadDrive{}, LeadDrive{}, paths).r;
        code = ToCode((r.a.voltage - r.b.voltage).real(), sc.vDiff * range, &sat);
    } else {
        double v;
        if (call.args[0] == 1) {
            v = CalibrationReadingVolts(call.memory);
        } else {
            const Response r = SolveDc(m, LeadDrive{}, LeadDrive{}, paths).r;
            v = (ring ? r.b.voltage : r.a.voltage).real() + 0.13;
        }
        code = SensedToCode(
            SensedCode(m, call.settings, ring ? SensePath::kVoltageB : SensePath::kVoltageA,
                       loss ? SenseRange::kLow : SenseRange::kNormal, v,
                       (ring ? sc.vB : sc.vA) * range, true),
            &sat);
    }
    out->status = sat ? QX_TEST_STATUS_VOUT_OOR : QX_TEST_STATUS_SUCCESS;
    out->data.assign(8, 0);
    PutI16(out->data, 0, code);
    out->durationUs = SampledUs(settle, meas);
}

}  // namespace

extern const StepModel kOpenVdcStep = {QX_TEST_ID_OPEN_VDC, 12, Answer, nullptr};

}  // namespace devsim
