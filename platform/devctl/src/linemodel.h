// Electrical model of one subscriber line and of the board's paths between
// the device and the line, from which the simulated device computes its
// measurements.
#ifndef PLATFORM_DEVCTL_SRC_LINEMODEL_H
#define PLATFORM_DEVCTL_SRC_LINEMODEL_H

#include <cstdint>
#include <string>

namespace devstub {
struct LineSettings;
}

namespace devsim {

// Resistances in ohms (0: no resistor, an open), capacitances in farads,
// voltages in volts (AC in volts rms), currents in amperes.
struct LineModel {
    // ---- the line's own elements ----
    double rTipGround = 0, rRingGround = 0, rTipRing = 0;
    double cTipGround = 0, cRingGround = 0, cTipRing = 0;
    // A foreign source on a lead: its DC and AC voltage in series behind its
    // source resistance, from the lead to ground. A lead whose DC and AC
    // voltages are both 0 has no source (and so no path through it).
    double vDcTip = 0, vDcRing = 0;
    double vAcTip = 0, vAcRing = 0, acFrequency = 50.0;
    double rSourceTip = 100.0, rSourceRing = 100.0;
    // An off-hook telephone across the loop: its diode bridge and speech
    // circuit drop vBridge, then the resistance of the telephone and its
    // cable. It conducts only beyond the drop, in either polarity.
    bool offHook = false;
    double rLoopOffHook = 600.0;
    double vBridge = 3.0;
    double ren = 0;  // ringer load, ringer equivalents
    // Master sockets: each a resistor behind a diode across the loop, which
    // conducts only while ring is above tip (or, in a socket wired the other
    // way round, only while tip is above ring).
    double sockets = 0, socketsReversed = 0;
    double rSocket = 470000.0;
    // An electronic ringer across the loop: nothing until the tip-ring
    // voltage passes its knee (in either polarity), beyond it a resistance
    // in series with a capacitance (none when eringC is 0).
    double eringKnee = 20.0, eringR = 2000.0, eringC = 0;
    // A CO splitter's signature across the loop: nothing until the tip-ring
    // voltage passes its knee (in either polarity), beyond it its
    // resistance with the knee in series (none while coSplitR is 0).
    double coSplitKnee = 24.0, coSplitR = 0;
    // A CPE splitter or integrated access device across the loop: the same
    // kind of element, its knee a zener's.
    double cpeKnee = 12.4, cpeR = 1000.0, cpeC = 0;
    // The cable up to an open openAt metres from the board (0: no open
    // cable): its capacitance between the wires and of each wire to ground,
    // per km, in parallel with the elements above. A cable of 40 and 20 nF
    // per km counts 50 nF per km between the wires with both legs in
    // series.
    double openAt = 0;
    double cableTipRingPerKm = 4e-8, cableGroundPerKm = 2e-8;
    // An ISDN network termination across the loop: its capacitance, and
    // the DC path its power feeding presents, which conducts only beyond its
    // drop, in either polarity, through its resistance (0: no termination).
    double ntCap = 0, ntDrop = 20.0, ntRes = 0;
    // A blown fuse in a lead, between the board's terminal and the line:
    // the line's elements on that lead are cut off from the board, reached
    // only through the elements between the leads.
    bool fuseTipBlown = false, fuseRingBlown = false;

    // ---- the board ----
    // Batteries (negative batteries as negative values).
    double vBatHigh = -48.0, vBatLow = -24.0, vBatPositive = 0.0;
    // The line card's sense and feed paths, as the board's default topology
    // describes them: voltage sense resistances of tip and ring, battery
    // sense divider, metallic current sense resistance, feed resistance;
    // the connection resistance between the device and each lead, and the
    // injection resistance that the device's test steps drive the lead
    // through in addition.
    double senseRA = 3240000.0, senseRB = 3240000.0, senseRBat = 1620000.0;
    double senseRImt = 4020.0;
    double rFeed = 50.0;
    double rConnect = 10.0, rInject = 1000.0;
    double currentLimit = 0.025;  // amperes, in the feeding states
    // The board's capacitances, which only AC signals see: each lead's EMI
    // capacitance to ground where the driver's own 18 ohms meet rFeed; the
    // splitter's capacitance between the sense points and the device's
    // between the leads at the line side; the capacitances across the
    // voltage sense dividers (their quarter point); and the drive filter's
    // capacitance behind its 200 ohms.
    double cEmiTip = 2.2e-9, cEmiRing = 2.2e-9;
    double cSplitter = 0.0, cTipRingBoard = 0.0;
    double cSenseA = 1e-12, cSenseB = 1e-12;
    double cDriveFilter = 1e-7;
    // The board's own measurement paths, which the calibration measures:
    // the gains (1: ideal) and offsets of the lead voltage sense paths
    // (volts), of the lead current sense paths and of the metallic current
    // path (amperes). The drive is ideal.
    double gainVA = 1, gainVB = 1, offVA = 0, offVB = 0;
    double gainIA = 1, gainIB = 1, offIA = 0, offIB = 0;
    double gainImt = 1, offImt = 0;

    // The test load that the bridged-test relays switch across the loop,
    // beyond the connection resistance of each lead; the capacitance of the
    // metering signal's sense path.
    double rTestLoad = 1000.0;
    double cMeter = 1.5e-7;
    // The voice path's hybrid: the impedance its balance network stands for
    // (ohms, resistance and reactance), against which the impedance between
    // the sense points returns an echo.
    double zBalance = 600.0, zBalanceReactance = 0.0;
    // The voice path's idle-channel noise (dBm0, through any weighting
    // filter), and the ratio of a tone to the quantisation distortion the
    // codec adds to it (dB).
    double idleNoise = -70.0, signalToDistortion = 38.0;

    // ---- faults of the line circuit ----
    // The feed falls this many volts short of its battery, at full load
    // and in the feeding states.
    double vFeedLoss = 0;
    // The ringing and the metering signal generators work (else they give
    // nothing).
    bool ringing = true, metering = true;
    // The board's shared ringing generator on the ringing bus, which a
    // line's relay in its ringing position puts on the ring lead (volts
    // rms against ground; 0 gives nothing).
    double vRingingBus = 75.0;
    // The hook detector: 0 works, 1 stuck on hook, 2 stuck off hook.
    int hookStuck = 0;
    // The Arno card's null steps: this many after each prepare stop short
    // and report that they did not converge.
    double nullFailures = 0;
};

constexpr int kHookStuckOn = 1, kHookStuckOff = 2;

// The capacitances of the line: its elements' and its open cable's.
inline double CableToGround(const LineModel &m) { return m.cableGroundPerKm * m.openAt / 1000.0; }
inline double LineCTipGround(const LineModel &m) { return m.cTipGround + CableToGround(m); }
inline double LineCRingGround(const LineModel &m) { return m.cRingGround + CableToGround(m); }
inline double LineCTipRing(const LineModel &m) {
    return m.cTipRing + m.cableTipRingPerKm * m.openAt / 1000.0 + m.ntCap;
}

// The device's own resistance in each lead's driver path beyond rFeed.
constexpr double kDriverOhms = 18.0;

// The device's sense paths from each lead to ground: the sense resistance
// with the parallel path that the library's default calibration takes out
// (11.44 Mohm on tip, 6.45 Mohm on ring); and its paths between the leads
// while it drives them in its general step, which depend on the polarity
// (tip above ring, ring above tip).
double SenseLeakTip(const LineModel &m);
double SenseLeakRing(const LineModel &m);
constexpr double kShuntTipAboveRing = 42230000.0;
constexpr double kShuntRingAboveTip = 21590000.0;

// The drive filter's resistance, in front of cDriveFilter.
constexpr double kDriveFilterOhms = 200.0;

// Full-scale values of the device's measurement codes: a code c stands for
// c x scale / 32768.
struct Scales {
    double vA, vB, vDiff, vBat, iImt;
    static constexpr double kIlg = 0.1;  // longitudinal current, amperes
};
Scales ScalesOf(const LineModel &m);

// Sets one field by its scenario name. Returns "" when set, otherwise what
// is wrong (an unknown name, a value outside what the quantity can take).
std::string SetModelField(LineModel &m, const std::string &name, double value);

}  // namespace devsim

#endif
