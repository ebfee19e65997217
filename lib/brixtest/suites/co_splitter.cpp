// Test 211, the CO splitter detection: a central-office splitter's
// signature network across tip and ring conducts through zener-like
// elements above a nominal 24 V or 36 V. The general resistance
// measurement, 20 V between the leads (below the knee), gives the leads'
// resistances and the ring-tip leakage; then at the 28 dB sense gain two
// ring-above-tip voltages above the knee give from the ring's lead
// currents the incremental tip-ring resistance, and, the leakage taken
// away, the signature's resistance. It runs at top level only.
//
// A step of its own that the device refuses takes the normal ending (the
// sense gain and batteries put back, the test mode concluded) and ends
// DONE with the results measured so far; a refused conclude is sent once
// more, then ends the test with the device's status.
#include <cmath>

#include "drive_level.h"
#include "gen_resistance_scratch.h"
#include "resistance_rules.h"
#include "test_frame.h"

using namespace brix;

namespace {

enum : uint16_t {
    kEventMask = 0,
    kRegisters = 1,
    kDrive = 4,
    kGeneral = 5,
    kAfterGeneral = 6,
    kSenseGain = 7,
    kBatteries = 8,
    kLowStep = 9,
    kHighStep = 10,
    kEvaluate = 11,
    kSenseGainBack = 12,
    kBatteriesBack = 13,
    kEnd = 14,
    kErrorEnding = 16,
    kErrorConclude = 17,
    kThermal = 18,
    kThermalConclude = 19,
    kThermalConcludeAgain = 20,
    kDone = 23,
    kDoneAgain = 24,           // the frame's: the normal conclude sent once more
    kErrorConcludeAgain = 25,  // the frame's: the abort conclude sent once more
};

enum : uint32_t { kRunGeneral = 3 };

constexpr NestedChild kChildRows[] = {
    {kRunSetEvMasks, QxtlSetEvMasksHandler},
    {kRunReadBatt, QxtlReadBattHandler},
    {kRunGeneral, QxtlGenResistanceHandler},
};
constexpr NestedChildren kChildren{kChildRows};

struct QxtlCoSplitterDetScratchType {
    QxtlGenResistanceScratchType general;  // the child, at the start of the area
    uint16_t state;
    uint16_t vLow, vHigh;
    uint32_t child;
    uint32_t savedErrorCode;
    QxtlCoSplitterDetResultsType image;
    int16_t lowStep[2], highStep[2];  // lead-A and lead-B current codes
    float vMid, vCm;
    uint8_t boost;
    uint8_t cmSatA, cmSatB, diffSat, revSat;
};
using Scratch = QxtlCoSplitterDetScratchType;

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

// The statuses of the device's answers the test goes on after; its
// conclude is judged by them too.
constexpr uint32_t kAccepted = StatusSet({QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_LINE_NOT_READY,
                                          QX_TEST_STATUS_TESTING, QX_TEST_STATUS_ABORTED});

constexpr TestFrame kFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_CO_SPLITTER, CopiesResults<Scratch, &Scratch::image>, kDone);
    f.states.doneAgain = kDoneAgain;
    f.concludeRule = AcceptedAsSteps(kAccepted);
    // After a nested block's error: the event mask back, the abort
    // conclude, then the block's error as it kept it (0 included).
    f.states.ErrorEnding(kErrorEnding, kErrorConclude, kErrorConcludeAgain);
    f.restoresMaskBeforeConclude = true;
    f.afterThermalFault = AfterThermalFault::kReportsNoStatus;
    return f;
}();

void ResetResults(QxtlCoSplitterDetResultsType &r) {
    r = QxtlCoSplitterDetResultsType{};
    for (float *f : {&r.rtg, &r.rrg, &r.rtr, &r.rrt_low, &r.rrt_high, &r.rSignature})
        *f = kNotMeasured;
}

// The drive: the common mode below the high battery, and the mid voltage
// about which the steps swing; the boosted battery when the higher step
// needs it. False when even that does not hold it.
bool SetUpDrive(const BrixTestContext *ctx, Scratch &s) {
    const BrixTestHeap *heap = ctx->pHeap;
    s.vCm = LevelBelowHighBattery(heap, LevelMargin::k20mV);
    if (static_cast<double>(s.vHigh) <= 2.0 * static_cast<double>(s.vCm)) {
        s.vMid = SnapshotMid(heap);
        s.boost = 0;
        return true;
    }
    const auto word = [&](unsigned i) { return static_cast<int16_t>(heap->regSnapshot[i]); };
    const float A = BatteryVolts(word(1), heap->vScaleBat);
    const float B = BatteryVolts(word(3), heap->vScaleBat);
    const float L = BatteryVolts(word(1) + word(10), heap->vScaleBat);
    const float H2 = MinTestHr(5.0f, B > -A ? B : -A);
    if (static_cast<double>(s.vHigh) > static_cast<double>(B - L) - 2.0 * static_cast<double>(H2))
        return false;
    s.boost = 1;
    s.vMid = SnapshotBoostedMid(heap);
    return true;
}

QxtlStatusType StartGeneral(BrixTestContext *ctx, const Scratch &s) {
    return QxtlGenResVariableInit(ctx, s.vCm, 20.0f, s.vMid, QXTL_VOLTAGE_MODE_MANUAL,
                                  QXTL_GAIN_HIGH, 0.1f, 0.06f,
                                  s.boost ? QXTL_BATT_BOOST : QXTL_BATT_HIGH, 0, 0, 1, 0);
}

void TakeGeneral(BrixTestContext *ctx, Scratch &s) {
    const auto &g = TestResults<QxtlGenResistanceResultsType>(ctx->pResults);
    s.image.rtg = g.rtg;
    s.image.rrg = g.rrg;
    s.image.rtr = g.rtr;
    s.image.rrt_low = g.rrt;
    s.image.thermalFaultDetected = g.thermalFaultDetected;
    s.cmSatA = g.cmSaturationDetectedA;
    s.cmSatB = g.cmSaturationDetectedB;
    s.diffSat = g.diffSaturationDetected;
    s.revSat = g.revSaturationDetected;
}

// A step above the knee: ring above tip by v about the mid voltage.
QxtlStatusType SendStep(BrixTestContext *ctx, uint16_t v) {
    const float code = static_cast<float>(static_cast<double>(v) * 32768.0 / 150.0);
    const QxTest3EleResArgsType a{
        0, 0, 0, static_cast<int16_t>(-ConvertFloatToInt16(code)), {799, 480}};
    return Send3EleRes(ctx, a);
}

float Amperes(int16_t code) { return static_cast<float>(code * 0.1 / 819200.0); }

// The incremental tip-ring resistance between the steps and the
// signature's resistance behind the leakage.
void Evaluate(const BrixTestContext *ctx, Scratch &s) {
    QxtlCoSplitterDetResultsType &img = s.image;
    float r = kOpen;
    bool saturated = false;
    for (int16_t c : {s.lowStep[0], s.lowStep[1], s.highStep[0], s.highStep[1]})
        if (std::fabs(static_cast<double>(c)) > 22937.6) saturated = true;
    if (saturated) {
        r = kHardFault;
    } else {
        const float ia1 = Amperes(s.lowStep[0]), ib1 = Amperes(s.lowStep[1]);
        const float ia2 = Amperes(s.highStep[0]), ib2 = Amperes(s.highStep[1]);
        const BrixTopology *t = ctx->pTopology;
        const float rs = t->versionID == 0x76303130u
                             ? 0.0f
                             : static_cast<float>(static_cast<double>(t->rConnect) + t->rInject);
        const float rf = ctx->pHeap->rFeedTotal;
        const auto lead = [&](uint16_t v, double sign, float i) {
            return static_cast<float>(static_cast<double>(s.vMid) + sign * v / 2.0 -
                                      static_cast<double>(rf * i));
        };
        const float va1 = lead(s.vLow, -1, ia1) - rs * ia1;
        const float va2 = lead(s.vHigh, -1, ia2) - rs * ia2;
        const float vb1s = lead(s.vLow, 1, ib1), vb1 = vb1s - rs * ib1;
        const float vb2s = lead(s.vHigh, 1, ib2), vb2 = vb2s - rs * ib2;
        const float dI = ib2 - ib1;
        const BrixCalCoeffs *cal = ctx->pCalCoeffs;
        if (dI != 0.0f && img.rrg != 0.0f && cal != nullptr && cal->rRing != 0.0f) {
            const float num = (va2 - vb2) - (va1 - vb1);
            float den = (vb2s - vb1s) / cal->rRing;
            if (!IsOpen(img.rrg)) den += (vb2 - vb1) / img.rrg;
            den -= dI;
            r = den == 0.0f ? kOpen : num / den;
        }
        if (!IsOpen(r) && (r < 0.0f || r > 20000000.0f)) r = kOpen;
    }
    img.rrt_high = r;
    if (IsHardFault(r) || IsHardFault(img.rrt_low)) {
        img.faultDetected = 1;
        img.rSignature = kNotMeasured;
    } else if (IsOpen(r) || r >= img.rrt_low) {
        img.rSignature = kOpen;
    } else if (IsOpen(img.rrt_low)) {
        img.rSignature = r;
    } else {
        img.rSignature = static_cast<float>(
            1.0 / (1.0 / static_cast<double>(r) - 1.0 / static_cast<double>(img.rrt_low)));
    }
}

}  // namespace

extern "C" {

QxtlStatusType QxtlCoSplitterDetInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const QxtlCoSplitterDetInputType *>(pCtx->pInputs);
    Scratch &s = ScratchOf(pCtx);
    s.child = 0;
    s.boost = 0;
    s.savedErrorCode = 0;
    ResetResults(s.image);
    if (in->voltage != QXTL_ZENER_24V && in->voltage != QXTL_ZENER_36V)
        return QXTL_STATUS_ERROR_INVALID_ARG;
    pCtx->pHeap->thermalFaultDelivery = 1;
    s.vLow = in->voltage == QXTL_ZENER_24V ? 27 : 39;
    s.vHigh = in->voltage == QXTL_ZENER_24V ? 33 : 45;
    const QxtlStatusType relays = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL);
    if (relays != QXTL_STATUS_RUNNING) return relays;
    s.state = kEventMask;
    return StartAtTopLevel(pCtx, QXTL_STATUS_RUNNING, QXTL_TID_CO_SPLITTER);
}

QxtlStatusType QxtlCoSplitterDetHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    BrixTestHeap *heap = pCtx->pHeap;
    QxtlCoSplitterDetResultsType &img = s.image;
    FrameRun frame(kFrame, pCtx, pArg, s.state, &s.savedErrorCode, &img.thermalFaultDetected);
    QxtlStatusType st = QXTL_STATUS_RUNNING;
    const auto failed = [&] {
        KeepErrorDetail(pCtx, s.savedErrorCode, img.thermalFaultDetected);
        s.state = kErrorEnding;
    };

    const NestedStep step = kChildren.ForwardTaking(
        pCtx, pArg, s.child,
        [&](uint32_t which) {
            if (which == kRunGeneral) TakeGeneral(pCtx, s);
        },
        [&](uint32_t) { failed(); });
    if (step.Returns()) return step.Status();
    if (step.NoChild()) {
        const bool ownConclude = s.state == kThermalConclude || s.state == kThermalConcludeAgain;
        if (IsStepCompletion(pArg)) {
            if (CompletionStopsHere(heap, pArg, &st)) return st;
            const uint32_t status = CompletionStatus(pArg);
            if (!frame.JudgesTheAnswer() && !ownConclude && !StatusIn(status, kAccepted)) {
                // The normal ending with the results so far; a refusal
                // within the ending does not start it again.
                if (s.state < kSenseGainBack) s.state = kSenseGainBack;
            }
        } else if (const ThermalFault t = ThermalFaultOf(pArg); t != ThermalFault::kNone) {
            if (t == ThermalFault::kCleared || img.thermalFaultDetected == 1)
                return QXTL_STATUS_RUNNING;
            const ExpectedEvent &e = heap->expectedEvents[0];
            const bool awaitsStep =
                e.category == QX_EVCAT_TEST && e.eventId == QX_LINE_EVID_TEST_CMP;
            if (!awaitsStep && s.state > kHighStep)
                return QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT);
            ResetResults(img);
            img.faultDetected = 1;
            img.thermalFaultDetected = 1;
            if (awaitsStep && ExpectsStep(heap, QX_TEST_ID_3ELE_RES)) {
                s.state = kThermal;
            } else {
                if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT)) != QXTL_STATUS_RUNNING)
                    return st;
                s.state = kSenseGainBack;
                return QXTL_STATUS_RUNNING;
            }
        }
    }

    for (;;) {
        switch (s.state) {
            case kEventMask:
            case kRegisters: {
                const NestedStep opening = kChildren.StartPreamble(
                    pCtx, pArg, s.child, s.state, kRegisters, kDrive, frame.TopLevel());
                if (opening.Returns()) return opening.Status();
                continue;
            }
            case kDrive:
                if (!SetUpDrive(pCtx, s)) return QXTL_STATUS_ERROR_INVALID_ARG;
                s.state = kGeneral;
                continue;
            case kGeneral:
                s.state = kAfterGeneral;
                if (kChildren.StartTaking(
                        pCtx, pArg, s.child, kRunGeneral, StartGeneral(pCtx, s),
                        [&] { TakeGeneral(pCtx, s); }, failed, &st))
                    return st;
                continue;
            case kAfterGeneral:
                if (img.thermalFaultDetected || s.cmSatA || s.cmSatB || s.diffSat || s.revSat) {
                    img.faultDetected = 1;
                    s.state = kEnd;
                } else {
                    s.state = kSenseGain;
                }
                continue;
            case kSenseGain:
                s.state = kBatteries;
                return SendSenseGain(pCtx, QXBRIX_SENSE_GAIN_28dB_GAIN);
            case kBatteries:
                s.state = kLowStep;
                return SendSetBatteries(pCtx, s.boost ? QX_BATT_MODE_EN : QX_BATT_MODE_DIS,
                                        QX_BS_HIGH);
            case kLowStep:
                s.state = kHighStep;
                return SendStep(pCtx, s.vLow);
            case kHighStep:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                s.lowStep[0] = ResultI16(pArg, 8);
                s.lowStep[1] = ResultI16(pArg, 10);
                s.state = kEvaluate;
                return SendStep(pCtx, s.vHigh);
            case kEvaluate:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                s.highStep[0] = ResultI16(pArg, 8);
                s.highStep[1] = ResultI16(pArg, 10);
                Evaluate(pCtx, s);
                s.state = kSenseGainBack;
                continue;
            case kSenseGainBack:
                s.state = kBatteriesBack;
                return SendSenseGain(pCtx, QXBRIX_SENSE_GAIN_0dB_GAIN);
            case kBatteriesBack:
                s.state = kEnd;
                if (s.boost) return SendSetBatteries(pCtx, QX_BATT_MODE_DIS, QX_BS_HIGH);
                continue;
            case kEnd:
                return frame.Finish();
            case kThermal:
                heap->thermalFaultDelivery = 0;
                if ((st = QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT)) != QXTL_STATUS_RUNNING)
                    return st;
                s.state = kThermalConclude;
                return QxTestLineWrapper(pCtx, QX_TEST_ID_CONCLUDE, testConcludeAbortParams);
            case kThermalConclude:
            case kThermalConcludeAgain:
                if (!frame.ConcludeAccepted(kThermalConcludeAgain, kAbortConcludeRule,
                                            testConcludeAbortParams, &st))
                    return st;
                heap->restoreFlags &= ~static_cast<uint32_t>(RESTORE_SENSE_GAIN_16);
                if ((st = SetEventMaskWrapper(pCtx, nullptr)) != QXTL_STATUS_RUNNING) return st;
                return CopiesResults<Scratch, &Scratch::image>(pCtx, QXTL_STATUS_DONE);
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
