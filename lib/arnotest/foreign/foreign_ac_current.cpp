// The foreign AC current test: both leads held at a common-mode level
// inside the battery the line circuit reports, the AC currents into tip
// and ring.
#include <cstring>

#include "foreign.h"

// Works as an event-driven sequence whose position is kept in ctx->state: the init call starts the
// line preparation, and the handler then takes one awaited event per state. The loop-condition
// answer supplies the battery codes from which the current step's drive is computed, so that
// request must come first. Both currents are stored before the conclude is sent, and its answer is
// judged apart from the other events.
extern "C" const uint16_t QxtlInternalForeignAcCurrentSettlingTime = 400;

namespace arno {

namespace {

struct IacArgs {
    int16_t metallicGain;
    int16_t longitudinalGain;
    int16_t drive;
    uint16_t integration;
    uint16_t settling;
};
static_assert(sizeof(IacArgs) == 10, "AC current step record is 10 bytes");

// The state that awaits the conclude's answer.
constexpr uint32_t kConcluding = 3;

// The cast keeps the sign of a 16-bit code: 0xFFFF becomes -1, not 65535.
int16_t LowHalf(uint32_t w) { return static_cast<int16_t>(w & 0xFFFFu); }
int16_t HighHalf(uint32_t w) { return static_cast<int16_t>(w >> 16); }

// The card's reading loss the current scale makes up for: the
// single-precision 1.0007716.
float ReadingLoss() {
    const uint32_t bits = 0x3F801949u;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

QxtlStatusType StartCurrentStep(ArnoTestContext *ctx, const TestEventArg *arg) {
    const ArnoCalCoeffs &cal = *ctx->cal;
    const float *k = ctx->heap->k;
    const uint32_t batteries = testcore::ResultWord(arg->pResultData, 2);
    const int16_t b1 = LowHalf(batteries), b2 = HighHalf(batteries);
    // The smaller code is the more negative battery; a code of -16384 gives -49.6.
    const float vbat = (b1 < b2 ? b1 : b2) * 99.2f / 32768.0f;
    const float vmid = k[0] + 0.5f * vbat;
    const float drive = -MinTestHr(vbat) - vmid;
    IacArgs a{};
    // Full scale is 45.9 times vCMGain: with a gain of 1, a drive of 4.59 becomes about 3277.
    a.drive = ConvertFloatToInt16(drive * 32768.0f / (cal.vCMGain * 45.9f));
    if (cal.calibrated != 0) {
        a.metallicGain = GainCode(GetGimtNonLin(&cal));
        a.longitudinalGain = GainCode(GetGilgNonLin(&cal));
    } else {
        // Uncalibrated gains are taken relative to k[8], the factor that also scales the readings
        // in state 2; equal factors give word 0.
        a.metallicGain = GainCode(k[6] / k[8]);
        a.longitudinalGain = GainCode(k[7] / k[8]);
    }
    a.integration = 800;
    a.settling = QxtlInternalForeignAcCurrentSettlingTime;
    return QxTestLineWrapper(ctx, QX_TEST_ID_IAC, &a);
}

QxtlStatusType Step(ArnoTestContext *ctx, const TestEventArg *arg) {
    const QxEvent &ev = *arg->pEvent;
    switch (ctx->state) {
        case 0: {
            if (!IsStepCompletion(ev)) return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
            // The relay call is followed by no wait, so the loop conditions are requested on this
            // same event.
            const QxtlStatusType s = QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL);
            if (s != QXTL_STATUS_RUNNING) return s;
            ctx->state = 1;
            return QxGetLoopCondWrapper(ctx);
        }
        case 1:
            // This answer is a response event, not a step completion, hence the separate check.
            if (ev.eventCategory != QX_EVCAT_RESPONSE || ev.eventId != QX_LINE_EVID_RD_LOOP)
                return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
            ctx->state = 2;
            return StartCurrentStep(ctx, arg);
        default: {  // 2
            if (!IsStepCompletion(ev)) return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
            const float scale = ctx->heap->k[8] * ReadingLoss() / 32768.0f;
            const uint32_t w = testcore::ResultWord(arg->pResultData, 2);
            auto &r = TestResults<QxtlArnoForeignAcCurrentResultsType>(ctx->results);
            r.iTip = LowHalf(w) * scale / ctx->cal->K1;
            r.iRing = HighHalf(w) * scale / ctx->cal->K4;
            ctx->state = kConcluding;
            // In a nested run the wrapper sends nothing and returns QXTL_ARNO_NESTED_TEST_DONE,
            // with the results already stored.
            return QxTestLineWrapper(ctx, QX_TEST_ID_CONCLUDE,
                                     const_cast<uint8_t *>(testConcludeParams));
        }
    }
}

}  // namespace

}  // namespace arno

using namespace arno;

extern "C" QxtlStatusType QxtlForeignAcCurrentInit(ArnoTestContext *ctx) {
    ctx->state = 0;
    return QxTestLineWrapper(ctx, QX_TEST_ID_PREPARE, nullptr);
}

extern "C" QxtlStatusType QxtlForeignAcCurrentHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    if (ctx->state == kConcluding) return ConcludedStatus(ctx, arg);
    QxtlStatusType status;
    // The bound is 2, the last state that Step handles.
    if (ScreenEvent(ctx, arg, kConcluding - 1, &status)) return status;
    return Step(ctx, arg);
}
