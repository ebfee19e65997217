// Ringer equivalence number. Test 7 (also the block that composite tests
// nest): the regular way drives 20 Hz between the leads and takes REN from
// the load impedance, the electronic way drives a pulse limited to the
// battery headroom and takes REN from the charge that flows. Test 15 drives
// the same 20 Hz signal, reads the phase of the current too, and takes the
// feed, the tip-ring capacitance and the given resistances out of the
// complex impedance.
#include <cmath>
#include <cstring>

#include "linetest/brix_blocks.h"
#include "ren_scratch.h"
#include "test_frame.h"

using namespace brix;

namespace {

using Ren = QxtlRenScratchType;
using RenPhase = QxtlRenPhaseScratchType;

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kPi = 3.141592653589793;
constexpr float kRenOhms = 7000.0f;  // the impedance of one ringer equivalent at 20 Hz
constexpr float kRenFarads = 4.5e-7f;

// The 20 Hz drive's gain through the feed capacitance, r = sqrt(1 + (2 pi x
// 20 x 200 x cVFeed)^2): the product in double precision rounded to single,
// its square in single precision, the root in double precision.
float FeedGain(const BrixTopology &t) {
    const float p = static_cast<float>(25132.741 * static_cast<double>(t.cVFeed));
    const float square = p * p;
    return static_cast<float>(std::sqrt(1.0 + static_cast<double>(square)));
}

// The peak code of vTest volts RMS at 20 Hz, with the feed's gain and the
// device's hold loss made up.
int16_t RenAmplitude(const BrixTopology &t, float vTest) {
    const double code = static_cast<double>(vTest) * kSqrt2 * static_cast<double>(FeedGain(t)) *
                        1.0000205 * 32768.0 / 150.0;
    return ConvertFloatToInt16(static_cast<float>(code));
}

// Test 15 rounds the gain with the hold loss to single precision first.
int16_t RenPhaseAmplitude(const BrixTopology &t, float vTest) {
    const float gain = FeedGain(t) * 1.0000205f;
    const double code =
        static_cast<double>(vTest) * kSqrt2 * static_cast<double>(gain) * 32768.0 / 150.0;
    return ConvertFloatToInt16(static_cast<float>(code));
}

QxtlStatusType SendRenDrive(BrixTestContext *ctx, uint32_t step, int16_t amplitude) {
    return SendAcRloop(ctx, step, {0, 0, 20, amplitude, 0, 799, 400});
}

bool OldLayout(const BrixTopology &t) { return t.versionID == BRIX_TOPOLOGY_VERSION_OLD; }

// Both leads' connection and injection resistances; 0 for a topology of
// the earlier layout.
double SeriesPair(const BrixTopology &t) {
    return OldLayout(t) ? 0.0 : static_cast<double>(t.rConnect) + static_cast<double>(t.rInject);
}

// ---- test 7 ---------------------------------------------------------------------

enum : uint16_t {
    kStart = 0,
    kBatteries = 1,
    kDrive = 2,
    kDriven = 3,
    kLoopCond = 4,
    kHBatAdj = 5,
    kDcParams = 6,
    kPulse = 7,
    kResults = 8,
    kErrorEnding = 9,
    kErrorConclude = 10,
    kErrorConcludeAgain = 11,
    kErrorPrepared = 12,
    kReport = 13,
    kDone = 14,
    kNestedDone = 15,
    kDoneAgain = 16,  // the normal conclude sent once more after a refusal
};

Ren &RenOf(BrixTestContext *ctx) { return TestScratch<Ren>(ctx->pHeap); }

constexpr uint32_t kAccepted = StatusSet({QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_LINE_NOT_READY,
                                          QX_TEST_STATUS_TESTING, QX_TEST_STATUS_ABORTED});

QxtlStatusType RenWithResults(BrixTestContext *ctx, QxtlStatusType status) {
    TestResults<QxtlRenResultsType>(ctx->pResults) = RenOf(ctx).image;
    return status;
}

// At top level it puts the mask back and concludes; after a refused step or
// a thermal fault it puts the mask back and concludes with the abort record,
// and nested then prepares the device again for its parent. The normal
// conclude's answer is taken as the steps'.
constexpr TestFrame kRenFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_REN, RenWithResults, kDone, kNestedDone);
    f.states.doneAgain = kDoneAgain;
    f.concludeRule = AcceptedAsSteps(kAccepted);
    f.states.ErrorEnding(kErrorEnding, kErrorConclude, kErrorConcludeAgain, kErrorPrepared);
    f.restoresMaskBeforeConclude = true;
    f.nestedAfterError = NestedAfterError::kPreparesAgainKeepsMaskThenReports;
    return f;
}();

enum : uint32_t { kSubEvMasks = 1 };
constexpr NestedChild kChildRows[] = {{kSubEvMasks, QxtlSetEvMasksHandler}};
constexpr NestedChildren kChildren{kChildRows};

// The pulse height of the electronic way: twice the room between the centre
// of the line and the battery headroom, or vTest when that is less.
float PulseHeight(const BrixTestHeap *heap, const Ren &s, int16_t dcParam) {
    const float bracket = static_cast<float>(
        0.5 * dcParam + static_cast<double>(s.vbhCode + s.hBatAdj) * 200.0 / 300.0);
    const float vMid = static_cast<float>(static_cast<double>(bracket) * 150.0 / 32768.0);
    const float vbh = s.vbhCode * heap->vScaleBat / 32768.0f;
    const float hr = MinTestHr(3.0f, -vbh);
    const float limit = 2.0f * (-hr - vMid);
    return limit < s.vTest ? limit : s.vTest;
}

void RegularResults(const BrixTestContext *ctx, Ren &s) {
    const BrixTopology &t = *ctx->pTopology;
    QxtlRenResultsType &r = s.image;
    const float k1 = 3.2425931e-5f;
    const float i = s.imtCode * k1 * ctx->pHeap->iScaleImt;
    const float ilg = static_cast<float>(s.ilgCode * static_cast<double>(k1) * 0.1);
    r.degradedByCmc = ilg > 0.25f * i ? 1 : 0;
    r.measuredCap = 0.0f;
    if (i == 0.0f) {
        r.ren = r.measuredZload = QXTL_OPEN_CIRCUIT;
        return;
    }
    const float feed = t.rFeed + 18.0f;
    r.measuredZload = static_cast<float>(static_cast<double>(s.vTest / i) -
                                         2.0 * static_cast<double>(feed) - 2.0 * SeriesPair(t));
    r.ren = kRenOhms / r.measuredZload;
}

void ElectronicResults(const BrixTestContext *ctx, Ren &s, const TestEventArg *arg) {
    const BrixTopology &t = *ctx->pTopology;
    QxtlRenResultsType &r = s.image;
    const int16_t dI = static_cast<int16_t>(ResultI16(arg, QX_TEST_ALT_REN_FIRST_OFFSET) -
                                            ResultI16(arg, QX_TEST_ALT_REN_SECOND_OFFSET));
    const float i = dI * ctx->pHeap->iScaleImt / 32768.0f;
    const double cIvd = OldLayout(t) ? 0.0 : static_cast<double>(t.cIVD);
    r.measuredCap = static_cast<float>(static_cast<double>(i) * 0.2 / s.vDrive -
                                       static_cast<double>(ctx->pCalCoeffs->cAB) - cIvd);
    r.ren = r.measuredCap / kRenFarads;
    r.measuredZload = QXTL_IMPEDANCE_NOT_MEASURED;
    r.degradedByCmc = 0;
}

bool BeforeResults(uint16_t state) { return state <= kResults; }

}  // namespace

extern "C" {

QxtlStatusType QxtlRenVariableInit(BrixTestContext *pCtx, uint32_t type, float vTest) {
    if (type > QXTL_REN_ELECTRONIC_PHNE_TEST || !(vTest >= 0.0f && vTest <= 150.0f))
        return QXTL_STATUS_ERROR_INVALID_ARG;
    Ren &s = RenOf(pCtx);
    std::memset(&s, 0, sizeof s);
    s.type = type;
    s.vTest = vTest == 0.0f ? 150.0f : vTest;
    s.image.ren = s.image.measuredZload = QXTL_IMPEDANCE_NOT_MEASURED;
    s.state = kStart;
    pCtx->pHeap->thermalFaultDelivery = 1;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxtlRenInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const QxtlRenInputType *>(pCtx->pInputs);
    return StartAtTopLevel(pCtx, QxtlRenVariableInit(pCtx, in->type, in->vTest), QXTL_TID_REN);
}

QxtlStatusType QxtlRenHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Ren &s = RenOf(pCtx);
    BrixTestHeap *heap = pCtx->pHeap;
    FrameRun frame(kRenFrame, pCtx, pArg, s.state, &s.errorStatus, &s.thermalFault);

    NestedStep step = kChildren.Forward(pCtx, pArg, s.sub);
    if (step.Returns()) return step.Status();
    QxtlStatusType st = QXTL_STATUS_RUNNING;
    if (step.NoChild()) {
        const ThermalFault thermal = ThermalFaultOf(pArg);
        if (thermal == ThermalFault::kCleared) return QXTL_STATUS_RUNNING;
        if (thermal == ThermalFault::kRaised) {
            s.thermalFault = 1;
            if (!BeforeResults(s.state)) {
                s.state = kReport;
                return QXTL_STATUS_RUNNING;
            }
            s.state = kErrorEnding;
        } else if (IsStepCompletion(pArg)) {
            if (CompletionStopsHere(heap, pArg, &st)) return st;
            if (!frame.JudgesTheAnswer() && !StatusIn(CompletionStatus(pArg), kAccepted)) {
                s.errorStatus = CompletionStatus(pArg);
                s.state = BeforeResults(s.state) ? kErrorEnding : kReport;
            }
        }
    }

    for (;;) {
        switch (s.state) {
            case kStart:
                s.state = kBatteries;
                step = kChildren.StartSetEvMasks(pCtx, pArg, s.sub, kSubEvMasks, frame.TopLevel());
                if (step.Returns()) return step.Status();
                continue;
            case kBatteries:
                if ((st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL)) != QXTL_STATUS_RUNNING)
                    return st;
                if (s.type == QXTL_REN_REGULAR_PHNE_TEST) {
                    s.state = kDrive;
                    return SendSetBatteries(pCtx, QX_BATT_MODE_EN, QX_BS_HIGH);
                }
                s.state = kLoopCond;
                return SendSetBatteries(pCtx, QX_BATT_MODE_DIS, QX_BS_HIGH);
            case kDrive:
                s.state = kDriven;
                return SendRenDrive(pCtx, QX_TEST_ID_AC_RLOOP,
                                    RenAmplitude(*pCtx->pTopology, s.vTest));
            case kDriven:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                s.imtCode = ResultI16(pArg, QX_TEST_AC_RLOOP_IMT_OFFSET);
                s.ilgCode = ResultI16(pArg, QX_TEST_AC_RLOOP_ILG_OFFSET);
                s.state = kResults;
                return SendSetBatteries(pCtx, QX_BATT_MODE_DIS, QX_BS_HIGH);
            case kLoopCond:
                s.state = kHBatAdj;
                return QxGetLoopCondWrapper(pCtx);
            case kHBatAdj: {
                if (AnswerData(pArg) == nullptr) return QXTL_STATUS_RUNNING;
                QxLoopCondResults lc;
                std::memcpy(&lc, pArg->pResultData, sizeof lc);
                s.vbhCode = static_cast<int16_t>(lc.word[2] >> 16);  // the high battery
                s.state = kDcParams;
                return ReadHBatAdjWrapper(pCtx);
            }
            case kDcParams:
                if (AnswerData(pArg) == nullptr) return QXTL_STATUS_RUNNING;
                s.hBatAdj = static_cast<int16_t>(ResultWordBE(pArg, 0));
                s.state = kPulse;
                return ReadDCParamsWrapper(pCtx);
            case kPulse: {
                if (AnswerData(pArg) == nullptr) return QXTL_STATUS_RUNNING;
                const int16_t dcParam = DcParamCode(pArg);
                s.vDrive = PulseHeight(heap, s, dcParam);
                s.state = kResults;
                const int16_t code = ConvertFloatToInt16(s.vDrive * 32768.0f / 150.0f);
                return SendAltRen(pCtx, {1599, code});
            }
            case kResults:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                if (s.type == QXTL_REN_REGULAR_PHNE_TEST)
                    RegularResults(pCtx, s);
                else
                    ElectronicResults(pCtx, s, pArg);
                return frame.Finish();
            case kReport:
                return KeptOrAbortedError(pCtx, s.errorStatus, s.thermalFault);
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"

// ---- test 15 --------------------------------------------------------------------

namespace {

enum : uint16_t {
    kPhStart = 0,
    kPhDrive = 1,
    kPhDriven = 2,
    kPhResults = 3,
    kPhErrorEnding = 4,
    kPhErrorConclude = 5,
    kPhErrorConcludeAgain = 6,
    kPhReport = 8,
    kPhDone = 9,
    kPhDoneAgain = 10,  // the normal conclude sent once more after a refusal
};

RenPhase &RenPhaseOf(BrixTestContext *ctx) { return TestScratch<RenPhase>(ctx->pHeap); }

QxtlStatusType RenPhaseWithResults(BrixTestContext *ctx, QxtlStatusType status) {
    TestResults<QxtlRenPhaseResultsType>(ctx->pResults) = RenPhaseOf(ctx).image;
    return status;
}

// Top level only; it changes no event mask. Its error ending disconnects
// the line before the abort conclude.
constexpr TestFrame kRenPhaseFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_REN_PHASE, RenPhaseWithResults, kPhDone);
    f.states.doneAgain = kPhDoneAgain;
    f.states.ErrorEnding(kPhErrorEnding, kPhErrorConclude, kPhErrorConcludeAgain);
    f.restoresEventMask = false;
    f.lineBeforeConclude = LineOnError::kDisconnected;
    return f;
}();

// A complex value in single precision.
struct Cf {
    float re, im;
};

// 1 / z, in single precision.
Cf Inverse(Cf z) {
    const float m = z.re * z.re + z.im * z.im;
    return {z.re / m, -z.im / m};
}

void PhaseResults(const BrixTestContext *ctx, RenPhase &s) {
    const BrixTopology &t = *ctx->pTopology;
    const QxtlRenPhaseInputType &in = *static_cast<const QxtlRenPhaseInputType *>(ctx->pInputs);
    QxtlRenPhaseResultsType &r = s.image;
    const float k2 = 3.2425924e-5f;
    const float i = s.imtCode * k2 * ctx->pHeap->iScaleImt;
    const float ilg = static_cast<float>(s.ilgCode * static_cast<double>(k2) * 0.1);
    r.degradedByCmc = ilg > 0.25f * i ? 1 : 0;
    if (i == 0.0f) {
        r.ren = r.measuredZren = QXTL_OPEN_CIRCUIT;
        r.phase = 0.0f;
        return;
    }
    const float theta = static_cast<float>(s.phaseCode / 10.0 * kPi / 180.0);
    const float m = in.vTest / i;
    // The loop as seen through the feed, the feed taken out.
    Cf z1{static_cast<float>(static_cast<double>(m) * std::cos(static_cast<double>(theta)) -
                             2.0 * static_cast<double>(t.rFeed + 18.0f)),
          static_cast<float>(static_cast<double>(m) * std::sin(static_cast<double>(theta)))};
    // The tip-ring capacitance in parallel, taken out.
    Cf y1 = Inverse(z1);
    y1.im -= 125.66370f * ctx->pCalCoeffs->cAB;
    // The connection and injection resistances in series.
    Cf z2 = Inverse(y1);
    z2.re -= static_cast<float>(2.0 * SeriesPair(t));
    // The tip-ring resistance in parallel.
    Cf y3 = Inverse(z2);
    if (in.rtr != QXTL_OPEN_CIRCUIT)
        y3.re = static_cast<float>(static_cast<double>(y3.re) - 1.0 / static_cast<double>(in.rtr));
    // The loop resistance in series.
    Cf z4 = Inverse(y3);
    z4.re -= in.rLoop;
    r.measuredZren = std::sqrt(z4.re * z4.re + z4.im * z4.im);
    const float angle =
        static_cast<float>(std::atan2(static_cast<double>(z4.im), static_cast<double>(z4.re)));
    r.phase = static_cast<float>(static_cast<double>(angle) * 180.0 / kPi);
    r.ren = kRenOhms / r.measuredZren;
}

bool PhaseBeforeResults(uint16_t state) { return state <= kPhResults; }

}  // namespace

extern "C" {

QxtlStatusType QxtlRenPhaseInit(BrixTestContext *pCtx) {
    RenPhase &s = RenPhaseOf(pCtx);
    std::memset(&s, 0, sizeof s);
    s.image.ren = s.image.measuredZren = QXTL_IMPEDANCE_NOT_MEASURED;
    s.state = kPhStart;
    pCtx->pHeap->thermalFaultDelivery = 1;
    return StartAtTopLevel(pCtx, QXTL_STATUS_RUNNING, QXTL_TID_REN_PHASE);
}

QxtlStatusType QxtlRenPhaseHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    RenPhase &s = RenPhaseOf(pCtx);
    FrameRun frame(kRenPhaseFrame, pCtx, pArg, s.state, &s.errorStatus, &s.thermalFault);

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    const ThermalFault thermal = ThermalFaultOf(pArg);
    if (thermal == ThermalFault::kCleared) return QXTL_STATUS_RUNNING;
    if (thermal == ThermalFault::kRaised) {
        s.thermalFault = 1;
        if (!PhaseBeforeResults(s.state)) {
            s.state = kPhReport;
            return QXTL_STATUS_RUNNING;
        }
        s.state = kPhErrorEnding;
    } else if (IsStepCompletion(pArg)) {
        if (CompletionStopsHere(pCtx->pHeap, pArg, &st)) return st;
        if (!frame.JudgesTheAnswer() && CompletionStatus(pArg) != QX_TEST_STATUS_SUCCESS) {
            s.thermalFault = 0;
            s.errorStatus = CompletionStatus(pArg);
            s.state = PhaseBeforeResults(s.state) ? kPhErrorEnding : kPhReport;
        }
    }

    for (;;) {
        switch (s.state) {
            case kPhStart:
                if ((st = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL)) != QXTL_STATUS_RUNNING)
                    return st;
                s.state = kPhDrive;
                return SendSetBatteries(pCtx, QX_BATT_MODE_EN, QX_BS_HIGH);
            case kPhDrive: {
                const auto *in = static_cast<const QxtlRenPhaseInputType *>(pCtx->pInputs);
                s.state = kPhDriven;
                return SendRenDrive(pCtx, QX_TEST_ID_AC_RLOOP_PHASE,
                                    RenPhaseAmplitude(*pCtx->pTopology, in->vTest));
            }
            case kPhDriven:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                s.imtCode = ResultI16(pArg, QX_TEST_AC_RLOOP_IMT_OFFSET);
                s.ilgCode = ResultI16(pArg, QX_TEST_AC_RLOOP_ILG_OFFSET);
                s.phaseCode = ResultI16(pArg, QX_TEST_AC_RLOOP_PHASE_OFFSET);
                s.state = kPhResults;
                return SendSetBatteries(pCtx, QX_BATT_MODE_DIS, QX_BS_HIGH);
            case kPhResults:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                PhaseResults(pCtx, s);
                return frame.Finish();
            case kPhReport:
                return KeptOrAbortedError(pCtx, s.errorStatus, s.thermalFault);
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
