// The circuit of the two leads between the device and the line, solved by
// node analysis.
//
// One lead (A is tip, B is ring):
//
//   driver --- 18 --- E --- rFeed --- U --- series --- L --- the line
//                     |               |                |
//                  cEmi to ground   forced current     +--- sense path to ground
//
// The series resistance is the connection resistance in the feed, and the
// connection and injection resistances together in the test steps, which
// drive the lead through the injection path.
// U is the sense point: the device reads a lead's voltage there, and a
// lead's current is the current its driver (or forced source) puts out.
// E is where the driver's own 18 ohms meet the feed resistance (the rest
// of the driver's resistance when the feed limits its current); the
// board's EMI capacitance of the lead sits there. The splitter's
// capacitance joins the sense points, the device's tip-ring capacitance
// the leads at the line.
// L is the lead at the line side of the series resistance; the
// device's sense paths to ground load it, and while the device drives the
// leads in its general step so do its paths between the leads: the way the
// measurements take them out again (in parallel with the line's own
// elements, after the series resistance's drop of the whole lead current).
// On the line: tip and ring to ground and tip to ring (each a resistance in
// parallel with a capacitance), a foreign source on each lead, the off-hook
// telephone and the ringer load across the loop. The line joins L through
// each lead's fuse; a blown one leaves the line's elements on that lead
// beyond it (node F), reached from the board only through the elements
// between the leads.
//
// The telephone and the device's tip-ring path are not linear: the DC
// solution puts each in the region its voltage selects; an AC response
// takes them as they conduct at a DC operating point.
#ifndef PLATFORM_DEVCTL_SRC_CIRCUIT_H
#define PLATFORM_DEVCTL_SRC_CIRCUIT_H

#include "linemodel.h"

#include <complex>

namespace devsim {

using Complex = std::complex<double>;

// What the device puts on one lead: a voltage driver behind a resistance,
// a forced current into the sense point, or nothing (floating).
struct LeadDrive {
    bool driven = false;
    Complex voltage = 0.0;  // the driver's voltage (a peak phasor for AC)
    double rDriver = 0;     // resistance from it to the sense point (ohms, more than 0)
    Complex forced = 0.0;   // current forced into the sense point
};

// The device's view of a lead: the current it puts into the lead and the
// voltage of the sense point.
struct LeadReading {
    Complex current = 0.0, voltage = 0.0;
};

struct Response {
    LeadReading a, b;
    Complex lineTip = 0.0, lineRing = 0.0;  // voltages of the leads at the line
    // ... at the board's terminal: the same while the lead's fuse holds.
    Complex terminalTip = 0.0, terminalRing = 0.0;
};

// Regions of the non-linear elements at a DC operating point.
struct Regions {
    int telephone = 0;       // 0 not conducting, +1 tip above ring, -1 ring above tip
    bool ringAbove = false;  // the device's tip-ring path conducts ring to tip
    int coSplitter = 0;      // the CO splitter's signature, as the telephone
    int terminal = 0;        // the network termination: as the telephone
};

// The device's own paths that a step switches in, and the board's test
// load.
struct DevicePaths {
    bool injection = false;     // the leads driven through the injection path
    bool tipRingPaths = false;  // its polarity-dependent paths between the leads
    double senseShunt = 0;      // siemens between the two sense points
    // The test load bridged across the loop by the test relays: between the
    // sense points, beyond the connection resistance of each lead (in
    // parallel with the line, which the connection resistance joins at the
    // line side).
    bool testLoad = false;
};

// The device's paths in its test steps: through the injection resistance,
// with the test load where the relays bridge it.
inline DevicePaths TestPaths(bool testLoad = false) {
    DevicePaths p;
    p.injection = true;
    p.testLoad = testLoad;
    return p;
}

struct OperatingPoint {
    Response r;
    Regions regions;
    DevicePaths paths;
};

// The DC operating point with the foreign DC sources.
OperatingPoint SolveDc(const LineModel &m, const LeadDrive &a, const LeadDrive &b,
                       const DevicePaths &paths = {});

// The conductance the device's tip-ring path offers the fundamental of a
// tip-ring voltage v0 + A cos wt: its tip-above or ring-above conductance
// while the swing keeps one polarity, their mean when the swing is centred
// on 0 V.
double TipRingDescribingConductance(double v0, double amplitude);

// The response at angular frequency w (more than 0) to the drivers' AC
// voltages, the foreign sources silent, about the operating point (with
// its device paths; the device's tip-ring path as it conducts for the
// swing between the leads).
Response SolveAc(const LineModel &m, const LeadDrive &a, const LeadDrive &b, double w,
                 const OperatingPoint &op);

// The Laplace transform of the response to the drivers' voltages (taken
// as transforms) at the real complex frequency s (0: the steady response
// to them), the foreign sources silent, about the operating point: for a
// step's transient.
Response SolveLaplace(const LineModel &m, const LeadDrive &a, const LeadDrive &b, double s,
                      const OperatingPoint &op);

// The response to the foreign AC sources alone (at the model's AC
// frequency), every driver at AC ground; zero when the line has none.
Response ForeignAc(const LineModel &m, const LeadDrive &a, const LeadDrive &b,
                   const OperatingPoint &op);

bool HasForeignAc(const LineModel &m);

}  // namespace devsim

#endif
