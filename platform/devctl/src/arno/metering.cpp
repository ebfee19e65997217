// The Arno card's metering signal. QxStartMeter with a count of pulses
// switches it on (the Arno tests give no on or off time: it stays on), a
// count of 0 off. While it is on, the card reports its level in the loop
// conditions' metering code: the signal's voltage at the card's terminals,
// the profile's open-circuit voltage (rms) across the loop the relays
// connect behind the two drivers' rFeed and 18 ohm each, in codes of
// 2.04 / 6553.6 V (10.2 V full scale). An open line reads the whole
// open-circuit voltage; a load takes its share.
#include <cmath>
#include <complex>

#include "../line_circuit.h"
#include "arno_card.h"

namespace devsim {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kVoltsPerCode = 2.04 / 6553.6;

}  // namespace

void ArnoMeteringSwitched(Line &line, bool on) { line.meterOn = on; }

int16_t ArnoMeterLevelCode(const Line &line) {
    double hz = 0, vOpen = 0;
    if (!line.meterOn || !MeteringSignal(line, &hz, &vOpen)) return 0;
    const ArnoView v = ArnoSeenThroughRelays(line);
    const std::complex<double> y = MeteringLoad(v.model, v.settings, 2.0 * kPi * hz);
    const double volts = vOpen / std::abs(1.0 + MeteringSourceOhms(v.model) * y);
    const double code = std::nearbyint(volts / kVoltsPerCode);
    return int16_t(code > 32767 ? 32767 : code);
}

}  // namespace devsim
