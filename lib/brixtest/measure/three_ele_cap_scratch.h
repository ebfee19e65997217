// The capacitance control block's scratch record (test 301), whose nested
// measurements (general resistance and general capacitance) run one after
// the other and share the region at its start, and test 101's, which begins
// with it. Tests that nest either place its record at the start of theirs.
#ifndef BRIXTEST_MEASURE_THREE_ELE_CAP_SCRATCH_H
#define BRIXTEST_MEASURE_THREE_ELE_CAP_SCRATCH_H

#include <cstdint>

#include "cap_gen_scratch.h"
#include "gen_resistance_scratch.h"
#include "linetest/brix_capacitance.h"

struct Qxtl3ElementCapCtlScratchType {
    union {
        QxtlGenResistanceScratchType genRes;
        Qxtl3ElementCapGenScratchType capGen;
    } blocks;
    uint16_t state;
    float rGnd;  // of the resistance measurement; not measured when none
    float vDiffMax;
    uint8_t reverse, senseV, usePhase;
    // The normal-gain values kept before a high-gain repetition: rtg, rrg,
    // rtr, rrt, vTip, vRing, iTip, iRing, iDiff, iFwd, iRev, vTcm, vRcm,
    // vTRfwd, vTRrev; and ctg, crg, ctr, ztg, zrg, ztr, va_hh, vb_hh, vab
    // with degradedAccuracy.
    float savedResistances[15];
    float savedCapacitances[9];
    uint8_t savedDegradedAccuracy;
    uint32_t child;  // 0 none, 1 SetEvMasks, 2 ReadBatt, 3 resistance, 4 capacitance
    float vMid, vCm, vDiff;
    float measTime;
    uint8_t resCmSatA, resCmSatB, resRevSat;
    uint8_t capCmSat;
    uint8_t diffSat;  // of the resistance or capacitance run that ended last
    uint8_t resistancesHigh;
    uint8_t res5Given, res100Given;
    uint8_t highGainResistancesValid;
    uint8_t recommendHighGainRes, recommendHighGainCap;
    uint32_t capRunNumber;  // 1 the first capacitance run, 2 a repetition
    uint32_t savedErrorCode;
    Qxtl3ElementCapCtlResultsType results;
};

struct Qxtl3ElementCapacitanceScratchType {
    Qxtl3ElementCapCtlScratchType ctl;  // test 301 runs inside this test
    uint16_t state;
    float vDiffMax;
    float rtg, rrg, rtr;  // of the caller's test-5 record
    uint8_t resistancesGiven;
    uint32_t child;  // 0 none, 1 SetEvMasks, 2 test 301
    uint32_t savedErrorCode;
    Qxtl3ElementCapacitanceResultsType results;
};

#endif  // BRIXTEST_MEASURE_THREE_ELE_CAP_SCRATCH_H
