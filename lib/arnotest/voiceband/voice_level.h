// What the voice-band tests share: the level and frequency limits of their
// inputs, the hybrid-loss step's record, and the two AC profiles of an
// input record.
#ifndef ARNOTEST_VOICEBAND_VOICE_LEVEL_H
#define ARNOTEST_VOICEBAND_VOICE_LEVEL_H

#include "engine.h"

#pragma GCC visibility push(hidden)

namespace arno {

// A level in dBm0 is at most the codec's full scale, +3.17: the
// single-precision input widened and compared with the double constant,
// so that 3.17f (3.1700000763) is refused.
inline bool LevelOk(float dbm0) { return static_cast<double>(dbm0) <= 3.17; }
// A tone's frequency lies in the voice band, 0 to 4000 Hz.
inline bool FrequencyOk(float hz) { return hz >= 0.0f && hz <= 4000.0f; }

// QX_TEST_ID_HYBRID_LOSS for the samples given, a tone of the frequency
// (truncated to the record's unsigned word) at the level.
ArnoHybridLossArgsType HybridLossArgs(uint16_t samples, float freq, float amp);

// The AC profiles of a voice-band input record: for the test and for
// afterwards (null: none applied).
struct TestProfiles {
    uint8_t *test;
    uint8_t *after;
};

// The release's profile for afterwards of a test whose input record names
// it AcProfAfter.
template <class In>
AfterProfiles AcProfileAfter(const ArnoTestContext *ctx) {
    if (ctx->inputs == nullptr) return {nullptr, nullptr};
    return {static_cast<const In *>(ctx->inputs)->AcProfAfter, nullptr};
}

}  // namespace arno

#pragma GCC visibility pop

#endif
