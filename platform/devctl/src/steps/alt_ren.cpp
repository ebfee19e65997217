// QX_TEST_ID_ALT_REN: a metallic voltage step of the step's amplitude code
// (of 150 V), half on each lead's driver in opposite directions about the
// centre, behind rFeed + 18 ohms and through the test paths, held for
// T = (measSamples + 1) / 8000 s. The device reads, through the metallic
// current sense path, the mean metallic current over the pulse (first code)
// and the current it settles to (second code), both with the metallic
// current of the centre's bias: their difference is the
// charge the line took beyond its steady current, over T. The charge comes
// from the line's transient response (the Laplace transform of the charge,
// V (Y(s) - Y(0)) / s^2, turned back at T by the Stehfest sum). The step
// takes twice the pulse plus 5 ms.
#include "../board_paths.h"
#include "../circuit.h"
#include "../steps.h"
#include "calibration_refs.h"
#include "codes.h"
#include "step_charge.h"

#include <cmath>

namespace devsim {

namespace {

void Answer(const StepCall &call, StepAnswer *out) {
    const LineModel &m = call.model;
    const double t = (Le16(call.args) + 1) / 8000.0;
    const double v = DriveVolts(int16_t(Le16(call.args + 2)));
    LeadDrive a, b;
    a.driven = b.driven = true;
    a.rDriver = b.rDriver = m.rFeed + kDriverOhms;
    a.voltage = b.voltage = DriveCentreVolts(m, call.settings);
    const StepCharge q = MetallicStepCharge(m, a, b, TestPaths(), v, t);
    const Scales sc = ScalesOf(m);
    bool sat = false;
    const auto code = [&](double i) {
        return SensedToCode(SensedCode(m, call.settings, SensePath::kMetallic, SenseRange::kNormal,
                                       i, sc.iImt, true),
                            &sat);
    };
    out->data.assign(8, 0);
    PutI16(out->data, 0, code(q.bias + q.charge / t + q.steady));
    PutI16(out->data, 2, code(q.bias + q.steady));
    out->status = sat ? QX_TEST_STATUS_IMT_OOR : QX_TEST_STATUS_SUCCESS;
    out->durationUs = 5000 + uint64_t(2 * t * 1e6);
}

}  // namespace

extern const StepModel kAltRenStep = {QX_TEST_ID_ALT_REN, 4, Answer, nullptr};

}  // namespace devsim
