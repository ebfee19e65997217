// Where each test keeps the values that the restore machine writes back
// after an error or an abort.
#include "engine/engine_internal.h"

namespace brix {

// No test built so far keeps values for the restore machine; each one that
// does adds its case here.
RestoreSources FindRestoreSources(BrixTestContext *ctx) {
    RestoreSources src;
    (void)ctx;
    return src;
}

}  // namespace brix
