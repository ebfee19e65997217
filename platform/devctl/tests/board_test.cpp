// The simulated board on its own: the line model's answers for lines worked
// out by hand, the registers that report the feed, the scenario and the
// state kept between program runs.
#include "board_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using boardtest::BoardTest;
using boardtest::LoopCodes;

TEST_F(BoardTest, LoopConditionsOfKnownLines) {
    // Scales of the default board: 400 V for tip-ring voltage, 200 V for
    // the batteries, 0.1 A for both currents (codes of 32768). Feed: tip at
    // -4 V, ring at -44 V (high battery -48 V) behind 68 ohms each and the
    // 10 ohm connection resistance of each lead, 25 mA limit. The currents
    // are half the difference (metallic) and half the sum (longitudinal) of
    // the currents fed into tip and ring; the device's sense paths (4.52 and
    // 6.51 Mohm to ground) draw a few microamperes of them.
    struct Case {
        const char *what;
        const char *scenario;
        int16_t rloop;
        double ilg, imt, vsab;  // amperes and volts, each within one code
        double vbl = -24, vbh = -48, vbp = 0;
    };
    const double iSense = -4.0 / 4520220, rSense = -44.0 / 6510417;
    const double iSenseRev = -44.0 / 4520220, rSenseRev = -4.0 / 6510417;
    const double iLoop = 40.0 / (2000 + 2 * 78);
    const Case cases[] = {
        {"on hook, active: open loop, 40 V", "linestate 1 2", 32767, 0.5 * (iSense + rSense),
         0.5 * (iSense - rSense), 40.0},
        {"2000 ohm loop: 40 V / 2156 ohms, 2020 ohms seen from the device",
         "linestate 1 2\nmodel 1 rtr 2000", 2020, 0.5 * (iSense + rSense),
         iLoop + 0.5 * (iSense - rSense), 40.0 - 136 * iLoop},
        {"off-hook telephone, 3 V + 600 ohms: held at the 25 mA limit",
         "linestate 1 2\nmodel 1 offhook 1", 740, 0.5 * (iSense + rSense), 0.025, 3 + 620 * 0.025},
        {"the telephone beyond a blown ring fuse: the loop open",
         "linestate 1 2\nmodel 1 offhook 1 fusering 1", 32767, 0.5 * (iSense + rSense),
         0.5 * (iSense - rSense), 40.0},
        {"reversed feed turns the voltage round", "linestate 1 3\nmodel 1 rtr 2000", 2020,
         0.5 * (iSenseRev + rSenseRev), -iLoop + 0.5 * (iSenseRev - rSenseRev),
         -(40.0 - 136 * iLoop)},
        {"100 kohm tip to ground: metallic and longitudinal halves",
         "linestate 1 2\nmodel 1 rtg 100000", 32767, 0.5 * (-4.0 / 97892 + rSense),
         0.5 * (-4.0 / 97892 - rSense), 40.0},
        {"disconnected: the foreign -10 V on tip behind 1 kohm, nothing fed",
         "linestate 1 8\nmodel 1 vdct -10 rsrct 1000", 32767, 0, 0, -10.0},
        {"other batteries", "linestate 1 2\nmodel 1 vbath -60 vbatl -30 vbatp 10", 32767,
         0.5 * (iSense - 52.0 / 6510417), 0.5 * (iSense + 52.0 / 6510417), 52.0, -30, -60, 10},
    };
    const double codeV = 400.0 / 32768, codeI = 0.1 / 32768, codeBat = 200.0 / 32768;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        devstub::Reset(devstub::Mode::Autonomous);
        ASSERT_TRUE(devstub::Open(1, l_));
        std::string err;
        ASSERT_TRUE(devstub::ApplyScenario(c.scenario, &err)) << err;
        LoopCodes g = Loop();
        EXPECT_EQ(g.rloop, c.rloop);
        EXPECT_NEAR(g.ilg * codeI, c.ilg, codeI);
        EXPECT_NEAR(g.imt * codeI, c.imt, codeI);
        EXPECT_NEAR(g.vsab * codeV, c.vsab, codeV);
        EXPECT_NEAR(g.vbl * codeBat, c.vbl, codeBat);
        EXPECT_NEAR(g.vbh * codeBat, c.vbh, codeBat);
        EXPECT_NEAR(g.vbp * codeBat, c.vbp, codeBat);
        EXPECT_EQ(g.vmeter, 0);
    }
}

TEST_F(BoardTest, RegistersReportTheFeedOfTheLineModel) {
    // Battery override message: the header repeated, then a zero word and
    // the high, low and positive battery codes.
    EXPECT_EQ(ReadWords(QX_LOWLEV_MBOX_RD, {1, 0x2900, 0x0777}, 7),
              (std::vector<uint16_t>{1, 0x2900, 0x0777, 0, uint16_t(-7864), uint16_t(-3932), 0}));
    // DC parameters: 10 V and 5 V of 150 V, 136 ohms of 3000, 25 mA of 0.07 A.
    EXPECT_EQ(ReadWords(QX_LOWLEV_MBOX_RD, {1, 0x2D00, 1}, 9),
              (std::vector<uint16_t>{1, 0x2D00, 1, 4369, 2185, 0, 2971, 0, 23406}));
    EXPECT_EQ(ReadWords(QX_LOWLEV_PAGE_RD, {0xB200}, 1), std::vector<uint16_t>{0});
    // Metering parameters: byte 21 of the answer is the 12 kHz code 2.
    std::vector<uint16_t> meter = ReadWords(QX_LOWLEV_MBOX_RD, {1, 0x3700, 1}, 11);
    EXPECT_EQ(meter[10] & 0xFF, 2);
    EXPECT_TRUE(devstub::Violations().empty());

    // In scripted mode the same registers start at zero.
    devstub::Reset(devstub::Mode::Scripted);
    ASSERT_TRUE(devstub::Open(1, l_));
    EXPECT_EQ(ReadWords(QX_LOWLEV_MBOX_RD, {1, 0x2900, 1}, 7),
              (std::vector<uint16_t>{1, 0x2900, 1, 0, 0, 0, 0}));
}

TEST_F(BoardTest, HookChangesFollowTheVirtualClock) {
    ASSERT_TRUE(devstub::ApplyScenario("hook 1 off 300\nhook 1 on 900"));
    bool off = true;
    ASSERT_EQ(QxGetLineStatus(&l_.line, QX_INPUT_HOOK, &off), 0u);
    EXPECT_FALSE(off);
    Answer(QX_EVCAT_SIGNALING, QX_LINE_EVID_HOOK_OFF);
    EXPECT_EQ(devstub::NowUs(), 300000u);
    ASSERT_EQ(QxGetLineStatus(&l_.line, QX_INPUT_RAW_HOOK, &off), 0u);
    EXPECT_TRUE(off);
    Answer(QX_EVCAT_SIGNALING, QX_LINE_EVID_HOOK_ON);
    ASSERT_EQ(QxGetLineStatus(&l_.line, QX_INPUT_HOOK, &off), 0u);
    EXPECT_FALSE(off);
}

TEST_F(BoardTest, ScenarioSetsTheBoardAndInjectsFaults) {
    std::string err;
    ASSERT_TRUE(devstub::ApplyScenario(R"(
# two Brix lines on device 4, one Gant line on device 5
line 10 0 0 4 9
line 11 0 1 4 9
line 12 0 0 5 3
linestate 11 2
fail QxSetRelayState 4 2      # the second relay call answers busy
step 0 1                      # the first prepare: line not ready
fault thermal 1               # a thermal fault before the first conclude
never option 10               # the event-mask read is never answered
)",
                                       &err))
        << err;
    ASSERT_EQ(devstub::Board().size(), 3u);
    EXPECT_EQ(devstub::Board()[2].deviceType, QX_DEV_GANT_SERIES);
    EXPECT_EQ(devstub::Settings(11).lineState, uint32_t(QX_LINE_ACTIVE));
    KWrapLineIdInfo info{};
    EXPECT_EQ(KWrapGetLineIdInfo(1, &info), 3u) << "the default board is gone";

    devstub::OpenedLine l;
    ASSERT_TRUE(devstub::Open(11, l));
    EXPECT_EQ(QxSetRelayState(&l.line, QX_RELAY_TEST), 0u);
    EXPECT_EQ(QxSetRelayState(&l.line, QX_RELAY_NORMAL), uint32_t(QX_STATUS_MAILBOX_BUSY));

    const uint8_t prepare = 1, conclude[4] = {0, 0, 0, 0};
    QxEvent ev{};
    uint8_t res[QX_MAX_RESULT_BYTES];
    ASSERT_EQ(QxTestLine(&l.line, QX_TEST_ID_PREPARE, &prepare, 5), 0u);
    ASSERT_TRUE(KWrapGetEventBlocking(0, 1000000, &ev, 1, l.devs));
    ASSERT_EQ(QxGetResults(&ev, res), 0u);
    uint32_t status;
    std::memcpy(&status, res + 4, 4);
    EXPECT_EQ(status, uint32_t(QX_TEST_STATUS_LINE_NOT_READY));
    EXPECT_FALSE(devstub::Settings(11).testPrepared);

    ASSERT_EQ(QxTestLine(&l.line, QX_TEST_ID_CONCLUDE, conclude, 6), 0u);
    ASSERT_TRUE(KWrapGetEventBlocking(0, 1000000, &ev, 1, l.devs));
    EXPECT_EQ(ev.eventCategory, uint32_t(QX_EVCAT_FAULT));
    EXPECT_EQ(ev.eventId, QX_LINE_EVID_THERM_FLT);
    EXPECT_EQ(ev.eventData & 1, 1);
    ASSERT_TRUE(KWrapGetEventBlocking(0, 1000000, &ev, 1, l.devs));
    EXPECT_EQ(ev.eventId, QX_LINE_EVID_TEST_CMP);
    ASSERT_EQ(QxClearResults(&l.dev), 0u);

    ASSERT_EQ(QxGetOption(&l.line, nullptr, QX_OPTION_ID_EVENT_MASK, 7), 0u);
    EXPECT_FALSE(KWrapGetEventBlocking(0, 1000000, &ev, 1, l.devs));
}

// The signal and delay directives act at the nth event the event wait
// delivers: the signal comes while the program waits for it, before it is
// taken; the late event misses a wait shorter than its delay.
volatile sig_atomic_t gSignalled = 0;
void NoteSignal(int signal) { gSignalled = signal; }

TEST_F(BoardTest, SignalAndDelayAtTheNthEvent) {
    std::string err;
    ASSERT_TRUE(devstub::ApplyScenario("signal 10 2\ndelay 500 3\n", &err)) << err;
    struct sigaction action, old;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = NoteSignal;
    ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
    devstub::OpenedLine l;
    ASSERT_TRUE(devstub::Open(1, l));
    const uint8_t conclude[4] = {0, 0, 0, 0};
    QxEvent ev{};
    uint8_t res[QX_MAX_RESULT_BYTES];
    const auto step = [&] { return QxTestLine(&l.line, QX_TEST_ID_CONCLUDE, conclude, 5); };

    ASSERT_EQ(step(), 0u);
    ASSERT_TRUE(KWrapGetEventBlocking(0, 1000000, &ev, 1, l.devs));
    ASSERT_EQ(QxGetResults(&ev, res), 0u);
    EXPECT_EQ(gSignalled, 0);
    ASSERT_EQ(step(), 0u);
    ASSERT_TRUE(KWrapGetEventBlocking(0, 1000000, &ev, 1, l.devs));
    ASSERT_EQ(QxGetResults(&ev, res), 0u);
    EXPECT_EQ(gSignalled, SIGUSR1) << "raised before the second event, once";
    gSignalled = 0;

    ASSERT_EQ(step(), 0u);
    EXPECT_FALSE(KWrapGetEventBlocking(0, 400000, &ev, 1, l.devs)) << "the third comes late";
    ASSERT_TRUE(KWrapGetEventBlocking(0, 200000, &ev, 1, l.devs));
    EXPECT_EQ(ev.eventId, QX_LINE_EVID_TEST_CMP);
    ASSERT_EQ(QxGetResults(&ev, res), 0u);
    EXPECT_EQ(gSignalled, 0);
    sigaction(SIGUSR1, &old, nullptr);
}

// With "pause" the signal comes as the program's nth pause begins.
TEST_F(BoardTest, SignalAtTheNthPause) {
    std::string err;
    ASSERT_TRUE(devstub::ApplyScenario("signal 10 2 pause\n", &err)) << err;
    struct sigaction action, old;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = NoteSignal;
    ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
    gSignalled = 0;
    const uint64_t start = devstub::NowUs();
    usleep(1000);
    EXPECT_EQ(gSignalled, 0);
    usleep(1000);
    EXPECT_EQ(gSignalled, SIGUSR1) << "raised as the second pause begins";
    gSignalled = 0;
    usleep(1000);
    EXPECT_EQ(gSignalled, 0) << "once";
    EXPECT_EQ(devstub::NowUs() - start, 3000u) << "the pauses pass on the board's clock";
    ASSERT_EQ(sigaction(SIGUSR1, &old, nullptr), 0);
}

std::string TempPath(const char *name) {
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/" + name + "." + std::to_string(getpid());
}

TEST_F(BoardTest, SettingsPersistBetweenProgramRuns) {
    const std::string state = TempPath("devctl-state");
    const std::string scenario = TempPath("devctl-scenario");
    std::remove(state.c_str());
    {
        std::ofstream f(scenario);
        f << "model 2 offhook 1 rloop 1000\nlinestate 2 2\n";
    }
    setenv("DEVCTL_SIM_STATE", state.c_str(), 1);
    setenv("DEVCTL_SIM_SCENARIO", scenario.c_str(), 1);

    // First run: change what a test may change and leave it so.
    devstub::Reset(devstub::Mode::Autonomous);
    devstub::OpenedLine l;
    ASSERT_TRUE(devstub::Open(2, l));
    EXPECT_EQ(devstub::Settings(2).lineState, uint32_t(QX_LINE_ACTIVE)) << "from the scenario";
    const uint16_t cal[] = {0x6083, 0x1111, 0x2222, 0x3333, 0x4444};
    const uint8_t ac[] = {0x00, 0x00, 0x00, 0x01, 0x5A};
    QxOptionLineStateType opt{1, {0, 0, 0}, QX_OPTION_BAT_HIGH};
    ASSERT_EQ(QxSetCalFlag(&l.line, true), 0u);
    ASSERT_EQ(QxLowLevelCmd16(&l.line, QX_LOWLEV_PAGE_WR, cal, 5, 0, 1), 0u);
    ASSERT_EQ(QxSetRelayState(&l.line, QX_RELAY_TEST), 0u);
    ASSERT_EQ(QxConfigLine(&l.line, ac, nullptr, nullptr), 0u);
    ASSERT_EQ(QxSetOption(&l.line, nullptr, QX_OPTION_ID_LINE_STATE, &opt), 0u);
    ASSERT_EQ(QxSetLineState(&l.line, QX_LINE_DISCONNECT), 0u);
    // The battery switch a test step sets: the boost battery in, the low
    // battery selected.
    const uint8_t batteries[8] = {QX_BATT_MODE_EN, 0, 0, 0, QX_BS_LOW, 0, 0, 0};
    ASSERT_EQ(QxTestLine(&l.line, QX_TEST_ID_SET_BATTERIES, batteries, 7), 0u);
    const devstub::LineSettings left = devstub::Settings(2);
    EXPECT_EQ(left.switchMode, uint32_t(QX_BATT_MODE_EN));
    EXPECT_EQ(left.switchBattery, uint32_t(QX_BS_LOW));

    // Next run: the board remembers, the scenario's line model still holds.
    devstub::Reset(devstub::Mode::Autonomous);
    EXPECT_EQ(devstub::Describe(left, devstub::Settings(2)), "");
    EXPECT_EQ(devstub::Settings(2).pages[0x60][3], 0x4444);
    ASSERT_TRUE(devstub::Open(2, l));
    // The telephone off hook: the hook detector sees it once the line is
    // fed again (in the disconnect state the run left it in it sees none).
    bool off = true;
    ASSERT_EQ(QxGetLineStatus(&l.line, QX_INPUT_HOOK, &off), 0u);
    EXPECT_FALSE(off);
    ASSERT_EQ(QxSetLineState(&l.line, QX_LINE_ACTIVE), 0u);
    ASSERT_EQ(QxGetLineStatus(&l.line, QX_INPUT_HOOK, &off), 0u);
    EXPECT_TRUE(off);

    // Without the state variable nothing is kept.
    unsetenv("DEVCTL_SIM_STATE");
    unsetenv("DEVCTL_SIM_SCENARIO");
    devstub::Reset(devstub::Mode::Autonomous);
    EXPECT_FALSE(devstub::Settings(2).calFlag);
    std::remove(state.c_str());
    std::remove(scenario.c_str());
}

}  // namespace
