// The FPGA's sample memory through the shared catch-up step, against the
// layer's FPGA model: channel reads, the frame counter's wrap, the ring's
// aliasing past its last word, and output words.
#include <vector>

#include "fpga_sample.h"
#include "kstub/testing.h"

namespace {

namespace fpga = kstub::fpga;

// Every channel captures a word that names the channel and the frame.
void CaptureChannelAndFrame() {
    for (unsigned ch = 0; ch < fpga::kChannels; ++ch)
        fpga::SetCapture(ch, [ch](uint64_t frame) { return (ch << 24) | static_cast<u32>(frame & 0xFFFFFF); });
}

std::vector<u32> Expected(unsigned ch, uint64_t firstFrame, u32 n) {
    std::vector<u32> v;
    for (u32 i = 0; i < n; ++i) v.push_back((ch << 24) | static_cast<u32>((firstFrame + i) & 0xFFFFFF));
    return v;
}

KSTUB_TEST(FpgaSampleMemory, ACatchUpReadsTheSelectedChannelsFramesInOrder) {
    CaptureChannelAndFrame();
    fpga::SetCounterStart(65500); // the counter wraps within the steps below
    kstub::RunTicks(1);
    u32 old = FpgaReadCounter();
    uint64_t oldFrame = fpga::Frame();
    for (int step = 0; step < 3; ++step) {
        kstub::RunTicks(3); // one work run's worth: 240 frames
        u32 now = FpgaReadCounter();
        u32 n = FpgaFramesBetween(old, now);
        ASSERT_EQ(n, 240u);
        for (unsigned ch : {0u, 5u, 7u}) {
            FpgaSelect(FPGA_SELECT_CAPTURE(ch));
            std::vector<u32> words(n);
            FpgaReadFrames(old, n, words.data(), 1);
            EXPECT_EQ(words, Expected(ch, oldFrame, n)) << "step " << step << " channel " << ch;
        }
        old = now;
        oldFrame += n;
    }
    EXPECT_LT(old, 65500u); // it did wrap
}

KSTUB_TEST(FpgaSampleMemory, OffsetsPastTheRingsEndReadItsStartAgain) {
    CaptureChannelAndFrame();
    fpga::SetCounterStart(400); // old at ring position 400 + 80 = 480
    kstub::RunTicks(1);
    u32 old = FpgaReadCounter();
    uint64_t oldFrame = fpga::Frame();
    kstub::Stall(6); // 480 frames, not yet an overrun
    u32 n = FpgaFramesBetween(old, FpgaReadCounter());
    ASSERT_EQ(n, 480u);
    EXPECT_EQ(FpgaWindowOffset(old, n - 1), 0x1000u + 4 * (480 + 479));
    EXPECT_LE(FpgaWindowOffset(old, 511), 0x1FF8u + 4);

    FpgaSelect(FPGA_SELECT_CAPTURE(6));
    std::vector<u32> pairs(2 * n);
    FpgaReadFrames(old, n, pairs.data(), 2); // every other place, as one channel of two
    std::vector<u32> expected = Expected(6, oldFrame, n), got;
    for (u32 i = 0; i < n; ++i) got.push_back(pairs[2 * i]);
    EXPECT_EQ(got, expected);

    kstub::Stall(1); // 560 frames since old: the ring was written over
    EXPECT_GE(FpgaFramesBetween(old, FpgaReadCounter()), 512u);
}

KSTUB_TEST(FpgaSampleMemory, OutputWordsLandAtTheirRingPositions) {
    kstub::RunTicks(6); // frame 480
    u32 old = FpgaReadCounter();
    kstub::RunTicks(1);
    u32 n = FpgaFramesBetween(old, FpgaReadCounter());
    ASSERT_EQ(n, 80u);
    FpgaSelect(FPGA_SELECT_OUTPUT_ON(2));
    for (u32 i = 0; i < n; ++i) TelecomFpgaWrite(FpgaWindowOffset(old, i), 0xA0000000u + i);
    FpgaSelect(FPGA_SELECT_OUTPUT_OFF(2));
    for (u32 i = 0; i < n; ++i) EXPECT_EQ(fpga::OutputWord(2, (480 + i) % 512), 0xA0000000u + i);
    EXPECT_EQ(fpga::OutputWord(3, 480), 0u);
    EXPECT_EQ(fpga::Writes(FPGA_FRAME_COUNTER), (std::vector<u32>{0xA8000000u, 0xA0000000u}));
}

} // namespace
