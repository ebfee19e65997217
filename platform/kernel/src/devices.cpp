// The board's devices as the modules reach them: the FPGA and the host bus
// through the telecom driver's kernel functions, the GPIO block through the
// I/O accessors, and the SPI core with one master per bus.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "internal.h"

namespace kstub {
namespace {

// ---- FPGA
struct Fpga {
    uint32_t counterStart = 0;
    bool frozen = false;
    uint64_t frozenAt = 0;
    // Total over all freezes, not just the last one, because FrameNow subtracts it from the raw
    // frame number.
    uint64_t lost = 0; // frames the counter stood still
    uint32_t select = 0;
    std::function<uint32_t(uint64_t)> capture[fpga::kChannels];
    uint32_t out[fpga::kChannels][fpga::kRingWords] = {};
    std::map<uint32_t, uint32_t> regs;
    std::vector<fpga::Access> log;
} gFpga;

// While frozen this returns the stored frame. Otherwise it takes elapsed time in frames less those
// lost to freezes, so the count resumes where it stopped instead of jumping.
uint64_t FrameNow() {
    if (gFpga.frozen) return gFpga.frozenAt;
    return NowNs() / fpga::kFrameNs - gFpga.lost;
}

// Rejects offsets below the window, above its last word or not word-aligned; *pos is written only
// when the result is true.
bool WindowPosition(uint32_t off, unsigned *pos) {
    if (off < fpga::kWindow || off > 0x1FFCu || (off & 3u)) return false;
    *pos = ((off - fpga::kWindow) / 4) % fpga::kRingWords; // 0x1800-0x1FFC alias 0-511
    return true;
}

// The word at a ring position of a capturing channel: that of the latest
// whole frame (before the one running) whose counter value maps to it.
uint32_t CapturedWord(unsigned ch, unsigned pos) {
    const int64_t start = gFpga.counterStart;
    // One less than the running counter, since the current frame is not complete yet; at frame 0
    // this lies before the start.
    int64_t last = start + static_cast<int64_t>(FrameNow()) - 1; // counter of the last whole frame
    // Distance back from the last whole frame to the one that filled this position, from 0 to
    // kRingWords - 1. The second modulo is needed because % keeps the sign of a negative dividend.
    // With a ring of 512, start 0 and last 999, position 487 gives 0 (frame 999) and position 488
    // gives 511 (frame 488).
    int64_t back = ((last - pos) % fpga::kRingWords + fpga::kRingWords) % fpga::kRingWords;
    int64_t frame = last - back - start;
    // A negative frame means the ring has not reached this position since the start, so it reads
    // 0, as does a channel without a source.
    if (frame < 0 || !gFpga.capture[ch]) return 0;
    return gFpga.capture[ch](static_cast<uint64_t>(frame));
}

// ---- host bus
struct Controller {
    // Register named by the last command phase; it stays in force for every data phase until
    // another command replaces it.
    uint16_t selected = 0;
    bool haveSelected = false;
    std::map<uint16_t, uint16_t> regs;
    // Values written in data phases, per register and in order; hostbus::SetReg does not add to
    // them.
    std::map<uint16_t, std::vector<uint16_t>> writes;
};
std::map<uint16_t, Controller> gHostBus;

// ---- GPIO
struct Gpio {
    uint32_t out = 0, dir = 0;
    std::function<uint32_t(uint32_t, uint32_t, uint64_t)> device;
    std::function<void(uint32_t, uint32_t, uint64_t)> observer;
    bool progLow = false;  // PROG seen driven low, not yet released
    bool pulsed = false;   // a pulse ended: INIT counts down
    int initAfter = 0;     // data-in reads INIT stays low after a pulse (-1: for ever)
    // Data-in reads since the last pulse ended; WatchProg resets it and DataIn advances it.
    int initReads = 0;
    bool done = false;
    std::vector<gpio::Access> log;
} gGpio;

// Returns the pin's mask or 0, not 1 or 0, so callers may only test it for zero.
uint32_t ProgLevel() {
    const uint32_t m = 1u << gpio::kProg;
    return (gGpio.dir & m) ? (gGpio.out & m) : m; // released: pulled high
}

// Takes the level from before a register write and compares it with the level now. A change of
// direction can make an edge as well: with the output bit at 0, switching the pin from input to
// output is a falling edge.
void WatchProg(uint32_t before) {
    const uint32_t now = ProgLevel();
    if (before && !now) {
        gGpio.progLow = true;
        gGpio.pulsed = false;
    } else if (!before && now && gGpio.progLow) {
        gGpio.progLow = false;
        gGpio.pulsed = true;
        gGpio.initReads = 0;
    }
}

uint32_t DataIn() {
    // Without a line device every input reads high.
    uint32_t levels = gGpio.device ? gGpio.device(gGpio.dir, gGpio.out, NowNs()) : 0xFFFFFFFFu;
    const uint32_t init = 1u << gpio::kInit, done = 1u << gpio::kDone;
    bool initHigh = true;
    if (gGpio.progLow) {
        initHigh = false;
    } else if (gGpio.pulsed) {
        // The test comes before the increment, so initAfter counts the low reads: with 2, the
        // first two reads after a pulse see INIT low and the third sees it high. A negative value
        // keeps it low.
        initHigh = gGpio.initAfter >= 0 && gGpio.initReads >= gGpio.initAfter;
        ++gGpio.initReads;
    }
    // INIT and DONE come from the model's own state, whatever the line device returned for those
    // two bits.
    levels = (levels & ~init) | (initHigh ? init : 0);
    levels = (levels & ~done) | (gGpio.done ? done : 0);
    // Output pins read back the driven value, input pins the outside level. With dir 0x0F, out
    // 0x05 and levels 0xF3 the result is 0xF5.
    return (gGpio.dir & gGpio.out) | (~gGpio.dir & levels);
}

// ---- SPI
constexpr int kSpiBuses = 4;
struct Spi {
    struct spi_master masters[kSpiBuses];
    bool present[kSpiBuses] = {true, true, false, false};
    int masterRefs = 0;
    bool failNew = false;
    int failStatus = 0;
    // Owns the devices. Callers hold raw pointers, which survive growth of the vector because each
    // device is allocated separately.
    std::vector<std::unique_ptr<struct spi_device>> devices;
    std::vector<spi::Transfer> transfers;
} gSpi;

} // namespace

namespace fpga {
void SetCapture(unsigned channel, std::function<uint32_t(uint64_t frame)> source) {
    gFpga.capture[channel % kChannels] = std::move(source);
}
uint64_t Frame() { return FrameNow(); }
void SetCounterStart(uint32_t value) { gFpga.counterStart = value; }
// On a freeze, frozenAt must be taken before the flag changes, or FrameNow would return the old
// value. On release, lost is recomputed as a total: frozen at raw frame 100 and released at 130
// gives 30, and counting goes on from 100.
void Freeze(bool frozen) {
    if (frozen == gFpga.frozen) return;
    if (frozen) {
        gFpga.frozenAt = FrameNow();
    } else {
        gFpga.lost = NowNs() / kFrameNs - gFpga.frozenAt;
    }
    gFpga.frozen = frozen;
}
// A register never written reads 0, since the map lookup creates a zero entry.
uint32_t Reg(uint32_t offset) { return gFpga.regs[offset]; }
void SetReg(uint32_t offset, uint32_t value) { gFpga.regs[offset] = value; }
uint32_t Select() { return gFpga.select; }
uint32_t OutputWord(unsigned channel, unsigned position) {
    return gFpga.out[channel % kChannels][position % kRingWords];
}
const std::vector<Access> &Accesses() { return gFpga.log; }
// Filters the access log, oldest first, so ClearAccesses also empties this result; values placed
// with SetReg are not in it.
std::vector<uint32_t> Writes(uint32_t offset) {
    std::vector<uint32_t> v;
    for (const Access &a : gFpga.log)
        if (a.write && a.offset == offset) v.push_back(a.value);
    return v;
}
void ClearAccesses() { gFpga.log.clear(); }
} // namespace fpga

namespace hostbus {
void SetReg(uint16_t target, uint16_t reg, uint16_t value) { gHostBus[target].regs[reg] = value; }
uint16_t Reg(uint16_t target, uint16_t reg) { return gHostBus[target].regs[reg]; }
std::vector<uint16_t> Writes(uint16_t target, uint16_t reg) { return gHostBus[target].writes[reg]; }
} // namespace hostbus

namespace gpio {
uint32_t DataOut() { return gGpio.out; }
uint32_t Direction() { return gGpio.dir; }
// Sets both registers directly: nothing is logged, the observer is not called and no PROG edge is
// detected.
void Preset(uint32_t dataOut, uint32_t direction) {
    gGpio.out = dataOut;
    gGpio.dir = direction;
}
void SetLineDevice(std::function<uint32_t(uint32_t, uint32_t, uint64_t)> levels) {
    gGpio.device = std::move(levels);
}
void SetLineObserver(std::function<void(uint32_t, uint32_t, uint64_t)> onWrite) {
    gGpio.observer = std::move(onWrite);
}
void SetFpgaInitAfterReads(int reads) { gGpio.initAfter = reads; }
void SetFpgaDone(bool high) { gGpio.done = high; }
const std::vector<Access> &Accesses() { return gGpio.log; }
} // namespace gpio

namespace spi {
// Affects later bus lookups only; devices already created on the bus stay registered.
void RemoveBus(uint16_t bus) {
    if (bus < kSpiBuses) gSpi.present[bus] = false;
}
// Applies to the next spi_new_device call only, whereas the status set by FailTransfers holds
// until it is changed.
void FailNewDevice() { gSpi.failNew = true; }
void FailTransfers(int status) { gSpi.failStatus = status; }
const std::vector<Transfer> &Transfers() { return gSpi.transfers; }
int Devices() { return static_cast<int>(gSpi.devices.size()); }
int MasterRefs() { return gSpi.masterRefs; }
} // namespace spi

// Only reports; the devices and the reference count are left as they are.
void CheckDevicesAtEnd() {
    for (auto &d : gSpi.devices)
        Fault("SPI device on chip select %u of bus %d never unregistered", d->chip_select, d->master->bus_num);
    if (gSpi.masterRefs) Fault("%d reference(s) on SPI masters never put", gSpi.masterRefs);
}

} // namespace kstub

using kstub::Fault;

extern "C" {

kstub_u32 TelecomFpgaRead(kstub_u32 offset);
void TelecomFpgaWrite(kstub_u32 offset, kstub_u32 value);
int TelecomQxHalHbi(kstub_u16 target, kstub_u8 phase, kstub_u8 write, kstub_u16 *word);

kstub_u32 TelecomFpgaRead(kstub_u32 offset) {
    using namespace kstub;
    uint32_t value = 0;
    unsigned pos;
    if (offset == fpga::kFrameCounter) {
        // The counter is 16 bits wide and wraps: a start of 0xFFFE reads 0x0001 after three
        // frames.
        value = static_cast<uint32_t>(gFpga.counterStart + FrameNow()) & 0xFFFFu;
    } else if (WindowPosition(offset, &pos)) {
        // Bits 28-30 of the select word pick the channel and bit 31 the output side: 0xB0000000
        // means output on channel 3.
        const unsigned ch = (gFpga.select >> 28) & 7u;
        // The output side reads back the words written; the capture side is computed on each read
        // from the current frame.
        value = (gFpga.select & 0x80000000u) ? gFpga.out[ch][pos] : CapturedWord(ch, pos);
    } else if (offset < fpga::kWindow && !(offset & 3u)) {
        value = gFpga.regs[offset];
    } else {
        Fault("FPGA read at offset 0x%x, outside its registers", offset);
    }
    gFpga.log.push_back({false, offset, value, FrameNow()});
    return value;
}

void TelecomFpgaWrite(kstub_u32 offset, kstub_u32 value) {
    using namespace kstub;
    unsigned pos;
    // Logged before any check, so a refused write still shows up in the log.
    gFpga.log.push_back({true, offset, value, FrameNow()});
    // The same offset gives the frame counter when read and takes the window select when written.
    if (offset == fpga::kFrameCounter) {
        if (value & 0x07FFFFFFu) Fault("FPGA select 0x%08x sets bits that must be 0", value);
        if ((value & 0x08000000u) && !(value & 0x80000000u))
            Fault("FPGA select 0x%08x enables output on a capture window", value);
        gFpga.select = value;
    } else if (WindowPosition(offset, &pos)) {
        const unsigned ch = (gFpga.select >> 28) & 7u;
        if (!(gFpga.select & 0x80000000u)) {
            Fault("FPGA window write at 0x%x while channel %u captures", offset, ch);
            return;
        }
        gFpga.out[ch][pos] = value;
    } else if (offset < fpga::kWindow && !(offset & 3u)) {
        gFpga.regs[offset] = value;
    } else {
        Fault("FPGA write at offset 0x%x, outside its registers", offset);
    }
}

// Phase 0 names a register and any other phase moves data to or from it. The register does not
// advance: after command 0x10, data writes 1 and 2 leave 2 in register 0x10 and {1, 2} in its
// write list. Each target keeps its own selection.
int TelecomQxHalHbi(kstub_u16 target, kstub_u8 phase, kstub_u8 write, kstub_u16 *word) {
    kstub::Controller &c = kstub::gHostBus[target];
    if (phase == 0) {
        if (!write) {
            Fault("host-bus read in the command phase (target 0x%04x)", target);
            return 0;
        }
        c.selected = *word;
        c.haveSelected = true;
    } else if (!c.haveSelected) {
        Fault("host-bus data phase with no register named (target 0x%04x)", target);
    } else if (write) {
        c.regs[c.selected] = *word;
        c.writes[c.selected].push_back(*word);
    } else {
        *word = c.regs[c.selected];
    }
    return 0;
}

kstub_u32 kstub_io_read32(unsigned long addr) {
    using namespace kstub;
    uint32_t value = 0;
    if (addr == gpio::kBase) {
        value = gGpio.out;
    } else if (addr == gpio::kBase + 4) {
        value = gGpio.dir;
    } else if (addr == gpio::kBase + 0x10) {
        value = DataIn();
    } else {
        Fault("I/O read at 0x%lx, where no register is modelled", addr);
        return 0;
    }
    gGpio.log.push_back({false, static_cast<uint32_t>(addr - gpio::kBase), value, IrqsDisabled()});
    return value;
}

void kstub_io_write32(kstub_u32 value, unsigned long addr) {
    using namespace kstub;
    // Must be sampled before either register changes, as WatchProg needs the old level to find an
    // edge.
    const uint32_t prog = ProgLevel();
    if (addr == gpio::kBase) {
        gGpio.out = value;
    } else if (addr == gpio::kBase + 4) {
        gGpio.dir = value;
    } else {
        Fault("I/O write of 0x%08x at 0x%lx, where no writable register is modelled", value, addr);
        return;
    }
    gGpio.log.push_back({true, static_cast<uint32_t>(addr - gpio::kBase), value, IrqsDisabled()});
    WatchProg(prog);
    // Runs last, so the observer sees the new register values with the PROG state already updated.
    if (gGpio.observer) gGpio.observer(gGpio.dir, gGpio.out, NowNs());
}

// Each successful lookup takes one reference that the caller must give back with spi_master_put.
// The count is shared by all buses.
struct spi_master *spi_busnum_to_master(kstub_u16 busnum) {
    using namespace kstub;
    if (busnum >= kSpiBuses || !gSpi.present[busnum]) return nullptr;
    struct spi_master *m = &gSpi.masters[busnum];
    m->bus_num = static_cast<kstub_s16>(busnum);
    m->num_chipselect = 8;
    ++gSpi.masterRefs;
    return m;
}

void spi_master_put(struct spi_master *master) {
    if (!master) return;
    if (kstub::gSpi.masterRefs <= 0) {
        Fault("spi_master_put without a reference");
        return;
    }
    --kstub::gSpi.masterRefs;
}

struct spi_device *spi_new_device(struct spi_master *master, struct spi_board_info *chip) {
    using namespace kstub;
    // Checked before the arguments, so even a call that would have failed anyway uses up the
    // requested failure.
    if (gSpi.failNew) {
        gSpi.failNew = false;
        return nullptr;
    }
    if (!master || chip->chip_select >= master->num_chipselect) return nullptr;
    for (auto &d : gSpi.devices)
        if (d->master == master && d->chip_select == chip->chip_select) return nullptr; // spiB.C exists
    auto dev = std::make_unique<struct spi_device>();
    std::memset(dev.get(), 0, sizeof *dev);
    dev->dev.kstubKind = 1;
    std::snprintf(dev->dev.bus_id, sizeof dev->dev.bus_id, "spi%u.%u", master->bus_num, chip->chip_select);
    dev->master = master;
    dev->max_speed_hz = chip->max_speed_hz;
    dev->chip_select = static_cast<kstub_u8>(chip->chip_select);
    dev->mode = chip->mode;
    dev->irq = chip->irq;
    dev->controller_data = chip->controller_data;
    dev->modalias = chip->modalias;
    gSpi.devices.push_back(std::move(dev));
    // dev is empty after the move, so the pointer is taken from the vector. The list keeps
    // ownership, and the pointer is valid until device_unregister.
    return gSpi.devices.back().get();
}

// Compares addresses without dereferencing the argument, so a pointer to a device already
// unregistered can be looked up.
static bool LiveSpiDevice(struct spi_device *spi) {
    for (auto &d : kstub::gSpi.devices)
        if (d.get() == spi) return true;
    Fault("SPI call on a device that is not registered");
    return false;
}

int spi_setup(struct spi_device *spi) {
    if (!LiveSpiDevice(spi)) return -EINVAL;
    // A new device starts with 0 here; a word size chosen by the caller is kept.
    if (!spi->bits_per_word) spi->bits_per_word = 8;
    return 0;
}

int spi_sync(struct spi_device *spi, struct spi_message *message) {
    using namespace kstub;
    if (IrqsDisabled()) Fault("spi_sync (which sleeps) with interrupts disabled");
    if (!LiveSpiDevice(spi)) return -EINVAL;
    message->spi = spi;
    message->actual_length = 0;
    // The list is circular and ends back at its head, so an empty message makes no transfers and
    // still gets a status.
    for (struct list_head *e = message->transfers.next; e != &message->transfers; e = e->next) {
        // The list links sit inside spi_transfer, so the member's offset is subtracted to reach
        // the enclosing structure.
        auto *t = reinterpret_cast<struct spi_transfer *>(reinterpret_cast<char *>(e) -
                                                          offsetof(struct spi_transfer, transfer_list));
        spi::Transfer rec;
        rec.chipSelect = spi->chip_select;
        rec.mode = spi->mode;
        // Word size and speed set on a transfer override the device's; 0 means use the device's.
        rec.bitsPerWord = t->bits_per_word ? t->bits_per_word : spi->bits_per_word;
        rec.maxSpeedHz = t->speed_hz ? t->speed_hz : spi->max_speed_hz;
        // A transfer without a send buffer is recorded as len zero bytes.
        rec.tx.assign(t->len, 0);
        if (t->tx_buf && t->len) std::memcpy(rec.tx.data(), t->tx_buf, t->len);
        rec.hadRx = t->rx_buf != nullptr;
        // Done after the sent bytes are copied, so a buffer used for both directions is recorded
        // before it is overwritten.
        if (t->rx_buf && t->len) std::memset(t->rx_buf, 0xFF, t->len);
        gSpi.transfers.push_back(std::move(rec));
        message->actual_length += t->len;
    }
    // A requested failure shows only in the status: the transfers are still recorded and
    // actual_length still counts every byte.
    message->status = gSpi.failStatus;
    return gSpi.failStatus;
}

void device_unregister(struct device *dev) {
    using namespace kstub;
    for (size_t i = 0; i < gSpi.devices.size(); ++i)
        if (&gSpi.devices[i]->dev == dev) {
            // Destroys the device, so every pointer to it is invalid from here; returning at once
            // avoids going on with shifted indices.
            gSpi.devices.erase(gSpi.devices.begin() + static_cast<long>(i));
            return;
        }
    Fault("device_unregister of a device that is not registered");
}

} // extern "C"
