// What the fuse test makes of the three resistances the resistance test
// measured: a path through both fuses (both intact), a line it cannot
// decide on (the test failed), or the capacitances to be measured.
#ifndef ARNOTEST_FUSE_FUSE_H
#define ARNOTEST_FUSE_FUSE_H

#include <cstdint>

#include "linetest/arnotest.h"

#pragma GCC visibility push(hidden)

namespace arno {

enum class FuseStage { kIntact, kUndecided, kMeasureCapacitances };

// Resistances in ohms, with the family's markers. A lead's path to ground
// or across the line of at most the limit (1 Mohm on GENERIC lines, 2 Mohm
// on the others) is reached through its fuse.
inline FuseStage FuseStageOf(uint32_t termType, float rtg, float rrg, float rtr) {
    const float limit = termType == QX_TERM_FXS_GENERIC ? 1.0e6f : 2.0e6f;
    const float hard = QXTL_HARD_FAULT;
    if (rrg == hard && rtg == hard) return FuseStage::kIntact;
    if (rrg == hard || rtg == hard || rrg == 0.0f || rtg == 0.0f || rtr == 0.0f)
        return FuseStage::kUndecided;
    if (rtr <= limit || (rtg <= limit && rrg <= limit)) return FuseStage::kIntact;
    return FuseStage::kMeasureCapacitances;
}

}  // namespace arno

#pragma GCC visibility pop

#endif
