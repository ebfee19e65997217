// Fuzz target: mid's commands over ROMs as the ID-ROM driver hands them
// over, with the settings its options make.
//
// Input: a settings byte (bit 0 -c, bit 1 -d, bit 2 the buses discovered
// before the run, bits 4 to 7 the -l location, 0 to 15), a ROM-code byte
// (0: none; 1 to 4: the code of that ROM of the input; else the byte
// itself), the count of ROMs (0 to 3), each ROM as a bus byte (its low two
// bits SM, DIN or SYS; bit 7: left unsealed, so that its pages fail their
// check), a location byte, eight bytes of ROM code and its 512 bytes, then
// the command's words, each ended by a zero byte, the command word first.
//
// Checked: the exit status is 0 or -1; every tag the command opens is
// closed; only a write command that succeeds, or fails in the driver,
// writes to a ROM, and a successful one writes once.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mid.h"
#include "modidlib.h"
#include "tagmem_stub.h"

namespace {

const char *const kNodes[] = {TAGMEM_NODE_SM, TAGMEM_NODE_DIN, TAGMEM_NODE_SYS,
                              TAGMEM_NODE_SYS};
const uint8_t kBuses[] = {MID_BUS_SM, MID_BUS_DIN, MID_BUS_SYS};

class Input {
  public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool Take(void *to, size_t bytes) {
        if (size_ - at_ < bytes) return false;
        memcpy(to, data_ + at_, bytes);
        at_ += bytes;
        return true;
    }
    uint8_t Byte() {
        uint8_t b = 0;
        Take(&b, 1);
        return b;
    }
    const uint8_t *Rest() const { return data_ + at_; }
    size_t Left() const { return size_ - at_; }

  private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

bool WritesARom(const std::string &word) {
    return word == "prgbrix" || word == "prgstd" || word == "writeraw" || word == "format";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in(data, size);
    const uint8_t settings = in.Byte();
    const uint8_t code = in.Byte();
    const unsigned count = in.Byte() % 4;

    tagstub::Reset();
    std::vector<std::vector<tagstub::Rom>> buses(3);
    std::vector<uint64_t> codes;
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t bus = in.Byte();
        tagstub::Rom rom;
        rom.location = in.Byte();
        if (!in.Take(&rom.romCode, sizeof rom.romCode) || !in.Take(rom.pages, sizeof rom.pages))
            break;
        if ((bus & 0x80) == 0) tagstub::Seal(rom);
        codes.push_back(rom.romCode);
        buses[(bus & 3) % 3].push_back(rom);
    }
    for (int b = 0; b < 3; ++b) tagstub::SetRoms(kNodes[b], buses[b]);
    if (settings & 4) {
        for (uint8_t bus : kBuses) {
            uint8_t found = 0;
            MidLibDiscover(bus, &found);
        }
    }

    gSettings = MidSettings{};
    gSettings.compact = (settings & 1) != 0;
    gSettings.discoverFirst = (settings & 2) != 0;
    gSettings.location = settings >> 4;
    gSettings.romCode = code == 0 ? 0 : code <= codes.size() ? codes[code - 1] : code;
    gOut = CliXHandle{};
    CliXReset(&gOut);

    fuzz::ArgVector args(in.Rest(), in.Left(), 600);
    if (args.argc() < 1) return 0;
    const std::string word = args.argv()[0];
    const size_t before = tagstub::RequestLog().size();
    const int status = MidRunCommand(args.argc(), args.argv());
    FUZZ_REQUIRE(status == 0 || status == -1);
    FUZZ_REQUIRE(gOut.depth == 0);
    FUZZ_REQUIRE(args.FenceIntact());
    FUZZ_REQUIRE(tagstub::OpenDescriptors() == 0);
    unsigned writes = 0;
    const auto &log = tagstub::RequestLog();
    for (size_t i = before; i < log.size(); ++i) writes += log[i].request == TAGMEM_IOC_WRITE;
    if (!WritesARom(word)) {
        FUZZ_REQUIRE(writes == 0);
    } else if (status == 0) {
        FUZZ_REQUIRE(writes == 1);
    } else {
        FUZZ_REQUIRE(writes <= 1);
    }
    CliXReset(&gOut);
    return 0;
}
