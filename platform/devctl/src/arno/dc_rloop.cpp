// QX_TEST_ID_DC_RLOOP on the Arno card: the test current (code of k9 =
// 510 / 5022.8125 A, the drive's full scale) forced from tip to ring
// through the test path, answered with the tip-ring voltage at the line
// side of the path (153 V full scale) and the longitudinal current (k7
// full scale), which the balanced forced current leaves at 0. The drive
// holds the voltage at the high battery's magnitude (less what a faulty
// feed falls short of it), less the drop of its 50 ohm per lead, when the
// loop cannot take the current.
#include <algorithm>
#include <cmath>

#include "../circuit.h"
#include "../line_circuit.h"
#include "../steps/codes.h"
#include "arno_card.h"

namespace devsim {

namespace {

constexpr double kDriveFullScale = 510.0 / 5022.8125;  // amperes
constexpr double kDriveOhmsPerLead = 50.0;

void Answer(const StepCall &call, StepAnswer *out) {
    const LineModel &m = call.model;
    const double i = int16_t(Le16(call.args + 2)) * kDriveFullScale / 32768.0;
    LeadDrive a, b;
    a.forced = i;
    b.forced = -i;
    const Response r = SolveDc(m, a, b, TestPaths(TestLoadBridged(call.settings))).r;
    double v = (r.lineTip - r.lineRing).real();
    const double drop = 2.0 * kDriveOhmsPerLead * std::fabs(i);
    const double compliance = std::max(0.0, std::fabs(m.vBatHigh) - m.vFeedLoss - drop);
    if (std::fabs(v) > compliance) v = v > 0 ? compliance : -compliance;
    bool saturated = false;
    out->status = QX_TEST_STATUS_SUCCESS;
    out->data.assign(8, 0);
    PutI16(out->data, 0, ToCode(v, ArnoScales::kVLoop, &saturated));
    PutI16(out->data, 2, 0);
    out->durationUs = SampledUs(Le16(call.args + 4), Le16(call.args + 6));
}

}  // namespace

extern const StepModel kArnoDcRloopStep = {QX_TEST_ID_DC_RLOOP, 8, Answer, nullptr};

}  // namespace devsim
