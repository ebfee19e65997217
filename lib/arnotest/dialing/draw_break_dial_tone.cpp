// The draw and break dial tone test: the dial tone a line receives once
// its loop is closed (its own line through the test load, or another line
// reached through the test bus), its delay, level and tones, and whether a
// 60 ms break of the loop, as a dial pulse makes it, stops the tone.
#include <cmath>

#include "conclude_status.h"

namespace arno {

namespace {

using Input = QxtlArnoDrawBreakDialToneInputType;
using Results = QxtlArnoDrawBreakDialToneResultsType;

// Runs as a chain of device steps in which each completion event starts the next.
// QxtlDrawBreakDialToneInit takes the buses and starts the prepare step, and
// QxtlDrawBreakDialToneHandler then moves ctx->state from 0 (prepare) through 1 (first
// measurement) and 2 (second measurement, with the break) to 3 (conclude). Delay, level and tones
// come from the first measurement, and the second only tells whether the tone stopped. A first
// measurement that times out goes straight to the conclude. Scratch carries the step arguments,
// the gain and the detection time from one event to the next.
struct Scratch {
    uint16_t detectionTime;  // samples, of the latest detection
    uint16_t spare;
    ArnoDialToneArgsType args;
    float gain;
};

constexpr uint32_t kConcluding = 3;
// At 8000 samples a second this is 8 s, near the 65535 limit of the 16-bit field; the second
// window is 2 s, of which the pauses around the break use 260 ms.
constexpr uint16_t kFirstWindow = 64000;
constexpr uint16_t kSecondWindow = 16000;
// The pauses, in ticks of 125 us.
constexpr uint32_t k200Ms = 1600;
constexpr uint32_t k60Ms = 480;

// Dereferences ctx->inputs unchecked, so it must not be null; DrawBreakDialToneOtherLine tests for
// that first.
const Input &InputOf(const ArnoTestContext *ctx) {
    return *static_cast<const Input *>(ctx->inputs);
}
bool Inward(const ArnoTestContext *ctx) { return InputOf(ctx).mode == QXTL_ARNO_DIALTONE_INWARD; }
bool Mosk(const ArnoTestContext *ctx) { return ctx->termType == QX_TERM_FXS_MOSK; }
bool ToTl(const ArnoTestContext *ctx) { return ctx->termType == QX_TERM_FXS_TO_TL; }

// The other line's test-bus state: a refusal is QXTL_STATUS_ERROR_UNKNOWN,
// never the service's boolean taken for a status.
QxtlStatusType OtherLineState(ArnoTestContext *ctx, uint32_t state) {
    return SetTestBusStateWrapper(ctx, InputOf(ctx).otherLine, state) == 1
               ? QxtlStatusType{QXTL_STATUS_RUNNING}
               : QxtlStatusType{QXTL_STATUS_ERROR_UNKNOWN};
}

// The loop closed, so that the exchange sends its tone, or opened.
QxtlStatusType CloseLoop(ArnoTestContext *ctx) {
    // Inward, the loop is closed on the other line and the own line's relay stays as
    // FirstMeasurement set it.
    if (Mosk(ctx) && Inward(ctx)) return OtherLineState(ctx, 3);
    return QxSetRelayStateWrapper(
        ctx, Mosk(ctx) || ToTl(ctx) ? QX_RELAY_SPLIT_TEST : QX_RELAY_BRIDGED_TEST);
}

// Returns to the very relay or test-bus state that FirstMeasurement set up before its CloseLoop,
// so the two must be changed together.
QxtlStatusType OpenLoop(ArnoTestContext *ctx) {
    if (Mosk(ctx) && Inward(ctx)) return OtherLineState(ctx, 1);
    return QxSetRelayStateWrapper(ctx, Mosk(ctx)   ? QX_RELAY_DISCONNECT
                                       : ToTl(ctx) ? QX_RELAY_TESTOUT
                                                   : QX_RELAY_NORMAL);
}

// Only the window changes between the measurements; threshold, rate and the inward flag stay in
// the scratch from FirstMeasurement.
QxtlStatusType StartDialTone(ArnoTestContext *ctx, uint16_t window) {
    Scratch &s = TestScratch<Scratch>(ctx->heap);
    s.args.windowSamples = window;
    return QxTestLineWrapper(ctx, QX_TEST_ID_DIALTONE, &s.args);
}

QxtlStatusType FirstMeasurement(ArnoTestContext *ctx) {
    Scratch &s = TestScratch<Scratch>(ctx->heap);
    s = Scratch{};
    s.gain = 1.0f;
    TestResults<Results>(ctx->results) = Results{};
    if (Inward(ctx)) {
        if (QxtlStatusType st = OtherLineState(ctx, 1)) return st;
        if (QxtlStatusType st = QxSetLineStateWrapper(ctx, QX_LINE_DISCONNECT)) return st;
        const float *e = ctx->topology->element;
        // With e[1] = e[2] = 12 and e[5] = 5 this is (12 / 6) / (5 * 0.2) = 2. The elements must
        // give a positive, finite gain, because ReadToneAndBreak takes its logarithm.
        s.gain = ((e[1] + e[2]) * 0.5f / 6.0f) / (e[5] * 0.2f);
        s.args.inward = 1;
    }
    QxtlStatusType st = QXTL_STATUS_RUNNING;
    if (Mosk(ctx)) {
        st = TestBusRelayStatus(SetTestBusRelayWrapper(ctx, 5));
        if (st == QXTL_STATUS_RUNNING)
            st = QxSetRelayStateWrapper(ctx,
                                        Inward(ctx) ? QX_RELAY_SPLIT_TEST : QX_RELAY_DISCONNECT);
    } else {
        st = QxSetRelayStateWrapper(ctx, ToTl(ctx) ? QX_RELAY_TESTOUT : QX_RELAY_NORMAL);
    }
    if (st != QXTL_STATUS_RUNNING) return st;
    s.args.twoHundred = 200;
    // The threshold is scaled by the gain because the device compares unscaled codes: a gain of 2
    // doubles it, and ReadToneAndBreak takes the same gain off the measured levels.
    s.args.minAmpCode = ConvertFloatToUint16(
        static_cast<float>(PowerdBm0ToQxRmsAmplitude(InputOf(ctx).minAmp)) * s.gain);
    s.args.samples = 1024;
    s.args.rate = 8000;
    // Listening starts before the loop closes, so a tone that comes at once is not missed and the
    // detection time covers the wait after closing. If both calls fail, the start's status is the
    // one returned.
    const QxtlStatusType started = StartDialTone(ctx, kFirstWindow);
    const QxtlStatusType closed = CloseLoop(ctx);
    ctx->state = 1;
    return started != QXTL_STATUS_RUNNING ? started : closed;
}

uint16_t Low(uint32_t w) { return static_cast<uint16_t>(w & 0xFFFFu); }
uint16_t High(uint32_t w) { return static_cast<uint16_t>(w >> 16); }

// The first measurement's tone, then the second measurement, across which
// the loop is broken for 60 ms.
QxtlStatusType ReadToneAndBreak(ArnoTestContext *ctx, const void *data) {
    Results &r = TestResults<Results>(ctx->results);
    const float gain = TestScratch<Scratch>(ctx->heap).gain;
    // A code above 32767 survives the signed cast, as the conversion adds 65536 to negatives:
    // 40000 becomes -25536 and is read as 40000 again.
    r.signal = QxRmsAmplitudeToPowerdBm0(static_cast<int16_t>(Low(testcore::ResultWord(data, 2))));
    // Each tone straddles two words: tone 0 has its frequency in the high half of word 2 and its
    // level in the low half of word 3, and tone 2 ends in word 5.
    for (unsigned n = 0; n < 3; ++n) {
        r.tone[n].freq = static_cast<float>(High(testcore::ResultWord(data, n + 2)));
        r.tone[n].level = QxPeakAmplitudeToPowerdBm0(
            static_cast<int16_t>(Low(testcore::ResultWord(data, n + 3))));
    }
    if (Inward(ctx)) {
        // Takes the inward gain off in decibels: a gain of 2 gives about -6.02 dB, added to the
        // signal and to each tone.
        const float c = -20.0f * static_cast<float>(std::log10(static_cast<double>(gain)));
        r.signal += c;
        for (auto &t : r.tone) t.level += c;
    }
    // The loop is still closed here, so the device listens to a steady tone for 200 ms before the
    // break.
    if (QxtlStatusType st = StartDialTone(ctx, kSecondWindow)) return st;
    // After an abort the resources are already given back, so no relay may be touched any more.
    if (PausedIntoAbort(ctx, k200Ms)) return QXTL_STATUS_ABORTED;
    if (QxtlStatusType st = OpenLoop(ctx)) return st;
    if (PausedIntoAbort(ctx, k60Ms)) return QXTL_STATUS_ABORTED;
    if (QxtlStatusType st = CloseLoop(ctx)) return st;
    // From here on a loss event counts as the effect of the break; in state 1 it is ignored.
    ctx->state = 2;
    return QXTL_STATUS_RUNNING;
}

// Relays leave the test bus before the buses are released, so that another test cannot take a bus
// this line is still connected to. The first failure returns at once and the later steps are not
// run.
QxtlStatusType FinishDrawBreakDialTone(ArnoTestContext *ctx) {
    if (Mosk(ctx))
        if (QxtlStatusType st = TestBusRelayStatus(SetTestBusRelayWrapper(ctx, 0))) return st;
    if (Inward(ctx))
        if (QxtlStatusType st = OtherLineState(ctx, 0)) return st;
    if (Mosk(ctx) || ToTl(ctx))
        if (QxtlStatusType st = QxSetLineStateWrapper(ctx, QX_LINE_DISCONNECT)) return st;
    if (QxtlStatusType st = QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL)) return st;
    if (Mosk(ctx) && ReleaseTestInBusWrapper(ctx) == 0) return QXTL_STATUS_ERROR_UNKNOWN;
    if ((Mosk(ctx) || ToTl(ctx)) && ReleaseTestOutBusWrapper(ctx) == 0)
        return QXTL_STATUS_ERROR_UNKNOWN;
    const QxtlStatusType st =
        QxTestLineWrapper(ctx, QX_TEST_ID_CONCLUDE, const_cast<uint8_t *>(testConcludeParams));
    // The state moves on only if the conclude started, since state 3 takes the next test event for
    // its answer.
    if (st == QXTL_STATUS_RUNNING) ctx->state = kConcluding;
    return st;
}

// The events of a measurement: the tone's coming and going, and the
// step's completion.
QxtlStatusType Measuring(ArnoTestContext *ctx, const TestEventArg *arg) {
    const QxEvent &ev = *arg->pEvent;
    Results &r = TestResults<Results>(ctx->results);
    Scratch &s = TestScratch<Scratch>(ctx->heap);
    const bool first = ctx->state == 1;
    if (ev.eventId == QX_LINE_EVID_DTONE_DET) {
        if (first) {
            // Repeated detections count up and overwrite the time: at samples 4000 and 12000,
            // numBreak is 2 and the delay becomes 12000 / 8000 = 1.5 s.
            if (r.numBreak == 0) r.dialToneDetected = 1;
            s.detectionTime = ev.eventData;
            ++r.numBreak;
        }
        return QXTL_STATUS_RUNNING;
    }
    if (ev.eventId == QX_LINE_EVID_DTONE_LOSS) {
        if (!first) r.pulseDigitStoppedDialTone = 1;
        return QXTL_STATUS_RUNNING;
    }
    if (ev.eventId != QX_LINE_EVID_TEST_CMP) return QXTL_STATUS_ERROR_UNKNOWN;
    const bool timedOut = testcore::ResultWord(arg->pResultData, 1) == QX_TEST_STATUS_TIMEOUT;
    if (first) {
        if (!timedOut) return ReadToneAndBreak(ctx, arg->pResultData);
        // A time-out overrules a detection already noted; the delay, level and tones keep their
        // zeros.
        r.dialToneDetected = 0;
        return FinishDrawBreakDialTone(ctx);
    }
    // A time-out of the second measurement is a result as well: the tone did not hold through the
    // break.
    if (timedOut) r.pulseDigitStoppedDialTone = 1;
    if (r.dialToneDetected == 1) r.dialToneDelay = static_cast<float>(s.detectionTime) / 8000.0f;
    return FinishDrawBreakDialTone(ctx);
}

}  // namespace

QxLineContext *DrawBreakDialToneOtherLine(const ArnoTestContext *ctx) {
    return ctx->inputs != nullptr ? InputOf(ctx).otherLine : nullptr;
}

}  // namespace arno

using namespace arno;

extern "C" QxtlStatusType QxtlDrawBreakDialToneInit(ArnoTestContext *ctx) {
    const Input &in = InputOf(ctx);
    if (Inward(ctx)) {
        if (!Mosk(ctx)) return QXTL_STATUS_TEST_NOT_SUPPORTED;
        // A line that cannot be identified also counts as the same line and is refused. The other
        // line must itself be of the MOSK type.
        if (QxtlSysIsItSamePhysicalLine(ctx->lineCtx, in.otherLine) != 0 ||
            QxtlSysLineHasTestBusAccess(in.otherLine) == 0)
            return QXTL_STATUS_ERROR_INVALID_ARG;
    }
    if (static_cast<double>(in.minAmp) > 3.17) return QXTL_STATUS_ERROR_INVALID_ARG;
    if (Mosk(ctx)) {
        // A bus already taken is not waited for. These captures match the releases in
        // FinishDrawBreakDialTone: both buses for MOSK, test-out alone for TO_TL, none otherwise.
        if (CaptureTestInBusWrapper(ctx) == 0 || CaptureTestOutBusWrapper(ctx) == 0)
            return QXTL_STATUS_ERROR_RESOURCE_NA;
        if (QxtlStatusType st = TestBusRelayStatus(SetTestBusRelayWrapper(ctx, 0))) return st;
    } else if (ToTl(ctx)) {
        if (CaptureTestOutBusWrapper(ctx) == 0) return QXTL_STATUS_ERROR_RESOURCE_NA;
    }
    ctx->state = 0;
    return QxTestLineWrapper(ctx, QX_TEST_ID_PREPARE, nullptr);
}

extern "C" QxtlStatusType QxtlDrawBreakDialToneHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    const QxEvent &ev = *arg->pEvent;
    if (ev.eventCategory != QX_EVCAT_TEST) return QXTL_STATUS_RUNNING;
    const bool toneEvent =
        ev.eventId == QX_LINE_EVID_DTONE_DET || ev.eventId == QX_LINE_EVID_DTONE_LOSS;
    // The tone's events mean something only while a measurement listens.
    if (toneEvent && ctx->state != 1 && ctx->state != 2 && ctx->state != ARNO_STATE_TAKEN_OVER)
        return QXTL_STATUS_RUNNING;
    // Must precede ScreenEvent, which is given 2 as the last state and would reject state 3; the
    // conclude's answer has its own acceptance rule.
    if (ctx->state == kConcluding) return ConcludeCompletionStatus(ctx, arg);
    // While measuring, a time-out must reach Measuring as a result, whereas the prepare step has
    // to succeed.
    const uint32_t accepted =
        ctx->state == 1 || ctx->state == 2 ? kAnyStatus : StatusBit(QX_TEST_STATUS_SUCCESS);
    QxtlStatusType status;
    if (ScreenEvent(ctx, arg, kConcluding - 1, &status, accepted)) return status;
    if (ctx->state == 0) {
        if (!IsStepCompletion(ev)) return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
        return FirstMeasurement(ctx);
    }
    return Measuring(ctx, arg);
}
