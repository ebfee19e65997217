// The open-circuit DC voltage block's scratch record and test 1's, which
// begins with the block's.
#ifndef BRIXTEST_MEASURE_OPEN_DC_VOLTAGE_SCRATCH_H
#define BRIXTEST_MEASURE_OPEN_DC_VOLTAGE_SCRATCH_H

#include <cstdint>

#include "linetest/brix_dcmeas.h"

struct QxtlOpenDcVCtlScratchType {
    uint16_t state;
    uint32_t mode;
    float tolerance;
    uint16_t settleSamples, driveSamples, measSamples;
    int16_t tipCode, tipPrev, tipNew, tipQuick;
    int16_t ringCode, ringPrev, ringNew, ringQuick;
    int16_t driveCode;
    int16_t lastDiff;
    uint16_t flipCount;
    uint32_t iterations;
    uint8_t discharged, tipSaturated, ringSaturated, tipConverged, ringConverged, genTestPending;
    uint32_t tipGain, ringGain, senseGain;
    // The channel mask register as the block found it. The block records
    // RESTORE_CH_MASK1 while the register is changed; a test that runs the
    // block names this field among the values its row's saved-values
    // function gives the restore machine.
    uint16_t savedChMask1;
    uint32_t errorStatus;
    float vbh, vbp;
    QxtlOpenDcVCtlOutputType output;
};

struct QxtlOpenDcVoltageScratchType {
    QxtlOpenDcVCtlScratchType block;  // the measuring block runs inside this test
    uint16_t state;
    uint32_t mode;
    float tolerance;
    uint32_t child;  // 0 none, 1 SetEvMasks, 2 the measuring block
    QxtlOpenDcVoltageTestResultsType results;
    uint32_t savedError;
    uint8_t savedThermal;
    uint32_t foundLineState;  // at top level, for the restore machine
};

#endif  // BRIXTEST_MEASURE_OPEN_DC_VOLTAGE_SCRATCH_H
