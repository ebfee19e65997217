// The detection tests' hook check.
#include "knee_detection.h"

namespace brix {

QxtlStatusType SendHookCheck(BrixTestContext *ctx) {
    const QxtlStatusType st = QxSetLineStateWrapper(ctx, QX_LINE_ACTIVE);
    if (st != QXTL_STATUS_RUNNING) return st;
    return QxTestLineWrapper(ctx, QX_TEST_ID_HOOK_STATUS, nullptr);
}

}  // namespace brix
