/* The library's public header compiled as C: the sizes and offsets a C
   caller sees, for comparison with the C++ view. */
#include <stddef.h>

#include "layout_c.h"
#include "linetest/brixtest.h"

void LayoutSeenFromC(struct CLayout *out) {
    out->topology = sizeof(BrixTopology);
    out->calCoeffs = sizeof(BrixCalCoeffs);
    out->context = sizeof(BrixTestContext);
    out->heap = sizeof(BrixTestHeap);
    out->results = sizeof(BrixTestResults);
    out->heapArea = offsetof(BrixTestHeap, testArea);
    out->heapRunningTestId = offsetof(BrixTestHeap, runningTestId);
    out->resultsArea = offsetof(BrixTestResults, area);
    out->eventArg = sizeof(TestEventArg);
}
