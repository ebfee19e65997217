// The DC loop resistance test's scratch record and the receiver off-hook
// test's, which begins with it.
#ifndef BRIXTEST_MEASURE_DC_LOOP_RES_SCRATCH_H
#define BRIXTEST_MEASURE_DC_LOOP_RES_SCRATCH_H

#include <cstdint>

#include "linetest/brix_dcmeas.h"

struct DcLoopMeasurement {
    int16_t vCode, iLgCode;
    uint8_t sat;
};

struct QxtlDcLoopResScratchType {
    uint16_t state;
    int16_t negCode;
    uint32_t mode;
    float iTest;
    DcLoopMeasurement last, first;
    uint32_t savedTestStatus;
    uint8_t thermal;
    QxtlDcLoopResResultsType image;
};

struct QxtlReceiverOffHookScratchType {
    QxtlDcLoopResScratchType loop;  // test 3 runs inside this test
    uint16_t state;
    uint32_t child;  // 0 none, 1 test 3
    float rLoop, rLoop4mA, rLoop12mA;
    uint8_t receiverOffHook, rLoopOutOfRange;
    uint32_t savedErrorCode;
    uint8_t thermal;
};

#endif  // BRIXTEST_MEASURE_DC_LOOP_RES_SCRATCH_H
