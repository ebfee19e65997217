// The Arno card's AC current step: both leads driven at the record's
// common-mode level, the RMS of the foreign AC each lead carries.
#include <cmath>

#include "../circuit.h"
#include "../steps/codes.h"
#include "arno_card.h"
#include "foreign_ac.h"

namespace devsim {

void ArnoIacAnswer(const StepCall &call, StepAnswer *out) {
    const LineModel &m = call.model;
    const double metallicGain = 1.0 + int16_t(Le16(call.args)) / 32768.0;
    const double longitudinalGain = 1.0 + int16_t(Le16(call.args + 2)) / 32768.0;
    const double volts = int16_t(Le16(call.args + 4)) * ArnoScales::kCommonMode / 32768.0;
    const uint16_t meas = Le16(call.args + 6), settle = Le16(call.args + 8);

    LeadDrive a, b;
    a.driven = b.driven = true;
    a.rDriver = b.rDriver = m.rFeed + kDriverOhms;
    a.voltage = b.voltage = volts;
    const OperatingPoint op = SolveDc(m, a, b, TestPaths());
    const Response f = ForeignAc(m, a, b, op);

    // The card reads the metallic and the longitudinal current at their
    // own scales, corrects each by its gain word and gives the leads'
    // codes back from them, its detector 1.0007716 low.
    const ArnoScales sc = ArnoCardScales();
    const Complex metallic = (f.a.current - f.b.current) * 0.5 * (32768.0 / sc.iMetallic);
    const Complex longitudinal = (f.a.current + f.b.current) * 0.5 * (32768.0 / sc.iLongitudinal);
    const Complex tip = metallic * metallicGain + longitudinal * longitudinalGain;
    const Complex ring = longitudinal * longitudinalGain - metallic * metallicGain;
    const auto rms = [](Complex peak) {
        const double c = std::abs(peak) / std::sqrt(2.0) / 1.0007716;
        return uint16_t(int16_t(c > 32767.0 ? 32767.0 : std::nearbyint(c)));
    };
    out->status = QX_TEST_STATUS_SUCCESS;
    out->data.assign(8, 0);
    const uint16_t t = rms(tip), r = rms(ring);
    out->data[0] = uint8_t(t);
    out->data[1] = uint8_t(t >> 8);
    out->data[2] = uint8_t(r);
    out->data[3] = uint8_t(r >> 8);
    out->durationUs = SampledUs(settle, meas);
}

}  // namespace devsim
