// G.711 conversions of single samples: the decoders look the code up in a
// table built at compile time, the encoders compute the code.
#include "tdmlib.h"

#include <array>
#include <cstddef>

namespace {

constexpr int kUlawBias = 132;  // 33, scaled to 16-bit samples
constexpr int kClip = 32635;    // largest magnitude that biases into range

// The number of the highest set bit (0 for 0 and 1).
constexpr uint8_t HighestBit(unsigned v) {
    uint8_t n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

template <std::size_t N, typename Entry>
constexpr auto MakeTable(Entry entry) {
    std::array<decltype(entry(0u)), N> t{};
    for (unsigned i = 0; i < N; ++i) {
        t[i] = entry(i);
    }
    return t;
}

// Exponent of a biased mu-law magnitude, by (biased >> 7).
constexpr auto kUlawExponent = MakeTable<256>([](unsigned i) { return HighestBit(i); });
// Exponent of an A-law magnitude above 255, by (magnitude >> 8).
constexpr auto kAlawExponent =
    MakeTable<128>([](unsigned i) { return static_cast<uint8_t>(1 + HighestBit(i)); });

// A-law: the even bits are inverted; the sign bit is set for positive values.
constexpr auto kAlawLinear = MakeTable<256>([](unsigned code) {
    const unsigned a = code ^ 0x55u;
    const unsigned segment = (a >> 4) & 7u;
    int t = static_cast<int>(a & 0x0Fu) << 4;
    t += segment == 0 ? 8 : 0x108;
    if (segment > 1) {
        t <<= segment - 1;
    }
    return static_cast<int32_t>((a & 0x80u) ? t : -t);
});

// mu-law: the code is inverted. The negative zero, 0x7F, gives -1, so that
// the sample -1 (which encodes as 0x7F) decodes to itself.
constexpr auto kUlawLinear = MakeTable<256>([](unsigned code) {
    if (code == 0x7Fu) {
        return int32_t{-1};
    }
    const unsigned u = ~code & 0xFFu;
    const int t = ((static_cast<int>(u & 0x0Fu) << 3) + kUlawBias) << ((u >> 4) & 7u);
    return static_cast<int32_t>((u & 0x80u) ? kUlawBias - t : t - kUlawBias);
});

// The magnitude in int, so that -32768 gives 32768, clipped.
int ClippedMagnitude(int16_t sample) {
    const int magnitude = sample < 0 ? -int{sample} : int{sample};
    return magnitude > kClip ? kClip : magnitude;
}

}  // namespace

extern "C" int TelecomLibAlaw2Linear(uint8_t code) { return kAlawLinear[code]; }

extern "C" int TelecomLibUlaw2Linear(uint8_t code) { return kUlawLinear[code]; }

extern "C" uint8_t TelecomLibLinear2Ulaw(int16_t sample) {
    const unsigned sign = sample < 0 ? 0x80u : 0u;
    const int biased = ClippedMagnitude(sample) + kUlawBias;
    const unsigned exponent = kUlawExponent[(biased >> 7) & 0xFF];
    const unsigned mantissa = (biased >> (exponent + 3)) & 0x0Fu;
    return static_cast<uint8_t>(~(sign | exponent << 4 | mantissa));
}

extern "C" uint8_t TelecomLibLinear2Alaw(int16_t sample) {
    const unsigned sign = sample >= 0 ? 0x80u : 0u;
    const int magnitude = ClippedMagnitude(sample);
    unsigned value;
    if (magnitude > 255) {
        const unsigned exponent = kAlawExponent[(magnitude >> 8) & 0x7F];
        value = exponent << 4 | ((magnitude >> (exponent + 3)) & 0x0Fu);
    } else {
        value = static_cast<unsigned>(magnitude) >> 4;
    }
    return static_cast<uint8_t>(sign ^ value ^ 0x55u);
}
