// The MonitorIv block's scratch record (test 13 and the block other tests
// nest), and the line voltages test's, which begins with it.
#ifndef BRIXTEST_MEASURE_MONITOR_IV_SCRATCH_H
#define BRIXTEST_MEASURE_MONITOR_IV_SCRATCH_H

#include <cstdint>

#include "linetest/brix_monitor.h"

struct QxtlMonitorIvTestScratchType {
    uint16_t state;
    uint32_t errorStatus;
    float stlTime, intTime;
    uint32_t type, meas;
    uint8_t prepareArg;  // the prepare that hands the device back after an error
    float vOut, iOut;
    uint8_t saturationDetected, invalidLineState;
    uint8_t thermalFault;
};

struct QxtlGetLineVoltageScratchType {
    QxtlMonitorIvTestScratchType monitor;  // the MonitorIv block runs inside this test
    QxtlGetLineVoltageResultsType results;
    uint16_t state;
    uint32_t child;  // 0 none, 1 SetEvMasks, 2 the MonitorIv block
    uint32_t savedError;
    uint8_t savedThermal;
    uint32_t foundLineState;  // at top level, for the restore machine
};

#endif  // BRIXTEST_MEASURE_MONITOR_IV_SCRATCH_H
