// Where the open-circuit DC voltage block keeps the channel mask register
// as it found it, for the restore machine.
#ifndef BRIXTEST_MEASURE_OPEN_DC_VOLTAGE_H
#define BRIXTEST_MEASURE_OPEN_DC_VOLTAGE_H

#include <cstdint>

#include "linetest/brix_records.h"

namespace brix {

const uint16_t *OpenDcSavedChMask1(BrixTestHeap *heap);

}  // namespace brix

#endif  // BRIXTEST_MEASURE_OPEN_DC_VOLTAGE_H
