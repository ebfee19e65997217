// QX_TEST_ID_3ELE_RES. The calibration's step (first byte 1) measures the
// board's own paths from each lead to ground, the line switched off: both
// leads' drivers first at the centre less the first level's drive code,
// then at the centre plus it, behind rFeed + 18 ohms and the connection
// resistance; the four lead currents (A and B of each) through the
// current sense paths at the device's sense gain, from byte 4 of the data.
// The CO splitter detection's step (first byte 0) drives the line: tip
// and ring about the centre by half the second level's drive code each
// (tip by plus half, ring by minus half), through the test paths; the
// currents of both drivers through the current sense paths at the
// device's sense gain, A at byte 0 and B at byte 2 of the data.
#include "../board_paths.h"
#include "../circuit.h"
#include "../steps.h"
#include "calibration_refs.h"
#include "codes.h"

namespace devsim {

namespace {

void Answer(const StepCall &call, StepAnswer *out) {
    const LineModel &m = call.model;
    const uint16_t t0 = Le16(call.args + 6), t1 = Le16(call.args + 8);
    out->status = QX_TEST_STATUS_SUCCESS;
    const SenseRange range = RangeOf(call.settings);
    const double scale = range == SenseRange::kHigh ? Scales::kIlg / 25.0 : Scales::kIlg;
    if (call.args[0] != 1) {
        const double half = int16_t(Le16(call.args + 4)) * 150.0 / 32768.0 / 2.0;
        const double centre = DriveCodeVolts(m, call.settings, 0);
        LeadDrive a, b;
        a.driven = b.driven = true;
        a.rDriver = b.rDriver = m.rFeed + kDriverOhms;
        a.voltage = centre + half;
        b.voltage = centre - half;
        const OperatingPoint op = SolveDc(m, a, b, TestPaths());
        out->data.assign(16, 0);
        bool sat = false;
        const double i[2] = {op.r.a.current.real(), op.r.b.current.real()};
        const SensePath path[2] = {SensePath::kCurrentA, SensePath::kCurrentB};
        for (int k = 0; k < 2; ++k)
            PutI16(out->data, size_t(2 * k),
                   SensedToCode(SensedCode(m, call.settings, path[k], range, i[k], scale, true),
                                &sat));
        if (sat) out->status = QX_TEST_STATUS_IA_OOR;
        out->durationUs = SampledUs(t0, t1);
        return;
    }
    const int16_t level = int16_t(Le16(call.args + 2));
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
