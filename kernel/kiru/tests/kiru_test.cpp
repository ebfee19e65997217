// Status-event capture of the Kiru device against the FPGA model: the
// status lines are a function of the sample (four a frame: channel 6 high
// and low, channel 7 high and low), the work item runs 1 tick after the
// first open and every 3 ticks after, 80 frames a tick.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <kmod/kiru.h>

#include "kstub/testing.h"

namespace {

namespace fpga = kstub::fpga;

constexpr uint32_t kGoodHighway = 0x0A010000u; // slot clock 2, PCM clock control, transmit edge

// The status lines: a status per absolute sample (4 x frame + place); the
// bits the module must ignore are set.
void SetStatus(std::function<uint16_t(uint64_t sample)> status) {
    fpga::SetCapture(6, [status](uint64_t f) { return 0xFC00FC00u | uint32_t(status(4 * f)) << 16 | status(4 * f + 1); });
    fpga::SetCapture(7, [status](uint64_t f) { return 0xFC00FC00u | uint32_t(status(4 * f + 2)) << 16 | status(4 * f + 3); });
}

void LoadWithGoodHighway() {
    fpga::SetReg(0x30, kGoodHighway);
    ASSERT_EQ(kstub::Load("kiru"), 0);
}

struct Event {
    uint32_t sample;
    uint16_t previous, now;
    bool operator==(const Event &o) const { return sample == o.sample && previous == o.previous && now == o.now; }
};

std::ostream &operator<<(std::ostream &os, const Event &e) {
    return os << "{" << e.sample << ", 0x" << std::hex << e.previous << " -> 0x" << e.now << std::dec << "}";
}

// A read of up to n events; the result is the read's.
long ReadEvents(kstub::File &f, size_t n, std::vector<Event> *events) {
    uint32_t buf = kstub::UserAlloc(n * sizeof(KiruEvent));
    long r = f.Read(buf, n * sizeof(KiruEvent));
    events->clear();
    for (long i = 0; i + 8 <= r; i += 8) {
        KiruEvent e;
        std::vector<uint8_t> b = kstub::UserRead(buf + static_cast<uint32_t>(i), 8);
        std::memcpy(&e, b.data(), 8);
        events->push_back({e.sampleNumber, e.previousStatus, e.newStatus});
    }
    return r;
}

uint16_t Ioctl16(kstub::File &f, unsigned long cmd) {
    uint32_t arg = kstub::UserAlloc(2);
    EXPECT_EQ(f.Ioctl(cmd, arg), 0);
    std::vector<uint8_t> b = kstub::UserRead(arg, 2);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

long SetControl(kstub::File &f, uint16_t bits) {
    uint32_t arg = kstub::UserAlloc(2);
    kstub::UserWrite(arg, &bits, 2);
    return f.Ioctl(KIRU_IOC_SET_CONTROL, arg);
}

KSTUB_TEST(Kiru, OpensOnlyOnAHighwaySetUpForTheDeviceAndForTwoOpeners) {
    ASSERT_EQ(kstub::Load("kiru"), 0);
    std::string name;
    ASSERT_TRUE(kstub::ChrdevRegistered(KIRU_MAJOR, &name));
    EXPECT_EQ(name, "KIRU");
    struct {
        uint32_t reg24, reg30;
    } bad[] = {
        {0x1000, kGoodHighway}, {0x2000, kGoodHighway},     // frame-sync delay
        {0, 0x0B010000u},       {0, 0x02010000u},           // slot clock 3, no PCM clock control
        {0, kGoodHighway | 1u << 21}, {0, kGoodHighway | 1u << 20}, // receive slot, receive edge
        {0, kGoodHighway | 1u << 17}, {0, 0x0A000000u},             // transmit slot, transmit edge
        {0, kGoodHighway | 1u << 11}, {0, kGoodHighway | 1u << 13}, // frame-sync invert and delay
    };
    kstub::File a, b, c;
    for (const auto &h : bad) {
        fpga::SetReg(0x24, h.reg24);
        fpga::SetReg(0x30, h.reg30);
        EXPECT_EQ(a.Open(KIRU_MAJOR, 0), -EBUSY) << std::hex << h.reg24 << " " << h.reg30;
        EXPECT_EQ(kstub::TakeLog(), "DIN highway B is not properly configured to comuniate with Kiru!!!\n");
    }
    EXPECT_TRUE(fpga::Writes(0x28).empty());
    fpga::SetReg(0x24, 0xFFFFCFFFu); // other bits of 0x24 do not matter
    fpga::SetReg(0x30, kGoodHighway | 0xF00007FFu);
    ASSERT_EQ(a.Open(KIRU_MAJOR, 0), 0);
    ASSERT_EQ(b.Open(KIRU_MAJOR, 7), 0);
    EXPECT_EQ(c.Open(KIRU_MAJOR, 0), -EBUSY);
    EXPECT_EQ(kstub::Log(), "");
    EXPECT_EQ(kstub::ModuleRefs("kiru"), 4);
}

KSTUB_TEST(Kiru, TheFirstOpenRoutesTheTimeSlotsAndStartsTheCapture) {
    LoadWithGoodHighway();
    fpga::SetReg(0x7C, 0xABCD1234u);
    kstub::RunTicks(5); // nothing runs before the first open
    EXPECT_TRUE(fpga::Accesses().size() <= 2u);
    kstub::File a, b;
    ASSERT_EQ(a.Open(KIRU_MAJOR, 0), 0);
    const std::vector<uint32_t> connections = {
        0x075E0102, 0x075F0103, 0x075E010A, 0x075F010B, 0x075E0112, 0x075F0113, 0x075E011A, 0x075F011B,
        0x01040718, 0x01050719, 0x010C071A, 0x010D071B, 0x0114071C, 0x0115071D, 0x011C071E, 0x011D071F};
    EXPECT_EQ(fpga::Writes(0x28), connections);
    std::vector<uint32_t> order; // the control write between the two halves
    for (const fpga::Access &x : fpga::Accesses())
        if (x.write && (x.offset == 0x28 || x.offset == 0x7C)) order.push_back(x.offset);
    ASSERT_EQ(order.size(), 17u);
    EXPECT_EQ(order[8], 0x7Cu);
    EXPECT_EQ(fpga::Reg(0x7C), 0xABCD4005u);

    fpga::ClearAccesses();
    ASSERT_EQ(b.Open(KIRU_MAJOR, 0), 0); // already running: nothing routed again
    EXPECT_TRUE(fpga::Writes(0x28).empty());
    kstub::RunTicks(1);
    EXPECT_EQ(fpga::Writes(0x80), (std::vector<uint32_t>{0x60000000u, 0x60000000u, 0x70000000u, 0x70000000u}));
}

KSTUB_TEST(Kiru, EveryChangeOfTheStatusIsAnEvent) {
    LoadWithGoodHighway();
    // 0x3FF until sample 200 (frame 50, channel 6 high), 0x155 there, 0x2AA
    // from the next sample (channel 6 low) on.
    SetStatus([](uint64_t k) -> uint16_t { return k < 200 ? 0x3FF : k == 200 ? 0x155 : 0x2AA; });
    kstub::File f;
    ASSERT_EQ(f.Open(KIRU_MAJOR, 0), 0);
    std::vector<Event> events;
    EXPECT_EQ(ReadEvents(f, 8, &events), 16); // sleeps until the run at tick 1
    EXPECT_EQ(events, (std::vector<Event>{{201, 0x3FF, 0x155}, {202, 0x155, 0x2AA}}));
    EXPECT_EQ(f.Pos(), 16);
    EXPECT_EQ(kstub::Jiffies(), 1u);
    EXPECT_EQ(Ioctl16(f, KIRU_IOC_GET_STATUS), 0x2AA);

    // Three changes, read 8 at most: 24 bytes.
    SetStatus([](uint64_t k) -> uint16_t { return k < 400 ? 0x2AA : k < 401 ? 0x001 : k < 900 ? 0x002 : 0x003; });
    kstub::RunTicks(3);
    EXPECT_EQ(ReadEvents(f, 8, &events), 24);
    EXPECT_EQ(events, (std::vector<Event>{{401, 0x2AA, 0x001}, {402, 0x001, 0x002}, {901, 0x002, 0x003}}));

    EXPECT_EQ(f.Read(kstub::UserAlloc(12), 12), -EINVAL);
    EXPECT_EQ(kstub::TakeLog(), "kiru: Must request a multiple of 8 bytes (got 12)\n");
    EXPECT_EQ(f.Read(kstub::UserAlloc(8), 0), -EINVAL);
    EXPECT_EQ(kstub::TakeLog(), "kiru: Must request a multiple of 8 bytes (got 0)\n");
}

KSTUB_TEST(Kiru, AnOpenerGetsTheEventsFromItsFirstReadOnAndKeeps511) {
    LoadWithGoodHighway();
    // One change at sample 10; then 512 changes from sample 400 on.
    SetStatus([](uint64_t k) -> uint16_t {
        if (k < 10) return 0x3FF;
        if (k < 400) return 0x100;
        if (k < 912) return (k - 400) % 2 ? 0x001 : 0x002;
        return 0x001;
    });
    kstub::File reader, idle;
    ASSERT_EQ(reader.Open(KIRU_MAJOR, 0), 0);
    ASSERT_EQ(idle.Open(KIRU_MAJOR, 1), 0);
    std::vector<Event> events;
    ASSERT_EQ(ReadEvents(reader, 1, &events), 8);
    EXPECT_EQ(events, (std::vector<Event>{{11, 0x3FF, 0x100}}));

    kstub::RunTicks(3); // the reader stalls through the 512 changes
    EXPECT_EQ(kstub::TakeLog(), "kiru event overlow. Application is not servicing events fast enough\n");
    ASSERT_EQ(ReadEvents(reader, 600, &events), 511 * 8);
    EXPECT_EQ(events.front(), (Event{401, 0x100, 0x002}));
    EXPECT_EQ(events.back(), (Event{911, 0x001, 0x002})); // the change at 911 was dropped

    // The other opener had not read: nothing was queued for it, nor is the
    // change at sample 2000 (the run at tick 7); the one at 3000 (the run at
    // tick 10, while it reads) is.
    SetStatus([](uint64_t k) -> uint16_t { return k < 2000 ? 0x001 : k < 3000 ? 0x3FF : 0x004; });
    kstub::RunTicks(3);
    EXPECT_EQ(ReadEvents(idle, 4, &events), 8);
    EXPECT_EQ(events, (std::vector<Event>{{3001, 0x3FF, 0x004}}));
    EXPECT_EQ(ReadEvents(reader, 4, &events), 16);
    EXPECT_EQ(kstub::Log(), "");
}

KSTUB_TEST(Kiru, ASignalEndsAnEmptyRead) {
    LoadWithGoodHighway();
    SetStatus([](uint64_t) -> uint16_t { return 0x3FF; }); // no change, no event
    kstub::File f;
    ASSERT_EQ(f.Open(KIRU_MAJOR, 0), 0);
    kstub::At(8, [] { kstub::RaiseSignal(kstub::MainTask()); });
    std::vector<Event> events;
    EXPECT_EQ(ReadEvents(f, 4, &events), -kstub::ERESTARTSYS); // it returned 0: the end of the stream
    EXPECT_EQ(kstub::Jiffies(), 8u);
}

KSTUB_TEST(Kiru, ControlBitsTradePlacesBetweenTheRequestsAndTheFpga) {
    LoadWithGoodHighway();
    fpga::SetReg(0x7C, 0x12340000u);
    kstub::File f;
    ASSERT_EQ(f.Open(KIRU_MAJOR, 0), 0);
    ASSERT_EQ(SetControl(f, 0x0001), 0);
    EXPECT_EQ(fpga::Reg(0x7C), 0x12340000u | 1u << 5 | 0x4005u); // control bit 2
    EXPECT_EQ(Ioctl16(f, KIRU_IOC_GET_CONTROL), 0x0001);
    ASSERT_EQ(SetControl(f, 0xFE0A), 0); // bit 3 goes to 5; bits above 9 are dropped
    EXPECT_EQ(fpga::Reg(0x7C), 0x12340000u | (0x0222u << 3) | 0x4005u);
    EXPECT_EQ(Ioctl16(f, KIRU_IOC_GET_CONTROL), 0x020A);

    // A value that cannot be read sets nothing (all bits 0 before), and
    // one that cannot be written back fails.
    uint32_t arg = kstub::UserAlloc(4);
    kstub::UserUnmap(arg, 4);
    EXPECT_EQ(f.Ioctl(KIRU_IOC_SET_CONTROL, arg), -EFAULT);
    EXPECT_EQ(Ioctl16(f, KIRU_IOC_GET_CONTROL), 0x020A);
    EXPECT_EQ(f.Ioctl(KIRU_IOC_GET_CONTROL, arg), -EFAULT);
    EXPECT_EQ(f.Ioctl(KIRU_IOC_GET_STATUS, arg), -EFAULT);
    EXPECT_EQ(kstub::Log(), "");
}

KSTUB_TEST(Kiru, AReadWhoseRingCannotBeAllocatedFails) {
    LoadWithGoodHighway();
    kstub::File f;
    ASSERT_EQ(f.Open(KIRU_MAJOR, 0), 0);
    kstub::FailKmalloc(1);
    EXPECT_EQ(f.Read(kstub::UserAlloc(8), 8), -EINVAL);
    EXPECT_TRUE(kstub::Allocations().empty());
}

KSTUB_TEST(Kiru, ConnectRoutesAgainAndStartsTheCountsAfresh) {
    LoadWithGoodHighway();
    SetStatus([](uint64_t k) -> uint16_t { return k < 100 ? 0x3FF : 0x011; });
    kstub::File f;
    ASSERT_EQ(f.Open(KIRU_MAJOR, 0), 0);
    std::vector<Event> events;
    ASSERT_EQ(ReadEvents(f, 4, &events), 8);
    ASSERT_EQ(SetControl(f, 0x0004), 0); // FPGA control bit 0
    fpga::ClearAccesses();

    ASSERT_EQ(f.Ioctl(KIRU_IOC_CONNECT, 0), 0);
    EXPECT_EQ(fpga::Writes(0x28).size(), 16u);
    EXPECT_EQ(fpga::Reg(0x7C), (1u << 3) | 0x4005u); // re-applied as it stood, and kept
    EXPECT_EQ(Ioctl16(f, KIRU_IOC_GET_CONTROL), 0);
    EXPECT_EQ(Ioctl16(f, KIRU_IOC_GET_STATUS), 0x3FF);

    // The next run sees 0x011 again: a change from 0x3FF at sample 1.
    ASSERT_EQ(ReadEvents(f, 4, &events), 8);
    EXPECT_EQ(events, (std::vector<Event>{{1, 0x3FF, 0x011}}));
}

TEST(Kiru, IoctlErrors) {
    struct Case {
        unsigned long cmd;
        bool kernelAddress;
        long result;
        const char *log;
    } cases[] = {
        {0x40046E00u, false, -ENOTTY, "<1>Invalid KIRU MOD Magic Num 110 109\n"},
        {0x40046D04u, false, -ENOTTY, "<1>Invalid KIRU MOD IOCTL request\n"},
        {KIRU_IOC_GET_STATUS, true, -EFAULT, "invalid KIRU MOD access type 1 from cmd 1074031872\n"},
        {KIRU_IOC_SET_CONTROL, true, -EFAULT, "invalid KIRU MOD access type 2 from cmd -2147324670\n"},
        {0x00006D00u, false, -EINVAL, "Inappropriate KIRU_DVR_IOCTL access 0x00006d00\n"},
        {0xC0046D01u, false, -EINVAL, "Inappropriate KIRU_DVR_IOCTL access 0xc0046d01\n"},
    };
    kstub::RunFresh([&] {
        LoadWithGoodHighway();
        kstub::File f;
        ASSERT_EQ(f.Open(KIRU_MAJOR, 0), 0);
        for (const Case &c : cases) {
            EXPECT_EQ(f.Ioctl(c.cmd, c.kernelAddress ? kstub::kKernelAddress : kstub::UserAlloc(4)), c.result) << c.log;
            EXPECT_EQ(kstub::TakeLog(), c.log);
        }
    });
}

KSTUB_TEST(Kiru, ARunLogsAnOverrunOrAStillCounterAndGoesOn) {
    LoadWithGoodHighway();
    // Changes at sample 1000 (frame 250) and 3000 (frame 750).
    SetStatus([](uint64_t k) -> uint16_t { return k < 1000 ? 0x3FF : k < 3000 ? 0x0F0 : 0x0F1; });
    kstub::File f;
    ASSERT_EQ(f.Open(KIRU_MAJOR, 0), 0);
    kstub::RunTicks(1); // frames 0 to 79: samples 1 to 320
    std::vector<Event> events;
    kstub::At(2, [] { kstub::Stall(6); }); // the run due at tick 4 comes at 8: 560 frames since 80
    kstub::At(9, [] { kstub::RaiseSignal(kstub::MainTask()); });
    EXPECT_EQ(ReadEvents(f, 4, &events), -kstub::ERESTARTSYS); // the overrun gave no event
    EXPECT_EQ(kstub::TakeLog(), "<1>kiru Error: buffer overrun of 48 frames\n");

    // The run at 11 takes frames 640 to 879 as samples 321 on: the change
    // lost in the overrun shows at its first sample.
    ASSERT_EQ(ReadEvents(f, 4, &events), 16);
    EXPECT_EQ(events, (std::vector<Event>{{321, 0x3FF, 0x0F0}, {321 + 4 * (750 - 640), 0x0F0, 0x0F1}}));

    fpga::Freeze(true);
    kstub::RunTicks(6);
    EXPECT_EQ(kstub::TakeLog(), "Original and New frame counters are the same. skip\n"
                                "Original and New frame counters are the same. skip\n");
    EXPECT_EQ(Ioctl16(f, KIRU_IOC_GET_STATUS), 0x0F1);
}

KSTUB_TEST(Kiru, CaptureGoesOnWithoutOpenersUntilTheModulesEnd) {
    LoadWithGoodHighway();
    kstub::File f;
    ASSERT_EQ(f.Open(KIRU_MAJOR, 0), 0);
    ASSERT_EQ(f.Close(), 0);
    fpga::ClearAccesses();
    kstub::RunTicks(6);
    EXPECT_EQ(fpga::Writes(0x80).size(), 8u); // two runs, each selecting 6 and 7 twice
    ASSERT_EQ(kstub::Unload("kiru"), 0); // the pending run is cancelled
    EXPECT_EQ(kstub::TakeLog(), "");

    ASSERT_EQ(kstub::Load("kiru"), 0); // never opened: nothing pending, the queue is flushed
    ASSERT_EQ(kstub::Unload("kiru"), 0);
    EXPECT_EQ(kstub::TakeLog(), "<6>kiru module flushing work\n");
}

} // namespace
