// QX_TEST_ID_DC_RLOOP: a DC test current (code of 0.07 A) forced from tip to
// ring at the sense points, with the device's own 25 kohm shunt switched in
// between them (and the test load where the test relays bridge it);
// answered with the voltage between the sense points, held at the high
// battery's magnitude (less what a faulty feed falls short of it) with the
// saturation byte set when the loop cannot take the current. The forced
// current is purely metallic: no longitudinal current. The calibration's
// steps (first byte 1 within the calibration sequence) force it through
// the calibration's tip-ring short beyond the connection resistances
// (calibration_refs.h) instead of the line.
#include "../circuit.h"
#include "../line_circuit.h"
#include "../steps.h"
#include "calibration_refs.h"
#include "codes.h"

#include <algorithm>
#include <cmath>

namespace devsim {

namespace {

constexpr double kShunt = 25000.0;

void Answer(const StepCall &call, StepAnswer *out) {
    const LineModel &m = call.model;
    const double i = int16_t(Le16(call.args + 2)) * 0.07 / 32768.0;
    const uint16_t t1 = Le16(call.args + 4), t2 = Le16(call.args + 6);
    LeadDrive a, b;
    a.forced = i;
    b.forced = -i;
    DevicePaths paths = TestPaths(TestLoadBridged(call.settings));
    paths.senseShunt = 1.0 / kShunt;
    double v;
    if (call.args[0] == 1 && InCalibrationSequence(call.memory)) {
        const double shorted = 2.0 * m.rConnect;
        v = i * shorted * kShunt / (shorted + kShunt);
    } else {
        const Response r = SolveDc(m, a, b, paths).r;
        v = (r.a.voltage - r.b.voltage).real();
    }
    const double compliance = std::max(0.0, std::fabs(m.vBatHigh) - m.vFeedLoss);
    bool sat = false;
    if (std::fabs(v) > compliance) {
        v = v > 0 ? compliance : -compliance;
        sat = true;
    }
    const Scales sc = ScalesOf(m);
    const int16_t code = ToCode(v, sc.vDiff, &sat);
    out->status = QX_TEST_STATUS_SUCCESS;
    out->data.assign(8, 0);
    PutI16(out->data, 0, code);
    PutI16(out->data, 2, 0);
    out->data[4] = sat ? 1 : 0;
    out->durationUs = SampledUs(t1, t2);
}

}  // namespace

extern const StepModel kDcRloopStep = {QX_TEST_ID_DC_RLOOP, 8, Answer, nullptr};

}  // namespace devsim
