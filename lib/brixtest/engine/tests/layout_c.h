/*
 * Lets a C++ test read structure sizes and offsets measured in C, through one plain C-linkage
 * call.
 */
#ifndef BRIXTEST_TESTS_LAYOUT_C_H
#define BRIXTEST_TESTS_LAYOUT_C_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CLayout {
    size_t topology, calCoeffs, context, heap, results;
    size_t heapArea, heapRunningTestId, resultsArea, eventArg;
};

void LayoutSeenFromC(struct CLayout *out);

#ifdef __cplusplus
}
#endif

#endif
