// What the foreign voltage and current tests share beside the engine.
#ifndef ARNOTEST_FOREIGN_FOREIGN_H
#define ARNOTEST_FOREIGN_FOREIGN_H

#include "engine.h"

#pragma GCC visibility push(hidden)

namespace arno {

// The status for the event a test awaits once it has concluded: DONE on
// the conclude's accepted completion, RUNNING while it was sent once more,
// the refusal's status, or an unexpected event.
inline QxtlStatusType ConcludedStatus(ArnoTestContext *ctx, const TestEventArg *arg) {
    QxtlStatusType status = QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
    switch (ScreenConclude(ctx, arg, &status)) {
        case Completion::kDone:
            return QXTL_STATUS_DONE;
        case Completion::kSentAgain:
            return QXTL_STATUS_RUNNING;
        case Completion::kFailed:
            return status;
        default:
            return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
    }
}

// The argument record of a lead's DC or AC voltage step: {first byte (1
// reads the card's reference input), spare, integration time, settling
// time, two spare bytes, lead}.
struct LeadVoltageArgs {
    uint8_t first;
    uint8_t spare0;
    uint16_t integration;
    uint16_t settling;
    uint16_t spare1;
    uint32_t lead;
};
static_assert(sizeof(LeadVoltageArgs) == 12, "lead voltage step record is 12 bytes");

// The gain correction word of a gain g: (g - 1) x 32768.
inline int16_t GainCode(float g) { return ConvertFloatToInt16((g - 1.0f) * 32768.0f); }

// The argument record of the differential AC voltage step: {integration
// time, tip gain word, ring gain word, settling time}.
struct DiffVacArgs {
    uint16_t integration;
    int16_t tipGain;
    int16_t ringGain;
    uint16_t settling;
};
static_assert(sizeof(DiffVacArgs) == 8, "differential AC voltage step record is 8 bytes");

// The record with the leads' gain words: calibrated, the calibration's
// lead gains; otherwise the tip's brings it to the ring's scale (k14 /
// k15) and the ring's is 0.
inline DiffVacArgs DiffVacRecord(const ArnoTestContext *ctx, uint16_t integration,
                                 uint16_t settling) {
    const ArnoCalCoeffs &cal = *ctx->cal;
    const float *k = ctx->heap->k;
    DiffVacArgs a{integration, 0, 0, settling};
    if (cal.calibrated != 0) {
        a.tipGain = GainCode(cal.aLinGain);
        a.ringGain = GainCode(cal.bLinGain);
    } else {
        a.tipGain = GainCode(k[14] / k[15]);
    }
    return a;
}

}  // namespace arno

#pragma GCC visibility pop

#endif
