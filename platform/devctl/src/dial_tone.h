// The exchange port a line is connected to and its dial tone, and the
// device's dial-tone detector step. The exchange (scenario `dialtone`)
// gives its tone a delay after the loop closes, by the test relays'
// bridged load or the subscriber going off hook, and stops it for good at
// the first opening of the loop once the tone has come (a dial pulse, the
// loop opened to dial): it is collecting digits from then on. A loop
// opened before the tone came ends that seizure; the next closing draws
// the tone again.
//
// The detector step (QX_TEST_ID_DIALTONE) listens for the window of its
// record (u16 at 2, samples at 8 kHz), the least level its RMS code at 6
// gives: it reports the tone's coming (QX_LINE_EVID_DTONE_DET) and going
// (QX_LINE_EVID_DTONE_LOSS) with a timestamp in samples from the start of
// the last step of the 64000-sample window, and completes at the window's
// end, with the tone's RMS code and its tones' frequencies and peak codes
// where the tone is still there, else QX_TEST_STATUS_TIMEOUT. Its events
// are worked out when they come due, so that what the loop does while the
// step listens counts.
#ifndef PLATFORM_DEVCTL_SRC_DIAL_TONE_H
#define PLATFORM_DEVCTL_SRC_DIAL_TONE_H

#include <cstdint>
#include <vector>

#include "devctl_stub.h"

namespace devsim {

struct Line;

constexpr uint64_t kNeverUs = ~uint64_t{0};

// The exchange's dial tone on one line.
struct DialTone {
    bool exchange = false;  // the line has an exchange port giving dial tone
    double delayMs = 0;
    double level = -13.0;              // dBm0 of each tone
    uint16_t freq[3] = {350, 440, 0};  // Hz; 0 none
    uint64_t onUs = 0;                 // when the tone comes (0: not drawn)
    uint64_t offUs = kNeverUs;         // when it went
    bool broken = false;               // dialling stopped it for good
};

// The device's dial-tone detector step while it listens.
struct DialToneDetector {
    bool running = false;
    uint64_t startUs = 0, endUs = 0, originUs = 0;
    uint16_t handle = 0;
    uint16_t leastRms = 0;  // the least RMS code that counts
    bool detected = false, lost = false;
    // The line whose exchange tone it hears (-1: its own, -2: none) and the share of
    // the tone's level that reaches it (an Arno line listening on the test
    // bus: arno/dialtone.cpp).
    int source = -1;
    double gain = 1.0;
};

// The exchange's view of the loop: closed by the test relays' load or by
// the subscriber off hook.
bool ExchangeLoopClosed(const Line &line);
// The loop closed or opened at a time of the board's clock.
void DialToneLoop(Line &line, bool closed, uint64_t atUs);

// A dial-tone step requested: the detector starts listening now.
void StartDialToneStep(Line &line, const uint8_t *args, uint16_t handle);
// The detector stops (the test mode concluded).
void StopDialToneStep(Line &line);
// The time of the detector's next event on the line, if it has one.
bool NextDialToneEventUs(const Line &line, uint64_t *atUs);
// The detector's event due at the board's clock: its category, ID, data
// and results; the detector moves on past it.
void TakeDialToneEvent(Line &line, QxEvent *ev, std::vector<uint8_t> *results);

}  // namespace devsim

#endif
