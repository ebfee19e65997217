// The three-element resistance test's scratch record, which the tests that
// run it nested place in their own scratch and whose first two fields they
// write before handing it the first event.
#ifndef ARNOTEST_RESISTANCE_THREE_ELEMENT_H
#define ARNOTEST_RESISTANCE_THREE_ELEMENT_H

#include <cstdint>

#include "engine.h"

namespace arno {

struct ThreeElementArgs {
    uint8_t reference;
    uint8_t spare;
    int16_t commonMode;
    int16_t differential;
    uint16_t integration;
    uint16_t settling;
};
static_assert(sizeof(ThreeElementArgs) == 10, "the step's argument record is 10 bytes");

struct ThreeElementScratch {
    uint8_t gainMode;
    uint8_t frgnVi;
    ThreeElementArgs args;
    float vBat, vMid, vD;
    uint32_t reference[3];  // words 2 to 4 of the reference measurement
    // What the solver keeps of the third condition for the foreign estimate.
    float t4, r4, v4t, v4r, leak;
    int16_t a4, b4;
    float sum, halfDiff;
};
static_assert(sizeof(ThreeElementScratch) == 68, "three-element scratch");

}  // namespace arno

#endif
