// Where each test keeps the values that the restore machine writes back
// after an error or an abort.
#include "engine/engine_internal.h"
#include "measure/open_dc_voltage.h"

namespace brix {

// Each test that keeps such values adds its case here.
RestoreSources FindRestoreSources(BrixTestContext *ctx) {
    RestoreSources src;
    // The open-circuit DC voltage block's record lies at the start of the
    // test area whichever test runs it, and stays there while its flag is
    // set.
    if (ctx->pHeap->restoreFlags & RESTORE_CH_MASK1) src.chMask1 = OpenDcSavedChMask1(ctx->pHeap);
    return src;
}

}  // namespace brix
