// The stand-in kernel layer's seams, each shown through the small module in
// seam/: what a module meets there is what it would meet on the board.
#include <cstring>
#include <string>
#include <vector>

#include "kstub/testing.h"
#include "seam.h"

namespace {

uint32_t ReadU32(uint32_t addr) {
    uint32_t v;
    std::vector<uint8_t> b = kstub::UserRead(addr, 4);
    std::memcpy(&v, b.data(), 4);
    return v;
}

KSTUB_TEST(KernelLayer, LoadsTheModuleAndCountsItsReferences) {
    ASSERT_EQ(kstub::Load("seam"), 0);
    std::string name;
    ASSERT_TRUE(kstub::ChrdevRegistered(SEAM_MAJOR, &name));
    EXPECT_EQ(name, "seam");
    EXPECT_EQ(kstub::ModuleLicense("seam"), "GPL");
    EXPECT_EQ(kstub::ModuleDescription("seam"), "layer seams");

    kstub::File a, b;
    ASSERT_EQ(a.Open(SEAM_MAJOR, 0), 0);
    ASSERT_EQ(b.Open(SEAM_MAJOR, 0), 0);
    // The kernel's reference for .owner and the module's own, per open file.
    EXPECT_EQ(kstub::ModuleRefs("seam"), 4);
    EXPECT_EQ(kstub::Unload("seam"), -EBUSY);
    EXPECT_EQ(a.Close(), 0);
    EXPECT_EQ(b.Close(), 0);
    EXPECT_EQ(kstub::ModuleRefs("seam"), 0);
    EXPECT_EQ(kstub::Unload("seam"), 0);
    EXPECT_FALSE(kstub::ChrdevRegistered(SEAM_MAJOR));
}

KSTUB_TEST(KernelLayer, UserCopiesFaultWhereTheTestSays) {
    ASSERT_EQ(kstub::Load("seam"), 0);
    kstub::File f;
    ASSERT_EQ(f.Open(SEAM_MAJOR, 0), 0);

    uint32_t text = kstub::UserAlloc(5);
    kstub::UserWrite(text, "hello", 5);
    EXPECT_EQ(f.Write(text, 5), 5);
    EXPECT_EQ(kstub::TakeLog(), "<6>seam: hello\n");

    kstub::UserUnmap(text + 3, 2); // the copy stops at the fourth byte
    EXPECT_EQ(f.Write(text, 5), -EFAULT);
    EXPECT_EQ(f.Write(kstub::kKernelAddress, 5), -EFAULT); // fails the access check
    EXPECT_EQ(f.Write(text + 16, 2), -EFAULT); // the gap after a block is unmapped
    EXPECT_EQ(kstub::Log(), "");

    uint32_t runs = kstub::UserAlloc(4);
    kstub::UserUnmap(runs, 4);
    kstub::RunTicks(1);
    EXPECT_EQ(f.Read(runs, 4), -EFAULT);
}

KSTUB_TEST(KernelLayer, DelayedWorkRunsOnTheVirtualClock) {
    ASSERT_EQ(kstub::Load("seam"), 0);
    kstub::File f;
    ASSERT_EQ(f.Open(SEAM_MAJOR, 0), 0);
    uint32_t at = kstub::UserAlloc(4 * SEAM_MAX_RUNS);

    kstub::RunTicks(10); // armed for 1 tick at load, then every 3
    EXPECT_EQ(f.Ioctl(SEAM_IOC_RUN_AT, at), 4);
    EXPECT_EQ(ReadU32(at), 1u);
    EXPECT_EQ(ReadU32(at + 4), 4u);
    EXPECT_EQ(ReadU32(at + 12), 10u);

    kstub::Stall(20); // the work queue gets no processor for 20 ticks
    EXPECT_EQ(f.Ioctl(SEAM_IOC_RUN_AT, at), 4);
    kstub::RunTicks(0); // one late run, then the cadence again
    EXPECT_EQ(f.Ioctl(SEAM_IOC_RUN_AT, at), 5);
    EXPECT_EQ(ReadU32(at + 16), 30u);
    kstub::RunTicks(3);
    EXPECT_EQ(f.Ioctl(SEAM_IOC_RUN_AT, at), 6);
    EXPECT_EQ(ReadU32(at + 20), 33u);

    // A sleeping call lets the work run meanwhile; a busy wait does not.
    EXPECT_EQ(f.Ioctl(SEAM_IOC_SLEEP, 7), 7);
    EXPECT_EQ(f.Ioctl(SEAM_IOC_RUN_AT, at), 8);
    uint64_t before = kstub::NowUs();
    EXPECT_EQ(f.Ioctl(SEAM_IOC_UDELAY, 70000), 0);
    EXPECT_EQ(kstub::NowUs() - before, 70000u);
    EXPECT_EQ(f.Ioctl(SEAM_IOC_RUN_AT, at), 8);
}

KSTUB_TEST(KernelLayer, ASleepingReadWakesOnTheWorkOrEndsOnASignal) {
    ASSERT_EQ(kstub::Load("seam"), 0);
    kstub::File f;
    ASSERT_EQ(f.Open(SEAM_MAJOR, 0), 0);
    uint32_t runs = kstub::UserAlloc(4);

    EXPECT_EQ(f.Read(runs, 4), 4); // sleeps until the first run, at tick 1
    EXPECT_EQ(ReadU32(runs), 1u);
    EXPECT_EQ(kstub::Jiffies(), 1u);

    kstub::At(2, [] { kstub::RaiseSignal(kstub::MainTask()); });
    EXPECT_EQ(f.Read(runs, 4), -kstub::ERESTARTSYS); // the next run would be at tick 4
    EXPECT_EQ(kstub::Jiffies(), 2u);
    EXPECT_FALSE(kstub::SignalPending(kstub::MainTask())); // delivered on the way out

    kstub::RaiseSignal(kstub::MainTask()); // pending before the call: no sleep at all
    EXPECT_EQ(f.Read(runs, 4), -kstub::ERESTARTSYS);
    EXPECT_EQ(f.Read(runs, 4), 4);
    EXPECT_EQ(kstub::Jiffies(), 4u);
}

KSTUB_TEST(KernelLayer, AFailedKmallocFailsTheOpen) {
    ASSERT_EQ(kstub::Load("seam"), 0);
    kstub::File f;
    kstub::FailKmalloc(1);
    EXPECT_EQ(f.Open(SEAM_MAJOR, 0), -ENOMEM);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(kstub::ModuleRefs("seam"), 0);
    EXPECT_EQ(f.Open(SEAM_MAJOR, 0), 0);
    ASSERT_EQ(kstub::Allocations().size(), 1u);
    EXPECT_EQ(kstub::Allocations()[0].size, 8u);
}

KSTUB_TEST(KernelLayer, ASecondOpenerSleepsOnTheMutexUntilTheFirstCloses) {
    ASSERT_EQ(kstub::Load("seam"), 0);
    kstub::File first, second;
    ASSERT_EQ(first.Open(SEAM_MAJOR, 1), 0);

    // Nothing can release the mutex: the open would sleep for ever.
    EXPECT_EQ(second.Open(SEAM_MAJOR, 1, kstub::NewTask("second")), kstub::kWouldBlock);
    EXPECT_EQ(kstub::ModuleRefs("seam"), 2);

    // The first opener closes at tick 5 while the second sleeps.
    kstub::At(5, [&] { first.Close(); });
    EXPECT_EQ(second.Open(SEAM_MAJOR, 1, kstub::NewTask("second")), 0);
    EXPECT_EQ(kstub::Jiffies(), 5u);
    EXPECT_FALSE(first.IsOpen());

    // A signal ends the sleep on the mutex.
    kstub::File third;
    struct task_struct *t = kstub::NewTask("third");
    kstub::At(8, [t] { kstub::RaiseSignal(t); });
    EXPECT_EQ(third.Open(SEAM_MAJOR, 1, t), -kstub::ERESTARTSYS);
}

KSTUB_TEST(KernelLayer, ReportsWhatTheKernelWouldComplainAbout) {
    ASSERT_EQ(kstub::Load("seam"), 0);
    kstub::File f;
    ASSERT_EQ(f.Open(SEAM_MAJOR, 0), 0);
    uint32_t out = kstub::UserAlloc(4);
    EXPECT_EQ(f.Ioctl(SEAM_IOC_COPY_IRQS_OFF, out), 0);
    std::vector<std::string> faults = kstub::TakeFaults();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0], "copy to user space with interrupts disabled (it may fault and sleep)");
    EXPECT_FALSE(kstub::IrqsDisabled());
}

// The GPIO block as a module's I/O accessors reach it: driven lines read as
// driven, released ones high unless a device on them pulls them low, and a
// device can time what the master drives.
KSTUB_TEST(KernelLayer, GpioLinesReadWhatIsDrivenOrReleased) {
    namespace gpio = kstub::gpio;
    const unsigned long out = gpio::kBase, dir = gpio::kBase + 4, in = gpio::kBase + 0x10;
    const uint32_t done = 1u << gpio::kDone;
    std::vector<uint64_t> edges; // line 5 going low
    bool low = false;
    gpio::SetLineObserver([&](uint32_t d, uint32_t o, uint64_t ns) {
        const bool nowLow = (d & 0x20) && !(o & 0x20);
        if (nowLow && !low) edges.push_back(ns);
        low = nowLow;
    });
    // A device on line 4 follows line 5 down.
    gpio::SetLineDevice([](uint32_t d, uint32_t o, uint64_t) {
        return ((d & 0x20) && !(o & 0x20)) ? ~0x10u : ~0u;
    });
    EXPECT_EQ(kstub_io_read32(in), ~done); // released lines high, DONE low
    kstub_io_write32(0x20, dir);
    kstub_io_write32(0x00, out);
    EXPECT_EQ(kstub_io_read32(in) & 0x30u, 0u);
    kstub_udelay(60);
    kstub_io_write32(0x00, dir); // released again
    EXPECT_EQ(kstub_io_read32(in) & 0x30u, 0x30u);
    kstub_io_write32(0x20, dir);
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[1] - edges[0], 60000u);
    EXPECT_EQ(gpio::Direction(), 0x20u);

    kstub_io_read32(gpio::kBase + 8); // no register there
    std::vector<std::string> faults = kstub::TakeFaults();
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0], "I/O read at 0xd0070008, where no register is modelled");
}

} // namespace
