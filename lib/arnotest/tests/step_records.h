// The argument records of the device test steps a test started, and
// records written as little-endian words, for the Arno tests' checks.
#ifndef ARNOTEST_TESTS_STEP_RECORDS_H
#define ARNOTEST_TESTS_STEP_RECORDS_H

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "stub_calls.h"

namespace arnotest_tests {

// Words as the little-endian bytes of a record.
inline std::vector<uint8_t> Le16s(std::initializer_list<int> words) {
    std::vector<uint8_t> b;
    for (int w : words) {
        b.push_back(uint8_t(w & 0xFF));
        b.push_back(uint8_t((w >> 8) & 0xFF));
    }
    return b;
}

// The records of every start of the step, in order.
inline std::vector<std::vector<uint8_t>> RecordsOf(uint32_t step) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto &c : devstub::CallsOf("QxTestLine"))
        if (c.args.at(0) == step) out.push_back(c.data);
    return out;
}

}  // namespace arnotest_tests

#endif
