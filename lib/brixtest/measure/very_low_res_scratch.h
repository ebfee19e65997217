// The very low resistance measurement's scratch record, which the tests that
// run it nested place at the start of their own.
#ifndef BRIXTEST_MEASURE_VERY_LOW_RES_SCRATCH_H
#define BRIXTEST_MEASURE_VERY_LOW_RES_SCRATCH_H

#include <cstdint>

#include "linetest/brix_dcmeas.h"
#include "step_records.h"

struct QxtlVeryLowResistanceScratchType {
    uint16_t state;
    uint8_t reverse, senseV, thermFlt, cmSatA, cmSatB, diffSat, revSat;
    float vTip, vRing, measTime;
    uint32_t child;  // 0 none, 2 ReadBatt
    float vMid, vDelta;
    float vTipUsed, vRingUsed;
    int16_t biasTipCode, biasRingCode;
    uint16_t measSamples;
    int16_t probeTipCode, probeRingCode;
    brix::LeadCodes cmLowCodes, cmHighCodes, diffFwdCodes, diffRevCodes;
    int16_t tipDcCode, ringDcCode;
    QxtlVeryLowResistanceResultsType results;
    uint32_t foundLineState;  // at top level, for the restore machine
};

#endif  // BRIXTEST_MEASURE_VERY_LOW_RES_SCRATCH_H
