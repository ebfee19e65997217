// The howler: the North American alternation of tone and silence, the
// countries and an on-hook line, the step answers it takes, the profiles'
// howler inside the Init, an abort at each event and at each pause of the
// Init, and the hang-up and the 180 s limit on the board's clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "arno_bench.h"
#include "step_records.h"
#include "linetest/arnotest.h"

namespace arnotest_tests {
namespace {

using HowlerInput = QxtlArnoHowlerTestInputType;

// ---- the howler -----------------------------------------------------------------------

// The caller's loop for a run of up to 180 s of 100 ms steps.
QxtlStatusType DrainLong(ArnoBench &b, QxtlStatusType s) {
    for (int i = 0; i < 4000 && s == QXTL_STATUS_RUNNING; ++i)
        if (!b.Next(&s)) break;
    return s;
}

uint8_t Expired(const ArnoBench &b) { return b.results_.area.bytes[0]; }

// The North American record: four tones at -3 dBm0 (peak code 16105) for
// 800 samples, then 800 samples of silence, alternating while off hook.
TEST(Howler, NorthAmericanAlternatesToneAndSilence) {
    ArnoBench b;
    ASSERT_TRUE(devstub::ApplyScenario("model 9 offhook 1\n"));
    HowlerInput in{QXTL_NORTH_AMERICAN_HOWLER_TONE};
    QxtlStatusType s = b.Run(QXTL_ARNO_TID_HOWLER_TEST, nullptr, &in);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(b.Next(&s));  // prepare and four bursts
    ASSERT_EQ(s, QXTL_STATUS_RUNNING);
    ASSERT_TRUE(devstub::ApplyScenario("model 9 offhook 0\n"));
    EXPECT_EQ(b.Drain(s), QXTL_STATUS_DONE);
    EXPECT_EQ(Expired(b), 0);
    const auto tones = Le16s({800, 1400, 16105, 2060, 16105, 2450, 16105, 2600, 16105});
    const auto silence = Le16s({800, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(RecordsOf(QX_TEST_ID_TONE_GEN),
              (std::vector<std::vector<uint8_t>>{tones, silence, tones, silence, tones}));
    // The line stays in the talk state the howler set.
    EXPECT_EQ(devstub::Settings(ArnoBench::kExt).lineState, uint32_t{QX_LINE_TALK});
}

// Country 3 plays the North American howler but sets the active state;
// above 3 is refused; on hook at the start nothing is played.
TEST(Howler, CountriesAndAnOnHookLine) {
    const struct {
        uint32_t country;
        bool offHook;
        QxtlStatusType status;
        uint32_t lineState;
        size_t steps;
    } cases[] = {
        {4, true, QXTL_STATUS_ERROR_INVALID_ARG, QX_LINE_STANDBY, 0},
        {0, false, QXTL_STATUS_DONE, QX_LINE_TALK, 0},
        {1, false, QXTL_STATUS_DONE, QX_LINE_ACTIVE, 0},
        {3, true, QXTL_STATUS_DONE, QX_LINE_ACTIVE, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.country);
        ArnoBench b;
        devstub::ClearCalls();
        if (c.offHook) {
            ASSERT_TRUE(devstub::ApplyScenario("model 9 offhook 1\n"));
        }
        HowlerInput in{c.country};
        QxtlStatusType s = b.Run(QXTL_ARNO_TID_HOWLER_TEST, nullptr, &in);
        if (c.steps > 0) {
            for (int i = 0; i < 3; ++i) ASSERT_TRUE(b.Next(&s));
            ASSERT_TRUE(devstub::ApplyScenario("model 9 offhook 0\n"));
        }
        EXPECT_EQ(b.Drain(s), c.status);
        EXPECT_EQ(StepsStarted().size(), c.steps);
        EXPECT_EQ(devstub::Settings(ArnoBench::kExt).lineState, c.lineState);
        EXPECT_EQ(devstub::Settings(ArnoBench::kExt).relayState, uint32_t{QX_RELAY_NORMAL});
    }
}

// The tone step's answer: a failure ends the test, but an aborted tone is
// taken as played; the conclude's answer is taken whatever it says.
TEST(Howler, StepAnswers) {
    const struct {
        uint32_t step, status;
        QxtlStatusType ends;
    } cases[] = {
        {QX_TEST_ID_TONE_GEN, QX_TEST_STATUS_VA_OOR, QXTL_STATUS_ERROR_QX_TEST},
        {QX_TEST_ID_TONE_GEN, QX_TEST_STATUS_ABORTED, QXTL_STATUS_DONE},
        {QX_TEST_ID_CONCLUDE, QX_TEST_STATUS_VA_OOR, QXTL_STATUS_DONE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        ArnoBench b;
        ASSERT_TRUE(devstub::ApplyScenario("model 9 offhook 1\n"));
        devstub::Reply r;
        r.testStatus = c.status;
        devstub::QueueTestAnswer(c.step, r);
        HowlerInput in{0};
        QxtlStatusType s = b.Run(QXTL_ARNO_TID_HOWLER_TEST, nullptr, &in);
        for (int i = 0; i < 3 && s == QXTL_STATUS_RUNNING; ++i) ASSERT_TRUE(b.Next(&s));
        ASSERT_TRUE(devstub::ApplyScenario("model 9 offhook 0\n"));
        EXPECT_EQ(b.Drain(s), c.ends);
        // (A refused conclude leaves the device in its test mode.)
        if (c.step != QX_TEST_ID_CONCLUDE) {
            EXPECT_FALSE(devstub::Settings(ArnoBench::kExt).testPrepared);
        }
    }
}

// An abort at each event of the North American howler: the device as found
// (the line state it set given back).
TEST(Howler, NorthAmericanAbortAtEachEvent) {
    for (unsigned n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        ArnoBench b;
        ASSERT_TRUE(devstub::ApplyScenario("model 9 offhook 1\n"));
        const devstub::LineSettings found = devstub::Settings(ArnoBench::kExt);
        HowlerInput in{0};
        QxtlStatusType s = b.Run(QXTL_ARNO_TID_HOWLER_TEST, nullptr, &in);
        for (unsigned i = 0; i < n && s == QXTL_STATUS_RUNNING; ++i) ASSERT_TRUE(b.Next(&s));
        ASSERT_EQ(s, QXTL_STATUS_RUNNING);
        EXPECT_EQ(b.Drain(QxtlAbortTest(&b.ctx_)), QXTL_STATUS_ABORTED);
        EXPECT_EQ(devstub::Describe(found, devstub::Settings(ArnoBench::kExt)), "");
    }
}

// The profiles' howler: the tone and its cadence (the Australian's last
// byte 08) until the hook goes on, then the tone off; DONE from the Init.
TEST(Howler, ProfilesPlayInsideTheInit) {
    const std::vector<uint8_t> tone = {0x00, 0x02, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00,
                                       0x11, 0x8A, 0x05, 0x12, 0x16, 0x02, 0x05, 0x12};
    for (uint32_t country : {QXTL_BRITISH_HOWLER_TONE, QXTL_AUSTRALIAN_HOWLER_TONE}) {
        SCOPED_TRACE(country);
        ArnoBench b;
        ASSERT_TRUE(devstub::ApplyScenario("model 9 offhook 1\n"));
        devstub::ClearCalls();
        std::vector<uint8_t> playing, cadence;
        // The hook goes on at the third reading after the tone started.
        devstub::OnCall(
            "QxGetLineStatus",
            [&] {
                const devstub::LineSettings now = devstub::Settings(ArnoBench::kExt);
                playing = now.toneProfile;
                cadence = now.cadenceProfile;
                ASSERT_TRUE(devstub::ApplyScenario("model 9 offhook 0\n"));
            },
            4);
        HowlerInput in{country};
        const uint64_t start = devstub::NowUs();
        EXPECT_EQ(b.Run(QXTL_ARNO_TID_HOWLER_TEST, nullptr, &in), QXTL_STATUS_DONE);
        EXPECT_EQ(Expired(b), 0);
        EXPECT_EQ(playing, tone);
        EXPECT_EQ(cadence, std::vector<uint8_t>({0x00, 0x03, 0x00, 0x02, 0x00,
                                                 uint8_t(country == 1 ? 0x04 : 0x08)}));
        EXPECT_GE(devstub::NowUs() - start, 600000u);  // three pauses of 200 ms
        EXPECT_TRUE(StepsStarted().empty());
        const devstub::LineSettings now = devstub::Settings(ArnoBench::kExt);
        EXPECT_TRUE(now.toneProfile.empty());
        EXPECT_EQ(now.lineState, uint32_t{QX_LINE_ACTIVE});
    }
}

// An abort from a signal handler at a pause of the profiles' howler: the
// tone goes off and the line state is given back at once, and the Init
// stops there, ABORTED, reading the hook no more.
TEST(Howler, AnAbortAtEachPauseOfTheInit) {
    for (unsigned nth : {1u, 2u, 10u}) {
        SCOPED_TRACE(nth);
        ArnoBench b;
        ASSERT_TRUE(devstub::ApplyScenario("model 9 offhook 1\n"));
        const devstub::LineSettings found = devstub::Settings(ArnoBench::kExt);
        QxtlStatusType aborted = QXTL_STATUS_RUNNING;
        std::string left;
        devstub::OnCall(
            "usleep",
            [&] {
                aborted = QxtlAbortTest(&b.ctx_);
                left = devstub::Describe(found, devstub::Settings(ArnoBench::kExt));
            },
            nth);
        devstub::ClearCalls();
        HowlerInput in{QXTL_BRITISH_HOWLER_TONE};
        EXPECT_EQ(b.Run(QXTL_ARNO_TID_HOWLER_TEST, nullptr, &in), QXTL_STATUS_ABORTED);
        EXPECT_EQ(aborted, QXTL_STATUS_ABORTED);
        EXPECT_EQ(left, "");
        // The raw hook at the start and after each pause before the abort's.
        EXPECT_EQ(devstub::CallsOf("QxGetLineStatus").size(), nth);
        EXPECT_EQ(devstub::Describe(found, devstub::Settings(ArnoBench::kExt)), "");
    }
}

// The limit: a subscriber still off hook when 180 s of the howler have
// passed. The North American howler counts its 1800 bursts of 100 ms (the
// device's answers between them are not counted); the profiles' howler
// counts its 900 pauses of 200 ms on the clock.
TEST(Howler, TheLimitOf180Seconds) {
    for (uint32_t country : {QXTL_NORTH_AMERICAN_HOWLER_TONE, QXTL_AUSTRALIAN_HOWLER_TONE}) {
        SCOPED_TRACE(country);
        ArnoBench b;
        ASSERT_TRUE(devstub::ApplyScenario("model 9 offhook 1\n"));
        devstub::ClearCalls();
        HowlerInput in{country};
        const uint64_t start = devstub::NowUs();
        EXPECT_EQ(DrainLong(b, b.Run(QXTL_ARNO_TID_HOWLER_TEST, nullptr, &in)), QXTL_STATUS_DONE);
        EXPECT_EQ(Expired(b), 1);
        if (country == QXTL_NORTH_AMERICAN_HOWLER_TONE) {
            EXPECT_EQ(RecordsOf(QX_TEST_ID_TONE_GEN).size(), 1800u);
        } else {
            EXPECT_EQ(devstub::CallsOf("QxGetLineStatus").size(), 901u);
            EXPECT_NEAR((devstub::NowUs() - start) / 1e6, 180.0, 0.5);
        }
        EXPECT_TRUE(devstub::Settings(ArnoBench::kExt).toneProfile.empty());
    }
}

// On the board's clock: a subscriber who hangs up after 1 s ends either
// howler within the 200 ms of a poll or of a burst, the limit not reached.
TEST(Howler, AHangUpOnTheBoardsClock) {
    for (uint32_t country : {QXTL_NORTH_AMERICAN_HOWLER_TONE, QXTL_BRITISH_HOWLER_TONE}) {
        SCOPED_TRACE(country);
        ArnoBench b(QX_TERM_FXS_GENERIC, QX_DEV_GANT2_SERIES, devstub::Mode::Autonomous);
        ASSERT_TRUE(devstub::ApplyScenario("model 9 offhook 1\nhook 9 on 1000\n"));
        HowlerInput in{country};
        const uint64_t start = devstub::NowUs();
        EXPECT_EQ(DrainLong(b, b.Run(QXTL_ARNO_TID_HOWLER_TEST, nullptr, &in)), QXTL_STATUS_DONE);
        EXPECT_EQ(Expired(b), 0);
        const double seconds = (devstub::NowUs() - start) / 1e6;
        EXPECT_GE(seconds, 1.0);
        EXPECT_LE(seconds, 1.3);
        EXPECT_TRUE(devstub::Settings(ArnoBench::kExt).toneProfile.empty());
        EXPECT_FALSE(devstub::Settings(ArnoBench::kExt).testPrepared);
    }
}

}  // namespace
}  // namespace arnotest_tests
