// The moves of a test's state machine that several tests make alike: a
// step started with the state it leads to, the conclude, the sense gain,
// and the test-out bus taken for a measurement of the card's own paths
// and given back.
#ifndef ARNOTEST_ENGINE_STEP_MOVES_H
#define ARNOTEST_ENGINE_STEP_MOVES_H

#include "engine.h"

#pragma GCC visibility push(hidden)

namespace arno {

// The state the started step's completion finds, and the start's status.
inline QxtlStatusType Go(ArnoTestContext *ctx, uint32_t next, QxtlStatusType status) {
    ctx->state = next;
    return status;
}

inline QxtlStatusType StartConclude(ArnoTestContext *ctx, uint32_t next) {
    return Go(
        ctx, next,
        QxTestLineWrapper(ctx, QX_TEST_ID_CONCLUDE, const_cast<uint8_t *>(testConcludeParams)));
}

// Both gain flags: 0 the high current gain, 1 the normal.
inline QxtlStatusType StartSenseGain(ArnoTestContext *ctx, uint32_t flag, uint32_t next) {
    uint32_t gain[2] = {flag, flag};
    return Go(ctx, next, QxTestLineWrapper(ctx, QX_TEST_ID_SET_SENSE_GAIN, gain));
}

// The test-out bus taken and the line switched to it (a Mosk line is cut
// off the line instead); a refused bus is QXTL_STATUS_ERROR_RESOURCE_NA.
inline QxtlStatusType TakeTestOut(ArnoTestContext *ctx) {
    if (CaptureTestOutBusWrapper(ctx) == 0) return QXTL_STATUS_ERROR_RESOURCE_NA;
    return QxSetRelayStateWrapper(
        ctx, ctx->termType == QX_TERM_FXS_MOSK ? QX_RELAY_DISCONNECT : QX_RELAY_TESTOUT);
}

// The relay back to normal and the bus given back; a refused release is
// QXTL_STATUS_ERROR_UNKNOWN.
inline QxtlStatusType GiveTestOutBack(ArnoTestContext *ctx) {
    const QxtlStatusType s = QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL);
    if (s != QXTL_STATUS_RUNNING) return s;
    return ReleaseTestOutBusWrapper(ctx) != 0 ? QxtlStatusType{QXTL_STATUS_RUNNING}
                                              : QxtlStatusType{QXTL_STATUS_ERROR_UNKNOWN};
}

}  // namespace arno

#pragma GCC visibility pop

#endif
