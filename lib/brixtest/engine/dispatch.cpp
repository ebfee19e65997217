// Event dispatch: filters the events of other lines, aborts on fault
// events, keeps the engine's bookkeeping, lets through only the event the
// test waits for (or the kinds some tests take as they come), and hands a
// test that reports an error, or leaves settings behind, to the restore
// machine.
#include <cstring>

#include "engine_internal.h"
#include "table.h"
#include "testcore/testcore.h"

using namespace brix;

namespace {

constexpr uint16_t kMaxThermalFaults = 20;
constexpr uint16_t kMaxTimerRestarts = 4;

// Events that echo the handle of the request they answer.
bool CarriesHandle(const QxEvent &ev) {
    if (ev.eventCategory == QX_EVCAT_RESPONSE)
        return IsOneOf(ev.eventId, {QX_LINE_EVID_LLCMD_RX_CMP, QX_LINE_EVID_RD_OPTION,
                                    QX_LINE_EVID_RD_LOOP, QX_LINE_EVID_GAIN_CMP,
                                    QX_LINE_EVID_LINE_IO_RD_CMP, QX_LINE_EVID_LINE_IO_WR_CMP});
    if (ev.eventCategory == QX_EVCAT_TEST)
        return ev.eventId == QX_LINE_EVID_TEST_CMP || ev.eventId == QX_DEV_EVID_CHKSUM;
    return false;
}

bool IsTestCompletion(const QxEvent &ev) {
    return ev.eventCategory == QX_EVCAT_TEST && ev.eventId == QX_LINE_EVID_TEST_CMP;
}

// Compares the event with the two expected events. The first is matched on
// category, ID, the handle (for the events that carry one) and the awaited
// step; the second, written by an abort's conclude, without the handle, and
// it is emptied once it has matched.
bool MatchesExpected(BrixTestContext *ctx, const TestEventArg *arg) {
    const QxEvent &ev = *arg->pEvent;
    const bool testCmp = IsTestCompletion(ev);
    const uint32_t step = testCmp ? ResultWord(arg, 0) : NO_DEVICE_TEST_ID;
    ExpectedEvent *expected = ctx->pHeap->expectedEvents;

    const ExpectedEvent &first = expected[0];
    if (ev.eventCategory == first.category && ev.eventId == first.eventId &&
        (!CarriesHandle(ev) || ev.parmHandle == ctx->handle)) {
        return !testCmp || step == first.deviceTestId;
    }
    const ExpectedEvent &second = expected[1];
    if (ev.eventCategory == second.category && ev.eventId == second.eventId &&
        (!testCmp || step == second.deviceTestId)) {
        SetExpected(ctx->pHeap, 1, 0, 0, NO_DEVICE_TEST_ID);
        return true;
    }
    return false;
}

// The category step's verdict on an event of the test's line.
enum class Category { PassOn, TakenAsItComes, Abort, Done };

struct CategoryResult {
    Category kind;
    QxtlStatusType status;  // for Done
};

CategoryResult Bookkeeping(BrixTestContext *ctx, const TestEventArg *arg) {
    BrixTestHeap *heap = ctx->pHeap;
    const QxEvent &ev = *arg->pEvent;
    const uint8_t takes = FactsOf(ctx->testId).takenAsTheyCome;
    const bool hasResults = arg->pResultData != nullptr;
    const auto taken = [](bool yes) {
        return CategoryResult{yes ? Category::TakenAsItComes : Category::PassOn, 0};
    };

    switch (ev.eventCategory) {
        case QX_EVCAT_FAULT:
            if (ev.eventId == QX_LINE_EVID_THERM_FLT) {
                if (heap->thermalFaultCount < 0xFF) ++heap->thermalFaultCount;
                if (heap->thermalFaultCount > kMaxThermalFaults) return {Category::Abort, 0};
                return taken(heap->thermalFaultDelivery == 1);
            }
            if (ev.eventId == QX_LINE_EVID_SYNC_FLT) return {Category::Abort, 0};
            break;

        case QX_EVCAT_SIGNALING:
            switch (ev.eventId) {
                case QX_LINE_EVID_HOOK_OFF:
                    return taken((takes & kTakesHookOff) != 0);
                case QX_LINE_EVID_HOOK_ON:
                    return taken((takes & kTakesHookOn) != 0);
                case QX_LINE_EVID_STARTPULSE:
                case QX_DEV_EVID_TS_ROLLOVER:
                    return taken((takes & kTakesPulseStarts) != 0);
                case QX_LINE_EVID_DTMF_DIG:
                case QX_LINE_EVID_PULSE_DIG:
                    return taken((takes & kTakesDigits) != 0);
                default:
                    break;
            }
            break;

        case QX_EVCAT_RESPONSE:
            if (ev.eventId == QX_LINE_EVID_RD_OPTION && hasResults) {
                if ((heap->coreFlags & CORE_SAVE_EVENT_MASK) &&
                    ev.eventData == QX_OPTION_ID_EVENT_MASK) {
                    std::memcpy(heap->savedEventMask, arg->pResultData,
                                sizeof heap->savedEventMask);
                    heap->coreFlags &= static_cast<uint16_t>(~CORE_SAVE_EVENT_MASK);
                    heap->coreFlags |= CORE_EVENT_MASK_SAVED;
                }
                return taken((takes & kTakesDialToneEvents) != 0);
            }
            break;

        case QX_EVCAT_TEST:
            if (ev.eventId == QX_LINE_EVID_TEST_CMP && hasResults) {
                const uint32_t step = ResultWord(arg, 0);
                if (step == QX_TEST_ID_CONCLUDE) {
                    heap->restoreFlags &= ~static_cast<uint32_t>(
                        RESTORE_TEST_PREPARED | RESTORE_SENSE_GAIN_16 | RESTORE_SENSE_GAIN_32);
                    heap->coreFlags &= static_cast<uint16_t>(~CORE_PREPARE_PENDING);
                } else if (step == QX_TEST_ID_PREPARE) {
                    heap->coreFlags &= static_cast<uint16_t>(~CORE_PREPARE_PENDING);
                    if (ResultWord(arg, 1) == QX_TEST_STATUS_SUCCESS)
                        heap->restoreFlags |= RESTORE_TEST_PREPARED;
                }
                return taken((takes & kTakesDialToneEvents) != 0);
            }
            if (ev.eventId == QX_LINE_EVID_DTONE_DET || ev.eventId == QX_LINE_EVID_DTONE_LOSS)
                return taken((takes & kTakesDialToneEvents) != 0);
            break;

        case QX_EVCAT_PROCESS:
            if (ev.eventId == QX_LINE_EVID_GEN_TIMER) {
                if (ev.eventData == QX_GEN_TIMER_STATUS_CMP ||
                    ev.eventData == QX_GEN_TIMER_STATUS_CANCELED) {
                    heap->restoreFlags &= ~static_cast<uint32_t>(RESTORE_GEN_TIMER);
                    break;
                }
                // The timer did not run: start it again, a limited number of times.
                const uint16_t before = heap->timerRestarts++;
                if (before >= kMaxTimerRestarts)
                    return {Category::Done, QXTL_STATUS_ERROR_RESOURCE_NA};
                const QxStatusType status = QxGenTimerCtrl(ctx->pLineCtx, QX_GEN_TIMER_START,
                                                           heap->timerDuration, ctx->handle);
                if (status != QX_STATUS_SUCCESS)
                    return {Category::Done, DeviceFailure(ctx, status)};
                return {Category::Done, QXTL_STATUS_RUNNING};
            }
            break;

        default:
            break;
    }
    return {Category::PassOn, 0};
}

// What happens with the status of a test's Handler (or of the engine on its
// behalf): an error hands the test to the restore machine, which ends with
// that error once every recorded setting is undone. A test that reports DONE
// with settings still recorded is an internal fault; it too goes to the
// restore machine, so nothing stays changed. A test whose row says so may
// leave the relay state its input asked for.
QxtlStatusType AfterHandler(BrixTestContext *ctx, QxtlStatusType status) {
    BrixTestHeap *heap = ctx->pHeap;
    if (status == QXTL_STATUS_DONE && heap->restoreFlags != 0) {
        const bool keepsRelays = FactsOf(ctx->testId).keepsRelaysOnDone &&
                                 (heap->restoreFlags & RESTORE_RELAY_STATE) != 0;
        if (!keepsRelays) status = QXTL_STATUS_ERROR_UNKNOWN;
    }
    if (status >= QXTL_STATUS_ERROR_INVALID_ARG && ctx->concludingAfterError == 0) {
        ctx->concludingAfterError = 1;
        ctx->savedStatus = status;
        ctx->state = kRestoreStart;
        return QxtlAbortTestHandler(ctx, nullptr);
    }
    return LatchTestStatus(ctx, status);
}

// The calibration-first start: the apply-calibration handler runs on the
// awaited answers until the record is in the device, then the test's Init.
QxtlStatusType CalibrationFirst(BrixTestContext *ctx, TestEventArg *arg) {
    const BrixTestHandlerFn applies = CalibrationFirstHandler();
    if (applies == nullptr) return AfterHandler(ctx, QXTL_STATUS_ERROR_UNKNOWN);
    const QxtlStatusType status = applies(ctx, arg);
    if (status != QXTL_STATUS_DONE) return AfterHandler(ctx, status);
    ctx->pHeap->coreFlags &= static_cast<uint16_t>(~CORE_CAL_READ_PENDING);
    const int32_t row = FindTestEntry(ctx);
    if (row < 0) return LatchTestStatus(ctx, QXTL_STATUS_ERROR_UNKNOWN);
    ctx->state = kStateAtStart;
    return LatchTestStatus(ctx, BrixTestTable[row].Init(ctx));
}

}  // namespace

extern "C" {

bool IsEventForTestLine(QxLineContext *pLineCtx, const TestEventArg *pArg) {
    return testcore::EventIsFromLine(pLineCtx, *pArg->pEvent);
}

QxtlStatusType ForceAbortTest(BrixTestContext *pCtx) {
    if (pCtx == nullptr) return QXTL_STATUS_ERROR_INVALID_ARG;
    pCtx->state = kRestoreStart;
    return QxtlAbortTestHandler(pCtx, nullptr);
}

QxtlStatusType QxtlEventHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    if (pCtx == nullptr || pArg == nullptr || pArg->pEvent == nullptr || pCtx->pHeap == nullptr)
        return QXTL_STATUS_ERROR_INVALID_ARG;
    BrixTestHeap *heap = pCtx->pHeap;
    const QxEvent &ev = *pArg->pEvent;
    const bool ownLine = IsEventForTestLine(pCtx->pLineCtx, pArg);

    if (ownLine && heap->lastStatus != QXTL_STATUS_RUNNING &&
        heap->lastStatus != QXTL_STATUS_RESULTS_AVAILABLE)
        return LatchTestStatus(pCtx, heap->lastStatus);

    if (!ownLine) {
        if (ev.eventCategory == QX_EVCAT_FAULT && ev.eventId == QX_LINE_EVID_SYNC_FLT) {
            heap->thermalFaultDelivery = 0;
            return LatchTestStatus(pCtx, ForceAbortTest(pCtx));
        }
        return LatchTestStatus(pCtx, QXTL_STATUS_RUNNING);
    }

    const CategoryResult category = Bookkeeping(pCtx, pArg);
    switch (category.kind) {
        case Category::Abort:
            heap->thermalFaultDelivery = 0;
            return LatchTestStatus(pCtx, ForceAbortTest(pCtx));
        case Category::Done:
            if (category.status == QXTL_STATUS_RUNNING)
                return QXTL_STATUS_RUNNING;  // timer restarted
            return AfterHandler(pCtx, category.status);
        default:
            break;
    }

    const bool calibrationFirst = (heap->coreFlags & CORE_CAL_READ_PENDING) != 0;
    if (!calibrationFirst && pCtx->testId >= QXTL_TID_END)
        return AfterHandler(pCtx, QXTL_STATUS_ERROR_INVALID_ARG);

    // An event whose meaning lies in result data it does not carry matches
    // nothing and is dropped.
    if (EventNeedsResults(ev) && pArg->pResultData == nullptr)
        return LatchTestStatus(pCtx, QXTL_STATUS_RUNNING);
    // While the calibration record is being loaded only the awaited answers
    // count, whatever the test would take as it comes.
    const bool mustMatch = calibrationFirst || category.kind != Category::TakenAsItComes;
    if (mustMatch && !MatchesExpected(pCtx, pArg))
        return LatchTestStatus(pCtx, QXTL_STATUS_RUNNING);

    if (pCtx->concludingAfterError != 0 || heap->restoreStarted != 0)
        return QxtlAbortTestHandler(pCtx, pArg);
    if (calibrationFirst) return CalibrationFirst(pCtx, pArg);

    const int32_t row = FindTestEntry(pCtx);
    if (row < 0) return AfterHandler(pCtx, QXTL_STATUS_ERROR_UNKNOWN);
    return AfterHandler(pCtx, BrixTestTable[row].Handler(pCtx, pArg));
}

}  // extern "C"
