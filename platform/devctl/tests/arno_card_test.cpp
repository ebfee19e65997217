// The Arno-family card of the simulated board (extensions 9 to 12): its
// test mode, its sense gain, its loop conditions at its own scales, and
// its lines of every termination the Arno library runs on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "arno/arno_card.h"
#include "devctl_stub.h"
#include "telecom_stub.h"

namespace {

constexpr uint16_t kArno = 9, kBrix = 1;

struct LoopCodes {
    int16_t c[8];
};

LoopCodes ReadLoopConditions(devstub::OpenedLine &l) {
    EXPECT_EQ(QxGetLoopCond(&l.line, 7), 0u);
    QxEvent ev{};
    EXPECT_TRUE(KWrapGetEventBlocking(0, 1000000, &ev, 1, l.devs));
    EXPECT_EQ(ev.eventId, QX_LINE_EVID_RD_LOOP);
    uint8_t data[QX_MAX_RESULT_BYTES] = {};
    EXPECT_EQ(QxGetResults(&ev, data), 0u);
    LoopCodes codes;
    std::memcpy(codes.c, data, sizeof codes.c);
    return codes;
}

TEST(ArnoCard, TestModeAndSenseGain) {
    devstub::Reset(devstub::Mode::Scripted);
    devstub::OpenedLine arno, brix;
    ASSERT_TRUE(devstub::Open(kArno, arno));
    ASSERT_TRUE(devstub::Open(kBrix, brix));
    const devstub::LineSettings found = devstub::Settings(kArno);

    ASSERT_EQ(QxTestLine(&arno.line, QX_TEST_ID_PREPARE, nullptr, 1), 0u);
    const uint8_t gain[8] = {0, 0, 0, 0, 1, 0, 0, 0};
    ASSERT_EQ(QxTestLine(&arno.line, QX_TEST_ID_SET_SENSE_GAIN, gain, 1), 0u);
    QxEvent ev{};
    uint8_t data[QX_MAX_RESULT_BYTES];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(KWrapGetEventBlocking(0, 1000000, &ev, 1, arno.devs));
        QxGetResults(&ev, data);
    }
    EXPECT_TRUE(devstub::Settings(kArno).testPrepared);
    EXPECT_EQ(devstub::Settings(kArno).senseGain, 1u) << "the first gain lowered";
    const auto steps = devstub::CallsOf("QxTestLine");
    EXPECT_TRUE(steps[0].data.empty()) << "the prepare takes no argument record";
    EXPECT_EQ(steps[1].data, std::vector<uint8_t>(gain, gain + 8));

    // The conclude with its abort flag ends the test mode and the gain.
    const uint8_t abort[4] = {1, 0, 0, 0};
    ASSERT_EQ(QxTestLine(&arno.line, QX_TEST_ID_CONCLUDE, abort, 1), 0u);
    ASSERT_TRUE(KWrapGetEventBlocking(0, 1000000, &ev, 1, arno.devs));
    QxGetResults(&ev, data);
    EXPECT_EQ(devstub::Describe(found, devstub::Settings(kArno)), "");

    // The Brix card's prepare keeps its one-byte record.
    const uint8_t one = 1;
    ASSERT_EQ(QxTestLine(&brix.line, QX_TEST_ID_PREPARE, &one, 1), 0u);
    EXPECT_EQ(devstub::CallsOf("QxTestLine").back().data, std::vector<uint8_t>{1});
}

// An off-hook telephone on an Arno line and on a Brix line: the Arno card's
// codes, read at the Arno library's scales, give what the Brix card's give
// at its own.
TEST(ArnoCard, LoopConditionsAtItsOwnScales) {
    devstub::Reset(devstub::Mode::Scripted);
    std::string err;
    ASSERT_TRUE(
        devstub::ApplyScenario("model 9 offhook 1 rloop 400\nmodel 1 offhook 1 rloop 400\n"
                               "linestate 9 2\nlinestate 1 2\n",
                               &err))
        << err;
    devstub::OpenedLine arno, brix;
    ASSERT_TRUE(devstub::Open(kArno, arno));
    ASSERT_TRUE(devstub::Open(kBrix, brix));
    const LoopCodes a = ReadLoopConditions(arno), b = ReadLoopConditions(brix);

    const double k6 = 1.02 / (3010.0 / 300.0);  // the Arno library's k6 and k7
    const double k7 = 1.02 / (6040.0 / 600.0);
    const double rLoop = a.c[0] * 8.0 * 153.0 / (k6 * 32768.0);
    EXPECT_NEAR(rLoop, b.c[0], 0.5 + 8.0 * 153.0 / (k6 * 32768.0)) << "ohms, within a code";
    const double iMetallic = a.c[2] * k6 / 32768.0;
    EXPECT_GT(iMetallic, 0.015);
    EXPECT_NEAR(iMetallic * rLoop, a.c[3] * 153.0 / 32768.0, 0.02) << "the loop's own voltage";
    EXPECT_NEAR(a.c[1] * k7 / 32768.0, 0.0, k7 / 32768.0) << "a balanced loop";
    const double perBatteryCode = 99.2 / 32768.0;
    EXPECT_NEAR(std::min(a.c[4], a.c[5]) * perBatteryCode, -48.0, perBatteryCode);
    EXPECT_NEAR(std::max(a.c[4], a.c[5]) * perBatteryCode, -24.0, perBatteryCode);
}

TEST(ArnoCard, LinesOfEveryTerminationFromTheScenario) {
    devstub::Reset(devstub::Mode::Scripted);
    const uint32_t terms[] = {QX_TERM_FXS_GENERIC, QX_TERM_FXS_ISOLATE, QX_TERM_FXS_CO_TL,
                              QX_TERM_FXS_MOSK,    QX_TERM_FXS_RR,      QX_TERM_FXS_TO_TL,
                              QX_TERM_FXS_TL_MW};
    std::string text;
    for (unsigned i = 0; i < 7; ++i)
        text += "line " + std::to_string(9 + i) + " " + std::to_string(terms[i]) + " " +
                std::to_string(i) + " 2 6\n";
    std::string err;
    ASSERT_TRUE(devstub::ApplyScenario(text, &err)) << err;
    uint16_t ext = 9;
    for (uint32_t t : terms) {
        devstub::OpenedLine l;
        ASSERT_TRUE(devstub::Open(ext, l)) << ext;
        QxLineInfo info{};
        info.pLineCtx = &l.line;
        ASSERT_EQ(QxGetLineInfo(&info), 0u);
        EXPECT_EQ(info.termType, t) << ext;
        QxDeviceInfo dev{};
        dev.pLineCtx = &l.line;
        ASSERT_EQ(QxGetDeviceInfo(&dev), 0u);
        EXPECT_EQ(dev.deviceType, uint32_t{QX_DEV_GANT2_SERIES});
        ++ext;
    }
}

// The pattern the Arno library writes under mask 0x3838 (its table of
// patterns 0 to 7) is the pattern the card reads back; the ringing-bus bits
// beside it do not count.
TEST(ArnoCard, ReadsTheTestBusRelayPatternFromTheBoardsRegister) {
    telestub::Reset();
    const uint16_t written[8] = {0x3800, 0x3820, 0x3810, 0x3830, 0x3808, 0x3828, 0x3818, 0x3838};
    for (int pattern = 0; pattern < 8; ++pattern) {
        telestub::SetRegister(0x18, 0x4040u | written[pattern]);
        EXPECT_EQ(devsim::ArnoTestBusPattern(), pattern);
    }
    telestub::SetNodePresent(false);
    EXPECT_EQ(devsim::ArnoTestBusPattern(), -1);
    telestub::Reset();
}

}  // namespace
