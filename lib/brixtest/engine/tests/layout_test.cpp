// Record layouts: the stored and exchanged records are the same on every
// target; the caller-owned records of one test have the board's sizes on
// 32-bit targets; C and C++ callers see one layout.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "float_bits.h"
#include "layout_c.h"
#include "linetest/brixtest.h"
#include "table.h"

namespace {

// No check here depends on the pointer width, so 32-bit and 64-bit builds must give the same
// figures; a pointer member in one of these records would make them differ.
TEST(BrixLayout, StoredRecordsHaveTheirFileLayoutEverywhere) {
    EXPECT_EQ(sizeof(BrixTopology), 84u);
    EXPECT_EQ(offsetof(BrixTopology, versionID), 48u);
    // Offset 80 in a record of 84 bytes leaves four bytes up to the end, so a field added behind
    // this one shows up in the size check above.
    EXPECT_EQ(offsetof(BrixTopology, lSplitter), 80u);
    EXPECT_EQ(sizeof(BrixCalCoeffs), 84u);
    EXPECT_EQ(offsetof(BrixCalCoeffs, imtOffset), 52u);
    EXPECT_EQ(offsetof(BrixCalCoeffs, cAB), 80u);
    EXPECT_EQ(sizeof(ExpectedEvent), 12u);
}

TEST(BrixLayout, CallerRecordsHaveTheBoardSizesOn32BitTargets) {
    // The exact figures are checked with 4-byte pointers alone. A wider host checks lower bounds
    // and returns, so a pass there says nothing about the 32-bit sizes.
    if (sizeof(void *) != 4) {
        // Wider pointers: the records grow, the areas with them.
        EXPECT_GT(sizeof(BrixTestContext), 52u);
        EXPECT_GE(sizeof(BrixTestArea), 728u);
        EXPECT_GE(sizeof(BrixTestResultArea), 1028u);
        return;
    }
    EXPECT_EQ(sizeof(BrixTestContext), 52u);
    EXPECT_EQ(sizeof(BrixTestHeap), 936u);
    // The area starts at 196 and takes 728 bytes, which ends it at 924 and leaves 12 of the 936
    // bytes behind it.
    EXPECT_EQ(offsetof(BrixTestHeap, testArea), 196u);
    EXPECT_EQ(sizeof(BrixTestArea), 728u);
    EXPECT_EQ(sizeof(BrixTestResults), 1032u);
    EXPECT_EQ(offsetof(BrixTestResults, area), 4u);
}

TEST(BrixLayout, CAndCppCallersAgree) {
    // Zeroed first, so a size that LayoutSeenFromC left unset stays 0 and cannot match a sizeof,
    // which is at least 1.
    CLayout c{};
    LayoutSeenFromC(&c);
    EXPECT_EQ(c.topology, sizeof(BrixTopology));
    EXPECT_EQ(c.calCoeffs, sizeof(BrixCalCoeffs));
    EXPECT_EQ(c.context, sizeof(BrixTestContext));
    EXPECT_EQ(c.heap, sizeof(BrixTestHeap));
    EXPECT_EQ(c.results, sizeof(BrixTestResults));
    EXPECT_EQ(c.heapArea, offsetof(BrixTestHeap, testArea));
    // This offset has no fixed figure in the tests above; the agreement of the two languages is
    // what is checked.
    EXPECT_EQ(c.heapRunningTestId, offsetof(BrixTestHeap, runningTestId));
    EXPECT_EQ(c.resultsArea, offsetof(BrixTestResults, area));
    EXPECT_EQ(c.eventArg, sizeof(TestEventArg));
}

TEST(BrixLayout, FloatMarkersHaveTheirBitPatterns) {
    const struct {
        float value;
        uint32_t bits;
    } markers[] = {
        {QXTL_OPEN_CIRCUIT, QXTL_OPEN_CIRCUIT_BITS},
        {QXTL_HARD_FAULT, QXTL_HARD_FAULT_BITS},
        {QXTL_IMPEDANCE_NOT_MEASURED, QXTL_NOT_MEASURED_BITS},
        {QXTL_VOLTAGE_NOT_MEASURED, QXTL_NOT_MEASURED_BITS},
        {QXTL_CURRENT_NOT_MEASURED, QXTL_NOT_MEASURED_BITS},
        {QXTL_CAP_NA, QXTL_CAP_NA_BITS},
    };
    // Bits are compared rather than values, because float equality takes 0.0 and -0.0 as equal and
    // never matches a NaN.
    for (const auto &m : markers) EXPECT_EQ(brixtest_tests::Bits(m.value), m.bits);
}

// The table holds the 65 rows of the complete table in its order, then
// the end row; only the three placeholders are disabled, and they answer
// "not supported".
TEST(BrixTestTable, EveryRowInTheTablesOrderThenTheEndRow) {
    using namespace brix;
    // Position counts here, not the ID: 214 stands between 2 and 3, and 300 follows 18. Moving a
    // row in the table means moving it here too.
    const struct {
        uint32_t testId;
        uint8_t allowedOnTovo;
    } rows[] = {
        {0, 1},    {1, 1},   {2, 1},   {214, 1}, {3, 1},   {4, 1},   {5, 1},   {6, 1},   {7, 1},
        {8, 0},    {9, 0},   {10, 1},  {11, 1},  {12, 0},  {13, 1},  {14, 0},  {15, 1},  {16, 0},
        {17, 0},   {18, 1},  {300, 1}, {100, 1}, {101, 1}, {102, 1}, {301, 1}, {103, 1}, {104, 1},
        {105, 0},  {106, 1}, {107, 0}, {108, 0}, {109, 0}, {110, 0}, {111, 1}, {200, 1}, {215, 1},
        {201, 0},  {202, 1}, {203, 1}, {204, 1}, {205, 1}, {206, 0}, {207, 0}, {208, 1}, {209, 1},
        {210, 1},  {211, 1}, {212, 1}, {213, 1}, {302, 1}, {303, 1}, {304, 1}, {216, 1}, {305, 1},
        {306, 1},  {217, 1}, {218, 1}, {307, 1}, {308, 1}, {219, 1}, {220, 1}, {309, 0}, {1001, 1},
        {1000, 1}, {310, 0},
    };
    // The loop indexes both arrays with one counter, so unequal lengths would read past this list
    // or leave its tail unchecked.
    static_assert(sizeof rows / sizeof rows[0] == kBrixTestRows, "the complete table");
    for (std::size_t i = 0; i < kBrixTestRows; ++i) {
        const BrixTestEntry &row = BrixTestTable[i];
        SCOPED_TRACE(rows[i].testId);
        EXPECT_EQ(row.testId, rows[i].testId);
        EXPECT_EQ(row.allowedOnTovoTermination, rows[i].allowedOnTovo);
        EXPECT_NE(row.Init, nullptr);
        EXPECT_NE(row.Handler, nullptr);
        const bool placeholder = row.testId == QXTL_TID_INWRD_CUR ||
                                 row.testId == QXTL_TID_TOVO_TEST ||
                                 row.testId == QXTL_TID_RESERVED_310;
        EXPECT_EQ(row.enabled, placeholder ? 0 : 1);
        if (placeholder) {
            // Null arguments are passed to the placeholders alone, which have to answer without
            // using them; the other rows' functions are only checked for presence.
            EXPECT_EQ(row.Init(nullptr), QXTL_STATUS_TEST_NOT_SUPPORTED);
            EXPECT_EQ(row.Handler(nullptr, nullptr), QXTL_STATUS_TEST_NOT_SUPPORTED);
        }
    }
    // One past the counted rows, so the array must hold kBrixTestRows + 1 entries.
    const BrixTestEntry &end = BrixTestTable[kBrixTestRows];
    EXPECT_EQ(end.testId, static_cast<uint32_t>(QXTL_TID_END));
    EXPECT_EQ(end.Init, nullptr);
    EXPECT_EQ(end.Handler, nullptr);
}

}  // namespace
