// The foreign DC voltage test's scratch record, which the five-element
// resistance test places too when it runs the test nested, writing its
// mode, tolerance and relay state before handing it the first event.
#ifndef ARNOTEST_FOREIGN_OPEN_DC_VOLTAGE_H
#define ARNOTEST_FOREIGN_OPEN_DC_VOLTAGE_H

#include <cstdint>

#include "foreign.h"

#pragma GCC visibility push(hidden)

namespace arno {

struct OpenDcScratch {
    float tipReading, ringReading;      // codes
    float tipReference, ringReference;  // codes
    LeadVoltageArgs args;               // of the step last started
    uint32_t mode;
    float previousChange;
    float tolerance;  // percent
    uint32_t readings;
    uint32_t relaySt;
    float lowerBattery, secondSupply;  // volts
};
static_assert(sizeof(OpenDcScratch) == 56, "foreign DC voltage scratch");

// Its place in the heap's per-test area: past the three-element resistance
// test's and those of the tests that run that one nested.
constexpr unsigned kOpenDcScratchAt = 200;

inline OpenDcScratch &OpenDcOf(ArnoTestContext *ctx) {
    return TestScratch<OpenDcScratch, kOpenDcScratchAt>(ctx->heap);
}

}  // namespace arno

#pragma GCC visibility pop

#endif
