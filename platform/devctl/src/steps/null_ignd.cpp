// QX_TEST_ID_NULL_IGND: the drive code at which the lead the step names
// (1 tip, 0 ring) reads the target current code, found by the device's
// search. The calibration holds the lead at its -29.55 V reference beyond
// the connection resistance (calibration_refs.h), so the driver's current
// is its drop across rFeed + 18 ohms and the connection resistance; the
// search ends at the code nearest to the target's current.
#include "../board_paths.h"
#include "../steps.h"
#include "calibration_refs.h"
#include "codes.h"

#include <cmath>

namespace devsim {

namespace {

constexpr unsigned kSearchSteps = 5;

void Answer(const StepCall &call, StepAnswer *out) {
    const LineModel &m = call.model;
    const int16_t target = int16_t(Le16(call.args + 2));
    const bool tip = Le32(call.args + 4) == 1;
    const SenseRange range = RangeOf(call.settings);
    const double scale = range == SenseRange::kHigh ? Scales::kIlg / 25.0 : Scales::kIlg;
    const double i =
        SensedValue(m, call.settings, tip ? SensePath::kCurrentA : SensePath::kCurrentB, range,
                    target, scale, true);
    const double v = kCalReferenceVolts + i * (m.rFeed + kDriverOhms + m.rConnect);
    const double code = std::nearbyint((v - DriveCentreVolts(m, call.settings)) * 32768.0 / 150.0);
    out->status = QX_TEST_STATUS_SUCCESS;
    if (code > 32767.0 || code < -32768.0) {
        out->status = QX_TEST_STATUS_NO_CONVERGENCE;
    }
    out->data.assign(8, 0);
    PutI16(out->data, 0, int16_t(code > 32767.0 ? 32767 : code < -32768.0 ? -32768 : code));
    out->durationUs = kSearchSteps * SampledUs(0, Le16(call.args + 8));
}

}  // namespace

extern const StepModel kNullIgndStep = {QX_TEST_ID_NULL_IGND, 10, Answer, nullptr};

}  // namespace devsim
