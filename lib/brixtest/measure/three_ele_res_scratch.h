// The three-element resistance test's scratch record: its two stages, the
// general and the very low resistance measurements, run one after the other
// and share the region at its start.
#ifndef BRIXTEST_MEASURE_THREE_ELE_RES_SCRATCH_H
#define BRIXTEST_MEASURE_THREE_ELE_RES_SCRATCH_H

#include <cstdint>

#include "gen_resistance_scratch.h"
#include "linetest/brix_dcmeas.h"
#include "very_low_res_scratch.h"

struct Qxtl3ElementResistanceScratchType {
    // The two stages run one after the other and share their region.
    union {
        QxtlGenResistanceScratchType genRes;
        QxtlVeryLowResistanceScratchType lowRes;
    } stages;
    uint16_t state;
    uint32_t child;  // 0 none, 1 SetEvMasks, 2 general resistance, 3 very low resistance
    uint8_t impedance, frgnVi;
    uint8_t cmSatA, cmSatB, diffSat;
    Qxtl3ElementResistanceResultsType image;
    uint32_t savedErrorCode;
    uint32_t foundLineState;  // at top level, for the restore machine
};

#endif  // BRIXTEST_MEASURE_THREE_ELE_RES_SCRATCH_H
