// Electrical model of one subscriber line and of the device's feed and sense
// paths, from which the simulated device computes its measurements.
#ifndef PLATFORM_DEVCTL_SRC_LINEMODEL_H
#define PLATFORM_DEVCTL_SRC_LINEMODEL_H

#include <cstdint>
#include <string>
#include <vector>

namespace devstub {
struct LineSettings;
}

namespace devsim {

// Resistances in ohms (0 or less: no resistor, an open), capacitances in
// farads, foreign sources in volts (DC) and volts rms (AC).
struct LineModel {
    double rTipGround = 0, rRingGround = 0, rTipRing = 0;
    double cTipGround = 0, cRingGround = 0, cTipRing = 0;
    double vDcTip = 0, vDcRing = 0;
    double vAcTip = 0, vAcRing = 0, acFrequency = 50.0;
    bool offHook = false;
    double rLoopOffHook = 600.0;  // subscriber's loop when off hook
    double ren = 0;               // ringer load

    // Board's batteries, volts (negative batteries as negative values).
    double vBatHigh = -48.0, vBatLow = -24.0, vBatPositive = 0.0;

    // The line card's sense and feed paths (the topology of the board):
    // voltage sense resistances of tip and ring, battery sense divider,
    // metallic current sense resistance, feed resistance per lead.
    double senseRA = 3240000.0, senseRB = 3240000.0, senseRBat = 1620000.0;
    double senseRImt = 4020.0;
    double rFeed = 50.0;
    double rSeries = 0.0;         // rConnect + rInject, between the sense point and the lead
    double currentLimit = 0.025;  // amperes, in the feeding states
};

// Full-scale values of the device's measurement codes: a code c stands for
// c x scale / 32768.
struct Scales {
    double vA, vB, vDiff, vBat, iImt;
    static constexpr double kIlg = 0.1;  // longitudinal current, amperes
};
Scales ScalesOf(const LineModel &m);

// DC state of the line under the device's feed: lead voltages to ground and
// the currents into the line.
struct DcPoint {
    double vTip, vRing;    // volts
    double iMetallic;      // amperes, tip to ring through the loop
    double iLongitudinal;  // amperes, half the sum of the currents the device feeds
                           // into tip and ring
    double rLoop;          // ohms seen tip to ring (0 or less: open)
};
DcPoint SolveDc(const LineModel &m, uint32_t lineState);

// Sets one field by its scenario name; false for an unknown name.
bool SetModelField(LineModel &m, const std::string &name, double value);

// The six words of the loop-condition answer for the line in its present
// state.
void LoopCondWords(const LineModel &m, const devstub::LineSettings &s, uint32_t out[6]);

}  // namespace devsim

#endif
