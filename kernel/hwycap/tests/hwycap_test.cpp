// PCM highway capture, injection and the loop player, frame by frame
// against the FPGA model: the work item runs at load + 1 tick and every 3
// ticks after (80 frames a tick), readers and writers catch up to the
// counter of its last run.
#include <cstring>
#include <string>
#include <vector>

#include <kmod/hwycap.h>

#include "kstub/testing.h"

namespace {

namespace fpga = kstub::fpga;
using Words = std::vector<uint32_t>;

constexpr uint32_t kFramesPerTick = 80;

uint32_t Captured(unsigned ch, uint64_t frame) { return 0xC0000000u | (ch << 24) | static_cast<uint32_t>(frame); }

void CaptureEveryChannel() {
    for (unsigned ch = 0; ch < fpga::kChannels; ++ch)
        fpga::SetCapture(ch, [ch](uint64_t frame) { return Captured(ch, frame); });
}

// Words of a read: most significant byte first.
Words FromBigEndian(const std::vector<uint8_t> &b) {
    Words w;
    for (size_t i = 0; i + 3 < b.size(); i += 4)
        w.push_back(uint32_t(b[i]) << 24 | uint32_t(b[i + 1]) << 16 | uint32_t(b[i + 2]) << 8 | b[i + 3]);
    return w;
}

uint32_t UserWords(const Words &w) {
    uint32_t addr = kstub::UserAlloc(w.size() * 4);
    kstub::UserWrite(addr, w.data(), w.size() * 4); // the processor's own order
    return addr;
}

int WindowAccesses(bool write) {
    int n = 0;
    for (const fpga::Access &a : fpga::Accesses())
        if (a.write == write && a.offset >= fpga::kWindow) ++n;
    return n;
}

void Open(kstub::File &f, unsigned minor) {
    ASSERT_EQ(kstub::Load("hwycap"), 0);
    ASSERT_EQ(f.Open(HWYCAP_MAJOR, minor), 0);
}

KSTUB_TEST(Hwycap, OneOpenerPerChannelAndNoChannelFive) {
    ASSERT_EQ(kstub::Load("hwycap"), 0);
    std::string name;
    ASSERT_TRUE(kstub::ChrdevRegistered(HWYCAP_MAJOR, &name));
    EXPECT_EQ(name, "HWYCAP");
    kstub::File a, b, c;
    EXPECT_EQ(a.Open(HWYCAP_MAJOR, 5), -ENXIO);
    EXPECT_EQ(kstub::TakeLog(), "<1>Invalid hwycap module minor number 5\n");
    ASSERT_EQ(a.Open(HWYCAP_MAJOR, 2), 0);
    EXPECT_EQ(b.Open(HWYCAP_MAJOR, 2), -EBUSY);
    ASSERT_EQ(c.Open(HWYCAP_MAJOR, 4), 0);
    EXPECT_EQ(kstub::ModuleRefs("hwycap"), 4);
    EXPECT_EQ(a.Close(), 0);
    EXPECT_EQ(b.Open(HWYCAP_MAJOR, 2), 0);
}

KSTUB_TEST(Hwycap, AReadCapturesItsChannelFrameByFrameFromTheLastRun) {
    CaptureEveryChannel();
    kstub::File f;
    Open(f, 3);
    kstub::RunTicks(2); // the first run (tick 1) took the counter: frame 80
    uint32_t buf = kstub::UserAlloc(1600);
    fpga::ClearAccesses();
    ASSERT_EQ(f.Read(buf, 1600), 1600); // 400 words: the runs at ticks 4 and 7
    EXPECT_EQ(kstub::Jiffies(), 7u);
    Words expected;
    for (uint64_t frame = kFramesPerTick; frame < kFramesPerTick + 400; ++frame) expected.push_back(Captured(3, frame));
    EXPECT_EQ(FromBigEndian(kstub::UserRead(buf, 1600)), expected);
    EXPECT_EQ(WindowAccesses(false), 800); // every word read twice, the second kept
    EXPECT_EQ(fpga::Writes(fpga::kFrameCounter), (Words{0x30000000u, 0x30000000u}));
    EXPECT_EQ(f.Pos(), 0);

    // The next read starts afresh: from the counter of the last run (tick 7).
    ASSERT_EQ(f.Read(buf, 4), 4);
    EXPECT_EQ(FromBigEndian(kstub::UserRead(buf, 4)), (Words{Captured(3, 7 * kFramesPerTick)}));
}

KSTUB_TEST(Hwycap, AReadRightAfterLoadWaitsForTheRunsToStart) {
    CaptureEveryChannel();
    kstub::File f;
    Open(f, 0);
    uint32_t buf = kstub::UserAlloc(8);
    // The first run (tick 1) only takes the counter; the read starts there
    // and has its words at the next run.
    ASSERT_EQ(f.Read(buf, 8), 8);
    EXPECT_EQ(kstub::Jiffies(), 4u);
    EXPECT_EQ(FromBigEndian(kstub::UserRead(buf, 8)), (Words{Captured(0, 80), Captured(0, 81)}));
}

KSTUB_TEST(Hwycap, ReadErrors) {
    CaptureEveryChannel();
    kstub::File f;
    Open(f, 1);
    uint32_t buf = kstub::UserAlloc(4000);
    EXPECT_EQ(f.Read(buf, 6), -EINVAL);
    EXPECT_EQ(kstub::TakeLog(), "hwycap_read: Must request a multiple of 4 bytes (got 6 bytes)\n");

    // The work runs late: from the run at tick 1 (frame 80) to the one due
    // at tick 4, held up to tick 12 (frame 960), 880 frames overrun the ring.
    kstub::RunTicks(1);
    kstub::At(3, [] { kstub::Stall(9); });
    EXPECT_EQ(f.Read(buf, 4000), -ERANGE);
    EXPECT_EQ(kstub::TakeLog(), "<1>HWYCAP1 Error: buffer overrun of 368 samples \n");

    // A buffer that faults ends the read (it went unnoticed).
    kstub::UserUnmap(buf + 8, 4);
    EXPECT_EQ(f.Read(buf, 16), -EFAULT);
}

KSTUB_TEST(Hwycap, ASignalDoesNotEndARead) {
    CaptureEveryChannel();
    kstub::File f;
    Open(f, 2);
    kstub::RunTicks(1);
    uint32_t buf = kstub::UserAlloc(2000);
    kstub::At(5, [] { kstub::RaiseSignal(kstub::MainTask()); });
    ASSERT_EQ(f.Read(buf, 2000), 2000); // 500 words, the signal pending from tick 5 on
    EXPECT_EQ(kstub::Jiffies(), 10u);
    EXPECT_EQ(FromBigEndian(kstub::UserRead(buf, 8)), (Words{Captured(2, 80), Captured(2, 81)}));
}

KSTUB_TEST(Hwycap, AWriteInjectsWordsInTheProcessorsOrder) {
    kstub::File f;
    Open(f, 4);
    uint32_t buf = kstub::UserAlloc(956);
    EXPECT_EQ(f.Write(buf, 956), -EINVAL);
    EXPECT_EQ(kstub::TakeLog(),
              "hwycap_write: Must send a multiple of 4 bytes greater than 960 bytes (got 956 bytes) \n");

    kstub::RunTicks(2); // counter of the last run: 80
    Words words;
    for (uint32_t i = 0; i < 300; ++i) words.push_back(0x11000000u + i);
    fpga::ClearAccesses();
    ASSERT_EQ(f.Write(UserWords(words), 1200), 1200); // 240 words at tick 4, 60 at tick 7
    for (uint32_t i = 0; i < 300; ++i) ASSERT_EQ(fpga::OutputWord(4, (80 + i) % 512), words[i]) << i;
    EXPECT_EQ(WindowAccesses(true), 300);
    EXPECT_EQ(fpga::Writes(fpga::kFrameCounter), (Words{0xC8000000u, 0xC8000000u, 0xC0000000u, 0xC0000000u}));

    // A captured stream written back arrives with every word's bytes reversed.
    const uint8_t bigEndian[4] = {0x12, 0x34, 0x56, 0x78};
    uint32_t back = kstub::UserAlloc(960);
    for (uint32_t i = 0; i < 960; i += 4) kstub::UserWrite(back + i, bigEndian, 4);
    ASSERT_EQ(f.Write(back, 960), 960);
    EXPECT_EQ(fpga::OutputWord(4, (7 * kFramesPerTick) % 512), 0x78563412u);
}

KSTUB_TEST(Hwycap, WriteErrorsAndSignals) {
    kstub::File f;
    Open(f, 0);
    kstub::RunTicks(1);
    Words words(400, 0x55AA55AAu);
    uint32_t buf = UserWords(words);

    // A word that cannot be read ends the write (it was sent as 0 and counted).
    kstub::UserUnmap(buf + 40, 4);
    fpga::ClearAccesses();
    EXPECT_EQ(f.Write(buf, 1600), -EFAULT);
    EXPECT_EQ(WindowAccesses(true), 10);
    EXPECT_EQ(fpga::Select(), 0x80000000u); // output disabled again
    buf = UserWords(words);

    // A signal ends it with -ERESTARTSYS and leaves the output enabled.
    kstub::At(kstub::Jiffies() + 4, [] { kstub::RaiseSignal(kstub::MainTask()); });
    EXPECT_EQ(f.Write(buf, 1600), -kstub::ERESTARTSYS);
    EXPECT_EQ(fpga::Select(), 0x88000000u);

    // The slot kept its frame position (the run at tick 7, frame 560), so
    // the next write catches up from there at once; the run due at tick 10
    // comes at tick 17 (frame 1360): 800 frames overrun the writer.
    EXPECT_EQ(kstub::Jiffies(), 8u);
    kstub::At(10, [] { kstub::Stall(7); });
    EXPECT_EQ(f.Write(buf, 1600), -ERANGE);
    EXPECT_EQ(kstub::TakeLog(), "<1>HWYCAP0 Error: buffer overrun of 288 samples \n");
}

KSTUB_TEST(Hwycap, ThePlayerRepeatsItsLoopFrameAfterFrame) {
    kstub::File f;
    Open(f, 0);
    uint32_t req = kstub::UserAlloc(sizeof(HwycapPlayRequest));
    HwycapPlayRequest r = {UserWords({0xA, 0xB, 0xC}), 3, 0};
    kstub::UserWrite(req, &r, sizeof r);
    kstub::RunTicks(1); // the player's counter: 80
    ASSERT_EQ(f.Ioctl(HWYCAP_IOC_PLAY, req), 0);
    std::vector<uint8_t> back = kstub::UserRead(req, sizeof r);
    std::memcpy(&r, back.data(), sizeof r);
    EXPECT_EQ(r.result, 20u);

    fpga::ClearAccesses();
    kstub::RunTicks(6); // runs at 4 and 7: frames 80 to 559
    for (uint32_t frame = 80; frame < 560; ++frame)
        ASSERT_EQ(fpga::OutputWord(5, frame % 512), 0xAu + (frame - 80) % 3) << frame;
    EXPECT_EQ(fpga::Writes(fpga::kFrameCounter), (Words{0xD8000000u, 0xD8000000u}));
    EXPECT_EQ(WindowAccesses(true), 480);

    // Count 0 stops it: channel 5 disabled, no words after.
    r = {0, 0, 0};
    kstub::UserWrite(req, &r, sizeof r);
    ASSERT_EQ(f.Ioctl(HWYCAP_IOC_PLAY, req), 0);
    fpga::ClearAccesses();
    kstub::RunTicks(9);
    EXPECT_EQ(WindowAccesses(true), 0);
    EXPECT_EQ(fpga::Select(), 0xD0000000u);
}

struct PlayCase {
    const char *what;
    HwycapPlayRequest request; // samples 1: a readable loop
    bool readable;             // the request itself can be read
    long result;
    bool playing; // the earlier loop still plays after it
};

const PlayCase kPlayCases[] = {
    {"513 words", {1, 513, 0}, true, -EINVAL, true},
    {"no samples address", {0, 3, 0}, true, -EINVAL, false},
    {"an unreadable loop", {0x7F000000u, 3, 0}, true, -EFAULT, false},
    {"an unreadable request", {1, 3, 0}, false, -EFAULT, true},
};

TEST(Hwycap, BadPlayRequests) {
    for (const PlayCase &c : kPlayCases) {
        SCOPED_TRACE(c.what);
        kstub::RunFresh([&] {
            kstub::File f;
            Open(f, 0);
            uint32_t loop = UserWords({1, 2, 3});
            uint32_t req = kstub::UserAlloc(sizeof(HwycapPlayRequest));
            HwycapPlayRequest r = {loop, 3, 0};
            kstub::UserWrite(req, &r, sizeof r);
            ASSERT_EQ(f.Ioctl(HWYCAP_IOC_PLAY, req), 0);
            kstub::RunTicks(4);

            r = c.request;
            if (r.samples == 1) r.samples = loop;
            kstub::UserWrite(req, &r, sizeof r);
            if (!c.readable) kstub::UserUnmap(req, sizeof r);
            uint32_t selectBefore = fpga::Select();
            EXPECT_EQ(f.Ioctl(HWYCAP_IOC_PLAY, req), c.result);
            fpga::ClearAccesses();
            kstub::RunTicks(3);
            EXPECT_EQ(WindowAccesses(true) > 0, c.playing);
            EXPECT_EQ(fpga::Select(), selectBefore);
        });
    }
}

TEST(Hwycap, IoctlErrors) {
    struct Case {
        unsigned cmd;
        const char *log;
    } cases[] = {
        {0xC00C6D01u, "Invalid HWYCAP Major Num"},
        {0xC00C6C02u, "Invalid HWYCAP IOCTL request"},
        {0x00006C01u, "Inappropriate HWYCAP_DVR_IOCTL access 0x00006c01"},
        {0xC00C6C00u, "Inappropriate HWYCAP_DVR_IOCTL access 0xc00c6c00"},
    };
    kstub::RunFresh([&] {
        kstub::File f;
        Open(f, 0);
        for (const Case &c : cases) {
            EXPECT_EQ(f.Ioctl(c.cmd, kstub::UserAlloc(12)), -EINVAL) << c.log;
            EXPECT_EQ(kstub::TakeLog(), c.log);
        }
    });
}

KSTUB_TEST(Hwycap, TheModulesEndStopsTheWorkAndDisablesChannelFive) {
    ASSERT_EQ(kstub::Load("hwycap"), 0);
    // The end comes while a run is queued: the queue is flushed, and that
    // run must not arm another behind the destroyed queue.
    kstub::At(4, [] { EXPECT_EQ(kstub::Unload("hwycap"), 0); });
    kstub::RunTicks(6);
    EXPECT_EQ(kstub::TakeLog(), "<6>HWYCAP module flushing work\n");
    EXPECT_EQ(fpga::Select(), 0xD0000000u);
    EXPECT_FALSE(kstub::ChrdevRegistered(HWYCAP_MAJOR));

    ASSERT_EQ(kstub::Load("hwycap"), 0);
    ASSERT_EQ(kstub::Unload("hwycap"), 0); // a pending run is cancelled: nothing logged
    EXPECT_EQ(kstub::TakeLog(), "");
}

} // namespace
