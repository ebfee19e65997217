// The metallic AC drive of the ringer load steps (QX_TEST_ID_AC_RLOOP and
// QX_TEST_ID_AC_RLOOP_PHASE): a sine of the step's frequency and peak
// amplitude code (of 150 V) between the leads, half on each driver in
// opposite phase about the centre, through the drive's filter and hold
// (ac_path.h), behind rFeed + 18 ohms, across the test load where the
// relays bridge it, and through the test paths into the line; the sine
// is the ringing generator's (ringing.h), nothing when it gives none. The
// offset's DC between the leads is not modelled (the AC readings do not
// see it). The device reads the RMS metallic current (half the difference of
// the lead currents, through the metallic sense path) and longitudinal
// current (half their sum) through the AC readings' gain with the
// high-pass filter; the phase step also the angle of the drive code over
// the metallic current, in tenths of a degree.
#ifndef PLATFORM_DEVCTL_SRC_STEPS_AC_LOOP_H
#define PLATFORM_DEVCTL_SRC_STEPS_AC_LOOP_H

#include "../steps.h"

namespace devsim {

void AnswerAcLoop(const StepCall &call, bool phase, StepAnswer *out);

}  // namespace devsim

#endif
