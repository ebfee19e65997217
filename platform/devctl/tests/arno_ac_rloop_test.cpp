// The Arno card's AC loop step: the codes it answers, read as the Arno REN
// test reads them (the loop's impedance as the drive over the metallic
// current, less the test path's k10; 7000 ohm a ringer equivalent), give
// the line's own loads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "devctl_stub.h"

namespace {

constexpr uint16_t kArno = 9;

struct AcCodes {
    int16_t metallic, longitudinal;
};

AcCodes RunAcLoop(devstub::OpenedLine &l, double vRms) {
    const int16_t amplitude = int16_t(std::lround(vRms * std::sqrt(2.0) * 32768.0 / 153.0));
    uint8_t args[12] = {0, 0, 20, 0};
    std::memcpy(args + 4, &amplitude, 2);
    const uint16_t times[2] = {800, 400};
    std::memcpy(args + 8, times, 4);
    EXPECT_EQ(QxTestLine(&l.line, QX_TEST_ID_AC_RLOOP, args, 1), 0u);
    QxEvent ev{};
    EXPECT_TRUE(KWrapGetEventBlocking(0, 10000000, &ev, 1, l.devs));
    uint8_t data[QX_MAX_RESULT_BYTES] = {};
    EXPECT_EQ(QxGetResults(&ev, data), 0u);
    uint32_t status;
    std::memcpy(&status, data + 4, 4);
    EXPECT_EQ(status, uint32_t{QX_TEST_STATUS_SUCCESS});
    AcCodes c;
    std::memcpy(&c.metallic, data + 8, 2);
    std::memcpy(&c.longitudinal, data + 10, 2);
    return c;
}

// A ringer equivalent is 6930 ohm with 8 uF: |Z| at 20 Hz with the test
// path's 301.4 ohm in series, less those, is 6998 ohm (REN 1.0003).
TEST(ArnoAcLoop, TheCodesGiveTheLinesLoad) {
    const double k6 = 1.02 / (3010.0 / 300.0), k10 = 5022.8125 / 16.666666666666668;
    const struct {
        const char *scenario;
        double ren;
    } lines[] = {
        {"model 9 ren 1\n", 1.0},
        {"model 9 ren 5\n", 5.0},
        {"model 9 rtr 1000\n", 7.0},
        {"model 9 rtr 7000 rtg 1e6 rrg 1e6\n", 1.0},
    };
    for (const auto &l : lines) {
        SCOPED_TRACE(l.scenario);
        devstub::Reset(devstub::Mode::Autonomous);
        ASSERT_TRUE(devstub::ApplyScenario(l.scenario));
        devstub::OpenedLine line;
        ASSERT_TRUE(devstub::Open(kArno, line));
        const AcCodes c = RunAcLoop(line, 12.0);
        const double iM = c.metallic * 1.0625 / 32768.0 * k6;
        const double ren = 7000.0 / (12.0 / iM - k10);
        EXPECT_NEAR(ren, l.ren, l.ren * 0.01);
        EXPECT_LE(std::abs(c.longitudinal), 1) << "a balanced line";
    }
}

// A lead's leak to ground takes a longitudinal current.
TEST(ArnoAcLoop, AnUnbalancedLineDrawsALongitudinalCurrent) {
    devstub::Reset(devstub::Mode::Autonomous);
    ASSERT_TRUE(devstub::ApplyScenario("model 9 rtr 2000 rtg 1000\n"));
    devstub::OpenedLine line;
    ASSERT_TRUE(devstub::Open(kArno, line));
    const AcCodes c = RunAcLoop(line, 12.0);
    EXPECT_GT(c.longitudinal, 100);
}

}  // namespace
