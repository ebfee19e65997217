// The raw DC and AC measurements (tests 302 and 303): the step record the
// inputs give, the battery headroom, the conversion of the codes, the
// sample count of a capture and the room of the buffer it goes to, the
// refusals, the error endings and the device left as found.
#include <vector>

#include "dc_fixture.h"

namespace brixtest_tests {
namespace {

// Words of a loop-condition answer: low, high and positive battery codes in
// the i16 at offsets 8, 10 and 12.
std::vector<uint8_t> LoopWords(int low, int high, int positive) {
    return Le16({0, 0, 0, 0, low, high, positive, 0, 0, 0, 0, 0});
}

class RawBench : public DcBench {
  public:
    RawBench() { dc_ = DcInput(); }

    // -20 V on both leads, lead A voltage and current, lead B voltage and
    // current at normal gain, both driven, high battery, averaged, 50 ms of
    // settling and 100 ms of integration.
    static QxtlMeasDCInputType DcInput() {
        QxtlMeasDCInputType in{};
        in.dcBiasA = -20.0f;
        in.dcBiasB = -20.0f;
        in.connectABLeads = 1;
        in.measModeA = QXTL_MEAS_V_NORM_I_NORM;
        in.measModeB = QXTL_MEAS_V_NORM_I_NORM;
        in.driveMode = QX_TEST_DRIVE_BOTH;
        in.battMode = QXTL_BATT_HIGH;
        in.dspMode = QXTL_DSP_AVG;
        in.settlingTime = 0.05f;
        in.measTime = 0.1f;
        return in;
    }
    // 10 V peak at 1000 Hz between the leads, both at -24 V, the rest as
    // DcInput, RMS.
    static QxtlMeasACInputType AcInput() {
        QxtlMeasACInputType in{};
        in.dcBiasA = -24.0f;
        in.dcBiasB = -24.0f;
        in.freq = 1000.0f;
        in.amplitudeVpk = 10.0f;
        in.acMode = QX_TEST_SIGNAL_DIFF;
        in.connectABLeads = 1;
        in.measModeA = QXTL_MEAS_V_NORM_I_NORM;
        in.measModeB = QXTL_MEAS_V_NORM_I_NORM;
        in.driveMode = QX_TEST_DRIVE_BOTH;
        in.battMode = QXTL_BATT_HIGH;
        in.dspMode = QXTL_DSP_RMS;
        in.settlingTime = 0.05f;
        in.measTime = 0.1f;
        return in;
    }

    // The answers of a run: the loop conditions (the default board's
    // batteries unless given), then the general step's status and codes
    // (iARe, iAIm, vARe, vAIm, iBRe, iBIm, vBRe, vBIm).
    void Answers(const std::vector<int> &codes, uint32_t status = QX_TEST_STATUS_SUCCESS,
                 int high = kHighBatteryCode, int low = kLowBatteryCode, int positive = 0) {
        devstub::Reply loop;
        loop.data = LoopWords(low, high, positive);
        devstub::QueueLoopCondAnswer(loop);
        std::vector<int> all = codes;
        all.resize(8, 0);
        QueueStep(QX_TEST_ID_GEN_TEST, status,
                  Le16({all[0], all[1], all[2], all[3], all[4], all[5], all[6], all[7]}));
    }

    QxtlStatusType StartDc() {
        dc_.rawBuffer = buffer_.data();
        return Run(QXTL_TID_MEASURE_DC, nullptr, &dc_);
    }
    QxtlStatusType StartAc() {
        ac_.rawBuffer = buffer_.data();
        return Run(QXTL_TID_MEASURE_AC, nullptr, &ac_);
    }

    const QxtlMeasDCResultsType &DcRes() const {
        return *reinterpret_cast<const QxtlMeasDCResultsType *>(results_.area.bytes);
    }
    const QxtlMeasACResultsType &AcRes() const {
        return *reinterpret_cast<const QxtlMeasACResultsType *>(results_.area.bytes);
    }

    // The general step's record.
    static std::vector<uint8_t> StepArgs() { return GenSteps().at(0).data; }
    static uint32_t U32At(const std::vector<uint8_t> &b, unsigned off) {
        return b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) |
               (static_cast<uint32_t>(b[off + 3]) << 24);
    }
    static int I16At(const std::vector<uint8_t> &b, unsigned off) {
        return static_cast<int16_t>(b[off] | (b[off + 1] << 8));
    }

    QxtlMeasDCInputType dc_{};
    QxtlMeasACInputType ac_ = AcInput();
    // The room every sample buffer has, on the heap so that a write past it
    // is caught.
    std::vector<int16_t> buffer_ = std::vector<int16_t>(QXTL_RAW_BUFFER_SAMPLES, 0);
};
using RawTest = BenchTest<RawBench>;

// ---- the DC test's step and conversion -----------------------------------------

// Codes at full scale 32768: a current of 1000 is 1000 x 0.1 / 32768 =
// 3.0517578e-3 A, at high gain a 25th of that; a voltage of 8192 at the
// 400 V scale is 100 V, at low gain three times, at high gain a 25th.
struct DcConversionCase {
    const char *why;
    uint32_t modeA, modeB, status;
    std::vector<int> codes;  // iA, -, vA, -, iB, -, vB, -
    float iA, vA, iB, vB;
    uint8_t saturated;
    std::vector<uint32_t> gains;  // IA, VA, IB, VB of the record
};
const float kNm = QXTL_CURRENT_NOT_MEASURED;
const DcConversionCase kDcConversionCases[] = {
    {"normal gains",
     QXTL_MEAS_V_NORM_I_NORM,
     QXTL_MEAS_V_NORM_I_NORM,
     QX_TEST_STATUS_SUCCESS,
     {1000, 0, 8192, 0, -1000, 0, -8192, 0},
     0.0030517578125f,
     100.0f,
     -0.0030517578125f,
     -100.0f,
     0,
     {QX_TEST_MEAS_NORM_GAIN, QX_TEST_MEAS_NORM_GAIN, QX_TEST_MEAS_NORM_GAIN,
      QX_TEST_MEAS_NORM_GAIN}},
    {"high gains on B, voltage only at low gain on A",
     QXTL_MEAS_V_LOW,
     QXTL_MEAS_V_HIGH_I_HIGH,
     QX_TEST_STATUS_SUCCESS,
     {1000, 0, 1000, 0, 1000, 0, 8192, 0},
     kNm,
     36.62109375f,
     0.0001220703125f,
     4.0f,
     0,
     {QX_TEST_MEAS_SKIP, QX_TEST_MEAS_LOW_GAIN, QX_TEST_MEAS_HIGH_GAIN, QX_TEST_MEAS_HIGH_GAIN}},
    {"a normal-gain current of 26215 saturates, 26214 does not",
     QXTL_MEAS_I_NORM,
     QXTL_MEAS_I_NORM,
     QX_TEST_STATUS_SUCCESS,
     {26214, 0, 0, 0, -26215, 0, 0, 0},
     0.07999878376722336f,
     kNm,
     -0.0800018310546875f,
     kNm,
     1,
     {QX_TEST_MEAS_NORM_GAIN, QX_TEST_MEAS_SKIP, QX_TEST_MEAS_NORM_GAIN, QX_TEST_MEAS_SKIP}},
    {"a high-gain current above 22937.6 saturates",
     QXTL_MEAS_I_HIGH,
     QXTL_MEAS_NONE,
     QX_TEST_STATUS_SUCCESS,
     {22938, 0, 0, 0, 0, 0, 0, 0},
     0.0028000487945973873f,
     kNm,
     kNm,
     kNm,
     1,
     {QX_TEST_MEAS_HIGH_GAIN, QX_TEST_MEAS_SKIP, QX_TEST_MEAS_SKIP, QX_TEST_MEAS_SKIP}},
    {"a voltage above 32000 saturates",
     QXTL_MEAS_V_NORM,
     QXTL_MEAS_NONE,
     QX_TEST_STATUS_SUCCESS,
     {0, 0, -32001, 0, 0, 0, 0, 0},
     kNm,
     -390.63720703125f,
     kNm,
     kNm,
     1,
     {QX_TEST_MEAS_SKIP, QX_TEST_MEAS_NORM_GAIN, QX_TEST_MEAS_SKIP, QX_TEST_MEAS_SKIP}},
    {"a saturation status is a measurement with saturation",
     QXTL_MEAS_V_NORM_I_NORM,
     QXTL_MEAS_V_NORM_I_NORM,
     QX_TEST_STATUS_IB_OOR,
     {1000, 0, 8192, 0, -1000, 0, -8192, 0},
     0.0030517578125f,
     100.0f,
     -0.0030517578125f,
     -100.0f,
     1,
     {QX_TEST_MEAS_NORM_GAIN, QX_TEST_MEAS_NORM_GAIN, QX_TEST_MEAS_NORM_GAIN,
      QX_TEST_MEAS_NORM_GAIN}},
};
using DcConversion = CaseTest<RawTest, DcConversionCase>;

TEST_P(DcConversion, Case) {
    const DcConversionCase &c = GetParam();
    SCOPED_TRACE(c.why);
    dc_.measModeA = c.modeA;
    dc_.measModeB = c.modeB;
    Answers(c.codes, c.status);
    ASSERT_EQ(Drain(StartDc()), QXTL_STATUS_DONE);
    EXPECT_EQ(Bits(DcRes().currentA), Bits(c.iA));
    EXPECT_EQ(Bits(DcRes().voltageA), Bits(c.vA));
    EXPECT_EQ(Bits(DcRes().currentB), Bits(c.iB));
    EXPECT_EQ(Bits(DcRes().voltageB), Bits(c.vB));
    EXPECT_EQ(DcRes().saturationFlag, c.saturated);
    EXPECT_EQ(DcRes().invalidVoltageRange, 0);
    EXPECT_EQ(DcRes().captureLen, 0);
    const std::vector<uint8_t> a = StepArgs();
    EXPECT_EQ(std::vector<uint32_t>({U32At(a, 28), U32At(a, 32), U32At(a, 36), U32At(a, 40)}),
              c.gains);
    EXPECT_TRUE(Steps(QX_TEST_ID_CONCLUDE).size() == 1 &&
                Steps(QX_TEST_ID_CONCLUDE)[0].data ==
                    std::vector<uint8_t>(testConcludeParams, testConcludeParams + 4));
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(MeasureDc, DcConversion, ::testing::ValuesIn(kDcConversionCases));

// The order of the requests and the step's whole record: the loop
// conditions, HBatAdj and the DC parameters, the prepare (which looks at
// the line state first), the batteries
// the input selects, then the step: -20 V is the code -4369, 100 ms are
// 799 samples and 50 ms of settling 400.
TEST_F(RawTest, DcStepRecordAndRequestOrder) {
    dc_.battMode = QXTL_BATT_BOOST;
    dc_.dcBiasA = -20.0f;
    dc_.dcBiasB = 150.0f;  // lead B is not driven
    dc_.driveMode = QX_TEST_DRIVE_A;
    dc_.dspMode = QXTL_DSP_LPF_AVG;
    Answers({}, QX_TEST_STATUS_SUCCESS, kHighBatteryCode, kLowBatteryCode, 3932);
    ASSERT_EQ(Drain(StartDc()), QXTL_STATUS_DONE);
    std::vector<std::string> seen;
    for (const std::string &fn : CallNames())
        if (fn != "QxSetOption" && fn != "QxGetOption") seen.push_back(fn);
    EXPECT_EQ(seen, (std::vector<std::string>{"QxGetLoopCond", "QxLowLevelCmd16", "QxLowLevelCmd16",
                                              "QxGetLineState", "QxTestLine", "QxSetRelayState",
                                              "QxTestLine", "QxTestLine", "QxTestLine"}));
    EXPECT_EQ(Steps(QX_TEST_ID_SET_BATTERIES).at(0).data, U32Bytes({QX_BATT_MODE_EN, QX_BS_HIGH}));
    std::vector<uint8_t> want =
        U32Bytes({QX_TEST_FILTER_LPF, QX_TEST_TYPE_AVG, QX_TEST_DRIVE_A, QX_TEST_SIGNAL_DIFF});
    const std::vector<uint8_t> codes = Le16({0, 0, -4369, 32767, 799, 400});
    want.insert(want.end(), codes.begin(), codes.end());
    const std::vector<uint8_t> gains = U32Bytes({2, 2, 2, 2});
    want.insert(want.end(), gains.begin(), gains.end());
    EXPECT_EQ(StepArgs(), want);
}

// ---- the headroom ----------------------------------------------------------------

// The high battery of -47.998 V (code -7864 at 200 V) gives the headroom
// 3 + 0.05 x 47.998 = 5.3999 V: a driven lead must stay between
// -47.998 + 5.3999 and -5.3999 V. A drive that does not fit is refused
// before the device is prepared.
TEST(MeasureRaw, DriveMustFitBetweenTheBatteries) {
    struct Case {
        float biasA, biasB;
        uint32_t drive, battMode;
        int positive;
        bool fits;
    } cases[] = {
        {-42.5f, -42.5f, QX_TEST_DRIVE_BOTH, QXTL_BATT_HIGH, 0, true},
        {-42.7f, -20.0f, QX_TEST_DRIVE_BOTH, QXTL_BATT_HIGH, 0, false},
        {-20.0f, -5.5f, QX_TEST_DRIVE_BOTH, QXTL_BATT_HIGH, 0, true},
        {-20.0f, -5.3f, QX_TEST_DRIVE_BOTH, QXTL_BATT_HIGH, 0, false},
        {-20.0f, -5.3f, QX_TEST_DRIVE_A, QXTL_BATT_HIGH, 0, true},  // B not driven
        {-20.0f, -5.3f, QX_TEST_DRIVE_NONE, QXTL_BATT_HIGH, 0, true},
        // The low battery -23.999 V: headroom 4.2 V.
        {-19.7f, -19.7f, QX_TEST_DRIVE_BOTH, QXTL_BATT_LOW, 0, true},
        {-19.9f, -19.7f, QX_TEST_DRIVE_BOTH, QXTL_BATT_LOW, 0, false},
        // Boost with +24 V: headroom 5 + 0.05 x 47.998 up to 24 - 7.4.
        {16.5f, -40.5f, QX_TEST_DRIVE_BOTH, QXTL_BATT_BOOST, 3932, true},
        {16.7f, -20.0f, QX_TEST_DRIVE_BOTH, QXTL_BATT_BOOST, 3932, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.biasA);
        SCOPED_TRACE(c.biasB);
        RawBench t;
        t.dc_.dcBiasA = c.biasA;
        t.dc_.dcBiasB = c.biasB;
        t.dc_.driveMode = c.drive;
        t.dc_.battMode = c.battMode;
        t.Answers({}, QX_TEST_STATUS_SUCCESS, RawBench::kHighBatteryCode, RawBench::kLowBatteryCode,
                  c.positive);
        const QxtlStatusType st = t.Drain(t.StartDc());
        EXPECT_EQ(st, c.fits ? QXTL_STATUS_DONE : QXTL_STATUS_ERROR_INVALID_ARG);
        EXPECT_EQ(RawBench::Steps(QX_TEST_ID_PREPARE).size(), c.fits ? 1u : 0u);
        if (!c.fits) {
            EXPECT_EQ(t.DcRes().invalidVoltageRange, 1);
        }
        t.ExpectLineAsFound();
    }
}

// The DC parameter word moves the lower limit by twice its 150 / 65536 V
// and the high-battery adjustment moves the battery: with the word 2185
// (5.0011 V) -32.6 V on a lead is too low, with it 0 it fits; an adjustment
// of -2000 codes (-12.2 V) lowers the battery so that -48 V fits.
TEST(MeasureRaw, DcParameterWordAndBatteryAdjustmentMoveTheLimits) {
    struct Case {
        uint16_t dcParam, hBatAdj;
        float bias;
        bool fits;
    } cases[] = {{0, 0, -32.6f, true},
                 {2185, 0, -32.6f, false},
                 {0, 0, -48.0f, false},
                 {0, static_cast<uint16_t>(-2000), -48.0f, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dcParam);
        RawBench t;
        devstub::LineSettings s = devstub::Settings(RawBench::kExt);
        s.mailboxes[0x2D] = {0, 0, c.dcParam, 0, 0, 0};
        s.pages[0xB2] = {c.hBatAdj};
        devstub::SetSettings(RawBench::kExt, s);
        t.before_ = devstub::Settings(RawBench::kExt);
        t.dc_.dcBiasA = t.dc_.dcBiasB = c.bias;
        t.Answers({});
        EXPECT_EQ(t.Drain(t.StartDc()), c.fits ? QXTL_STATUS_DONE : QXTL_STATUS_ERROR_INVALID_ARG);
        t.ExpectLineAsFound();
    }
}

// ---- the AC test -----------------------------------------------------------------

// At 1000 Hz u = 2 pi 1000 / 8000 = 0.7854 and the sampling factor S =
// (sin(u/2) / (u/2))^2 = 0.94964, so each code is multiplied by
// 1 / S^1.5 = 1.0805894 (bits 0x3F8A50C1); the amplitude code is
// 10 V x 32768 / 150 x (1 - 2 (w / 128000)^2 / 24) / S = 2300; the RMS
// arithmetic saturates at the peak, sqrt(2) times the code.
TEST_F(RawTest, AcRmsStepAndCorrectedValues) {
    Answers({1000, 0, 2000, 0, -1000, 0, -2000, 0});
    ASSERT_EQ(Drain(StartAc()), QXTL_STATUS_DONE);
    const std::vector<uint8_t> a = StepArgs();
    EXPECT_EQ(U32At(a, 0), QX_TEST_FILTER_NONE);
    EXPECT_EQ(U32At(a, 4), QX_TEST_TYPE_RMS);
    EXPECT_EQ(U32At(a, 12), QX_TEST_SIGNAL_DIFF);
    EXPECT_EQ(I16At(a, 16), 2300);                          // amplitude
    EXPECT_EQ(static_cast<uint16_t>(I16At(a, 18)), 10000);  // Hz x 10
    EXPECT_EQ(I16At(a, 20), -5243);                         // -24 V
    EXPECT_EQ(I16At(a, 22), -5243);
    const QxtlMeasACResultsType &r = AcRes();
    EXPECT_FLOAT_EQ(r.currentAReal, 0.003297697054222226f);
    EXPECT_FLOAT_EQ(r.voltageAReal, 26.381576538085938f);
    EXPECT_FLOAT_EQ(r.currentBReal, -0.003297697054222226f);
    EXPECT_FLOAT_EQ(r.voltageBReal, -26.381576538085938f);
    // Only the Fourier arithmetic has imaginary parts.
    EXPECT_EQ(Bits(r.currentAImag), QXTL_NOT_MEASURED_BITS);
    EXPECT_EQ(Bits(r.voltageBImag), QXTL_NOT_MEASURED_BITS);
    EXPECT_EQ(r.saturationFlag, 0);
    ExpectLineAsFound();
}

// The high-pass filter's correction (10 / 50)^3 + 1 = 1.008 at 50 Hz, the
// sampling factor 1.0001928 there, the imaginary parts of the Fourier term;
// the automatic bias puts both leads at two thirds of the high battery over
// 2, -23.999 V (code -5243).
TEST_F(RawTest, AcFourierTermThroughTheHighPassFilterWithAutomaticBias) {
    ac_.dcBiasA = QXTL_MEAS_AC_AUTO_BIAS;
    ac_.dcBiasB = 0.0f;
    ac_.freq = 50.0f;
    ac_.amplitudeVpk = 20.0f;
    ac_.dspMode = QXTL_DSP_HPF_DFT;
    ac_.measModeB = QXTL_MEAS_NONE;
    Answers({500, -300, 4000, 100, 7, 7, 7, 7});
    ASSERT_EQ(Drain(StartAc()), QXTL_STATUS_DONE);
    const std::vector<uint8_t> a = StepArgs();
    EXPECT_EQ(U32At(a, 0), QX_TEST_FILTER_HPF);
    EXPECT_EQ(U32At(a, 4), QX_TEST_TYPE_DFT);
    EXPECT_EQ(I16At(a, 16), 4370);
    EXPECT_EQ(I16At(a, 18), 500);
    EXPECT_EQ(I16At(a, 20), -5243);
    EXPECT_EQ(I16At(a, 22), -5243);
    const QxtlMeasACResultsType &r = AcRes();
    EXPECT_FLOAT_EQ(r.currentAReal, 0.001538382493890822f);
    EXPECT_FLOAT_EQ(r.currentAImag, -0.0009230294963344932f);
    EXPECT_FLOAT_EQ(r.voltageAReal, 49.228240966796875f);
    EXPECT_FLOAT_EQ(r.voltageAImag, 1.230705976486206f);
    EXPECT_EQ(Bits(r.currentBReal), QXTL_NOT_MEASURED_BITS);
    EXPECT_EQ(Bits(r.voltageBImag), QXTL_NOT_MEASURED_BITS);
}

// The signal's amplitude counts on the leads it reaches: between the leads
// each gets half of it, in common mode each the whole. At -24 V a lead has
// 18.6 V of room below (to -47.998 + 5.3999) and above.
TEST(MeasureRaw, AcAmplitudeCountsOnTheLeadsItReaches) {
    struct Case {
        uint32_t acMode;
        float amplitude;
        bool fits;
    } cases[] = {{QX_TEST_SIGNAL_DIFF, 36.0f, true},
                 {QX_TEST_SIGNAL_CM, 36.0f, false},
                 {QX_TEST_SIGNAL_A, 18.0f, true},
                 {QX_TEST_SIGNAL_A, 19.0f, false},
                 {QX_TEST_SIGNAL_B, 19.0f, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.acMode);
        RawBench t;
        t.ac_.acMode = c.acMode;
        t.ac_.amplitudeVpk = c.amplitude;
        t.Answers({});
        EXPECT_EQ(t.Drain(t.StartAc()), c.fits ? QXTL_STATUS_DONE : QXTL_STATUS_ERROR_INVALID_ARG);
    }
}

// A normal-gain current code of 26215 saturates the AC test between the
// leads only (above 26214 there, above 29491 otherwise); at 10 Hz the
// corrections leave the code as it is.
TEST(MeasureRaw, AcNormalCurrentSaturatesEarlierBetweenTheLeads) {
    for (uint32_t mode : {QX_TEST_SIGNAL_DIFF, QX_TEST_SIGNAL_A}) {
        SCOPED_TRACE(mode);
        RawBench t;
        t.ac_.acMode = mode;
        t.ac_.freq = 10.0f;
        t.ac_.dspMode = QXTL_DSP_DFT;
        t.Answers({26215, 0, 0, 0, 0, 0, 0, 0});
        ASSERT_EQ(t.Drain(t.StartAc()), QXTL_STATUS_DONE);
        EXPECT_EQ(t.AcRes().saturationFlag, mode == QX_TEST_SIGNAL_DIFF ? 1 : 0);
    }
}

// ---- the raw arithmetic and the room of the buffer --------------------------------

// captureLen = n x (measSamples + extra + 40) + settleSamples with n the
// measured channels and extra 1200 behind a filter; the samples are read
// into the lent buffer, whose room is QXTL_RAW_BUFFER_SAMPLES: a capture
// longer than that is refused before anything is sent, also where the
// 16-bit count would wrap to a short one.
struct CaptureCase {
    const char *why;
    bool ac;
    uint32_t dspMode, modeA, modeB;
    float settlingTime, measTime;
    QxtlStatusType status;
    unsigned captureLen;
};
const CaptureCase kCaptureCases[] = {
    {"two channels, no filter: 2 x 839 + 400", false, QXTL_DSP_RAW, QXTL_MEAS_V_NORM_I_NORM,
     QXTL_MEAS_NONE, 0.05f, 0.1f, QXTL_STATUS_DONE, 2078},
    {"two channels behind the filter: 2 x 2039 + 400", false, QXTL_DSP_LPF_RAW,
     QXTL_MEAS_V_NORM_I_NORM, QXTL_MEAS_NONE, 0.05f, 0.1f, QXTL_STATUS_DONE, 4478},
    {"AC, high-pass, one channel", true, QXTL_DSP_HPF_RAW, QXTL_MEAS_I_NORM, QXTL_MEAS_NONE, 0.05f,
     0.1f, QXTL_STATUS_DONE, 2439},
    {"exactly the room: 839 + 4161", false, QXTL_DSP_RAW, QXTL_MEAS_I_NORM, QXTL_MEAS_NONE,
     0.520125f, 0.1f, QXTL_STATUS_DONE, 5000},
    {"one sample more than the room", false, QXTL_DSP_RAW, QXTL_MEAS_I_NORM, QXTL_MEAS_NONE,
     0.52025f, 0.1f, QXTL_STATUS_ERROR_INVALID_ARG, 0},
    {"three channels behind the filter", false, QXTL_DSP_LPF_RAW, QXTL_MEAS_V_NORM_I_NORM,
     QXTL_MEAS_V_NORM, 0.05f, 0.1f, QXTL_STATUS_ERROR_INVALID_ARG, 0},
    {"63999 + 40 + 1500 wraps to 3 in 16 bits", false, QXTL_DSP_RAW, QXTL_MEAS_I_NORM,
     QXTL_MEAS_NONE, 0.1875f, 8.0f, QXTL_STATUS_ERROR_INVALID_ARG, 0},
    {"AC, every channel for 8 s", true, QXTL_DSP_RAW, QXTL_MEAS_V_HIGH_I_HIGH,
     QXTL_MEAS_V_HIGH_I_HIGH, 8.0f, 8.0f, QXTL_STATUS_ERROR_INVALID_ARG, 0},
};
using Capture = CaseTest<RawTest, CaptureCase>;

TEST_P(Capture, Case) {
    const CaptureCase &c = GetParam();
    SCOPED_TRACE(c.why);
    dc_.dspMode = ac_.dspMode = c.dspMode;
    dc_.measModeA = ac_.measModeA = c.modeA;
    dc_.measModeB = ac_.measModeB = c.modeB;
    dc_.settlingTime = ac_.settlingTime = c.settlingTime;
    dc_.measTime = ac_.measTime = c.measTime;
    Answers({100, 0, 200, 0, 300, 0, 400, 0});
    const QxtlStatusType st = Drain(c.ac ? StartAc() : StartDc());
    ASSERT_EQ(st, c.status);
    if (st != QXTL_STATUS_DONE) {
        EXPECT_TRUE(CallNames().empty());  // nothing sent
        return;
    }
    const std::vector<devstub::Call> reads = devstub::CallsOf("QxReadTestBuf");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].args.at(0), c.captureLen);
    EXPECT_EQ(c.ac ? AcRes().captureLen : DcRes().captureLen, c.captureLen);
    if (!c.ac) {
        // The DC test's raw arithmetic reports no values.
        EXPECT_EQ(Bits(DcRes().currentA), QXTL_NOT_MEASURED_BITS);
        EXPECT_EQ(Bits(DcRes().voltageA), QXTL_NOT_MEASURED_BITS);
    } else {
        EXPECT_NE(Bits(AcRes().currentAReal), QXTL_NOT_MEASURED_BITS);
    }
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(MeasureRaw, Capture, ::testing::ValuesIn(kCaptureCases));

// ---- refusals ---------------------------------------------------------------------

// The input with one field changed is refused by the Init, nothing sent.
template <class Input, class Case>
void ExpectRefused(uint32_t testId, Input in, const Case &c) {
    SCOPED_TRACE(c.why);
    RawBench t;
    in.rawBuffer = t.buffer_.data();
    c.change(in);
    EXPECT_EQ(t.Run(testId, nullptr, &in), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_TRUE(CallNames().empty());
}

TEST(MeasureRaw, InputsOutOfRangeAreRefusedBeforeAnythingIsSent) {
    struct DcCase {
        const char *why;
        void (*change)(QxtlMeasDCInputType &);
    } dcCases[] = {
        {"bias A", [](QxtlMeasDCInputType &i) { i.dcBiasA = 150.5f; }},
        {"automatic bias in the DC test", [](QxtlMeasDCInputType &i) { i.dcBiasA = 999.0f; }},
        {"bias B", [](QxtlMeasDCInputType &i) { i.dcBiasB = -151.0f; }},
        {"leads not connected", [](QxtlMeasDCInputType &i) { i.connectABLeads = 0; }},
        {"connect word 2", [](QxtlMeasDCInputType &i) { i.connectABLeads = 2; }},
        {"measurement mode A", [](QxtlMeasDCInputType &i) { i.measModeA = 10; }},
        {"measurement mode B", [](QxtlMeasDCInputType &i) { i.measModeB = 10; }},
        {"drive 0", [](QxtlMeasDCInputType &i) { i.driveMode = 0; }},
        {"drive 5", [](QxtlMeasDCInputType &i) { i.driveMode = 5; }},
        {"battery", [](QxtlMeasDCInputType &i) { i.battMode = 3; }},
        {"RMS in the DC test", [](QxtlMeasDCInputType &i) { i.dspMode = QXTL_DSP_RMS; }},
        {"dspMode 9", [](QxtlMeasDCInputType &i) { i.dspMode = 9; }},
        {"raw without a buffer",
         [](QxtlMeasDCInputType &i) {
             i.dspMode = QXTL_DSP_RAW;
             i.rawBuffer = nullptr;
         }},
        {"settling time", [](QxtlMeasDCInputType &i) { i.settlingTime = 8.01f; }},
        {"measuring time", [](QxtlMeasDCInputType &i) { i.measTime = -0.01f; }},
    };
    for (const DcCase &c : dcCases) ExpectRefused(QXTL_TID_MEASURE_DC, RawBench::DcInput(), c);
    struct AcCase {
        const char *why;
        void (*change)(QxtlMeasACInputType &);
    } acCases[] = {
        {"frequency below 10 Hz", [](QxtlMeasACInputType &i) { i.freq = 9.9f; }},
        {"frequency above 3400 Hz", [](QxtlMeasACInputType &i) { i.freq = 3401.0f; }},
        {"amplitude", [](QxtlMeasACInputType &i) { i.amplitudeVpk = 150.5f; }},
        {"negative amplitude", [](QxtlMeasACInputType &i) { i.amplitudeVpk = -1.0f; }},
        {"signal 0", [](QxtlMeasACInputType &i) { i.acMode = 0; }},
        {"signal 5", [](QxtlMeasACInputType &i) { i.acMode = 5; }},
        {"average in the AC test", [](QxtlMeasACInputType &i) { i.dspMode = QXTL_DSP_AVG; }},
        {"low-pass average", [](QxtlMeasACInputType &i) { i.dspMode = QXTL_DSP_LPF_AVG; }},
        {"bias 998", [](QxtlMeasACInputType &i) { i.dcBiasA = 998.0f; }},
    };
    for (const AcCase &c : acCases) ExpectRefused(QXTL_TID_MEASURE_AC, RawBench::AcInput(), c);
}

// ---- error endings and aborts ------------------------------------------------------

struct ErrorEndingCase {
    const char *why;
    uint32_t status;
    bool thermal;
    QxtlStatusType result;
    uint32_t errorCode;
    uint8_t thermalFlag;
    size_t concludes;
};
const ErrorEndingCase kErrorEndingCases[] = {
    {"refused step", QX_TEST_STATUS_INTERNAL_ERROR, false, QXTL_STATUS_ERROR_QX_TEST,
     QX_TEST_STATUS_INTERNAL_ERROR, 0, 1},
    {"a step not ready is a failure of the step", QX_TEST_STATUS_LINE_NOT_READY, false,
     QXTL_STATUS_ERROR_QX_TEST, QX_TEST_STATUS_LINE_NOT_READY, 0, 1},
    {"a status above 30", QX_TEST_STATUS_BUF_OVERFLOW, false, QXTL_STATUS_ERROR_QX_TEST,
     QX_TEST_STATUS_BUF_OVERFLOW, 0, 1},
    {"resource not available", QX_TEST_STATUS_RESOURCE_NA, false, QXTL_STATUS_ERROR_RESOURCE_NA, 0,
     0, 1},
    {"thermal fault during the step", QX_TEST_STATUS_SUCCESS, true, QXTL_STATUS_ERROR_QX_TEST,
     QX_TEST_STATUS_ABORTED, 1, 1},
};
using ErrorEnding = CaseTest<RawTest, ErrorEndingCase>;

TEST_P(ErrorEnding, Case) {
    const ErrorEndingCase &c = GetParam();
    SCOPED_TRACE(c.why);
    devstub::Reply loop;
    loop.data = LoopWords(kLowBatteryCode, kHighBatteryCode, 0);
    devstub::QueueLoopCondAnswer(loop);
    QueueStepAfterFault(QX_TEST_ID_GEN_TEST, c.status, c.thermal);
    ASSERT_EQ(Drain(StartDc()), c.result);
    if (c.result == QXTL_STATUS_ERROR_QX_TEST) {
        EXPECT_EQ(results_.area.error.errorCode, c.errorCode);
        EXPECT_EQ(results_.area.error.thermalFaultDetected, c.thermalFlag);
    }
    ASSERT_EQ(Steps(QX_TEST_ID_CONCLUDE).size(), c.concludes);
    EXPECT_EQ(Steps(QX_TEST_ID_CONCLUDE)[0].data,
              std::vector<uint8_t>(testConcludeAbortParams, testConcludeAbortParams + 4));
    ExpectLineAsFound();
}
INSTANTIATE_TEST_SUITE_P(MeasureDc, ErrorEnding, ::testing::ValuesIn(kErrorEndingCases));

// A thermal fault before the device is prepared ends the test on the next
// event, without a conclude.
TEST_F(RawTest, ThermalFaultBeforeThePrepareEndsOnTheNextEvent) {
    devstub::Reply loop;
    loop.data = LoopWords(kLowBatteryCode, kHighBatteryCode, 0);
    loop.faultBefore = QX_LINE_EVID_THERM_FLT;
    devstub::QueueLoopCondAnswer(loop);
    QxtlStatusType st = StartDc();
    ASSERT_TRUE(Next(&st));  // the fault
    EXPECT_EQ(st, QXTL_STATUS_RUNNING);
    ASSERT_TRUE(Next(&st));  // the loop conditions
    EXPECT_EQ(st, QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(results_.area.error.errorCode, QX_TEST_STATUS_ABORTED);
    EXPECT_EQ(results_.area.error.thermalFaultDetected, 1);
    EXPECT_TRUE(Steps(QX_TEST_ID_PREPARE).empty());
    EXPECT_TRUE(Steps(QX_TEST_ID_CONCLUDE).empty());
    ExpectLineAsFound();
}

// A fault that has gone (bit 0 clear) is not one.
TEST_F(RawTest, ClearedThermalFaultIsIgnored) {
    Answers({1000, 0, 0, 0, 0, 0, 0, 0});
    QxtlStatusType st = StartDc();
    ASSERT_EQ(Send(QX_EVCAT_FAULT, QX_LINE_EVID_THERM_FLT, 0, 0), QXTL_STATUS_RUNNING);
    EXPECT_EQ(Drain(st), QXTL_STATUS_DONE);
}

TEST_F(RawTest, RefusedConcludeIsSentOnceMoreThenReported) {
    Answers({});
    ExpectRefusedConcludeSentTwiceThenReported([&] { return StartDc(); });
}

TEST(MeasureRaw, AbortAtAnyEventLeavesTheDeviceAsFound) {
    ExpectEveryAbortLeavesLineAsFound<RawBench>(8, [](RawBench &t) {
        t.dc_.dspMode = QXTL_DSP_RAW;
        t.dc_.battMode = QXTL_BATT_BOOST;
        t.Answers({1, 2, 3, 4, 5, 6, 7, 8}, QX_TEST_STATUS_SUCCESS, RawBench::kHighBatteryCode,
                  RawBench::kLowBatteryCode, 3932);
        return t.StartDc();
    });
    ExpectEveryAbortLeavesLineAsFound<RawBench>(8, [](RawBench &t) {
        t.Answers({1, 2, 3, 4, 5, 6, 7, 8});
        return t.StartAc();
    });
}

}  // namespace
}  // namespace brixtest_tests
