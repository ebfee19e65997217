// The loop and battery conditions test's scratch record.
#ifndef BRIXTEST_ENGINE_LOOP_CONDITIONS_H
#define BRIXTEST_ENGINE_LOOP_CONDITIONS_H

#include <cstdint>

#include "linetest/brix_loopbat.h"

struct QxtlRdLoopAndBatCondScratchType {
    uint16_t state;
    uint8_t meterFreqCode;     // byte 21 of the metering-parameter answer
    int16_t meterVoltageCode;  // the loop conditions' metering word
    uint32_t child;            // 1 while SetEvMasks runs
};

#endif  // BRIXTEST_ENGINE_LOOP_CONDITIONS_H
