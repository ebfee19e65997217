// A line of the simulated board opened in autonomous mode, with readers of
// its answers, for the stand-in's own tests.
#ifndef PLATFORM_DEVCTL_TESTS_BOARD_FIXTURE_H
#define PLATFORM_DEVCTL_TESTS_BOARD_FIXTURE_H

#include "devctl_stub.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace boardtest {

// The board's loop conditions as the engine decodes them: u32 words with
// signed 16-bit halves.
struct LoopCodes {
    int16_t rloop, ilg, imt, vsab, vbl, vbh, vbp, vmeter;
};

class BoardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("DEVCTL_SIM_SCENARIO");
        unsetenv("DEVCTL_SIM_STATE");
        devstub::Reset(devstub::Mode::Autonomous);
        ASSERT_TRUE(devstub::Open(1, l_));
    }
    void TearDown() override {
        EXPECT_TRUE(devstub::Violations().empty());
        unsetenv("DEVCTL_SIM_STATE");
    }

    std::vector<uint8_t> Answer(uint32_t category, uint16_t eventId) {
        QxEvent ev{};
        EXPECT_TRUE(KWrapGetEventBlocking(0, 5000000, &ev, 1, l_.devs));
        EXPECT_EQ(ev.eventCategory, category);
        EXPECT_EQ(ev.eventId, eventId);
        std::vector<uint8_t> res(QX_MAX_RESULT_BYTES);
        if (ev.hasResults) {
            EXPECT_EQ(QxGetResults(&ev, res.data()), 0u);
        }
        return res;
    }

    LoopCodes Loop() {
        EXPECT_EQ(QxGetLoopCond(&l_.line, 1), 0u);
        std::vector<uint8_t> r = Answer(QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_LOOP);
        uint32_t w[4];
        std::memcpy(w, r.data(), sizeof w);
        auto lo = [](uint32_t x) { return int16_t(x & 0xFFFF); };
        auto hi = [](uint32_t x) { return int16_t(x >> 16); };
        return {lo(w[0]), hi(w[0]), lo(w[1]), hi(w[1]), lo(w[2]), hi(w[2]), lo(w[3]), hi(w[3])};
    }

    std::vector<uint16_t> ReadWords(uint32_t type, std::vector<uint16_t> cmd, uint16_t n) {
        EXPECT_EQ(QxLowLevelCmd16(&l_.line, type, cmd.data(), uint16_t(cmd.size()), n, 2), 0u);
        std::vector<uint8_t> r = Answer(QX_EVCAT_RESPONSE, QX_LINE_EVID_LLCMD_RX_CMP);
        std::vector<uint16_t> w(n);
        for (uint16_t i = 0; i < n; ++i) {
            w[i] = uint16_t(r[2 * i] << 8 | r[2 * i + 1]);
        }
        return w;
    }

    // Runs a test step on line 1: its device test status and the result
    // data after the step and status words.
    uint32_t Step(uint32_t id, const std::vector<uint8_t> &args, std::vector<uint8_t> *data) {
        EXPECT_EQ(QxTestLine(&l_.line, id, args.data(), 9), 0u);
        std::vector<uint8_t> r = Answer(QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP);
        uint32_t step, status;
        std::memcpy(&step, r.data(), 4);
        std::memcpy(&status, r.data() + 4, 4);
        EXPECT_EQ(step, id);
        data->assign(r.begin() + 8, r.end());
        return status;
    }

    // A fresh board with the scenario applied and line 1 opened.
    void Start(const char *scenario) {
        devstub::Reset(devstub::Mode::Autonomous);
        ASSERT_TRUE(devstub::Open(1, l_));
        std::string err;
        ASSERT_TRUE(devstub::ApplyScenario(scenario, &err)) << err;
    }

    devstub::OpenedLine l_;
};

}  // namespace boardtest

#endif
