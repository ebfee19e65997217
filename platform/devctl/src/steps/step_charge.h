// The charge a voltage step between the leads puts into the line beyond
// its steady current, for the ringer-charge steps of both cards.
#ifndef PLATFORM_DEVCTL_SRC_STEPS_STEP_CHARGE_H
#define PLATFORM_DEVCTL_SRC_STEPS_STEP_CHARGE_H

#include "../circuit.h"

namespace devsim {

// The metallic currents (half the difference of the lead currents) of a
// step of v volts between the leads, half on each driver in opposite
// directions about the drivers' own voltages (the centre), held for t
// seconds: the centre's bias; the steady current of the step beyond it;
// the charge beyond that steady current by t. The charge comes from the
// line's transient response: the Laplace transform of the charge,
// V (Y(s) - Y(0)) / s^2, turned back at t by the Stehfest sum.
struct StepCharge {
    double bias, steady, charge;
};
StepCharge MetallicStepCharge(const LineModel &m, LeadDrive a, LeadDrive b,
                              const DevicePaths &paths, double v, double t);

}  // namespace devsim

#endif
