// The open-circuit AC voltage block's scratch record, and those of tests 2
// and 214, which begin with it. A composite that nests both the DC and the
// AC voltage blocks, which never run at the same time, lets their records
// share storage.
#ifndef BRIXTEST_MEASURE_OPEN_AC_VOLTAGE_SCRATCH_H
#define BRIXTEST_MEASURE_OPEN_AC_VOLTAGE_SCRATCH_H

#include <cstdint>

#include "linetest/brix_acvoltage.h"

struct QxtlOpenAcVCtlScratchType {
    uint16_t state;
    int16_t balanceCode;  // the leads' sense paths balanced for the tip-ring reading
    uint16_t tipCode, ringCode, diffCode;  // RMS codes
    // The channel mask register as the block found it. The block records
    // RESTORE_CH_MASK1 while the register is changed; a test that runs the
    // block names this field among its saved values.
    uint16_t savedChMask1;
    uint32_t errorStatus;
    uint8_t tipHigh, ringHigh, diffHigh;  // the reading was repeated at 10 dB loss
    // The boost battery was selected for the captures and not yet released.
    uint8_t batteriesSelected;
    QxtlOpenAcVCtlInputType params;
    QxtlOpenAcVCtlOutputType output;
};

struct QxtlOpenAcVoltageScratchType {
    QxtlOpenAcVCtlScratchType block;  // the measuring block runs inside this test
    uint16_t state;
    uint32_t child;  // 0 none, 1 SetEvMasks, 2 the measuring block
    uint32_t savedError;
    QxtlOpenAcVoltageTestResultsType results;
    uint32_t foundLineState;  // at top level, for the restore machine
};

struct QxtlOpenAcVoltageFreqScratchType {
    QxtlOpenAcVCtlScratchType block;
    uint16_t state;
    uint8_t skipFreq;
    uint8_t savedThermal;
    uint32_t savedError;
    uint32_t child;  // 0 none, 1 SetEvMasks, 2 the measuring block
    QxtlOpenAcVoltageFreqTestResultsType results;
    uint32_t foundLineState;  // at top level, for the restore machine
};

#endif  // BRIXTEST_MEASURE_OPEN_AC_VOLTAGE_SCRATCH_H
