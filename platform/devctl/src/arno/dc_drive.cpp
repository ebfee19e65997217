// The Arno card's DC drive and current sense paths (dc_drive.h).
#include "dc_drive.h"

#include <algorithm>
#include <cmath>

#include "../steps/codes.h"
#include "arno_card.h"

namespace devsim {

namespace {

// The card's topology, elements 0 to 4.
constexpr double kE0 = 5022.8125, kE1 = 3010.0, kE2 = 75000.0, kE3 = 6040.0, kE4 = 150000.0;
constexpr double kBridge = kE0 / 16.666666666666668;
constexpr double kOwn = kBridge * 0.25 + 35.0;
constexpr double kOther = 35.0 - kBridge * 0.25;

double Conductance(double r) { return r > 0 ? 1.0 / r : 0.0; }

bool HasSource(double vdc, double vac) { return vdc != 0.0 || vac != 0.0; }

// The line as the card's terminals see it: i = Y v - i0 for the lead
// voltages v, each lead's elements beyond a blown fuse reached only
// through those between the leads (its far side an inner node of the
// line, solved away).
struct LineAtTerminals {
    double ytt, yrr, ytr;  // admittances; ytr the off-diagonal, -gx while both fuses hold
    double i0t, i0r;
};

// An off-hook telephone in the given region (see DriveInRegion) conducts
// between the leads, its drop in series.
LineAtTerminals LineSeenByTheCard(const LineModel &m, int telephone) {
    const double gst = HasSource(m.vDcTip, m.vAcTip) ? Conductance(m.rSourceTip) : 0.0;
    const double gsr = HasSource(m.vDcRing, m.vAcRing) ? Conductance(m.rSourceRing) : 0.0;
    const double gp = telephone != 0 ? Conductance(m.rLoopOffHook) : 0.0;
    const double gx = Conductance(m.rTipRing) + gp;
    const double drop = gp * telephone * m.vBridge;
    LineAtTerminals l{Conductance(m.rTipGround) + gx + gst, Conductance(m.rRingGround) + gx + gsr,
                      -gx, gst * m.vDcTip + drop, gsr * m.vDcRing - drop};
    if (m.fuseTipBlown && m.fuseRingBlown) return {0, 0, 0, 0, 0};
    if (m.fuseTipBlown) {
        const double k = l.ytt > 0 ? gx / l.ytt : 0.0;
        return {0, l.yrr - k * gx, 0, 0, l.i0r + k * l.i0t};
    }
    if (m.fuseRingBlown) {
        const double k = l.yrr > 0 ? gx / l.yrr : 0.0;
        return {l.ytt - k * gx, 0, 0, l.i0t + k * l.i0r, 0};
    }
    return l;
}

}  // namespace

ArnoOutputNetwork ArnoOutputNetworkOhms() { return {kOwn, kOther}; }

ArnoSenseRatios ArnoSenseRatiosOf(const devstub::LineSettings &s) {
    return {(s.senseGain & 1u) != 0 ? (kE1 + kE2) / kE1 : 1.0,
            (s.senseGain & 2u) != 0 ? (kE3 + kE4) / kE3 : 1.0};
}

double ArnoDriveCentre(const LineModel &m) { return 1.0 + 0.5 * std::min(m.vBatLow, m.vBatHigh); }

double ArnoCommonModeVolts(int16_t code) { return code * 45.9 / 32768.0; }
double ArnoDifferentialVolts(int16_t code) { return code * 76.5 / 32768.0; }

namespace {

// The leads driven at vt and vr with the telephone in the given region: 0
// open (within its drop), 1 conducting with tip above ring, -1 with ring
// above tip (its resistance with the drop in series, against the current).
ArnoLeadCurrents DriveInRegion(const LineModel &m, double vt, double vr, int telephone) {
    const LineAtTerminals l = LineSeenByTheCard(m, telephone);
    // v = e - Z i with Z = [[own, other], [other, own]]: (1 + Z Y) v = e + Z i0.
    const double m11 = 1.0 + kOwn * l.ytt + kOther * l.ytr, m12 = kOwn * l.ytr + kOther * l.yrr;
    const double m21 = kOther * l.ytt + kOwn * l.ytr, m22 = 1.0 + kOther * l.ytr + kOwn * l.yrr;
    const double b1 = vt + kOwn * l.i0t + kOther * l.i0r, b2 = vr + kOther * l.i0t + kOwn * l.i0r;
    const double det = m11 * m22 - m12 * m21;
    const double tipV = (b1 * m22 - m12 * b2) / det, ringV = (m11 * b2 - m21 * b1) / det;
    return {l.ytt * tipV + l.ytr * ringV - l.i0t, l.yrr * ringV + l.ytr * tipV - l.i0r, tipV,
            ringV};
}

}  // namespace

ArnoLeadCurrents ArnoDriveLine(const LineModel &m, const devstub::LineSettings &s, double vt,
                               double vr) {
    if (s.relayState != QX_RELAY_NORMAL) return {0, 0, 0, 0};
    // An off-hook telephone conducts only beyond its drop: the region that
    // agrees with its own solution.
    ArnoLeadCurrents c = DriveInRegion(m, vt, vr, 0);
    if (!m.offHook || std::fabs(c.vTip - c.vRing) <= m.vBridge) return c;
    return DriveInRegion(m, vt, vr, c.vTip > c.vRing ? 1 : -1);
}

ArnoOpenLeads ArnoUndrivenLeads(const LineModel &m) {
    const double gst = HasSource(m.vDcTip, m.vAcTip) ? Conductance(m.rSourceTip) : 0.0;
    const double gsr = HasSource(m.vDcRing, m.vAcRing) ? Conductance(m.rSourceRing) : 0.0;
    const double gx = Conductance(m.rTipRing), gs = 1.0 / kArnoVoltageSenseOhms;
    const double ytt = Conductance(m.rTipGround) + gx + gst + gs,
                 yrr = Conductance(m.rRingGround) + gx + gsr + gs;
    const double it = gst * m.vDcTip, ir = gsr * m.vDcRing;
    const double det = ytt * yrr - gx * gx;
    return {(it * yrr + gx * ir) / det, (ytt * ir + gx * it) / det};
}

int16_t ArnoCode(double value, double fullScale) {
    bool saturated = false;
    return ToCode(value, fullScale, &saturated);
}

uint32_t ArnoCurrentWord(const devstub::LineSettings &s, double tip, double ring) {
    const ArnoScales sc = ArnoCardScales();
    const ArnoSenseRatios ratio = ArnoSenseRatiosOf(s);
    const double im = 0.5 * (tip - ring) * ratio.metallic / sc.iMetallic;
    const double il = 0.5 * (tip + ring) * ratio.longitudinal / sc.iLongitudinal;
    const int16_t a = ArnoCode(il + im, 1.0), b = ArnoCode(il - im, 1.0);
    return uint32_t(uint16_t(a)) | uint32_t(uint16_t(b)) << 16;
}

}  // namespace devsim
