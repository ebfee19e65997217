// The noise, signal-to-noise and trans-hybrid loss tests: their inputs'
// limits and the records they send, their readings worked by hand, their
// profiles, failures, an abort at each event, and the voice path of lines
// of the simulated board.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "arno_bench.h"
#include "step_records.h"
#include "linetest/arnotest.h"

namespace arnotest_tests {
namespace {

uint8_t kProfTest[6] = {0, 1, 0, 2, 0xA1, 0xA2};
uint8_t kProfAfter[6] = {0, 1, 0, 2, 0xB1, 0xB2};

// One of the three tests: its ID, its step, and its input record built
// from a level (and, for the trans-hybrid loss, a frequency).
struct LevelTest {
    const char *name;
    uint32_t id;
    uint32_t step;
};
const LevelTest kNoise{"noise", QXTL_ARNO_TID_NOISE, QX_TEST_ID_NOISE};
const LevelTest kSnr{"snr", QXTL_ARNO_TID_SNR_QNTZ_DIST, QX_TEST_ID_SNR_QDIST};
const LevelTest kThl{"thl", QXTL_ARNO_TID_TRANS_HYBRID_LOSS, QX_TEST_ID_HYBRID_LOSS};
const LevelTest kAll[] = {kNoise, kSnr, kThl};

// The caller's input record of any of the three.
union LevelInput {
    QxtlArnoNoiseTestInputType noise;
    QxtlArnoSnrQntzDistInputType snr;
    QxtlArnoTransHybridLossTestInputType thl;
};

LevelInput Input(const LevelTest &t, float level, uint8_t *test = nullptr,
                 uint8_t *after = nullptr, float freq = 1004.0f, uint32_t filter = 2) {
    LevelInput in;
    std::memset(&in, 0, sizeof in);
    if (t.id == QXTL_ARNO_TID_NOISE) in.noise = {level, filter, test, after};
    if (t.id == QXTL_ARNO_TID_SNR_QNTZ_DIST) in.snr = {level, test, after};
    if (t.id == QXTL_ARNO_TID_TRANS_HYBRID_LOSS) in.thl = {freq, level, test, after};
    return in;
}

// The record of the test's measuring step, as the device got it.
std::vector<uint8_t> StepRecord(uint32_t step) {
    const auto records = RecordsOf(step);
    if (records.empty()) ADD_FAILURE() << "step " << step << " not started";
    return records.empty() ? std::vector<uint8_t>{} : records[0];
}

int Le16(const std::vector<uint8_t> &d, size_t at) {
    return int16_t(uint16_t(d.at(at) | d.at(at + 1) << 8));
}

// The answer of a measuring step: result word 2's low and high halves.
devstub::Reply Codes(uint16_t low, uint16_t high = 0, uint32_t status = QX_TEST_STATUS_SUCCESS) {
    devstub::Reply r;
    r.testStatus = status;
    r.data = std::vector<uint8_t>(8, 0);
    std::memcpy(r.data->data(), &low, 2);
    std::memcpy(r.data->data() + 2, &high, 2);
    return r;
}

class VoiceLevelTest : public ArnoTest {
  protected:
    VoiceLevelTest() { devstub::ClearCalls(); }
    QxtlStatusType Start(const LevelTest &t, const LevelInput &in) {
        in_ = in;
        return Run(t.id, nullptr, &in_);
    }
    float Word(unsigned i) const {
        float f;
        std::memcpy(&f, results_.area.bytes + 4 * i, 4);
        return f;
    }
    LevelInput in_{};
};

// The level limit: the float nearest 3.17 lies above the double 3.17 and is
// refused, the next float below is taken. The tone's peak code is
// 32768 x 10^((level - 3.17) / 20), rounded (-10 dBm0: 7193.66; -6: 11401.18).
TEST_F(VoiceLevelTest, LevelLimitAndTheToneCodeSent) {
    const struct {
        float level;
        bool taken;
        int code;
    } levels[] = {
        {-10.0f, true, 7194},
        {-6.0f, true, 11401},
        {std::nextafter(3.17f, 0.0f), true, 32767},
        {3.17f, false, 0},
        {3.2f, false, 0},
    };
    // Where each test's record carries the code, and its measuring time.
    const struct {
        LevelTest t;
        size_t codeAt;
    } where[] = {{kNoise, 8}, {kSnr, 2}, {kThl, 4}};
    for (const auto &w : where)
        for (const auto &l : levels) {
            SCOPED_TRACE(std::string(w.t.name) + " " + std::to_string(l.level));
            ArnoBench b;
            devstub::ClearCalls();
            LevelInput in = Input(w.t, l.level);
            const QxtlStatusType s = b.Run(w.t.id, nullptr, &in);
            if (!l.taken) {
                EXPECT_EQ(s, QXTL_STATUS_ERROR_INVALID_ARG);
                EXPECT_TRUE(CallNames().empty());
                continue;
            }
            ASSERT_EQ(b.Drain(s), QXTL_STATUS_DONE);
            const std::vector<uint8_t> rec = StepRecord(w.t.step);
            EXPECT_EQ(Le16(rec, w.codeAt), l.code);
            EXPECT_EQ(uint16_t(Le16(rec, 0)), 8000);
            EXPECT_EQ(rec.at(w.codeAt + 2), 0);  // the flag byte
        }
}

// The noise filter goes into the record's word at 4; the trans-hybrid
// loss's frequency into the word at 2, truncated. Both are checked.
TEST_F(VoiceLevelTest, FilterAndFrequencyLimits) {
    const struct {
        LevelTest t;
        uint32_t filter;
        float freq;
        bool taken;
        uint32_t sent;  // the filter or the frequency in the record
    } cases[] = {
        {kNoise, 0, 0, true, 0},         {kNoise, 6, 0, true, 6},
        {kNoise, 7, 0, false, 0},        {kThl, 0, 0.0f, true, 0},
        {kThl, 0, 1004.9f, true, 1004},  {kThl, 0, 4000.0f, true, 4000},
        {kThl, 0, 4000.5f, false, 0},    {kThl, 0, -1.0f, false, 0},
        {kThl, 0, std::nanf(""), false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.t.name) + " " + std::to_string(c.filter) + " " +
                     std::to_string(c.freq));
        ArnoBench b;
        LevelInput in = Input(c.t, -10.0f, nullptr, nullptr, c.freq, c.filter);
        const QxtlStatusType s = b.Run(c.t.id, nullptr, &in);
        if (!c.taken) {
            EXPECT_EQ(s, QXTL_STATUS_ERROR_INVALID_ARG);
            continue;
        }
        ASSERT_EQ(b.Drain(s), QXTL_STATUS_DONE);
        const std::vector<uint8_t> rec = StepRecord(c.t.step);
        if (c.t.id == QXTL_ARNO_TID_NOISE) {
            uint32_t f;
            std::memcpy(&f, rec.data() + 4, 4);
            EXPECT_EQ(f, c.sent);
            EXPECT_EQ(rec.at(2) | rec.at(3), 0);
        } else {
            EXPECT_EQ(uint16_t(Le16(rec, 2)), c.sent);
        }
    }
}

// The readings, 20 log10(code x sqrt 2 / 32768) + 3.17 dBm0 for an RMS
// code read unsigned: 100 reads -44.1287, 16086 reads 0.00026, 65535 (a
// word of -1) +12.2008. The SNR is the signal's level less the noise's; the
// loss the tone's level less the echo's.
TEST_F(VoiceLevelTest, ReadingsWorkedByHand) {
    const struct {
        LevelTest t;
        uint16_t low, high;
        float level;
        float first, second;  // results words 0 and 1 (the second only for thl)
    } cases[] = {
        {kNoise, 100, 0, -10.0f, -44.128700f, 0},
        {kNoise, 65535, 0, -10.0f, 12.200768f, 0},
        {kNoise, 0, 0, -10.0f, -120.0f, 0},
        {kSnr, 100, 16086, -10.0f, 44.128963f, 0},
        {kSnr, 0, 16086, -10.0f, 120.000262f, 0},
        {kThl, 1000, 0, -10.0f, -24.128698f, 14.128698f},
        {kThl, 3000, 0, -3.0f, -14.586274f, 11.586274f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.t.name) + " " + std::to_string(c.low));
        ArnoBench b;
        devstub::QueueTestAnswer(c.t.step, Codes(c.low, c.high));
        LevelInput in = Input(c.t, c.level);
        ASSERT_EQ(b.Drain(b.Run(c.t.id, nullptr, &in)), QXTL_STATUS_DONE);
        float r[2];
        std::memcpy(r, b.results_.area.bytes, sizeof r);
        EXPECT_NEAR(r[0], c.first, 2e-5);
        if (c.t.id == QXTL_ARNO_TID_TRANS_HYBRID_LOSS) {
            EXPECT_NEAR(r[1], c.second, 2e-5);
        }
        EXPECT_EQ(StepsStarted(), std::vector<uint32_t>({QX_TEST_ID_PREPARE, c.t.step,
                                                         QX_TEST_ID_CONCLUDE}));
        EXPECT_EQ(b.ChangedSettings(), "");
    }
}

// The calls in order, with both profiles: the relays normal and the test's
// profile after the prepare, the profile for afterwards once concluded.
TEST_F(VoiceLevelTest, ProfilesAroundTheMeasurement) {
    for (const LevelTest &t : kAll) {
        SCOPED_TRACE(t.name);
        ArnoBench b;
        devstub::ClearCalls();
        LevelInput in = Input(t, -10.0f, kProfTest, kProfAfter);
        ASSERT_EQ(b.Drain(b.Run(t.id, nullptr, &in)), QXTL_STATUS_DONE);
        EXPECT_EQ(CallNames(),
                  std::vector<std::string>({"QxTestLine", "QxSetRelayState", "QxConfigLine",
                                            "QxTestLine", "QxTestLine", "QxConfigLine"}));
        EXPECT_EQ(devstub::Settings(ArnoBench::kExt).acProfile,
                  std::vector<uint8_t>(kProfAfter, kProfAfter + 6));
    }
}

// A failing step, a failing profile (for the test, then for afterwards),
// and the completion of a step other than the one started.
TEST_F(VoiceLevelTest, Failures) {
    for (const LevelTest &t : kAll) {
        SCOPED_TRACE(t.name);
        {
            ArnoBench b;
            devstub::QueueTestAnswer(t.step, Codes(100, 100, QX_TEST_STATUS_VA_OOR));
            LevelInput in = Input(t, -10.0f, kProfTest, kProfAfter);
            EXPECT_EQ(b.Drain(b.Run(t.id, nullptr, &in)), QXTL_STATUS_ERROR_QX_TEST);
            EXPECT_EQ(b.results_.area.errorCode, uint32_t{QX_TEST_STATUS_VA_OOR});
            devstub::LineSettings now = devstub::Settings(ArnoBench::kExt);
            EXPECT_EQ(now.acProfile, std::vector<uint8_t>(kProfAfter, kProfAfter + 6));
            now.acProfile = b.found_.acProfile;
            EXPECT_EQ(devstub::Describe(b.found_, now), "");
        }
        for (unsigned nth : {1u, 2u}) {
            ArnoBench b;
            devstub::FailCall("QxConfigLine", QX_STATUS_ERR_VERIFY, nth);
            LevelInput in = Input(t, -10.0f, kProfTest, kProfAfter);
            EXPECT_EQ(b.Drain(b.Run(t.id, nullptr, &in)), QXTL_STATUS_ERROR_QX_GENERAL) << nth;
            EXPECT_EQ(b.results_.area.errorCode, uint32_t{QX_STATUS_ERR_VERIFY});
            EXPECT_FALSE(devstub::Settings(ArnoBench::kExt).testPrepared);
        }
        {
            ArnoBench b;
            LevelInput in = Input(t, -10.0f);
            ASSERT_EQ(b.Run(t.id, nullptr, &in), QXTL_STATUS_RUNNING);
            EXPECT_EQ(b.Drain(b.Complete(QX_TEST_ID_DIALTONE)), QXTL_STATUS_ERROR_UNEXPECTED_EVENT);
            EXPECT_EQ(b.ChangedSettings(), "");
        }
    }
}

// An abort at each event: the device as found, but for the profile for
// afterwards once the test's own was in.
TEST_F(VoiceLevelTest, AnAbortAtEachEvent) {
    for (const LevelTest &t : kAll)
        for (bool profiles : {false, true})
            for (unsigned n = 0; n < 3; ++n) {
                SCOPED_TRACE(std::string(t.name) + " " + std::to_string(n) +
                             (profiles ? " with profiles" : ""));
                ArnoBench b;
                LevelInput in = Input(t, -10.0f, profiles ? kProfTest : nullptr,
                                      profiles ? kProfAfter : nullptr);
                QxtlStatusType s = b.Run(t.id, nullptr, &in);
                for (unsigned i = 0; i < n && s == QXTL_STATUS_RUNNING; ++i)
                    ASSERT_TRUE(b.Next(&s));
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

// ---- on the simulated board ----------------------------------------------------

struct BoardRun {
    QxtlStatusType status;
    float first, second;
};

BoardRun OnBoard(const std::string &scenario, const LevelTest &t, const LevelInput &input,
                 uint32_t term = QX_TERM_FXS_GENERIC) {
    ArnoBench b(term, QX_DEV_GANT2_SERIES, devstub::Mode::Autonomous);
    EXPECT_TRUE(devstub::ApplyScenario(scenario + "\n")) << scenario;
    LevelInput in = input;
    BoardRun r{b.Drain(b.Run(t.id, nullptr, &in)), 0, 0};
    std::memcpy(&r.first, b.results_.area.bytes, 4);
    std::memcpy(&r.second, b.results_.area.bytes + 4, 4);
    EXPECT_EQ(b.ChangedSettings(), "");
    return r;
}

// The voice path's idle noise, and with a tone the quantisation distortion
// it brings (sqd below the tone), added as powers: within half an RMS code
// of the noise (0.09 dB at -50 dBm0, 0.03 dB at -40 dBm0).
TEST(VoiceLevelOnBoard, NoiseAndSignalToNoise) {
    const auto powerSum = [](double a, double b) {
        return 10.0 * std::log10(std::pow(10.0, a / 10.0) + std::pow(10.0, b / 10.0));
    };
    const auto halfCode = [](double dbm0) {
        const double code = 32768.0 * std::pow(10.0, (dbm0 - 3.17) / 20.0) / std::sqrt(2.0);
        return 20.0 * std::log10(1.0 + 0.5 / code);
    };
    const struct {
        const char *scenario;
        float level;
        double noise;  // dBm0
    } lines[] = {
        {"model 9 noise -50", -120.0f, -50.0},
        {"model 9 noise -40 rtr 600", -120.0f, -40.0},
        {"model 9 noise -60 sqd 30", -10.0f, powerSum(-60.0, -40.0)},
        {"model 9 noise -50 sqd 38", 0.0f, powerSum(-50.0, -38.0)},
    };
    for (const auto &l : lines) {
        SCOPED_TRACE(l.scenario);
        const BoardRun noise = OnBoard(l.scenario, kNoise, Input(kNoise, l.level));
        ASSERT_EQ(noise.status, QXTL_STATUS_DONE);
        EXPECT_NEAR(noise.first, l.noise, halfCode(l.noise));
        if (l.level < -100.0f) continue;
        const BoardRun snr = OnBoard(l.scenario, kSnr, Input(kSnr, l.level));
        ASSERT_EQ(snr.status, QXTL_STATUS_DONE);
        EXPECT_NEAR(snr.first, l.level - l.noise, halfCode(l.noise) + halfCode(l.level));
    }
}

// The echo of the hybrid, balanced for zbal, on a line of a resistance
// between the leads: the return loss of the line (behind both leads' 10 ohm
// connection) against the balance, 20 log10 |Z + Zb| / |Z - Zb|, within
// 0.05 dB at 1 kHz and below (the board's EMI capacitances across the
// line, 1.1 nF in series, 145 kohm at 1 kHz), 0.1 dB against a reactive
// balance, where they shift the phase that the loss then sees.
TEST(VoiceLevelOnBoard, TransHybridLossOfTheLine) {
    const struct {
        const char *scenario;
        double z, zb, zbx;
        float freq;
        double within;
    } lines[] = {
        {"model 9 rtr 1180", 1200, 600, 0, 1004.0f, 0.05},
        {"model 9 rtr 280", 300, 600, 0, 1004.0f, 0.05},
        {"model 9 rtr 880 zbal 900", 900, 900, 0, 500.0f, 0},  // matched: no echo to speak of
        {"model 9 rtr 580 zbal 600 zbalx -300", 600, 600, -300, 1004.0f, 0.1},
    };
    for (const auto &l : lines) {
        SCOPED_TRACE(l.scenario);
        const BoardRun r = OnBoard(l.scenario, kThl, Input(kThl, -10.0f, nullptr, nullptr, l.freq));
        ASSERT_EQ(r.status, QXTL_STATUS_DONE);
        const std::complex<double> z(l.z, 0), zb(l.zb, l.zbx);
        const double loss = 20.0 * std::log10(std::abs(z + zb) / std::abs(z - zb));
        if (loss > 60.0) {
            EXPECT_GT(r.second, 50.0f);
        } else {
            EXPECT_NEAR(r.second, loss, l.within);
            EXPECT_NEAR(r.first, -10.0 - loss, l.within);
        }
    }
}

}  // namespace
}  // namespace arnotest_tests
