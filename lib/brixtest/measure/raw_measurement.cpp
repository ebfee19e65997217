// Tests 302 and 303, the raw DC and AC measurements: one general test step
// with the caller's biases (and, for 303, an AC signal), gains, filter and
// arithmetic, after a check that the drive fits inside the batteries the
// line circuit has. The codes are returned in amperes and volts, or, in the
// raw arithmetic, the device's samples are read into the caller's buffer.
//
// Both tests run one machine; the AC test adds the signal, the automatic
// bias and the corrections of the filter and the sampling. They nest no
// block, so nothing else lives in the heap beside their scratch record.
#include <cmath>
#include <cstring>

#include "test_frame.h"

using namespace brix;

namespace {

// Handle sets the next state before it sends a request, so a state names the answer that the next
// event should bring. From kCopyCodes to kConvert the machine runs on within the event of the
// step's answer. The ending states have no case in Handle's switch and go to the frame through its
// default branch.
enum : uint16_t {
    kLoopConditions = 0,  // the loop conditions' answer has arrived
    kHBatAdj = 1,
    kDcParams = 2,
    kBatteries = 3,  // the prepare's answer
    kGenStep = 4,    // the batteries' answer
    kGenAnswer = 5,
    kCopyCodes = 6,
    kReadSamples = 7,
    kConvert = 8,
    kErrorEnding = 9,
    kErrorConclude = 10,
    kThermalEnd = 11,  // a thermal fault before the device was prepared
    kDone = 12,
    // The frame's: a refused conclude sent once more.
    kDoneAgain = 13,
    kErrorConcludeAgain = 14,
};

// The lead channels in the order of the step's record and result codes.
enum Channel : unsigned { kIA = 0, kVA = 1, kIB = 2, kVB = 3 };

// Only the member that belongs to the running test is meaningful. The scratch record's ac field
// selects it, so ac must be set before the image is cleared, filled or copied out.
union RawImage {
    QxtlMeasDCResultsType dc;
    QxtlMeasACResultsType ac;
};

// The set-up does not clear this record as a whole. Fields that only test 303 fills, such as
// freqCode, acMode, ampCode and the corrections, hold no defined value in test 302 and must not be
// read there.
struct QxtlMeasRawScratchType {
    uint16_t state;  // the tests nest no block: the state is the test's alone
    uint8_t ac;      // 1: test 303
    uint8_t connectABLeads;
    float biasA, biasB;  // V; for 303 the mid-battery voltage once auto-biased
    uint8_t autoBias;
    // At the highest accepted frequency, 3400 Hz, the code is 34000, which fits an unsigned 16-bit
    // field but not a signed one.
    uint16_t freqCode;  // Hz x 10
    uint32_t acMode;
    float ampA, ampB;  // AC amplitude of each lead, V
    uint32_t driveMode, battMode, dspMode;
    int16_t *rawBuffer;
    uint32_t battArgs[2];  // battery mode, battery selection
    uint32_t filterType, mathType;
    uint16_t settleSamples, measSamples;
    uint32_t gains[4];  // IA, VA, IB, VB
    // Test 302 fills these at set-up. Test 303 fills them just before the step, because the
    // automatic bias is known only after the battery voltages have been read.
    int16_t biasCodeA, biasCodeB;
    int16_t ampCode;
    float sincComp, hpfComp, peakFactor;
    int16_t lowBattCode, highBattCode, posBattCode;  // of the loop conditions
    int16_t hBatAdj;
    int16_t dcParam;
    uint32_t codes[4];  // IA, VA, IB, VB: real part in the low half, imaginary in the high
    uint32_t errorStatus;
    uint8_t thermalFault;
    RawImage image;
};
using QxtlMeasDCScratchType = QxtlMeasRawScratchType;
using QxtlMeasACScratchType = QxtlMeasRawScratchType;

QxtlMeasRawScratchType &ScratchOf(BrixTestContext *ctx) {
    return TestScratch<QxtlMeasRawScratchType>(ctx->pHeap);
}

// Statuses of a step after which the measurement goes on (the saturation
// statuses among them).
constexpr uint32_t kPassing =
    StatusSet({QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_LINE_NOT_READY, QX_TEST_STATUS_TESTING,
               QX_TEST_STATUS_IA_OOR, QX_TEST_STATUS_IB_OOR, QX_TEST_STATUS_ABORTED,
               QX_TEST_STATUS_VA_OOR, QX_TEST_STATUS_VB_OOR});
// These four statuses are also in kPassing, so a saturated step gets past the general check in
// Handle. The kGenAnswer state then sets the saturation flag and still converts the codes.
constexpr uint32_t kSaturated = StatusSet(
    {QX_TEST_STATUS_IA_OOR, QX_TEST_STATUS_IB_OOR, QX_TEST_STATUS_VA_OOR, QX_TEST_STATUS_VB_OOR});

// Copies the image that matches the running test into the caller's results and hands the status
// back unchanged. The frame is given this function, and the refusal for lack of headroom calls it
// directly, so the caller sees the flags in both cases.
QxtlStatusType WithResults(BrixTestContext *ctx, QxtlStatusType status) {
    const QxtlMeasRawScratchType &s = ScratchOf(ctx);
    if (s.ac)
        TestResults<QxtlMeasACResultsType>(ctx->pResults) = s.image.ac;
    else
        TestResults<QxtlMeasDCResultsType>(ctx->pResults) = s.image.dc;
    return status;
}

// Both tests end in the same way, so their frames differ only in the test id. They are built at
// compile time.
constexpr TestFrame FrameFor(uint32_t testId) {
    TestFrame f = FrameOf(testId, WithResults, kDone);
    f.states.doneAgain = kDoneAgain;
    f.states.ErrorEnding(kErrorEnding, kErrorConclude, kErrorConcludeAgain);
    // The error ending gives the relays back first and puts the event mask
    // back once its conclude is answered; a conclude's answer is taken as
    // the steps' are.
    f.releasesResources = true;
    f.restoresMaskAfterConclude = true;
    f.concludeRule = {kPassing, kPassing};
    f.errorConcludeRule = {kPassing, kPassing};
    return f;
}
constexpr TestFrame kDcFrame = FrameFor(QXTL_TID_MEASURE_DC);
constexpr TestFrame kAcFrame = FrameFor(QXTL_TID_MEASURE_AC);

// ---- the inputs --------------------------------------------------------------

bool InVolts(float v) { return v >= -150.0f && v <= 150.0f; }
// A NaN fails both comparisons and is refused. The upper limit matters for the sample count: 8 s
// at 8000 samples per second is 64000, which still fits 16 bits.
bool InSeconds(float t) { return t >= 0.0f && t <= 8.0f; }

// The current and voltage gains of a lead's measurement mode.
bool GainsOf(uint32_t mode, uint32_t *gainI, uint32_t *gainV) {
    constexpr uint32_t S = QX_TEST_MEAS_SKIP, L = QX_TEST_MEAS_LOW_GAIN, N = QX_TEST_MEAS_NORM_GAIN,
                       H = QX_TEST_MEAS_HIGH_GAIN;
    // Indexed by the measurement mode, each row giving the current gain first and the voltage gain
    // second. Row 7, for example, is high gain for the current and normal gain for the voltage. A
    // new mode needs its row at the matching index.
    constexpr uint32_t kGains[10][2] = {{S, S}, {S, L}, {S, N}, {S, H}, {N, S},
                                        {H, S}, {N, N}, {H, N}, {N, H}, {H, H}};
    // Checked before the table is indexed. QXTL_MEAS_V_HIGH_I_HIGH must remain the index of the
    // last row, or the lookup would leave the table.
    if (mode > QXTL_MEAS_V_HIGH_I_HIGH) return false;
    *gainI = kGains[mode][0];
    *gainV = kGains[mode][1];
    return true;
}

// The filter and arithmetic of a dspMode; false where the test refuses it.
bool DspOf(uint32_t dspMode, bool ac, uint32_t *filter, uint32_t *math) {
    // The flags dc and ac tell which of the two tests accepts the row.
    struct Dsp {
        uint32_t filter, math;
        bool dc, ac;
    };
    constexpr uint32_t None = QX_TEST_FILTER_NONE, Lpf = QX_TEST_FILTER_LPF,
                       Hpf = QX_TEST_FILTER_HPF;
    // Indexed by dspMode, so the order of the rows is fixed by the values of that mode. Averages
    // are for test 302 only, RMS and DFT for test 303 only, and the three raw rows serve both.
    constexpr Dsp kDsp[9] = {
        {None, QX_TEST_TYPE_AVG, true, false}, {None, QX_TEST_TYPE_RMS, false, true},
        {None, QX_TEST_TYPE_DFT, false, true}, {None, QX_TEST_TYPE_RAW, true, true},
        {Lpf, QX_TEST_TYPE_AVG, true, false},  {Hpf, QX_TEST_TYPE_RMS, false, true},
        {Hpf, QX_TEST_TYPE_DFT, false, true},  {Lpf, QX_TEST_TYPE_RAW, true, true},
        {Hpf, QX_TEST_TYPE_RAW, true, true},
    };
    // The range test comes first and short-circuits, so the table is not read with an index past
    // its end.
    if (dspMode > QXTL_DSP_HPF_RAW || !(ac ? kDsp[dspMode].ac : kDsp[dspMode].dc)) return false;
    *filter = kDsp[dspMode].filter;
    *math = kDsp[dspMode].math;
    return true;
}

// The samples the raw arithmetic captures: the integration of every
// measured channel, with 1200 more samples per channel behind a filter and
// 40 of its own, after the settling; unbounded here (the count the device
// reads is its low 16 bits).
uint32_t CaptureCount(const QxtlMeasRawScratchType &s) {
    // Two measured channels with 800 integration samples and no settling give 2 x (800 + 40) =
    // 1680 samples unfiltered, and 2 x (800 + 1200 + 40) = 4080 behind a filter.
    uint32_t n = 0;
    for (uint32_t g : s.gains)
        if (g != QX_TEST_MEAS_SKIP) ++n;
    // Both callers ask only when the arithmetic is raw, so a mode other than QXTL_DSP_RAW is here
    // one of the two filtered raw modes.
    const uint32_t extra = s.dspMode == QXTL_DSP_RAW ? 0u : 1200u;
    // The gains, dspMode and both sample counts must already be in the record. With all four
    // channels and the largest 16-bit counts the sum stays far below the 32-bit limit, so it
    // cannot wrap before it is compared with the buffer size.
    return n * (s.measSamples + extra + 40u) + s.settleSamples;
}

// The checks that both set-ups share, after the test's own, and the values
// both keep. Returns 0 or QXTL_STATUS_ERROR_INVALID_ARG.
QxtlStatusType CheckCommon(BrixTestContext *ctx, QxtlMeasRawScratchType &s, uint8_t connectABLeads,
                           uint32_t measModeA, uint32_t measModeB, uint32_t driveMode,
                           uint32_t battMode, uint32_t dspMode, float settlingTime, float measTime,
                           int16_t *rawBuffer) {
    // A generic FXS termination needs connectABLeads set to 1. Other terminations may pass 0 or 1.
    if ((connectABLeads == 0 && ctx->termType == QX_TERM_FXS_GENERIC) || connectABLeads > 1)
        return QXTL_STATUS_ERROR_INVALID_ARG;
    // The gains go straight into the record, in the channel order that the step and the conversion
    // use. A refusal may leave the record partly written, and no request has been sent by then.
    if (!GainsOf(measModeA, &s.gains[kIA], &s.gains[kVA]) ||
        !GainsOf(measModeB, &s.gains[kIB], &s.gains[kVB]))
        return QXTL_STATUS_ERROR_INVALID_ARG;
    if (driveMode < QX_TEST_DRIVE_NONE || driveMode > QX_TEST_DRIVE_BOTH)
        return QXTL_STATUS_ERROR_INVALID_ARG;
    // The high and boosted settings select the same battery and differ only in the battery mode.
    // The pair is kept now and sent once the device has been prepared.
    switch (battMode) {
        case QXTL_BATT_HIGH:
            s.battArgs[0] = QX_BATT_MODE_DIS;
            s.battArgs[1] = QX_BS_HIGH;
            break;
        case QXTL_BATT_LOW:
            s.battArgs[0] = QX_BATT_MODE_DIS;
            s.battArgs[1] = QX_BS_LOW;
            break;
        case QXTL_BATT_BOOST:
            s.battArgs[0] = QX_BATT_MODE_EN;
            s.battArgs[1] = QX_BS_HIGH;
            break;
        default:
            return QXTL_STATUS_ERROR_INVALID_ARG;
    }
    // Which modes are allowed depends on s.ac, so the caller must have set it before this function
    // runs.
    if (!DspOf(dspMode, s.ac != 0, &s.filterType, &s.mathType))
        return QXTL_STATUS_ERROR_INVALID_ARG;
    // A null buffer is refused only for raw arithmetic. The other modes do not touch the buffer.
    if (s.mathType == QX_TEST_TYPE_RAW && rawBuffer == nullptr)
        return QXTL_STATUS_ERROR_INVALID_ARG;
    if (!InSeconds(settlingTime) || !InSeconds(measTime)) return QXTL_STATUS_ERROR_INVALID_ARG;
    // The product is formed in double precision and then rounded to single. A time of 0.1 s, which
    // single precision holds as slightly more than 0.1, gives exactly 800 this way.
    s.settleSamples =
        ConvertFloatToUint16(static_cast<float>(static_cast<double>(settlingTime) * 8000.0));
    s.measSamples = MeasureSamples(measTime);
    s.connectABLeads = connectABLeads;
    s.driveMode = driveMode;
    s.battMode = battMode;
    s.dspMode = dspMode;
    s.rawBuffer = rawBuffer;
    // The buffer lent holds QXTL_RAW_BUFFER_SAMPLES samples: a longer
    // capture is refused before anything is sent.
    if (s.mathType == QX_TEST_TYPE_RAW && CaptureCount(s) > QXTL_RAW_BUFFER_SAMPLES)
        return QXTL_STATUS_ERROR_INVALID_ARG;
    // RUNNING means here that the arguments were accepted. Nothing has been sent to the device
    // yet.
    return QXTL_STATUS_RUNNING;
}

// The results before the step: every value not measured, every flag 0.
void ClearResults(QxtlMeasRawScratchType &s) {
    // Clears the whole union, so the flags and the capture length start at 0 whichever member is
    // used. The "not measured" markers have to be written after this.
    std::memset(&s.image, 0, sizeof s.image);
    if (s.ac) {
        QxtlMeasACResultsType &r = s.image.ac;
        // Convert overwrites only what was measured. A skipped channel keeps both markers, and
        // without DFT arithmetic the imaginary parts keep theirs.
        r.currentAReal = r.currentAImag = r.currentBReal = r.currentBImag =
            QXTL_CURRENT_NOT_MEASURED;
        r.voltageAReal = r.voltageAImag = r.voltageBReal = r.voltageBImag =
            QXTL_VOLTAGE_NOT_MEASURED;
    } else {
        QxtlMeasDCResultsType &r = s.image.dc;
        r.currentA = r.currentB = QXTL_CURRENT_NOT_MEASURED;
        r.voltageA = r.voltageB = QXTL_VOLTAGE_NOT_MEASURED;
    }
}

// The last part of both set-ups, reached only when the checks have passed. It relies on s.ac to
// choose the results to clear, and leaves the machine waiting for the loop conditions.
QxtlStatusType FinishSetup(BrixTestContext *ctx, QxtlMeasRawScratchType &s) {
    ClearResults(s);
    // Must start at 0, because the ending after an early thermal fault takes a nonzero value as a
    // status worth reporting.
    s.errorStatus = 0;
    s.thermalFault = 0;
    std::memset(s.codes, 0, sizeof s.codes);
    s.state = kLoopConditions;
    // Handle puts this back to 0 when it takes a raised thermal fault.
    ctx->pHeap->thermalFaultDelivery = 1;
    return QXTL_STATUS_RUNNING;
}

// The corrections of the AC test for the device's sampling and filter, and
// the amplitude code that makes the signal at the line the one asked for.
void AcCorrections(BrixTestContext *ctx, QxtlMeasRawScratchType &s, float freq,
                   float amplitudeVpk) {
    const double w = 2.0 * 3.141592653589793 * static_cast<double>(freq);
    // The phase the signal advances between two samples at 8000 samples per second, in radians. At
    // 1000 Hz it is about 0.785.
    const float u = static_cast<float>(w / 8000.0);
    const float u2 = u * u, u4 = u2 * u2, u6 = u4 * u2, u8 = u4 * u4;
    // (sin(u/2) / (u/2)) squared, its series to the tenth power.
    const double S =
        1.0 - 2.0 * static_cast<double>(u2) / 24.0 + 2.0 * static_cast<double>(u4) / 720.0 -
        2.0 * static_cast<double>(u6) / 40320.0 + 2.0 * static_cast<double>(u8) / 3628800.0;
    const float a = static_cast<float>(std::sqrt(S));
    // The inverse cube of the sampling loss. At 1000 Hz S is about 0.950 and a about 0.974, so the
    // measured codes are raised by a factor of about 1.081.
    s.sincComp = 1.0f / (a * a * a);
    // Only the high-pass modes with RMS or DFT arithmetic are corrected. The set-up has already
    // refused frequencies below 10 Hz, so the division is defined and r is at most 1: the factor
    // is 2 at 10 Hz and 1.001 at 100 Hz.
    if (s.dspMode == QXTL_DSP_HPF_RMS || s.dspMode == QXTL_DSP_HPF_DFT) {
        const double r = 10.0 / static_cast<double>(freq);
        s.hpfComp = static_cast<float>(r * r * r + 1.0);
    } else {
        s.hpfComp = 1.0f;
    }
    // Turns an RMS code into the peak of a sine, for the saturation limits only. The reported
    // values are not multiplied by it.
    s.peakFactor = (s.dspMode == QXTL_DSP_RMS || s.dspMode == QXTL_DSP_HPF_RMS) ? 1.4142135f : 1.0f;

    // The loss through the feed capacitance grows with frequency. The factor r makes up for it and
    // is 1 when the capacitance is 0.
    const float x = static_cast<float>(w) * 200.0f * ctx->pTopology->cVFeed;
    const float r = std::sqrt(1.0f + x * x);
    // The phase step at 128000 steps per second. The numerator of q is the same series as S,
    // broken off after its second term because y is small.
    const float y = static_cast<float>(w / 128000.0);
    const float q = (1.0f - 2.0f * y * y / 24.0f) / static_cast<float>(S);
    // Full scale is 150 V for 32768, so 15 V gives about 3277 before r and q raise it. The whole
    // amplitude is encoded even for a differential signal, whereas the headroom check uses half of
    // it on each lead.
    s.ampCode = ConvertFloatToInt16(amplitudeVpk * r * q * 32768.0f / 150.0f);
}

// ---- the headroom ----------------------------------------------------------

float BatteryVolts(int32_t code, float vScaleBat) {
    return static_cast<float>(code) * vScaleBat / 32768.0f;
}

// Whether the drive fits between the batteries the test selects; the AC
// test's automatic bias is set here.
bool DriveFits(BrixTestContext *ctx, QxtlMeasRawScratchType &s) {
    const float vScaleBat = ctx->pHeap->vScaleBat;
    // Added as 32-bit integers, so two 16-bit codes cannot overflow.
    const int32_t highSum = s.highBattCode + s.hBatAdj;
    const float vHigh = BatteryVolts(highSum, vScaleBat);
    // The high battery without its adjustment serves only for the headroom. The limit the drive
    // must stay above uses the adjusted sum.
    const float vHighAlone = BatteryVolts(s.highBattCode, vScaleBat);
    const float vLow = BatteryVolts(s.lowBattCode, vScaleBat);
    const float vPos = BatteryVolts(s.posBattCode, vScaleBat);
    // Half of dcParam, in volts at 150 V full scale. The automatic bias adds the same half as a
    // code.
    const float vOff = static_cast<float>(s.dcParam) * 150.0f / 65536.0f;

    // These limits are right for the high battery as they stand. The low battery replaces the
    // lower limit, and boost replaces the upper one.
    float lower = vHigh, upper = 0.0f, hr = 0.0f, m = 0.0f;
    switch (s.battMode) {
        case QXTL_BATT_HIGH:
            hr = MinTestHr(3.0f, -vHighAlone);
            // The middle of the supply, in codes of 150 V full scale. With a battery sum of -16384
            // and dcParam 0, m is about -10923, which is -50 V: half of the -100 V that
            // BatteryVolts gives for that sum at a vScaleBat of 200.
            m = 0.5f * static_cast<float>(s.dcParam) + 0.6666667f * static_cast<float>(highSum);
            break;
        case QXTL_BATT_LOW:
            lower = vLow;
            hr = MinTestHr(3.0f, -vLow);
            m = 0.5f * static_cast<float>(s.dcParam) +
                0.6666667f * static_cast<float>(s.lowBattCode);
            break;
        default:  // QXTL_BATT_BOOST
            upper = vPos;
            hr = MinTestHr(5.0f, vPos > -vHighAlone ? vPos : -vHighAlone);
            // With boost the range runs from the negative to the positive battery, so the middle
            // comes from the sum of both codes, and dcParam does not enter it.
            m = 0.6666667f * static_cast<float>(highSum + s.posBattCode);
            break;
    }
    // Replaces the bias of both leads, including the caller's value for lead B. It must come
    // before the leads are checked, and the bias codes are later made from these values.
    if (s.autoBias) s.biasA = s.biasB = m * 150.0f / 32768.0f;

    // The lower side also gives up twice vOff; the upper side does not. Touching a limit still
    // fits: with a lower limit of -60 V, hr 5 V, vOff 0 and a bias of -50 V, an amplitude of 5 V
    // passes and 6 V is refused.
    const auto leadFits = [&](float bias, float amp) {
        return !(bias - hr - amp - 2.0f * vOff < lower || bias + hr + amp > upper);
    };
    // A lead that is not driven is not checked, so without any drive the result is true. The
    // automatic bias has been set all the same.
    const bool driveA = s.driveMode == QX_TEST_DRIVE_A || s.driveMode == QX_TEST_DRIVE_BOTH;
    const bool driveB = s.driveMode == QX_TEST_DRIVE_B || s.driveMode == QX_TEST_DRIVE_BOTH;
    return (!driveA || leadFits(s.biasA, s.ampA)) && (!driveB || leadFits(s.biasB, s.ampB));
}

// ---- the step and its answer -----------------------------------------------

QxtlStatusType SendStep(BrixTestContext *ctx, const QxtlMeasRawScratchType &s) {
    // Value-initialised, so a field that is not assigned below goes out as 0.
    QxTestGenArgsType a{};
    a.filterType = s.filterType;
    a.mathType = s.mathType;
    a.driveType = s.driveMode;
    // Test 302 sends a differential signal of amplitude 0 and frequency 0, which leaves the bias
    // alone. Its set-up does not write acMode, ampCode or freqCode, so they must not be read for
    // it.
    a.signalType = s.ac ? s.acMode : static_cast<uint32_t>(QX_TEST_SIGNAL_DIFF);
    a.amplitude = s.ac ? s.ampCode : int16_t{0};
    a.freq = s.ac ? s.freqCode : uint16_t{0};
    a.biasA = s.biasCodeA;
    a.biasB = s.biasCodeB;
    a.measSamples = s.measSamples;
    a.settleSamples = s.settleSamples;
    a.gainIA = s.gains[kIA];
    a.gainVA = s.gains[kVA];
    a.gainIB = s.gains[kIB];
    a.gainVB = s.gains[kVB];
    return SendGenTest(ctx, a);
}

void CopyCodes(QxtlMeasRawScratchType &s, const TestEventArg *arg) {
    QxTestGenResultsType r;
    BrixGetGenResults(arg->pResultData, &r);
    // Both halves pass through an unsigned 16-bit type, because a negative real part would
    // otherwise spread its sign over the imaginary half. A real part of -1 and an imaginary part
    // of 2 pack to 0x0002FFFF.
    const auto word = [](int16_t re, int16_t im) {
        return static_cast<uint32_t>(static_cast<uint16_t>(re)) |
               (static_cast<uint32_t>(static_cast<uint16_t>(im)) << 16);
    };
    s.codes[kIA] = word(r.iARe, r.iAIm);
    s.codes[kVA] = word(r.vARe, r.vAIm);
    s.codes[kIB] = word(r.iBRe, r.iBIm);
    s.codes[kVB] = word(r.vBRe, r.vBIm);
}

// The cast back to a signed type restores the sign: a low half of 0xFFFF is read as -1.
int16_t RealCode(uint32_t word) { return static_cast<int16_t>(word & 0xFFFFu); }
int16_t ImagCode(uint32_t word) { return static_cast<int16_t>(word >> 16); }

// One code of test 302 in amperes or volts; *saturated is set when the
// channel saturated.
float DcValue(const BrixTestContext *ctx, unsigned ch, uint32_t gain, int16_t x,
              uint8_t *saturated) {
    const bool current = ch == kIA || ch == kIB;
    const float fx = static_cast<float>(x);
    if (current) {
        // Full scale is 0.1 A, and high gain divides it by 25. A code of 16384 is 50 mA at normal
        // gain and 2 mA at high gain. The saturation limits are about 0.7 of full scale at high
        // gain and 0.8 otherwise.
        float i = fx * 0.1f / 32768.0f;
        if (gain == QX_TEST_MEAS_HIGH_GAIN) {
            i /= 25.0f;
            if (std::fabs(fx) > 22937.6f) *saturated = 1;
        } else if (std::abs(static_cast<int32_t>(ConvertFloatToInt16(fx))) > 26214) {
            *saturated = 1;
        }
        return i;
    }
    const float scale = ch == kVA ? ctx->pHeap->vScaleA : ctx->pHeap->vScaleB;
    float v = fx * scale / 32768.0f;
    // Dividing by one third in double precision triples the value. With a scale of 100, a code of
    // 8192 is 25 V at normal gain, 75 V at low gain and 1 V at high gain.
    if (gain == QX_TEST_MEAS_LOW_GAIN) v = static_cast<float>(static_cast<double>(v) / (1.0 / 3.0));
    if (gain == QX_TEST_MEAS_HIGH_GAIN) v /= 25.0f;
    // The limit applies to the code itself, so it is the same for all three gains. The flag is
    // only set here, so it stays set when a later channel is in range.
    if (std::fabs(fx) > 32000.0f) *saturated = 1;
    return v;
}

// One code of test 303, with the filter and sampling corrections.
float AcValue(const BrixTestContext *ctx, const QxtlMeasRawScratchType &s, unsigned ch,
              uint32_t gain, int16_t x, uint8_t *saturated) {
    const bool current = ch == kIA || ch == kIB;
    const float k = s.hpfComp * s.sincComp;
    const float fx = static_cast<float>(x);
    // Saturation is judged on the corrected code taken as a peak. The value returned uses k alone,
    // so an RMS result stays RMS.
    const float peak = fx * k * s.peakFactor;
    if (current) {
        float i = fx * k * 0.1f / 32768.0f;
        if (gain == QX_TEST_MEAS_HIGH_GAIN) {
            i /= 25.0f;
            if (peak > 22937.6f) *saturated = 1;
        } else {
            const int16_t c = ConvertFloatToInt16(peak);
            // A differential signal has the lower limit. With k equal to 1, an RMS code of 20000
            // has a peak of about 28284: that sets the flag for a differential signal and not for
            // a signal on one lead.
            if (c > 29491 || (s.acMode == QX_TEST_SIGNAL_DIFF && c > 26214)) *saturated = 1;
        }
        return i;
    }
    const float scale = ch == kVA ? ctx->pHeap->vScaleA : ctx->pHeap->vScaleB;
    float v = fx * k * scale / 32768.0f;
    if (gain == QX_TEST_MEAS_LOW_GAIN) v = static_cast<float>(static_cast<double>(v) / (1.0 / 3.0));
    if (gain == QX_TEST_MEAS_HIGH_GAIN) v /= 25.0f;
    if (peak > 31948.0f) *saturated = 1;
    return v;
}

void Convert(const BrixTestContext *ctx, QxtlMeasRawScratchType &s) {
    if (s.ac) {
        QxtlMeasACResultsType &r = s.image.ac;
        // The pointers follow the order of Channel, the same as the gains and the codes, so one
        // index serves all of them.
        float *re[4] = {&r.currentAReal, &r.voltageAReal, &r.currentBReal, &r.voltageBReal};
        float *im[4] = {&r.currentAImag, &r.voltageAImag, &r.currentBImag, &r.voltageBImag};
        // Only DFT arithmetic yields an imaginary part worth converting. The real codes are
        // converted whatever the arithmetic of test 303 is.
        const bool imaginary = s.dspMode == QXTL_DSP_DFT || s.dspMode == QXTL_DSP_HPF_DFT;
        for (unsigned ch = 0; ch < 4; ++ch) {
            if (s.gains[ch] == QX_TEST_MEAS_SKIP) continue;
            *re[ch] = AcValue(ctx, s, ch, s.gains[ch], RealCode(s.codes[ch]), &r.saturationFlag);
            if (imaginary)
                *im[ch] =
                    AcValue(ctx, s, ch, s.gains[ch], ImagCode(s.codes[ch]), &r.saturationFlag);
        }
        return;
    }
    // The raw arithmetic of test 302 leaves the four values not measured.
    if (s.mathType != QX_TEST_TYPE_AVG) return;
    QxtlMeasDCResultsType &r = s.image.dc;
    float *value[4] = {&r.currentA, &r.voltageA, &r.currentB, &r.voltageB};
    for (unsigned ch = 0; ch < 4; ++ch)
        if (s.gains[ch] != QX_TEST_MEAS_SKIP)
            *value[ch] = DcValue(ctx, ch, s.gains[ch], RealCode(s.codes[ch]), &r.saturationFlag);
}

// Lets Handle set the flag without knowing which test runs. The conversion adds to the same flag
// and does not clear it.
uint8_t &SaturationFlag(QxtlMeasRawScratchType &s) {
    return s.ac ? s.image.ac.saturationFlag : s.image.dc.saturationFlag;
}
uint16_t &CaptureLen(QxtlMeasRawScratchType &s) {
    return s.ac ? s.image.ac.captureLen : s.image.dc.captureLen;
}

// ---- the handler -------------------------------------------------------------

QxtlStatusType Handle(BrixTestContext *ctx, TestEventArg *arg, const TestFrame &frameOf) {
    // Each event first passes the thermal and status checks, which may turn the state to an
    // ending, and then enters the state loop.
    QxtlMeasRawScratchType &s = ScratchOf(ctx);
    BrixTestHeap *heap = ctx->pHeap;
    FrameRun frame(frameOf, ctx, arg, s.state, &s.errorStatus, &s.thermalFault);

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    if (const ThermalFault thermal = ThermalFaultOf(arg); thermal != ThermalFault::kNone) {
        // The end of a thermal fault needs no action. Returning here keeps the event from being
        // taken as the answer a state waits for.
        if (thermal == ThermalFault::kCleared) return QXTL_STATUS_RUNNING;
        s.thermalFault = 1;
        heap->thermalFaultDelivery = 0;
        // Before the prepare there is no device test to conclude, so the frame's error ending
        // would be out of place.
        if ((heap->restoreFlags & RESTORE_TEST_PREPARED) == 0) {
            // Nothing to conclude: the next event ends the test.
            s.state = kThermalEnd;
            return QXTL_STATUS_RUNNING;
        }
        s.state = kErrorEnding;
    } else if (IsStepCompletion(arg)) {
        if (CompletionStopsHere(heap, arg, &st)) return st;
        const uint32_t status = CompletionStatus(arg);
        // Answers that belong to the frame's own concludes are left to the frame. A missing
        // resource returns at once without the error ending; any other refused status is kept for
        // the report and starts that ending.
        if (!frame.JudgesTheAnswer() && !StatusIn(status, kPassing)) {
            if (status == QX_TEST_STATUS_RESOURCE_NA) return QXTL_STATUS_ERROR_RESOURCE_NA;
            s.errorStatus = status;
            s.state = kErrorEnding;
        }
    }

    // A continue goes on to the next state with the same event, and a return waits for a new one.
    // A state that needs a fresh answer must therefore return after it has sent its request.
    for (;;) {
        switch (s.state) {
            case kLoopConditions:
                // An unrelated event leaves the state as it is, and the test goes on waiting for
                // the loop conditions.
                if (!EventIs(arg, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_LOOP) ||
                    AnswerData(arg) == nullptr)
                    return QXTL_STATUS_RUNNING;
                s.lowBattCode = ResultI16(arg, 8);
                s.highBattCode = ResultI16(arg, 10);
                s.posBattCode = ResultI16(arg, 12);
                s.state = kHBatAdj;
                return ReadHBatAdjWrapper(ctx);
            case kHBatAdj:
                if (AnswerData(arg) == nullptr) return QXTL_STATUS_RUNNING;
                s.hBatAdj = static_cast<int16_t>(ResultWordBE(arg, 0));
                s.state = kDcParams;
                return ReadDCParamsWrapper(ctx);
            case kDcParams:
                if (AnswerData(arg) == nullptr) return QXTL_STATUS_RUNNING;
                // The last of the values DriveFits needs. The battery codes and the adjustment
                // were stored by the two states before.
                s.dcParam = DcParamCode(arg);
                if (!DriveFits(ctx, s)) {
                    // Refused before the device is prepared; the flag tells why.
                    if (s.ac)
                        s.image.ac.invalidVoltageRange = 1;
                    else
                        s.image.dc.invalidVoltageRange = 1;
                    // This refusal bypasses the frame, so the results have to be copied here for
                    // the caller to see the flag. The returned status is not needed.
                    WithResults(ctx, QXTL_STATUS_RUNNING);
                    return QXTL_STATUS_ERROR_INVALID_ARG;
                }
                s.state = kBatteries;
                // The device is prepared only once the drive is known to fit. If the prepare does
                // not return RUNNING, the relay is left alone.
                if ((st = SendPrepare(ctx)) != QXTL_STATUS_RUNNING) return st;
                return QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL);
            case kBatteries:
                if (!IsStepCompletion(arg)) return QXTL_STATUS_RUNNING;
                s.state = kGenStep;
                return SendSetBatteries(ctx, s.battArgs[0], s.battArgs[1]);
            case kGenStep:
                if (!IsStepCompletion(arg)) return QXTL_STATUS_RUNNING;
                // The bias may have been replaced by the automatic one in DriveFits, so it is
                // encoded only now.
                if (s.ac) {
                    s.biasCodeA = DriveCode(s.biasA);
                    s.biasCodeB = DriveCode(s.biasB);
                }
                s.state = kGenAnswer;
                return SendStep(ctx, s);
            case kGenAnswer: {
                if (!IsStepCompletion(arg)) return QXTL_STATUS_RUNNING;
                const uint32_t status = CompletionStatus(arg);
                if (StatusIn(status, kSaturated)) SaturationFlag(s) = 1;
                // Stricter than the general check above. Statuses such as TESTING or ABORTED pass
                // there, but here they mean that there are no codes to use, and the error ending
                // starts within the same event.
                if (status != QX_TEST_STATUS_SUCCESS && !StatusIn(status, kSaturated)) {
                    s.errorStatus = status;
                    s.state = kErrorEnding;
                    continue;
                }
                s.state = kCopyCodes;
                continue;
            }
            case kCopyCodes:
                // Valid only because kGenAnswer continued with the same event: arg still points to
                // the step's answer.
                CopyCodes(s, arg);
                s.state = s.mathType == QX_TEST_TYPE_RAW ? kReadSamples : kConvert;
                continue;
            case kReadSamples:
                // The set-up refused a capture longer than QXTL_RAW_BUFFER_SAMPLES, so the length
                // read here stays within what the caller was required to lend.
                CaptureLen(s) = static_cast<uint16_t>(CaptureCount(s));
                s.state = kConvert;
                // RUNNING lets the conversion follow at once, without waiting for another event.
                // Any other status ends the handling here, before the results are converted.
                if ((st = ReadTestBufWrapper(ctx, CaptureLen(s), s.rawBuffer)) !=
                    QXTL_STATUS_RUNNING)
                    return st;
                continue;
            case kConvert:
                Convert(ctx, s);
                return frame.Finish();
            case kThermalEnd:
                // When no refused status was kept, errorStatus is still 0 and the test is reported
                // as aborted.
                return TestStepError(
                    ctx, s.errorStatus != 0 ? s.errorStatus : uint32_t{QX_TEST_STATUS_ABORTED},
                    s.thermalFault);
            default:
                return frame.Run();
        }
    }
}

}  // namespace

extern "C" {

// Checks the inputs and fills the record without sending anything. After RUNNING the caller still
// has to request the loop conditions, since that answer is what the machine waits for first.
QxtlStatusType QxtlMeasDCInitNested(BrixTestContext *pCtx, float dcBiasA, float dcBiasB,
                                    uint8_t connectABLeads, uint32_t measModeA, uint32_t measModeB,
                                    uint32_t driveMode, uint32_t battMode, uint32_t dspMode,
                                    float settlingTime, float measTime, int16_t *rawBuffer) {
    QxtlMeasRawScratchType &s = ScratchOf(pCtx);
    // Set before everything else, because the shared checks and the clearing of the results both
    // depend on it.
    s.ac = 0;
    s.autoBias = 0;
    if (!InVolts(dcBiasA) || !InVolts(dcBiasB)) return QXTL_STATUS_ERROR_INVALID_ARG;
    s.biasA = dcBiasA;
    s.biasB = dcBiasB;
    // With no signal, the headroom check weighs the bias alone.
    s.ampA = s.ampB = 0.0f;
    const QxtlStatusType st = CheckCommon(pCtx, s, connectABLeads, measModeA, measModeB, driveMode,
                                          battMode, dspMode, settlingTime, measTime, rawBuffer);
    if (st != QXTL_STATUS_RUNNING) return st;
    s.biasCodeA = DriveCode(dcBiasA);
    s.biasCodeB = DriveCode(dcBiasB);
    return FinishSetup(pCtx, s);
}

QxtlStatusType QxtlMeasDCInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const QxtlMeasDCInputType *>(pCtx->pInputs);
    const QxtlStatusType st = QxtlMeasDCInitNested(
        pCtx, in->dcBiasA, in->dcBiasB, in->connectABLeads, in->measModeA, in->measModeB,
        in->driveMode, in->battMode, in->dspMode, in->settlingTime, in->measTime, in->rawBuffer);
    if (st != QXTL_STATUS_RUNNING) return st;
    // Set only after the inputs have been accepted, so a refused start leaves the running test id
    // as it was.
    pCtx->pHeap->runningTestId = QXTL_TID_MEASURE_DC;
    return QxGetLoopCondWrapper(pCtx);
}

QxtlStatusType QxtlMeasDCHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    return Handle(pCtx, pArg, kDcFrame);
}

// Works as the set-up of test 302 does, and also prepares the signal, the automatic bias and the
// corrections. It too sends nothing itself.
QxtlStatusType QxtlMeasACInitNested(BrixTestContext *pCtx, float dcBiasA, float dcBiasB, float freq,
                                    float amplitudeVpk, uint32_t acMode, uint8_t connectABLeads,
                                    uint32_t measModeA, uint32_t measModeB, uint32_t driveMode,
                                    uint32_t battMode, uint32_t dspMode, float settlingTime,
                                    float measTime, int16_t *rawBuffer) {
    QxtlMeasRawScratchType &s = ScratchOf(pCtx);
    s.ac = 1;
    // The bias of lead A alone asks for the automatic bias. Lead B's value must still be within
    // range, although DriveFits will replace it.
    s.autoBias = dcBiasA == QXTL_MEAS_AC_AUTO_BIAS ? 1 : 0;
    if ((!s.autoBias && !InVolts(dcBiasA)) || !InVolts(dcBiasB))
        return QXTL_STATUS_ERROR_INVALID_ARG;
    // The ranges are written as negated conditions so that a NaN is refused too.
    if (!(freq >= 10.0f && freq <= 3400.0f) || !(amplitudeVpk >= 0.0f && amplitudeVpk <= 150.0f) ||
        acMode < QX_TEST_SIGNAL_A || acMode > QX_TEST_SIGNAL_DIFF)
        return QXTL_STATUS_ERROR_INVALID_ARG;
    s.biasA = dcBiasA;
    s.biasB = dcBiasB;
    s.freqCode = ConvertFloatToUint16(freq * 10.0f);
    s.acMode = acMode;
    // A signal on one lead puts no amplitude on the other, so that lead's headroom is judged by
    // its bias only.
    s.ampA = acMode == QX_TEST_SIGNAL_B ? 0.0f : amplitudeVpk;
    s.ampB = acMode == QX_TEST_SIGNAL_A ? 0.0f : amplitudeVpk;
    // A differential signal is shared between the leads: 10 V peak asks for 5 V of headroom on
    // each.
    if (acMode == QX_TEST_SIGNAL_DIFF) s.ampA = s.ampB = amplitudeVpk / 2.0f;
    const QxtlStatusType st = CheckCommon(pCtx, s, connectABLeads, measModeA, measModeB, driveMode,
                                          battMode, dspMode, settlingTime, measTime, rawBuffer);
    if (st != QXTL_STATUS_RUNNING) return st;
    // Must follow the shared checks, because the corrections depend on the dspMode that those
    // store.
    AcCorrections(pCtx, s, freq, amplitudeVpk);
    return FinishSetup(pCtx, s);
}

QxtlStatusType QxtlMeasACInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const QxtlMeasACInputType *>(pCtx->pInputs);
    const QxtlStatusType st = QxtlMeasACInitNested(
        pCtx, in->dcBiasA, in->dcBiasB, in->freq, in->amplitudeVpk, in->acMode, in->connectABLeads,
        in->measModeA, in->measModeB, in->driveMode, in->battMode, in->dspMode, in->settlingTime,
        in->measTime, in->rawBuffer);
    if (st != QXTL_STATUS_RUNNING) return st;
    pCtx->pHeap->runningTestId = QXTL_TID_MEASURE_AC;
    // The answer to this request is the first event that the handler can use.
    return QxGetLoopCondWrapper(pCtx);
}

QxtlStatusType QxtlMeasACHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    return Handle(pCtx, pArg, kAcFrame);
}

}  // extern "C"
