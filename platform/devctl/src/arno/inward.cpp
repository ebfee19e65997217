// The test bus as a Mosk line that splits onto it reads it: another line
// switched there (its relay QX_RELAY_SPLIT_TEST) with the sense resistor
// that test-bus relay pattern 1 (0.89 kohm across the bus), 2 (2000 ohm
// from its tip to ground) or 6 (2000 ohm from its ring) puts across it.
// The other line's feed, in its line state, drives its own line and that
// resistor, and the lead voltage steps read the bus's lead: its DC, and
// the AC of the other line's foreign sources.
#include "../circuit.h"
#include "../feed.h"
#include "../sim.h"
#include "arno_card.h"

namespace devsim {

namespace {

constexpr double kLoopSense = 890.0;
constexpr double kGroundSense = 2000.0;

double Parallel(double r, double with) { return r > 0 ? r * with / (r + with) : with; }

const Line *LineOfCall(const StepCall &call) {
    for (const Line &l : S().lines)
        if (&l.settings == &call.settings) return &l;
    return nullptr;
}

// The other line switched onto the bus, with the pattern's resistor
// across it.
bool OtherLineOnBus(const StepCall &call, LineModel *m, devstub::LineSettings *s) {
    const Line *self = LineOfCall(call);
    if (self == nullptr || self->cfg.termType != QX_TERM_FXS_MOSK ||
        self->settings.relayState != QX_RELAY_SPLIT_TEST)
        return false;
    const int pattern = ArnoTestBusPattern();
    if (pattern != 1 && pattern != 2 && pattern != 6) return false;
    for (const Line &other : S().lines) {
        if (&other == self || !OnArnoCard(other) ||
            other.settings.relayState != QX_RELAY_SPLIT_TEST)
            continue;
        *m = other.model;
        *s = other.settings;
        if (pattern == 1) {
            // Across the sense points, the leads' connection included.
            m->rTestLoad = kLoopSense - 2.0 * m->rConnect;
            s->relayState = QX_RELAY_BRIDGED_TEST;
        } else {
            s->relayState = QX_RELAY_NORMAL;
            if (pattern == 2)
                m->rTipGround = Parallel(m->rTipGround, kGroundSense);
            else
                m->rRingGround = Parallel(m->rRingGround, kGroundSense);
        }
        return true;
    }
    return false;
}

}  // namespace

bool ArnoTestBusVolts(const StepCall &call, bool ring, double *volts) {
    LineModel m;
    devstub::LineSettings s;
    if (!OtherLineOnBus(call, &m, &s)) return false;
    const FeedCircuit f = SolveFeedCircuit(m, s);
    *volts = (ring ? f.op.r.b.voltage : f.op.r.a.voltage).real();
    return true;
}

bool ArnoTestBusAc(const StepCall &call, Complex *tip, Complex *ring) {
    LineModel m;
    devstub::LineSettings s;
    if (!OtherLineOnBus(call, &m, &s)) return false;
    const FeedCircuit f = SolveFeedCircuit(m, s);
    const Response r = ForeignAc(m, f.tip, f.ring, f.op);
    *tip = r.a.voltage;
    *ring = r.b.voltage;
    return true;
}

}  // namespace devsim
