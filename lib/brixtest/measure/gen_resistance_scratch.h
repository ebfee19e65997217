// The general resistance measurement's scratch record, which the tests that
// run it nested place at the start of their own.
#ifndef BRIXTEST_MEASURE_GEN_RESISTANCE_SCRATCH_H
#define BRIXTEST_MEASURE_GEN_RESISTANCE_SCRATCH_H

#include <cstdint>

#include "linetest/brix_dcmeas.h"
#include "step_records.h"

struct QxtlGenResistanceScratchType {
    uint16_t state;
    float vCm, vDiff, vMid;
    uint32_t voltageMode, gain, battMode;
    uint8_t measVI, disconnect, reverse, senseV;
    int16_t vCmCode, vDiffCode, vMidCode;
    uint16_t measSamples, settleSamples;
    float vMidEff, vCmEff, vDiffEff;
    brix::LeadCodes meas[4];  // common mode 1 and 2, forward, reversed
    uint32_t battArgs[2];     // battery mode, battery selection
    uint32_t gainI, gainV;
    uint32_t child;  // 0 none, 1 SetEvMasks, 2 ReadBatt
    uint32_t savedTestStatus;
    QxtlGenResistanceResultsType image;
};

#endif  // BRIXTEST_MEASURE_GEN_RESISTANCE_SCRATCH_H
