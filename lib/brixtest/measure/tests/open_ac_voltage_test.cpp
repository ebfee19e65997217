// Open-circuit AC voltage (tests 2 and 214 and their measuring block): the
// reading sequence with its 10 dB loss readings, the captures and the
// frequencies, voltages from raw samples, the results' arithmetic, refused
// arguments, error endings and the device left as found.
#include <functional>

#include "dc_fixture.h"

namespace brixtest_tests {
namespace {

// Codes at 400 V full scale: c x 0.01220703125 V.
constexpr float kVolt = 400.0f / 32768.0f;

class OpenAcBench : public DcBench {
  public:
    QxtlStatusType StartVac() {
        vacIn_ = {QX_RELAY_NORMAL};
        return Run(QXTL_TID_OPEN_AC_VOLTAGE, nullptr, &vacIn_);
    }
    QxtlStatusType StartVacFreq(uint8_t skipFreq) {
        freqIn_ = {QX_RELAY_NORMAL, skipFreq};
        return Run(QXTL_TID_OPEN_AC_VOLTAGE_FREQ, nullptr, &freqIn_);
    }
    // One RMS reading (a lead's or the tip-ring one): its code and status.
    void Reading(uint32_t step, int code, uint32_t status = QX_TEST_STATUS_SUCCESS) {
        QueueStep(step, status, Le16({code, 0, 0, 0, 0, 0, 0, 0}));
    }
    void Lead(int code, uint32_t status = QX_TEST_STATUS_SUCCESS) {
        Reading(QX_TEST_ID_OPEN_VAC, code, status);
    }
    void Diff(int code, uint32_t status = QX_TEST_STATUS_SUCCESS) {
        Reading(QX_TEST_ID_DIFF_VAC, code, status);
    }
    // The frequency step's answer: a tone of hz, or none found.
    void Tone(int hz) {
        if (hz == 0)
            QueueStep(QX_TEST_ID_ARB_1TONE, QX_TEST_STATUS_TIMEOUT);
        else
            QueueStep(QX_TEST_ID_ARB_1TONE, 0, Le16({0, hz, 0, 0, 0, 0, 0, 0}));
    }
    const QxtlOpenAcVoltageTestResultsType &Vac() const {
        return *reinterpret_cast<const QxtlOpenAcVoltageTestResultsType *>(results_.area.bytes);
    }
    const QxtlOpenAcVoltageFreqTestResultsType &VacFreq() const {
        return *reinterpret_cast<const QxtlOpenAcVoltageFreqTestResultsType *>(results_.area.bytes);
    }
    // The steps of the run after the prepare, by ID; sense gains and
    // battery selections with their argument.
    std::vector<std::string> StepLog() const {
        std::vector<std::string> out;
        for (const auto &c : devstub::CallsOf("QxTestLine")) {
            const uint32_t step = c.args[0];
            std::string s = std::to_string(step);
            if (step == QX_TEST_ID_SET_SENSE_GAIN_BRIX || step == QX_TEST_ID_SET_BATTERIES)
                s += ":" + std::to_string(c.data[0]);
            if (step == QX_TEST_ID_OPEN_VAC) s += c.data[8] == QX_TEST_TIP ? ":tip" : ":ring";
            if (step != QX_TEST_ID_PREPARE && step != QX_TEST_ID_CONCLUDE) out.push_back(s);
        }
        return out;
    }
    QxtlOpenAcVoltageTestInputType vacIn_{};
    QxtlOpenAcVoltageFreqTestInputType freqIn_{};
};
using OpenAcTest = BenchTest<OpenAcBench>;

struct ReadingsCase {
    const char *why;
    std::vector<std::pair<int, uint32_t>> leads;  // tip, ring readings: code, status
    int diff;
    std::vector<std::string> steps;
    float vTip, vRing, vDiff;
};
const ReadingsCase kReadingsCases[] = {
    // 4 = OPEN_VAC, 5 = DIFF_VAC, 60 = sense gain, 24 = battery selection.
    {"every reading in range",
     {{1000, 0}, {2000, 0}},
     3000,
     {"60:0", "4:tip", "4:ring", "5", "24:0"},
     1000 * kVolt,
     2000 * kVolt,
     3000 * kVolt},
    // 22591 is the highest code that is not high.
    {"a lead at the top of the normal range",
     {{22591, 0}, {2000, 0}},
     3000,
     {"60:0", "4:tip", "4:ring", "5", "24:0"},
     22591 * kVolt,
     2000 * kVolt,
     3000 * kVolt},
    // A high tip is read again at loss, and the tip-ring reading starts at
    // loss: both tripled.
    {"tip above the normal range",
     {{22592, 0}, {12000, 0}, {2000, 0}},
     5000,
     {"60:0", "4:tip", "60:32", "4:tip", "60:0", "4:ring", "60:32", "5", "60:0", "24:0"},
     static_cast<float>(12000 * kVolt / (1.0 / 3.0)),
     2000 * kVolt,
     static_cast<float>(5000 * kVolt / (1.0 / 3.0))},
    // Out of range at normal gain makes a reading high too.
    {"ring out of range",
     {{1000, 0}, {3000, QX_TEST_STATUS_VOUT_OOR}, {9000, 0}},
     4000,
     {"60:0", "4:tip", "4:ring", "60:32", "4:ring", "60:0", "60:32", "5", "60:0", "24:0"},
     1000 * kVolt,
     static_cast<float>(9000 * kVolt / (1.0 / 3.0)),
     static_cast<float>(4000 * kVolt / (1.0 / 3.0))},
};
using ReadingsFollowTheLevels = CaseTest<OpenAcTest, ReadingsCase>;

TEST_P(ReadingsFollowTheLevels, Case) {
    const ReadingsCase &c = GetParam();
    SCOPED_TRACE(c.why);
    for (const auto &[code, status] : c.leads) Lead(code, status);
    Diff(c.diff);
    ASSERT_EQ(Drain(StartVac()), QXTL_STATUS_DONE);
    EXPECT_EQ(StepLog(), c.steps);
    EXPECT_EQ(Vac().vTip, c.vTip);
    EXPECT_EQ(Vac().vRing, c.vRing);
    EXPECT_EQ(Vac().vDiff, c.vDiff);
    // The first tip reading settles 1600 samples, every reading integrates
    // 799; the tip-ring reading is balanced for sense paths of one scale.
    const auto vac = Steps(QX_TEST_ID_OPEN_VAC);
    EXPECT_EQ(vac.at(0).data, std::vector<uint8_t>({0, 0, 0x1F, 3, 0x40, 6, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(vac.at(1).data[4], 0);
    EXPECT_EQ(Steps(QX_TEST_ID_DIFF_VAC).at(0).data,
              std::vector<uint8_t>({0x1F, 3, 0, 0, 0, 0, 0, 0}));
    // No capture without frequencies.
    EXPECT_TRUE(GenSteps().empty());
    // The channel mask had bit 0x10 set for the readings and is back; the
    // line is left disconnected.
    const std::vector<devstub::Call> ll = devstub::CallsOf("QxLowLevelCmd16");
    ASSERT_GE(ll.size(), 3u);
    EXPECT_EQ(Words(ll[1]), std::vector<uint16_t>({0x4C80, 0x0111}));
    EXPECT_EQ(Words(ll.back()), std::vector<uint16_t>({0x4C80, 0x0101}));
    ExpectLineLeft(QX_LINE_DISCONNECT);
}
INSTANTIATE_TEST_SUITE_P(OpenAc, ReadingsFollowTheLevels, ::testing::ValuesIn(kReadingsCases));

// Sense paths of two scales (493.8 and 370.4 V): the tip-ring reading is
// balanced by (vScaleA / vScaleB - 1) x 32768 = 10923 unless the device
// holds its own calibration.
TEST_F(OpenAcTest, TipRingReadingIsBalancedOnAnUncalibratedDevice) {
    topo_.rSA = 4000000.0f;
    topo_.rSB = 3000000.0f;
    for (bool calibrated : {false, true}) {
        SCOPED_TRACE(calibrated);
        devstub::LineSettings s = devstub::Settings(kExt);
        s.calFlag = calibrated;
        devstub::SetSettings(kExt, s);
        devstub::ClearCalls();
        Lead(1000), Lead(1000), Diff(1000);
        ASSERT_EQ(Drain(StartVac()), QXTL_STATUS_DONE);
        const int16_t corr = static_cast<int16_t>(Steps(QX_TEST_ID_DIFF_VAC).at(0).data[2] |
                                                  Steps(QX_TEST_ID_DIFF_VAC).at(0).data[3] << 8);
        EXPECT_EQ(corr, calibrated ? 0 : 10923);
        // Each lead at its own scale; the tip-ring reading at ring's.
        EXPECT_EQ(Vac().vTip, 1000 * static_cast<float>(4000000.0 * 400.0 / 3240000.0) / 32768.0f);
        EXPECT_EQ(Vac().vDiff, 1000 * static_cast<float>(3000000.0 * 400.0 / 3240000.0) / 32768.0f);
    }
}

struct FrequencyCase {
    const char *why;
    uint8_t skipFreq;
    std::vector<int> codes;  // tip, ring, tip-ring
    std::vector<int> tones;  // the frequency step's answers, 0 for none found
    int16_t freqTip, freqRing, freqDiff;
};
const FrequencyCase kFrequencyCases[] = {
    {"a tone on each", 0, {1000, 2000, 3000}, {50, 60, 50}, 50, 60, 50},
    // No tone found: 0, and the measurement goes on.
    {"ring without a tone", 0, {1000, 2000, 3000}, {50, 0, 50}, 50, 0, 50},
    // 163 codes is 1.99 V: below 2 V the tone found is not reported.
    {"tip below 2 volts", 0, {163, 2000, 3000}, {16, 60, 50}, 0, 60, 50},
    {"frequencies skipped", 1, {1000, 2000, 3000}, {}, 0, 0, 0},
};
using FrequenciesOfTheCaptures = CaseTest<OpenAcTest, FrequencyCase>;

TEST_P(FrequenciesOfTheCaptures, Case) {
    const FrequencyCase &c = GetParam();
    SCOPED_TRACE(c.why);
    Lead(c.codes[0]), Lead(c.codes[1]), Diff(c.codes[2]);
    for (int hz : c.tones) Tone(hz);
    ASSERT_EQ(Drain(StartVacFreq(c.skipFreq)), QXTL_STATUS_DONE);
    EXPECT_EQ(VacFreq().vTip, c.codes[0] * kVolt);
    EXPECT_EQ(VacFreq().vRing, c.codes[1] * kVolt);
    EXPECT_EQ(VacFreq().vDiff, c.codes[2] * kVolt);
    EXPECT_EQ(VacFreq().freqTip, c.freqTip);
    EXPECT_EQ(VacFreq().freqRing, c.freqRing);
    EXPECT_EQ(VacFreq().freqDiff, c.freqDiff);
    EXPECT_EQ(VacFreq().resetMode, 0);
    const auto gen = GenSteps();
    if (c.skipFreq) {
        EXPECT_TRUE(gen.empty());
        EXPECT_TRUE(Steps(QX_TEST_ID_ARB_1TONE).empty());
    } else {
        // The boost battery for the captures, released at the end.
        EXPECT_EQ(StepLog().at(4), "24:1");
        EXPECT_EQ(StepLog().back(), "24:0");
        // Each capture: high-pass, raw, undriven, common mode, 1000.0 Hz,
        // biases 0xF830, 1023 samples, one voltage channel at normal gain.
        ASSERT_EQ(gen.size(), 3u);
        const std::vector<uint8_t> common =
            U32Bytes({QX_TEST_FILTER_HPF, QX_TEST_TYPE_RAW, QX_TEST_DRIVE_NONE, QX_TEST_SIGNAL_CM});
        const uint32_t gains[3][4] = {
            {QX_TEST_MEAS_SKIP, QX_TEST_MEAS_NORM_GAIN, QX_TEST_MEAS_SKIP, QX_TEST_MEAS_SKIP},
            {QX_TEST_MEAS_SKIP, QX_TEST_MEAS_SKIP, QX_TEST_MEAS_SKIP, QX_TEST_MEAS_NORM_GAIN},
            {QX_TEST_MEAS_SKIP, QX_TEST_MEAS_VAB_NORM_GAIN, QX_TEST_MEAS_SKIP, QX_TEST_MEAS_SKIP}};
        for (int i = 0; i < 3; ++i) {
            std::vector<uint8_t> want = common;
            for (uint8_t b : {0, 0, 0x10, 0x27, 0x30, 0xF8, 0x30, 0xF8, 0xFF, 3, 0, 0})
                want.push_back(b);
            for (uint8_t b : U32Bytes({gains[i][0], gains[i][1], gains[i][2], gains[i][3]}))
                want.push_back(b);
            EXPECT_EQ(gen[i].data, want) << i;
        }
        // The frequency step: 2000, the capture's 1024 samples, 10, 1.
        EXPECT_EQ(Steps(QX_TEST_ID_ARB_1TONE).at(0).data,
                  std::vector<uint8_t>({0xD0, 7, 0, 4, 10, 0, 1, 0}));
    }
    ExpectLineLeft(QX_LINE_DISCONNECT);
}
INSTANTIATE_TEST_SUITE_P(OpenAc, FrequenciesOfTheCaptures, ::testing::ValuesIn(kFrequencyCases));

// A high reading is captured at low gain.
TEST_F(OpenAcTest, HighReadingsAreCapturedAtLowGain) {
    Lead(30000), Lead(10000), Lead(1000), Diff(10000);
    Tone(50), Tone(50), Tone(50);
    ASSERT_EQ(Drain(StartVacFreq(0)), QXTL_STATUS_DONE);
    const auto gen = GenSteps();
    ASSERT_EQ(gen.size(), 3u);
    auto gain = [](const devstub::Call &c, int ch) { return c.data[28 + 4 * ch]; };
    EXPECT_EQ(gain(gen[0], 1), QX_TEST_MEAS_LOW_GAIN);
    EXPECT_EQ(gain(gen[1], 3), QX_TEST_MEAS_NORM_GAIN);
    EXPECT_EQ(gain(gen[2], 1), QX_TEST_MEAS_VAB_LOW_GAIN);
}

TEST_F(OpenAcTest, CaptureLengthMustBeAPowerOfTwoFrom128To4096) {
    StartRunningTest();
    for (uint16_t n : {0, 128, 256, 1024, 4096})
        EXPECT_EQ(QxtlOpenAcVCtlVariableInit(&ctx_, 0, 0, 1600, 799, n), QXTL_STATUS_RUNNING) << n;
    for (uint16_t n : {1, 64, 129, 1000, 3072, 8192, 65535})
        EXPECT_EQ(QxtlOpenAcVCtlVariableInit(&ctx_, 0, 0, 1600, 799, n),
                  QXTL_STATUS_ERROR_INVALID_ARG)
            << n;
    EXPECT_TRUE(devstub::CallsOf("QxTestLine").empty());
}

// The block run on its own with the voltages from raw samples: the
// captures run whatever skipFreq says, no RMS reading and no frequency step.
class RawBench : public OpenAcBench {
  public:
    QxtlStatusType RunBlock(uint16_t measSamples, const std::vector<int16_t> &samples) {
        devstub::SetTestBuffer(kExt, samples);
        return RunNested(
            [&] { return QxtlOpenAcVCtlVariableInit(&ctx_, 1, 1, 0, measSamples, 1024); },
            QxtlOpenAcVCtlTestHandler);
    }
    const QxtlOpenAcVCtlOutputType &Out() const {
        return *reinterpret_cast<const QxtlOpenAcVCtlOutputType *>(results_.area.bytes);
    }
};
using RawTest = BenchTest<RawBench>;

std::vector<int16_t> Alternating(int16_t a, std::size_t n = 1024) {
    std::vector<int16_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(i % 2 ? -a : a);
    return v;
}

struct RawCase {
    const char *why;
    uint16_t measSamples;
    std::vector<int16_t> samples;
    float volts;
    uint8_t saturated;
};
const RawCase kRawCases[] = {
    // RMS 1000 codes: 12.2 V at 400 V, 24.4 V between the leads (twice the
    // ring's scale).
    {"a square wave", 799, Alternating(1000), 1000 * kVolt, 0},
    // The sum runs over the samples read, never beyond: the RMS of 1024.
    {"more samples asked than read", 2000, Alternating(1000), 1000 * kVolt, 0},
    // One sample each: the rail is passed above 32752 and below -32753.
    {"at the top rail's edge", 0, {32752}, 32752 * kVolt, 0},
    {"beyond the top rail's edge", 0, {32753}, 32753 * kVolt, 1},
    {"at the bottom rail's edge", 0, {-32753}, 32753 * kVolt, 0},
    {"at the bottom rail", 0, {-32768}, 32768 * kVolt, 1},
    // Over the first two samples only: sqrt((300^2 + 400^2) / 2).
    {"two samples", 1, {300, 400, 20000, 20000}, std::sqrt(125000.0f) * 400.0f / 32768.0f, 0},
};
using RawSamples = CaseTest<RawTest, RawCase>;

TEST_P(RawSamples, Case) {
    const RawCase &c = GetParam();
    SCOPED_TRACE(c.why);
    ASSERT_EQ(RunBlock(c.measSamples, c.samples), QXTL_NESTED_TEST_DONE);
    EXPECT_EQ(Out().vTip, c.volts);
    EXPECT_EQ(Out().vRing, c.volts);
    EXPECT_EQ(Out().vDiff, c.volts * 2.0f);
    EXPECT_EQ(Out().tipSaturated, c.saturated);
    EXPECT_EQ(Out().diffSaturated, c.saturated);
    EXPECT_TRUE(Steps(QX_TEST_ID_OPEN_VAC).empty());
    EXPECT_TRUE(Steps(QX_TEST_ID_ARB_1TONE).empty());
    EXPECT_EQ(GenSteps().size(), 3u);
    // Below 2 V nothing; the frequencies were not asked for.
    EXPECT_EQ(Out().freqTip, 0);
}
INSTANTIATE_TEST_SUITE_P(OpenAc, RawSamples, ::testing::ValuesIn(kRawCases));

struct FailureCase {
    const char *why;
    std::function<void(OpenAcBench &)> answers;
    uint32_t errorCode;
    bool batteriesReleased;
};
const FailureCase kFailureCases[] = {
    {"a refused reading",
     [](OpenAcBench &b) { b.Lead(1000), b.Lead(0, QX_TEST_STATUS_INTERNAL_ERROR); },
     QX_TEST_STATUS_INTERNAL_ERROR, false},
    // After the boost battery was selected: the block releases it before it
    // reports the error.
    {"a refused capture",
     [](OpenAcBench &b) {
         b.Lead(1000), b.Lead(1000), b.Diff(1000);
         b.QueueStep(QX_TEST_ID_GEN_TEST, QX_TEST_STATUS_VA_OOR);
     },
     QX_TEST_STATUS_VA_OOR, true},
};
using FailureEndsWithTheDeviceAsFound = CaseTest<OpenAcTest, FailureCase>;

TEST_P(FailureEndsWithTheDeviceAsFound, Case) {
    const FailureCase &c = GetParam();
    SCOPED_TRACE(c.why);
    c.answers(*this);
    ASSERT_EQ(Drain(StartVacFreq(0)), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, c.errorCode);
    EXPECT_EQ(results_.area.error.thermalFaultDetected, 0);
    // The block puts the channel mask back (and releases the battery), the
    // test then concludes.
    std::vector<std::string> order;
    for (const auto &call : devstub::Calls()) {
        if (call.fn == "QxLowLevelCmd16" && Words(call).size() == 2 && Words(call)[1] == 0x0101)
            order.push_back("mask back");
        if (call.fn == "QxTestLine" && call.args[0] == QX_TEST_ID_SET_BATTERIES)
            order.push_back("batteries " + std::to_string(call.data[0]));
        if (call.fn == "QxTestLine" && call.args[0] == QX_TEST_ID_CONCLUDE)
            order.push_back("conclude");
    }
    std::vector<std::string> want = {"mask back"};
    if (c.batteriesReleased) want = {"batteries 1", "mask back", "batteries 0"};
    want.push_back("conclude");
    EXPECT_EQ(order, want);
    EXPECT_EQ(heap_.restoreFlags, 0u);
    ExpectLineAsFound(false);
}
INSTANTIATE_TEST_SUITE_P(OpenAc, FailureEndsWithTheDeviceAsFound,
                         ::testing::ValuesIn(kFailureCases));

TEST_F(OpenAcTest, RefusedConcludeIsSentOnceMoreThenReported) {
    Lead(1000), Lead(1000), Diff(1000);
    ExpectRefusedConcludeSentTwiceThenReported([&] { return StartVac(); });
}

// The voltage test takes its conclude's answer as its steps' (aborted is
// taken); a refusal is its error even when the conclude sent once more is
// taken. The frequency test looks at no status of its own.
TEST(OpenAcConclude, EachTestJudgesTheAnswerAsItsSteps) {
    {
        OpenAcBench t;
        t.Lead(1000), t.Lead(1000), t.Diff(1000);
        t.ExpectConcludeAnswerTaken([&] { return t.StartVac(); }, QX_TEST_STATUS_ABORTED);
    }
    {
        OpenAcBench t;
        t.Lead(1000), t.Lead(1000), t.Diff(1000);
        t.QueueStep(QX_TEST_ID_CONCLUDE, QX_TEST_STATUS_RESOURCE_NA);
        EXPECT_EQ(t.Drain(t.StartVac()), QXTL_STATUS_ERROR_QX_TEST);
        EXPECT_EQ(t.results_.area.error.errorCode, uint32_t{QX_TEST_STATUS_RESOURCE_NA});
        EXPECT_EQ(t.Steps(QX_TEST_ID_CONCLUDE).size(), 2u);
    }
    OpenAcBench t;
    t.Lead(30000), t.Lead(10000), t.Lead(1000), t.Diff(10000);
    t.Tone(50), t.Tone(50), t.Tone(50);
    t.ExpectConcludeAnswerTaken([&] { return t.StartVacFreq(0); }, QX_TEST_STATUS_INTERNAL_ERROR);
}

TEST_F(OpenAcTest, ThermalFaultsAreIgnored) {
    Lead(1000), Lead(2000), Diff(3000);
    ASSERT_EQ(StartVac(), QXTL_STATUS_RUNNING);
    QxtlStatusType st = QXTL_STATUS_RUNNING;
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(Next(&st));
    EXPECT_EQ(Send(QX_EVCAT_FAULT, QX_LINE_EVID_THERM_FLT, 0, 1), QXTL_STATUS_RUNNING);
    EXPECT_EQ(Drain(st), QXTL_STATUS_DONE);
    EXPECT_EQ(Vac().vRing, 2000 * kVolt);
}

TEST(OpenAc, AbortAtAnyEventLeavesTheDeviceAsFound) {
    // prepare, mask read, channel mask read and write, sense gain, tip at
    // normal and at loss with their gains, ring, tip-ring at loss, gain
    // back, battery, three captures and tones, register, battery, conclude.
    ExpectEveryAbortLeavesLineAsFound<OpenAcBench>(
        24,
        [](OpenAcBench &t) {
            t.Lead(30000), t.Lead(10000), t.Lead(1000), t.Diff(10000);
            t.Tone(50), t.Tone(50), t.Tone(50);
            return t.StartVacFreq(0);
        },
        false);
}

}  // namespace
}  // namespace brixtest_tests
