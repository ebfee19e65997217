// Electronic ringer detection (test 216): the line set up for each ringer
// type (options, reversals, bias), the ramp handed to the non-linear
// termination block and its results, an off-hook line, refusals, and the
// options given back however the test ends: normally, after an error, a
// slope write refused after the line-state option's, a thermal fault, an
// abort at any event.
#include <vector>

#include "dc_fixture.h"
#include "knee_capture.h"
#include "step_records.h"

namespace brixtest_tests {
namespace {

constexpr uint32_t kNm = QXTL_NOT_MEASURED_BITS;

class RingerDetBench : public DcBench {
  public:
    RingerDetBench() {
        // Options other than the stand-in's defaults, so that putting them
        // back shows.
        devstub::LineSettings s = devstub::Settings(kExt);
        s.options[QX_OPTION_ID_LINE_STATE] = {0, 0, 0, 0, QX_OPTION_BAT_HIGH, 0, 0, 0};
        s.options[QX_OPTION_ID_DCFEED_SLOPE] = {3, 0, 0, 0};
        devstub::SetSettings(kExt, s);
        before_ = devstub::Settings(kExt);
    }
    QxtlStatusType Start(uint32_t type, int16_t *buffer) {
        in_ = {type, buffer};
        return Run(QXTL_TID_ELE_RINGER_DET, nullptr, &in_);
    }
    QxtlStatusType Start(uint32_t type) { return Start(type, buffer_.data()); }
    void Capture(unsigned knee, unsigned onset = 40) { QueueKneeCapture(knee, onset); }
    void OffHook() { QueueStep(QX_TEST_ID_HOOK_STATUS, 0, {1, 0, 0, 0, 0, 0, 0, 0}); }
    const QxtlEleRingerDetResultsType &Res() const {
        return *reinterpret_cast<const QxtlEleRingerDetResultsType *>(results_.area.bytes);
    }
    std::vector<uint32_t> LineStates() const {
        std::vector<uint32_t> out;
        for (const auto &c : devstub::CallsOf("QxSetLineState")) out.push_back(c.args[0]);
        return out;
    }
    std::vector<uint32_t> Timers() const {
        std::vector<uint32_t> out;
        for (const auto &c : devstub::CallsOf("QxGenTimerCtrl"))
            if (c.args[0] == QX_GEN_TIMER_START) out.push_back(c.args[1]);
        return out;
    }
    QxtlEleRingerDetInputType in_{};
    std::vector<int16_t> buffer_ = std::vector<int16_t>(QXTL_DETECT_CAPTURE_SAMPLES, 0);
};
using RingerDetTest = BenchTest<RingerDetBench>;

// The bench's batteries: high -7864 codes, positive 0, HBatAdj 0. The mid
// voltage C = (-7864 x 200 / 300) x 150 / 32768 = -23.9990 V; A is the high
// battery in volts, P = 0 > -A ? 0 : -A = -A, the headroom
// H = MinTestHr(5, -A); the half-span v = (0 - C) - H - 0.02, the biases
// (C +- v) x 32768 / 150, the ramp 2v.
struct TypeCase {
    uint32_t type;
    unsigned timers;       // 750, then 100 per line-state change
    uint16_t rampSamples;  // 0.25 s or 0.3 s, less one
    uint16_t holdSamples;
    float vSearch;
};
const TypeCase kTypeCases[] = {
    {QXTL_ELE_RINGER_TCOM, 15, 1999, 400, 18.0f},
    {QXTL_ELE_RINGER_COMBO, 1, 2399, 1200, 5.8f},
};
using Types = CaseTest<RingerDetTest, TypeCase>;

TEST_P(Types, LineSetUpThenTheRampOfTheType) {
    const TypeCase &c = GetParam();
    Capture(1800);
    ASSERT_EQ(Drain(Start(c.type)), QXTL_STATUS_DONE);

    // The line active and checked on hook; TCOM reversed seven times.
    std::vector<uint32_t> states = {QX_LINE_ACTIVE};
    if (c.type == QXTL_ELE_RINGER_TCOM)
        for (int i = 0; i < 7; ++i)
            states.insert(states.end(), {QX_LINE_ACTIVE_POLREV, QX_LINE_ACTIVE});
    EXPECT_EQ(LineStates(), states);
    std::vector<uint32_t> timers = {750};
    timers.resize(c.timers, 100);
    EXPECT_EQ(Timers(), timers);
    EXPECT_EQ(Steps(QX_TEST_ID_HOOK_STATUS).size(), 1u);

    // The options while the test runs: the line-state flag 1 with the
    // battery found, the slope 16; both found again afterwards.
    const std::vector<devstub::Call> sets = devstub::CallsOf("QxSetOption");
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> written;
    for (const auto &s : sets)
        if (s.args[0] != QX_OPTION_ID_EVENT_MASK) written.push_back({s.args[0], s.data});
    using W = std::pair<uint32_t, std::vector<uint8_t>>;
    EXPECT_EQ(written, (std::vector<W>{
                           W{QX_OPTION_ID_LINE_STATE, {1, 0, 0, 0, QX_OPTION_BAT_HIGH, 0, 0, 0}},
                           W{QX_OPTION_ID_DCFEED_SLOPE, {16, 0, 0, 0}},
                           W{QX_OPTION_ID_LINE_STATE, {0, 0, 0, 0, QX_OPTION_BAT_HIGH, 0, 0, 0}},
                           W{QX_OPTION_ID_DCFEED_SLOPE, {3, 0, 0, 0}},
                       }));

    // The boosted battery, the leads biased to the span's ends, the ramp.
    const float A = -7864.0f * heap_.vScaleBat / 32768.0f;
    const float C = static_cast<float>((-7864 * 200.0 / 300.0) * 150.0 / 32768.0);
    const float v =
        static_cast<float>(static_cast<double>((0.0f - C) - MinTestHr(5.0f, -A)) - 0.02);
    const auto code = [](float x) {
        return ConvertFloatToInt16(static_cast<float>(static_cast<double>(x) * 32768.0 / 150.0));
    };
    EXPECT_EQ(Steps(QX_TEST_ID_SET_BATTERIES).at(0).data, U32Bytes({QX_BATT_MODE_EN, QX_BS_HIGH}));
    ASSERT_EQ(GenSteps().size(), 1u);
    EXPECT_EQ(Biases(GenSteps()[0]), std::make_pair(int{code(C + v)}, int{code(C - v)}));
    EXPECT_EQ(GenSteps()[0].data.at(28), QX_TEST_MEAS_SKIP);
    const std::vector<uint8_t> ramp = Steps(QX_TEST_ID_SLOPE_REN).at(0).data;
    EXPECT_EQ(ramp.at(0) | (ramp.at(1) << 8), c.rampSamples);
    EXPECT_EQ(ramp.at(4) | (ramp.at(5) << 8), c.holdSamples);
    EXPECT_EQ(static_cast<int16_t>(ramp.at(6) | (ramp.at(7) << 8)), brix::DriveCode(2.0f * v));
    EXPECT_EQ(ramp.at(12), QX_TEST_SPEED_LOW);

    // The knee of the capture at the ramp's sample 1800.
    EXPECT_FLOAT_EQ(Res().zenerVoltage,
                    0.5f * (2.0f * v) * 1801.0f / static_cast<float>(c.rampSamples + 1));
    EXPECT_GT(Res().cab, 0.0f);
    EXPECT_EQ(Res().invalidSignature, 0);
    EXPECT_EQ(Res().invalidVoltageRange, 0);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), 1u);
    ExpectLineAsFound(false);
}
INSTANTIATE_TEST_SUITE_P(EleRingerDet, Types, ::testing::ValuesIn(kTypeCases));

TEST_F(RingerDetTest, OffHookLineIsNoSignatureAndNothingIsChanged) {
    OffHook();
    ASSERT_EQ(Drain(Start(QXTL_ELE_RINGER_TCOM)), QXTL_STATUS_DONE);
    EXPECT_EQ(Res().invalidSignature, 1);
    EXPECT_EQ(Bits(Res().rab), kNm);
    EXPECT_EQ(Bits(Res().zenerVoltage), kNm);
    EXPECT_EQ(Bits(Res().cab), QXTL_CAP_NA_BITS);
    EXPECT_TRUE(Steps(QX_TEST_ID_SLOPE_REN).empty());
    EXPECT_TRUE(devstub::CallsOf("QxGetOption").size() <= 1u);  // the event mask's read only
    ExpectLineAsFound(false);
}

TEST_F(RingerDetTest, BadTypeOrNoBufferIsRefusedBeforeAnythingIsSent) {
    EXPECT_EQ(Start(2), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_EQ(Start(QXTL_ELE_RINGER_COMBO, nullptr), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_TRUE(devstub::CallsOf("QxTestLine").empty());
}

// However the test ends once it has changed an option, the options are
// the ones found: the restore machine puts back what the test recorded.
struct EndingCase {
    const char *why;
    void (*arrange)(RingerDetBench &);
    QxtlStatusType result;
};
const EndingCase kEndingCases[] = {
    {"the slope write refused after the line-state option's",
     [](RingerDetBench &) { devstub::FailCall("QxSetOption", QX_STATUS_FAILURE, 3); },
     QXTL_STATUS_ERROR_QX_GENERAL},
    {"a refused battery step",
     [](RingerDetBench &t) {
         t.QueueStep(QX_TEST_ID_PREPARE, 0);
         t.QueueStep(QX_TEST_ID_HOOK_STATUS, 0);
         t.QueueStep(QX_TEST_ID_SET_BATTERIES, QX_TEST_STATUS_NO_CONVERGENCE);
     },
     QXTL_STATUS_ERROR_QX_TEST},
    {"a thermal fault during the battery step",
     [](RingerDetBench &t) {
         t.QueueStepAfterFault(QX_TEST_ID_SET_BATTERIES, QX_TEST_STATUS_SUCCESS, true);
     },
     QXTL_STATUS_ERROR_QX_TEST},
    {"a capture that starts too late for its ramp", [](RingerDetBench &t) { t.Capture(100, 3000); },
     QXTL_STATUS_ERROR_QX_TEST},
};
using Endings = CaseTest<RingerDetTest, EndingCase>;

TEST_P(Endings, OptionsAreGivenBack) {
    const EndingCase &c = GetParam();
    SCOPED_TRACE(c.why);
    c.arrange(*this);
    EXPECT_EQ(Drain(Start(QXTL_ELE_RINGER_COMBO)), c.result);
    ExpectLineAsFound(false);
}
INSTANTIATE_TEST_SUITE_P(EleRingerDet, Endings, ::testing::ValuesIn(kEndingCases));

TEST(EleRingerDet, AbortAtAnyEventLeavesTheDeviceAsFound) {
    ExpectEveryAbortLeavesLineAsFound<RingerDetBench>(
        30,
        [](RingerDetBench &t) {
            t.Capture(1800);
            return t.Start(QXTL_ELE_RINGER_TCOM);
        },
        false);
}

}  // namespace
}  // namespace brixtest_tests
