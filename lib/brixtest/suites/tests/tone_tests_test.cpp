// The tone tests on the scripted device: tone generation's record, the
// single-tone measurement (a tone found, none found, its profiles, a start
// that fails once its profile is in), the continuous tone's words worked
// out by hand and the tone it leaves playing, and the unbalanced tone's
// battery window, record and battery selection; an abort at every event.
#include <cmath>

#include "linetest/brix_voiceband.h"
#include "self_test_fixture.h"

namespace brixtest_tests {
namespace {

const QxProfileDataType kProfTest[] = {0x00, QX_LNFG_PROFILE_AC, 0x00, 0x02, 0x11, 0x22};
const QxProfileDataType kProfAfter[] = {0x00, QX_LNFG_PROFILE_AC, 0x00, 0x02, 0x33, 0x44};
const std::vector<uint8_t> kTestProfile(std::begin(kProfTest), std::end(kProfTest));
const std::vector<uint8_t> kAfterProfile(std::begin(kProfAfter), std::end(kProfAfter));

class ToneBench : public SelfTestBench {
  public:
    ToneBench() {
        gen_.tone[0] = {400.0f, -10.0f};
        for (int k = 1; k < 4; ++k) gen_.tone[k] = {0.0f, -120.0f};
        gen_.duration = 2.0f;
        arb_ = {-120.0f, kProfTest, kProfAfter};
        unbal_ = {1000.0f, 10.0f, -48.0f, -48.0f, 0.5f, QXTL_TIP};
    }
    QxtlStatusType StartToneGen() { return Run(QXTL_TID_TONE_GEN, nullptr, &gen_); }
    QxtlStatusType StartArb() { return Run(QXTL_TID_ARB_TONE, nullptr, &arb_); }
    QxtlStatusType StartCont(float freq, float amp) {
        cont_ = {freq, amp};
        return Run(QXTL_TID_TONE, nullptr, &cont_);
    }
    // The loop conditions with a high battery of -12000 codes (-73.3 V with
    // the bench's HBatAdj of -10, at 200 V full scale) and no positive one.
    QxtlStatusType StartUnbal() {
        LoopConditions c;
        c.vbh = -12000;
        QueueLoopConditions(c);
        return Run(QXTL_TID_UNBAL_TONE, nullptr, &unbal_);
    }
    static std::vector<std::vector<uint8_t>> AcProfilesApplied() {
        std::vector<std::vector<uint8_t>> out;
        for (const auto &c : devstub::CallsOf("QxConfigLine")) out.push_back(c.data);
        return out;
    }
    void ExpectLineAsFoundWithAfterProfile() {
        before_.acProfile = kAfterProfile;
        ExpectLineAsFound();
    }

    QxtlToneGenInputType gen_{};
    QxtlArbToneTestInputType arb_{};
    QxtlContToneInputType cont_{};
    QxtlUnbalToneInputType unbal_{};
};
using ToneTest = BenchTest<ToneBench>;

// ---- tone generation ---------------------------------------------------------

TEST_F(ToneTest, ToneGenerationSendsItsTones) {
    ASSERT_EQ(Drain(StartToneGen()), QXTL_STATUS_DONE);
    const std::vector<devstub::Call> steps = Steps(QX_TEST_ID_TONE_GEN);
    ASSERT_EQ(steps.size(), 1u);
    // 2 s of 8000, 400 Hz at peak code 7194, three silent tones.
    EXPECT_EQ(steps[0].data, (std::vector<uint8_t>{0x80, 0x3E, 0x90, 0x01, 0x1A, 0x1C, 0, 0, 0, 0,
                                                   0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(FirstArgs("QxSetRelayState"), std::vector<uint32_t>{QX_RELAY_NORMAL});
    ExpectLineAsFound();
}

// The edges of its checks: levels and the duration compared in double
// precision, so that the floats nearest 3.17 and 8.191875 lie beyond.
struct ToneGenArgsCase {
    const char *why;
    unsigned tone;
    float freq, amp, duration;
    bool accepted;
    uint16_t durationWord;
};
const ToneGenArgsCase kToneGenArgsCases[] = {
    {"the float nearest 3.17", 2, 1000.0f, 3.17f, 1.0f, false, 0},
    {"just below full scale", 2, 1000.0f, 3.1699998f, 1.0f, true, 8000},
    {"above 4 kHz", 3, 4000.5f, -10.0f, 1.0f, false, 0},
    {"negative frequency", 1, -1.0f, -10.0f, 1.0f, false, 0},
    {"the float nearest 8.191875 s", 0, 400.0f, -10.0f, 8.191875f, false, 0},
    {"the longest duration", 0, 400.0f, -10.0f, 8.1918745f, true, 65535},
    {"negative duration", 0, 400.0f, -10.0f, -0.001f, false, 0},
};
using ToneGenArgs = CaseTest<ToneTest, ToneGenArgsCase>;

TEST_P(ToneGenArgs, Case) {
    const ToneGenArgsCase &c = GetParam();
    SCOPED_TRACE(c.why);
    gen_.tone[c.tone] = {c.freq, c.amp};
    gen_.duration = c.duration;
    if (!c.accepted) {
        EXPECT_EQ(StartToneGen(), QXTL_STATUS_ERROR_INVALID_ARG);
        EXPECT_TRUE(devstub::CallsOf("QxSetRelayState").empty());
        return;
    }
    ASSERT_EQ(Drain(StartToneGen()), QXTL_STATUS_DONE);
    const std::vector<uint8_t> args = Steps(QX_TEST_ID_TONE_GEN).at(0).data;
    EXPECT_EQ(args[0] | (args[1] << 8), c.durationWord);
}
INSTANTIATE_TEST_SUITE_P(Tones, ToneGenArgs, ::testing::ValuesIn(kToneGenArgsCases));

// ---- one tone on the line --------------------------------------------------------

std::vector<uint8_t> ToneData(uint16_t hz, uint16_t peak) {
    std::vector<uint8_t> d(16, 0);
    d[2] = static_cast<uint8_t>(hz), d[3] = static_cast<uint8_t>(hz >> 8);
    d[4] = static_cast<uint8_t>(peak), d[5] = static_cast<uint8_t>(peak >> 8);
    return d;
}

struct ArbToneCase {
    const char *why;
    uint32_t stepStatus;
    float freq, level;
};
const ArbToneCase kArbToneCases[] = {
    // 1 kHz at peak code 7194: 20 log10(7194 / 32768) + 3.17 = -9.99959 dBm0.
    {"a tone found", QX_TEST_STATUS_SUCCESS, 1000.0f, -9.99959f},
    {"no tone: the step times out", QX_TEST_STATUS_TIMEOUT, 0.0f, -120.0f},
};
using ArbTone = CaseTest<ToneTest, ArbToneCase>;

TEST_P(ArbTone, Case) {
    const ArbToneCase &c = GetParam();
    SCOPED_TRACE(c.why);
    QueueStep(QX_TEST_ID_ARB_1TONE, c.stepStatus, ToneData(1000, 7194));
    ASSERT_EQ(Drain(StartArb()), QXTL_STATUS_DONE);
    const auto &r = Results<QxtlArbToneTestResultsType>();
    EXPECT_EQ(r.tone.freq, c.freq);
    EXPECT_NEAR(r.tone.level, c.level, 2e-5);
    // {64000, 1024 samples, no threshold (RMS code 0 of -120 dBm0), 0}; the
    // device reads eight bytes of the single-tone record.
    const std::vector<devstub::Call> steps = Steps(QX_TEST_ID_ARB_1TONE);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].data, (std::vector<uint8_t>{0x00, 0xFA, 0x00, 0x04, 0, 0, 0, 0}));
    // The test's profile goes in before the device is prepared.
    std::vector<std::string> order;
    for (const auto &call : devstub::Calls())
        if (call.fn == "QxConfigLine" || call.fn == "QxTestLine") order.push_back(call.fn);
    EXPECT_EQ(order, (std::vector<std::string>{"QxConfigLine", "QxTestLine", "QxTestLine",
                                               "QxTestLine", "QxConfigLine"}));
    EXPECT_EQ(AcProfilesApplied(),
              (std::vector<std::vector<uint8_t>>{kTestProfile, kAfterProfile}));
    EXPECT_EQ(heap_.restoreFlags & RESTORE_AC_PROFILE, 0u);
    ExpectLineAsFoundWithAfterProfile();
}
INSTANTIATE_TEST_SUITE_P(Tones, ArbTone, ::testing::ValuesIn(kArbToneCases));

// A refused step other than a time-out ends the test at once, also the
// single-tone step itself (its answer then holds no tone to report); the
// restore machine concludes and applies the after profile.
// The single-tone test takes its conclude's answer as its step's: a
// time-out is no refusal.
TEST_F(ToneTest, SingleToneConcludeTimingOutIsTaken) {
    QueueStep(QX_TEST_ID_ARB_1TONE, QX_TEST_STATUS_SUCCESS, ToneData(1000, 7194));
    ExpectConcludeAnswerTaken([&] { return StartArb(); }, QX_TEST_STATUS_TIMEOUT);
    EXPECT_EQ(AcProfilesApplied().back(), kAfterProfile);
}

TEST_F(ToneTest, SingleToneStepRefusedEndsAtOnce) {
    QueueStep(QX_TEST_ID_ARB_1TONE, QX_TEST_STATUS_INTERNAL_ERROR, ToneData(0, 0));
    ASSERT_EQ(Drain(StartArb()), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, static_cast<uint32_t>(QX_TEST_STATUS_INTERNAL_ERROR));
    EXPECT_EQ(results_.area.error.thermalFaultDetected, 0);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
    ExpectLineAsFoundWithAfterProfile();
}

// Once its profile is in, a prepare the device refuses leaves no test
// running to be restored: the Init applies the after profile itself and
// reports the prepare's failure.
TEST_F(ToneTest, SingleToneStartThatFailsPutsTheAfterProfileIn) {
    devstub::FailCall("QxTestLine", QX_STATUS_FAILURE, 1);
    EXPECT_EQ(StartArb(), QXTL_STATUS_ERROR_QX_GENERAL);
    EXPECT_EQ(results_.area.error.errorCode, static_cast<uint32_t>(QX_STATUS_FAILURE));
    EXPECT_EQ(AcProfilesApplied(),
              (std::vector<std::vector<uint8_t>>{kTestProfile, kAfterProfile}));
    EXPECT_EQ(heap_.restoreFlags & RESTORE_AC_PROFILE, 0u);
    ExpectLineAsFoundWithAfterProfile();
}

// ---- the continuous tone ---------------------------------------------------------

// 1000 Hz is the frequency word 1000 x 2^24 / 8000 = 2097152 (20 00 00).
// With 282 ohm of feed and nothing else in the path the load takes half
// the source's voltage: 1.0 V is 1 / (0.5 x 7.1163) x 32768 = 9209.25,
// code 9209 (23 F9).
TEST_F(ToneTest, ContinuousToneStartsTheToneAndIsDone) {
    topo_.rFeed = 282.0f;
    topo_.rConnect = topo_.rInject = topo_.cSplitter = topo_.cIVD = 0.0f;
    ASSERT_EQ(StartCont(1000.0f, 1.0f), QXTL_STATUS_DONE);
    const devstub::LineSettings s = devstub::Settings(kExt);
    EXPECT_EQ(s.lineState, static_cast<uint32_t>(QX_LINE_HOWLER));
    EXPECT_EQ(s.toneProfile,
              (std::vector<uint8_t>{0x00, 0x02, 0x01, 0x19, 0x00, 0x15, 0x01, 0x03, 0x09, 0x30,
                                    0x20, 0x00, 0x00, 0x23, 0xF9, 0x00, 0x00, 0x7F, 0xFF, 0x00,
                                    0x00, 0x7F, 0xFF, 0x00, 0x00, 0x7F, 0xFF, 0x00, 0x01}));
    EXPECT_EQ(s.cadenceProfile,
              (std::vector<uint8_t>{0x00, 0x03, 0x01, 0x06, 0x02, 0x04, 0x00, 0x00, 0x05, 0x01}));
    EXPECT_TRUE(devstub::CallsOf("QxTestLine").empty());
    // Nothing else changed: the tone and the howler state are left on.
    before_.lineState = QX_LINE_HOWLER;
    before_.toneProfile = s.toneProfile;
    before_.cadenceProfile = s.cadenceProfile;
    ExpectLineAsFound();
}

TEST_F(ToneTest, ContinuousToneOfTheOldTopologyAndAtFullScale) {
    // The old layout's topology takes only the feed into account.
    topo_.rFeed = 282.0f;
    topo_.versionID = BRIX_TOPOLOGY_VERSION_OLD;
    ASSERT_EQ(StartCont(1000.0f, 1.0f), QXTL_STATUS_DONE);
    std::vector<uint8_t> tone = devstub::Settings(kExt).toneProfile;
    EXPECT_EQ((tone.at(13) << 8) | tone.at(14), 9209);
}

TEST_F(ToneTest, ContinuousToneAmplitudeStopsAtFullScale) {
    topo_.rFeed = 100000.0f;
    ASSERT_EQ(StartCont(400.0f, 2.0f), QXTL_STATUS_DONE);
    std::vector<uint8_t> tone = devstub::Settings(kExt).toneProfile;
    EXPECT_EQ((tone.at(13) << 8) | tone.at(14), 32767);
}

TEST_F(ToneTest, ContinuousToneRefusalsTouchNothing) {
    for (const auto &fa : {std::pair<float, float>{9.9f, 1.0f},
                           {3400.5f, 1.0f},
                           {1000.0f, -0.1f},
                           {1000.0f, 2.01f}}) {
        EXPECT_EQ(StartCont(fa.first, fa.second), QXTL_STATUS_ERROR_INVALID_ARG);
    }
    EXPECT_TRUE(devstub::Calls().empty() || devstub::CallsOf("QxSetRelayState").empty());
    ExpectLineAsFound();
}

// A tone the device refuses once the line is in the howler state: the
// line state goes back and the tone off.
TEST_F(ToneTest, ContinuousToneRefusedPutsTheLineStateBack) {
    devstub::FailCall("QxSetLineTone", QX_STATUS_ERR_PROFILE, 1);
    EXPECT_EQ(StartCont(1000.0f, 1.0f), QXTL_STATUS_ERROR_QX_GENERAL);
    EXPECT_EQ(results_.area.error.errorCode, static_cast<uint32_t>(QX_STATUS_ERR_PROFILE));
    ExpectLineAsFound();
}

// ---- the unbalanced tone ---------------------------------------------------------

TEST_F(ToneTest, UnbalancedToneWithinTheBatteries) {
    ASSERT_EQ(Drain(StartUnbal()), QXTL_STATUS_DONE);
    // 1 kHz; the 10 V sine with the hold's sinc out: 10 x 1.0528178 x
    // 218.45334 = 2299.92, code 2300 (no drive filter in the bench's
    // topology); tip and ring at -48 V, code -10486; 0.5 s is 4000 x 125 us.
    const std::vector<devstub::Call> tone = Steps(QX_TEST_ID_UNBAL_TONE);
    ASSERT_EQ(tone.size(), 1u);
    EXPECT_EQ(tone[0].data, (std::vector<uint8_t>{0xE8, 0x03, 0xFC, 0x08, 0x0A, 0xD7, 0x0A, 0xD7,
                                                  0xA0, 0x0F, 0, 0, 1, 0, 0, 0}));
    // Both leads well below -5 V: the batteries' automatic mode off.
    const std::vector<devstub::Call> batteries = Steps(QX_TEST_ID_SET_BATTERIES);
    ASSERT_EQ(batteries.size(), 1u);
    EXPECT_EQ(batteries[0].data, U32Bytes({QX_BATT_MODE_DIS, QX_BS_HIGH}));
    ExpectLineAsFound();
}

struct UnbalCase {
    const char *why;
    float tipV, ringV;
    uint32_t lead;
    QxtlStatusType status;
    uint32_t battMode;
};
const UnbalCase kUnbalCases[] = {
    {"ring near ground", -48.0f, -4.0f, QXTL_TIP, QXTL_STATUS_DONE, QX_BATT_MODE_EN},
    {"the sine's lead swinging above -5 V", -48.0f, -14.0f, QXTL_RING, QXTL_STATUS_DONE,
     QX_BATT_MODE_EN},
    // The window runs from -73.3 V to 0 V.
    {"the sine below the high battery", -70.0f, -48.0f, QXTL_TIP, QXTL_STATUS_ERROR_INVALID_ARG, 0},
    {"the sine above the positive battery", -48.0f, -5.0f, QXTL_RING, QXTL_STATUS_ERROR_INVALID_ARG,
     0},
    {"the other lead beyond", -48.0f, 1.0f, QXTL_TIP, QXTL_STATUS_ERROR_INVALID_ARG, 0},
};
using Unbal = CaseTest<ToneTest, UnbalCase>;

TEST_P(Unbal, Case) {
    const UnbalCase &c = GetParam();
    SCOPED_TRACE(c.why);
    unbal_.tipV = c.tipV;
    unbal_.ringV = c.ringV;
    unbal_.lead = c.lead;
    ASSERT_EQ(Drain(StartUnbal()), c.status);
    const std::vector<devstub::Call> batteries = Steps(QX_TEST_ID_SET_BATTERIES);
    if (c.status != QXTL_STATUS_DONE) {
        // Refused after the register read, before the device is touched.
        EXPECT_TRUE(devstub::CallsOf("QxSetRelayState").empty());
        EXPECT_TRUE(Steps(QX_TEST_ID_PREPARE).empty());
    } else {
        ASSERT_EQ(batteries.size(), 1u);
        EXPECT_EQ(batteries[0].data, U32Bytes({c.battMode, QX_BS_HIGH}));
    }
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(Tones, Unbal, ::testing::ValuesIn(kUnbalCases));

TEST_F(ToneTest, UnbalancedToneRefusesItsArgumentsInTheInit) {
    unbal_.lead = 2;
    EXPECT_EQ(Run(QXTL_TID_UNBAL_TONE, nullptr, &unbal_), QXTL_STATUS_ERROR_INVALID_ARG);
    unbal_.lead = QXTL_TIP;
    unbal_.tipV = -150.5f;
    EXPECT_EQ(Run(QXTL_TID_UNBAL_TONE, nullptr, &unbal_), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_TRUE(devstub::CallsOf("QxGetLoopCond").empty());
}

// A thermal fault on the tone step concludes and reports it.
TEST_F(ToneTest, UnbalancedToneThermalFaults) {
    QueueStepAfterFault(QX_TEST_ID_UNBAL_TONE, 0, true);
    ASSERT_EQ(Drain(StartUnbal()), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, static_cast<uint32_t>(QX_TEST_STATUS_ABORTED));
    EXPECT_EQ(results_.area.error.thermalFaultDetected, 1);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
    ExpectLineAsFound();
}

TEST(Tones, AbortAtAnyEventLeavesTheLineAsFound) {
    for (unsigned k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        {
            ToneBench t;
            const QxtlStatusType st = t.AbortAfter(k, t.StartToneGen());
            EXPECT_TRUE(st == QXTL_STATUS_ABORTED || st == QXTL_STATUS_DONE) << st;
            t.ExpectLineAsFound();
        }
        {
            ToneBench t;
            const QxtlStatusType st = t.AbortAfter(k, t.StartUnbal());
            EXPECT_TRUE(st == QXTL_STATUS_ABORTED || st == QXTL_STATUS_DONE) << st;
            t.ExpectLineAsFound();
        }
        {
            ToneBench t;
            t.QueueStep(QX_TEST_ID_ARB_1TONE, QX_TEST_STATUS_TIMEOUT, ToneData(0, 0));
            const QxtlStatusType st = t.AbortAfter(k, t.StartArb());
            EXPECT_TRUE(st == QXTL_STATUS_ABORTED || st == QXTL_STATUS_DONE) << st;
            t.ExpectLineAsFoundWithAfterProfile();
        }
    }
}

}  // namespace
}  // namespace brixtest_tests
