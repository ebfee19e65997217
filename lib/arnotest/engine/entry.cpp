// The three entry points: the start of a test (the call's checks, the
// termination, the derived constants, the calibration record in force, the
// test's Init), the event handler (conclude bookkeeping, the events some
// tests take as they come, the filter, delivery to the test or to the
// release, the DONE check and the error take-over) and the abort.
#include <cstring>

#include "engine.h"

using namespace arno;

namespace {

bool IsFinalOrRunning(QxtlStatusType s) {
    return s == QXTL_STATUS_RUNNING || s == QXTL_STATUS_DONE ||
           s == QXTL_STATUS_RESULTS_AVAILABLE || s == QXTL_STATUS_ABORTED;
}

// ---- terminations and derived constants -----------------------------------

struct Termination {
    bool known;
    uint32_t used;  // the termination as the engine uses it
    TermBit bit;
    bool setB;  // the second set of constants
};

Termination MapTermination(uint32_t reported) {
    switch (reported) {
        case QX_TERM_FXS_GENERIC:
            return {true, QX_TERM_FXS_GENERIC, kTermGeneric, false};
        case QX_TERM_FXS_CO_TL:
        case QX_TERM_FXS_TO_TL:
            return {true, QX_TERM_FXS_TO_TL, kTermToTl, false};
        case QX_TERM_FXS_MOSK:
            return {true, QX_TERM_FXS_MOSK, kTermMosk, true};
        case QX_TERM_FXS_RR:
        case QX_TERM_FXS_TL_MW:
            return {true, QX_TERM_FXS_RR, kTermRr, true};
        default:
            return {false, reported, kTermGeneric, false};
    }
}

float FloatOfBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// k0 to k16. Expressions marked double in the constants' definitions are
// widened, computed and rounded once; the others are single precision.
void DeriveConstants(ArnoTestHeap *heap, const ArnoTopology &topo, const Termination &term) {
    float *k = heap->k;
    const float *e = topo.element;
    if (!term.setB) {
        k[0] = 1.0f;
        k[1] = 27500.0f;
        k[2] = FloatOfBits(0x4697EADFu);
        k[3] = 50.0f;
        k[4] = 3.03f;
        k[5] = 88.65f;
    } else {
        k[0] = 1.2f;
        k[1] = 23400.0f;
        k[2] = FloatOfBits(0x46814499u);
        k[3] = term.used == QX_TERM_FXS_MOSK ? 21.5f : 50.0f;
        k[4] = 2.66f;
        k[5] = 93.4f;
    }
    const double e0 = e[0], e1 = e[1], e3 = e[3], e5 = e[5], e6 = e[6];
    k[6] = static_cast<float>(1.02 / (e1 * 0.0033333333333333335));
    k[7] = static_cast<float>(1.02 / (e3 * 0.0016666666666666668));
    k[8] = (k[6] + k[7]) * 0.5f;
    k[9] = 510.0f / e[0];
    k[10] = static_cast<float>(e0 / 16.666666666666668);
    k[11] = static_cast<float>(static_cast<double>(k[10]) * 0.25 + 35.0);
    k[12] = static_cast<float>(35.0 - static_cast<double>(k[10]) * 0.25);
    k[13] = ((e[1] + e[2]) / e[1] + (e[3] + e[4]) / e[3]) * 0.5f;
    k[14] = static_cast<float>((e5 * 1.02) / (e1 * 0.16666666666666666));
    k[15] = static_cast<float>((e6 * 1.02) / (e3 * 0.08333333333333333));
    k[16] = (k[14] + k[15]) * 0.5f;
}

// ---- ending a call ---------------------------------------------------------------

// Gives back what the ledger holds, one device step at a time, and tells
// what the caller hears now: RUNNING while a step or a conclude is awaited,
// else the status the release ends with (the saved error, or ABORTED).
QxtlStatusType ContinueRelease(ArnoTestContext *ctx) {
    const ReleaseResult r = ReleaseHeldResources(ctx);
    if (r.started || ctx->heap->concludeIssued) return QXTL_STATUS_RUNNING;
    return ctx->concludingAfterError ? ctx->savedStatus : QxtlStatusType{QXTL_STATUS_ABORTED};
}

// What a test's Init or Handler returned, as the caller hears it. A DONE
// that leaves a ledger entry set (one its test may not keep) is an error;
// an error hands the test to the release, which gives back every setting
// before the error is returned. When the release has no device step to
// make, the error is returned at once.
QxtlStatusType AfterTest(ArnoTestContext *ctx, QxtlStatusType status) {
    ArnoTestHeap *heap = ctx->heap;
    if (status == QXTL_STATUS_DONE && (HeldEntries(heap->ledger) & ~FactsOf(ctx).keptOnDone) != 0)
        status = QXTL_STATUS_ERROR_UNKNOWN;
    if (ctx->concludingAfterError == 0 && !IsFinalOrRunning(status)) {
        // The nested-test status never leaves the library: one that reaches
        // the engine is a fault of the test.
        ctx->savedStatus = status == QXTL_ARNO_NESTED_TEST_DONE
                               ? QxtlStatusType{QXTL_STATUS_ERROR_UNKNOWN}
                               : status;
        ctx->concludingAfterError = 1;
        ctx->state = ARNO_STATE_TAKEN_OVER;
        status = ContinueRelease(ctx);
    }
    return LatchTestStatus(ctx, status);
}

bool Takes(const TestFacts &facts, const QxEvent &ev) {
    for (uint8_t i = 0; i < facts.takenCount; ++i)
        if (facts.taken[i].category == ev.eventCategory && facts.taken[i].eventId == ev.eventId)
            return true;
    return false;
}

// The event is the one the test awaits on its own line, with its handle.
bool PassesFilter(ArnoTestContext *ctx, const QxEvent &ev) {
    const ArnoTestHeap *heap = ctx->heap;
    return testcore::EventIsFromLine(ctx->lineCtx, ev) && ev.parmHandle == ctx->handle &&
           ev.eventCategory == heap->expectedCategory && ev.eventId == heap->expectedEventId;
}

// An event that reaches the release (after an error or an abort). Only the
// completion of the step last started moves it on: the completion of a
// step that was under way when the abort came is passed over.
QxtlStatusType DeliverToRelease(ArnoTestContext *ctx, const TestEventArg *arg) {
    const QxEvent &ev = *arg->pEvent;
    // A completion without result data is taken for the awaited step's,
    // whose answer cannot be judged.
    if (IsStepCompletion(ev) && arg->pResultData != nullptr) {
        if (testcore::ResultWord(arg->pResultData, 0) != ctx->heap->lastTestStep)
            return QXTL_STATUS_RUNNING;
        if (ctx->heap->lastTestStep == QX_TEST_ID_CONCLUDE) {
            const ConcludeAnswer answer = JudgeConclude(ctx, arg);
            if (answer.verdict == ConcludeVerdict::kSentAgain) return QXTL_STATUS_RUNNING;
            if (answer.verdict == ConcludeVerdict::kRefused) {
                // The device would not leave its test mode: the release
                // ends with the device's answer.
                ctx->savedStatus = answer.status;
                ctx->concludingAfterError = 1;
                return ctx->savedStatus;
            }
        }
    } else if (!IsStepCompletion(ev) && NeedsResults(ev) && arg->pResultData == nullptr) {
        return QXTL_STATUS_RUNNING;
    }
    return ContinueRelease(ctx);
}

}  // namespace

namespace arno {

QxtlStatusType LatchTestStatus(ArnoTestContext *ctx, QxtlStatusType status) {
    ArnoTestHeap *heap = ctx->heap;
    if (status == QXTL_STATUS_DONE)
        heap->doneLatch = 1;
    else if (status == QXTL_STATUS_ABORTED)
        heap->abortedLatch = 1;
    else if (status != QXTL_STATUS_RUNNING)
        heap->errorLatch = 1;
    return status;
}

uint8_t HeldEntries(const ArnoResourceLedger &l) {
    return static_cast<uint8_t>(
        (l.testInBusHeld ? kTestInBus : 0) | (l.testOutBusHeld ? kTestOutBus : 0) |
        (l.ringingBusHeld ? kRingingBus : 0) | (l.relayChanged ? kRelay : 0) |
        (l.otherLineTestBusSet ? kOtherLineTestBus : 0) | (l.senseGainChanged ? kSenseGain : 0) |
        (l.testBusRelaySet ? kTestBusRelay : 0) | (l.linePrepared ? kLinePrepared : 0));
}

QxtlStatusType UnbuiltTestInit(ArnoTestContext *) { return QXTL_STATUS_TEST_NOT_SUPPORTED; }

QxtlStatusType UnbuiltTestHandler(ArnoTestContext *, TestEventArg *) {
    return QXTL_STATUS_TEST_NOT_SUPPORTED;
}

}  // namespace arno

extern "C" {

QxtlStatusType QxtlRunTest(QxLineContext *line, uint32_t testId, uint16_t handle,
                           const ArnoTopology *topology, void *inputs, ArnoCalCoeffs *cal,
                           ArnoTestResults *results, ArnoTestHeap *heap, ArnoTestContext *ctx) {
    if (line == nullptr || topology == nullptr || heap == nullptr || ctx == nullptr ||
        results == nullptr || testId >= QXTL_ARNO_TEST_COUNT)
        return QXTL_STATUS_ERROR_INVALID_ARG;

    ctx->heap = heap;
    heap->doneLatch = 0;
    heap->concludeIssued = 0;
    heap->errorLatch = 0;
    heap->abortRequested = 0;
    heap->abortedLatch = 0;
    const TestFacts &facts = ArnoTestTable[testId].facts;

    if (inputs == nullptr && !facts.runsWithoutInput)
        return LatchTestStatus(ctx, QXTL_STATUS_ERROR_INVALID_ARG);

    // A query that fails leaves its status for the caller.
    const auto queryFailed = [ctx, results](QxStatusType s) {
        results->area.errorCode = s;
        return LatchTestStatus(ctx, QXTL_STATUS_ERROR_QX_GENERAL);
    };
    QxDeviceInfo dev{};
    dev.pLineCtx = line;
    if (QxStatusType s = QxGetDeviceInfo(&dev)) return queryFailed(s);
    if (dev.deviceType != QX_DEV_GANT_SERIES && dev.deviceType != QX_DEV_GANT2_SERIES)
        return LatchTestStatus(ctx, QXTL_STATUS_TEST_NOT_SUPPORTED);

    ctx->testId = testId;
    ctx->lineCtx = line;
    ctx->handle = handle;
    ctx->topology = topology;
    ctx->inputs = inputs;
    ctx->results = results;
    ctx->state = 0;
    ctx->concludingAfterError = 0;
    ctx->savedStatus = 0;
    results->testId = testId;
    heap->nested = 0;
    heap->ledger = ArnoResourceLedger{};
    heap->settings = ArnoSettingsLedger{};
    heap->concludeAborts = 0;
    heap->concludeResent = 0;

    QxLineInfo info{};
    info.pLineCtx = line;
    if (QxStatusType s = QxGetLineInfo(&info)) return queryFailed(s);
    const Termination term = MapTermination(info.termType);
    if (!term.known || (facts.runsOn & term.bit) == 0) {
        ctx->termType = term.used;
        return LatchTestStatus(ctx, QXTL_STATUS_TEST_NOT_SUPPORTED);
    }

    DeriveConstants(heap, *topology, term);
    ctx->termType = term.used == QX_TERM_FXS_RR && facts.runsRrAsGeneric
                        ? uint32_t{QX_TERM_FXS_GENERIC}
                        : term.used;

    if (cal == nullptr) {
        if (testId == QXTL_ARNO_TID_CALIBRATE)
            return LatchTestStatus(ctx, QXTL_STATUS_ERROR_INVALID_ARG);
        FillDefaultCalCoeff(ctx);
        ctx->cal = &heap->defaultCal;
    } else {
        if (testId != QXTL_ARNO_TID_CALIBRATE && cal->calibrated == 0 &&
            cal->onlyEmiCapsCalibrated == 0)
            return LatchTestStatus(ctx, QXTL_STATUS_ERROR_INVALID_ARG);
        ctx->cal = cal;
    }

    return AfterTest(ctx, ArnoTestTable[testId].init(ctx));
}

QxtlStatusType QxtlEventHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    if (ctx == nullptr || ctx->heap == nullptr) return QXTL_STATUS_ERROR_INVALID_ARG;
    if (arg == nullptr || arg->pEvent == nullptr)
        return LatchTestStatus(ctx, QXTL_STATUS_ERROR_INVALID_ARG);
    ArnoTestHeap *heap = ctx->heap;
    const QxEvent &ev = *arg->pEvent;

    // The completion of a conclude, from whichever line: the conclude is no
    // longer awaited.
    if (IsStepCompletion(ev) && arg->pResultData != nullptr &&
        testcore::ResultWord(arg->pResultData, 0) == QX_TEST_ID_CONCLUDE)
        heap->concludeIssued = 0;

    if (ctx->testId >= QXTL_ARNO_TEST_COUNT) return AfterTest(ctx, QXTL_STATUS_ERROR_INVALID_ARG);

    const bool releasing = ctx->concludingAfterError != 0 || heap->abortRequested != 0;
    const bool takenAsItComes = !releasing && Takes(FactsOf(ctx), ev);
    if (!takenAsItComes && !PassesFilter(ctx, ev)) return LatchTestStatus(ctx, QXTL_STATUS_RUNNING);

    // The awaited completion (of our line, with our handle) that comes
    // without its result data still answers the step last started: a
    // conclude that completes so is no longer awaited.
    if (IsStepCompletion(ev) && arg->pResultData == nullptr &&
        heap->lastTestStep == QX_TEST_ID_CONCLUDE)
        heap->concludeIssued = 0;
    if (releasing) return AfterTest(ctx, DeliverToRelease(ctx, arg));
    // An event whose meaning lies in result data it does not carry cannot
    // be what the test awaits.
    if (NeedsResults(ev) && arg->pResultData == nullptr)
        return AfterTest(ctx, QXTL_STATUS_ERROR_UNEXPECTED_EVENT);
    NoteOptionRead(ctx, arg);
    return AfterTest(ctx, ArnoTestTable[ctx->testId].handler(ctx, arg));
}

QxtlStatusType QxtlAbortTest(ArnoTestContext *ctx) {
    if (ctx == nullptr || ctx->heap == nullptr) return QXTL_STATUS_ERROR_INVALID_ARG;
    ArnoTestHeap *heap = ctx->heap;
    heap->abortRequested = 1;
    if (heap->errorLatch != 0 || heap->abortedLatch != 0) return QXTL_STATUS_ABORTED;
    if (heap->doneLatch != 0) return QXTL_STATUS_DONE;
    if (heap->ledger.linePrepared != 0) {
        // The step under way completes first; its event puts the sense
        // gain back.
        if (heap->ledger.senseGainChanged != 0) return QXTL_STATUS_RUNNING;
    } else if (heap->concludeIssued != 0) {
        return QXTL_STATUS_RUNNING;  // the conclude's completion is awaited
    }
    return AfterTest(ctx, ContinueRelease(ctx));
}

}  // extern "C"
