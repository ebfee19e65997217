// The series resistance and capacitance of an admittance, and the
// admittances that give none.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "linetest/brix_records.h"
#include "series_rc.h"

namespace {

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// 1 kohm in series with 1 uF at 12.5 Hz: Z = 1000 - j 12732.4 ohm, whose
// admittance is g + jb with g = 1000 / |Z|^2, b = 12732.4 / |Z|^2; the
// branch comes back.
TEST(SeriesRc, BranchOfAnAdmittance) {
    const double xc = 1 / (2 * 3.14159265358979323846 * 12.5 * 1e-6);
    const double z2 = 1000.0 * 1000.0 + xc * xc;
    const brix::SeriesRc rc = brix::SeriesRcFromAdmittance(static_cast<float>(1000 / z2),
                                                           static_cast<float>(xc / z2), 12.5f);
    ASSERT_TRUE(rc.found);
    EXPECT_NEAR(rc.r, 1000.0, 0.01);
    EXPECT_NEAR(rc.c, 1e-6, 1e-12);
    // The precision: y and R in single, C's quotient in double.
    const float g = static_cast<float>(1000 / z2), b = static_cast<float>(xc / z2);
    const float y = g * g + b * b;
    EXPECT_EQ(Bits(rc.r), Bits(g / y));
    EXPECT_EQ(Bits(rc.c), Bits(static_cast<float>(y / (2.0 * b * 3.14159265358979323846 * 12.5))));
}

TEST(SeriesRc, NoBranchWithoutADivisor) {
    struct Case {
        const char *why;
        float g, b, freq;
    } cases[] = {
        {"no change of admittance", 0, 0, 12.5f},
        {"a conductance alone", 1e-4f, 0, 12.5f},
        {"no frequency", 1e-4f, 1e-4f, 0},
        {"an admittance whose square overflows", 1e30f, 1e30f, 12.5f},
        {"a square that underflows to 0", 1e-30f, 1e-30f, 12.5f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const brix::SeriesRc rc = brix::SeriesRcFromAdmittance(c.g, c.b, c.freq);
        EXPECT_FALSE(rc.found);
        EXPECT_EQ(Bits(rc.r), QXTL_NOT_MEASURED_BITS);
        EXPECT_EQ(Bits(rc.c), QXTL_CAP_NA_BITS);
    }
}

}  // namespace
