#include "reg_write_recorder.h"

#include <map>

#include "devctl/telecom.h"

namespace arnotest_tests {

namespace {

std::vector<RegWrite> writes;
std::map<uint32_t, uint32_t> registers;
unsigned failing = 0;

// The board's own register file (the telecom driver's stand-in), where the
// simulated board reads the test-bus relay pattern back.
void WriteBoardRegister(uint32_t reg, uint32_t value) {
    const int fd = TelecomOpen();
    if (fd < 0) return;
    TelecomRegAccess access{TELECOM_REG_WRITE, reg, value};
    TelecomIoctl(fd, TELECOM_IOC_REG_ACCESS, &access);
    TelecomClose(fd);
}

}  // namespace

const std::vector<RegWrite> &RegWrites() { return writes; }

uint32_t RegisterValue(uint32_t reg) { return registers[reg]; }

void ResetRegWrites() {
    for (const auto &r : registers) WriteBoardRegister(r.first, 0);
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
    WriteBoardRegister(reg, registers[reg]);
    return 0;
}
