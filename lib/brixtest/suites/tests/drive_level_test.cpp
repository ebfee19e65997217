// The drive levels from the register snapshot, worked out by hand in the
// precision each expression keeps.
#include "drive_level.h"

#include <gtest/gtest.h>

#include "float_bits.h"

namespace {

using brixtest_tests::Bits;

// High battery -119.02 V (word 1), positive battery 18.31 V (word 3), DC
// parameter word 2 (word 6) and the adjustment (word 10) on a 300 V scale.
BrixTestHeap Snapshot() {
    BrixTestHeap heap{};
    heap.vScaleBat = 300.0f;
    heap.regSnapshot[1] = static_cast<uint16_t>(-13000);
    heap.regSnapshot[3] = 2000;
    heap.regSnapshot[6] = static_cast<uint16_t>(-1200);
    heap.regSnapshot[10] = 150;
    return heap;
}

TEST(DriveLevel, MidsOfTheSnapshotWords) {
    const BrixTestHeap heap = Snapshot();
    // (-600 + (-12850) 200 / 300) = -9166.667 -> single, x 150 / 32768.
    EXPECT_EQ(Bits(brix::SnapshotMid(&heap)), 0xc227d8c0u);  // -41.96167 V
    // (-10850 200 / 300) = -7233.333 -> single, x 150 / 32768.
    EXPECT_EQ(Bits(brix::SnapshotBoostedMid(&heap)), 0xc2047240u);  // -33.11157 V
}

TEST(DriveLevel, LevelsKeepTheHeadroomAndTheMargin) {
    const BrixTestHeap heap = Snapshot();
    // -(3 + 0.05 x 119.01855) + 41.96167 = 33.010742; the margin in double.
    EXPECT_EQ(Bits(brix::LevelBelowHighBattery(&heap, brix::LevelMargin::kNone)), 0x42040b00u);
    EXPECT_EQ(Bits(brix::LevelBelowHighBattery(&heap, brix::LevelMargin::k20mV)), 0x4203f685u);
    // The larger of 18.31 V and 119.02 V sets the headroom:
    // (18.310547 - 10.950928) + 33.111572 - 0.02 = 40.45119.
    EXPECT_EQ(Bits(brix::LevelBesideBoostedBattery(&heap)), 0x4221ce05u);
}

TEST(DriveLevel, AFreshSnapshotOfZerosGivesTheBareHeadroom) {
    BrixTestHeap heap{};
    heap.vScaleBat = 300.0f;
    EXPECT_EQ(brix::LevelBelowHighBattery(&heap, brix::LevelMargin::kNone), -3.0f);
    EXPECT_EQ(brix::LevelBesideBoostedBattery(&heap), static_cast<float>(-5.0 - 0.02));
}

}  // namespace
