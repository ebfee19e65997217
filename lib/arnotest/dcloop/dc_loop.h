// The scratch records of the DC loop tests in the heap's per-test area:
// the DC loop resistance test's at the start, the receiver off-hook
// test's after it, so that the nested test leaves it alone.
#ifndef ARNOTEST_DCLOOP_DC_LOOP_H
#define ARNOTEST_DCLOOP_DC_LOOP_H

#include "conclude_status.h"
#include "engine.h"

#pragma GCC visibility push(hidden)

namespace arno {

struct DcLoopScratch {
    uint32_t mode;
    float iTest;
    uint32_t firstWord;  // loop voltage code low, longitudinal current code high
    int16_t reverseCode;
    uint16_t spare;
    uint32_t secondWord;
};

struct OffHookScratch {
    uint32_t phase;  // 0 the 4 mA run, 1 the 12 mA run, 2 concluding
    float r1;        // the loop resistance of the first run
};

constexpr unsigned kOffHookScratchAt = sizeof(DcLoopScratch);

inline DcLoopScratch &DcLoopOf(ArnoTestContext *ctx) {
    return TestScratch<DcLoopScratch>(ctx->heap);
}
inline OffHookScratch &OffHookOf(ArnoTestContext *ctx) {
    return TestScratch<OffHookScratch, kOffHookScratchAt>(ctx->heap);
}

}  // namespace arno

#pragma GCC visibility pop

#endif
