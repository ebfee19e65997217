// Electrical line model: the DC operating point of a line under the device's
// feed and the measurement codes the device reports for it.
#include "linemodel.h"

#include "devctl_stub.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace devsim {

namespace {

// Conductance of a resistor field (0 or less: open).
double G(double r) { return r > 0 ? 1.0 / r : 0.0; }

int16_t Code(double value, double scale) {
    double c = std::nearbyint(value * 32768.0 / scale);
    if (c > 32767.0) {
        return 32767;
    }
    if (c < -32768.0) {
        return -32768;
    }
    return int16_t(c);
}

uint32_t Pack(int16_t lo, int16_t hi) {
    return uint32_t(uint16_t(lo)) | uint32_t(uint16_t(hi)) << 16;
}

enum class Feed { None, Normal, Reversed, TipOpen, RingOpen };

Feed FeedOf(uint32_t lineState) {
    switch (lineState) {
        case QX_LINE_STANDBY:
        case QX_LINE_ACTIVE:
        case QX_LINE_TALK:
        case QX_LINE_OHT:
        case QX_LINE_HOWLER:
        case QX_LINE_HOWLER_PCM:
        case QX_LINE_TESTING:
            return Feed::Normal;
        case QX_LINE_ACTIVE_POLREV:
        case QX_LINE_TALK_POLREV:
        case QX_LINE_OHT_POLREV:
        case QX_LINE_STANDBY_POLREV:
        case QX_LINE_HOWLER_POLREV:
            return Feed::Reversed;
        case QX_LINE_TIP_OPEN:
            return Feed::TipOpen;
        case QX_LINE_RING_OPEN:
            return Feed::RingOpen;
        default:
            return Feed::None;  // disconnect, disabled, ringing, FXO states
    }
}

}  // namespace

bool SetModelField(LineModel &m, const std::string &name, double value) {
    struct Field {
        const char *name;
        double LineModel::*member;
    };
    static const Field fields[] = {
        {"rtg", &LineModel::rTipGround},
        {"rrg", &LineModel::rRingGround},
        {"rtr", &LineModel::rTipRing},
        {"ctg", &LineModel::cTipGround},
        {"crg", &LineModel::cRingGround},
        {"ctr", &LineModel::cTipRing},
        {"vdct", &LineModel::vDcTip},
        {"vdcr", &LineModel::vDcRing},
        {"vact", &LineModel::vAcTip},
        {"vacr", &LineModel::vAcRing},
        {"acfreq", &LineModel::acFrequency},
        {"rloop", &LineModel::rLoopOffHook},
        {"ren", &LineModel::ren},
        {"vbath", &LineModel::vBatHigh},
        {"vbatl", &LineModel::vBatLow},
        {"vbatp", &LineModel::vBatPositive},
        {"rsa", &LineModel::senseRA},
        {"rsb", &LineModel::senseRB},
        {"rbat", &LineModel::senseRBat},
        {"rimt", &LineModel::senseRImt},
        {"rfeed", &LineModel::rFeed},
        {"ilim", &LineModel::currentLimit},
        {"rseries", &LineModel::rSeries},
    };
    if (name == "offhook") {
        m.offHook = value != 0;
        return true;
    }
    for (const auto &f : fields) {
        if (name == f.name) {
            m.*f.member = value;
            return true;
        }
    }
    return false;
}

Scales ScalesOf(const LineModel &m) {
    Scales s{};
    s.vA = m.senseRA * 400.0 / 3240000.0;
    s.vB = m.senseRB * 400.0 / 3240000.0;
    s.vDiff = (s.vA + s.vB) * 0.5;
    s.vBat = m.senseRBat * 200.0 / 1620000.0;
    s.iImt = 402.0 / m.senseRImt;
    return s;
}

DcPoint SolveDc(const LineModel &m, uint32_t lineState) {
    // Node analysis of the two leads. Each fed lead is a source behind the
    // feed resistance: tip 4 V below ground, ring 4 V above the high
    // battery, swapped when reversed. The loop (tip-ring resistor, the
    // subscriber's loop when off hook) and the leakage to ground, each
    // leakage resistor returning to the lead's foreign DC source, load them.
    // The current limit caps the loop current by raising the feed
    // resistance. A lead that nothing drives floats at its foreign source.
    const double headroom = 4.0;
    double vOpen = std::fabs(m.vBatHigh) - 2 * headroom;
    Feed feed = FeedOf(lineState);
    double gLoop = G(m.rTipRing) + (m.offHook ? G(m.rLoopOffHook) : 0.0);
    double gTg = G(m.rTipGround), gRg = G(m.rRingGround);

    double eT = -headroom, eR = -headroom - vOpen;
    if (feed == Feed::Reversed) {
        std::swap(eT, eR);
    }
    double gFt = G(m.rFeed + 18.0), gFr = gFt;
    if (feed == Feed::None) {
        gFt = gFr = 0;
    } else if (feed == Feed::TipOpen) {
        gFt = 0;
    } else if (feed == Feed::RingOpen) {
        gFr = 0;
    }

    DcPoint p{};
    for (int pass = 0; pass < 2; ++pass) {
        double a11 = gFt + gTg + gLoop, a12 = -gLoop;
        double a21 = -gLoop, a22 = gFr + gRg + gLoop;
        double b1 = gFt * eT + gTg * m.vDcTip;
        double b2 = gFr * eR + gRg * m.vDcRing;
        double det = a11 * a22 - a12 * a21;
        auto alone = [](double gFeed, double e, double gLeak, double vdc) {
            return gFeed + gLeak > 0 ? (gFeed * e + gLeak * vdc) / (gFeed + gLeak) : vdc;
        };
        if (gLoop == 0) {
            p.vTip = alone(gFt, eT, gTg, m.vDcTip);
            p.vRing = alone(gFr, eR, gRg, m.vDcRing);
        } else if (std::fabs(det) < 1e-18) {
            // The loop floats with nothing to hold it: it takes the mean of
            // the foreign voltages.
            p.vTip = p.vRing = 0.5 * (m.vDcTip + m.vDcRing);
        } else {
            p.vTip = (b1 * a22 - a12 * b2) / det;
            p.vRing = (a11 * b2 - a21 * b1) / det;
        }
        p.iMetallic = (p.vTip - p.vRing) * gLoop;
        if (pass == 1 || feed == Feed::None || std::fabs(p.iMetallic) <= m.currentLimit) {
            break;
        }
        // Current limit: the feed resistance per lead grows until the loop
        // draws the limit.
        double rLimited = 0.5 * (vOpen / m.currentLimit - 1.0 / gLoop);
        double gLimited = G(std::max(rLimited, m.rFeed + 18.0));
        gFt = gFt > 0 ? gLimited : 0;
        gFr = gFr > 0 ? gLimited : 0;
    }
    p.iLongitudinal = 0.5 * ((eT - p.vTip) * gFt + (eR - p.vRing) * gFr);
    p.rLoop = gLoop > 0 ? 1.0 / gLoop : 0.0;
    return p;
}

void LoopCondWords(const LineModel &m, const devstub::LineSettings &s, uint32_t out[6]) {
    Scales sc = ScalesOf(m);
    DcPoint p = SolveDc(m, s.lineState);
    int16_t rloop = p.rLoop > 0 && p.rLoop < 32767.0 ? int16_t(std::nearbyint(p.rLoop)) : 32767;
    out[0] = Pack(rloop, Code(p.iLongitudinal, Scales::kIlg));
    out[1] = Pack(Code(p.iMetallic, sc.iImt), Code(p.vTip - p.vRing, sc.vDiff));
    out[2] = Pack(Code(m.vBatLow, sc.vBat), Code(m.vBatHigh, sc.vBat));
    out[3] = Pack(Code(m.vBatPositive, sc.vBat), 0);
    out[4] = 0;
    out[5] = 0;
}

}  // namespace devsim
