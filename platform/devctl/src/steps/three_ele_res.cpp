// QX_TEST_ID_3ELE_RES. The calibration's step (first byte 1) measures the
// board's own paths from each lead to ground, the line switched off: both
// leads' drivers first at the centre less the first level's drive code,
// then at the centre plus it, behind rFeed + 18 ohms and the connection
// resistance; the four lead currents (A and B of each) through the
// current sense paths at the device's sense gain, from byte 4 of the data.
// Any other use of the step is not modelled (16 zero bytes).
#include "../board_paths.h"
#include "../steps.h"
#include "calibration_refs.h"
#include "codes.h"

namespace devsim {

namespace {

void Answer(const StepCall &call, StepAnswer *out) {
    const LineModel &m = call.model;
    const uint16_t t0 = Le16(call.args + 6), t1 = Le16(call.args + 8);
    out->status = QX_TEST_STATUS_SUCCESS;
    if (call.args[0] != 1) {
        out->data.assign(16, 0);
        out->durationUs = 20000;
        return;
    }
    const int16_t level = int16_t(Le16(call.args + 2));
    const SenseRange range = RangeOf(call.settings);
    const double scale = range == SenseRange::kHigh ? Scales::kIlg / 25.0 : Scales::kIlg;
    const double series = m.rFeed + kDriverOhms + m.rConnect;
    out->data.assign(12, 0);
    bool sat = false;
    for (int k = 0; k < 2; ++k) {
        const double v = DriveCodeVolts(m, call.settings, int16_t(k == 0 ? -level : level));
        const double ia = v / (series + SenseLeakTip(m)), ib = v / (series + SenseLeakRing(m));
        PutI16(
            out->data, size_t(4 + 4 * k),
            SensedToCode(SensedCode(m, call.settings, SensePath::kCurrentA, range, ia, scale, true),
                         &sat));
        PutI16(
            out->data, size_t(6 + 4 * k),
            SensedToCode(SensedCode(m, call.settings, SensePath::kCurrentB, range, ib, scale, true),
                         &sat));
    }
    if (sat) {
        out->status = QX_TEST_STATUS_IA_OOR;
    }
    out->durationUs = 2 * SampledUs(t0, t1);
}

}  // namespace

extern const StepModel kThreeEleResStep = {QX_TEST_ID_3ELE_RES, 10, Answer, nullptr};

}  // namespace devsim
