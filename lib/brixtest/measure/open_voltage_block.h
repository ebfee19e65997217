// What the open-circuit DC and AC voltage blocks share around their
// readings: the channel mask register's bit set for them and put back (as
// the tests that send the open-circuit voltage steps themselves set it),
// the boost battery released, and the error ending that puts back what the
// block changed before it reports the error.
#ifndef BRIXTEST_MEASURE_OPEN_VOLTAGE_BLOCK_H
#define BRIXTEST_MEASURE_OPEN_VOLTAGE_BLOCK_H

#include <cstdint>

#include "engine_internal.h"

namespace brix {

// The channel mask register's answer (arg, which holds it) saved and the
// register written with the blocks' bit 0x10 set, recorded RESTORE_CH_MASK1
// so that an error or an abort puts it back.
QxtlStatusType SaveAndSetChMask(BrixTestContext *ctx, const TestEventArg *arg, uint16_t *saved);
// The register put back as saved, its flag cleared.
QxtlStatusType RestoreChMask(BrixTestContext *ctx, uint16_t saved);

// The battery selection of the captures released.
QxtlStatusType ReleaseBatteries(BrixTestContext *ctx, uint8_t *selected);

// A block's error ending, in the block's own states: the channel mask
// register goes back while its flag is set, then the battery selection
// where the block selected one (batteriesSelected), then the step's error
// is reported.
struct BlockErrorEnding {
    uint16_t error;              // the ending's first state
    uint16_t maskRestored;       // the register put back (or left as it was)
    uint16_t batteriesReleased;  // the battery release's completion awaited
    uint16_t done;               // no error kept: the block's results

    bool PutsBack(uint16_t state) const {
        return state == maskRestored || state == batteriesReleased;
    }
    // Runs the ending at state; true with *status when the Handler returns
    // that, false when there is no error and the block goes on at done.
    // batteriesSelected is null for a block that selects none.
    bool Run(BrixTestContext *ctx, const TestEventArg *arg, uint16_t &state, uint32_t errorStatus,
             uint16_t savedChMask1, uint8_t *batteriesSelected, QxtlStatusType *status) const;
};

}  // namespace brix

#endif  // BRIXTEST_MEASURE_OPEN_VOLTAGE_BLOCK_H
