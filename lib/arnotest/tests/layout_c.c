/* The library's public header compiled as C. */
#include "layout_c.h"
#include "linetest/arnotest.h"

/* Fills the record with sizeof and offsetof values as the C compiler works them out, so that the
   C++ test can compare them with its own. out must point to a whole record; it is not checked for
   null. */
void ArnoLayoutSeenFromC(struct ArnoCLayout *out) {
    out->topology = sizeof(ArnoTopology);
    out->calCoeffs = sizeof(ArnoCalCoeffs);
    out->results = sizeof(ArnoTestResults);
    out->heap = sizeof(ArnoTestHeap);
    out->context = sizeof(ArnoTestContext);
    out->calK1 = offsetof(ArnoCalCoeffs, K1);
    out->calCREmi = offsetof(ArnoCalCoeffs, cREmi);
    out->heapLedger = offsetof(ArnoTestHeap, ledger);
    out->heapArea = offsetof(ArnoTestHeap, testArea);
    out->heapLatches = offsetof(ArnoTestHeap, doneLatch);
    out->contextHeap = offsetof(ArnoTestContext, heap);
    out->contextSaved = offsetof(ArnoTestContext, savedStatus);
}
