// QX_TEST_ID_3ELE_CAP, as the calibration uses it: the board without the
// line (calibration_refs.h), both leads driven at the step's frequency
// through the drive's filter and hold (ac_path.h) behind rFeed + 18 ohms,
// first with the first level's amplitude on both, then with the second
// level's split in opposite phase between them; the board's EMI, splitter
// and tip-ring capacitances and its sense paths take the current. RMS codes
// through the AC readings' gain with the high-pass filter, the currents at
// 25 times the lead current scale: the metallic current of the second
// drive (0), the tip's and the ring's current of the first (1, 2), 0 for
// the in-phase parts (3, 4), and the tip-ring voltage of the second (5).
#include "../board_paths.h"
#include "../circuit.h"
#include "../steps.h"
#include "ac_path.h"
#include "calibration_refs.h"
#include "codes.h"

#include <cmath>

namespace devsim {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHighScale = Scales::kIlg / 25.0;

void Answer(const StepCall &call, StepAnswer *out) {
    const LineModel m = BoardOnly(call.model);
    const double f = Le16(call.args + 6);
    const uint16_t t0 = Le16(call.args + 12), t1 = Le16(call.args + 14);
    out->status = QX_TEST_STATUS_SUCCESS;
    out->data.assign(12, 0);
    out->durationUs = 2 * SampledUs(t0, t1);
    if (f <= 0) {
        return;
    }
    const double w = 2 * kPi * f;
    LeadDrive a, b;
    a.driven = b.driven = true;
    a.rDriver = b.rDriver = m.rFeed + kDriverOhms;
    a.voltage = b.voltage = DriveCentreVolts(m, call.settings);
    const OperatingPoint op = SolveDc(m, a, b);
    const Complex gain = DriveGain(m, f);
    // The common drive, then the split one.
    a.voltage = b.voltage = DriveVolts(int16_t(Le16(call.args + 2))) * gain;
    const Response cm = ReadAc(m, SolveAc(m, a, b, w, op), f, true);
    a.voltage = DriveVolts(int16_t(Le16(call.args + 4))) * gain / 2.0;
    b.voltage = -a.voltage;
    const Response diff = ReadAc(m, SolveAc(m, a, b, w, op), f, true);
    const double rms = std::sqrt(2.0);
    const auto code = [&](SensePath p, Complex peak) {
        bool sat = false;
        return SensedToCode(SensedCode(m, call.settings, p, SenseRange::kHigh, std::abs(peak) / rms,
                                       kHighScale, false),
                            &sat);
    };
    PutI16(out->data, 0, code(SensePath::kMetallic, 0.5 * (diff.a.current - diff.b.current)));
    PutI16(out->data, 2, code(SensePath::kCurrentA, cm.a.current));
    PutI16(out->data, 4, code(SensePath::kCurrentB, cm.b.current));
    bool sat = false;
    PutI16(out->data, 10,
           ToCode(std::abs(diff.a.voltage - diff.b.voltage) / rms, ScalesOf(m).vDiff, &sat));
}

}  // namespace

extern const StepModel kThreeEleCapStep = {QX_TEST_ID_3ELE_CAP, 16, Answer, nullptr};

}  // namespace devsim
