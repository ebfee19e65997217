// The electronic ringer detection's scratch record, which the tests that
// run it nested place at the start of their own, and where the restore
// machine finds the options it saved.
#ifndef BRIXTEST_SUITES_E_RINGER_DET_SCRATCH_H
#define BRIXTEST_SUITES_E_RINGER_DET_SCRATCH_H

#include <cstdint>

#include "engine_internal.h"
#include "linetest/brix_detect.h"
#include "non_linear_term_scratch.h"

struct QxtlEleRingerDetScratchType {
    QxtlNonLinearTermScratchType nonLinear;  // the child, at the start of the area
    uint16_t state;
    uint32_t ringerType;
    int16_t *captureBuf;
    uint32_t child;  // 0 none, 1 SetEvMasks, 2 ReadBatt, 3 the non-linear termination block
    QxtlEleRingerDetResultsType image;
    // The options as found: the line-state option and the DC feed slope
    // option (its value's low 16 bits are the slope), which the test changes
    // and the restore machine puts back.
    uint8_t savedLineStateOption[8];
    uint8_t savedDcFeedSlope[4];
    uint32_t reversals;
    int16_t biasA, biasB;
    uint8_t thermal;
    uint32_t savedErrorCode;
    float rampAmplitude;  // twice the ramp's half-span

    // The line state found at top level, for the restore machine.
    uint32_t foundLineState;
};

namespace brix {
// The saved options of a run of the electronic ringer detection, top level
// or nested at the start of its parent's record: for the restore machine,
// through the row of the test that runs it.
RestoreSources EleRingerDetSavedValues(BrixTestContext *ctx);
}  // namespace brix

#endif  // BRIXTEST_SUITES_E_RINGER_DET_SCRATCH_H
