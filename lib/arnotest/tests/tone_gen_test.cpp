// Tone generation: the record it sends, its limits, a failing step, an
// abort at each event, and the tones' time on the board.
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

using ToneInput = QxtlArnoToneGenInputType;

// ---- tone generation ---------------------------------------------------------------

// The record: the duration in samples (8.191875 s is 65535), then each tone's
// frequency rounded and its peak code (-10 dBm0: 7194; -120: 0; the float
// below 3.17: 32767).
TEST(ToneGen, RecordAndLimits) {
    // The level limit is exclusive: this largest float under 3.17 is taken and gives the full code
    // 32767, while a case below with 3.17f itself is refused.
    const float below317 = std::nextafter(3.17f, 0.0f);
    // At 8000 samples a second, 1.0 s gives 8000, and 8.2 s would need 65600, more than the
    // record's 16 bits hold, so it is refused. A frequency of 40000 is still taken, but its code
    // stops at 32767. The last two cases put the bad value in the third tone, so checking only the
    // first would not pass.
    const struct {
        ToneInput in;
        bool taken;
        std::vector<uint8_t> record;
    } cases[] = {
        {{{{1004.4f, -10.0f}, {350.5f, below317}, {0.0f, -120.0f}, {0.0f, -120.0f}}, 1.0f},
         true,
         Le16s({8000, 1004, 7194, 351, 32767, 0, 0, 0, 0})},
        {{{{440, -10}, {0, -120}, {0, -120}, {0, -120}}, 8.191875f},
         true,
         Le16s({65535, 440, 7194, 0, 0, 0, 0, 0, 0})},
        {{{{40000, -10}, {0, -120}, {0, -120}, {0, -120}}, 0.0f},
         true,
         Le16s({0, 32767, 7194, 0, 0, 0, 0, 0, 0})},
        {{{{440, -10}, {0, -120}, {0, -120}, {0, -120}}, 8.2f}, false, {}},
        {{{{440, -10}, {0, -120}, {0, -120}, {0, -120}}, -0.1f}, false, {}},
        {{{{440, -10}, {0, -120}, {0, 3.17f}, {0, -120}}, 1.0f}, false, {}},
        {{{{440, -10}, {0, -120}, {-1.0f, -10}, {0, -120}}, 1.0f}, false, {}},
    };
    for (const auto &c : cases) {
        ArnoBench b;
        // Cleared once the bench is up, so that the call lists below hold only what the run itself
        // does.
        devstub::ClearCalls();
        ToneInput in = c.in;
        const QxtlStatusType s = b.Run(QXTL_ARNO_TID_TONE_GEN, nullptr, &in);
        if (!c.taken) {
            EXPECT_EQ(s, QXTL_STATUS_ERROR_INVALID_ARG) << c.in.duration;
            // A refusal comes before the first device call, so there is nothing to give back.
            EXPECT_TRUE(CallNames().empty());
            continue;
        }
        ASSERT_EQ(b.Drain(s), QXTL_STATUS_DONE);
        EXPECT_EQ(CallNames(), std::vector<std::string>(
                                   {"QxTestLine", "QxSetRelayState", "QxTestLine", "QxTestLine"}));
        // Asserted, because the next line indexes the first record.
        ASSERT_EQ(RecordsOf(QX_TEST_ID_TONE_GEN).size(), 1u);
        EXPECT_EQ(RecordsOf(QX_TEST_ID_TONE_GEN)[0], c.record);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

TEST(ToneGen, FailuresAndAnAbortAtEachEvent) {
    {
        ArnoBench b;
        devstub::Reply failed;
        failed.testStatus = QX_TEST_STATUS_VA_OOR;
        // The failure is queued for the tone step alone, so it strikes a line already prepared,
        // which must still be given back.
        devstub::QueueTestAnswer(QX_TEST_ID_TONE_GEN, failed);
        ToneInput in{{{440, -10}, {0, -120}, {0, -120}, {0, -120}}, 1.0f};
        EXPECT_EQ(b.Drain(b.Run(QXTL_ARNO_TID_TONE_GEN, nullptr, &in)), QXTL_STATUS_ERROR_QX_TEST);
        // The returned status only says that a device test failed; the device's own status is kept
        // in the results area.
        EXPECT_EQ(b.results_.area.errorCode, uint32_t{QX_TEST_STATUS_VA_OOR});
        EXPECT_EQ(b.ChangedSettings(), "");
    }
    // Here n is the number of events handled before the abort.
    for (unsigned n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        ArnoBench b;
        ToneInput in{{{440, -10}, {0, -120}, {0, -120}, {0, -120}}, 1.0f};
        QxtlStatusType s = b.Run(QXTL_ARNO_TID_TONE_GEN, nullptr, &in);
        for (unsigned i = 0; i < n && s == QXTL_STATUS_RUNNING; ++i) ASSERT_TRUE(b.Next(&s));
        // The test must still be running here, or the abort would meet a finished one.
        ASSERT_EQ(s, QXTL_STATUS_RUNNING);
        EXPECT_EQ(b.Drain(QxtlAbortTest(&b.ctx_)), QXTL_STATUS_ABORTED);
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

// On the board the tones play for their duration.
TEST(ToneGen, PlaysForItsDurationOnTheBoard) {
    ArnoBench b(QX_TERM_FXS_GENERIC, QX_DEV_GANT2_SERIES, devstub::Mode::Autonomous);
    ToneInput in{{{1004, -10}, {0, -120}, {0, -120}, {0, -120}}, 2.5f};
    // Taken before the start, so the time includes the steps around the tones; the upper bound
    // leaves them 0.2 s.
    const uint64_t start = devstub::NowUs();
    ASSERT_EQ(b.Drain(b.Run(QXTL_ARNO_TID_TONE_GEN, nullptr, &in)), QXTL_STATUS_DONE);
    EXPECT_GE(devstub::NowUs() - start, 2500000u);
    EXPECT_LT(devstub::NowUs() - start, 2700000u);
    EXPECT_EQ(b.ChangedSettings(), "");
}

}  // namespace
}  // namespace arnotest_tests
