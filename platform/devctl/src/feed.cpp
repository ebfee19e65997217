// The device's feed of a line in its line state, the hook detector that
// watches the loop it feeds, and the loop conditions it reports.
#include "feed.h"

#include "devctl_stub.h"
#include "line_circuit.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace devsim {

namespace {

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

// The DC state of the line under the feed: the sense points' voltages and
// the metallic and longitudinal currents (half the difference and half the
// sum of the currents fed into tip and ring).
struct FeedPoint {
    double vTip = 0, vRing = 0, iMetallic = 0, iLongitudinal = 0;
};

FeedPoint Measure(const Response &r) {
    FeedPoint p;
    p.vTip = r.a.voltage.real();
    p.vRing = r.b.voltage.real();
    p.iMetallic = 0.5 * (r.a.current - r.b.current).real();
    p.iLongitudinal = 0.5 * (r.a.current + r.b.current).real();
    return p;
}

// The battery the line-state option selects: the high one unless it names
// the low or the boost battery (the high battery and the positive one
// together).
double FeedBattery(const LineModel &m, const devstub::LineSettings &s) {
    auto it = s.options.find(QX_OPTION_ID_LINE_STATE);
    const uint8_t choice = it != s.options.end() && it->second.size() > 4 ? it->second[4] : 0;
    switch (choice) {
        case QX_OPTION_BAT_LOW:
            return std::fabs(m.vBatLow);
        case QX_OPTION_BAT_BOOST:
            return std::fabs(m.vBatHigh) + m.vBatPositive;
        default:
            return std::fabs(m.vBatHigh);
    }
}

// The feed's circuit with the feed given: the line state's, or for the
// hook detector while ringing the normal feed the ringing rides on.
FeedCircuit SolveFeedAs(const LineModel &m, const devstub::LineSettings &s, Feed feed) {
    // Each fed lead is a source behind the feed resistance: tip 4 V below
    // ground, ring 4 V above the battery, swapped when reversed; a feed
    // that falls short of its battery loses that much of the span.
    const double headroom = 4.0;
    const double vOpen = std::max(0.0, FeedBattery(m, s) - 2 * headroom - m.vFeedLoss);
    FeedCircuit c;
    c.tip.voltage = -headroom;
    c.ring.voltage = -headroom - vOpen;
    if (feed == Feed::Reversed) {
        std::swap(c.tip.voltage, c.ring.voltage);
    }
    c.tip.driven = feed != Feed::None && feed != Feed::TipOpen;
    c.ring.driven = feed != Feed::None && feed != Feed::RingOpen;
    DevicePaths paths;
    paths.testLoad = TestLoadBridged(s);
    auto at = [&](double rFeed) {
        c.tip.rDriver = c.ring.rDriver = rFeed;
        c.op = SolveDc(m, c.tip, c.ring, paths);
        return Measure(c.op.r);
    };
    const double rMin = m.rFeed + kDriverOhms;
    const FeedPoint p = at(rMin);
    if (feed == Feed::None || std::fabs(p.iMetallic) <= m.currentLimit) {
        return c;
    }
    // The current limit: the feed resistance per lead grows until the loop
    // draws the limit (the loop current falls as the feed resistance grows).
    double lo = rMin, hi = rMin + vOpen / m.currentLimit;
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        (std::fabs(at(mid).iMetallic) > m.currentLimit ? lo : hi) = mid;
    }
    at(hi);
    return c;
}

// The hook detector's threshold of loop current.
constexpr double kOffHookAmperes = 0.010;

}  // namespace

FeedCircuit SolveFeedCircuit(const LineModel &m, const devstub::LineSettings &s) {
    return SolveFeedAs(m, s, FeedOf(s.lineState));
}

FeedCircuit SolveRingingFeed(const LineModel &m, const devstub::LineSettings &s) {
    const bool ringing = s.lineState == QX_LINE_RINGING || s.lineState == QX_LINE_RINGING_POLREV;
    return SolveFeedAs(m, s, ringing ? Feed::Normal : FeedOf(s.lineState));
}

bool TestLoadBridged(const devstub::LineSettings &s) {
    return s.relayState == QX_RELAY_BRIDGED_TEST;
}

double FeedLoopCurrent(const LineModel &m, const devstub::LineSettings &s) {
    return Measure(SolveFeedCircuit(m, s).op.r).iMetallic;
}

bool LoopClosed(const LineModel &m, const devstub::LineSettings &s) {
    if (m.hookStuck != 0) {
        return m.hookStuck == kHookStuckOff;
    }
    if (s.lineState == QX_LINE_DISCONNECT || s.lineState == QX_LINE_DISABLED) {
        return false;
    }
    // While ringing, the ringing signal rides on a normal feed.
    return std::fabs(Measure(SolveRingingFeed(m, s).op.r).iMetallic) > kOffHookAmperes;
}

LoopConditions LoopConditionsOf(const Line &line) {
    return LoopConditionsOf(line.model, line.settings);
}

LoopConditions LoopConditionsOf(const LineModel &m, const devstub::LineSettings &s) {
    const FeedPoint p = Measure(SolveFeedCircuit(m, s).op.r);
    LoopConditions c;
    c.vLoop = p.vTip - p.vRing;
    // The loop resistance as the device sees it at its sense points (the
    // connection resistance of both leads included); 1e9 when the loop
    // draws (almost) nothing.
    c.rLoop = std::fabs(p.iMetallic) > 1e-7 ? c.vLoop / p.iMetallic : 1e9;
    c.iMetallic = p.iMetallic;
    c.iLongitudinal = p.iLongitudinal;
    return c;
}

void LoopCondWords(const Line &line, uint32_t out[6]) {
    const LineModel &m = line.model;
    const Scales sc = ScalesOf(m);
    const LoopConditions c = LoopConditionsOf(line);
    // The loop resistance in ohms; the top code when the loop draws
    // (almost) nothing.
    const int16_t rloop =
        c.rLoop >= 0 && c.rLoop < 32767.0 ? int16_t(std::nearbyint(c.rLoop)) : 32767;
    out[0] = Pack(rloop, Code(c.iLongitudinal, Scales::kIlg));
    out[1] = Pack(Code(c.iMetallic, sc.iImt), Code(c.vLoop, sc.vDiff));
    out[2] = Pack(Code(m.vBatLow, sc.vBat), Code(m.vBatHigh, sc.vBat));
    out[3] = Pack(Code(m.vBatPositive, sc.vBat), line.meterCode);
    out[4] = 0;
    out[5] = 0;
}

}  // namespace devsim
