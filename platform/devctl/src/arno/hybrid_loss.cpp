// QX_TEST_ID_HYBRID_LOSS on the Arno card: the common card's echo of the
// hybrid (voice_path.h), with what the card's relays put between the sense
// points. In QX_RELAY_NORMAL the line; in QX_RELAY_BRIDGED_TEST the line
// with the card's test load across it (2019 ohm between the sense points);
// in QX_RELAY_DISCONNECT and QX_RELAY_TESTOUT the line is off the line
// circuit (on the test-out bus in TESTOUT), which sees its own paths alone;
// in QX_RELAY_SPLIT_TEST the line circuit is on the test-in bus: on a Mosk
// line the bus carries, under test-bus pattern 1, the card's 890 ohm load
// behind the split path's 72 ohm; on a TO_TL line the test load of the
// card. Other relay states are answered as on the common card.
#include <cmath>

#include "../steps/codes.h"
#include "../steps/voice_path.h"
#include "arno_card.h"

namespace devsim {

namespace {

constexpr double kTestLoad = 2019.0;  // the card's test load between the sense points
constexpr double kBusLoad = 890.0;    // the test-in bus's load under pattern 1 (Mosk)
constexpr double kSplitPath = 72.0;   // the Mosk split path to the test bus
constexpr int kLoadPattern = 1;

// The line circuit's own paths, the line off it.
Complex OwnPaths(const LineModel &m, const devstub::LineSettings &s, double hz) {
    LineModel off = m;
    off.fuseTipBlown = off.fuseRingBlown = true;
    devstub::LineSettings normal = s;
    normal.relayState = QX_RELAY_NORMAL;
    return SenseAdmittance(off, normal, hz);
}

// What the hybrid sees between the sense points: null for the relay
// states the card leaves to the common card.
bool SeenAdmittance(const StepCall &call, double hz, Complex *y) {
    const LineModel &m = call.model;
    devstub::LineSettings normal = call.settings;
    normal.relayState = QX_RELAY_NORMAL;
    switch (call.settings.relayState) {
        case QX_RELAY_NORMAL:
            *y = SenseAdmittance(m, normal, hz);
            return true;
        case QX_RELAY_BRIDGED_TEST:
            *y = SenseAdmittance(m, normal, hz) + 1.0 / kTestLoad;
            return true;
        case QX_RELAY_DISCONNECT:
        case QX_RELAY_TESTOUT:
            *y = OwnPaths(m, call.settings, hz);
            return true;
        case QX_RELAY_SPLIT_TEST:
            *y = OwnPaths(m, call.settings, hz);
            if (call.termType == QX_TERM_FXS_MOSK && ArnoTestBusPattern() == kLoadPattern)
                *y += 1.0 / (kSplitPath + kBusLoad);
            else if (call.termType == QX_TERM_FXS_TO_TL || call.termType == QX_TERM_FXS_CO_TL)
                *y += 1.0 / kTestLoad;
            return true;
        default:
            return false;
    }
}

void Answer(const StepCall &call, StepAnswer *out) {
    const double hz = Le16(call.args + 2);
    Complex y;
    if (!SeenAdmittance(call, hz > 0 ? hz : 1e-3, &y)) {
        AnswerTone(call, out, EchoRatio);
        return;
    }
    const int16_t peak = int16_t(Le16(call.args + 4));
    const Complex zb(call.model.zBalance, call.model.zBalanceReactance);
    const double ratio = std::abs(1.0 - y * zb) / std::abs(1.0 + y * zb);
    out->data.assign(8, 0);
    out->durationUs = SampledUs(0, Le16(call.args));
    PutI16(out->data, 0, int16_t(RmsCodeOfPeak(peak * ratio)));
}

}  // namespace

extern const StepModel kArnoHybridLossStep = {QX_TEST_ID_HYBRID_LOSS, 7, Answer, nullptr};

}  // namespace devsim
