// A stand-in of the telecom driver library's register write for the Arno
// library's tests (the library binds TelecomLibRegWrite from the program
// that loads it): each call is recorded, the register is kept as the read-
// modify-write leaves it (in the simulated board's register file too, where
// the board reads the test-bus relay pattern back), and a test can make the
// next writes fail.
#ifndef ARNOTEST_TESTING_REG_WRITE_RECORDER_H
#define ARNOTEST_TESTING_REG_WRITE_RECORDER_H

#include <cstdint>
#include <vector>

namespace arnotest_tests {

struct RegWrite {
    uint32_t reg, mask, value;
    bool operator==(const RegWrite &o) const {
        return reg == o.reg && mask == o.mask && value == o.value;
    }
};

// Every write since the last reset, in order (failed ones too).
const std::vector<RegWrite> &RegWrites();
// What the board's register holds after the writes that succeeded.
uint32_t RegisterValue(uint32_t reg);
// No writes, registers 0, nothing failing.
void ResetRegWrites();
// The next n writes return -1 and change nothing.
void FailRegWrites(unsigned n);

}  // namespace arnotest_tests

#endif
