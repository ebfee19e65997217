// Test 103, the foreign AC current: both leads held at one DC bias a
// headroom below ground, the high-pass filtered RMS of the lead currents in
// one general step and of the metallic current in a second, each over
// 0.1 s. It has no input record and nests no block.
#include "linetest/brix_ringer.h"
#include "test_frame.h"

using namespace brix;

namespace {

enum : uint16_t {
    kBatteries = 0,  // the prepare's answer
    kLoopConditions = 1,
    kLeadStep = 2,
    kMetallicStep = 3,
    kCurrents = 4,
    kDone = 5,
    kErrorEnding = 6,
    kErrorConclude = 7,
    // The frame's: a refused conclude sent once more.
    kErrorConcludeAgain = 8,
    kDoneAgain = 9,
};

struct QxtlForeignAcCurrentScratchType {
    uint16_t state;  // the test nests no block: the state is its alone
    int16_t vbhCode;
    float biasCode;  // the common bias in voltage codes, unrounded
    int16_t iTipCode, iRingCode, imtCode;
    uint8_t thermal;
};

QxtlForeignAcCurrentScratchType &ScratchOf(BrixTestContext *ctx) {
    return TestScratch<QxtlForeignAcCurrentScratchType>(ctx->pHeap);
}

// A step of the test succeeds with status 0 only.
constexpr uint32_t kAccepted = StatusSet({QX_TEST_STATUS_SUCCESS});

constexpr TestFrame kFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_FOREIGN_AC_CURRENT, ResultsInPlace, kDone);
    f.states.doneAgain = kDoneAgain;
    // After a thermal fault: the abort conclude, whose normal answers are
    // success and aborted, then the error with the thermal-fault flag.
    f.states.ErrorEnding(kErrorEnding, kErrorConclude, kErrorConcludeAgain);
    return f;
}();

// Amperes of an RMS current code: code x 0.1 x 1.0007716 / 32768.
float Amperes(int16_t code) {
    constexpr float k = 3.0541127e-5f;
    return static_cast<float>(static_cast<double>(code) * 0.1 * static_cast<double>(k));
}

QxtlStatusType SendStep(BrixTestContext *ctx, bool metallic) {
    QxTestGenArgsType a{};
    ForeignAcCurrentBuildGenTestArgs(ctx, &a);
    a.gainIA = metallic ? QX_TEST_MEAS_IMT_NORM_GAIN : QX_TEST_MEAS_NORM_GAIN;
    a.gainIB = metallic ? QX_TEST_MEAS_SKIP : QX_TEST_MEAS_NORM_GAIN;
    return SendGenTest(ctx, a);
}

}  // namespace

extern "C" {

void ForeignAcCurrentBuildGenTestArgs(BrixTestContext *pCtx, QxTestGenArgsType *pArgs) {
    const QxtlForeignAcCurrentScratchType &s = ScratchOf(pCtx);
    pArgs->filterType = QX_TEST_FILTER_HPF;
    pArgs->mathType = QX_TEST_TYPE_RMS;
    pArgs->driveType = QX_TEST_DRIVE_BOTH;
    pArgs->signalType = QX_TEST_SIGNAL_DIFF;
    pArgs->amplitude = 0;
    pArgs->freq = 0;
    pArgs->biasA = pArgs->biasB = ConvertFloatToInt16(s.biasCode);
    pArgs->measSamples = 799;
    pArgs->settleSamples = 400;
    pArgs->gainVA = pArgs->gainVB = QX_TEST_MEAS_SKIP;
}

QxtlStatusType QxtlForeignAcCurrentInit(BrixTestContext *pCtx) {
    const QxtlStatusType relays = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL);
    if (relays != QXTL_STATUS_RUNNING) return relays;
    QxtlForeignAcCurrentScratchType &s = ScratchOf(pCtx);
    s = QxtlForeignAcCurrentScratchType{};
    s.state = kBatteries;
    pCtx->pHeap->thermalFaultDelivery = 1;
    return StartAtTopLevel(pCtx, QXTL_STATUS_RUNNING, QXTL_TID_FOREIGN_AC_CURRENT);
}

QxtlStatusType QxtlForeignAcCurrentHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    QxtlForeignAcCurrentScratchType &s = ScratchOf(pCtx);
    BrixTestHeap *heap = pCtx->pHeap;
    FrameRun frame(kFrame, pCtx, pArg, s.state, nullptr, &s.thermal);

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    if (const ThermalFault thermal = ThermalFaultOf(pArg); thermal != ThermalFault::kNone) {
        if (thermal == ThermalFault::kCleared) return QXTL_STATUS_RUNNING;
        heap->thermalFaultDelivery = 0;
        s.thermal = 1;
        if (s.state > kCurrents) {
            // A conclude is on its way: its answer ends the test.
            s.state = kErrorConclude;
            return QXTL_STATUS_RUNNING;
        }
        s.state = kErrorEnding;
    } else if (IsStepCompletion(pArg)) {
        if (CompletionStopsHere(heap, pArg, &st)) return st;
        const uint32_t status = CompletionStatus(pArg);
        if (!frame.JudgesTheAnswer() && !StatusIn(status, kAccepted))
            return TestStepError(pCtx, status, 0);
    }

    for (;;) {
        switch (s.state) {
            case kBatteries:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                s.state = kLoopConditions;
                return SendSetBatteries(pCtx, QX_BATT_MODE_DIS, QX_BS_HIGH);
            case kLoopConditions:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                s.state = kLeadStep;
                return QxGetLoopCondWrapper(pCtx);
            case kLeadStep: {
                if (!EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_LOOP) ||
                    AnswerData(pArg) == nullptr)
                    return QXTL_STATUS_RUNNING;
                s.vbhCode = ResultI16(pArg, 10);
                const float vbh = static_cast<float>(s.vbhCode) * heap->vScaleBat / 32768.0f;
                const float hr = MinTestHr(3.0f, -vbh);
                s.biasCode = static_cast<float>(-static_cast<double>(hr) * 32768.0 / 150.0);
                s.state = kMetallicStep;
                return SendStep(pCtx, false);
            }
            case kMetallicStep: {
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                const LeadCodes c = GenStepCodes(pArg);
                s.iTipCode = c.iA;
                s.iRingCode = c.iB;
                s.state = kCurrents;
                return SendStep(pCtx, true);
            }
            case kCurrents: {
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                s.imtCode = GenStepCodes(pArg).iA;
                QxtlForeignAcCurrentResultsType &r =
                    TestResults<QxtlForeignAcCurrentResultsType>(pCtx->pResults);
                r.iTip = Amperes(s.iTipCode);
                r.iRing = Amperes(s.iRingCode);
                r.iMetallic = Amperes(s.imtCode);
                return frame.Finish();
            }
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
