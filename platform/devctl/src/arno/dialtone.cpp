// The Arno card's test bus as the exchange and the dial-tone detector see
// it: the test load that test-bus relay pattern 5 puts across the bus, and
// the detector listening on the bus to another line's exchange tone.
#include "../sim.h"
#include "arno_card.h"

namespace devsim {

namespace {

constexpr int kTestBusPatternLoad = 5;

bool SplitToTestBus(const Line &l) { return l.settings.relayState == QX_RELAY_SPLIT_TEST; }

}  // namespace

bool ArnoTestBusLoadOn(const Line &line) {
    if (!SplitToTestBus(line)) return false;
    bool holder = false;
    for (const Line &l : S().lines)
        if (OnArnoCard(l) && l.cfg.termType == QX_TERM_FXS_MOSK && SplitToTestBus(l)) holder = true;
    return holder && ArnoTestBusPattern() == kTestBusPatternLoad;
}

void ArnoDialToneSource(const Line &line, const uint8_t *args, int *source, double *gain) {
    if (args == nullptr || args[0] != 1) return;
    *source = -2;
    *gain = kArnoTestBusGain;
    const auto &lines = S().lines;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line &l = lines[i];
        if (&l == &line || !OnArnoCard(l)) continue;
        if (l.settings.relayState == QX_RELAY_TESTOUT || SplitToTestBus(l)) {
            *source = int(i);
            return;
        }
    }
}

}  // namespace devsim
