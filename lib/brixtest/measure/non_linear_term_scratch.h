// The non-linear termination block's scratch record, which the tests that
// run it nested place at the start of their own.
#ifndef BRIXTEST_MEASURE_NON_LINEAR_TERM_SCRATCH_H
#define BRIXTEST_MEASURE_NON_LINEAR_TERM_SCRATCH_H

#include <cstdint>

#include "linetest/brix_ringer.h"

struct QxtlNonLinearTermScratchType {
    uint16_t state;
    // The arguments of the set-up.
    float vSearch;
    uint32_t battMode, gain;
    float vRamp, rampTime, holdTime;
    uint32_t slopeMode;
    float vWindow;
    uint16_t kneeThreshold;
    int16_t *captureBuf;
    QxtlNonLinearTermResultsType image;
    uint32_t readBattRunning;  // the battery read runs nested (kRunReadBatt) or not (0)
    uint32_t battArgs[2];      // battery mode, battery selection
};

#endif  // BRIXTEST_MEASURE_NON_LINEAR_TERM_SCRATCH_H
