// The three-element capacitance test's scratch record, beside the
// three-element resistance test's (which it runs nested), and the fuse
// verdict it writes in fuse mode. The tests that run it (fuse, distance to
// open) write its resistances, its drive limit, its phase and its fuse
// mode before they hand it the first event.
#ifndef ARNOTEST_CAPACITANCE_THREE_ELEMENT_CAP_H
#define ARNOTEST_CAPACITANCE_THREE_ELEMENT_CAP_H

#include <cstdint>

#include "../resistance/three_element.h"

#pragma GCC visibility push(hidden)

namespace arno {

// The argument record of the capacitance step.
struct CapArgs {
    uint8_t zero;
    uint8_t spare;
    int16_t commonMode;
    int16_t differential;
    uint16_t frequency;
    int16_t metallicGain;
    int16_t longitudinalGain;
    uint16_t integration;
    uint16_t settling;
};
static_assert(sizeof(CapArgs) == 16, "the capacitance step's record is 16 bytes");

// The phase: the resistance test runs nested first, or the resistances
// are known (given, or measured).
enum CapPhase : uint32_t {
    kCapMeasureResistances = 0,
    kCapResistancesMeasured = 1,
    kCapResistancesGiven = 3
};

struct CapScratch {
    float rtg, rrg, rtr, rGnd;
    uint32_t phase;
    float vBat, vMid;
    float vCm, vDiff;  // volts of the common-mode and the differential drive
    float vDiffMax;
    CapArgs args;
    uint8_t fuseMode;
    uint8_t cmReduced, diffReduced;  // the drive was cut to a quarter once
    uint8_t spare;
    uint32_t line[3];       // fuse mode: words 2 to 4 of the line's high-gain measurement
    uint32_t firstPass[3];  // words 2 to 4 of the normal-gain measurement
};

constexpr unsigned kCapScratchAt = sizeof(ThreeElementScratch);

inline CapScratch &CapScratchOf(ArnoTestContext *ctx) {
    return TestScratch<CapScratch, kCapScratchAt>(ctx->heap);
}

// Fuse mode's results, over the first bytes of the result area.
struct FuseVerdict {
    uint8_t tipFuseOpen, ringFuseOpen, testFailed;
};

}  // namespace arno

#pragma GCC visibility pop

#endif
