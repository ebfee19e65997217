// Test 308, loop resistance at high metallic voltage. The line is driven
// differentially at two metallic voltages above a threshold (a zener's,
// say), zenerV and zenerV + vDelta, in both polarities; each of the
// tip-ring and ring-tip resistances is the change of the metallic voltage
// over the change of the lead current between the two, corrected with the
// leads' resistances to ground from an earlier four-element measurement.
// vDelta is as large as the battery window and vDiffMax allow; when the
// high battery leaves too little room, the boost battery is used.
#include "linetest/brix_blocks.h"
#include "resistance_rules.h"
#include "test_frame.h"

using namespace brix;

namespace {

struct LoopStepCodes {
    int16_t iA, iB, vA, vB;
};

struct QxtlLoopResHighScratchType {
    uint16_t state;
    float zenerV, vDiffMax;
    uint16_t senseV;
    float rtg300, rrg300;
    uint32_t child;  // 0 none, 1 SetEvMasks
    uint8_t boost;
    uint32_t gainV;
    int16_t vbhCode, vbpCode, hbatCode, dcCode;
    float vMid;
    int16_t midCode;
    float vLow, vHigh;
    int16_t lowCode, highCode;
    LoopStepCodes meas[4];  // forward low and high, reversed low and high
    uint8_t stepsKept;      // bit k: the codes of step k + 1 were kept
    QxtlLoopResHighResultsType image;
};

using Scratch = QxtlLoopResHighScratchType;
using Results = QxtlLoopResHighResultsType;

enum : uint16_t {
    kEvMasks = 0,
    kLoopCond = 1,
    kHBatAdj = 2,
    kDcParams = 3,
    kWindow = 4,
    kStep1 = 5,  // steps 1 to 4 at 5, 7, 9 and 11, each kept in the state after
    kSaturation = 13,
    kThermalOutsideStep = 24,
    kRelease = 25,
    kSolution = 26,
    kLeaveBoost = 27,
    kThermalEnding = 28,
    kThermalConclude = 29,
    kThermalConcludeAgain = 30,
    kThermalPrepared = 31,
    kFinish = 35,
    kNestedDone = 36,
    kDone = 37,
};

// Device test statuses 0 to 21 after which the test goes on.
constexpr uint32_t kAccepted = 0x21800Bu;
static_assert(kAccepted == StatusSet({QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_LINE_NOT_READY,
                                      QX_TEST_STATUS_TESTING, QX_TEST_STATUS_IA_OOR,
                                      QX_TEST_STATUS_IB_OOR, QX_TEST_STATUS_ABORTED}),
              "the accepted statuses");

// |iA| or |iB| above this code at high gain: the lead current saturated.
constexpr int kSaturatedCode = 22938;  // ConvertFloatToInt16(22937.6)

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

// A hard fault (a saturated current) is reported as not measured.
QxtlStatusType WithResults(BrixTestContext *ctx, QxtlStatusType status) {
    const Results &img = ScratchOf(ctx).image;
    Results &r = TestResults<Results>(ctx->pResults);
    r = img;
    if (IsHardFault(r.rtr_high)) r.rtr_high = kNotMeasured;
    if (IsHardFault(r.rrt_high)) r.rrt_high = kNotMeasured;
    return status;
}

constexpr TestFrame kFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_LOOP_RES_HIGH, WithResults, kDone, kNestedDone);
    // A refused step ends the test at once; only a thermal fault during a
    // measuring step takes the error ending, which gives the relays back
    // before the conclude.
    f.states.ErrorEnding(kThermalEnding, kThermalConclude, kThermalConcludeAgain, kThermalPrepared);
    f.releasesResources = true;
    // Nested, it prepares the device again for its parent, disconnects the
    // line and ends as done; at top level it puts the event mask back,
    // concludes once more normally and ends DONE with the values so far.
    f.nestedAfterError = NestedAfterError::kPreparesAgainAsDone;
    f.acceptedStatuses = kAccepted;
    f.afterThermalFault = AfterThermalFault::kConcludesAgainThenReportsResults;
    return f;
}();

// The battery window: the room for vDelta above zenerV between the high
// battery (with its adjustment and headroom) and ground, or, with less than
// 2 V of room, between the high and the boost battery. False when no
// positive vDelta fits.
bool BatteryWindow(BrixTestContext *ctx, Scratch &s) {
    const float scale = ctx->pHeap->vScaleBat;
    const float vb1 = BatteryVolts(s.vbhCode, scale);
    const float vb1adj = BatteryVolts(s.vbhCode + s.hbatCode, scale);
    const float vb3 = BatteryVolts(s.vbpCode, scale);
    const float vdc = static_cast<float>(s.dcCode * 150.0 / 65536.0);
    float midSum = static_cast<float>(s.dcCode * 0.5 + (s.vbhCode + s.hbatCode) * 200.0 / 300.0);
    float hr = MinTestHr(3.0f, -vb1);
    float available = static_cast<float>(static_cast<double>(-vb1adj - hr) - 2.0 * vdc -
                                         static_cast<double>(s.zenerV));
    if (available < 2.0f) {
        midSum = static_cast<float>((s.vbpCode + s.vbhCode + s.hbatCode) * 200.0 / 300.0);
        hr = MinTestHr(5.0f, vb3 > -vb1 ? vb3 : -vb1);
        available = static_cast<float>(static_cast<double>(vb3 - vb1adj) - 2.0 * hr -
                                       static_cast<double>(s.zenerV));
        s.boost = 1;
    }
    s.vMid = static_cast<float>(midSum * 150.0 / 32768.0);
    const float room = s.vDiffMax - s.zenerV;
    const float vDelta = available < room ? available : room;
    if (vDelta <= 0.0f) return false;
    s.vLow = s.zenerV;
    s.vHigh = s.zenerV + vDelta;
    s.image.vDelta = vDelta;
    s.midCode = ConvertFloatToInt16(midSum);
    s.lowCode = ConvertFloatToInt16(static_cast<float>(s.vLow * 32768.0 / 150.0));
    s.highCode = ConvertFloatToInt16(static_cast<float>(s.vHigh * 32768.0 / 150.0));
    return true;
}

// Measuring step k (0 to 3): forward low and high, reversed low and high,
// each lead half the metallic voltage from the mid voltage.
QxtlStatusType MeasuringStep(BrixTestContext *ctx, const Scratch &s, unsigned k) {
    const int16_t code = (k % 2 == 0) ? s.lowCode : s.highCode;
    const int16_t half = static_cast<int16_t>(code / 2);
    const int sign = k < 2 ? 1 : -1;
    QxTestGenArgsType a = DcAverageArgs(static_cast<int16_t>(s.midCode + sign * half),
                                        static_cast<int16_t>(s.midCode - sign * half), 799, 480,
                                        QX_TEST_MEAS_HIGH_GAIN, s.gainV);
    return SendGenTest(ctx, a);
}

void KeepStep(Scratch &s, unsigned k, const TestEventArg *arg) {
    QxTestGenResultsType r;
    BrixGetGenResults(arg->pResultData, &r);
    s.meas[k] = {r.iARe, r.iBRe, r.vARe, r.vBRe};
    s.stepsKept = static_cast<uint8_t>(s.stepsKept | (1u << k));
}

bool Saturated(const LoopStepCodes &m) {
    return std::abs(static_cast<int>(m.iA)) > kSaturatedCode ||
           std::abs(static_cast<int>(m.iB)) > kSaturatedCode;
}

void CheckSaturation(Scratch &s) {
    Results &r = s.image;
    if (Saturated(s.meas[0]) || Saturated(s.meas[1])) r.rtr_high = kHardFault, r.faultDetected = 1;
    if (Saturated(s.meas[2]) || Saturated(s.meas[3])) r.rrt_high = kHardFault, r.faultDetected = 1;
}

// Markers pass; a negative value or one above 20 Mohm is open.
float ClampLoop(float r) {
    if (IsResistanceMarker(r)) return r;
    return (r < 0.0f || r > 20000000.0f) ? kOpen : r;
}

void Solve(BrixTestContext *ctx, Scratch &s) {
    const BrixTestHeap *heap = ctx->pHeap;
    const float rSeries = SeriesResistance(ctx->pTopology);
    Results &r = s.image;
    float iA[4], iB[4], VA[4], VB[4];
    for (unsigned k = 0; k < 4; ++k) {
        const LoopStepCodes &m = s.meas[k];
        const float v = (k % 2 == 0) ? s.vLow : s.vHigh;
        iA[k] = m.iA * 0.1f / 819200.0f;
        iB[k] = m.iB * 0.1f / 819200.0f;
        // A lead's voltage: sensed, or its drive less the drop over the feed;
        // then less the drop over the series resistance.
        const auto lead = [&](int16_t code, float i, int sign) {
            const float u = s.senseV == 1
                                ? code * heap->vScaleDiff / 32768.0f
                                : static_cast<float>(s.vMid + sign * v * 0.5 -
                                                     static_cast<double>(heap->rFeedTotal) * i);
            return u - rSeries * i;
        };
        const int sign = k < 2 ? 1 : -1;
        VA[k] = lead(m.vA, iA[k], sign);
        VB[k] = lead(m.vB, iB[k], -sign);
    }
    // A pair of steps that did not both complete gives no resistance. A
    // leg to ground that cannot correct the current (0 ohm, a marker other
    // than open) leaves the resistance unknown, and so does a zero
    // denominator.
    const auto usableLeg = [](float leg) { return IsOpen(leg) || IsUsableResistance(leg); };
    if (!IsHardFault(r.rtr_high)) {
        const float dI = iA[1] - iA[0];
        const float num = (VA[1] - VB[1]) - (VA[0] - VB[0]);
        if ((s.stepsKept & 0x3u) != 0x3u || !usableLeg(s.rtg300)) {
            r.rtr_high = kNotMeasured;
        } else if (dI == 0.0f) {
            r.rtr_high = kOpen;
        } else {
            const float den = IsOpen(s.rtg300) ? dI : dI - (VA[1] - VA[0]) / s.rtg300;
            r.rtr_high = den == 0.0f ? kOpen : ClampLoop(num / den);
        }
    }
    if (!IsHardFault(r.rrt_high)) {
        const float dI = iB[3] - iB[2];
        const float num = (VA[3] - VB[3]) - (VA[2] - VB[2]);
        if ((s.stepsKept & 0xCu) != 0xCu || !usableLeg(s.rrg300)) {
            r.rrt_high = kNotMeasured;
        } else if (dI == 0.0f) {
            r.rrt_high = kOpen;
        } else {
            const float den = IsOpen(s.rrg300) ? -dI : (VB[3] - VB[2]) / s.rrg300 - dI;
            r.rrt_high = den == 0.0f ? kOpen : ClampLoop(num / den);
        }
    }
}

}  // namespace

extern "C" {

QxtlStatusType QxtlLoopResHighVariableInit(BrixTestContext *pCtx, float zenerV, float vDiffMax,
                                           uint8_t senseV,
                                           const BrixTestResults *p4ElementResults) {
    Scratch &s = ScratchOf(pCtx);
    Results &r = s.image;
    r.faultDetected = r.invalidVoltageRange = 0;
    r.rtr_high = r.rrt_high = r.vDelta = kNotMeasured;
    s.child = 0;
    s.boost = 0;
    s.stepsKept = 0;
    const auto inRange = [](float v) { return v >= 0.0f && v <= 150.0f; };
    if (!inRange(zenerV) || !inRange(vDiffMax)) return QXTL_STATUS_ERROR_INVALID_ARG;
    if (p4ElementResults == nullptr || p4ElementResults->testId != QXTL_TID_4ELE_RES_CTL)
        return QXTL_STATUS_ERROR_INVALID_ARG;
    s.zenerV = zenerV;
    s.vDiffMax = vDiffMax;
    const auto &four =
        *reinterpret_cast<const Qxtl4ElementResCtlResultsType *>(p4ElementResults->area.bytes);
    s.rtg300 = four.rtg;
    s.rrg300 = four.rrg;
    s.senseV = senseV;
    s.gainV = senseV == 1 ? QX_TEST_MEAS_NORM_GAIN : QX_TEST_MEAS_SKIP;
    const QxtlStatusType relays = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL);
    if (relays != QXTL_STATUS_RUNNING) return relays;
    s.state = kEvMasks;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxtlLoopResHighInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const QxtlLoopResHighInputType *>(pCtx->pInputs);
    const QxtlStatusType setup = QxtlLoopResHighVariableInit(pCtx, in->zenerV, in->vDiffMax,
                                                             in->senseV, in->p4ElementResults);
    return StartAtTopLevel(pCtx, setup, QXTL_TID_LOOP_RES_HIGH);
}

QxtlStatusType QxtlLoopResHighHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    Results &r = s.image;
    BrixTestHeap *heap = pCtx->pHeap;
    FrameRun frame(kFrame, pCtx, pArg, s.state, nullptr, &r.thermalFaultDetected);
    QxtlStatusType st = QXTL_STATUS_RUNNING;

    NestedStep step = kOpeningBlocks.Forward(pCtx, pArg, s.child);
    if (step.Returns()) return step.Status();

    if (const ThermalFault thermal = ThermalFaultOf(pArg); thermal != ThermalFault::kNone) {
        if (thermal == ThermalFault::kCleared || r.thermalFaultDetected == 1)
            return QXTL_STATUS_RUNNING;
        if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT)) != QXTL_STATUS_RUNNING)
            return st;
        if (ExpectsStep(heap, QX_TEST_ID_3ELE_RES) || ExpectsStep(heap, QX_TEST_ID_GEN_TEST)) {
            r.thermalFaultDetected = 1;
            s.state = kThermalEnding;
        } else if (s.state <= kRelease) {
            r.thermalFaultDetected = 1;
            s.state = kThermalOutsideStep;
            return QXTL_STATUS_RUNNING;
        } else {
            return QXTL_STATUS_RUNNING;
        }
    } else if (IsStepCompletion(pArg)) {
        if (CompletionStopsHere(heap, pArg, &st)) return st;
        const uint32_t status = CompletionStatus(pArg);
        if (!frame.JudgesTheAnswer() && !StatusIn(status, kAccepted))
            return TestStepError(pCtx, status, r.thermalFaultDetected);
    }

    for (;;) {
        switch (s.state) {
            case kEvMasks:
                s.state = kLoopCond;
                step = kOpeningBlocks.StartSetEvMasks(pCtx, pArg, s.child, kRunSetEvMasks,
                                                      frame.TopLevel());
                if (step.Returns()) return step.Status();
                continue;
            case kLoopCond:
                s.state = kHBatAdj;
                return QxGetLoopCondWrapper(pCtx);
            case kHBatAdj: {
                if (!EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_LOOP) ||
                    AnswerData(pArg) == nullptr)
                    return QXTL_STATUS_RUNNING;
                QxLoopCondResults lc;
                std::memcpy(&lc, pArg->pResultData, sizeof lc);
                s.vbhCode = static_cast<int16_t>(lc.word[2] >> 16);
                s.vbpCode = static_cast<int16_t>(lc.word[3] & 0xFFFFu);
                s.state = kDcParams;
                return ReadHBatAdjWrapper(pCtx);
            }
            case kDcParams:
                if (AnswerData(pArg) == nullptr) return QXTL_STATUS_RUNNING;
                s.hbatCode = static_cast<int16_t>(ResultWordBE(pArg, 0));
                s.state = kWindow;
                return ReadDCParamsWrapper(pCtx);
            case kWindow:
                if (AnswerData(pArg) == nullptr) return QXTL_STATUS_RUNNING;
                s.dcCode = DcParamCode(pArg);
                if (!BatteryWindow(pCtx, s)) {
                    r.invalidVoltageRange = 1;
                    s.state = kFinish;
                    continue;
                }
                s.state = kStep1;
                return SendSetBatteries(pCtx, s.boost ? QX_BATT_MODE_EN : QX_BATT_MODE_DIS,
                                        QX_BS_HIGH);
            case kStep1:
            case kStep1 + 2:
            case kStep1 + 4:
            case kStep1 + 6: {
                const unsigned k = (s.state - kStep1) / 2u;
                s.state = static_cast<uint16_t>(s.state + 1);
                return MeasuringStep(pCtx, s, k);
            }
            case kStep1 + 1:
            case kStep1 + 3:
            case kStep1 + 5:
            case kStep1 + 7: {
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                KeepStep(s, (s.state - kStep1 - 1) / 2u, pArg);
                s.state = static_cast<uint16_t>(s.state + 1);
                continue;
            }
            case kSaturation:
                CheckSaturation(s);
                s.state = kSolution;
                continue;
            case kThermalOutsideStep:
                if ((st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL)) != QXTL_STATUS_RUNNING)
                    return st;
                s.state = kRelease;
                return SendSenseGain(pCtx, QXBRIX_SENSE_GAIN_0dB_GAIN);
            case kRelease:
                if ((st = ReleaseTestResources(pCtx)) != QXTL_STATUS_RUNNING) return st;
                s.state = kSolution;
                continue;
            case kSolution:
                Solve(pCtx, s);
                s.state = kLeaveBoost;
                continue;
            case kLeaveBoost:
                s.state = kFinish;
                if (s.boost == 1) return SendSetBatteries(pCtx, QX_BATT_MODE_DIS, QX_BS_HIGH);
                continue;
            case kFinish:
                return frame.Finish();
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
