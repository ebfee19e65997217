// The ringer equivalence test's scratch record in the heap's per-test
// area, where a test that runs it nested (the fuse test, in the electronic
// way) sets its mode before it hands it its first event.
#ifndef ARNOTEST_LOOPBAT_REN_H
#define ARNOTEST_LOOPBAT_REN_H

#include "engine.h"

#pragma GCC visibility push(hidden)

namespace arno {

struct RenScratch {
    float drive;    // V: half the electronic way's step between the leads
    uint32_t mode;  // QXTL_REN_REGULAR_PHNE_TEST or QXTL_REN_ELECTRONIC_PHNE_TEST
};

inline RenScratch &RenOf(ArnoTestContext *ctx) { return TestScratch<RenScratch>(ctx->heap); }

}  // namespace arno

#pragma GCC visibility pop

#endif
