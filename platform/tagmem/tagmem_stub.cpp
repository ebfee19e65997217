// In-process stand-in of the ID-ROM driver behind the access layer: a list
// of ROMs per bus as a test sets them, and the driver's answers to the four
// requests (tagmem_stub.h says which). The state lives for one process.
#include "tagmem_stub.h"

#include "kernel_nodes.h"

#include <modid/tagmemio.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

namespace {

// The ROMs and the list are kept apart: a discovery copies ROMs into the list, and a write changes
// the ROMs only, so the two may differ until the next discovery.
struct Bus {
    bool present = true;
    bool open = false;
    // The errno value requests on this bus fail with; 0 lets them be answered.
    int refuse = 0;
    std::vector<tagstub::Rom> roms;  // what sits on the bus
    std::vector<MidInfo> list;       // what the last discovery read
};

struct Driver {
    // The map iterates in key order, which fixes the order of the buses in a board file; the file
    // itself holds no node names.
    std::map<std::string, Bus> buses{
        {TAGMEM_NODE_SM, {}}, {TAGMEM_NODE_DIN, {}}, {TAGMEM_NODE_SYS, {}}};
    std::map<int, std::string> fds;  // descriptor -> node
    std::vector<tagstub::LoggedRequest> log;
};

// Exactly eight bytes with no terminating zero, so sizeof is the length both written and compared.
constexpr char kBoardMagic[8] = {'T', 'A', 'G', 'M', 'E', 'M', '1', '\n'};

const char *BoardFile() { return std::getenv("TAGMEM_SIM_BOARD"); }

// The file's board into d; false, d untouched, when it is not a board file.
bool ReadBoard(const std::string &path, Driver &d) {
    std::ifstream in(path, std::ios::binary);
    char magic[sizeof kBoardMagic];
    if (!in.read(magic, sizeof magic) || std::memcmp(magic, kBoardMagic, sizeof magic) != 0) {
        return false;
    }
    // Filled apart from d, so that a file that ends early leaves d as it was.
    Driver read;
    auto take = [&in](void *to, size_t bytes) {
        return bool(in.read(static_cast<char *>(to), std::streamsize(bytes)));
    };
    for (auto &[node, bus] : read.buses) {
        uint32_t present = 0, roms = 0, listed = 0;
        // The count is bounded before the resize, so a damaged file cannot ask for a huge
        // allocation.
        if (!take(&present, sizeof present) || !take(&roms, sizeof roms) || roms > 4096) {
            return false;
        }
        bus.present = present != 0;
        bus.roms.resize(roms);
        for (tagstub::Rom &rom : bus.roms) {
            // The record is read as raw memory, so the file fits only programs that lay out Rom
            // and MidInfo alike.
            if (!take(&rom, sizeof rom)) return false;
        }
        if (!take(&listed, sizeof listed) || listed > 255) return false;
        bus.list.resize(listed);
        for (MidInfo &e : bus.list) {
            if (!take(&e, sizeof e)) return false;
        }
    }
    // Only the buses are replaced; the log and descriptors of d stay. The file does not hold open
    // and refuse, so both return to their defaults.
    d.buses = std::move(read.buses);
    return true;
}

Driver &D() {
    // Runs once, at the first use of the driver. The board goes into a local object because
    // calling D() from its own initialiser would re-enter it. When the file is not a board, the
    // default one stays.
    static Driver d = [] {
        Driver fresh;
        if (const char *file = BoardFile()) ReadBoard(file, fresh);
        return fresh;
    }();
    return d;
}

void StoreBoard() {
    if (const char *file = BoardFile()) tagstub::SaveBoard(file);
}

int Fail(int err) {
    errno = err;
    return -1;
}

Bus &BusOf(const std::string &node) {
    auto it = D().buses.find(node);
    if (it == D().buses.end()) {
        // Only the three nodes exist; a test naming another is wrong.
        std::abort();
    }
    return it->second;
}

bool PagesGood(const tagstub::Rom &rom) {
    for (const auto &page : rom.pages) {
        // The stored CRC has its high byte first: bytes 0x12 and 0x34 mean 0x1234.
        if (tagstub::PageCrc(page) != (page[30] << 8 | page[31])) {
            return false;
        }
    }
    return true;
}

bool Listed(const Bus &bus, uint64_t code) {
    for (const MidInfo &e : bus.list) {
        if (e.romCode == code) {
            return true;
        }
    }
    return false;
}

// Appends the readable ROMs of one kind (at the connector, or at the
// platform positions) that are not listed yet; returns how many.
unsigned Scan(Bus &bus, bool atConnector) {
    unsigned found = 0;
    for (const tagstub::Rom &rom : bus.roms) {
        // Listed() sees the entries this same scan has added, so of two readable ROMs with one
        // code the first wins. An unreadable ROM is never added and does not block a later
        // readable one with its code.
        if ((rom.location == MID_LOCATION_CONNECTOR) != atConnector || Listed(bus, rom.romCode) ||
            !PagesGood(rom)) {
            continue;
        }
        // Zeroed first, because get-info hands out the whole record, unused bytes included.
        MidInfo e{};
        // The size before the push is the entry's own position: 0 for the first, 1 for the second.
        e.index = static_cast<uint8_t>(bus.list.size());
        e.location = rom.location;
        e.romCode = rom.romCode;
        std::memcpy(e.pages, rom.pages, sizeof e.pages);
        bus.list.push_back(e);
        ++found;
    }
    return found;
}

void PutCount(void *arg, unsigned count) {
    *static_cast<uint8_t *>(arg) = static_cast<uint8_t>(count);
}

// Bytes of the argument each request reads or writes; 0: no such request.
size_t ArgBytes(unsigned long request) {
    // TagmemIoctl rejects a request of size 0 before its switch, whose default branch takes
    // whatever remains for a write. A new request needs its size here and its own case there.
    switch (request) {
        case TAGMEM_IOC_DISCOVER:
        case TAGMEM_IOC_DISCOVER_LITE:
            return 1;
        case TAGMEM_IOC_GET_INFO:
        case TAGMEM_IOC_WRITE:
            return sizeof(MidInfo);
        default:
            return 0;
    }
}

int GetInfo(Bus &bus, MidInfo *info) {
    for (const MidInfo &e : bus.list) {
        // A nonzero code decides alone and the index is then ignored; code 0 cannot be looked up
        // as a code.
        if (info->romCode != 0 ? e.romCode == info->romCode : e.index == info->index) {
            *info = e;
            return 0;
        }
    }
    *info = MidInfo{};
    return Fail(EPERM);
}

int Program(Bus &bus, const MidInfo &info) {
    // Checked before the code is looked at, so a bad location fails even when the code names a
    // ROM.
    if (info.location > MID_LOCATION_UNSELECTED) {
        return Fail(EPERM);
    }
    for (tagstub::Rom &rom : bus.roms) {
        bool named =
            info.romCode != 0 ? rom.romCode == info.romCode : rom.location == info.location;
        if (!named) {
            continue;
        }
        for (int p = 0; p < MID_PAGES; ++p) {
            // Only the content bytes are taken; the CRC bytes of the record are ignored.
            std::memcpy(rom.pages[p], info.pages[p], MID_PAGE_CONTENT);
        }
        // Reseals every page, so a ROM that failed its check before is readable at the next
        // discovery.
        tagstub::Seal(rom);
        return 0;
    }
    return Fail(EPERM);  // no ROM answers: the first page's check fails
}

}  // namespace

extern "C" int TagmemOpen(const char *node) {
    if (const char *socket = kernelnodes::Socket()) {
        return kernelnodes::Open(socket, node);
    }
    // A null node must not reach find(), which would build a std::string from it.
    auto it = node != nullptr ? D().buses.find(node) : D().buses.end();
    if (it == D().buses.end() || !it->second.present) {
        return Fail(ENOENT);
    }
    if (it->second.open) {
        return Fail(EBUSY);
    }
    // A real descriptor, so that the number cannot collide with another
    // file of the process.
    int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    // The bus is marked only once a descriptor exists; otherwise it would stay busy with nothing
    // to close.
    if (fd >= 0) {
        it->second.open = true;
        D().fds[fd] = it->first;
    }
    return fd;
}

extern "C" int TagmemClose(int fd) {
    if (kernelnodes::Socket()) {
        return kernelnodes::Close(fd);
    }
    auto it = D().fds.find(fd);
    if (it == D().fds.end()) {
        return Fail(EBADF);
    }
    // Done before the erase, which invalidates the iterator holding the node name.
    BusOf(it->second).open = false;
    D().fds.erase(it);
    return close(fd);
}

extern "C" int TagmemIoctl(int fd, unsigned long request, void *arg) {
    if (kernelnodes::Socket()) {
        return kernelnodes::Ioctl(fd, request, arg);
    }
    auto it = D().fds.find(fd);
    if (it == D().fds.end()) {
        return Fail(EBADF);
    }
    Bus &bus = BusOf(it->second);
    // The order of the checks decides the error: an unknown request gives EINVAL even with a null
    // argument, and neither of these failures is logged.
    size_t bytes = ArgBytes(request);
    if (bytes == 0) {
        return Fail(EINVAL);
    }
    if (arg == nullptr) {
        return Fail(EFAULT);
    }
    const auto *in = static_cast<const uint8_t *>(arg);
    // Copied before the answer overwrites the argument, and before the refusal below, so refused
    // requests are logged too.
    D().log.push_back({it->second, request, std::vector<uint8_t>(in, in + bytes)});
    if (bus.refuse != 0) {
        return Fail(bus.refuse);
    }
    switch (request) {
        case TAGMEM_IOC_DISCOVER: {
            // Without this, Listed() would pass over every ROM found the last time.
            bus.list.clear();
            unsigned count = Scan(bus, true);
            if (count == 0) {
                count = Scan(bus, false);
            }
            PutCount(arg, count);
            StoreBoard();
            return 0;
        }
        case TAGMEM_IOC_DISCOVER_LITE:
            if (!bus.list.empty()) {
                PutCount(arg, 0);
                return Fail(EINVAL);
            }
            // When nothing is found the list stays empty, so another lite discovery is still
            // accepted.
            PutCount(arg, Scan(bus, true));
            StoreBoard();
            return 0;
        case TAGMEM_IOC_GET_INFO:
            return GetInfo(bus, static_cast<MidInfo *>(arg));
        default: {
            const int result = Program(bus, *static_cast<const MidInfo *>(arg));
            if (result == 0) StoreBoard();
            return result;
        }
    }
}

namespace tagstub {

uint16_t PageCrc(const uint8_t page[MID_PAGE_SIZE]) {
    uint16_t crc = 0;
    for (int i = 0; i < MID_PAGE_CONTENT; ++i) {
        // Bits go in lowest first. A register of 1 shifts out a 1 and becomes 0 ^ 0xA001 = 0xA001;
        // a register of 2 just becomes 1.
        crc ^= page[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001u) : crc >> 1;
        }
    }
    return crc;
}

void Seal(Rom &rom) {
    for (auto &page : rom.pages) {
        uint16_t crc = PageCrc(page);
        page[30] = static_cast<uint8_t>(crc >> 8);
        page[31] = static_cast<uint8_t>(crc);
    }
}

Rom MakeRom(uint32_t location, uint64_t romCode, uint8_t seed) {
    Rom rom;
    rom.location = location;
    rom.romCode = romCode;
    for (int p = 0; p < MID_PAGES; ++p) {
        for (int i = 0; i < MID_PAGE_CONTENT; ++i) {
            // Seed 1, page 2, byte 4 gives 7 + 6 + 4 = 17; larger sums wrap at 256.
            rom.pages[p][i] = static_cast<uint8_t>(seed * 7 + p * 3 + i);
        }
    }
    Seal(rom);
    return rom;
}

void Reset() {
    // The descriptors are closed first, as the assignment below forgets their numbers. It also
    // does not read the board file again.
    for (const auto &[fd, node] : D().fds) {
        close(fd);
    }
    D() = Driver{};
}

// The list of the last discovery stays, so a lite discovery is still refused if there was one.
void SetRoms(const std::string &node, std::vector<Rom> roms) { BusOf(node).roms = std::move(roms); }

const std::vector<Rom> &Roms(const std::string &node) { return BusOf(node).roms; }

// Only TagmemOpen looks at this; a descriptor already open keeps working.
void RemoveNode(const std::string &node) { BusOf(node).present = false; }

void RefuseRequests(const std::string &node, int err) { BusOf(node).refuse = err; }

const std::vector<LoggedRequest> &RequestLog() { return D().log; }

unsigned OpenDescriptors() { return static_cast<unsigned>(D().fds.size()); }

// Per bus the file holds the present flag, the ROM count, the ROMs, the list count and the list,
// which is the order ReadBoard takes them in.
bool SaveBoard(const std::string &path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(kBoardMagic, sizeof kBoardMagic);
    auto put = [&out](const void *from, size_t bytes) {
        out.write(static_cast<const char *>(from), std::streamsize(bytes));
    };
    for (const auto &[node, bus] : D().buses) {
        const uint32_t present = bus.present ? 1 : 0;
        const auto roms = static_cast<uint32_t>(bus.roms.size());
        const auto listed = static_cast<uint32_t>(bus.list.size());
        put(&present, sizeof present);
        put(&roms, sizeof roms);
        for (const Rom &rom : bus.roms) put(&rom, sizeof rom);
        put(&listed, sizeof listed);
        for (const MidInfo &e : bus.list) put(&e, sizeof e);
    }
    // The stream keeps any earlier failure, a failed open included, so one check after the flush
    // covers them all.
    return bool(out.flush());
}

bool LoadBoard(const std::string &path) { return ReadBoard(path, D()); }

}  // namespace tagstub
