// The six-element resistance test's scratch record and those of the five-
// and six-element tests, which begin with it. Its network measurements (the
// three- or the four-element resistance test) and the open-circuit DC
// voltage block run one after the other and share the region at its start.
#ifndef BRIXTEST_MEASURE_SIX_ELE_RES_SCRATCH_H
#define BRIXTEST_MEASURE_SIX_ELE_RES_SCRATCH_H

#include <cstdint>

#include "four_ele_res_scratch.h"
#include "linetest/brix_networks.h"
#include "open_dc_voltage_scratch.h"
#include "three_ele_res_scratch.h"

struct QxtlSixElementResVinScratchType {
    union {
        Qxtl3ElementResistanceScratchType three;
        Qxtl4ElementResCtlScratchType four;
        QxtlOpenDcVCtlScratchType voltages;
    } stages;
    uint16_t state;
    uint8_t impedance, foreignDcVtest, reverse;
    uint8_t haveInputVoltages;
    uint32_t savedErrorCode;
    uint32_t child;         // 0 none, 1 SetEvMasks, 2 three-element, 3 four-element, 4 DC voltages
    float rtgEff, rrgEff;   // the leads' resistances to ground
    float vTipIn, vRingIn;  // open-circuit lead voltages
    float vTipSrc, vRingSrc;  // the sources behind rtgEff and rrgEff
    QxtlSixElementResVinResultsType image;
    // The line state found by this test, or by test 203 or 209 that runs it,
    // at top level: for the restore machine. The set-up leaves it alone.
    uint32_t foundLineState;
};

// Tests 203 and 209: one record, as they never run together.
struct QxtlFiveSixElementResScratchType {
    QxtlSixElementResVinScratchType vin;  // test 1000 runs inside these tests
    uint16_t state;
    uint32_t savedErrorCode;
    uint8_t impedance, foreignDcVtest;
    uint32_t child;  // 0 none, 1 SetEvMasks, 2 test 1000
    union {
        QxtlFiveElementResResultsType five;
        QxtlSixElementResResultsType six;
    } image;
};
using QxtlFiveElementResScratchType = QxtlFiveSixElementResScratchType;
using QxtlSixElementResScratchType = QxtlFiveSixElementResScratchType;

#endif  // BRIXTEST_MEASURE_SIX_ELE_RES_SCRATCH_H
