// QX_TEST_ID_ALT_REN on the Arno card: a step of the drive code's volts
// (i16 at byte 2, 153 V full scale) between the leads, half on each driver
// in opposite directions about the drive's centre, through the test path
// (test_path.h), held for T = measSamples / 8000 s (u16 at byte 0). The
// card reads the metallic current (half the difference of the lead
// currents, k6 full scale): the mean over the step (low half of word 2)
// and the current it settles to (high half), both with the metallic
// current of the centre's bias; their difference is the charge the line
// took beyond its steady current, over T (step_charge.h). The step takes
// twice T plus 5 ms.
#include "../circuit.h"
#include "../steps/codes.h"
#include "../steps/step_charge.h"
#include "arno_card.h"
#include "dc_drive.h"
#include "test_path.h"

namespace devsim {

namespace {

void Answer(const StepCall &call, StepAnswer *out) {
    const LineModel &m = call.model;
    const double t = Le16(call.args) / 8000.0;
    const double v = int16_t(Le16(call.args + 2)) * ArnoScales::kVLoop / 32768.0;
    out->status = QX_TEST_STATUS_SUCCESS;
    out->data.assign(8, 0);
    out->durationUs = 5000 + uint64_t(2 * t * 1e6);
    if (t <= 0) return;
    LeadDrive a, b;
    ArnoTestPathDrivers(m, ArnoDriveCentre(m), &a, &b);
    const StepCharge q = MetallicStepCharge(m, a, b, ArnoTestPathPaths(call.settings), v, t);
    const double fullScale = ArnoCardScales().iMetallic;
    bool saturated = false;
    PutI16(out->data, 0, ToCode(q.bias + q.charge / t + q.steady, fullScale, &saturated));
    PutI16(out->data, 2, ToCode(q.bias + q.steady, fullScale, &saturated));
}

}  // namespace

extern const StepModel kArnoAltRenStep = {QX_TEST_ID_ALT_REN, 4, Answer, nullptr};

}  // namespace devsim
