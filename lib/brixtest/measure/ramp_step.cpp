// The ramp's argument record and its sender.
#include "ramp_step.h"

// Packs a ramp's arguments into bytes, low byte first whatever the host's byte order, and sends
// them as one line test step.
extern "C" void BrixPutSlopeRenArgs(const SlopeRenArgs *a,
                                    uint8_t out[QX_TEST_SLOPE_REN_ARGS_BYTES]) {
    const uint16_t halves[4] = {a->rampSamples, a->preSamples, a->holdSamples,
                                static_cast<uint16_t>(a->amplitude)};
    for (unsigned i = 0; i < 4; ++i) {
        out[2 * i] = static_cast<uint8_t>(halves[i]);
        out[2 * i + 1] = static_cast<uint8_t>(halves[i] >> 8);
    }
    for (unsigned i = 0; i < 4; ++i) {
        // The two 32-bit fields follow the four halves at offsets 8 and 12; a speed of 0x01020304
        // puts 0x04 in byte 12 and 0x01 in byte 15.
        out[8 + i] = static_cast<uint8_t>(a->mathType >> (8 * i));
        out[12 + i] = static_cast<uint8_t>(a->speed >> (8 * i));
    }
}

namespace brix {

QxtlStatusType SendSlopeRen(BrixTestContext *ctx, const SlopeRenArgs &args) {
    uint8_t bytes[QX_TEST_SLOPE_REN_ARGS_BYTES];
    BrixPutSlopeRenArgs(&args, bytes);
    return QxTestLineWrapper(ctx, QX_TEST_ID_SLOPE_REN, bytes);
}

}  // namespace brix
