// The open-circuit voltage blocks' channel mask bit, battery release and
// error ending.
#include "open_voltage_block.h"

#include "step_records.h"
#include "test_frame.h"

namespace brix {

namespace {
// Sets one bit in the channel mask register around a block's readings and undoes it, on the normal
// path or through the error ending. RESTORE_CH_MASK1 in the heap's restoreFlags links the two: it
// is set once the changing write is accepted and cleared once the restoring one is, so the ending
// knows whether anything is left to put back.
constexpr uint16_t kChMaskBit = 0x10;
}  // namespace

QxtlStatusType SaveAndSetChMask(BrixTestContext *ctx, const TestEventArg *arg, uint16_t *saved) {
    *saved = ResultWordBE(arg, 0);
    const QxtlStatusType st = WriteChMask1Wrapper(ctx, static_cast<uint16_t>(*saved | kChMaskBit));
    // A refused write changed nothing, so it must not be flagged.
    if (st == QXTL_STATUS_RUNNING) ctx->pHeap->restoreFlags |= RESTORE_CH_MASK1;
    return st;
}

QxtlStatusType RestoreChMask(BrixTestContext *ctx, uint16_t saved) {
    const QxtlStatusType st = WriteChMask1Wrapper(ctx, saved);
    if (st == QXTL_STATUS_RUNNING)
        ctx->pHeap->restoreFlags &= ~static_cast<uint32_t>(RESTORE_CH_MASK1);
    return st;
}

QxtlStatusType ReleaseBatteries(BrixTestContext *ctx, uint8_t *selected) {
    *selected = 0;
    return SendSetBatteries(ctx, QX_BATT_MODE_DIS, QX_BS_HIGH);
}

bool BlockErrorEnding::Run(BrixTestContext *ctx, const TestEventArg *arg, uint16_t &state,
                           uint32_t errorStatus, uint16_t savedChMask1, uint8_t *batteriesSelected,
                           QxtlStatusType *status) const {
    if (state == error) {
        if (errorStatus == 0) {
            state = done;
            return false;
        }
        // As the flag is cleared with the write, re-entering after a failed completion skips this
        // part and can't loop.
        if (ctx->pHeap->restoreFlags & RESTORE_CH_MASK1) {
            // The register write's completion comes first.
            *status = RestoreChMask(ctx, savedChMask1);
            if (*status == QXTL_STATUS_RUNNING) state = maskRestored;
            return true;
        }
        state = maskRestored;
    }
    if (state == maskRestored) {
        // ReleaseBatteries clears the selection, so the release is sent once.
        if (batteriesSelected != nullptr && *batteriesSelected) {
            state = batteriesReleased;
            *status = ReleaseBatteries(ctx, batteriesSelected);
            return true;
        }
        *status = TestStepError(ctx, errorStatus, 0);
        return true;
    }
    *status = QXTL_STATUS_RUNNING;
    if (IsStepCompletion(arg)) *status = TestStepError(ctx, errorStatus, 0);
    return true;
}

}  // namespace brix
