// The line circuit's own behaviour, beyond the device test steps: its feed
// in the line state with the battery the line-state option selects, the
// test load the test relays bridge across the loop, the hook detector and
// its events, the pulse and DTMF digits it decodes, and the metering signal
// it generates. Each works from the line model, so a scenario's faults of
// the line circuit (model fields) show in every test that relies on it.
#ifndef PLATFORM_DEVCTL_SRC_LINE_CIRCUIT_H
#define PLATFORM_DEVCTL_SRC_LINE_CIRCUIT_H

#include "devctl_stub.h"
#include "linemodel.h"
#include "sim.h"

#include <complex>
#include <cstdint>
#include <vector>

namespace devsim {

// The test relays bridge the board's test load across the loop.
bool TestLoadBridged(const devstub::LineSettings &s);

// The loop current the device feeds in the line state (metallic: half the
// difference of the lead currents), with the loop the line and the relays
// make; 0 in a state without feed.
double FeedLoopCurrent(const LineModel &m, const devstub::LineSettings &s);

// The hook detector's verdict: the loop draws more than the detector's
// threshold from the feed (in the ringing states from the feed the ringing
// rides on: ring trip). It sees nothing in the disconnect and disabled
// states; a stuck detector gives its one verdict.
bool LoopClosed(const LineModel &m, const devstub::LineSettings &s);

// Watches the hook detector across a change of the line's relays or line
// state: once the change is made (the watch goes out of scope) a verdict
// that changed is reported with a hook event, after the detector's
// debounce. Only the autonomous board watches; a scripted line's events
// come from its test.
class HookWatch {
  public:
    explicit HookWatch(Line *line);
    ~HookWatch();
    HookWatch(const HookWatch &) = delete;
    HookWatch &operator=(const HookWatch &) = delete;

  private:
    Line *line_;
    bool before_ = false;
    bool exchangeBefore_ = false;  // the loop as the exchange saw it
};

// The device dials a pulse digit into its own line (the mailbox message of
// its words): with the loop closed and pulse decoding on, the detector
// reports the start of the first break, then the digit once the last pulse
// is over.
void PulseDigitDialled(Line &line, const std::vector<uint16_t> &words);

// A tone starts or stops on the line (its profile's bytes, empty when off):
// the DTMF detector reports the digit of a DTMF tone on the line's speech
// path when it starts (make) and when it stops (break).
void ToneChanged(Line &line, const std::vector<uint8_t> &tone);

// A metering pulse: the level the device measures of it, kept for the loop
// conditions, from the metering profile in force and the loop at the time.
void MeteringPulse(Line &line);

// The metering signal of the profile in force: its frequency (hertz) and
// open-circuit voltage (volts rms); false when the line gives none (the
// generator faulty, no frequency, a line state without a speech path).
bool MeteringSignal(const Line &line, double *hz, double *vOpen);
// The admittance the signal meets at angular frequency w: the test load
// the relays bridge, the telephone, the line's tip-ring elements and
// ringers; and the resistance of the two drivers it comes through.
std::complex<double> MeteringLoad(const LineModel &m, const devstub::LineSettings &s, double w);
double MeteringSourceOhms(const LineModel &m);

// QxInitMeter: the metering profile's three words go into the metering
// parameters the device reports.
void MeterProfileLoaded(Line &line, const std::vector<uint8_t> &profile);

// The device's timestamp counts samples at 8 kHz in 16 bits: it rolls over
// every 8.192 s of the board's clock, with QX_DEV_EVID_TS_ROLLOVER where
// the line's event mask lets that event through (a fresh device masks it).
// Queues the line's next rollover when none is queued; a delivered one is
// forgotten with RolloverDelivered.
constexpr uint64_t kRolloverUs = 8192000;
void QueueRollover(Line &line);
void RolloverDelivered(Line &line);

// The loop conditions the device measures on the line in its present
// state, in volts, amperes and ohms: the tip-ring voltage at the sense
// points, the metallic and longitudinal currents, and the loop resistance
// (1e9 when the loop draws almost nothing). Each card codes them at its
// own scales.
struct LoopConditions {
    double vLoop = 0, iMetallic = 0, iLongitudinal = 0, rLoop = 0;
};
LoopConditions LoopConditionsOf(const Line &line);
LoopConditions LoopConditionsOf(const LineModel &m, const devstub::LineSettings &s);

// The hook detector's verdict on the line as its card sees it through the
// relays.
bool HookDetectorSeesLoop(const Line &line);

// The six words of the loop-condition answer for the line in its present
// state.
void LoopCondWords(const Line &line, uint32_t out[6]);

}  // namespace devsim

#endif
