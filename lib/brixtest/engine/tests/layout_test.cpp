// Record layouts: the stored and exchanged records are the same on every
// target; the caller-owned records of one test have the board's sizes on
// 32-bit targets; C and C++ callers see one layout.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "engine/test_table.h"
#include "float_bits.h"
#include "layout_c.h"
#include "linetest/brixtest.h"

namespace {

TEST(BrixLayout, StoredRecordsHaveTheirFileLayoutEverywhere) {
    EXPECT_EQ(sizeof(BrixTopology), 84u);
    EXPECT_EQ(offsetof(BrixTopology, versionID), 48u);
    EXPECT_EQ(offsetof(BrixTopology, lSplitter), 80u);
    EXPECT_EQ(sizeof(BrixCalCoeffs), 84u);
    EXPECT_EQ(offsetof(BrixCalCoeffs, imtOffset), 52u);
    EXPECT_EQ(offsetof(BrixCalCoeffs, cAB), 80u);
    EXPECT_EQ(sizeof(ExpectedEvent), 12u);
}

TEST(BrixLayout, CallerRecordsHaveTheBoardSizesOn32BitTargets) {
    if (sizeof(void *) != 4) {
        // Wider pointers: the records grow, the areas with them.
        EXPECT_GT(sizeof(BrixTestContext), 52u);
        EXPECT_GE(sizeof(BrixTestArea), 728u);
        EXPECT_GE(sizeof(BrixTestResultArea), 1028u);
        return;
    }
    EXPECT_EQ(sizeof(BrixTestContext), 52u);
    EXPECT_EQ(sizeof(BrixTestHeap), 936u);
    EXPECT_EQ(offsetof(BrixTestHeap, testArea), 196u);
    EXPECT_EQ(sizeof(BrixTestArea), 728u);
    EXPECT_EQ(sizeof(BrixTestResults), 1032u);
    EXPECT_EQ(offsetof(BrixTestResults, area), 4u);
}

TEST(BrixLayout, CAndCppCallersAgree) {
    CLayout c{};
    LayoutSeenFromC(&c);
    EXPECT_EQ(c.topology, sizeof(BrixTopology));
    EXPECT_EQ(c.calCoeffs, sizeof(BrixCalCoeffs));
    EXPECT_EQ(c.context, sizeof(BrixTestContext));
    EXPECT_EQ(c.heap, sizeof(BrixTestHeap));
    EXPECT_EQ(c.results, sizeof(BrixTestResults));
    EXPECT_EQ(c.heapArea, offsetof(BrixTestHeap, testArea));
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
    for (const auto &m : markers) EXPECT_EQ(brixtest_tests::Bits(m.value), m.bits);
}

// The table keeps the order of the complete table, its placeholders answer
// "not supported", and it ends with the end row. Once every test is in, it
// holds all 65 rows.
TEST(BrixTestTable, RowsFollowTheTableOrderAndEndWithTheEndRow) {
    using namespace brix;
    static_assert(TableFollowsOrder(), "rows out of order");
    ASSERT_LE(kBrixTestTableRows, kBrixTestCount);
    for (std::size_t i = 0; i < kBrixTestTableRows; ++i) {
        const BrixTestEntry &row = BrixTestTable[i];
        SCOPED_TRACE(row.testId);
        EXPECT_NE(row.Init, nullptr);
        EXPECT_NE(row.Handler, nullptr);
        const bool placeholder = row.testId == QXTL_TID_INWRD_CUR ||
                                 row.testId == QXTL_TID_TOVO_TEST ||
                                 row.testId == QXTL_TID_RESERVED_310;
        EXPECT_EQ(row.enabled, placeholder ? 0 : 1);
        if (placeholder) {
            EXPECT_EQ(row.allowedOnTovoTermination, 0);
            EXPECT_EQ(row.Init(nullptr), QXTL_STATUS_TEST_NOT_SUPPORTED);
            EXPECT_EQ(row.Handler(nullptr, nullptr), QXTL_STATUS_TEST_NOT_SUPPORTED);
        }
    }
    const BrixTestEntry &end = BrixTestTable[kBrixTestTableRows];
    EXPECT_EQ(end.testId, static_cast<uint32_t>(QXTL_TID_END));
    EXPECT_EQ(end.Init, nullptr);
    EXPECT_EQ(end.Handler, nullptr);
    if (kBrixTestTableRows == kBrixTestCount) {
        for (std::size_t i = 0; i < kBrixTestCount; ++i)
            EXPECT_EQ(BrixTestTable[i].testId, kBrixTestOrder[i]);
    }
}

}  // namespace
