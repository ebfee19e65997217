/*
 * Brackets a tone with the howler line state; a refused tone goes through the same ending as a
 * normal stop, but the caller still gets the original failure.
 */
#include "howler_tone.h"

namespace brix {

QxtlStatusType StartHowlerTone(BrixTestContext *ctx, const QxProfileDataType *tone,
                               const QxProfileDataType *cadence, uint32_t lineStateBefore) {
    QxtlStatusType st = QxSetLineStateWrapper(ctx, QX_LINE_HOWLER);
    // RUNNING is the success value here; any other status leaves before a tone is sent, so there
    // is none to switch off.
    if (st != QXTL_STATUS_RUNNING) return st;
    st = QxSetLineToneWrapper(ctx, tone, cadence);
    // A refused tone may still sound: it is switched off as well.
    if (st != QXTL_STATUS_RUNNING) return UndoHowlerTone(ctx, lineStateBefore, st);
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType EndHowlerTone(BrixTestContext *ctx, uint32_t lineStateBefore) {
    const QxtlStatusType tone = QxSetLineToneWrapper(ctx, nullptr, nullptr);
    const QxtlStatusType line = QxSetLineStateWrapper(ctx, lineStateBefore);
    return tone != QXTL_STATUS_RUNNING ? tone : line;
}

QxtlStatusType UndoHowlerTone(BrixTestContext *ctx, uint32_t lineStateBefore,
                              QxtlStatusType failure) {
    // Saved first because the ending's own device calls may overwrite this field.
    const uint32_t detail = ctx->pResults->area.error.errorCode;
    (void)EndHowlerTone(ctx, lineStateBefore);
    ctx->pResults->area.error.errorCode = detail;
    return failure;
}

}  // namespace brix
