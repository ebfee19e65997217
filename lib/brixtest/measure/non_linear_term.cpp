// The non-linear termination block: a linear ramp between the leads whose
// metallic current the device captures; the knee where a zener-like
// termination starts to conduct is searched in the capture, and the
// capacitance and resistance behind it follow from the current at the end
// of the ramp and from its rise. It runs only nested, and prepares and
// concludes the device's test mode only after a thermal fault.
//
// The analysis works in place in the caller's buffer and reads only the
// captured samples: the 16-sample averages near the buffer's start average
// the samples there are, and a fit window beyond the ramp is cut at the
// ramp's last sample.
#include <cmath>

#include "nested.h"
#include "non_linear_term_scratch.h"
#include "ramp_step.h"
#include "test_frame.h"

using namespace brix;

namespace {

using Scratch = QxtlNonLinearTermScratchType;

enum : uint16_t {
    kRegisters = 0,
    kRange = 1,
    kSenseGain = 2,
    kBatteries = 3,
    kRamp = 4,
    kSenseGainBack = 5,
    kBatteriesBack = 6,
    kAnalysis = 7,
    kThermal = 8,
    kThermalConcluded = 9,
    kThermalPrepared = 10,
    kDone = 11,
};

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

uint16_t RampSamples(const Scratch &s) {
    return ConvertFloatToUint16(static_cast<float>(static_cast<double>(s.rampTime) * 8000.0 - 1.0));
}
uint16_t HoldSamples(const Scratch &s) {
    return ConvertFloatToUint16(static_cast<float>(static_cast<double>(s.holdTime) * 8000.0));
}

// ---- the range check --------------------------------------------------------

float Volts(int32_t code, float vScaleBat) {
    return static_cast<float>(code) * vScaleBat / 32768.0f;
}

bool NonLinearTermRangeInvalid(const BrixTestContext *ctx, const Scratch &s) {
    const uint16_t *w = ctx->pHeap->regSnapshot;
    const float k = ctx->pHeap->vScaleBat;
    const int16_t wH = static_cast<int16_t>(w[1]), wL = static_cast<int16_t>(w[2]),
                  wB = static_cast<int16_t>(w[3]), wD = static_cast<int16_t>(w[6]),
                  wA = static_cast<int16_t>(w[10]);
    const int16_t highSum = static_cast<int16_t>(wH + wA);
    int32_t sum = highSum, d = wD;
    float H = 0, L = Volts(highSum, k), U = 0;
    switch (s.battMode) {
        case QXTL_BATT_HIGH:
            H = MinTestHr(3.0f, -Volts(wH, k));
            break;
        case QXTL_BATT_LOW:
            sum = wL;
            H = MinTestHr(3.0f, -Volts(wL, k));
            L = Volts(wL, k);
            break;
        default: {  // QXTL_BATT_BOOST
            sum = highSum + wB;
            d = 0;
            const float P = Volts(wB, k) > -Volts(wH, k) ? Volts(wB, k) : -Volts(wH, k);
            H = MinTestHr(5.0f, P);
            U = Volts(wB, k);
            break;
        }
    }
    const float M = static_cast<float>((0.5 * d + sum * 200.0 / 300.0) * 150.0 / 32768.0);
    const float F = static_cast<float>(d) * 150.0f / 65536.0f;
    const float half = std::fabs(s.vRamp) / 2.0f;
    return (M - half - H) - 2.0f * F < L || M + half + H > U;
}

// ---- the capture analysis ------------------------------------------------------

struct Window {
    uint16_t lo, hi;
};

// The samples after the onset at the ramp voltages a - p x vWindow / 2 and
// a - q x vWindow / 2.
Window NonLinearTermFitWindow(const Scratch &s, float a, float p, float q) {
    if (s.vRamp == 0.0f) return {0, 0};
    const double n1 = RampSamples(s) + 1.0;
    const double twoA = 2.0 * static_cast<double>(a);
    const auto at = [&](float f) {
        return ConvertFloatToUint16(
            static_cast<float>((twoA - static_cast<double>(f) * s.vWindow) / s.vRamp * n1 - 1.0));
    };
    return {at(p), at(q)};
}

struct Knee {
    QxtlStatusType status;  // 0, or the failure that ends the block
    bool found;
    uint32_t s, e, hi;  // onset, knee, the window's end after the onset
};

// The 16-sample average ending at k, of the samples the buffer has there.
int16_t AverageEndingAt(const int16_t *x, uint32_t k) {
    const uint32_t first = k >= 15 ? k - 15 : 0;
    int32_t sum = 0;
    for (uint32_t j = first; j <= k; ++j) sum += x[j];
    const uint32_t count = k - first + 1;
    return ConvertFloatToInt16(count == 16 ? static_cast<float>(sum) * 0.0625f
                                           : static_cast<float>(sum) / static_cast<float>(count));
}

Knee NonLinearTermFindKnee(BrixTestContext *ctx, Scratch &s, Window w) {
    int16_t *x = s.captureBuf;
    const uint32_t len = s.image.captureLen;
    const uint32_t n = RampSamples(s);
    Knee r{ReadTestBufWrapper(ctx, len, x), false, 0, 0, 0};
    if (r.status != QXTL_STATUS_RUNNING) return r;

    uint32_t onset = 0;
    for (uint32_t k = 0; k + 1 < len; ++k) {
        if (x[k] / 10 != 0 && x[k + 1] / 10 != 0) {
            onset = k;
            break;
        }
    }
    if (len == 0 || onset + n > len - 1) {
        r.status = TestStepError(ctx, QX_TEST_STATUS_BUF_OVERFLOW, 0);
        return r;
    }
    r.s = onset;
    const uint32_t end = onset + n;  // the ramp's last sample, inside the capture
    // A window past the ramp is cut at its last sample; an empty one finds
    // no knee.
    const uint32_t lo = w.lo < n ? w.lo : n, hi = w.hi < n ? w.hi : n;
    r.hi = hi;
    if (lo > hi) {
        r.e = end;
        return r;
    }

    // The least-squares line through the window.
    const uint32_t points = hi - lo + 1;
    float tSum = 0, ySum = 0;
    for (uint32_t i = lo; i <= hi; ++i) {
        tSum += static_cast<float>(i + 1);
        ySum += static_cast<float>(x[onset + i]);
    }
    const float tMean = tSum / static_cast<float>(points),
                yMean = ySum / static_cast<float>(points);
    float sxy = 0, sxx = 0;
    for (uint32_t i = lo; i <= hi; ++i) {
        const float dt = static_cast<float>(i + 1) - tMean;
        sxy += dt * (static_cast<float>(x[onset + i]) - yMean);
        sxx += dt * dt;
    }
    const float slope = sxx != 0.0f ? sxy / sxx : 0.0f;  // one point has no slope
    const float intercept = yMean - tMean * slope;

    for (uint32_t k = onset; k <= end; ++k)
        x[k] = ConvertFloatToInt16(static_cast<float>(x[k]) -
                                   (slope * static_cast<float>(k - onset + 1) + intercept));
    // Downwards, so that each average takes samples not yet smoothed.
    for (uint32_t k = end + 1; k-- > onset + lo;) x[k] = AverageEndingAt(x, k);

    int16_t peak = -32768;
    for (uint32_t k = onset + lo; k <= onset + hi; ++k)
        if (x[k] > peak) peak = x[k];
    const int16_t level = static_cast<int16_t>(static_cast<uint16_t>(peak + s.kneeThreshold));
    r.e = end;
    for (uint32_t k = onset + hi + 1; k <= end; ++k) {
        if (x[k] > level) {
            r.e = k;
            break;
        }
    }
    r.found = r.e != end;
    return r;
}

float KneeVolts(const Scratch &s, const Knee &k) {
    return 0.5f * s.vRamp * static_cast<float>(k.e - k.s + 1) /
           static_cast<float>(RampSamples(s) + 1u);
}

// The three passes of the knee search and the values behind the knee.
QxtlStatusType NonLinearTermAnalyse(BrixTestContext *ctx, Scratch &s) {
    QxtlNonLinearTermResultsType &r = s.image;
    Knee k = NonLinearTermFindKnee(ctx, s, NonLinearTermFitWindow(s, s.vSearch, 1.0f, 0.0f));
    if (k.status != QXTL_STATUS_RUNNING) return k.status;
    if (k.found) {
        r.zenerVoltage = KneeVolts(s, k);
        k = NonLinearTermFindKnee(ctx, s,
                                  NonLinearTermFitWindow(s, r.zenerVoltage - 1.0f, 1.0f, 0.0f));
        if (k.status != QXTL_STATUS_RUNNING) return k.status;
    }
    if (!k.found) {
        k = NonLinearTermFindKnee(ctx, s, NonLinearTermFitWindow(s, s.vSearch, 2.0f, 1.0f));
        if (k.status != QXTL_STATUS_RUNNING) return k.status;
        if (!k.found) {
            r.invalidSignature = 1;
            return QXTL_STATUS_RUNNING;
        }
    }
    r.zenerVoltage = KneeVolts(s, k);
    const int16_t *x = s.captureBuf;
    const uint32_t m = k.s + RampSamples(s);
    const uint32_t first = m >= 15 ? m - 15 : 0;
    float sum = 0;
    for (uint32_t j = first; j <= m; ++j) sum += static_cast<float>(x[j]);
    const float avg = sum / static_cast<float>(m - first + 1);
    const float g = s.gain == 1 ? 25.0f : 1.0f;
    const float current = avg * ctx->pHeap->iScaleImt / (g * 32768.0f);
    r.cab = current * s.rampTime / s.vRamp;
    const auto crossing = [&](double fraction) {
        for (uint32_t j = k.s + k.hi; j < m; ++j)
            if (static_cast<double>(x[j]) > static_cast<double>(avg) * fraction) return j;
        return uint32_t{0};
    };
    const uint32_t t1 = crossing(0.6321205588285577), t2 = crossing(0.8646647167633873);
    r.rab =
        r.cab == 0.0f
            ? QXTL_IMPEDANCE_NOT_MEASURED
            : (static_cast<float>(static_cast<int32_t>(t2) - static_cast<int32_t>(t1)) / 8000.0f) /
                  r.cab;
    // The caller gets the capture as it came.
    return ReadTestBufWrapper(ctx, r.captureLen, s.captureBuf);
}

QxtlStatusType Finish(BrixTestContext *ctx, QxtlStatusType status) {
    if (status == QXTL_NESTED_TEST_DONE)
        TestResults<QxtlNonLinearTermResultsType>(ctx->pResults) = ScratchOf(ctx).image;
    return status;
}

// The statuses of the thermal-fault ending's abort conclude that are its
// normal answers.
constexpr uint32_t kAbortConcluded = StatusSet({QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_ABORTED});

}  // namespace

extern "C" {

QxtlStatusType QxtlNonLinearTermVariableInit(BrixTestContext *pCtx, float vSearch,
                                             uint32_t battMode, uint32_t gain, float vRamp,
                                             float rampTime, float holdTime, uint32_t slopeMode,
                                             float vWindow, uint16_t kneeThreshold,
                                             int16_t *captureBuf) {
    const auto within = [](float v, float top) { return v >= 0.0f && v <= top; };
    if (!within(vSearch, 150.0f) || battMode > QXTL_BATT_BOOST || gain > 1 ||
        !within(vRamp, 150.0f) || !within(rampTime, 0.512f) || !within(holdTime, 0.512f) ||
        slopeMode < QX_TEST_SPEED_LOW || slopeMode > QX_TEST_SPEED_HIGH ||
        !within(vWindow, 150.0f) || (kneeThreshold & 0x8000u) != 0 || captureBuf == nullptr)
        return QXTL_STATUS_ERROR_INVALID_ARG;
    const QxtlStatusType relays = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL);
    if (relays != QXTL_STATUS_RUNNING) return relays;
    Scratch &s = ScratchOf(pCtx);
    s.vSearch = vSearch;
    s.battMode = battMode;
    s.gain = gain;
    s.vRamp = vRamp;
    s.rampTime = rampTime;
    s.holdTime = holdTime;
    s.slopeMode = slopeMode;
    s.vWindow = vWindow;
    s.kneeThreshold = kneeThreshold;
    s.captureBuf = captureBuf;
    s.image = QxtlNonLinearTermResultsType{};
    s.image.rab = s.image.zenerVoltage = QXTL_IMPEDANCE_NOT_MEASURED;
    s.image.cab = QXTL_CAP_NA;
    s.readBattRunning = 0;
    s.state = kRegisters;
    pCtx->pHeap->thermalFaultDelivery = 1;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxtlNonLinearTermHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    BrixTestHeap *heap = pCtx->pHeap;
    const NestedStep battery = kOpeningBlocks.Forward(pCtx, pArg, s.readBattRunning);
    if (battery.Returns()) return battery.Status();
    if (battery.NoChild()) {
        if (IsStepCompletion(pArg)) {
            QxtlStatusType st = QXTL_STATUS_RUNNING;
            if (CompletionStopsHere(heap, pArg, &st)) return st;
            const uint32_t status = CompletionStatus(pArg);
            // The abort conclude of the thermal-fault ending is answered
            // "aborted" as often as "success".
            const bool concluded = s.state == kThermalConcluded && IsConcludeCompletion(pArg) &&
                                   StatusIn(status, kAbortConcluded);
            if (status != QX_TEST_STATUS_SUCCESS && !concluded)
                return TestStepError(pCtx, status, 0);
        } else if (const ThermalFault t = ThermalFaultOf(pArg); t != ThermalFault::kNone) {
            if (t == ThermalFault::kRaised) {
                s.state = kThermal;
                heap->thermalFaultDelivery = 0;
            }
            return QXTL_STATUS_RUNNING;
        }
    }

    // Each state past the range check waits for the completion of the step
    // it follows.
    QxtlStatusType st = QXTL_STATUS_RUNNING;
    for (;;) {
        switch (s.state) {
            case kRegisters: {
                s.state = kRange;
                const NestedStep step =
                    kOpeningBlocks.StartReadBatt(pCtx, pArg, s.readBattRunning, kRunReadBatt);
                if (step.Returns()) return step.Status();
                continue;
            }
            case kRange:
                if (NonLinearTermRangeInvalid(pCtx, s)) {
                    s.image.invalidVoltageRange = 1;
                    return QXTL_STATUS_ERROR_INVALID_ARG;
                }
                s.battArgs[0] = s.battMode == QXTL_BATT_BOOST ? QX_BATT_MODE_EN : QX_BATT_MODE_DIS;
                s.battArgs[1] = s.battMode == QXTL_BATT_LOW ? QX_BS_LOW : QX_BS_HIGH;
                s.state = kSenseGain;
                continue;
            case kSenseGain:
                s.state = kBatteries;
                return SendSenseGain(
                    pCtx, s.gain == 1 ? QXBRIX_SENSE_GAIN_28dB_GAIN : QXBRIX_SENSE_GAIN_0dB_GAIN);
            case kBatteries:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                s.state = kRamp;
                return SendSetBatteries(pCtx, s.battArgs[0], s.battArgs[1]);
            case kRamp: {
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                const uint32_t len = RampSamples(s) + HoldSamples(s) + 41u;
                s.image.captureLen = static_cast<uint16_t>(
                    len > QXTL_NON_LINEAR_CAPTURE_SAMPLES ? QXTL_NON_LINEAR_CAPTURE_SAMPLES : len);
                const SlopeRenArgs a{RampSamples(s),   0,
                                     HoldSamples(s),   DriveCode(s.vRamp),
                                     QX_TEST_TYPE_RAW, s.slopeMode};
                s.state = kSenseGainBack;
                return SendSlopeRen(pCtx, a);
            }
            case kSenseGainBack:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                s.state = kBatteriesBack;
                return SendSenseGain(pCtx, QXBRIX_SENSE_GAIN_0dB_GAIN);
            case kBatteriesBack:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                s.state = kAnalysis;
                return SendSetBatteries(pCtx, QX_BATT_MODE_DIS, QX_BS_HIGH);
            case kAnalysis:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                if ((st = NonLinearTermAnalyse(pCtx, s)) != QXTL_STATUS_RUNNING) return st;
                s.state = kDone;
                continue;
            case kThermal:
                heap->restoreFlags &= ~static_cast<uint32_t>(RESTORE_SENSE_GAIN_16);
                s.state = kThermalConcluded;
                return QxTestLineWrapper(pCtx, QX_TEST_ID_CONCLUDE, testConcludeAbortParams);
            case kThermalConcluded:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                // The parent goes on in test mode.
                s.state = kThermalPrepared;
                return SendPrepare(pCtx);
            case kThermalPrepared:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                return TestStepError(pCtx, QX_TEST_STATUS_ABORTED, 1);
            case kDone:
                return Finish(pCtx, QXTL_NESTED_TEST_DONE);
            default:
                return QXTL_STATUS_ERROR_UNKNOWN;
        }
    }
}

}  // extern "C"
