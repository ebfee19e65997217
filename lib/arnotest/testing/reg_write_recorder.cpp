#include "reg_write_recorder.h"

#include <map>

#include "telecom_stub.h"

namespace arnotest_tests {

namespace {

std::vector<RegWrite> writes;
std::map<uint32_t, uint32_t> registers;
unsigned failing = 0;

}  // namespace

const std::vector<RegWrite> &RegWrites() { return writes; }

uint32_t RegisterValue(uint32_t reg) { return registers[reg]; }

void ResetRegWrites() {
    for (const auto &r : registers) telestub::SetRegister(r.first, 0);
    writes.clear();
    registers.clear();
    failing = 0;
}

void FailRegWrites(unsigned n) { failing = n; }

}  // namespace arnotest_tests

extern "C" int TelecomLibRegWrite(uint32_t reg, uint32_t mask, uint32_t value) {
    using namespace arnotest_tests;
    writes.push_back({reg, mask, value});
    if (failing > 0) {
        --failing;
        return -1;
    }
    registers[reg] = (registers[reg] & ~mask) | value;
    // The board's FPGA holds it too, where the simulated card reads it.
    telestub::SetRegister(reg, registers[reg]);
    return 0;
}
