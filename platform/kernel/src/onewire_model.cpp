// One-wire ID-ROM devices on the GPIO lines, at bit level (onewire_model.h
// says what they answer and how they tell the master's slots apart).
#include "../kstub/onewire_model.h"

#include <cstdio>
#include <memory>

#include "internal.h"

namespace kstub {
namespace onewire {
namespace {

constexpr unsigned kLineBit[kBuses] = {5, 4, 2};
constexpr uint64_t kUs = 1000;
// Every time in the model is in nanoseconds, so this is 10 ms.
constexpr uint64_t kProgramNs = 10000 * kUs;

// The timings a device keeps at one speed.
struct Speed {
    uint64_t resetMin;      // a low this long is a reset
    uint64_t sample;        // a bit written is 1 when released before this
    uint64_t presenceDelay; // release of a reset to the presence pulse
    uint64_t presenceLow;
    uint64_t hold; // a 0 sent holds the line this long from the fall
};
// With these values a slot held low for 10 us is a written 1 at standard speed, since 10 is below
// 30, but a written 0 in overdrive, where the limit is 6.
constexpr Speed kStandard = {480 * kUs, 30 * kUs, 30 * kUs, 120 * kUs, 30 * kUs};
constexpr Speed kOverdrive = {48 * kUs, 6 * kUs, 3 * kUs, 10 * kUs, 7 * kUs};

enum class Phase {
    Idle,       // deselected: waits for a reset
    RomCommand, // receives a ROM command
    SearchBit,  // sends the bit, then its complement, then takes the direction
    Match,      // receives the eight code bytes
    MemCommand, // selected: receives a memory command
    Address,    // receives TA1, TA2 (and the end offset of a copy)
    Send,       // sends a stream of bytes
    Scratch,    // receives scratchpad data up to the end of the page
};

// A device is a state machine stepped twice per slot: Fall decides whether it sends in the slot,
// and Rise advances what it sent or takes the bit written. The phase gives a received byte its
// meaning.
struct Device {
    unsigned bus = 0, position = 0;
    uint64_t code = 0;
    uint8_t memory[kMemoryBytes];
    bool od = false;
    Phase phase = Phase::Idle;
    // bits received into the current byte, and bytes of the phase
    uint8_t rx = 0;
    unsigned rxBits = 0;
    // Collects the code in Match and the address bytes in Address, so it is cleared on entry to
    // either phase.
    std::vector<uint8_t> bytes;
    uint8_t memCommand = 0;
    // the search: bit index, and which of bit, complement, direction is next
    unsigned searchBit = 0, searchStep = 0;
    // what it sends: bytes, then 1s
    std::vector<uint8_t> tx;
    // Counts bits over the whole of tx, lowest bit of each byte first: 11 means bit 3 of byte 1.
    size_t txBit = 0;
    bool sendingThisSlot = false; // the slot that began was one it sends in
    uint64_t holdUntil = 0;       // holds the line low until then
    uint64_t presenceFrom = 0, presenceTo = 0;
    uint64_t busyUntil = 0; // programming a page
    // the scratchpad
    uint8_t scratch[kPageBytes];
    unsigned ta = 0, offset = 0;
    uint8_t es = 0;
    // Becomes true only when the data has reached the end of the page, and any copy or new
    // scratchpad write clears it again.
    bool scratchValid = false;
    std::vector<uint8_t> scratchCrcBytes; // command, address and data as received
    // faults on demand
    unsigned corruptReads[kMemoryBytes / kPageBytes] = {};
    // The first scratchGood scratchpad writes pass unharmed, and only then does corruptScratch
    // start to count down.
    unsigned scratchGood = 0, corruptScratch = 0;
    std::vector<std::string> log;
};

struct Line {
    bool low = false;
    uint64_t fall = 0;
    std::vector<Pulse> pulses;
};

// Devices are held by pointer, so a Device stays where it is when the vector grows. The index in
// the vector is the handle callers get.
struct Model {
    bool attached = false;
    std::vector<std::unique_ptr<Device>> devices;
    Line lines[kBuses];
    std::vector<std::string> faults;
} gModel;

const Speed &SpeedOf(const Device &d) { return d.od ? kOverdrive : kStandard; }

// The format must take exactly one unsigned value; text beyond 47 characters is cut.
void Note(Device &d, const char *fmt, unsigned value) {
    char buf[48];
    std::snprintf(buf, sizeof buf, fmt, value);
    d.log.emplace_back(buf);
}

// Takes each byte lowest bit first, with the polynomial reversed and a start value of 0. The
// single byte 0x01 gives 0xC0C1. The scratchpad sends the complement of this result.
uint16_t Crc16(const std::vector<uint8_t> &bytes) {
    uint16_t crc = 0;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1u) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001u) : crc >> 1;
    }
    return crc;
}

// Whether a device at its position hears its bus now.
bool Hears(const Device &d) {
    // Position 0 sits on the bus itself. Any other position needs its path enabled in the FPGA
    // register, with one bit set and another clear, and its own bit set in the host bus mask.
    if (d.position == 0) return true;
    const uint32_t path = fpga::Reg(0x14);
    const bool enabled = d.bus == 0 ? (path & 0x400u) && !(path & 0x004u) : (path & 0x200u) && !(path & 0x002u);
    if (!enabled) return false;
    const uint16_t mask = hostbus::Reg(d.bus == 0 ? 0x0B13 : 0x0B03, 0x12);
    // Position 1 is bit 15, and positions 2 to 10 are bits 0 to 8: position 4 needs 0x0004.
    const uint16_t want = d.position == 1 ? 0x8000u : static_cast<uint16_t>(1u << (d.position - 2));
    return d.position <= 10 && (mask & want);
}

// An empty list is allowed and makes the device send 1s only. Nothing but a reset, or being cut
// off from the bus, leaves the Send phase.
void StartSending(Device &d, std::vector<uint8_t> bytes) {
    d.tx = std::move(bytes);
    d.txBit = 0;
    d.phase = Phase::Send;
}

// The bit the device sends in the slot that begins: past its bytes, 1s.
int BitToSend(const Device &d) {
    // In step 2 the device falls through to -1 and listens, because that slot carries the master's
    // direction.
    if (d.phase == Phase::SearchBit && d.searchStep < 2) {
        int bit = static_cast<int>((d.code >> d.searchBit) & 1u);
        return d.searchStep == 0 ? bit : !bit;
    }
    if (d.phase == Phase::Send) {
        if (d.txBit / 8 >= d.tx.size()) return 1;
        return (d.tx[d.txBit / 8] >> (d.txBit % 8)) & 1;
    }
    return -1; // it listens
}

// Sends from the address to the end of the memory with no stop at page ends. An address past the
// end gives an empty stream, which reads as 1s.
void ReadMemory(Device &d, unsigned address) {
    Note(d, "read 0x%04x", address);
    std::vector<uint8_t> out;
    for (unsigned a = address; a < kMemoryBytes; ++a) out.push_back(d.memory[a]);
    unsigned page = address / kPageBytes;
    // The address comes from the master and can be as high as 0xFFFF, so the page is checked
    // before it indexes corruptReads. A read is charged to the page it starts in, and only its
    // first byte is altered.
    if (page < kMemoryBytes / kPageBytes && d.corruptReads[page] && !out.empty()) {
        --d.corruptReads[page];
        out[0] ^= 1u;
    }
    StartSending(d, std::move(out));
}

// Writes the page only when the master repeats the address and end offset the scratchpad was
// filled with. Otherwise memory stays as it was and the master sees the same 1s.
void CopyScratchpad(Device &d, unsigned address, uint8_t es, uint64_t now) {
    Note(d, "copy 0x%04x", address);
    if (d.scratchValid && address == d.ta && es == d.es && address < kMemoryBytes) {
        // The mask needs a page size that is a power of two. With 32-byte pages, address 0x0045
        // would give base 0x40 and a copy that starts at byte 5.
        unsigned base = address & ~(kPageBytes - 1);
        for (unsigned i = address % kPageBytes; i <= es % kPageBytes; ++i) d.memory[base + i] = d.scratch[i];
        // Until this time Fall records a fault for each slot the master starts on the bus,
        // provided the device hears it.
        d.busyUntil = now + kProgramNs;
    }
    // Cleared on a refused copy too, so another try needs the scratchpad written again.
    d.scratchValid = false;
    StartSending(d, {}); // 1s while and after programming
}

// Called by TakeBit for each complete byte. A byte that fits nothing in its phase drops the device
// to Idle, where it stays silent until the next reset.
void TakeByte(Device &d, uint8_t byte, uint64_t now) {
    switch (d.phase) {
        case Phase::RomCommand:
            switch (byte) {
                case 0xF0:
                    d.log.emplace_back("search");
                    d.phase = Phase::SearchBit;
                    d.searchBit = d.searchStep = 0;
                    return;
                case 0x55:
                    d.log.emplace_back("match");
                    d.phase = Phase::Match;
                    d.bytes.clear();
                    return;
                case 0xCC:
                    d.log.emplace_back("skip");
                    // No code is compared, so every device that hears the bus is selected at once.
                    d.phase = Phase::MemCommand;
                    return;
                case 0x3C:
                    d.log.emplace_back("od-skip");
                    // Takes effect from the next slot: this byte was still timed at the old speed.
                    // A reset of standard length ends it.
                    d.od = true;
                    d.phase = Phase::MemCommand;
                    return;
                case 0x33: {
                    d.log.emplace_back("read-rom");
                    std::vector<uint8_t> code;
                    // The lowest byte goes first, so the family byte leads and the CRC byte ends
                    // the code.
                    for (int i = 0; i < 8; ++i) code.push_back(static_cast<uint8_t>(d.code >> (8 * i)));
                    StartSending(d, code);
                    return;
                }
                default:
                    Note(d, "unknown rom 0x%02x", byte);
                    d.phase = Phase::Idle;
                    return;
            }
        case Phase::Match:
            d.bytes.push_back(byte);
            if (d.bytes.size() == 8) {
                uint64_t code = 0;
                // The first byte received is the lowest, so the code is built from the last byte
                // down, the reverse of the order in which read-rom sends it.
                for (int i = 7; i >= 0; --i) code = (code << 8) | d.bytes[static_cast<size_t>(i)];
                d.phase = code == d.code ? Phase::MemCommand : Phase::Idle;
            }
            return;
        case Phase::MemCommand:
            d.memCommand = byte;
            // 0xF0 reads memory here although it starts a search as a ROM command. 0x0F fills the
            // scratchpad and 0x55 copies it.
            if (byte == 0xF0 || byte == 0x0F || byte == 0x55) {
                d.phase = Phase::Address;
                d.bytes.clear();
            } else {
                Note(d, "unknown memory 0x%02x", byte);
                d.phase = Phase::Idle;
            }
            return;
        case Phase::Address: {
            d.bytes.push_back(byte);
            const size_t want = d.memCommand == 0x55 ? 3 : 2;
            if (d.bytes.size() < want) return;
            // The low byte comes first: 0x20 then 0x01 is address 0x0120.
            const unsigned address = d.bytes[0] | (d.bytes[1] << 8);
            if (d.memCommand == 0xF0) {
                ReadMemory(d, address);
            } else if (d.memCommand == 0x55) {
                CopyScratchpad(d, address, d.bytes[2], now);
            } else {
                Note(d, "scratchpad 0x%04x", address);
                d.ta = address;
                d.offset = address % kPageBytes;
                d.scratchValid = false;
                // The CRC covers the command and the address as well as the data. The size of 3
                // also tells the Scratch phase that no data has arrived yet.
                d.scratchCrcBytes = {0x0F, d.bytes[0], d.bytes[1]};
                d.phase = Phase::Scratch;
            }
            return;
        }
        case Phase::Scratch: {
            // True only for the first data byte, so each scratchpad write uses up one count at
            // most. The altered byte goes into both the scratchpad and the CRC, so the master gets
            // a CRC that does not match what it sent.
            if (d.scratchCrcBytes.size() == 3) {
                if (d.scratchGood) {
                    --d.scratchGood;
                } else if (d.corruptScratch) {
                    --d.corruptScratch;
                    byte ^= 1u;
                }
            }
            d.scratch[d.offset] = byte;
            d.scratchCrcBytes.push_back(byte);
            // Only data that runs to the end of the page completes the write. A reset before that
            // leaves scratchValid false, and a later copy does nothing.
            if (++d.offset == kPageBytes) {
                d.es = kPageBytes - 1;
                d.scratchValid = true;
                // The complement is sent, low byte first.
                const uint16_t crc = static_cast<uint16_t>(~Crc16(d.scratchCrcBytes));
                StartSending(d, {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8)});
            }
            return;
        }
        default:
            return;
    }
}

void TakeBit(Device &d, int bit, uint64_t now) {
    if (d.phase == Phase::SearchBit) { // the direction the master chose
        // A device whose code bit differs from the chosen direction leaves the search, so only
        // codes on the master's branch go on answering.
        if (bit != static_cast<int>((d.code >> d.searchBit) & 1u)) {
            d.phase = Phase::Idle;
            return;
        }
        d.searchStep = 0;
        // After the 64th direction the device is selected, just as after a match.
        if (++d.searchBit == 64) d.phase = Phase::MemCommand;
        return;
    }
    // Bits arrive lowest first: the third bit of a byte lands in bit 2.
    d.rx = static_cast<uint8_t>(d.rx | (bit << d.rxBits));
    if (++d.rxBits == 8) {
        uint8_t byte = d.rx;
        d.rx = 0;
        d.rxBits = 0;
        TakeByte(d, byte, now);
    }
}

// Starts a new transaction and drops a half-received byte. The scratchpad and its address survive,
// because the copy that uses them comes after another reset.
void Reset(Device &d, uint64_t now, bool toStandard) {
    if (toStandard) d.od = false;
    d.log.emplace_back("reset");
    d.phase = Phase::RomCommand;
    d.rx = 0;
    d.rxBits = 0;
    d.holdUntil = 0;
    // Must follow the change of od, since the presence pulse has the speed that holds after the
    // reset. Released at t, a standard device pulls the line low from t + 30 us to t + 150 us.
    const Speed &s = SpeedOf(d);
    d.presenceFrom = now + s.presenceDelay;
    d.presenceTo = d.presenceFrom + s.presenceLow;
}

bool DeviceHolds(const Device &d, uint64_t now) {
    return now < d.holdUntil || (now >= d.presenceFrom && now < d.presenceTo);
}

// Runs when the master pulls the line low. The choice to send is made here and kept in
// sendingThisSlot, so that Rise knows whether the slot was the device's or the master's.
void Fall(unsigned bus, uint64_t now) {
    for (auto &dp : gModel.devices) {
        Device &d = *dp;
        if (d.bus != bus) continue;
        d.sendingThisSlot = false;
        if (!Hears(d)) {
            d.phase = Phase::Idle; // cut off: what it was doing is lost
            continue;
        }
        // Tested before the presence times are cleared and a new hold is set, or the overlap with
        // the previous slot would go unseen.
        if (DeviceHolds(d, now)) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "bus %u: a slot starts while a device still holds the line", bus);
            gModel.faults.emplace_back(buf);
        }
        if (now < d.busyUntil) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "bus %u: the master drives the line while a page is programmed", bus);
            gModel.faults.emplace_back(buf);
        }
        // A slot that starts before the presence pulse cancels it.
        d.presenceFrom = d.presenceTo = 0;
        int bit = BitToSend(d);
        if (bit >= 0) {
            d.sendingThisSlot = true;
            // Only a 0 needs the line held; for a 1 the device leaves it alone.
            if (bit == 0) d.holdUntil = now + SpeedOf(d).hold;
        }
    }
}

void Rise(unsigned bus, uint64_t now, uint64_t low) {
    for (auto &dp : gModel.devices) {
        Device &d = *dp;
        if (d.bus != bus || !Hears(d)) continue;
        // The longest low is tested first, because 480 us would also pass the overdrive limit. A
        // low of 100 us resets a device in overdrive but is an ordinary slot to one at standard
        // speed. Both tests come before the Idle check, since a reset is what wakes an idle
        // device.
        if (low >= kStandard.resetMin) {
            Reset(d, now, true);
        } else if (d.od && low >= kOverdrive.resetMin) {
            Reset(d, now, false);
        } else if (d.phase == Phase::Idle) {
            continue;
        } else if (d.sendingThisSlot) {
            // Step 0 becomes 1 after the bit and 2 after its complement, and then the device
            // listens.
            if (d.phase == Phase::SearchBit) {
                ++d.searchStep;
            } else {
                ++d.txBit;
            }
        } else {
            TakeBit(d, low < SpeedOf(d).sample ? 1 : 0, now);
        }
    }
}

void Watch(uint32_t dir, uint32_t out, uint64_t now) {
    for (unsigned bus = 0; bus < kBuses; ++bus) {
        const uint32_t m = 1u << kLineBit[bus];
        // The master drives a line low when its direction bit is set and its output bit is clear.
        const bool low = (dir & m) && !(out & m);
        Line &l = gModel.lines[bus];
        // Only edges count, so a register write that concerns other lines starts no slot here.
        if (low == l.low) continue;
        l.low = low;
        if (low) {
            l.fall = now;
            // A sample time of -1 means not read yet; Levels fills it in.
            l.pulses.push_back({now, 0, -1});
            Fall(bus, now);
        } else {
            // A rise needs an earlier fall, which pushed this pulse, so the list is never empty
            // here.
            l.pulses.back().lowNs = now - l.fall;
            Rise(bus, now, now - l.fall);
        }
    }
}

// Reports only what the devices pull low: one holding device clears the bit for the whole bus,
// whatever the others send.
uint32_t Levels(uint32_t, uint32_t, uint64_t now) {
    uint32_t levels = 0xFFFFFFFFu;
    for (unsigned bus = 0; bus < kBuses; ++bus) {
        Line &l = gModel.lines[bus];
        // Only the first read after a fall is recorded as the sample; later reads leave it
        // unchanged.
        if (!l.pulses.empty() && l.pulses.back().sampleNs < 0)
            l.pulses.back().sampleNs = static_cast<int64_t>(now - l.pulses.back().fallNs);
        for (auto &dp : gModel.devices)
            if (dp->bus == bus && Hears(*dp) && DeviceHolds(*dp, now)) levels &= ~(1u << kLineBit[bus]);
    }
    return levels;
}

// An unknown handle throws std::out_of_range; a negative one becomes a huge index and does the
// same.
Device &Dev(int device) { return *gModel.devices.at(static_cast<size_t>(device)); }

} // namespace

// Works like Crc16 with an 8-bit reversed polynomial: the single byte 0x01 gives 0x5E.
uint8_t Crc8(const uint8_t *bytes, size_t n) {
    uint8_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= bytes[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1u) ? static_cast<uint8_t>((crc >> 1) ^ 0x8Cu) : crc >> 1;
    }
    return crc;
}

// The family is the lowest byte, 48 bits of serial follow, and the CRC of those seven bytes is on
// top. Family 0x10 with serial 0x123 gives 0x12310 below the CRC. Higher serial bits are dropped
// from both the code and the CRC.
uint64_t Code(uint8_t family, uint64_t serial) {
    uint8_t bytes[7];
    bytes[0] = family;
    for (int i = 0; i < 6; ++i) bytes[i + 1] = static_cast<uint8_t>(serial >> (8 * i));
    uint64_t code = family | ((serial & 0xFFFFFFFFFFFFull) << 8);
    return code | (static_cast<uint64_t>(Crc8(bytes, 7)) << 56);
}

// Hooks the model to the GPIO lines once, when the first device is added.
void Attach() {
    if (gModel.attached) return;
    gModel.attached = true;
    gpio::SetLineObserver(Watch);
    gpio::SetLineDevice(Levels);
}

// Returns the handle the other calls take. The code is used as given, without a check of its CRC,
// and the memory starts as all 0xFF.
int AddDevice(unsigned bus, uint64_t code, unsigned position) {
    Attach();
    auto d = std::make_unique<Device>();
    d->bus = bus % kBuses;
    d->code = code;
    d->position = position;
    for (uint8_t &b : d->memory) b = 0xFF;
    gModel.devices.push_back(std::move(d));
    return static_cast<int>(gModel.devices.size() - 1);
}

// Bytes past the end of the memory are ignored, and a shorter list leaves the rest as it was.
void SetMemory(int device, const std::vector<uint8_t> &memory) {
    Device &d = Dev(device);
    for (size_t i = 0; i < memory.size() && i < kMemoryBytes; ++i) d.memory[i] = memory[i];
}

std::vector<uint8_t> Memory(int device) {
    Device &d = Dev(device);
    return std::vector<uint8_t>(d.memory, d.memory + kMemoryBytes);
}

bool Overdrive(int device) { return Dev(device).od; }

// Replaces any count still left for the page.
void CorruptReads(int device, unsigned page, unsigned n) {
    Dev(device).corruptReads[page % (kMemoryBytes / kPageBytes)] = n;
}

// With after 1 and n 2, the first write passes, the second and third are altered, and the fourth
// passes again.
void CorruptScratchpads(int device, unsigned after, unsigned n) {
    Dev(device).scratchGood = after;
    Dev(device).corruptScratch = n;
}

std::vector<std::string> Transactions(int device) { return Dev(device).log; }

// A reference to the live list, which grows with each fall; copy it to compare before and after.
const std::vector<Pulse> &Pulses(unsigned bus) { return gModel.lines[bus % kBuses].pulses; }

std::vector<std::string> Faults() { return gModel.faults; }

} // namespace onewire
} // namespace kstub
