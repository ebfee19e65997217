// The four-element resistance tests' scratch records: test 300's, whose
// stages (the general and the very low resistance measurements) run one
// after the other and share the region at its start, and test 100's, which
// begins with test 300's. Tests that nest test 300 place its record at the
// start of their own.
#ifndef BRIXTEST_MEASURE_FOUR_ELE_RES_SCRATCH_H
#define BRIXTEST_MEASURE_FOUR_ELE_RES_SCRATCH_H

#include <cstdint>

#include "gen_resistance_scratch.h"
#include "linetest/brix_networks.h"
#include "very_low_res_scratch.h"

struct Qxtl4ElementResCtlScratchType {
    union {
        QxtlGenResistanceScratchType genRes;
        QxtlVeryLowResistanceScratchType lowRes;
    } stages;
    uint16_t state;
    uint32_t savedErrorCode;
    uint32_t child;  // 0 none, 1 SetEvMasks, 2 ReadBatt, 3 general, 4 very low resistance
    float vDiffMax;
    uint8_t senseV;
    float vMid, vCm, vDiff;
    float rGnd;  // of the latest general or very low resistance result
    // The gain of the general measurement set up last, kept here as the
    // very low resistance measurement's record overlaps the general one's
    // (the group test chooses its susceptance gain by it).
    uint32_t genResGain;
    // Tests 300 and 100 at top level, for the restore machine.
    uint32_t foundLineState;
    uint8_t cmSatA, cmSatB, diffSat, revSat;
    Qxtl4ElementResCtlResultsType image;
};

struct Qxtl4ElementResistanceScratchType {
    Qxtl4ElementResCtlScratchType ctl;  // test 300 runs inside this test
    uint16_t state;
    uint32_t savedErrorCode;
    uint32_t child;  // 0 none, 1 SetEvMasks, 2 test 300
    Qxtl4ElementResistanceResultsType image;
};

#endif  // BRIXTEST_MEASURE_FOUR_ELE_RES_SCRATCH_H
