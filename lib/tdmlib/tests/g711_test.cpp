// The G.711 conversions against the standard's own tables: segments of
// decision intervals with their steps, and the interval middles as the
// decoded values. The reference here works from those tables, not from
// the bit arithmetic of the library.
#include "tdmlib.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct Segment {
    int start;  // first decision value
    int step;   // width of each of its 16 intervals
};

// mu-law, in the standard's units (a quarter of a 16-bit sample). Segment
// 0 begins with half an interval: its first decision interval is [0, 1).
const Segment kUlawSegments[8] = {{-1, 2},   {31, 4},   {95, 8},     {223, 16},
                                  {479, 32}, {991, 64}, {2015, 128}, {4063, 256}};
constexpr int kUlawScale = 4;
// A-law, in the standard's units (an eighth of a 16-bit sample).
const Segment kAlawSegments[8] = {{0, 2},    {32, 2},   {64, 4},    {128, 8},
                                  {256, 16}, {512, 32}, {1024, 64}, {2048, 128}};
constexpr int kAlawScale = 8;

// The segment and interval of a magnitude; beyond the last interval the
// last one.
unsigned Interval(const Segment (&segments)[8], int scale, int magnitude) {
    for (unsigned s = 0; s < 8; ++s) {
        for (unsigned m = 0; m < 16; ++m) {
            if (magnitude < scale * (segments[s].start + segments[s].step * int(m + 1))) {
                return s << 4 | m;
            }
        }
    }
    return 0x7F;
}

int Middle(const Segment (&segments)[8], int scale, unsigned interval) {
    const Segment &seg = segments[interval >> 4 & 7];
    return scale * (seg.start + seg.step * int(interval & 15) + seg.step / 2);
}

// mu-law codes are the inverted sign (set for negative), segment and step.
uint8_t ReferenceUlaw(int sample) {
    const unsigned sign = sample < 0 ? 0x80 : 0;
    return uint8_t(~(sign | Interval(kUlawSegments, kUlawScale, sample < 0 ? -sample : sample)));
}

int ReferenceUlawLinear(uint8_t code) {
    if (code == 0x7F) return -1;  // the library's negative zero
    const unsigned u = uint8_t(~code);
    const int v = Middle(kUlawSegments, kUlawScale, u & 0x7F);
    return u & 0x80 ? -v : v;
}

// A-law codes are the sign (set for positive and zero), segment and step,
// with the even bits inverted.
uint8_t ReferenceAlaw(int sample) {
    const unsigned sign = sample >= 0 ? 0x80 : 0;
    return uint8_t((sign | Interval(kAlawSegments, kAlawScale, sample < 0 ? -sample : sample)) ^
                   0x55);
}

int ReferenceAlawLinear(uint8_t code) {
    const unsigned a = code ^ 0x55u;
    const int v = Middle(kAlawSegments, kAlawScale, a & 0x7F);
    return a & 0x80 ? v : -v;
}

TEST(G711, TheReferenceMatchesTheKnownCodes) {
    struct Case {
        int sample;
        uint8_t ulaw, alaw;
    };
    const Case cases[] = {
        {0, 0xFF, 0xD5},     {-1, 0x7F, 0x55},     {1000, 0xCE, 0xFA},
        {32767, 0x80, 0xAA}, {-32767, 0x00, 0x2A}, {-32768, 0x00, 0x2A},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sample);
        EXPECT_EQ(ReferenceUlaw(c.sample), c.ulaw);
        EXPECT_EQ(ReferenceAlaw(c.sample), c.alaw);
    }
    EXPECT_EQ(ReferenceUlawLinear(0xCE), 988);
    EXPECT_EQ(ReferenceAlawLinear(0xFA), 1008);
    EXPECT_EQ(ReferenceUlawLinear(0x80), 32124);
    EXPECT_EQ(ReferenceUlawLinear(0x00), -32124);
    EXPECT_EQ(ReferenceAlawLinear(0xD5), 8);
    EXPECT_EQ(ReferenceAlawLinear(0x2A), -32256);
}

TEST(G711, EveryCodeDecodesToItsIntervalMiddleAndEncodesBack) {
    for (unsigned code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        const uint8_t c = uint8_t(code);
        EXPECT_EQ(TelecomLibUlaw2Linear(c), ReferenceUlawLinear(c));
        EXPECT_EQ(TelecomLibAlaw2Linear(c), ReferenceAlawLinear(c));
        // Every code survives a round trip, the mu-law 0x7F too (through -1).
        EXPECT_EQ(TelecomLibLinear2Ulaw(int16_t(TelecomLibUlaw2Linear(c))), c);
        EXPECT_EQ(TelecomLibLinear2Alaw(int16_t(TelecomLibAlaw2Linear(c))), c);
    }
    EXPECT_EQ(TelecomLibUlaw2Linear(0x7F), -1);
    EXPECT_EQ(TelecomLibUlaw2Linear(0xFF), 0);
}

TEST(G711, EverySampleEncodesToTheCodeOfItsInterval) {
    for (int sample = -32768; sample <= 32767; ++sample) {
        const int16_t s = int16_t(sample);
        if (TelecomLibLinear2Ulaw(s) != ReferenceUlaw(sample) ||
            TelecomLibLinear2Alaw(s) != ReferenceAlaw(sample)) {
            ADD_FAILURE() << "sample " << sample << ": mu-law " << int(TelecomLibLinear2Ulaw(s))
                          << " (want " << int(ReferenceUlaw(sample)) << "), A-law "
                          << int(TelecomLibLinear2Alaw(s)) << " (want "
                          << int(ReferenceAlaw(sample)) << ")";
            return;
        }
    }
}

}  // namespace
