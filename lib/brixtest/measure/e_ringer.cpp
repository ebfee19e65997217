// Test 304, the electronic ringer measurement: the metallic current a
// ringer draws under a voltage step between the leads, once the step has
// been found to fit between the high battery and ground: two averaged
// readings of an alternating pulse, two averaged current differences of a
// linear ramp, or the raw capture of the ramp's current into the caller's
// buffer. A drive that does not fit ends the test normally, without
// driving, with invalidVoltageRange set. It can run nested
// (QxtlERingerInitNested); it nests no block.
#include <cmath>

#include "ramp_step.h"
#include "test_frame.h"

using namespace brix;

namespace {

// States 0 to 5 gather the battery data, check the drive and set the gain. One of the pairs 6/7,
// 8/9 or 10/11 then drives and reads, and the three meet again in kSenseGainKept, which leads to
// kConclude. A drive that does not fit jumps from kHeadroom straight to kConclude. The numbers are
// therefore not the running order at the end: 13 comes before 12.
enum : uint16_t {
    kBatteries = 0,
    kLoopConditions = 1,
    kHBatAdj = 2,
    kDcParams = 3,
    kHeadroom = 4,
    kByMode = 5,
    kPulse = 6,
    kPulseAnswer = 7,
    kRampAverages = 8,
    kRampAveragesAnswer = 9,
    kRampCapture = 10,
    kRampCaptureAnswer = 11,
    kConclude = 12,
    kSenseGainKept = 13,
    kErrorEnding = 14,
    kErrorConclude = 15,
    kErrorConcludeAgain = 16,  // the frame's: the abort conclude sent once more
    kDoneAgain = 17,           // the frame's: the normal conclude sent once more
    kThermalEnd = 19,
    kNestedDone = 20,
    kDone = 21,
};

// The ramp's samples after its end, in both forms.
constexpr uint16_t kHoldSamples = 800;

struct QxtlERingerScratchType {
    uint16_t state;
    uint32_t testMode;
    float driveVolt;
    int16_t ampCode;
    uint16_t measSamples;
    uint32_t senseGain;  // 0 or 16
    uint32_t speed;      // QX_TEST_SPEED_
    // Lent by the caller and written in the capture's answer state, so it has to stay valid until
    // then. It is set for QXTL_E_RINGER_RAMP_RAW only and may hold an old pointer in the other
    // modes, which do not read it.
    int16_t *captureBuf;
    QxtlERingerResultsType image;
    uint8_t thermalFault;
    // The three raw codes are collected from three separate answers and are used together in
    // DriveFits, so none of them may be read before kHeadroom.
    int16_t vbhCode;
    int16_t hBatAdj;
    int16_t dcParamCode;
};

QxtlERingerScratchType &ScratchOf(BrixTestContext *ctx) {
    return TestScratch<QxtlERingerScratchType>(ctx->pHeap);
}

// The steps' statuses after which the test goes on.
constexpr uint32_t kAccepted = StatusSet({QX_TEST_STATUS_SUCCESS, QX_TEST_STATUS_ABORTED});

constexpr TestFrame kFrame = [] {
    TestFrame f = FrameOf(QXTL_TID_ERD_TEST,
                          CopiesResults<QxtlERingerScratchType, &QxtlERingerScratchType::image>,
                          kDone, kNestedDone);
    f.states.doneAgain = kDoneAgain;
    // The conclude's answer is judged by the same set as the steps, so an aborted status passes
    // there as well.
    f.concludeRule = {kAccepted, kAccepted};
    f.states.ErrorEnding(kErrorEnding, kErrorConclude, kErrorConcludeAgain);
    return f;
}();

// Whether the step fits between the high battery and ground about the
// mid-battery voltage.
bool DriveFits(const BrixTestContext *ctx, const QxtlERingerScratchType &s) {
    const float vScaleBat = ctx->pHeap->vScaleBat;
    // Kept in 32 bits because the two 16-bit codes can exceed their own range together: -20000 and
    // -20000 make -40000.
    const int32_t sum = s.vbhCode + s.hBatAdj;
    // Take vbhCode -10000, the other two codes 0, vScaleBat 200 and a headroom of 3 V: vMid is
    // -30.5 V and vHigh -61.0 V. A 20 V step spans -43.5 to -17.5 V and fits. A 60 V step would
    // span -63.5 to 2.5 V and crosses both limits.
    const float bracket = static_cast<float>(0.5 * s.dcParamCode + sum * 200.0 / 300.0);
    const float vMid = static_cast<float>(static_cast<double>(bracket) * 150.0 / 32768.0);
    const float vHigh = static_cast<float>(sum) * vScaleBat / 32768.0f;
    const float vbh = static_cast<float>(s.vbhCode) * vScaleBat / 32768.0f;
    // Equal to the share dcParamCode already has in vMid, since 0.5 * 150 / 32768 is 150 / 65536.
    // Taking it off twice for the low end puts that end one vOff below the mid-battery point,
    // while the high end stays one vOff above it.
    const float vOff = static_cast<float>(s.dcParamCode * 150.0 / 65536.0);
    // The battery voltage is negative here, so its sign is turned to pass a magnitude. The
    // headroom follows the measured battery without hBatAdj, unlike vHigh.
    const float hr = MinTestHr(3.0f, -vbh);
    const float half = 0.5f * s.driveVolt;
    const double low = static_cast<double>(vMid) - half - 2.0 * static_cast<double>(vOff) - hr;
    const double high = static_cast<double>(vMid) + half + static_cast<double>(hr);
    return !(low < vHigh || high > 0.0);
}

// The alternating pulse: the sample count less one and the amplitude code.
QxtlStatusType SendPulse(BrixTestContext *ctx, const QxtlERingerScratchType &s) {
    return SendAltRen(ctx, QxTestAltRenArgsType{s.measSamples, s.ampCode});
}

// Both forms drive the same ramp with the same hold, speed and amplitude. They differ in the
// second argument, 800 or 0, and in the kind of record asked for.
QxtlStatusType SendRamp(BrixTestContext *ctx, const QxtlERingerScratchType &s, bool capture) {
    const SlopeRenArgs a{s.measSamples,
                         static_cast<uint16_t>(capture ? 0 : 800),
                         kHoldSamples,
                         s.ampCode,
                         capture ? uint32_t{QX_TEST_TYPE_RAW} : uint32_t{QX_TEST_TYPE_AVG},
                         s.speed};
    return SendSlopeRen(ctx, a);
}

// The samples a raw capture reads: the ramp, the hold and 80 more.
uint32_t CaptureCount(uint16_t measSamples) { return measSamples + kHoldSamples + 80u; }

}  // namespace

extern "C" {

// All arguments are checked before the first device call, the relays, so a refused call sends
// nothing. The scratch fields are filled in between the checks, but the state is set only once
// everything has succeeded; the handler must not be run after a refusal.
QxtlStatusType QxtlERingerInitNested(BrixTestContext *pCtx, uint32_t testMode, float driveVolt,
                                     float intTime, uint32_t gain, int16_t *captureBuf) {
    QxtlERingerScratchType &s = ScratchOf(pCtx);
    if (testMode > QXTL_E_RINGER_RAMP_RAW ||
        (testMode == QXTL_E_RINGER_RAMP_RAW && captureBuf == nullptr))
        return QXTL_STATUS_ERROR_INVALID_ARG;
    s.testMode = testMode;
    if (testMode == QXTL_E_RINGER_RAMP_RAW) s.captureBuf = captureBuf;
    // Written as a negated range so that NaN is refused as well; both ends, -150 and 150, are
    // allowed.
    if (!(driveVolt >= -150.0f && driveVolt <= 150.0f)) return QXTL_STATUS_ERROR_INVALID_ARG;
    s.driveVolt = driveVolt;
    s.ampCode = DriveCode(driveVolt);
    if (!(intTime >= 0.0f && intTime <= 8.0f)) return QXTL_STATUS_ERROR_INVALID_ARG;
    s.measSamples = MeasureSamples(intTime);
    const double t = intTime;
    // The float is widened before it is compared, which decides the borders: 0.1f becomes
    // 0.1000000015 and takes the low speed, while 0.02f becomes 0.0199999996 and takes the high
    // speed.
    s.speed = t > 0.1 ? QX_TEST_SPEED_LOW : t > 0.02 ? QX_TEST_SPEED_MED : QX_TEST_SPEED_HIGH;
    // The buffer lent holds QXTL_RAW_BUFFER_SAMPLES samples: a longer capture
    // is refused before anything is sent.
    if (testMode == QXTL_E_RINGER_RAMP_RAW && CaptureCount(s.measSamples) > QXTL_RAW_BUFFER_SAMPLES)
        return QXTL_STATUS_ERROR_INVALID_ARG;
    if (gain > QXTL_GAIN_HIGH) return QXTL_STATUS_ERROR_INVALID_ARG;
    s.senseGain = gain == QXTL_GAIN_HIGH ? QXBRIX_SENSE_GAIN_28dB_GAIN : QXBRIX_SENSE_GAIN_0dB_GAIN;
    // Clears invalidVoltageRange and captureLen from an earlier run; each is written later on one
    // path only.
    s.image = QxtlERingerResultsType{};
    const QxtlStatusType relays = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL);
    if (relays != QXTL_STATUS_RUNNING) return relays;
    s.thermalFault = 0;
    s.state = kBatteries;
    pCtx->pHeap->thermalFaultDelivery = 1;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxtlERingerInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const QxtlERingerInputType *>(pCtx->pInputs);
    return StartAtTopLevel(pCtx,
                           QxtlERingerInitNested(pCtx, in->testMode, in->driveVolt, in->intTime,
                                                 in->gain, in->captureBuf),
                           QXTL_TID_ERD_TEST);
}

QxtlStatusType QxtlERingerHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    QxtlERingerScratchType &s = ScratchOf(pCtx);
    BrixTestHeap *heap = pCtx->pHeap;
    // No place for a saved status is given, since this scratch has none. The handler returns a
    // failed step's status at once through TestStepError.
    FrameRun frame(kFrame, pCtx, pArg, s.state, nullptr, &s.thermalFault);

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    if (IsStepCompletion(pArg)) {
        if (CompletionStopsHere(heap, pArg, &st)) return st;
        const uint32_t status = CompletionStatus(pArg);
        // In this handler only a thermal fault leads to kErrorEnding; a failed step does not. The
        // conclude's answers are excepted because the frame judges them.
        if (!frame.JudgesTheAnswer() && !StatusIn(status, kAccepted))
            return TestStepError(pCtx, status, 0);
    } else if (const ThermalFault thermal = ThermalFaultOf(pArg); thermal != ThermalFault::kNone) {
        if (thermal == ThermalFault::kCleared) return QXTL_STATUS_RUNNING;
        s.thermalFault = 1;
        // Switched off before the ending begins, so that a further fault does not start it again.
        heap->thermalFaultDelivery = 0;
        if ((heap->restoreFlags & RESTORE_TEST_PREPARED) == 0) {
            // Nothing to conclude: the next event ends the test.
            s.state = kThermalEnd;
            return QXTL_STATUS_RUNNING;
        }
        // Goes on into the loop, where the default case lets the frame start the ending in this
        // same call.
        s.state = kErrorEnding;
    }

    for (;;) {
        switch (s.state) {
            case kBatteries:
                s.state = kLoopConditions;
                return SendSetBatteries(pCtx, QX_BATT_MODE_DIS, QX_BS_HIGH);
            case kLoopConditions:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                s.state = kHBatAdj;
                return QxGetLoopCondWrapper(pCtx);
            case kHBatAdj:
                // Other events can arrive while the loop conditions are awaited. Only this
                // response with data attached is read; anything else leaves the state as it is.
                if (!EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_LOOP) ||
                    AnswerData(pArg) == nullptr)
                    return QXTL_STATUS_RUNNING;
                s.vbhCode = ResultI16(pArg, 10);
                s.state = kDcParams;
                return ReadHBatAdjWrapper(pCtx);
            case kDcParams:
                if (AnswerData(pArg) == nullptr) return QXTL_STATUS_RUNNING;
                // The word is taken as signed: 0xFF38 becomes -200.
                s.hBatAdj = static_cast<int16_t>(ResultWordBE(pArg, 0));
                s.state = kHeadroom;
                return ReadDCParamsWrapper(pCtx);
            case kHeadroom:
                if (AnswerData(pArg) == nullptr) return QXTL_STATUS_RUNNING;
                s.dcParamCode = DcParamCode(pArg);
                if (!DriveFits(pCtx, s)) {
                    // Skips the gain, the drive and kSenseGainKept. The flag travels in the image,
                    // and the test still ends through the normal finish.
                    s.image.invalidVoltageRange = 1;
                    s.state = kConclude;
                    continue;
                }
                s.state = kByMode;
                return SendSenseGain(pCtx, s.senseGain);
            case kByMode:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                // The set-up has refused modes above QXTL_E_RINGER_RAMP_RAW, so the last arm
                // stands for the raw capture only.
                s.state = s.testMode == QXTL_E_RINGER_PULSE_AVG  ? kPulse
                          : s.testMode == QXTL_E_RINGER_RAMP_AVG ? kRampAverages
                                                                 : kRampCapture;
                continue;
            case kPulse:
                s.state = kPulseAnswer;
                return SendPulse(pCtx, s);
            case kPulseAnswer:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                s.image.Imt = ResultI16(pArg, QX_TEST_ALT_REN_FIRST_OFFSET);
                s.image.ImtDC = ResultI16(pArg, QX_TEST_ALT_REN_SECOND_OFFSET);
                s.state = kSenseGainKept;
                continue;
            case kRampAverages:
                s.state = kRampAveragesAnswer;
                return SendRamp(pCtx, s, false);
            case kRampAveragesAnswer: {
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                // The first average is the baseline that both results are measured from: averages
                // of 120, 620 and 170 give an Imt of 500 and an ImtDC of 50.
                const int16_t c0 = ResultI16(pArg, QX_TEST_SLOPE_REN_C0_OFFSET);
                s.image.Imt =
                    static_cast<int16_t>(ResultI16(pArg, QX_TEST_SLOPE_REN_C1_OFFSET) - c0);
                s.image.ImtDC =
                    static_cast<int16_t>(ResultI16(pArg, QX_TEST_SLOPE_REN_C2_OFFSET) - c0);
                s.state = kSenseGainKept;
                continue;
            }
            case kRampCapture:
                s.state = kRampCaptureAnswer;
                return SendRamp(pCtx, s, true);
            case kRampCaptureAnswer:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                // The same count the set-up compared with the buffer's size, so the read stays
                // within it: 1000 measuring samples give 1000 + 800 + 80 = 1880.
                s.image.captureLen = static_cast<uint16_t>(CaptureCount(s.measSamples));
                s.state = kSenseGainKept;
                if ((st = ReadTestBufWrapper(pCtx, s.image.captureLen, s.captureBuf)) !=
                    QXTL_STATUS_RUNNING)
                    return st;
                continue;
            case kSenseGainKept:
                // The sense gain is left as the test set it; the conclude at top
                // level puts it back.
                if (heap->restoreFlags & (RESTORE_SENSE_GAIN_16 | RESTORE_SENSE_GAIN_32))
                    heap->restoreFlags &= ~static_cast<uint32_t>(RESTORE_SENSE_GAIN_16);
                s.state = kConclude;
                continue;
            case kConclude:
                return frame.Finish();
            // Reached on the event after a fault that came before the test was prepared. The event
            // mask goes back first, because returning the error ends the handler's work.
            case kThermalEnd:
                if ((st = SetEventMaskWrapper(pCtx, nullptr)) != QXTL_STATUS_RUNNING) return st;
                return TestStepError(pCtx, QX_TEST_STATUS_ABORTED, s.thermalFault);
            default:
                return frame.Run();
        }
    }
}

}  // extern "C"
