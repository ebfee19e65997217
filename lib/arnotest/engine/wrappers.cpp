// The device-API wrappers and the resource wrappers: each device call made
// once on the test's line, a failure stored for the caller, the awaited
// event named for the filter before the call, and the ledger kept, so that
// the release chain can give back every setting without asking the test.
#include "engine.h"

using namespace arno;

namespace {

void Expect(ArnoTestContext *ctx, uint32_t category, uint16_t eventId) {
    ctx->heap->expectedCategory = category;
    ctx->heap->expectedEventId = eventId;
}

QxtlStatusType Checked(ArnoTestContext *ctx, QxStatusType status) {
    return DeviceFailure(ctx, status);
}

// The effect of an accepted test step on the ledger.
void StepStarted(ArnoTestContext *ctx, uint32_t step, const void *args) {
    ArnoTestHeap *heap = ctx->heap;
    const uint8_t *a = static_cast<const uint8_t *>(args);
    switch (step) {
        case QX_TEST_ID_PREPARE:
            heap->ledger.linePrepared = 1;
            break;
        case QX_TEST_ID_CONCLUDE:
            heap->concludeIssued = 1;
            heap->ledger.linePrepared = 0;
            heap->concludeAborts = a != nullptr && a[0] == 1 ? 1 : 0;
            heap->concludeResent = 0;
            break;
        case QX_TEST_ID_SET_SENSE_GAIN:
            // The normal gain is {1, 1}; a record the wrapper cannot read
            // leaves the gain unknown, so it is given back too.
            heap->ledger.senseGainChanged =
                a != nullptr && testcore::Get32(a) != 0 && testcore::Get32(a + 4) != 0 ? 0 : 1;
            break;
        default:
            break;
    }
}

// A bus service's answer, and the ledger entry it moves when it is done.
uint8_t Held(uint8_t done, uint8_t *entry, uint8_t value) {
    if (done != 0) *entry = value;
    return done;
}

}  // namespace

extern "C" {

const uint8_t testConcludeParams[4] = {0, 0, 0, 0};

QxtlStatusType QxTestLineWrapper(ArnoTestContext *ctx, uint32_t step, void *args) {
    ArnoTestHeap *heap = ctx->heap;
    if (step == QX_TEST_ID_CONCLUDE && heap->nested != 0) return QXTL_ARNO_NESTED_TEST_DONE;
    Expect(ctx, QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP);
    heap->lastTestStep = step;
    const QxStatusType s = QxTestLine(ctx->lineCtx, step, args, ctx->handle);
    if (s != QX_STATUS_SUCCESS) return DeviceFailure(ctx, s);
    StepStarted(ctx, step, args);
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxSetRelayStateWrapper(ArnoTestContext *ctx, uint32_t state) {
    const QxStatusType s = QxSetRelayState(ctx->lineCtx, state);
    if (s != QX_STATUS_SUCCESS) return DeviceFailure(ctx, s);
    ctx->heap->ledger.relayChanged = state != QX_RELAY_NORMAL ? 1 : 0;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxSetLineStateWrapper(ArnoTestContext *ctx, uint32_t state) {
    ArnoSettingsLedger &settings = ctx->heap->settings;
    uint32_t found = settings.lineStateFound;
    // The first change keeps the state found, which the release puts back.
    if (settings.lineStateChanged == 0) {
        const QxStatusType g = QxGetLineState(ctx->lineCtx, &found);
        if (g != QX_STATUS_SUCCESS) return DeviceFailure(ctx, g);
    }
    const QxStatusType s = QxSetLineState(ctx->lineCtx, state);
    if (s != QX_STATUS_SUCCESS) return DeviceFailure(ctx, s);
    settings.lineStateFound = found;
    settings.lineStateChanged = state != found ? 1 : 0;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxGetLineStateWrapper(ArnoTestContext *ctx, uint32_t *out) {
    return Checked(ctx, QxGetLineState(ctx->lineCtx, out));
}

QxtlStatusType QxGetLoopCondWrapper(ArnoTestContext *ctx) {
    Expect(ctx, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_LOOP);
    return Checked(ctx, QxGetLoopCond(ctx->lineCtx, ctx->handle));
}

// A profile applied: changed unless it is the test's profile for afterwards.
QxtlStatusType QxChangeAcProfileWrapper(ArnoTestContext *ctx, uint8_t *profile) {
    if (profile == nullptr) return QXTL_STATUS_RUNNING;
    const QxStatusType s = QxConfigLine(ctx->lineCtx, profile, nullptr, nullptr);
    if (s != QX_STATUS_SUCCESS) return DeviceFailure(ctx, s);
    ctx->heap->settings.acProfileChanged = profile != ProfilesAfterOf(ctx).ac ? 1 : 0;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxChangeRingProfileWrapper(ArnoTestContext *ctx, uint8_t *profile) {
    if (profile == nullptr) return QXTL_STATUS_RUNNING;
    const QxStatusType s = QxConfigLine(ctx->lineCtx, nullptr, nullptr, profile);
    if (s != QX_STATUS_SUCCESS) return DeviceFailure(ctx, s);
    ctx->heap->settings.ringProfileChanged = profile != ProfilesAfterOf(ctx).ring ? 1 : 0;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxGetLineStatusWrapper(ArnoTestContext *ctx, uint32_t input, bool *out) {
    return Checked(ctx, QxGetLineStatus(ctx->lineCtx, input, out));
}

QxtlStatusType QxStartMeterWrapper(ArnoTestContext *ctx, uint16_t a, uint16_t b, uint16_t c) {
    const QxStatusType s = QxStartMeter(ctx->lineCtx, a, b, c);
    if (s != QX_STATUS_SUCCESS) return DeviceFailure(ctx, s);
    ctx->heap->settings.meterStarted = (a | b | c) != 0 ? 1 : 0;
    return QXTL_STATUS_RUNNING;
}

// An option set is recorded when the test read it first: the value read is
// what the release sets back (an option never read has no value to give
// back).
QxtlStatusType QxSetOptionWrapper(ArnoTestContext *ctx, uint32_t option, void *value) {
    const QxStatusType s = QxSetOption(ctx->lineCtx, nullptr, option, value);
    if (s != QX_STATUS_SUCCESS) return DeviceFailure(ctx, s);
    ArnoSettingsLedger &settings = ctx->heap->settings;
    if (settings.optionRead != 0 && settings.optionId == option) settings.optionChanged = 1;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxGetOptionWrapper(ArnoTestContext *ctx, uint32_t option) {
    Expect(ctx, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION);
    return Checked(ctx, QxGetOption(ctx->lineCtx, nullptr, option, ctx->handle));
}

QxtlStatusType QxSetLineToneWrapper(ArnoTestContext *ctx, uint8_t *tone, uint8_t *cadence) {
    const QxStatusType s = QxSetLineTone(ctx->lineCtx, tone, cadence, nullptr);
    if (s != QX_STATUS_SUCCESS) return DeviceFailure(ctx, s);
    ctx->heap->settings.lineToneSet = tone != nullptr ? 1 : 0;
    return QXTL_STATUS_RUNNING;
}

// ---- resource wrappers ----------------------------------------------------

uint8_t CaptureTestInBusWrapper(ArnoTestContext *ctx) {
    return Held(QxtlSysCaptureTestInBus(), &ctx->heap->ledger.testInBusHeld, 1);
}
uint8_t ReleaseTestInBusWrapper(ArnoTestContext *ctx) {
    return Held(QxtlSysReleaseTestInBus(), &ctx->heap->ledger.testInBusHeld, 0);
}
uint8_t CaptureTestOutBusWrapper(ArnoTestContext *ctx) {
    return Held(QxtlSysCaptureTestOutBus(), &ctx->heap->ledger.testOutBusHeld, 1);
}
uint8_t ReleaseTestOutBusWrapper(ArnoTestContext *ctx) {
    return Held(QxtlSysReleaseTestOutBus(), &ctx->heap->ledger.testOutBusHeld, 0);
}
uint8_t CaptureRingingBusWrapper(ArnoTestContext *ctx) {
    return Held(QxtlSysCaptureRingingBus(), &ctx->heap->ledger.ringingBusHeld, 1);
}
uint8_t ReleaseRingingBusWrapper(ArnoTestContext *ctx) {
    return Held(QxtlSysReleaseRingingBus(), &ctx->heap->ledger.ringingBusHeld, 0);
}

uint8_t SetTestBusStateWrapper(ArnoTestContext *ctx, QxLineContext *otherLine, uint32_t state) {
    return Held(QxtlSysSetTestBusState(otherLine, state), &ctx->heap->ledger.otherLineTestBusSet,
                state != 0 ? 1 : 0);
}

int32_t SetTestBusRelayWrapper(ArnoTestContext *ctx, uint32_t pattern) {
    const int32_t written = QxtlSysSetTestBusRelay(pattern);
    ctx->heap->ledger.testBusRelaySet = pattern != 0 ? 1 : 0;
    return written;
}

}  // extern "C"
