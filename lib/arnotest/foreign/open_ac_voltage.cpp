// The foreign AC voltage test: with the line disconnected, the RMS AC
// voltage of each lead against ground and between the leads.
#include "foreign.h"

namespace arno {

namespace {

struct Scratch {
    uint16_t tipCode;
    uint16_t ringCode;
};

// The state that awaits the conclude's answer.
constexpr uint32_t kConcluding = 4;

uint16_t ReadingOf(const TestEventArg *arg) {
    return static_cast<uint16_t>(testcore::ResultWord(arg->pResultData, 2) & 0xFFFFu);
}

QxtlStatusType StartLead(ArnoTestContext *ctx, uint32_t lead) {
    LeadVoltageArgs a{0, 0, 800, 1600, 0, lead};
    return QxTestLineWrapper(ctx, QX_TEST_ID_OPEN_VAC, &a);
}

// The relay while the leads are read: reset on a Mosk line, reset on an RR
// line while the ringing bus can be borrowed, normal otherwise.
QxtlStatusType SetMeasuringRelay(ArnoTestContext *ctx) {
    uint32_t relay = QX_RELAY_NORMAL;
    if (ctx->termType == QX_TERM_FXS_MOSK)
        relay = QX_RELAY_RESET;
    else if (ctx->termType == QX_TERM_FXS_RR && CaptureRingingBusWrapper(ctx) == 1)
        relay = QX_RELAY_RESET;
    return QxSetRelayStateWrapper(ctx, relay);
}

// The relay the test leaves: relaySt on a Mosk line; on an RR line that
// borrowed the ringing bus, normal and the bus given back.
QxtlStatusType SetFinalRelay(ArnoTestContext *ctx) {
    if (ctx->termType == QX_TERM_FXS_MOSK) {
        const auto *in = static_cast<const QxtlArnoOpenAcVoltageTestInputType *>(ctx->inputs);
        return QxSetRelayStateWrapper(ctx, in->relaySt);
    }
    if (ctx->termType == QX_TERM_FXS_RR && ctx->heap->ledger.ringingBusHeld != 0) {
        const QxtlStatusType s = QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL);
        if (s != QXTL_STATUS_RUNNING) return s;
        if (ReleaseRingingBusWrapper(ctx) != 1) return QXTL_STATUS_ERROR_UNKNOWN;
    }
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType Step(ArnoTestContext *ctx, const TestEventArg *arg) {
    Scratch &s = TestScratch<Scratch>(ctx->heap);
    const ArnoCalCoeffs &cal = *ctx->cal;
    const float *k = ctx->heap->k;
    QxtlStatusType st;
    switch (ctx->state) {
        case 0:
            st = QxSetLineStateWrapper(ctx, QX_LINE_DISCONNECT);
            if (st == QXTL_STATUS_RUNNING) st = SetMeasuringRelay(ctx);
            if (st == QXTL_STATUS_RUNNING) st = StartLead(ctx, QX_TEST_TIP);
            ctx->state = 1;
            return st;
        case 1:
            s.tipCode = ReadingOf(arg);
            ctx->state = 2;
            return StartLead(ctx, QX_TEST_RING);
        case 2: {
            s.ringCode = ReadingOf(arg);
            DiffVacArgs a = DiffVacRecord(ctx, 800, 1600);
            ctx->state = 3;
            return QxTestLineWrapper(ctx, QX_TEST_ID_DIFF_VAC, &a);
        }
        case 3: {
            const float scale = (cal.calibrated != 0 ? k[16] : k[14]) / 32768.0f;
            auto &r = TestResults<QxtlArnoOpenAcVoltageTestResultsType>(ctx->results);
            r.vTip = s.tipCode * scale * cal.aLinGain;
            r.vRing = s.ringCode * scale * cal.bLinGain;
            r.vDiff = ReadingOf(arg) * scale;
            st = SetFinalRelay(ctx);
            if (st != QXTL_STATUS_RUNNING) return st;
            ctx->state = kConcluding;
            return QxTestLineWrapper(ctx, QX_TEST_ID_CONCLUDE,
                                     const_cast<uint8_t *>(testConcludeParams));
        }
        default:
            return QXTL_STATUS_ERROR_UNKNOWN;
    }
}

}  // namespace

}  // namespace arno

using namespace arno;

extern "C" QxtlStatusType QxtlOpenAcVoltageTestInit(ArnoTestContext *ctx) {
    ctx->state = 0;
    return QxTestLineWrapper(ctx, QX_TEST_ID_PREPARE, nullptr);
}

extern "C" QxtlStatusType QxtlOpenAcVoltageTestHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    if (ctx->state == kConcluding) return ConcludedStatus(ctx, arg);
    QxtlStatusType status;
    if (ScreenEvent(ctx, arg, kConcluding - 1, &status)) return status;
    // Every event it takes is the completion of the step last started.
    if (!IsStepCompletion(*arg->pEvent)) return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
    return Step(ctx, arg);
}
