// Bit patterns of single-precision values, for exact comparisons.
#ifndef BRIXTEST_TESTS_FLOAT_BITS_H
#define BRIXTEST_TESTS_FLOAT_BITS_H

#include <cstdint>
#include <cstring>

namespace brixtest_tests {

inline uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

inline float FromBits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

}  // namespace brixtest_tests

#endif
