// The reference voltage test's scratch record and formula, for the tests
// that run it nested: their scratch records contain this one (see
// engine/nested.h).
#ifndef BRIXTEST_ENGINE_REF_VOLTAGE_H
#define BRIXTEST_ENGINE_REF_VOLTAGE_H

#include <cstdint>

#include "linetest/brix_refv.h"

struct QxtlGetRefVoltageScratchType {
    uint16_t state;
    uint32_t child;  // running child: 0 none, 1 SetEvMasks, 2 ReadBatt
    float vRing;     // volts; the not-measured marker until computed
};

namespace brix {

// The ring lead's DC voltage in the line's feed state, from the register
// snapshot (battery override, DC parameters, HBatAdj) and the battery
// voltage scale.
float ReferenceRingVoltage(const uint16_t (&snapshot)[12], float vScaleBat);

}  // namespace brix

#endif  // BRIXTEST_ENGINE_REF_VOLTAGE_H
