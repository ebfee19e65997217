// The release chain, which gives back what the ledger holds after an error
// or an abort, and the judging of a conclude's answer by the running test's
// own rule.
#include "engine.h"

using namespace arno;

namespace {

// Two little-endian 32-bit flags written as bytes, both 1: the same normal gain that
// StartSenseGain sends for flag 1.
constexpr uint8_t kNormalSenseGain[8] = {1, 0, 0, 0, 1, 0, 0, 0};
// The leading 1 marks the conclude as an abort; JudgeConclude sends the same byte again when
// concludeAborts is set.
constexpr uint8_t kAbortConclude[4] = {1, 0, 0, 0};

// A link that could not give its setting back: the release goes on, and
// ends with this status (the last failure, which errorCode describes).
void Failed(ArnoTestContext *ctx, QxtlStatusType status, QxtlStatusType *first) {
    // Each failure overwrites savedStatus, while *first keeps the earliest. Setting
    // concludingAfterError makes ContinueRelease end with the saved error, even when the release
    // began as a plain abort.
    ctx->savedStatus = status;
    ctx->concludingAfterError = 1;
    if (*first == QXTL_STATUS_RUNNING) *first = status;
}

// Null when the test id lies outside the table or the test names no second line; the caller must
// handle both.
QxLineContext *OtherLine(ArnoTestContext *ctx) {
    if (ctx->testId >= QXTL_ARNO_TEST_COUNT) return nullptr;
    const OtherLineFn fn = FactsOf(ctx).otherLine;
    return fn != nullptr ? fn(ctx) : nullptr;
}

}  // namespace

namespace arno {

AfterProfiles ProfilesAfterOf(const ArnoTestContext *ctx) {
    if (ctx->testId >= QXTL_ARNO_TEST_COUNT) return {nullptr, nullptr};
    const AfterProfilesFn fn = FactsOf(ctx).profilesAfter;
    return fn != nullptr ? fn(ctx) : AfterProfiles{nullptr, nullptr};
}

void NoteOptionRead(ArnoTestContext *ctx, const TestEventArg *arg) {
    ArnoSettingsLedger &settings = ctx->heap->settings;
    const QxEvent &ev = *arg->pEvent;
    // Only the first read is kept. A later read, made after the test has changed the option, would
    // otherwise replace the value that the release has to put back.
    if (settings.optionRead != 0 || arg->pResultData == nullptr ||
        ev.eventCategory != QX_EVCAT_RESPONSE || ev.eventId != QX_LINE_EVID_RD_OPTION)
        return;
    settings.optionRead = 1;
    settings.optionId = ev.eventData;
    const auto *value = static_cast<const uint8_t *>(arg->pResultData);
    // The result data must hold at least ARNO_OPTION_VALUE_BYTES bytes; its length is not checked
    // here.
    for (unsigned i = 0; i < ARNO_OPTION_VALUE_BYTES; ++i) settings.optionFound[i] = value[i];
}

// Runs once per device step: when started is true, the caller waits for the completion and calls
// again, and the flags still set decide what remains. A link that fails does not stop the ones
// after it.
ReleaseResult ReleaseHeldResources(ArnoTestContext *ctx) {
    ArnoTestHeap *heap = ctx->heap;
    ArnoResourceLedger &ledger = heap->ledger;
    QxtlStatusType failed = QXTL_STATUS_RUNNING;

    if (ledger.senseGainChanged != 0) {
        // The gain can be put back only while the line is in test mode, so this step comes before
        // the conclude at the end of the chain.
        if (ledger.linePrepared != 0) {
            uint8_t args[sizeof kNormalSenseGain];
            for (unsigned i = 0; i < sizeof args; ++i) args[i] = kNormalSenseGain[i];
            const QxtlStatusType s = QxTestLineWrapper(ctx, QX_TEST_ID_SET_SENSE_GAIN, args);
            // Nothing further is released until this step completes; DeliverToRelease then enters
            // the chain again from the top.
            if (s == QXTL_STATUS_RUNNING) return {QXTL_STATUS_RUNNING, true};
            Failed(ctx, s, &failed);
        } else {
            // The device has left its test mode, and the sense gain with it.
            ledger.senseGainChanged = 0;
        }
    }
    if (ledger.relayChanged != 0) {
        const QxtlStatusType s = QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL);
        if (s != QXTL_STATUS_RUNNING) Failed(ctx, s, &failed);
    }
    // The bus wrappers answer 0 for a refusal and carry no status, so QXTL_STATUS_ERROR_UNKNOWN
    // stands in for it.
    if (ledger.testInBusHeld != 0 && ReleaseTestInBusWrapper(ctx) == 0)
        Failed(ctx, QXTL_STATUS_ERROR_UNKNOWN, &failed);
    if (ledger.testOutBusHeld != 0 && ReleaseTestOutBusWrapper(ctx) == 0)
        Failed(ctx, QXTL_STATUS_ERROR_UNKNOWN, &failed);
    if (ledger.ringingBusHeld != 0 && ReleaseRingingBusWrapper(ctx) == 0)
        Failed(ctx, QXTL_STATUS_ERROR_UNKNOWN, &failed);
    if (ledger.otherLineTestBusSet != 0) {
        // Only a test with a second line in its input record can hold it.
        QxLineContext *other = OtherLine(ctx);
        if (other == nullptr || SetTestBusStateWrapper(ctx, other, 0) == 0)
            Failed(ctx, QXTL_STATUS_ERROR_UNKNOWN, &failed);
    }
    if (ledger.testBusRelaySet != 0) SetTestBusRelayWrapper(ctx, 0);  // result not looked at

    ArnoSettingsLedger &settings = heap->settings;
    if (settings.lineStateChanged != 0) {
        const QxtlStatusType s = QxSetLineStateWrapper(ctx, settings.lineStateFound);
        if (s != QXTL_STATUS_RUNNING) Failed(ctx, s, &failed);
    }
    if (settings.lineToneSet != 0) {
        const QxtlStatusType s = QxSetLineToneWrapper(ctx, nullptr, nullptr);
        if (s != QXTL_STATUS_RUNNING) Failed(ctx, s, &failed);
    }
    if (settings.meterStarted != 0) {
        const QxtlStatusType s = QxStartMeterWrapper(ctx, 0, 0, 0);
        if (s != QXTL_STATUS_RUNNING) Failed(ctx, s, &failed);
    }
    // The flag is cleared only on success, so a pass made after a later device step tries a failed
    // restore again. The profile flags below are cleared either way and get one attempt.
    if (settings.optionChanged != 0) {
        const QxtlStatusType s = QxSetOptionWrapper(ctx, settings.optionId, settings.optionFound);
        if (s != QXTL_STATUS_RUNNING)
            Failed(ctx, s, &failed);
        else
            settings.optionChanged = 0;
    }
    const AfterProfiles after = ProfilesAfterOf(ctx);
    if (settings.acProfileChanged != 0) {
        // Without a profile for afterwards the test's own stays.
        const QxtlStatusType s = QxChangeAcProfileWrapper(ctx, after.ac);
        if (s != QXTL_STATUS_RUNNING) Failed(ctx, s, &failed);
        settings.acProfileChanged = 0;
    }
    if (settings.ringProfileChanged != 0) {
        const QxtlStatusType s = QxChangeRingProfileWrapper(ctx, after.ring);
        if (s != QXTL_STATUS_RUNNING) Failed(ctx, s, &failed);
        settings.ringProfileChanged = 0;
    }

    // The conclude comes last, once the other links have been tried. Its completion leads to one
    // more pass, which ends the release if linePrepared is clear by then.
    if (ledger.linePrepared != 0) {
        heap->nested = 0;
        uint8_t args[sizeof kAbortConclude];
        for (unsigned i = 0; i < sizeof args; ++i) args[i] = kAbortConclude[i];
        const QxtlStatusType s = QxTestLineWrapper(ctx, QX_TEST_ID_CONCLUDE, args);
        // Earlier failures travel along in the status, but started tells ContinueRelease to answer
        // RUNNING for now.
        if (s == QXTL_STATUS_RUNNING) return {failed, true};
        Failed(ctx, s, &failed);
    }
    return {failed, false};
}

// The result data must not be null: word 1 is read without a check, and both callers make sure of
// it first.
ConcludeAnswer JudgeConclude(ArnoTestContext *ctx, const TestEventArg *arg) {
    ArnoTestHeap *heap = ctx->heap;
    const uint32_t status = testcore::ResultWord(arg->pResultData, 1);
    const ConcludeRule &rule = FactsOf(ctx).conclude;
    // A conclude sent as an abort is judged by its own set of accepted statuses, apart from the
    // one for a normal end.
    const bool aborts = heap->concludeAborts != 0;
    if (AcceptsStatus(aborts ? rule.acceptedAbort : rule.acceptedNormal, status))
        return {ConcludeVerdict::kAccepted, QXTL_STATUS_RUNNING};
    // One repeat at most: the first refusal sends the conclude again and sets concludeResent, and
    // a second refusal skips this branch and is final.
    if (rule.onRefusal == Refusal::kSendAgainOnce && heap->concludeResent == 0) {
        // The repeat is of the same kind as the refused conclude: first byte 1 for an abort, 0 for
        // a normal end.
        uint8_t args[4] = {static_cast<uint8_t>(aborts ? 1 : 0), 0, 0, 0};
        heap->nested = 0;
        const QxtlStatusType s = QxTestLineWrapper(ctx, QX_TEST_ID_CONCLUDE, args);
        // A repeat that cannot be started counts as a refusal with the start's own status, not
        // QXTL_STATUS_ERROR_QX_TEST.
        if (s != QXTL_STATUS_RUNNING) return {ConcludeVerdict::kRefused, s};
        heap->concludeResent = 1;
        return {ConcludeVerdict::kSentAgain, QXTL_STATUS_RUNNING};
    }
    ctx->results->area.errorCode = status;
    return {ConcludeVerdict::kRefused, QXTL_STATUS_ERROR_QX_TEST};
}

}  // namespace arno
