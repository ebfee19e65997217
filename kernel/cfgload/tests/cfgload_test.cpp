// The FPGA configuration loader: its SPI device and idle command at load,
// the PROG/INIT handshake of an open, the stream in transfers of 512 bytes,
// the DONE check at close, and one configurer at a time.
#include <numeric>
#include <string>
#include <vector>

#include "kstub/testing.h"

namespace {

namespace gpio = kstub::gpio;
namespace spi = kstub::spi;

constexpr unsigned kMajor = 101;
// Bit positions come from the stub; shifted into masks here so they can be combined with the
// register values the tests preset and compare.
constexpr uint32_t kInit = 1u << gpio::kInit, kDone = 1u << gpio::kDone, kProg = 1u << gpio::kProg;

// Copies the bytes into newly allocated user memory and returns its address, because File::Write
// takes a user address and not a pointer of the test. Nothing here releases the block.
uint32_t Stream(const std::vector<uint8_t> &bytes) {
    uint32_t addr = kstub::UserAlloc(bytes.size());
    kstub::UserWrite(addr, bytes.data(), bytes.size());
    return addr;
}

KSTUB_TEST(Cfgload, LoadAddsTheFpgasSpiDeviceAfterTheIdleCommand) {
    ASSERT_EQ(kstub::Load("cfgload"), 0);
    EXPECT_EQ(kstub::ModuleLicense("cfgload"), "GPL");
    EXPECT_EQ(kstub::ModuleDescription("cfgload"), "Varne FPGA Configuration  Module");
    std::string name;
    ASSERT_TRUE(kstub::ChrdevRegistered(kMajor, &name));
    EXPECT_EQ(name, "fpga");
    EXPECT_EQ(spi::Devices(), 1);
    // The load calls spi_setup three times but spi_write once, so one transfer is recorded. It
    // must carry chip select 3 and the slow clock; the switch back to chip select 4 shows only in
    // later writes.
    ASSERT_EQ(spi::Transfers().size(), 1u);
    const spi::Transfer &idle = spi::Transfers()[0];
    EXPECT_EQ(idle.chipSelect, 3);
    EXPECT_EQ(idle.maxSpeedHz, 20000u);
    EXPECT_EQ(idle.bitsPerWord, 8);
    EXPECT_EQ(idle.mode, 0);
    EXPECT_EQ(idle.tx, (std::vector<uint8_t>{0x40, 0x00, 0x00, 0x00, 0x00, 0x95}));
    EXPECT_FALSE(idle.hadRx);
    EXPECT_EQ(kstub::Log(), "");

    ASSERT_EQ(kstub::Unload("cfgload"), 0);
    EXPECT_EQ(spi::Devices(), 0);
    EXPECT_EQ(spi::MasterRefs(), 0);
    EXPECT_FALSE(kstub::ChrdevRegistered(kMajor));
}

// One way for the load to fail: arrange sets it up before the load, and result and log must then
// match exactly.
struct LoadFailure {
    const char *what;
    void (*arrange)();
    int result;
    const char *log;
};

// The rows follow the order of steps in the driver's init, so each leaves more to undo: first
// nothing, then the master's reference, then the reference and the device.
const LoadFailure kLoadFailures[] = {
    {"no SPI bus 1", [] { spi::RemoveBus(1); }, -EINVAL, "<1>Unable to be spi master\n"},
    {"the device cannot be added", [] { spi::FailNewDevice(); }, -EFAULT, "<1>couldn't add new spi device\n"},
    {"the major is taken", [] { kstub::FailChrdevRegistration(-EBUSY); }, -EBUSY,
     "<1>Registering char device failed with -16\n"},
};

TEST(Cfgload, AFailedLoadGivesBackWhatItTookAndALaterLoadWorks) {
    for (const LoadFailure &c : kLoadFailures) {
        SCOPED_TRACE(c.what);
        kstub::RunFresh([&] {
            c.arrange();
            EXPECT_EQ(kstub::Load("cfgload"), c.result);
            EXPECT_EQ(kstub::TakeLog(), c.log);
            EXPECT_EQ(spi::Devices(), 0);
            EXPECT_EQ(spi::MasterRefs(), 0);
            EXPECT_FALSE(kstub::ChrdevRegistered(kMajor));
            // The row without the bus is left out because nothing in it puts the bus back. In the
            // others the second load succeeds only if the first gave everything back.
            if (c.result != -EINVAL) {
                EXPECT_EQ(kstub::Load("cfgload"), 0); // chip select 4 is free again
            }
        });
    }
}

KSTUB_TEST(Cfgload, OpenPulsesProgAndWaitsForInit) {
    ASSERT_EQ(kstub::Load("cfgload"), 0);
    // Data out starts as 0x10 and direction as 0x34 plus INIT and DONE. The driver shares these
    // registers, so its read-modify-write must carry the foreign bits through unchanged.
    gpio::Preset(0x10, 0x34 | kInit | kDone); // one-wire lines and the FPGA's lines as outputs
    gpio::SetFpgaInitAfterReads(5);
    kstub::File f;
    uint64_t before = kstub::NowUs();
    ASSERT_EQ(f.Open(kMajor, 0), 0);
    EXPECT_EQ(kstub::ModuleRefs("cfgload"), 2); // the kernel's for .owner and the module's own

    std::vector<uint32_t> dirWrites, outWrites;
    int dataInReads = 0;
    for (const gpio::Access &a : gpio::Accesses()) {
        EXPECT_FALSE(a.irqsOff);
        // Offset 4 is the direction register; a write to another offset is counted as data out, so
        // a stray write would upset the expected list.
        if (a.write) (a.offset == 4 ? dirWrites : outWrites).push_back(a.value);
        if (!a.write && a.offset == 0x10) ++dataInReads;
    }
    // INIT is cleared first, leaving 0x34 and DONE; then DONE, leaving 0x34; then PROG becomes an
    // output.
    EXPECT_EQ(dirWrites, (std::vector<uint32_t>{0x34 | kDone, 0x34, 0x34 | kProg}));
    // PROG is set high before it becomes an output, so that enabling the pin does not itself start
    // a pulse; the low and high that follow are the pulse.
    EXPECT_EQ(outWrites, (std::vector<uint32_t>{0x10 | kProg, 0x10, 0x10 | kProg}));
    EXPECT_EQ(dataInReads, 6); // INIT low for five reads, high on the sixth
    // The one microsecond is the udelay between PROG low and high; the polling of INIT adds no
    // time to the stub's clock.
    EXPECT_EQ(kstub::NowUs() - before, 1u);
    EXPECT_EQ(gpio::DataOut() & kProg, kProg);
    EXPECT_EQ(gpio::Direction() & (kProg | kInit | kDone), kProg);
    EXPECT_EQ(kstub::Log(), "");
}

KSTUB_TEST(Cfgload, OpenFailsWhenInitStaysLowForAThousandReads) {
    ASSERT_EQ(kstub::Load("cfgload"), 0);
    kstub::File f;
    gpio::SetFpgaInitAfterReads(999); // high on the thousandth read: in time
    ASSERT_EQ(f.Open(kMajor, 0), 0);
    ASSERT_EQ(f.Close(), 0);

    gpio::SetFpgaInitAfterReads(1000);
    EXPECT_EQ(f.Open(kMajor, 0), -EBUSY);
    EXPECT_EQ(kstub::TakeLog(), "<1>Unable to reset the FPGA\n");
    // The driver takes its own module reference only after a successful reset, so a failed open
    // must leave none behind.
    EXPECT_EQ(kstub::ModuleRefs("cfgload"), 0);
    gpio::SetFpgaInitAfterReads(-1);
    EXPECT_EQ(f.Open(kMajor, 0), -EBUSY); // the lock was given back: no sleep
    EXPECT_EQ(kstub::TakeLog(), "<1>Unable to reset the FPGA\n");
    gpio::SetFpgaInitAfterReads(0);
    EXPECT_EQ(f.Open(kMajor, 0), 0);
}

KSTUB_TEST(Cfgload, WritesSendTheStreamInTransfersOf512Bytes) {
    ASSERT_EQ(kstub::Load("cfgload"), 0);
    kstub::File f;
    ASSERT_EQ(f.Open(kMajor, 0), 0);
    std::vector<uint8_t> stream(2000);
    // The bytes count up from 7 and wrap from 255 to 0, so the pattern repeats every 256 bytes.
    std::iota(stream.begin(), stream.end(), 7);
    uint32_t addr = Stream(stream);

    std::vector<long> sent;
    size_t done = 0;
    while (done < stream.size()) {
        long n = f.Write(addr + static_cast<uint32_t>(done), stream.size() - done);
        // An error or a result of 0 must end the test here, since done would not advance and the
        // loop would not finish.
        ASSERT_GT(n, 0);
        sent.push_back(n);
        done += static_cast<size_t>(n);
        f.SetPos(12345); // the file position plays no part
    }
    // 2000 bytes are three full transfers of 512, or 1536, and a rest of 464.
    EXPECT_EQ(sent, (std::vector<long>{512, 512, 512, 464}));
    EXPECT_EQ(f.Pos(), 12345);
    std::vector<uint8_t> received;
    // Transfer 0 is the idle command sent at load, so the stream starts at 1.
    for (size_t i = 1; i < spi::Transfers().size(); ++i) {
        const spi::Transfer &t = spi::Transfers()[i];
        EXPECT_EQ(t.chipSelect, 4);
        EXPECT_EQ(t.maxSpeedHz, 20000000u);
        EXPECT_EQ(t.bitsPerWord, 8);
        EXPECT_FALSE(t.hadRx);
        received.insert(received.end(), t.tx.begin(), t.tx.end());
    }
    EXPECT_EQ(received, stream);

    EXPECT_EQ(f.Write(addr, 0), 0); // an empty transfer
    EXPECT_EQ(spi::Transfers().back().tx.size(), 0u);
}

KSTUB_TEST(Cfgload, AnUnreadableStreamSendsNothing) {
    ASSERT_EQ(kstub::Load("cfgload"), 0);
    kstub::File f;
    ASSERT_EQ(f.Open(kMajor, 0), 0);
    uint32_t addr = Stream(std::vector<uint8_t>(600, 0xA5));
    // The hole lies inside the first 512 bytes, so the copy fails although 300 good bytes precede
    // it, and the driver returns before it reaches spi_write.
    kstub::UserUnmap(addr + 300, 1);
    const size_t before = spi::Transfers().size();
    EXPECT_EQ(f.Write(addr, 600), -EFAULT);
    EXPECT_EQ(f.Write(kstub::kKernelAddress, 16), -EFAULT);
    EXPECT_EQ(spi::Transfers().size(), before);
    // Starts just past the hole: offsets 301 to 599 are 299 readable bytes, and the node still
    // accepts them after the failures.
    EXPECT_EQ(f.Write(addr + 301, 299), 299);
}

KSTUB_TEST(Cfgload, CloseLogsWhenDoneReadsHighAndReadsAreEmpty) {
    ASSERT_EQ(kstub::Load("cfgload"), 0);
    kstub::File f;
    ASSERT_EQ(f.Open(kMajor, 0), 0);
    // The driver's read returns 0 for whatever count is asked, which a reader sees as end of file.
    EXPECT_EQ(f.Read(kstub::UserAlloc(16), 16), 0);
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(kstub::TakeLog(), "");

    gpio::SetFpgaDone(true);
    ASSERT_EQ(f.Open(kMajor, 0), 0);
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(kstub::TakeLog(), "<1>FPGA was not succesfully programmed\n");
    EXPECT_EQ(kstub::ModuleRefs("cfgload"), 0);
    ASSERT_EQ(f.Open(kMajor, 0), 0); // the lock was given back
}

KSTUB_TEST(Cfgload, ASecondOpenerWaitsForTheFirstsClose) {
    ASSERT_EQ(kstub::Load("cfgload"), 0);
    kstub::File first, second;
    ASSERT_EQ(first.Open(kMajor, 0), 0);
    // No close is scheduled yet, so the wait for the mutex cannot end and the stub reports that
    // instead of sleeping.
    EXPECT_EQ(second.Open(kMajor, 0, kstub::NewTask("second")), kstub::kWouldBlock);

    kstub::At(4, [&] { first.Close(); });
    EXPECT_EQ(second.Open(kMajor, 0, kstub::NewTask("second")), 0);
    EXPECT_EQ(kstub::Jiffies(), 4u);

    kstub::File third;
    struct task_struct *t = kstub::NewTask("third");
    // The second opener has held the lock since jiffy 4, so at 6 the third is still waiting and
    // the signal, not a free lock, ends its wait.
    kstub::At(6, [t] { kstub::RaiseSignal(t); });
    EXPECT_EQ(third.Open(kMajor, 0, t), -kstub::ERESTARTSYS);
    EXPECT_FALSE(third.IsOpen());
}

} // namespace
