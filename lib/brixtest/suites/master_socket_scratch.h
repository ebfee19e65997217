// The master socket detection's scratch record, for the tests that
// classify a pair through it nested: their scratch records hold it at the
// start of their own while it runs.
#ifndef BRIXTEST_SUITES_MASTER_SOCKET_SCRATCH_H
#define BRIXTEST_SUITES_MASTER_SOCKET_SCRATCH_H

#include <cstdint>

#include "four_ele_res_scratch.h"

struct QxtlExtMSocketScratchType {
    Qxtl4ElementResCtlScratchType fourElement;  // the child, at the start of the area
    uint16_t state;
    uint32_t socketStatus;
    uint8_t thermal;
    uint32_t child;
    uint32_t savedErrorCode;
    float rtr, rrt;  // R1 and R2 of the classification
};

#endif  // BRIXTEST_SUITES_MASTER_SOCKET_SCRATCH_H
