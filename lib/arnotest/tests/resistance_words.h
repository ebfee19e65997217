// Made-up answers of the scripted device for the resistance tests: result
// words of i16 halves, the loop conditions' batteries, and the
// three-element codes whose network the three-element test's arithmetic
// test works out by hand.
#ifndef ARNOTEST_TESTS_RESISTANCE_WORDS_H
#define ARNOTEST_TESTS_RESISTANCE_WORDS_H

#include <cstdint>
#include <utility>
#include <vector>

#include "arno_bench.h"

namespace arnotest_tests {

inline devstub::Reply WithData(std::vector<uint8_t> data) {
    devstub::Reply r;
    r.data = std::move(data);
    return r;
}

// A result word of two i16 halves, a in the low one.
inline uint32_t Word(int a, int b) {
    return uint32_t(uint16_t(int16_t(a))) | uint32_t(uint16_t(int16_t(b))) << 16;
}

// The loop conditions with the low and the high battery codes.
inline std::vector<uint8_t> LoopWords(int16_t vbl, int16_t vbh) {
    return U32Bytes({0, 0, Word(vbl, vbh), 0, 0, 0});
}

// Words 2 to 5 of a three-element step: on a record of unit gains and no
// offsets, with the batteries -24 and -48 V, rtg = rrg = 6963.447 ohm and
// rtr = 20752.06 ohm.
inline std::vector<uint8_t> WorkedNetworkWords() {
    return U32Bytes({Word(1200, 400), Word(-900, -1100), Word(700, 500), Word(7000, 0)});
}

}  // namespace arnotest_tests

#endif
