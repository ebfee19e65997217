// What the Arno card's relays connect its paths to (arno_card.h,
// ArnoSeenThroughRelays).
//
// - QX_RELAY_NORMAL, QX_RELAY_BRIDGED_TEST and the other states: the line,
//   with the card's test load across the loop in BRIDGED_TEST, as on the
//   common card.
// - QX_RELAY_SPLIT_TEST: the line split off, the card on a test load: its
//   own (rload, 2000 ohm) on every termination but Mosk; on a Mosk line
//   the test bus, through its switches (36 ohm a lead), to the load the
//   test-bus relay pattern selects (1: 890 ohm, 5: 2555 ohm; none for the
//   other patterns). QX_RELAY_RINGING_TEST puts the ringing's test load
//   on the card the same way.
// - QX_RELAY_DISCONNECT, QX_RELAY_TESTOUT (the line on the test-out bus)
//   and QX_RELAY_RINGING_NOLOAD: the line split off, nothing on the card.
#include "arno_card.h"

namespace devsim {

namespace {

constexpr double kArnoTestLoad = 2000.0;
constexpr double kBusSwitchOhms = 72.0;  // both leads
constexpr double kPatternLoad[8] = {0, 890.0, 0, 0, 0, 2555.0, 0, 0};

// The line's own elements gone: the board's paths alone.
LineModel WithoutLine(const LineModel &m) {
    const LineModel none{};
    LineModel b = m;
    b.rTipGround = b.rRingGround = b.rTipRing = 0;
    b.cTipGround = b.cRingGround = b.cTipRing = 0;
    b.vDcTip = b.vDcRing = b.vAcTip = b.vAcRing = 0;
    b.offHook = false;
    b.ren = 0;
    b.sockets = b.socketsReversed = 0;
    b.eringC = none.eringC;
    b.coSplitR = none.coSplitR;
    b.cpeC = none.cpeC;
    b.openAt = 0;
    b.ntCap = 0;
    b.ntRes = 0;
    b.fuseTipBlown = b.fuseRingBlown = false;
    return b;
}

// The load the card reaches in a split state (0: none).
double SplitLoad(const Line &line) {
    if (line.cfg.termType != QX_TERM_FXS_MOSK) return line.model.rTestLoad;
    const int pattern = ArnoTestBusPattern();
    if (pattern < 0 || kPatternLoad[pattern] == 0) return 0;
    // The load lies beyond each lead's connection, as the card's own does.
    return kPatternLoad[pattern] + kBusSwitchOhms;
}

}  // namespace

void ArnoCardDefaults(LineModel &m) { m.rTestLoad = kArnoTestLoad; }

bool ArnoStepSeesThroughRelays(uint32_t step) {
    return step == QX_TEST_ID_DC_RLOOP || step == QX_TEST_ID_AC_RLOOP ||
           step == QX_TEST_ID_HOOK_STATUS;
}

ArnoView ArnoSeenThroughRelays(const Line &line) {
    ArnoView v{line.model, line.settings};
    switch (line.settings.relayState) {
        case QX_RELAY_SPLIT_TEST:
        case QX_RELAY_RINGING_TEST: {
            const double load = SplitLoad(line);
            v.model = WithoutLine(line.model);
            v.model.rTestLoad = load > 0 ? load : line.model.rTestLoad;
            v.settings.relayState = load > 0 ? QX_RELAY_BRIDGED_TEST : QX_RELAY_NORMAL;
            break;
        }
        case QX_RELAY_DISCONNECT:
        case QX_RELAY_TESTOUT:
        case QX_RELAY_RINGING_NOLOAD:
            v.model = WithoutLine(line.model);
            v.settings.relayState = QX_RELAY_NORMAL;
            break;
        default:
            break;
    }
    return v;
}

}  // namespace devsim
