// One-wire slave devices on the board's GPIO lines, at bit level: each
// device watches the master's edges on its bus's line against the virtual
// clock and answers as an ID-ROM EEPROM of 16 pages of 32 bytes does.
//
// Buses 0, 1 and 2 are GPIO lines 5, 4 and 2. A device tells the master's
// slots apart by how long the line was held low:
//  - standard speed: 480 us or more is a reset; shorter, a bit is 1 when the
//    line was released within 30 us of its fall, else 0; a presence pulse
//    starts 30 us after a reset's release and lasts 120 us; a 0 that the
//    device sends holds the line low for 30 us from the slot's fall;
//  - overdrive (after an overdrive skip, 0x3C): 48 us or more is a reset
//    (480 us or more puts the device back to standard speed); a bit is 1
//    when released within 6 us; presence 3 us after the release for 10 us;
//    a 0 held for 7 us.
// Several devices on a bus answer together (wired-AND). ROM commands: search
// 0xF0, match 0x55, skip 0xCC, overdrive skip 0x3C, read ROM 0x33; memory
// commands: read memory 0xF0 (TA1, TA2, then the memory from that address,
// 0xFF past its end), write scratchpad 0x0F (TA1, TA2, data to the end of
// the page; then the complement of the CRC-16 of the command, address and
// data as received, low byte first), copy scratchpad 0x55 (TA1, TA2 and
// the end offset as the scratchpad holds them; the page is programmed,
// which takes 10 ms, then the device sends 1s).
//
// A device at a platform position (1: motherboard, 2 to 10: line cards 1 to
// 9) hears the bus only while the path of its bus is enabled in FPGA
// register 0x14 (bit 10 for bus 0, bit 9 for buses 1 and 2, with bits 2
// and 1 clear) and the select mask in register 0x12 of the bus's board
// controller (host-bus target 0x0B13 for bus 0, 0x0B03 otherwise) selects
// the position (0x8000 the motherboard, bit position - 2 a line card).
//
// What the model cannot take from the master (a slot that starts while a
// device still holds the line, a slot or reset while a page is being
// programmed) is recorded in Faults().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kstub {
namespace onewire {

constexpr unsigned kBuses = 3;
constexpr unsigned kMemoryBytes = 512;
constexpr unsigned kPageBytes = 32;

// The one-wire CRC-8 of bytes (reflected polynomial 0x8C, initial 0).
uint8_t Crc8(const uint8_t *bytes, size_t n);
// A ROM code from its family code and 48-bit serial number, with its CRC-8
// in the top byte.
uint64_t Code(uint8_t family, uint64_t serial);

// Puts a device on a bus (at the connector, or a platform position) with
// its memory erased (0xFF); returns its number. The first device attaches
// the model to the GPIO lines.
int AddDevice(unsigned bus, uint64_t code, unsigned position = 0);
// Attaches the model with no device yet (to record the master's pulses).
void Attach();
void SetMemory(int device, const std::vector<uint8_t> &memory); // up to 512 bytes from address 0
std::vector<uint8_t> Memory(int device);
bool Overdrive(int device);

// Faults on demand: the next n reads of memory that start in the page
// deliver its first byte with bit 0 flipped; after the given number of
// write-scratchpads, the next n receive their first data byte with bit 0
// flipped.
void CorruptReads(int device, unsigned page, unsigned n);
void CorruptScratchpads(int device, unsigned after, unsigned n);

// What a device took part in, one word each: "reset", "search", "match",
// "skip", "od-skip", "read-rom", "read 0x0040", "scratchpad 0x0040",
// "copy 0x0040", "unknown 0x..", ...
std::vector<std::string> Transactions(int device);

// Each time the master held a bus's line low: when it fell and for how
// long (ns), and when the master read the line in that slot (ns after the
// fall; -1: not read).
struct Pulse {
    uint64_t fallNs;
    uint64_t lowNs;
    int64_t sampleNs;
};
const std::vector<Pulse> &Pulses(unsigned bus);

std::vector<std::string> Faults();

} // namespace onewire
} // namespace kstub
