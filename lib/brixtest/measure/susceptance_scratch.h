// The susceptance test's scratch record, which the tests that run it
// nested place at the start of their own.
#ifndef BRIXTEST_MEASURE_SUSCEPTANCE_SCRATCH_H
#define BRIXTEST_MEASURE_SUSCEPTANCE_SCRATCH_H

#include <cstdint>

#include "ac_line_model.h"
#include "linetest/brix_capacitance.h"

// The codes of one Fourier step: lead-A current, lead-A voltage, lead-B
// current, lead-B voltage.
struct SusceptanceCodes {
    CapCodePair iA, vA, iB, vB;
};

struct QxtlSusceptanceScratchType {
    uint16_t state;
    uint8_t normalGainInUse;      // the steps run at the normal current gain
    uint8_t normalGainSaturated;  // a normal-gain step saturated
    uint8_t normalGainOnly;       // the set-up skips the high-gain pass
    uint8_t upperBattery;         // the drive window is taken against the positive battery
    uint8_t stepOutOfRange;       // the last step reported a lead current out of range
    float vCm, vDiff, measTime, freq;
    float hpCorr, sincCorr;
    int16_t biasCode, vCmCode, vDiffCode;
    uint16_t measSamples;
    uint32_t stage;  // step under way: 1 common mode, 2 differential
    uint32_t savedErrorCode;
    uint32_t child;  // 0 none, 1 SetEvMasks, 2 ReadBatt
    SusceptanceCodes cmCodes, diffCodes;
    QxtlSusceptanceResultsType results;
};

#endif  // BRIXTEST_MEASURE_SUSCEPTANCE_SCRATCH_H
