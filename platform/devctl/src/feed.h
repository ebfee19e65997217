// The device's feed of a line in its line state.
#ifndef PLATFORM_DEVCTL_SRC_FEED_H
#define PLATFORM_DEVCTL_SRC_FEED_H

#include "circuit.h"
#include "devctl_stub.h"
#include "linemodel.h"

#include <cstdint>

namespace devsim {

// The feed's drivers of the two leads in the line's line state, from the
// battery its line-state option selects (with the current limit's feed
// resistance), and the line's DC state under them with the test load the
// relays bridge.
struct FeedCircuit {
    LeadDrive tip, ring;
    OperatingPoint op;
};
FeedCircuit SolveFeedCircuit(const LineModel &m, const devstub::LineSettings &s);

// The normal feed a ringing line state's ringing rides on (in any other
// line state, the state's own feed).
FeedCircuit SolveRingingFeed(const LineModel &m, const devstub::LineSettings &s);

}  // namespace devsim

#endif
