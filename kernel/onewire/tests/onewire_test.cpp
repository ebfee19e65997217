// The one-wire bus master on modelled devices: its slots' timing at both
// speeds, the ROM search, the speed change, the write hook, and every
// request and error of its node.
#include <cstring>
#include <string>
#include <vector>

#include "kstub/onewire_model.h"
#include "kstub/testing.h"
#include "onewire.h"

namespace {

namespace ow = kstub::onewire;
namespace gpio = kstub::gpio;

constexpr uint64_t kUs = 1000;
constexpr uint32_t kLines = (1u << 5) | (1u << 4) | (1u << 2);

// Five ROM codes, their CRC bytes worked out by hand. The first is the
// example of the one-wire CRC's application note (02 1C B8 01 00 00 00,
// CRC A2). The search takes 0 first at every discrepancy, bit 0 of the
// family code first, so it finds them in this order: 0x14 (bit 0 is 0,
// bit 1 is 0), 0x02 (0, 1), the two 0x2D (1, 0; their serials first differ
// in bit 0 of 0x12 and 0x13), 0x23 (1, 1).
constexpr uint64_t kNote = 0xA200000001B81C02ull;
constexpr uint64_t k14 = 0xD30000000A1B2C14ull;
constexpr uint64_t k2D12 = 0x4F00000F00BA122Dull;
constexpr uint64_t k2D13 = 0x7800000F00BA132Dull;
constexpr uint64_t k23 = 0x62000000C0FFEE23ull;

uint64_t Search(kstub::File &f, unsigned cmd) {
    uint32_t out = kstub::UserAlloc(8);
    EXPECT_EQ(f.Ioctl(cmd, out), 0);
    std::vector<uint8_t> bytes = kstub::UserRead(out, 8);
    uint64_t v;
    std::memcpy(&v, bytes.data(), 8);
    return v;
}

// The pulses of a bus from the given one on.
std::vector<ow::Pulse> PulsesFrom(unsigned bus, size_t first) {
    const std::vector<ow::Pulse> &all = ow::Pulses(bus);
    return std::vector<ow::Pulse>(all.begin() + static_cast<long>(first), all.end());
}

KSTUB_TEST(Onewire, LoadRegistersTheNodeAndReleasesTheThreeLines) {
    gpio::Preset(0x00FF00F0, 0x00F0F0F4);
    ASSERT_EQ(kstub::Load("onewire"), 0);
    EXPECT_EQ(kstub::ModuleLicense("onewire"), "GPL");
    std::string name;
    ASSERT_TRUE(kstub::ChrdevRegistered(ONEWIRE_MAJOR, &name));
    EXPECT_EQ(name, "onewire");
    std::vector<uint32_t> dirWrites;
    for (const gpio::Access &a : gpio::Accesses())
        if (a.write) {
            EXPECT_EQ(a.offset, 4u);
            dirWrites.push_back(a.value);
        }
    EXPECT_EQ(dirWrites, (std::vector<uint32_t>{0x00F0F0D4, 0x00F0F0C4, 0x00F0F0C0}));
    EXPECT_EQ(gpio::DataOut(), 0x00FF00F0u); // never driven high or low at load

    // The end releases them again from the shadow, not from the register.
    gpio::Preset(gpio::DataOut(), 0xFFFFFFFF);
    const size_t before = gpio::Accesses().size();
    ASSERT_EQ(kstub::Unload("onewire"), 0);
    dirWrites.clear();
    for (size_t i = before; i < gpio::Accesses().size(); ++i) {
        EXPECT_TRUE(gpio::Accesses()[i].write);
        dirWrites.push_back(gpio::Accesses()[i].value);
    }
    EXPECT_EQ(dirWrites, (std::vector<uint32_t>{0x00F0F0C0, 0x00F0F0C0, 0x00F0F0C0}));
    EXPECT_FALSE(kstub::ChrdevRegistered(ONEWIRE_MAJOR));
}

// Slot lengths with every wait taken up to whole microseconds, and each
// slot's register writes with interrupts off; the other lines' bits are
// written back as they were.
struct SlotCase {
    const char *what;
    bool overdrive;
    uint64_t write1Low, write1Period, write0Low, write0Period;
    uint64_t readLow, readSample, readPeriod;
    uint64_t resetLow, resetSample, resetLength;
};

const SlotCase kSlots[] = {
    {"standard", false, 6, 70, 60, 70, 6, 15, 70, 500, 570, 980},
    {"overdrive", true, 4, 12, 8, 11, 4, 5, 12, 70, 78, 121},
};

TEST(Onewire, SlotsTakeTheirSpeedsTimingsWithInterruptsOff) {
    for (const SlotCase &c : kSlots) {
        SCOPED_TRACE(c.what);
        kstub::RunFresh([&] {
            ASSERT_EQ(kstub::Load("onewire"), 0);
            int dev = ow::AddDevice(1, kNote);
            gpio::Preset(0x00000100, 0x00000100); // another line driven high by someone else
            if (c.overdrive) {
                kstub::File f;
                ASSERT_EQ(f.Open(ONEWIRE_MAJOR, 1), 0);
                ASSERT_EQ(f.Ioctl(ONEWIRE_IOC_SET_SPEED, 1), 1);
                ASSERT_TRUE(ow::Overdrive(dev));
            }
            const size_t first = ow::Pulses(1).size();
            const size_t firstAccess = gpio::Accesses().size();
            OnewireWriteByte(1, 0x01); // a write-1 slot, then write-0 slots
            (void)OnewireReadByte(1);
            const uint64_t resetStart = kstub::NowUs();
            EXPECT_EQ(OnewireReset(1), 1);
            const uint64_t resetEnd = kstub::NowUs();
            std::vector<ow::Pulse> p = PulsesFrom(1, first);
            ASSERT_EQ(p.size(), 17u);
            EXPECT_EQ(p[0].lowNs, c.write1Low * kUs);
            EXPECT_EQ(p[1].fallNs - p[0].fallNs, c.write1Period * kUs);
            EXPECT_EQ(p[1].lowNs, c.write0Low * kUs);
            EXPECT_EQ(p[2].fallNs - p[1].fallNs, c.write0Period * kUs);
            EXPECT_EQ(p[0].sampleNs, -1);
            EXPECT_EQ(p[8].fallNs - p[7].fallNs, c.write0Period * kUs);
            EXPECT_EQ(p[8].lowNs, c.readLow * kUs);
            EXPECT_EQ(p[8].sampleNs, static_cast<int64_t>(c.readSample * kUs));
            EXPECT_EQ(p[9].fallNs - p[8].fallNs, c.readPeriod * kUs);
            EXPECT_EQ(p[16].lowNs, c.resetLow * kUs);
            EXPECT_EQ(p[16].sampleNs, static_cast<int64_t>(c.resetSample * kUs));
            EXPECT_EQ(resetEnd - resetStart, c.resetLength);
            for (size_t i = firstAccess; i < gpio::Accesses().size(); ++i) {
                const gpio::Access &a = gpio::Accesses()[i];
                if (!a.write) continue;
                EXPECT_TRUE(a.irqsOff);
                EXPECT_EQ(a.value & ~kLines, 0x100u);
            }
            EXPECT_FALSE(kstub::IrqsDisabled());
            EXPECT_TRUE(ow::Faults().empty());
        });
    }
}

KSTUB_TEST(Onewire, SearchFindsEveryDeviceInBitOrderThenStartsAgain) {
    ASSERT_EQ(kstub::Load("onewire"), 0);
    for (uint64_t code : {k23, kNote, k2D13, k14, k2D12}) ow::AddDevice(0, code);
    ow::AddDevice(1, kNote); // another bus: not part of bus 0's search
    kstub::File f;
    ASSERT_EQ(f.Open(ONEWIRE_MAJOR, 0), 0);
    std::vector<uint64_t> found{Search(f, ONEWIRE_IOC_FIRST)};
    for (int i = 0; i < 5; ++i) found.push_back(Search(f, ONEWIRE_IOC_NEXT));
    EXPECT_EQ(found, (std::vector<uint64_t>{k14, kNote, k2D12, k2D13, k23, 0}));
    for (int i = 0; i < 5; ++i) {
        uint8_t wire[8];
        std::memcpy(wire, &found[static_cast<size_t>(i)], 8); // in memory in wire order
        EXPECT_EQ(ow::Crc8(wire, 8), 0) << i;
    }
    EXPECT_EQ(Search(f, ONEWIRE_IOC_NEXT), k14); // after a 0, from the start
    EXPECT_EQ(Search(f, ONEWIRE_IOC_NEXT), kNote);
    EXPECT_EQ(Search(f, ONEWIRE_IOC_FIRST), k14); // FIRST starts over
    EXPECT_TRUE(ow::Faults().empty());
}

// A pass returns 0 for a device whose code fails its checks; the search
// then starts over.
struct BadCode {
    const char *what;
    uint64_t code;
};

const BadCode kBadCodes[] = {
    {"a wrong CRC byte", 0xA300000001B81C02ull},
    {"family code 0 (its CRC holds)", 0xA300000000001B00ull},
};

TEST(Onewire, ACodeThatFailsItsChecksEndsTheSearch) {
    for (const BadCode &c : kBadCodes) {
        SCOPED_TRACE(c.what);
        kstub::RunFresh([&] {
            ASSERT_EQ(kstub::Load("onewire"), 0);
            ow::AddDevice(2, c.code);
            EXPECT_EQ(OnewireFirst(2), 0u);
            EXPECT_EQ(OnewireNext(2), 0u);
        });
    }
}

KSTUB_TEST(Onewire, OneDeviceAndAnEmptyBus) {
    ASSERT_EQ(kstub::Load("onewire"), 0);
    ow::AddDevice(1, k23);
    kstub::File empty, one;
    ASSERT_EQ(empty.Open(ONEWIRE_MAJOR, 0), 0);
    ASSERT_EQ(one.Open(ONEWIRE_MAJOR, 1), 0);

    uint32_t out = kstub::UserAlloc(8);
    kstub::UserWrite(out, "\x11\x11\x11\x11\x11\x11\x11\x11", 8);
    EXPECT_EQ(empty.Ioctl(ONEWIRE_IOC_FIRST, out), 0);
    EXPECT_EQ(kstub::UserRead(out, 8), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(empty.Ioctl(ONEWIRE_IOC_RESET, 0), 0);
    uint32_t byte = kstub::UserAlloc(1);
    EXPECT_EQ(empty.Ioctl(ONEWIRE_IOC_READ_BYTE, byte), 0);
    EXPECT_EQ(kstub::UserRead(byte, 1), std::vector<uint8_t>{0xFF}); // the released line reads high

    EXPECT_EQ(one.Ioctl(ONEWIRE_IOC_FIRST, out), 0);
    EXPECT_EQ(kstub::UserRead(out, 8), (std::vector<uint8_t>{0x23, 0xEE, 0xFF, 0xC0, 0, 0, 0, 0x62}));
    EXPECT_EQ(Search(one, ONEWIRE_IOC_NEXT), 0u);
    EXPECT_EQ(Search(one, ONEWIRE_IOC_NEXT), k23);
}

// Bytes through the node: a read ROM command answered by the device.
KSTUB_TEST(Onewire, BytesWrittenAndReadThroughTheNode) {
    ASSERT_EQ(kstub::Load("onewire"), 0);
    int dev = ow::AddDevice(2, kNote);
    kstub::File f;
    ASSERT_EQ(f.Open(ONEWIRE_MAJOR, 2), 0);
    EXPECT_EQ(f.Ioctl(ONEWIRE_IOC_RESET, 0xDEAD), 1);
    EXPECT_EQ(f.Ioctl(ONEWIRE_IOC_WRITE_BYTE, 0x1233), 0); // the low 8 bits: read ROM
    uint32_t byte = kstub::UserAlloc(1);
    std::vector<uint8_t> code;
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(f.Ioctl(ONEWIRE_IOC_READ_BYTE, byte), 0);
        code.push_back(kstub::UserRead(byte, 1)[0]);
    }
    EXPECT_EQ(code, (std::vector<uint8_t>{0x02, 0x1C, 0xB8, 0x01, 0, 0, 0, 0xA2}));
    EXPECT_EQ(ow::Transactions(dev), (std::vector<std::string>{"reset", "read-rom"}));
}

KSTUB_TEST(Onewire, OverdriveOnAnEmptyBusKeepsTheStandardTiming) {
    ASSERT_EQ(kstub::Load("onewire"), 0);
    ow::Attach();
    kstub::File f;
    ASSERT_EQ(f.Open(ONEWIRE_MAJOR, 0), 0);
    EXPECT_EQ(f.Ioctl(ONEWIRE_IOC_SET_SPEED, 1), 0);
    const size_t first = ow::Pulses(0).size();
    EXPECT_EQ(f.Ioctl(ONEWIRE_IOC_RESET, 0), 0);
    ASSERT_EQ(PulsesFrom(0, first).size(), 1u);
    EXPECT_EQ(PulsesFrom(0, first)[0].lowNs, 500 * kUs);
    EXPECT_EQ(f.Ioctl(ONEWIRE_IOC_SET_SPEED, 2), -ENOTTY);
}

KSTUB_TEST(Onewire, SpeedZeroBringsOverdriveDevicesBack) {
    ASSERT_EQ(kstub::Load("onewire"), 0);
    int dev = ow::AddDevice(0, k14);
    kstub::File f;
    ASSERT_EQ(f.Open(ONEWIRE_MAJOR, 0), 0);
    ASSERT_EQ(f.Ioctl(ONEWIRE_IOC_SET_SPEED, 1), 1);
    EXPECT_EQ(Search(f, ONEWIRE_IOC_FIRST), k14); // the search at overdrive
    EXPECT_EQ(f.Ioctl(ONEWIRE_IOC_SET_SPEED, 0), 1); // a standard reset
    EXPECT_FALSE(ow::Overdrive(dev));
    EXPECT_EQ(Search(f, ONEWIRE_IOC_FIRST), k14);
    EXPECT_TRUE(ow::Faults().empty());
}

// The write hook puts bus 2 at overdrive timing whatever node is written.
KSTUB_TEST(Onewire, WriteSwitchesBusTwoToOverdriveAndLogsItsReset) {
    ASSERT_EQ(kstub::Load("onewire"), 0);
    ow::AddDevice(2, k14); // at standard speed: an overdrive reset is a 0 bit to it
    kstub::File f;
    ASSERT_EQ(f.Open(ONEWIRE_MAJOR, 0), 0);
    EXPECT_EQ(f.Write(kstub::kKernelAddress, 12345), 12345); // the data is never read
    EXPECT_EQ(kstub::TakeLog(), "reset = 0\n");
    ASSERT_FALSE(ow::Pulses(2).empty());
    EXPECT_EQ(ow::Pulses(2).back().lowNs, 70 * kUs);
    EXPECT_TRUE(ow::Pulses(0).empty());
    const size_t first = ow::Pulses(2).size();
    EXPECT_EQ(OnewireReset(2), 0); // still overdrive
    EXPECT_EQ(PulsesFrom(2, first)[0].lowNs, 70 * kUs);

    kstub::File two;
    ASSERT_EQ(two.Open(ONEWIRE_MAJOR, 2), 0);
    ASSERT_EQ(two.Ioctl(ONEWIRE_IOC_SET_SPEED, 1), 1); // the device goes to overdrive too
    EXPECT_EQ(two.Write(kstub::UserAlloc(1), 0), 0);
    EXPECT_EQ(kstub::TakeLog(), "reset = 1\n");
}

KSTUB_TEST(Onewire, ExportedFunctionsIgnoreBusThree) {
    ASSERT_EQ(kstub::Load("onewire"), 0);
    ow::AddDevice(0, k14);
    const size_t accesses = gpio::Accesses().size();
    const uint64_t now = kstub::NowUs();
    EXPECT_EQ(OnewireReset(3), 234);
    EXPECT_EQ(OnewireReadByte(3), 0); // no bit reads 1
    OnewireWriteByte(3, 0);
    OnewireSetSpeed(3, 1);
    EXPECT_EQ(OnewireFirst(3), 0u);
    EXPECT_EQ(OnewireNext(3), 0u);
    EXPECT_EQ(gpio::Accesses().size(), accesses);
    EXPECT_EQ(kstub::NowUs(), now);
    EXPECT_EQ(OnewireFirst(0), k14); // bus 0's record untouched
}

// Check order: type, minor, number, argument.
KSTUB_TEST(Onewire, NodeErrors) {
    ASSERT_EQ(kstub::Load("onewire"), 0);
    kstub::File f, again, other, three;
    EXPECT_EQ(three.Open(ONEWIRE_MAJOR, 3), -ENXIO);
    ASSERT_EQ(f.Open(ONEWIRE_MAJOR, 1), 0);
    EXPECT_EQ(again.Open(ONEWIRE_MAJOR, 1), -EMFILE);
    EXPECT_EQ(other.Open(ONEWIRE_MAJOR, 2), 0);
    EXPECT_EQ(kstub::ModuleRefs("onewire"), 4); // the kernel's and the module's, per file

    EXPECT_EQ(f.Ioctl(0x80016800, 0), -ENOTTY);
    EXPECT_EQ(f.Ioctl(0x80016706, 0), -EINVAL);
    EXPECT_EQ(f.Ioctl(0x00006700, 0), -EINVAL); // the numbers are whole: another direction is another request
    EXPECT_EQ(f.Ioctl(ONEWIRE_IOC_SET_SPEED, 0x101), -ENOTTY);

    // A request or a release that reaches the module with minor 3.
    f.Raw()->kstubInode->i_rdev = (ONEWIRE_MAJOR << 20) | 3;
    EXPECT_EQ(f.Ioctl(0x80016800, 0), -ENOTTY);
    EXPECT_EQ(f.Ioctl(ONEWIRE_IOC_RESET, 0), -ENXIO);
    EXPECT_EQ(f.Raw()->f_op->release(f.Raw()->kstubInode, f.Raw()), -ENXIO);
    f.Raw()->kstubInode->i_rdev = (ONEWIRE_MAJOR << 20) | 1;

    ASSERT_EQ(f.Close(), 0);
    EXPECT_EQ(again.Open(ONEWIRE_MAJOR, 1), 0);
}

// A result that cannot be copied out is -EFAULT (not 0 with nothing
// copied); an address outside user space is refused before the bus is
// touched.
struct CopyOut {
    const char *what;
    unsigned cmd;
    size_t bytes;
};

const CopyOut kCopyOuts[] = {
    {"read byte", ONEWIRE_IOC_READ_BYTE, 1},
    {"first", ONEWIRE_IOC_FIRST, 8},
    {"next", ONEWIRE_IOC_NEXT, 8},
};

TEST(Onewire, AResultThatCannotBeCopiedOutIsEFAULT) {
    for (const CopyOut &c : kCopyOuts) {
        SCOPED_TRACE(c.what);
        kstub::RunFresh([&] {
            ASSERT_EQ(kstub::Load("onewire"), 0);
            ow::AddDevice(0, k14);
            kstub::File f;
            ASSERT_EQ(f.Open(ONEWIRE_MAJOR, 0), 0);
            EXPECT_EQ(f.Ioctl(c.cmd, kstub::kKernelAddress), -EFAULT);
            EXPECT_TRUE(ow::Pulses(0).empty());

            uint32_t out = kstub::UserAlloc(8);
            kstub::UserUnmap(out + static_cast<uint32_t>(c.bytes) - 1, 1); // the last byte faults
            EXPECT_EQ(f.Ioctl(c.cmd, out), -EFAULT);
            EXPECT_FALSE(ow::Pulses(0).empty());
        });
    }
}

} // namespace
