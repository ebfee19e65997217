// Field-by-field comparison of the library's records, over the rows of the
// layout table, so that padding never counts and no field is forgotten.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

#include "layout_rows.h"
#include "modidlib.h"

template <typename Record>
void ExpectSameRecord(const Record &got, const Record &want) {
#define MID_EXPECT_FIELD(record, field, offset)                                         \
    if constexpr (std::is_same_v<Record, record>) {                                     \
        EXPECT_EQ(std::memcmp(&got.field, &want.field, sizeof got.field), 0) << #field; \
    }
    MID_LAYOUT_ROWS(MID_EXPECT_FIELD)
#undef MID_EXPECT_FIELD
}
