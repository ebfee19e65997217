/* Sizes and offsets of the Arno records as a C caller sees them. */
#ifndef ARNOTEST_TESTS_LAYOUT_C_H
#define ARNOTEST_TESTS_LAYOUT_C_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct ArnoCLayout {
    size_t topology, calCoeffs, results, heap, context;
    size_t calK1, calCREmi, heapLedger, heapArea, heapLatches, contextHeap, contextSaved;
};

void ArnoLayoutSeenFromC(struct ArnoCLayout *out);

#ifdef __cplusplus
}
#endif

#endif
