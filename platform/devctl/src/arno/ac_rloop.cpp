// QX_TEST_ID_AC_RLOOP on the Arno card: a sine of the step's frequency
// (u16 at byte 2) and peak amplitude code (i16 at byte 4, 153 V full
// scale) between the leads, half on each driver in opposite phase, behind
// the test path's k10 = 5022.8125 / 16.67 = 301.4 ohm in all (the
// connection resistances included), across the test load where the relays
// bridge it, into the line. Its bias (byte 6) only moves the DC between the
// leads, which the AC readings do not see. Answered with the RMS metallic
// current (half the difference of the lead currents) and longitudinal
// current (half their sum) as i16 codes at bytes 0 and 2, of 1.0625 x k6
// and 1.0625 x k7 full scale. The sine comes from the card's ringing
// generator: a faulty one (`ringing 0`) drives no current.
#include <cmath>

#include "../circuit.h"
#include "../line_circuit.h"
#include "../steps/codes.h"
#include "arno_card.h"
#include "test_path.h"

namespace devsim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kAcGain = 1.0625;

void Answer(const StepCall &call, StepAnswer *out) {
    const LineModel &m = call.model;
    const double hz = Le16(call.args + 2);
    const double peak = int16_t(Le16(call.args + 4)) * ArnoScales::kVLoop / 32768.0;
    out->status = QX_TEST_STATUS_SUCCESS;
    out->data.assign(8, 0);
    out->durationUs = SampledUs(Le16(call.args + 10), Le16(call.args + 8));
    // The card drives the sine with its ringing generator: a faulty one
    // gives nothing.
    if (hz <= 0 || !m.ringing) return;
    LeadDrive a, b;
    ArnoTestPathDrivers(m, 0.0, &a, &b);
    const OperatingPoint op = SolveDc(m, a, b, ArnoTestPathPaths(call.settings));
    a.voltage = peak / 2.0;
    b.voltage = -peak / 2.0;
    const Response r = SolveAc(m, a, b, 2.0 * kPi * hz, op);
    const double iMetallic = std::abs(r.a.current - r.b.current) / 2.0 / std::sqrt(2.0);
    const double iLongitudinal = std::abs(r.a.current + r.b.current) / 2.0 / std::sqrt(2.0);
    const ArnoScales sc = ArnoCardScales();
    bool saturated = false;
    PutI16(out->data, 0, ToCode(iMetallic, kAcGain * sc.iMetallic, &saturated));
    PutI16(out->data, 2, ToCode(iLongitudinal, kAcGain * sc.iLongitudinal, &saturated));
}

}  // namespace

extern const StepModel kArnoAcRloopStep = {QX_TEST_ID_AC_RLOOP, 12, Answer, nullptr};

}  // namespace devsim
