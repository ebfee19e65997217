// The Arno card's DC drive of a line and its current sense paths, for the
// steps that drive the leads and read the currents they put out.
//
// Each lead's driver reaches the line through the card's output network:
// a lead's voltage is its driver's less k11 times its own current and k12
// times the other lead's (the Arno library's constants of the card's
// topology, element 0). The drive sits about a centre 1 V above half the
// lower battery. The A and B sense paths read the longitudinal current
// (full scale k7) plus and less the metallic one (full scale k6); at high
// sense gain (a gain flag 0: the first for the metallic path, the second
// for the longitudinal one) each path reads its gain ratio of the card's
// topology more finely. Codes beyond the range are held at full scale.
#ifndef PLATFORM_DEVCTL_SRC_ARNO_DC_DRIVE_H
#define PLATFORM_DEVCTL_SRC_ARNO_DC_DRIVE_H

#include <cstdint>

#include "../linemodel.h"
#include "devctl_stub.h"

namespace devsim {

struct ArnoLeadCurrents {
    double tip, ring;    // amperes the drivers put out into the leads
    double vTip, vRing;  // volts of the leads
};

// The card's output network (ohms): a lead's own current and the other
// lead's through it (k11 and k12 of the Arno library).
struct ArnoOutputNetwork {
    double own, other;
};
ArnoOutputNetwork ArnoOutputNetworkOhms();

// How much finer than at normal gain the metallic and the longitudinal
// path read at the line's sense gain (1 at normal gain).
struct ArnoSenseRatios {
    double metallic, longitudinal;
};
ArnoSenseRatios ArnoSenseRatiosOf(const devstub::LineSettings &s);

// The drive's centre for the line's batteries.
double ArnoDriveCentre(const LineModel &m);
// Volts of a common-mode drive code (45.9 V full scale) and of a
// differential one (76.5 V).
double ArnoCommonModeVolts(int16_t code);
double ArnoDifferentialVolts(int16_t code);

// The leads driven at vt and vr; the line's resistances, its foreign DC
// sources and an off-hook telephone, only while the relays connect the
// line (otherwise no current). A lead's elements behind its blown fuse are
// reached only through those between the leads.
ArnoLeadCurrents ArnoDriveLine(const LineModel &m, const devstub::LineSettings &s, double vt,
                               double vr);

// The leads' DC voltages with nothing driving them: the line's foreign DC
// sources into its resistances, each lead loaded by the card's voltage
// sense resistance to ground (topology elements 5 and 6), through which
// the card reads a lead's voltage.
struct ArnoOpenLeads {
    double vTip, vRing;
};
ArnoOpenLeads ArnoUndrivenLeads(const LineModel &m);
constexpr double kArnoVoltageSenseOhms = 200000.0;

// The A and B codes of the lead currents at the line's sense gain, packed
// as a result word (A in the low half).
uint32_t ArnoCurrentWord(const devstub::LineSettings &s, double tip, double ring);

// A code of volts on a channel of the given full scale, held to its range.
int16_t ArnoCode(double value, double fullScale);

}  // namespace devsim

#endif
