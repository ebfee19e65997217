// The restore machine: concludes the device's test mode and undoes, one at a
// time and in a fixed order, every setting recorded in restoreFlags, then
// ends with the error that handed the test over or with ABORTED.
#include "engine_internal.h"
#include "table.h"
#include "test_frame.h"

using namespace brix;

namespace {

// The machine's states, in the order in which it undoes the settings.
enum : uint32_t {
    kStart = kRestoreStart,
    kConclude = 1,
    kConcludeAnswer = 2,
    kConcludeAgainAnswer = 3,
    kCancelTimer = 4,
    kTimerCancelled = 5,
    kBatteries = 6,  // the sense gains, the batteries, the calibration coefficients
    kAcParams = 7,   // the test-bus relay, the AC parameters
    kDcParams = 8,
    kLineStateOption = 9,
    kIntrTest = 10,
    kLoopSupDsh = 11,
    kDcFeed = 12,
    kBattOverride = 13,
    kTestBus = 14,
    kRelays = 15,
    kChMask = 16,
    kRingConfig = 17,
    kLineTone = 18,  // the tone, and the line state the howler test found
    kAcProfile = 19,
    kEventMask = 20,
    kEnd = 21,
    kMeterProfile = 22,  // after the ringing configuration
};

bool FlagSet(const BrixTestHeap *heap, uint32_t flag) { return (heap->restoreFlags & flag) != 0; }

// The values the running test saved, as its row of the test table finds
// them; a setting whose value the test did not save keeps its flag. During
// the calibration-first start the test that runs is the one that applies
// the calibration.
RestoreSources SavedValuesOf(BrixTestContext *ctx) {
    const bool calibrationFirst = (ctx->pHeap->coreFlags & CORE_CAL_READ_PENDING) != 0;
    const SavedValuesFn fn =
        calibrationFirst ? CalibrationFirstFacts().savedValues : FactsOf(ctx->testId).savedValues;
    return fn != nullptr ? fn(ctx) : RestoreSources{};
}

void ClearFlag(BrixTestHeap *heap, uint32_t flag) { heap->restoreFlags &= ~flag; }

class RestoreMachine {
  public:
    RestoreMachine(BrixTestContext *ctx, TestEventArg *arg)
        : ctx_(ctx), heap_(ctx->pHeap), arg_(arg), src_(SavedValuesOf(ctx)) {}

    QxtlStatusType Run();

  private:
    // One state's outcome: go on with the next state, wait for an event,
    // or end the machine with a status.
    enum class Outcome { Next, Wait, End };

    Outcome Next(uint32_t state) {
        ctx_->state = state;
        return Outcome::Next;
    }
    Outcome Wait(uint32_t state) {
        ctx_->state = state;
        return Outcome::Wait;
    }
    Outcome End(QxtlStatusType status) {
        status_ = status;
        return Outcome::End;
    }
    // A register or mailbox write was sent: wait for its completion only.
    Outcome WaitForWrite(QxtlStatusType sent, uint32_t flag, uint32_t state) {
        if (sent != QXTL_STATUS_RUNNING) return End(sent);
        ClearFlag(heap_, flag);
        heap_->coreFlags |= CORE_RESTORE_WRITE_PENDING;
        return Wait(state);
    }
    Outcome Conclude(uint32_t state) {
        const QxtlStatusType s =
            QxTestLineWrapper(ctx_, QX_TEST_ID_CONCLUDE, testConcludeAbortParams);
        return s != QXTL_STATUS_RUNNING ? End(s) : Wait(state);
    }
    // The conclude's answer, by the rule every test's own conclude follows.
    Outcome ConcludeAnswer(bool again) {
        const brix::ConcludeAnswer a =
            JudgeConclude(ctx_, arg_, again, kAbortConcludeRule, testConcludeAbortParams);
        switch (a.kind) {
            case brix::ConcludeAnswer::kWaiting:
                return Wait(ctx_->state);
            case brix::ConcludeAnswer::kSentAgain:
                return a.status != QXTL_STATUS_RUNNING ? End(a.status) : Wait(kConcludeAgainAnswer);
            case brix::ConcludeAnswer::kRefused:
                ctx_->pResults->area.error.errorCode = a.refusal;
                return End(QXTL_STATUS_ERROR_QX_TEST);
            case brix::ConcludeAnswer::kAccepted:
                break;
        }
        return Next(kCancelTimer);
    }

    Outcome Step();

    BrixTestContext *ctx_;
    BrixTestHeap *heap_;
    TestEventArg *arg_;
    RestoreSources src_;
    QxtlStatusType status_ = QXTL_STATUS_RUNNING;
};

QxtlStatusType RestoreMachine::Run() {
    if (ctx_->state == kStart) {
        heap_->coreFlags &= static_cast<uint16_t>(~CORE_RESTORE_WRITE_PENDING);
    } else if (heap_->coreFlags & CORE_RESTORE_WRITE_PENDING) {
        // Only the write's completion ends the wait; thermal, hook, tone and
        // other events that reach the machine meanwhile are not taken for it.
        if (!EventIs(arg_, QX_EVCAT_RESPONSE, QX_LINE_EVID_LLCMD_TX_CMP))
            return LatchTestStatus(ctx_, QXTL_STATUS_RUNNING);
        heap_->coreFlags &= static_cast<uint16_t>(~CORE_RESTORE_WRITE_PENDING);
    }
    for (;;) {
        switch (Step()) {
            case Outcome::Next:
                continue;
            case Outcome::Wait:
                return LatchTestStatus(ctx_, QXTL_STATUS_RUNNING);
            case Outcome::End:
                return LatchTestStatus(ctx_, status_);
        }
    }
}

RestoreMachine::Outcome RestoreMachine::Step() {
    QxtlStatusType s = QXTL_STATUS_RUNNING;

    switch (ctx_->state) {
        case kStart:
            heap_->restoreStarted = 1;
            if (heap_->errorLatch || heap_->abortLatch) return End(QXTL_STATUS_ABORTED);
            if (heap_->doneLatch) return End(QXTL_STATUS_DONE);
            // With nothing recorded, only the line state the test found is
            // to go back, where it saved one.
            if (heap_->restoreFlags == 0 && (heap_->coreFlags & CORE_PREPARE_PENDING) == 0)
                return Next(src_.lineState != nullptr ? kLineTone : kEnd);
            return Next(kConclude);

        case kConclude:
            if (FlagSet(heap_, RESTORE_TEST_PREPARED)) {
                heap_->thermalFaultDelivery = 0;
                s = ReleaseTestResources(ctx_);
                if (s != QXTL_STATUS_RUNNING) return End(s);
                return Conclude(kConcludeAnswer);
            }
            if (heap_->coreFlags & CORE_PREPARE_PENDING) {
                // The prepare is still under way: once it completes the device is
                // in test mode and must be concluded.
                heap_->thermalFaultDelivery = 0;
                return Wait(kConclude);
            }
            return Next(kCancelTimer);

        case kConcludeAnswer:
            return ConcludeAnswer(false);

        case kConcludeAgainAnswer:
            return ConcludeAnswer(true);

        case kCancelTimer:
            if (!FlagSet(heap_, RESTORE_GEN_TIMER)) return Next(kBatteries);
            s = QxTimerCancelWrapper(ctx_);
            return s != QXTL_STATUS_RUNNING ? End(s) : Wait(kTimerCancelled);

        case kTimerCancelled:
            if (!EventIs(arg_, QX_EVCAT_PROCESS, QX_LINE_EVID_GEN_TIMER))
                return Wait(kTimerCancelled);
            return Next(kBatteries);

        case kBatteries:
            ClearFlag(heap_, RESTORE_SENSE_GAIN_16 | RESTORE_SENSE_GAIN_32);
            if (FlagSet(heap_, RESTORE_BATTERIES)) {
                s = QxSetBatteriesWrapper(ctx_, QX_BATT_MODE_DIS, nullptr);
                if (s != QXTL_STATUS_RUNNING) return End(s);
            }
            if (FlagSet(heap_, RESTORE_CAL_COEFFS) && src_.calCoeffs)
                return WaitForWrite(WriteCalCoeffsWrapper(ctx_, PackHalves(src_.calCoeffs, 0),
                                                          PackHalves(src_.calCoeffs, 1)),
                                    RESTORE_CAL_COEFFS, kAcParams);
            // Applying calibration saves the whole page it writes.
            if (FlagSet(heap_, RESTORE_CAL_COEFFS) && src_.calCoeffPage)
                return WaitForWrite(WriteAllCalCoeffsWrapper(ctx_, src_.calCoeffPage),
                                    RESTORE_CAL_COEFFS, kAcParams);
            return Next(kAcParams);

        case kAcParams:
            ClearFlag(heap_, RESTORE_TEST_BUS_RELAY);
            if (FlagSet(heap_, RESTORE_AC_PARAMS) && src_.acParams) {
                src_.acParams[0] = 20;
                src_.acParams[1] = 8;
                return WaitForWrite(WriteACParamsWrapper(ctx_, src_.acParams), RESTORE_AC_PARAMS,
                                    kDcParams);
            }
            return Next(kDcParams);

        case kDcParams:
            if (FlagSet(heap_, RESTORE_DC_PARAMS) && src_.dcParams)
                return WaitForWrite(WriteDCParamsWrapper(ctx_, PackHalves(src_.dcParams, 0),
                                                         PackHalves(src_.dcParams, 1),
                                                         PackHalves(src_.dcParams, 2)),
                                    RESTORE_DC_PARAMS, kLineStateOption);
            return Next(kLineStateOption);

        case kLineStateOption:
            if (FlagSet(heap_, RESTORE_LINE_STATE_OPTION) && src_.lineStateOption) {
                s = QxSetOptionWrapper(ctx_, QX_OPTION_ID_LINE_STATE, src_.lineStateOption);
                if (s != QXTL_STATUS_RUNNING) return End(s);
                ClearFlag(heap_, RESTORE_LINE_STATE_OPTION);
            }
            if (FlagSet(heap_, RESTORE_DCFEED_SLOPE) && src_.dcFeedSlope) {
                s = QxSetOptionWrapper(ctx_, QX_OPTION_ID_DCFEED_SLOPE, src_.dcFeedSlope);
                if (s != QXTL_STATUS_RUNNING) return End(s);
                ClearFlag(heap_, RESTORE_DCFEED_SLOPE);
            }
            return Next(kIntrTest);

        case kIntrTest:
            if (FlagSet(heap_, RESTORE_INTR_TEST) && src_.intrTest)
                return WaitForWrite(WriteIntrTestWrapper(ctx_, PackHalves(src_.intrTest, 0),
                                                         PackHalves(src_.intrTest, 1)),
                                    RESTORE_INTR_TEST, kLoopSupDsh);
            return Next(kLoopSupDsh);

        case kLoopSupDsh:
            if (FlagSet(heap_, RESTORE_LOOP_SUP_DSH) && src_.loopSupDsh)
                return WaitForWrite(
                    WriteLoopSupDshWrapper(ctx_, static_cast<uint16_t>(*src_.loopSupDsh)),
                    RESTORE_LOOP_SUP_DSH, kDcFeed);
            return Next(kDcFeed);

        case kDcFeed:
            if (FlagSet(heap_, RESTORE_DC_FEED) && src_.dcFeed)
                return WaitForWrite(WriteDCFeedWrapper(ctx_, PackHalves(src_.dcFeed, 0)),
                                    RESTORE_DC_FEED, kBattOverride);
            return Next(kBattOverride);

        case kBattOverride:
            if (FlagSet(heap_, RESTORE_BATT_OVERRIDE)) {
                // The wrapper keeps the flag itself (set for a non-zero first word).
                s = WriteBattOverrideWrapper(ctx_, PackHalves(heap_->regSnapshot, 0),
                                             PackHalves(heap_->regSnapshot, 1));
                if (s != QXTL_STATUS_RUNNING) return End(s);
                heap_->coreFlags |= CORE_RESTORE_WRITE_PENDING;
                return Wait(kTestBus);
            }
            return Next(kTestBus);

        case kTestBus:
            // Only a test that names its second line can have switched a test
            // bus; any other that recorded one is an internal fault.
            if (FlagSet(heap_, RESTORE_TEST_BUS)) {
                if (src_.secondLine == nullptr || *src_.secondLine == nullptr ||
                    !SetTestBusStateWrapper(ctx_, *src_.secondLine, 0))
                    return End(QXTL_STATUS_ERROR_UNKNOWN);
            }
            return Next(kRelays);

        case kRelays:
            if (FlagSet(heap_, RESTORE_RELAY_STATE)) {
                s = QxSetRelayStateWrapper(ctx_, QX_RELAY_NORMAL);
                if (s != QXTL_STATUS_RUNNING) return End(s);
            }
            return Next(kChMask);

        case kChMask:
            // The open-circuit DC voltage block's channel mask, as the test
            // that ran the block finds it.
            if (FlagSet(heap_, RESTORE_CH_MASK1) && src_.chMask1)
                return WaitForWrite(WriteChMask1Wrapper(ctx_, *src_.chMask1), RESTORE_CH_MASK1,
                                    kRingConfig);
            return Next(kRingConfig);

        case kRingConfig:
            if (FlagSet(heap_, RESTORE_RING_CONFIG) && src_.ringConfig)
                return WaitForWrite(WriteRingConfigWrapper(ctx_, PackHalves(src_.ringConfig, 0),
                                                           PackHalves(src_.ringConfig, 1),
                                                           PackHalves(src_.ringConfig, 2)),
                                    RESTORE_RING_CONFIG, kMeterProfile);
            return Next(kMeterProfile);

        case kMeterProfile:
            // The metering profile the test found, from the words it read.
            if (FlagSet(heap_, RESTORE_METER_PROFILE) && src_.meterWords) {
                QxProfileDataType profile[kMeterProfileBytes];
                MeterProfileOf(src_.meterWords, profile);
                s = LoadMeterProfile(ctx_, profile, MeterProfile::kFound);
                if (s != QXTL_STATUS_RUNNING) return End(s);
            }
            return Next(kLineTone);

        case kLineTone:
            if (FlagSet(heap_, RESTORE_LINE_TONE)) {
                s = QxSetLineToneWrapper(ctx_, nullptr, nullptr);
                if (s != QXTL_STATUS_RUNNING) return End(s);
            }
            // A test that saved the line state it found puts it back, tone or
            // not; after a thermal fault, only a test that puts it back then
            // too.
            if (src_.lineState &&
                !(src_.lineStateUnlessThermalFault && heap_->thermalFaultCount != 0)) {
                s = QxSetLineStateWrapper(ctx_, *src_.lineState);
                if (s != QXTL_STATUS_RUNNING) return End(s);
            }
            return Next(kAcProfile);

        case kAcProfile:
            if (FlagSet(heap_, RESTORE_AC_PROFILE) && src_.acProfAfter) {
                s = QxChangeAcProfileWrapper(ctx_, *src_.acProfAfter);
                if (s != QXTL_STATUS_RUNNING) return End(s);
                ClearFlag(heap_, RESTORE_AC_PROFILE);
            }
            return Next(kEventMask);

        case kEventMask:
            if (FlagSet(heap_, RESTORE_EVENT_MASK)) {
                s = SetEventMaskWrapper(ctx_, nullptr);
                if (s != QXTL_STATUS_RUNNING) return End(s);
            }
            return Next(kEnd);

        case kEnd:
            return End(ctx_->savedStatus != 0 ? ctx_->savedStatus
                                              : QxtlStatusType{QXTL_STATUS_ABORTED});

        default:
            return End(QXTL_STATUS_ERROR_UNKNOWN);
    }
}

}  // namespace

extern "C" {

QxtlStatusType QxtlAbortTestHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    if (pCtx == nullptr || pCtx->pHeap == nullptr) return QXTL_STATUS_ERROR_INVALID_ARG;
    return RestoreMachine(pCtx, pArg).Run();
}

QxtlStatusType QxtlAbortTest(BrixTestContext *pCtx) {
    if (pCtx == nullptr || pCtx->pHeap == nullptr) return QXTL_STATUS_ERROR_INVALID_ARG;
    pCtx->state = kStart;
    return QxtlAbortTestHandler(pCtx, nullptr);
}

}  // extern "C"
