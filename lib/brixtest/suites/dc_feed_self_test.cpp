// Test 11, the DC feed self test: with the test load switched across the
// line by the bridged-test relays, three forced metallic currents (5, 20
// and 60 mA) give the load's resistance and the tip-ring voltage under full
// load; the loop conditions and the high-battery adjust register give the
// battery voltage; then the metallic feed current is read in four feed
// conditions (high battery in both polarities, low battery, boost battery).
// It passes when the load reads within 10 % of the topology's rLoad and the
// full-load voltage agrees with the battery and the feed's overhead.
//
// While it runs the fifth DC parameter word is held at 0 and bit 0x1000 of
// the second DC feed register word is set; both are put back from the
// values read before the test changed them, as are the line-state option,
// the relays and the event mask.
#include <cmath>
#include <cstring>

#include "event_screening.h"
#include "found_line_state.h"
#include "table.h"
#include "test_frame.h"

using namespace brix;

namespace {

// The line-state option's value: a flag byte (always sent as 1) and, at
// byte 4, the battery selection.
constexpr std::size_t kLineStateOptionBytes = 8;

struct QxtlDcFeedSelfTestScratchType {
    uint16_t state;
    int16_t vAbCode5mA, vAbCode20mA, vAbCode60mA;
    int16_t vbhCode;
    uint16_t hBatAdj;  // signed in the battery sum
    uint32_t failedStepStatus;
    uint16_t savedDcFeed[2];    // as first read: what is put back
    uint16_t savedDcParams[6];  // as first read: what is put back
    // The DC parameters read again once the loop measurements are done,
    // with the fifth word as the test left it: what the load computation
    // reads.
    uint16_t dcParamsReread[6];
    uint8_t savedLineStateOption[kLineStateOptionBytes];
    uint8_t thermalFault;
    QxtlDcFeedSelfTestResultsType image;
    uint32_t foundLineState;  // for the restore machine
};
using Scratch = QxtlDcFeedSelfTestScratchType;

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

// The states, numbered as the test's table numbers them; 27 and 28 of the
// table (the settings put back, the report) are the frame's error ending,
// 30 and 31 its conclude sent once more.
enum : uint16_t {
    kPrepared = 0,
    kMaskRead = 1,
    kDcParamsRead = 2,
    kDcFeedRead = 3,
    kDcFeedWritten = 4,
    kDcParamsWritten = 5,
    kBatteriesSet = 6,
    kAt5mA = 7,
    kAt20mA = 8,
    kAt60mA = 9,
    kLoopConditions = 10,
    kHBatAdj = 11,
    kHookStatus = 12,
    kDcParamsReread = 13,
    kDcParamsRewritten = 14,
    kLineStateOption = 15,
    kHighNormalSettled = 16,
    kHighNormal = 17,
    kHighReverseSettled = 18,
    kHighReverse = 19,
    kLowSettled = 20,
    kLow = 21,
    kBoostSettled = 22,
    kBoost = 23,
    kNormalEnding = 24,
    kErrorEnding = 25,
    kErrorConclude = 26,
    kLastOfTable = 28,  // a failure up to here starts the error ending
    kDone = 29,
    kDoneAgain = 30,
    kErrorConcludeAgain = 31,
};

// Current codes of the DC loop step: amperes x 32768 / 0.07.
constexpr int16_t kCode5mA = 2341;
constexpr int16_t kCode20mA = 9362;
constexpr int16_t kCode60mA = 28087;

constexpr uint32_t kAccepted = StatusSet({QX_TEST_STATUS_SUCCESS});

QxtlStatusType SendDcRloop(BrixTestContext *ctx, int16_t code, uint16_t settle) {
    return brix::SendDcRloop(ctx, {0, 0, code, {50, settle}});
}

int16_t LoopVoltageCode(const TestEventArg *arg) {
    return ResultI16(arg, QX_TEST_DC_RLOOP_VOLTAGE_OFFSET);
}

// The DC parameters with the fifth word held at 0.
QxtlStatusType WriteDcParamsWordFourCleared(BrixTestContext *ctx, const uint16_t *words) {
    uint16_t w[6];
    std::memcpy(w, words, sizeof w);
    w[4] = 0;
    const QxtlStatusType st =
        WriteDCParamsWrapper(ctx, PackHalves(w, 0), PackHalves(w, 1), PackHalves(w, 2));
    if (st == QXTL_STATUS_RUNNING) ctx->pHeap->restoreFlags |= RESTORE_DC_PARAMS;
    return st;
}

// The line-state option {1, battery}, then the line state, then the
// settling timer of a feed condition.
QxtlStatusType FeedCondition(BrixTestContext *ctx, uint32_t battery, uint32_t lineState) {
    if (battery != 0) {
        uint8_t option[kLineStateOptionBytes] = {1};
        option[4] = static_cast<uint8_t>(battery);
        QxtlStatusType st = QxSetOptionWrapper(ctx, QX_OPTION_ID_LINE_STATE, option);
        if (st != QXTL_STATUS_RUNNING) return st;
        ctx->pHeap->restoreFlags |= RESTORE_LINE_STATE_OPTION;
    }
    QxtlStatusType st = QxSetLineStateWrapper(ctx, lineState);
    if (st != QXTL_STATUS_RUNNING) return st;
    return QxTimerWrapper(ctx, 200);
}

float MetallicCurrent(const BrixTestContext *ctx, const TestEventArg *arg) {
    return static_cast<float>(LoopCondCode(arg, 1, Half::kLow)) * ctx->pHeap->iScaleImt *
           (1.0f / 32768.0f);
}

void ComputeVerdict(const BrixTestContext *ctx, Scratch &s) {
    const BrixTestHeap *heap = ctx->pHeap;
    QxtlDcFeedSelfTestResultsType &r = s.image;
    const float rLoad = ctx->pTopology->rLoad;

    // The load in parallel with the device's 25 kohm during the loop step,
    // and 20 ohm of the path in series.
    const float diff = static_cast<float>(s.vAbCode20mA - s.vAbCode5mA) * heap->vScaleDiff;
    const float r1 = static_cast<float>(static_cast<double>(diff) * (1.0 / 32768.0) / 0.015);
    const float x = static_cast<float>(static_cast<double>(s.dcParamsReread[4]) * 100.0 / 65536.0);
    r.rloadMsrd = static_cast<float>((25000.0 - 2.0 * static_cast<double>(x)) /
                                         (25000.0 / static_cast<double>(r1) - 1.0) -
                                     20.0);
    r.vBat = static_cast<float>(s.vbhCode + static_cast<int16_t>(s.hBatAdj)) * heap->vScaleBat *
             (1.0f / 32768.0f);
    r.vTr = static_cast<float>(s.vAbCode60mA) * heap->vScaleDiff * (1.0f / 32768.0f);
    const float v1 = static_cast<float>(static_cast<double>(s.dcParamsReread[1]) * 150.0 / 65536.0);

    const float loadError = r.rloadMsrd - rLoad;
    const bool loadOk =
        std::fabs(static_cast<double>(loadError)) <= 0.1 * static_cast<double>(rLoad);
    const double voltageError =
        std::fabs(std::fabs(static_cast<double>(r.vBat)) + static_cast<double>(v1) -
                  std::fabs(static_cast<double>(r.vTr)));
    const float voltageLimit = 1.1f + 0.1f * std::fabs(r.vTr);
    const bool voltageOk = voltageError <= static_cast<double>(voltageLimit);
    r.testPassed = loadOk && voltageOk ? 1 : 0;
}

// What the test puts back itself, at its end and after its error ending's
// conclude: the line-state option, then the event mask and the DC feed
// settings.
QxtlStatusType PutBackOptionMaskAndFeed(BrixTestContext *ctx, bool *) {
    QxtlStatusType st = RestoreLineStateOption(ctx);
    if (st != QXTL_STATUS_RUNNING) return st;
    if ((st = SetEventMaskWrapper(ctx, nullptr)) != QXTL_STATUS_RUNNING) return st;
    return RestoreDcFeedSettings(ctx);
}

constexpr TestFrame kFrame = [] {
    TestFrame f =
        FrameOf(QXTL_TID_DC_FEED_SELF_TEST, CopiesResults<Scratch, &Scratch::image>, kDone);
    f.states.doneAgain = kDoneAgain;
    f.states.ErrorEnding(kErrorEnding, kErrorConclude, kErrorConcludeAgain);
    // Its last states put the event mask back before the DC feed settings,
    // ahead of the conclude.
    f.restoresEventMask = false;
    f.putsBackAfterError = PutBackOptionMaskAndFeed;
    return f;
}();

// The saved values of the running test, where its row of the test table
// says the restore machine finds them.
RestoreSources SavedOfRunningTest(BrixTestContext *ctx) {
    const SavedValuesFn fn = FactsOf(ctx->testId).savedValues;
    return fn != nullptr ? fn(ctx) : RestoreSources{};
}

}  // namespace

namespace brix {

RestoreSources DcFeedSelfTestSavedValues(BrixTestContext *ctx) {
    Scratch &s = ScratchOf(ctx);
    RestoreSources src;
    src.dcParams = s.savedDcParams;
    src.dcFeed = s.savedDcFeed;
    src.lineStateOption = s.savedLineStateOption;
    // The feed conditions set the line state; an error or an abort puts
    // back the one found.
    NameFoundLineState(&src, s.foundLineState);
    return src;
}

}  // namespace brix

extern "C" {

QxtlStatusType RestoreLineStateOption(BrixTestContext *pCtx) {
    BrixTestHeap *heap = pCtx->pHeap;
    if ((heap->restoreFlags & RESTORE_LINE_STATE_OPTION) == 0) return QXTL_STATUS_RUNNING;
    const uint8_t *saved = SavedOfRunningTest(pCtx).lineStateOption;
    if (saved == nullptr) return QXTL_STATUS_ERROR_UNKNOWN;
    const QxtlStatusType st = QxSetOptionWrapper(pCtx, QX_OPTION_ID_LINE_STATE, saved);
    if (st == QXTL_STATUS_RUNNING)
        heap->restoreFlags &= ~static_cast<uint32_t>(RESTORE_LINE_STATE_OPTION);
    return st;
}

QxtlStatusType RestoreDcFeedSettings(BrixTestContext *pCtx) {
    BrixTestHeap *heap = pCtx->pHeap;
    QxtlStatusType st = ReleaseTestResources(pCtx);
    if (st != QXTL_STATUS_RUNNING) return st;
    const RestoreSources saved = SavedOfRunningTest(pCtx);
    if (heap->restoreFlags & RESTORE_DC_PARAMS) {
        if (saved.dcParams == nullptr) return QXTL_STATUS_ERROR_UNKNOWN;
        st = WriteDCParamsWrapper(pCtx, PackHalves(saved.dcParams, 0),
                                  PackHalves(saved.dcParams, 1), PackHalves(saved.dcParams, 2));
        if (st != QXTL_STATUS_RUNNING) return st;
        heap->restoreFlags &= ~static_cast<uint32_t>(RESTORE_DC_PARAMS);
    }
    if (heap->restoreFlags & RESTORE_DC_FEED) {
        if (saved.dcFeed == nullptr) return QXTL_STATUS_ERROR_UNKNOWN;
        if ((st = PutBackDcFeed(pCtx, saved.dcFeed)) != QXTL_STATUS_RUNNING) return st;
    }
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxtlDcFeedSelfTestInit(BrixTestContext *pCtx) {
    Scratch &s = ScratchOf(pCtx);
    std::memset(&s, 0, sizeof s);
    pCtx->pHeap->thermalFaultDelivery = 1;
    s.state = kPrepared;
    return StartAtTopLevel(pCtx, ReadFoundLineState(pCtx, QXTL_STATUS_RUNNING, &s.foundLineState),
                           QXTL_TID_DC_FEED_SELF_TEST);
}

QxtlStatusType QxtlDcFeedSelfTestHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    FrameRun frame(kFrame, pCtx, pArg, s.state, &s.failedStepStatus, &s.thermalFault);

    const Screening sc = ScreenEvent(pCtx->pHeap, pArg, kAccepted, frame.JudgesTheAnswer(),
                                     &s.failedStepStatus, &s.thermalFault);
    switch (sc.what) {
        case Screened::kReturn:
            return sc.status;
        case Screened::kStepRefused:
            if (s.state <= kLastOfTable) s.state = kErrorEnding;
            break;
        case Screened::kThermalFault:
            // The conclusion starts with the next event.
            if (s.state <= kLastOfTable) s.state = kErrorEnding;
            return QXTL_STATUS_RUNNING;
        case Screened::kRunStates:
            break;
    }

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    const uint8_t *data = AnswerData(pArg);
    switch (s.state) {
        case kPrepared:
            s.state = kMaskRead;
            return GetEventMaskWrapper(pCtx, 1);
        case kMaskRead:
            if (!EventIs(pArg, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION))
                return QXTL_STATUS_RUNNING;
            if ((st = QxEventEnableWrapper(pCtx, pArg)) != QXTL_STATUS_RUNNING) return st;
            s.state = kDcParamsRead;
            return ReadDCParamsWrapper(pCtx);
        case kDcParamsRead:
            if (data == nullptr) return QXTL_STATUS_RUNNING;
            DcParamWords(pArg, s.savedDcParams);
            s.state = kDcFeedRead;
            return ReadDCFeedWrapper(pCtx);
        case kDcFeedRead:
            if (data == nullptr) return QXTL_STATUS_RUNNING;
            st = SaveAndChangeDcFeed(pCtx, pArg, s.savedDcFeed, {0xFFFFu, 0x1000u, false, 0});
            if (st != QXTL_STATUS_RUNNING) return st;
            s.state = kDcFeedWritten;
            return QXTL_STATUS_RUNNING;
        case kDcFeedWritten:
            s.state = kDcParamsWritten;
            return WriteDcParamsWordFourCleared(pCtx, s.savedDcParams);
        case kDcParamsWritten: {
            const uint32_t config = TerminationConfig(pCtx->termType);
            if (config != 4 && config != 16) return QXTL_STATUS_TEST_NOT_SUPPORTED;
            if ((st = QxSetRelayStateWrapper(pCtx, QX_RELAY_BRIDGED_TEST)) != QXTL_STATUS_RUNNING)
                return st;
            s.state = kBatteriesSet;
            return SendSetBatteries(pCtx, QX_BATT_MODE_DIS, QX_BS_HIGH);
        }
        case kBatteriesSet:
            s.state = kAt5mA;
            return SendDcRloop(pCtx, kCode5mA, 800);
        case kAt5mA:
            if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
            s.vAbCode5mA = LoopVoltageCode(pArg);
            s.state = kAt20mA;
            return SendDcRloop(pCtx, kCode20mA, 200);
        case kAt20mA:
            if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
            s.vAbCode20mA = LoopVoltageCode(pArg);
            s.state = kAt60mA;
            return SendDcRloop(pCtx, kCode60mA, 100);
        case kAt60mA:
            if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
            s.vAbCode60mA = LoopVoltageCode(pArg);
            s.state = kLoopConditions;
            return QxGetLoopCondWrapper(pCtx);
        case kLoopConditions:
            if (data == nullptr) return QXTL_STATUS_RUNNING;
            s.vbhCode = LoopCondCode(pArg, 2, Half::kHigh);
            s.state = kHBatAdj;
            return ReadHBatAdjWrapper(pCtx);
        case kHBatAdj:
            if (data == nullptr) return QXTL_STATUS_RUNNING;
            s.hBatAdj = ResultWordBE(pArg, 0);
            s.state = kHookStatus;
            return QxTestLineWrapper(pCtx, QX_TEST_ID_HOOK_STATUS, nullptr);
        case kHookStatus:
            s.state = kDcParamsReread;
            return ReadDCParamsWrapper(pCtx);
        case kDcParamsReread:
            if (data == nullptr) return QXTL_STATUS_RUNNING;
            DcParamWords(pArg, s.dcParamsReread);
            s.state = kDcParamsRewritten;
            return WriteDcParamsWordFourCleared(pCtx, s.dcParamsReread);
        case kDcParamsRewritten:
            s.state = kLineStateOption;
            return QxGetOptionWrapper(pCtx, QX_OPTION_ID_LINE_STATE);
        case kLineStateOption:
            if (data == nullptr) return QXTL_STATUS_RUNNING;
            std::memcpy(s.savedLineStateOption, data, sizeof s.savedLineStateOption);
            s.state = kHighNormalSettled;
            return FeedCondition(pCtx, QX_OPTION_BAT_HIGH, QX_LINE_ACTIVE);
        case kHighNormalSettled:
        case kHighReverseSettled:
        case kLowSettled:
        case kBoostSettled:
            s.state = static_cast<uint16_t>(s.state + 1);
            return QxGetLoopCondWrapper(pCtx);
        case kHighNormal:
            if (data == nullptr) return QXTL_STATUS_RUNNING;
            s.image.imtHighBatNormalFeed = MetallicCurrent(pCtx, pArg);
            s.state = kHighReverseSettled;
            return FeedCondition(pCtx, 0, QX_LINE_ACTIVE_POLREV);
        case kHighReverse:
            if (data == nullptr) return QXTL_STATUS_RUNNING;
            s.image.imtHighBatReverseFeed = MetallicCurrent(pCtx, pArg);
            s.state = kLowSettled;
            return FeedCondition(pCtx, QX_OPTION_BAT_LOW, QX_LINE_ACTIVE);
        case kLow:
            if (data == nullptr) return QXTL_STATUS_RUNNING;
            s.image.imtLowBatNormalFeed = MetallicCurrent(pCtx, pArg);
            s.state = kBoostSettled;
            return FeedCondition(pCtx, QX_OPTION_BAT_BOOST, QX_LINE_ACTIVE);
        case kBoost:
            if (data == nullptr) return QXTL_STATUS_RUNNING;
            if ((st = SetEventMaskWrapper(pCtx, nullptr)) != QXTL_STATUS_RUNNING) return st;
            s.image.imtBoostBatNormalFeed = MetallicCurrent(pCtx, pArg);
            ComputeVerdict(pCtx, s);
            if ((st = RestoreLineStateOption(pCtx)) != QXTL_STATUS_RUNNING) return st;
            s.state = kNormalEnding;
            [[fallthrough]];
        case kNormalEnding:
            pCtx->pHeap->thermalFaultDelivery = 0;
            if ((st = SetEventMaskWrapper(pCtx, nullptr)) != QXTL_STATUS_RUNNING) return st;
            if ((st = RestoreDcFeedSettings(pCtx)) != QXTL_STATUS_RUNNING) return st;
            return frame.Finish();
        default:
            return frame.Run();
    }
}

}  // extern "C"
