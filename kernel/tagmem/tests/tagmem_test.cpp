// The ID-ROM driver over the one-wire master, on modelled ROMs: discovery
// at the connector and at the board platform's positions, page reads and
// writes with their CRC-16, get-info, and every request and error of its
// node, with faulting user addresses.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <modid/midinfo.h>

#include "kstub/onewire_model.h"
#include "kstub/testing.h"

namespace {

namespace ow = kstub::onewire;
namespace hostbus = kstub::hostbus;
namespace fpga = kstub::fpga;

constexpr unsigned kMajor = 105;
constexpr unsigned kPlatformBus = 1; // the minor of /dev/tagmem_din
constexpr uint16_t kController = 0x0B03;

// CRC-16 as published (CRC-16/ARC: reflected polynomial 0xA001, initial
// value 0, no final inversion), bit by bit.
uint16_t PublicCrc16(const uint8_t *bytes, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= bytes[i];
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

// A ROM's memory whose pages differ by seed, each sealed with its CRC.
std::vector<uint8_t> Sealed(uint8_t seed) {
    std::vector<uint8_t> m(ow::kMemoryBytes);
    for (unsigned p = 0; p < MID_PAGES; ++p) {
        uint8_t *page = &m[p * MID_PAGE_SIZE];
        for (unsigned i = 0; i < MID_PAGE_CONTENT; ++i) page[i] = static_cast<uint8_t>(seed * 31 + p * 7 + i);
        const uint16_t crc = PublicCrc16(page, MID_PAGE_CONTENT);
        page[30] = static_cast<uint8_t>(crc >> 8);
        page[31] = static_cast<uint8_t>(crc);
    }
    return m;
}

int Rom(unsigned bus, uint64_t code, uint8_t seed, unsigned position = 0) {
    int dev = ow::AddDevice(bus, code, position);
    ow::SetMemory(dev, Sealed(seed));
    return dev;
}

const uint64_t kA = ow::Code(0x2D, 0xA1), kB = ow::Code(0x2D, 0xB2), kC = ow::Code(0x23, 0xC3),
               kD = ow::Code(0x14, 0xD4), kE = ow::Code(0x2D, 0xE5);

class Node {
  public:
    explicit Node(unsigned minor) { EXPECT_EQ(f_.Open(kMajor, minor), 0); }
    // A discovery request: the byte it wrote; its result in *result, or
    // expected to be 0.
    int Discover(unsigned long request = TAGMEM_IOC_DISCOVER, long *result = nullptr) {
        uint32_t byte = kstub::UserAlloc(1);
        kstub::UserWrite(byte, "\x77", 1);
        long r = f_.Ioctl(static_cast<unsigned>(request), byte);
        if (result) {
            *result = r;
        } else {
            EXPECT_EQ(r, 0);
        }
        return kstub::UserRead(byte, 1)[0];
    }
    long GetInfo(MidInfo &info) {
        uint32_t rec = kstub::UserAlloc(sizeof info);
        kstub::UserWrite(rec, &info, sizeof info);
        long r = f_.Ioctl(static_cast<unsigned>(TAGMEM_IOC_GET_INFO), rec);
        std::vector<uint8_t> back = kstub::UserRead(rec, sizeof info);
        std::memcpy(&info, back.data(), sizeof info);
        return r;
    }
    MidInfo Info(uint64_t code, uint8_t index = 0) {
        MidInfo info{};
        info.romCode = code;
        info.index = index;
        EXPECT_EQ(GetInfo(info), 0);
        return info;
    }
    long Write(const MidInfo &info) {
        uint32_t rec = kstub::UserAlloc(sizeof info);
        kstub::UserWrite(rec, &info, sizeof info);
        return f_.Ioctl(static_cast<unsigned>(TAGMEM_IOC_WRITE), rec);
    }
    kstub::File &File() { return f_; }

  private:
    kstub::File f_;
};

void Load() {
    ASSERT_EQ(kstub::Load("onewire"), 0);
    ASSERT_EQ(kstub::Load("tagmem"), 0);
}

std::vector<uint8_t> PagesOf(const MidInfo &info) {
    return std::vector<uint8_t>(&info.pages[0][0], &info.pages[0][0] + sizeof info.pages);
}

TEST(TagmemCrc, ThePublicAlgorithmsCheckValueAndAnErasedPage) {
    EXPECT_EQ(PublicCrc16(reinterpret_cast<const uint8_t *>("123456789"), 9), 0xBB3D);
    const std::vector<uint8_t> erased(30, 0xFF);
    EXPECT_EQ(PublicCrc16(erased.data(), erased.size()), 0x3000); // not 0xFFFF: an erased page fails
}

// A page that fails two reads is read a third time; one that fails three,
// or is erased, drops its ROM, and the search goes on.
KSTUB_TEST(Tagmem, DiscoveryListsTheRomsWhosePagesAllRead) {
    Load();
    Rom(0, kA, 1);
    int erased = Rom(0, kB, 2);
    std::vector<uint8_t> m = Sealed(2);
    std::fill(m.begin() + 5 * 32, m.begin() + 6 * 32, 0xFF);
    ow::SetMemory(erased, m);
    int twice = Rom(0, kC, 3);
    ow::CorruptReads(twice, 3, 2);
    int thrice = Rom(0, kD, 4);
    ow::CorruptReads(thrice, 15, 3);
    Node node(0);
    EXPECT_EQ(node.Discover(), 2);

    // The search finds kD (family 0x14) first, then the two 0x2D (kA before
    // kB), then kC (0x23); the list keeps that order.
    MidInfo first = node.Info(0, 0);
    EXPECT_EQ(first.romCode, kA);
    EXPECT_EQ(first.index, 0);
    EXPECT_EQ(first.location, MID_LOCATION_CONNECTOR);
    EXPECT_EQ(PagesOf(first), Sealed(1));
    MidInfo second = node.Info(0, 1);
    EXPECT_EQ(second.romCode, kC);
    EXPECT_EQ(second.index, 1);
    EXPECT_EQ(PagesOf(second), Sealed(3));
    MidInfo byCode = node.Info(kC, 0);
    EXPECT_EQ(std::memcmp(&byCode, &second, sizeof byCode), 0);

    MidInfo missing{};
    std::memset(&missing, 0x5A, sizeof missing);
    missing.romCode = kB;
    EXPECT_EQ(node.GetInfo(missing), -1);
    const MidInfo zero{};
    EXPECT_EQ(std::memcmp(&missing, &zero, sizeof zero), 0);
    missing = MidInfo{};
    missing.index = 2;
    EXPECT_EQ(node.GetInfo(missing), -1);

    // Each ROM's pages were read by match ROM and read memory at p x 32.
    std::vector<std::string> t = ow::Transactions(twice);
    EXPECT_EQ(std::count(t.begin(), t.end(), "read 0x0060"), 3);
    EXPECT_EQ(std::count(t.begin(), t.end(), "read 0x01e0"), 1);
    t = ow::Transactions(thrice);
    EXPECT_EQ(std::count(t.begin(), t.end(), "read 0x01e0"), 3);
    EXPECT_TRUE(ow::Faults().empty());
}

KSTUB_TEST(Tagmem, ClosingKeepsTheListAndADiscoveryRebuildsIt) {
    Load();
    Rom(2, kA, 1);
    {
        Node node(2);
        EXPECT_EQ(node.Discover(), 1);
        ASSERT_EQ(node.File().Close(), 0);
    }
    Node node(2);
    EXPECT_EQ(node.Info(kA).romCode, kA);
    Rom(2, kE, 5);
    EXPECT_EQ(node.Discover(), 2);
    EXPECT_EQ(node.Info(0, 0).romCode, kA);
    EXPECT_EQ(node.Info(0, 1).romCode, kE);
}

// Bus 1's discovery with an empty connector: the platform's positions are
// scanned when the controller shows the board's identity and bit 7 of its
// options is clear; bit 5 hides the motherboard's ROMs.
struct PlatformCase {
    const char *what;
    uint16_t id0, id1, options;
    std::vector<uint32_t> locations; // of the entries, in list order
    bool scanned;
};

const PlatformCase kPlatform[] = {
    {"the board's identity", 0x5152, 0x4250, 0x0000, {1, 2, 3, 10}, true},
    {"another identity", 0x5152, 0x4251, 0x0000, {}, false},
    {"no identity", 0, 0, 0, {}, false},
    {"no positions to scan (bit 7)", 0x5152, 0x4250, 0x0080, {}, false},
    {"the motherboard's ROMs hidden (bit 5)", 0x5152, 0x4250, 0x0020, {2, 3, 10}, true},
};

TEST(Tagmem, DiscoveryOnThePlatformBus) {
    for (const PlatformCase &c : kPlatform) {
        SCOPED_TRACE(c.what);
        kstub::RunFresh([&] {
            Load();
            hostbus::SetReg(kController, 0, c.id0);
            hostbus::SetReg(kController, 1, c.id1);
            hostbus::SetReg(kController, 5, c.options);
            Rom(1, kA, 1, 2);  // line card 1
            Rom(1, kB, 2, 1);  // the motherboard, found first
            Rom(1, kC, 3, 10); // line card 9
            Rom(1, kD, 4, 3);  // line card 2
            Rom(0, kE, 5, 2);  // bus 0's line card 1: not on this bus
            Node node(kPlatformBus);
            kstub::RaiseSignal(kstub::MainTask()); // the sleeps are uninterruptible
            const unsigned long start = kstub::Jiffies();
            EXPECT_EQ(node.Discover(), static_cast<int>(c.locations.size()));
            std::vector<uint32_t> locations;
            for (uint8_t i = 0; i < c.locations.size(); ++i) {
                MidInfo info = node.Info(0, i);
                EXPECT_EQ(info.index, i);
                locations.push_back(info.location);
            }
            EXPECT_EQ(locations, c.locations);
            const std::vector<uint16_t> selects = hostbus::Writes(kController, 0x12);
            if (c.scanned) {
                EXPECT_EQ(fpga::Writes(0x14), (std::vector<uint32_t>{0x202, 0x200, 0x202}));
                EXPECT_EQ(selects, (std::vector<uint16_t>{0, 0, 0x8000, 0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40,
                                                          0x80, 0x100, 0, 0}));
                EXPECT_GE(kstub::Jiffies() - start, 10u + 12 * 5);
            } else {
                EXPECT_EQ(fpga::Writes(0x14), (std::vector<uint32_t>{0x202, 0x200})); // the path stays enabled
                EXPECT_EQ(selects, std::vector<uint16_t>{0});
                EXPECT_GE(kstub::Jiffies() - start, 10u);
            }
            EXPECT_TRUE(hostbus::Writes(0x0B13, 0x12).empty());
            EXPECT_TRUE(ow::Faults().empty());
        });
    }
}

KSTUB_TEST(Tagmem, AConnectorRomKeepsThePlatformUnscanned) {
    Load();
    hostbus::SetReg(kController, 0, 0x5152);
    hostbus::SetReg(kController, 1, 0x4250);
    Rom(1, kA, 1);
    Rom(1, kB, 2, 1);
    Node node(kPlatformBus);
    EXPECT_EQ(node.Discover(), 1);
    EXPECT_EQ(node.Info(0, 0).romCode, kA);
    EXPECT_EQ(fpga::Writes(0x14), std::vector<uint32_t>{0x202});
}

KSTUB_TEST(Tagmem, OtherBusesEnableTheirPathAndScanNoPositions) {
    Load();
    hostbus::SetReg(0x0B13, 0, 0x5152);
    hostbus::SetReg(0x0B13, 1, 0x4250);
    Rom(0, kA, 1, 1);
    Node node(0);
    EXPECT_EQ(node.Discover(), 0);
    EXPECT_EQ(fpga::Writes(0x14), (std::vector<uint32_t>{0x404, 0x400}));
    EXPECT_EQ(hostbus::Writes(0x0B13, 0x12), std::vector<uint16_t>{0});
}

KSTUB_TEST(Tagmem, LiteDiscoveryOnlyWhileTheListIsEmpty) {
    Load();
    Node node(0);
    EXPECT_EQ(node.Discover(), 0);
    Rom(0, kA, 1, 1); // at a position: a lite discovery scans the connector only
    Rom(0, kB, 2);
    EXPECT_EQ(node.Discover(TAGMEM_IOC_DISCOVER_LITE), 1);
    EXPECT_EQ(node.Info(0, 0).romCode, kB);
    EXPECT_EQ(kstub::TakeLog(), "");

    long result = 0;
    EXPECT_EQ(node.Discover(TAGMEM_IOC_DISCOVER_LITE, &result), 0); // refused, with 0 written
    EXPECT_EQ(result, -EINVAL);
    EXPECT_EQ(kstub::TakeLog(), "<1>DiscoverTagmemsLite should not be used if TAGMEM data already exists\n");
}

MidInfo Record(uint64_t code, uint32_t location, uint8_t seed) {
    MidInfo info{};
    info.romCode = code;
    info.location = location;
    for (unsigned p = 0; p < MID_PAGES; ++p) {
        for (unsigned i = 0; i < MID_PAGE_CONTENT; ++i) info.pages[p][i] = static_cast<uint8_t>(seed + p * 16 + i);
        info.pages[p][30] = 0xDE; // wrong CRC bytes: never sent
        info.pages[p][31] = 0xAD;
    }
    return info;
}

// The ROM's memory as the record's content with each page's CRC.
std::vector<uint8_t> Programmed(const MidInfo &info) {
    std::vector<uint8_t> m;
    for (unsigned p = 0; p < MID_PAGES; ++p) {
        const uint16_t crc = PublicCrc16(info.pages[p], MID_PAGE_CONTENT);
        m.insert(m.end(), info.pages[p], info.pages[p] + MID_PAGE_CONTENT);
        m.push_back(static_cast<uint8_t>(crc >> 8));
        m.push_back(static_cast<uint8_t>(crc));
    }
    return m;
}

KSTUB_TEST(Tagmem, AWriteProgramsEveryPageWithItsCrc) {
    Load();
    int a = Rom(0, kA, 1), b = Rom(0, kB, 2);
    Node node(0);
    ASSERT_EQ(node.Discover(), 2);
    const MidInfo rec = Record(kB, MID_LOCATION_CONNECTOR, 0x40);
    const unsigned long start = kstub::Jiffies();
    EXPECT_EQ(node.Write(rec), 0);
    EXPECT_GE(kstub::Jiffies() - start, 16u * 5); // each page given its programming time
    EXPECT_EQ(ow::Memory(b), Programmed(rec));
    EXPECT_EQ(ow::Memory(a), Sealed(1));
    std::vector<std::string> t = ow::Transactions(b);
    EXPECT_EQ(std::count(t.begin(), t.end(), "scratchpad 0x0020"), 1);
    EXPECT_EQ(std::count(t.begin(), t.end(), "copy 0x01e0"), 1);
    EXPECT_EQ(fpga::Writes(0x14), (std::vector<uint32_t>{0x404, 0x404})); // discovery, then the write's end

    // The list keeps what the discovery read until the next one.
    EXPECT_EQ(PagesOf(node.Info(kB)), Sealed(2));
    EXPECT_EQ(node.Discover(), 2);
    EXPECT_EQ(PagesOf(node.Info(kB)), Programmed(rec));
    EXPECT_TRUE(ow::Faults().empty());
}

// A page whose check fails is written once more; a second failure ends the
// write with the pages before it programmed.
struct RetryCase {
    const char *what;
    unsigned goodBefore, corrupt;
    long result;
    unsigned pagesProgrammed;
};

const RetryCase kRetries[] = {
    {"the first attempt at page 0 fails", 0, 1, 0, 16},
    {"the first attempt at page 6 fails", 6, 1, 0, 16},
    {"both attempts at page 3 fail", 3, 2, -1, 3},
};

TEST(Tagmem, AFailedPageCheckIsRetriedOnce) {
    for (const RetryCase &c : kRetries) {
        SCOPED_TRACE(c.what);
        kstub::RunFresh([&] {
            Load();
            int dev = Rom(1, kA, 1);
            ow::CorruptScratchpads(dev, c.goodBefore, c.corrupt);
            Node node(kPlatformBus);
            const MidInfo rec = Record(kA, MID_LOCATION_CONNECTOR, 0x10);
            EXPECT_EQ(node.Write(rec), c.result);
            std::vector<uint8_t> want = Programmed(rec);
            std::vector<uint8_t> old = Sealed(1);
            std::copy(old.begin() + c.pagesProgrammed * 32, old.end(), want.begin() + c.pagesProgrammed * 32);
            EXPECT_EQ(ow::Memory(dev), want);
            std::vector<std::string> t = ow::Transactions(dev);
            EXPECT_EQ(static_cast<unsigned>(std::count_if(t.begin(), t.end(),
                                                          [](const std::string &s) { return s.rfind("copy", 0) == 0; })),
                      c.pagesProgrammed);
            EXPECT_EQ(fpga::Writes(0x14), std::vector<uint32_t>{0x202});
        });
    }
}

KSTUB_TEST(Tagmem, AWriteAtAPositionSelectsItFirst) {
    Load();
    int lc2 = Rom(1, kA, 1, 3), lc3 = Rom(1, kB, 2, 4);
    Node node(kPlatformBus);
    const MidInfo rec = Record(0, 3, 0x20); // code 0: the ROM the search finds
    EXPECT_EQ(node.Write(rec), 0);
    EXPECT_EQ(ow::Memory(lc2), Programmed(rec));
    EXPECT_EQ(ow::Memory(lc3), Sealed(2));
    EXPECT_EQ(fpga::Writes(0x14), (std::vector<uint32_t>{0x200, 0x202}));
    EXPECT_EQ(hostbus::Writes(kController, 0x12), (std::vector<uint16_t>{0x2, 0}));
}

KSTUB_TEST(Tagmem, AWriteToLocationTwelveTouchesNothing) {
    Load();
    ow::Attach();
    Node node(0);
    EXPECT_EQ(node.Write(Record(kA, 12, 0)), -1);
    EXPECT_TRUE(ow::Pulses(0).empty());
    EXPECT_TRUE(fpga::Accesses().empty());
}

// Kept as the driver does it: with code 0 and no ROM found, the pages go
// out with skip ROM; no ROM answers, so the first page's check fails.
KSTUB_TEST(Tagmem, AWriteWithCodeZeroOnAnEmptyBusFails) {
    Load();
    ow::Attach();
    Node node(2);
    EXPECT_EQ(node.Write(Record(0, MID_LOCATION_CONNECTOR, 0)), -1);
    EXPECT_FALSE(ow::Pulses(2).empty());
}

// Every copy to or from the caller is checked: a record that cannot be read
// is refused before anything is touched, and a result that cannot be
// written back is -EFAULT.
struct FaultCase {
    const char *what;
    unsigned long request;
    uint32_t size;
    bool kernelAddress; // else the argument's last byte faults
    bool busTouched;
};

const FaultCase kFaults[] = {
    {"discover to a kernel address", TAGMEM_IOC_DISCOVER, 1, true, false},
    {"discover to a faulting byte", TAGMEM_IOC_DISCOVER, 1, false, true},
    {"lite discover to a kernel address", TAGMEM_IOC_DISCOVER_LITE, 1, true, false},
    {"lite discover to a faulting byte", TAGMEM_IOC_DISCOVER_LITE, 1, false, true},
    {"get-info from a kernel address", TAGMEM_IOC_GET_INFO, sizeof(MidInfo), true, false},
    {"get-info with a faulting record", TAGMEM_IOC_GET_INFO, sizeof(MidInfo), false, false},
    {"write from a kernel address", TAGMEM_IOC_WRITE, sizeof(MidInfo), true, false},
    {"write with a faulting record", TAGMEM_IOC_WRITE, sizeof(MidInfo), false, false},
};

TEST(Tagmem, FaultingUserAddresses) {
    for (const FaultCase &c : kFaults) {
        SCOPED_TRACE(c.what);
        kstub::RunFresh([&] {
            Load();
            int dev = Rom(0, kA, 1);
            Node node(0);
            uint32_t arg = kstub::kKernelAddress;
            if (!c.kernelAddress) {
                arg = kstub::UserAlloc(c.size);
                MidInfo rec = Record(kA, MID_LOCATION_CONNECTOR, 9);
                if (c.size == sizeof rec) kstub::UserWrite(arg, &rec, sizeof rec);
                kstub::UserUnmap(arg + c.size - 1, 1);
            }
            const size_t pulses = ow::Pulses(0).size();
            EXPECT_EQ(node.File().Ioctl(static_cast<unsigned>(c.request), arg), -EFAULT);
            EXPECT_EQ(ow::Pulses(0).size() != pulses, c.busTouched);
            EXPECT_EQ(ow::Memory(dev), Sealed(1));
            EXPECT_TRUE(fpga::Writes(0x14).empty() || c.busTouched);
        });
    }
}

KSTUB_TEST(Tagmem, NodeErrorsAndTheirLog) {
    Load();
    std::string name;
    ASSERT_TRUE(kstub::ChrdevRegistered(kMajor, &name));
    EXPECT_EQ(name, "tagmem");
    EXPECT_EQ(kstub::ModuleLicense("tagmem"), "GPL");

    kstub::File three, second, f;
    EXPECT_EQ(three.Open(kMajor, 3), -ENXIO);
    EXPECT_EQ(kstub::TakeLog(), "<1>Invalid minor number used\n");
    kstub::FailKmalloc(1);
    EXPECT_EQ(f.Open(kMajor, 0), -ENOMEM);
    EXPECT_EQ(kstub::TakeLog(), "<1>unable to kmalloc memory for private data\n");
    ASSERT_EQ(f.Open(kMajor, 0), 0);
    EXPECT_EQ(second.Open(kMajor, 0), -EBUSY);
    EXPECT_EQ(kstub::TakeLog(), "<1>Bus is already in use\n");
    EXPECT_EQ(kstub::ModuleRefs("tagmem"), 2);

    uint32_t buf = kstub::UserAlloc(16);
    EXPECT_EQ(f.Read(buf, 16), 0);
    EXPECT_EQ(f.Write(buf, 16), 16);

    struct Bad {
        unsigned cmd;
        long result;
        const char *log;
    };
    const Bad bad[] = {
        {0x40016801, -EINVAL, "<1>Invalid TAGMEM Major Num"},
        {0x40016905, -EINVAL, "<1>Invalid TAGMEM IOCTL request"},
        {0x40016900, -EINVAL, "<1>Inappropriate TAGMEM IOCTL access 0x40016900"},
        {0x40026901, -EINVAL, "<1>Inappropriate TAGMEM IOCTL access 0x40026901"},
    };
    for (const Bad &b : bad) {
        EXPECT_EQ(f.Ioctl(b.cmd, buf), b.result) << std::hex << b.cmd;
        EXPECT_EQ(kstub::TakeLog(), b.log);
    }
    // A request and a release that reach the module with minor 3: the type
    // is checked before the minor.
    f.Raw()->kstubInode->i_rdev = (kMajor << 20) | 3;
    EXPECT_EQ(f.Ioctl(0x40016801, buf), -EINVAL);
    EXPECT_EQ(kstub::TakeLog(), "<1>Invalid TAGMEM Major Num");
    EXPECT_EQ(f.Ioctl(static_cast<unsigned>(TAGMEM_IOC_DISCOVER), buf), -ENXIO);
    EXPECT_EQ(kstub::TakeLog(), "<1>Invalid TAGMEM minor number used\n");
    EXPECT_EQ(f.Raw()->f_op->release(f.Raw()->kstubInode, f.Raw()), -ENXIO);
    EXPECT_EQ(kstub::TakeLog(), "<1>Invalid minor number used\n");
    f.Raw()->kstubInode->i_rdev = (kMajor << 20) | 0;

    ASSERT_EQ(f.Close(), 0);
    EXPECT_EQ(second.Open(kMajor, 0), 0);
}

KSTUB_TEST(Tagmem, AFailedRegistrationIsLogged) {
    ASSERT_EQ(kstub::Load("onewire"), 0);
    kstub::FailChrdevRegistration(-EBUSY);
    EXPECT_EQ(kstub::Load("tagmem"), -EBUSY);
    EXPECT_EQ(kstub::TakeLog(), "<1>Registering char device failed with -16\n");
}

} // namespace
