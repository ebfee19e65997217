// Made-up answers of the scripted device for the resistance tests: the
// three-element codes whose network the three-element test's arithmetic
// test works out by hand (the result-word helpers are the bench's).
#ifndef ARNOTEST_TESTS_RESISTANCE_WORDS_H
#define ARNOTEST_TESTS_RESISTANCE_WORDS_H

#include <cstdint>
#include <vector>

#include "arno_bench.h"

namespace arnotest_tests {

// Words 2 to 5 of a three-element step: on a record of unit gains and no
// offsets, with the batteries -24 and -48 V, rtg = rrg = 6963.447 ohm and
// rtr = 20752.06 ohm.
inline std::vector<uint8_t> WorkedNetworkWords() {
    return U32Bytes({Word(1200, 400), Word(-900, -1100), Word(700, 500), Word(7000, 0)});
}

}  // namespace arnotest_tests

#endif
