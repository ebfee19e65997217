// The records have one layout on the board and on this machine, seen alike
// from C and C++.
#include "layout_rows.h"
#include "modidlib.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Expands the shared layout rows into tables that pair an offset or size seen by C++ with the
// expected number, then walks them beside the arrays that the C file builds from the same rows.
// The two sides are matched by index alone, so both must expand the rows in the same order.
struct Row {
    const char *name;
    size_t seenFromCpp;
    size_t expected;
};

#define OFFSET_ROW(record, field, want) {#record "." #field, offsetof(record, field), want},
#define SIZE_ROW(record, want) {"sizeof " #record, sizeof(record), want},

TEST(MidLayout, EveryFieldSitsAtItsOffsetInCAndCpp) {
    const Row offsets[] = {MID_LAYOUT_ROWS(OFFSET_ROW)};
    for (size_t i = 0; i < std::size(offsets); ++i) {
        SCOPED_TRACE(offsets[i].name);
        EXPECT_EQ(offsets[i].seenFromCpp, offsets[i].expected);
        EXPECT_EQ(kMidOffsetsSeenFromC[i], offsets[i].expected);
    }
    const Row sizes[] = {MID_SIZE_ROWS(SIZE_ROW)};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(sizes[i].name);
        EXPECT_EQ(sizes[i].seenFromCpp, sizes[i].expected);
        EXPECT_EQ(kMidSizesSeenFromC[i], sizes[i].expected);
    }
}

TEST(MidLayout, RomCodeIsStoredLeastSignificantWordFirst) {
    MidInfo info{};
    info.romCode = 0x1122334455667788ULL;
    // Reads the member through its raw bytes: 0x88, the lowest byte of the value, must come first,
    // which is true on a little-endian target.
    const auto *bytes = reinterpret_cast<const uint8_t *>(&info) + offsetof(MidInfo, romCode);
    const uint8_t want[8] = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(std::memcmp(bytes, want, 8), 0);
}

}  // namespace
