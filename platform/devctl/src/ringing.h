// The device's ringing generator. In the ringing line states it drives a
// sine between the leads, half on each in opposite phase, through the
// feed's drivers (rFeed + 18 ohms a lead: the feed's current limit holds
// its DC, not the sine) about the normal feed the ringing rides on, into
// the line and the test load the relays bridge:
//
//  - its peak, word 0 of the ringing configuration (register 0x24), in
//    codes of 150 V; the other words (the limits it swings between, the
//    ring-trip current) the generator keeps within on any line it can
//    drive, so they change nothing here;
//  - its frequency, the ringing frequency register (0x22): the 24 bits of
//    its bytes 1 to 3, 2^21 per kilohertz.
//
// The device's AC loop steps drive their sine with the same generator. A
// scenario's `ringing 0` is a generator that gives nothing.
#ifndef PLATFORM_DEVCTL_SRC_RINGING_H
#define PLATFORM_DEVCTL_SRC_RINGING_H

#include "circuit.h"
#include "devctl_stub.h"
#include "linemodel.h"

namespace devsim {

struct RingingSignal {
    double peakVolts = 0;  // between the leads
    double hz = 0;
};

// The ringing on the line: true in a ringing line state with the
// generator working and a signal configured.
bool RingingOn(const LineModel &m, const devstub::LineSettings &s, RingingSignal *out);

// The line's response to the ringing (peak phasors at its frequency), the
// foreign sources silent.
Response RingingResponse(const LineModel &m, const devstub::LineSettings &s,
                         const RingingSignal &ringing);

// The register words of a fresh device: 20 Hz, and a 40 V peak that fits
// the default board's high battery (between -4 V and -44 V, the ring trip
// at 10 mA).
extern const uint16_t kFreshRingingFrequency[2];
extern const uint16_t kFreshRingingConfig[6];

}  // namespace devsim

#endif
