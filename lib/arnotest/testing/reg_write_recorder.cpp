/*
 * Register writes enter through the C function at the end, which logs them, then either uses up a
 * pending failure or updates the local map and the stub; this state is shared by the whole
 * process, so it lasts until a reset.
 */
#include "reg_write_recorder.h"

#include <map>

#include "linetest/arno_engine.h"
#include "telecom_stub.h"

namespace arnotest_tests {

namespace {

std::vector<RegWrite> writes;
std::map<uint32_t, uint32_t> registers;
unsigned failing = 0;

}  // namespace

// Refers to the live log: a later write or reset changes what the caller sees.
const std::vector<RegWrite> &RegWrites() { return writes; }

// A register never written is inserted as 0 by the lookup.
uint32_t RegisterValue(uint32_t reg) { return registers[reg]; }

void ResetRegWrites() {
    telestub::SetRegister(ARNO_BUS_RELAY_REGISTER, 0);
    writes.clear();
    registers.clear();
    failing = 0;
    telestub::ResetState();
}

// Replaces any count still pending rather than adding to it.
void FailRegWrites(unsigned n) { failing = n; }

}  // namespace arnotest_tests

extern "C" int TelecomLibRegWrite(uint32_t reg, uint32_t mask, uint32_t value) {
    using namespace arnotest_tests;
    writes.push_back({reg, mask, value});
    if (failing > 0) {
        --failing;
        return -1;
    }
    // Bits outside mask survive: 0xF0 with mask 0x30 and value 0x10 becomes 0xD0.
    registers[reg] = (registers[reg] & ~mask) | value;
    // The write reaches the board's FPGA, where the simulated card reads
    // the test-bus relay pattern.
    telestub::SetRegister(reg, (telestub::Register(reg) & ~mask) | value);
    return 0;
}
