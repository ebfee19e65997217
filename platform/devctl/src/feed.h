// The device's feed of a line in its line state.
#ifndef PLATFORM_DEVCTL_SRC_FEED_H
#define PLATFORM_DEVCTL_SRC_FEED_H

#include "circuit.h"
#include "linemodel.h"

#include <cstdint>

namespace devsim {

// The feed's drivers of the two leads in a line state (with the current
// limit's feed resistance) and the line's DC state under them.
struct FeedCircuit {
    LeadDrive tip, ring;
    OperatingPoint op;
};
FeedCircuit SolveFeedCircuit(const LineModel &m, uint32_t lineState);

}  // namespace devsim

#endif
