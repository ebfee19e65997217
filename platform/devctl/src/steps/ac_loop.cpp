// The metallic AC drive of the ringer load steps.
#include "ac_loop.h"

#include "../board_paths.h"
#include "../circuit.h"
#include "../line_circuit.h"
#include "ac_path.h"
#include "calibration_refs.h"
#include "codes.h"

#include <cmath>

namespace devsim {

namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

void AnswerAcLoop(const StepCall &call, bool phase, StepAnswer *out) {
    const LineModel &m = call.model;
    // Whole hertz, used unscaled in w = 2 pi f.
    const double f = Le16(call.args + 2);
    const int16_t amplitude = int16_t(Le16(call.args + 4));
    const uint16_t meas = Le16(call.args + 8), settle = Le16(call.args + 10);
    out->status = QX_TEST_STATUS_SUCCESS;
    out->data.assign(8, 0);
    // Status, zeroed data and duration are set before the return below, so a step without a sine
    // still answers success with zero codes and its full time.
    out->durationUs = SampledUs(settle, meas);
    // The sine comes from the ringing generator (ringing.h).
    if (f <= 0 || !m.ringing) {
        return;
    }
    const double w = 2 * kPi * f;
    const Complex e = DriveVolts(amplitude) * DriveGain(m, f);
    LeadDrive a, b;
    a.driven = b.driven = true;
    a.rDriver = b.rDriver = m.rFeed + kDriverOhms;
    a.voltage = b.voltage = DriveCentreVolts(m, call.settings);
    // The DC solution has to come first: SolveAc takes it as its operating point, and the lines
    // after it overwrite the same drives' centre voltage with phasors.
    const OperatingPoint op = SolveDc(m, a, b, TestPaths(TestLoadBridged(call.settings)));
    a.voltage = e / 2.0;
    b.voltage = -e / 2.0;
    const Response r = SolveAc(m, a, b, w, op);
    const Complex imt = 0.5 * (r.a.current - r.b.current);
    const Complex ilg = 0.5 * (r.a.current + r.b.current);
    const double gain = ReadingGain(f, true);
    const Scales sc = ScalesOf(m);
    bool sat = false;
    // Phasors here are peak values, so a metallic current of 10 mA peak is coded as 7.07 mA.
    const double rms = std::sqrt(2.0);
    PutI16(out->data, 0,
           SensedToCode(SensedCode(m, call.settings, SensePath::kMetallic, SenseRange::kNormal,
                                   std::abs(imt) / rms * gain, sc.iImt, false),
                        &sat));
    PutI16(out->data, 2, ToCode(std::abs(ilg) / rms * gain, Scales::kIlg, &sat));
    if (phase) {
        // The angle of the drive code over the current: the drive's filter
        // and hold are in it.
        const double angle = std::abs(imt) > 0 ? -std::arg(imt) : 0.0;
        // A current lagging the drive code by 45 degrees has argument -pi/4 and gives 450. The
        // ends are -1800 and 1800, so the cast cannot overflow.
        PutI16(out->data, 4, int16_t(std::nearbyint(angle * 1800.0 / kPi)));
    }
    // Both conversions share the flag, so a longitudinal current beyond its scale gives this
    // status too; the codes already written stay in the answer.
    if (sat) {
        out->status = QX_TEST_STATUS_IMT_OOR;
    }
}

}  // namespace devsim
