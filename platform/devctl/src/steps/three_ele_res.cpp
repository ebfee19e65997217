// QX_TEST_ID_3ELE_RES: the lead currents in three phases of the drivers,
// each behind rFeed + 18 ohms, about the centre the device's registers give
// (calibration_refs.h), the first level's drive code L and the second's D:
// tip at the centre plus D / 2 and ring at the centre less it, both leads
// at the centre less L, both at the centre plus L. The six current codes
// (A and B of each phase) through the current sense paths at the device's
// sense gain, from byte 0 of the data; a current beyond the range gives
// the full-scale code and the status QX_TEST_STATUS_IA_OOR. The GR-909
// suite reads all six, the CO splitter detection (L 0) the first two.
//
// The line's uses drive it through the test paths. The calibration's step
// (first byte 1 within the calibration sequence) measures the board's own
// paths from each lead to ground instead, the line switched off, behind
// the connection resistance alone: only the two common phases, their four
// codes from byte 4.
#include "../board_paths.h"
#include "../circuit.h"
#include "../line_circuit.h"
#include "../steps.h"
#include "calibration_refs.h"
#include "codes.h"

namespace devsim {

namespace {

void LineAnswer(const StepCall &call, StepAnswer *out) {
    const LineModel &m = call.model;
    const double centre = DriveCentreVolts(m, call.settings);
    const double level = DriveVolts(int16_t(Le16(call.args + 2)));
    const double half = 0.5 * DriveVolts(int16_t(Le16(call.args + 4)));
    const SenseRange range = RangeOf(call.settings);
    const double scale = range == SenseRange::kHigh ? Scales::kIlg / 25.0 : Scales::kIlg;
    const double phases[3][2] = {{centre + half, centre - half},
                                 {centre - level, centre - level},
                                 {centre + level, centre + level}};
    LeadDrive a, b;
    a.driven = b.driven = true;
    a.rDriver = b.rDriver = m.rFeed + kDriverOhms;
    out->data.assign(16, 0);
    bool sat = false;
    for (int k = 0; k < 3; ++k) {
        a.voltage = phases[k][0];
        b.voltage = phases[k][1];
        const Response r = SolveDc(m, a, b, TestPaths(TestLoadBridged(call.settings))).r;
        PutI16(out->data, size_t(4 * k),
               SensedToCode(SensedCode(m, call.settings, SensePath::kCurrentA, range,
                                       r.a.current.real(), scale, true),
                            &sat));
        PutI16(out->data, size_t(4 * k + 2),
               SensedToCode(SensedCode(m, call.settings, SensePath::kCurrentB, range,
                                       r.b.current.real(), scale, true),
                            &sat));
    }
    out->status = sat ? QX_TEST_STATUS_IA_OOR : QX_TEST_STATUS_SUCCESS;
    out->durationUs = 3 * SampledUs(Le16(call.args + 6), Le16(call.args + 8));
}

void Answer(const StepCall &call, StepAnswer *out) {
    const LineModel &m = call.model;
    const uint16_t t0 = Le16(call.args + 6), t1 = Le16(call.args + 8);
    out->status = QX_TEST_STATUS_SUCCESS;
    if (call.args[0] != 1 || !InCalibrationSequence(call.memory)) {
        LineAnswer(call, out);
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
