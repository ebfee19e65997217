// The arbitrary single tone test: its threshold's limit and code, the
// reading of the device's answer worked by hand, its profiles, an abort at
// each event, and the tones of lines of the simulated board.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "arno_bench.h"
#include "linetest/arnotest.h"

namespace arnotest_tests {
namespace {

using ToneInput = QxtlArnoArbToneTestInputType;
using ToneResults = QxtlArnoArbToneTestResultsType;

// Two AC profiles: a header whose byte 3 counts the bytes after it.
uint8_t kProfTest[6] = {0, 1, 0, 2, 0xA1, 0xA2};
uint8_t kProfAfter[6] = {0, 1, 0, 2, 0xB1, 0xB2};

// The answer of ARB_1TONE: the frequency word in the high half of result
// word 2, the peak code in the low half of word 3.
devstub::Reply Tone(uint32_t status, uint16_t freq, uint16_t peak) {
    devstub::Reply r;
    r.testStatus = status;
    r.data = std::vector<uint8_t>(8, 0);
    std::memcpy(r.data->data() + 2, &freq, 2);
    std::memcpy(r.data->data() + 4, &peak, 2);
    return r;
}

class ArbToneTest : public ArnoTest {
  protected:
    ArbToneTest() { devstub::ClearCalls(); }
    QxtlStatusType Start(float threshold, uint8_t *test = nullptr, uint8_t *after = nullptr) {
        in_ = {threshold, test, after};
        return Run(QXTL_ARNO_TID_ARB_TONE, nullptr, &in_);
    }
    const ToneResults &Res() const {
        return *reinterpret_cast<const ToneResults *>(results_.area.bytes);
    }
    ToneInput in_{};
};

int16_t ThresholdCodeSent() {
    for (const auto &c : devstub::CallsOf("QxTestLine"))
        if (c.args.at(0) == QX_TEST_ID_ARB_1TONE) {
            int16_t code;
            std::memcpy(&code, c.data.data() + 4, 2);
            EXPECT_EQ(c.data[0] | c.data[1] << 8, 64000);
            EXPECT_EQ(c.data[2] | c.data[3] << 8, 1024);
            EXPECT_EQ(c.data[6], 0);
            return code;
        }
    ADD_FAILURE() << "no ARB_1TONE";
    return 0;
}

// The threshold's RMS code: 32768 x 10^((t - 3.17) / 20) / sqrt 2. The
// limit is compared in double precision: 3.17 as a float is 3.1700000763,
// above it, so refused.
TEST_F(ArbToneTest, ThresholdLimitAndCode) {
    const struct {
        float threshold;
        QxtlStatusType status;
        int16_t code;
    } cases[] = {
        {-30.0f, QXTL_STATUS_DONE, 509},   // 508.67
        {-10.0f, QXTL_STATUS_DONE, 5087},  // 5086.69
        {0.0f, QXTL_STATUS_DONE, 16086},   // 16085.51
        {std::nextafter(3.17f, 0.0f), QXTL_STATUS_DONE, 23170},
        {3.17f, QXTL_STATUS_ERROR_INVALID_ARG, 0},
        {3.2f, QXTL_STATUS_ERROR_INVALID_ARG, 0},
    };
    for (const auto &c : cases) {
        devstub::ClearCalls();
        const QxtlStatusType s = Start(c.threshold);
        if (c.status == QXTL_STATUS_ERROR_INVALID_ARG) {
            EXPECT_EQ(s, c.status) << c.threshold;
            EXPECT_TRUE(CallNames().empty()) << c.threshold;
            continue;
        }
        EXPECT_EQ(Drain(s), c.status) << c.threshold;
        EXPECT_EQ(ThresholdCodeSent(), c.code) << c.threshold;
    }
}

struct ReadingCase {
    const char *why;
    uint32_t status;
    uint16_t freq, peak;
    float hz, level;
};

// 20 log10(code / 32768) + 3.17 dBm0; the words read as unsigned.
const ReadingCase kReadings[] = {
    {"a tone", QX_TEST_STATUS_SUCCESS, 1000, 3277, 1000.0f, -16.829470f},
    {"codes above 32767 read unsigned", QX_TEST_STATUS_SUCCESS, 50000, 65535, 50000.0f, 9.1904674f},
    {"no tone found", QX_TEST_STATUS_TIMEOUT, 1000, 3277, 0.0f, -120.0f},
    // Any other status of the measurement is taken as it comes.
    {"another status is read as a tone", QX_TEST_STATUS_VA_OOR, 1000, 3277, 1000.0f, -16.829470f},
};

class ArbToneReading : public ArbToneTest, public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(ArbToneReading, Case) {
    const ReadingCase &c = GetParam();
    devstub::QueueTestAnswer(QX_TEST_ID_ARB_1TONE, Tone(c.status, c.freq, c.peak));
    ASSERT_EQ(Drain(Start(-30.0f)), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().tone.freq, c.hz);
    EXPECT_NEAR(Res().tone.level, c.level, 2e-5);
    EXPECT_EQ(StepsStarted(), std::vector<uint32_t>(
                                  {QX_TEST_ID_PREPARE, QX_TEST_ID_ARB_1TONE, QX_TEST_ID_CONCLUDE}));
    EXPECT_EQ(ChangedSettings(), "");
}

INSTANTIATE_TEST_SUITE_P(Answers, ArbToneReading, ::testing::ValuesIn(kReadings));

TEST_F(ArbToneTest, WithoutProfilesNoneIsApplied) {
    ASSERT_EQ(Drain(Start(-30.0f)), QXTL_STATUS_DONE);
    EXPECT_EQ(CallNames(), std::vector<std::string>(
                               {"QxTestLine", "QxSetRelayState", "QxTestLine", "QxTestLine"}));
}

TEST_F(ArbToneTest, AppliesTheMeasurementsProfileThenTheOneForAfterwards) {
    ASSERT_EQ(Drain(Start(-30.0f, kProfTest, kProfAfter)), QXTL_STATUS_DONE);
    EXPECT_EQ(CallNames(),
              std::vector<std::string>({"QxTestLine", "QxSetRelayState", "QxConfigLine",
                                        "QxTestLine", "QxTestLine", "QxConfigLine"}));
    EXPECT_EQ(devstub::Settings(ArnoBench::kExt).acProfile,
              std::vector<uint8_t>(kProfAfter, kProfAfter + 6));
}

TEST_F(ArbToneTest, AFailingProfileForAfterwardsIsReportedOnceConcluded) {
    devstub::FailCall("QxConfigLine", QX_STATUS_ERR_VERIFY, 2);
    EXPECT_EQ(Drain(Start(-30.0f, kProfTest, kProfAfter)), QXTL_STATUS_ERROR_QX_GENERAL);
    EXPECT_EQ(results_.area.errorCode, uint32_t{QX_STATUS_ERR_VERIFY});
    EXPECT_EQ(StepsStarted(), std::vector<uint32_t>(
                                  {QX_TEST_ID_PREPARE, QX_TEST_ID_ARB_1TONE, QX_TEST_ID_CONCLUDE}));
    EXPECT_FALSE(devstub::Settings(ArnoBench::kExt).testPrepared);
}

TEST_F(ArbToneTest, AFailingMeasurementProfileEndsTheTestAndGivesTheDeviceBack) {
    devstub::FailCall("QxConfigLine", QX_STATUS_ERR_VERIFY, 1);
    EXPECT_EQ(Drain(Start(-30.0f, kProfTest, kProfAfter)), QXTL_STATUS_ERROR_QX_GENERAL);
    EXPECT_EQ(results_.area.errorCode, uint32_t{QX_STATUS_ERR_VERIFY});
    EXPECT_EQ(ChangedSettings(), "");
}

TEST_F(ArbToneTest, AFailedPrepareIsADeviceError) {
    devstub::Reply failed;
    failed.testStatus = QX_TEST_STATUS_VA_OOR;
    devstub::QueueTestAnswer(QX_TEST_ID_PREPARE, failed);
    EXPECT_EQ(Drain(Start(-30.0f)), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.errorCode, uint32_t{QX_TEST_STATUS_VA_OOR});
}

// An abort at each event: without profiles the device is left as found;
// with them, once the measurement's profile is in, the release applies the
// one for afterwards.
TEST_F(ArbToneTest, AnAbortAtEachEvent) {
    for (bool profiles : {false, true}) {
        for (unsigned n = 0; n < 3; ++n) {
            SCOPED_TRACE(std::to_string(n) + (profiles ? " with profiles" : ""));
            ArnoBench b;
            ToneInput in{-30.0f, profiles ? kProfTest : nullptr, profiles ? kProfAfter : nullptr};
            QxtlStatusType s = b.Run(QXTL_ARNO_TID_ARB_TONE, nullptr, &in);
            for (unsigned i = 0; i < n && s == QXTL_STATUS_RUNNING; ++i) ASSERT_TRUE(b.Next(&s));
            ASSERT_EQ(s, QXTL_STATUS_RUNNING);
            EXPECT_EQ(b.Drain(QxtlAbortTest(&b.ctx_)), QXTL_STATUS_ABORTED);
            devstub::LineSettings now = devstub::Settings(ArnoBench::kExt);
            if (profiles && n >= 1) {
                EXPECT_EQ(now.acProfile, std::vector<uint8_t>(kProfAfter, kProfAfter + 6));
                now.acProfile = b.found_.acProfile;
            }
            EXPECT_EQ(devstub::Describe(b.found_, now), "");
        }
    }
}

// ---- on the simulated board ------------------------------------------------------

class ArbToneOnBoard : public ::testing::Test, public ArnoBench {
  public:
    ArbToneOnBoard()
        : ArnoBench(QX_TERM_FXS_GENERIC, QX_DEV_GANT2_SERIES, devstub::Mode::Autonomous) {}
    using ArnoBench::Run;
};

// The tone between the leads, 0 dBm0 at 0.7746 V RMS: its level within
// 0.01 dB (a code of the peak is 0.003 dB at -20 dBm0; the sense paths'
// load on a 100 ohm source 0.0003 dB) and its frequency to the hertz.
TEST_F(ArbToneOnBoard, ReadsTheLinesTone) {
    const struct {
        const char *scenario;
        float threshold;
        double hz, volts;  // 0 V: no tone found
    } lines[] = {
        {"model 9 vacr 0.7746 acfreq 1004", -30.0f, 1004, 0.7746},
        {"model 9 vact 0.1 acfreq 2600", -30.0f, 2600, 0.1},
        {"model 9 vact 0.3 vacr 0.1 acfreq 50", -30.0f, 50, 0.2},
        // -17.8 dBm0 is below a -10 dBm0 threshold.
        {"model 9 vact 0.1 acfreq 2600", -10.0f, 0, 0},
        {"model 9 rtr 600", -30.0f, 0, 0},
    };
    for (const auto &l : lines) {
        SCOPED_TRACE(l.scenario);
        ArnoBench b(QX_TERM_FXS_GENERIC, QX_DEV_GANT2_SERIES, devstub::Mode::Autonomous);
        ASSERT_TRUE(devstub::ApplyScenario(std::string(l.scenario) + "\n"));
        ToneInput in{l.threshold, nullptr, nullptr};
        ASSERT_EQ(b.Drain(b.Run(QXTL_ARNO_TID_ARB_TONE, nullptr, &in)), QXTL_STATUS_DONE);
        const auto &r = *reinterpret_cast<const ToneResults *>(b.results_.area.bytes);
        if (l.volts == 0) {
            EXPECT_EQ(r.tone.freq, 0.0f);
            EXPECT_EQ(r.tone.level, -120.0f);
        } else {
            EXPECT_EQ(r.tone.freq, l.hz);
            EXPECT_NEAR(r.tone.level, 20.0 * std::log10(l.volts / 0.7746), 0.01);
        }
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

}  // namespace
}  // namespace arnotest_tests
