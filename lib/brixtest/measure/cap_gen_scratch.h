// The general three-element capacitance measurement's scratch record,
// which the tests that run it nested place at the start of their own, its
// conversion operations and the capacitance solver that turns its codes
// into the line's capacitances.
#ifndef BRIXTEST_MEASURE_CAP_GEN_SCRATCH_H
#define BRIXTEST_MEASURE_CAP_GEN_SCRATCH_H

#include <cstdint>

#include "ac_line_model.h"
#include "engine_internal.h"
#include "linetest/brix_capacitance.h"

struct Qxtl3ElementCapGenScratchType {
    uint16_t state;
    uint8_t usePhase, senseV;
    uint32_t gainMode;
    float vCm, vDiff, freq;
    float rrt;          // ring-tip of a test-100 record, else not measured
    float rtrParallel;  // the tip-ring leakage the solver uses
    Qxtl3ElementCapGenResultsType results;
    int16_t vCmCode, vDiffCode;
    uint16_t measSamples, settleSamples;
    CapCodePair diffIA, diffIB, diffVA, diffVB;
    CapCodePair cmIA, cmIB, cmVA, cmVB;
    int16_t vabCode;
    int16_t indIA, indIB, indVA, indVB;
    int16_t biasCode;
    uint32_t child;  // 0 none, 1 SetEvMasks, 2 ReadBatt
    uint32_t savedErrorCode;
    float hpCorr, sincCorr;
    uint32_t currentGain, voltageGain;
};

namespace brix {

// The conversions of the measurement's codes and the lead models the
// solver uses, over the measurement's record, the topology and the
// calibration record in force.
class CapGenOps {
  public:
    CapGenOps(const BrixTestContext *ctx, const Qxtl3ElementCapGenScratchType &s);

    float Corr() const { return corr_; }
    float Omega() const { return omega_; }
    // rFeedTotal and the series resistance: all between driver and line.
    float Rs() const { return rs_; }
    // The series resistance between sense point and line.
    float Rc() const { return rc_; }

    double CurrentFromCode(int16_t code) const;
    float VoltageFromCodeA(int16_t code) const;
    float VoltageFromCodeB(int16_t code) const;
    float RemoveInducedCurrent(float a, float b) const;
    float LeadImpedance(float vMeas, float i) const;
    float LeadCapacitance(float z, float r) const;
    float TipRingCapacitance(float i, float v, float cLead, float k, float r) const;
    float ParallelRcImpedance(float r, float c) const;
    float InducedAcVoltage(float c, float r, float i) const;

  private:
    const Qxtl3ElementCapGenScratchType &s_;
    const BrixTestHeap &heap_;
    const BrixTopology &topology_;
    float corr_, omega_, rs_, rc_;
};

// A resistance solved from an admittance: markers pass, below -10000 ohm
// or above the limit it is open, between -25 and 0 ohm it is 1e-12.
float SanitiseResistance(float x, float limit);

// Turns the measurement's codes into the capacitances, impedances, induced
// voltages and flags of its results image (state 17 of its Handler).
void SolveThreeElementCapacitance(BrixTestContext *ctx);

}  // namespace brix

#endif  // BRIXTEST_MEASURE_CAP_GEN_SCRATCH_H
