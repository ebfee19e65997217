// The ringer equivalence test's scratch record (test 7, also the block that
// composite tests nest) and the phase test's (test 15).
#ifndef BRIXTEST_MEASURE_REN_SCRATCH_H
#define BRIXTEST_MEASURE_REN_SCRATCH_H

#include <cstdint>

#include "linetest/brix_ren.h"

struct QxtlRenScratchType {
    uint16_t state;
    float vTest;
    uint32_t type;
    float vDrive;  // the pulse height actually driven
    int16_t imtCode, ilgCode;
    int16_t vbhCode, hBatAdj;
    uint32_t errorStatus;
    uint32_t sub;  // 1 while the nested SetEvMasks block runs
    QxtlRenResultsType image;
    uint8_t thermalFault;
};

struct QxtlRenPhaseScratchType {
    uint16_t state;
    int16_t imtCode, ilgCode, phaseCode;
    uint32_t errorStatus;
    QxtlRenPhaseResultsType image;
    uint8_t thermalFault;
};

#endif  // BRIXTEST_MEASURE_REN_SCRATCH_H
