// The Arno card's AC drive of a line: each lead's driver behind the card's
// output network (dc_drive.h), the card's EMI capacitance of each lead to
// ground (the Arno program's topology, 15 nF each) at the lead's terminal,
// and the line beyond it: its resistances and capacitances, its open
// cable, a network termination's and the ringers' capacitive loads, the
// source resistance of a lead's foreign source, and a lead's blown fuse,
// which leaves the line's elements on that lead reached only through the
// elements between the leads. The relays other than QX_RELAY_NORMAL leave
// the line and its terminals off the drivers: no current.
#ifndef PLATFORM_DEVCTL_SRC_ARNO_AC_DRIVE_H
#define PLATFORM_DEVCTL_SRC_ARNO_AC_DRIVE_H

#include <complex>

#include "../linemodel.h"
#include "devctl_stub.h"

namespace devsim {

struct ArnoAcLeads {
    std::complex<double> tip, ring;    // peak amperes the drivers put out
    std::complex<double> vTip, vRing;  // peak volts of the leads at their terminals
};

// The card's EMI capacitance of each lead (farads).
constexpr double kArnoEmiFarads = 1.5e-08;

// The response at w radians a second to the drivers' peak voltages, the
// foreign sources silent.
ArnoAcLeads ArnoDriveLineAc(const LineModel &m, const devstub::LineSettings &s, double w,
                            std::complex<double> vt, std::complex<double> vr);

// The RMS amperes the line's foreign AC sources drive into each lead
// while the drivers hold both at AC ground.
struct ArnoForeignRms {
    double tip, ring;
};
ArnoForeignRms ArnoForeignAcCurrents(const LineModel &m, const devstub::LineSettings &s);

}  // namespace devsim

#endif
