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

}  // namespace arno

#pragma GCC visibility pop

#endif
