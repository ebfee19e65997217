// The foreign DC voltage test: the DC voltage of each lead against ground
// with nothing driving the line, each lead read again and again until its
// reading settles. Mosk and TO_TL lines take the readings' zero from the
// reference input through the test-out bus, the others from the
// calibration record.
#include <cmath>

#include "open_dc_voltage.h"

namespace arno {

namespace {

enum State : uint32_t {
    kDisconnect = 0,      // mode 3: the line off, the loop conditions asked for
    kLoopRead = 1,        // the batteries, then a first reading of tip
    kFirstTip = 2,        // the first tip reading, then ring's
    kFirstRing = 3,       // both within the batteries: drive the line once
    kFull = 4,            // the full measurement
    kTipSettling = 5,     // tip read until it settles
    kTipOnce = 6,         // mode 0: tip read once
    kRingSettling = 7,    // ring read until it settles
    kRingOnce = 8,        // mode 0: ring read once
    kTipReference = 9,    // the tip's zero through the test-out bus
    kRingReference = 10,  // the ring's zero (generic and RR in mode 0: ring read once)
    kConcluding = 11
};

using Results = QxtlArnoOpenDcVoltageTestResultsType;

constexpr uint32_t kMaxReadings = 49;

bool IsMosk(const ArnoTestContext *ctx) { return ctx->termType == QX_TERM_FXS_MOSK; }
bool IsRr(const ArnoTestContext *ctx) { return ctx->termType == QX_TERM_FXS_RR; }
// The lines whose references are read through the test-out bus.
bool OnTestOut(const ArnoTestContext *ctx) {
    return IsMosk(ctx) || ctx->termType == QX_TERM_FXS_TO_TL;
}

int16_t Lo(uint32_t w) { return static_cast<int16_t>(w & 0xFFFFu); }
int16_t Hi(uint32_t w) { return static_cast<int16_t>(w >> 16); }

float ReadingOf(const TestEventArg *arg) { return Lo(testcore::ResultWord(arg->pResultData, 2)); }

QxtlStatusType Go(ArnoTestContext *ctx, uint32_t next, QxtlStatusType status) {
    ctx->state = next;
    return status;
}

QxtlStatusType Read(ArnoTestContext *ctx, uint32_t lead, uint16_t settling, uint32_t next,
                    uint8_t reference = 0, uint16_t integration = 800) {
    LeadVoltageArgs &a = OpenDcOf(ctx).args;
    a = LeadVoltageArgs{reference, 0, integration, settling, 0, lead};
    return Go(ctx, next, QxTestLineWrapper(ctx, QX_TEST_ID_OPEN_VDC, &a));
}

QxtlStatusType Conclude(ArnoTestContext *ctx) {
    return Go(
        ctx, kConcluding,
        QxTestLineWrapper(ctx, QX_TEST_ID_CONCLUDE, const_cast<uint8_t *>(testConcludeParams)));
}

QxtlStatusType Relay(ArnoTestContext *ctx, uint32_t state) {
    return QxSetRelayStateWrapper(ctx, state);
}

// An RR line's relay while the ringing bus can be borrowed: reset, else
// normal.
QxtlStatusType BorrowRingingBus(ArnoTestContext *ctx) {
    return Relay(ctx, CaptureRingingBusWrapper(ctx) == 1 ? QX_RELAY_RESET : QX_RELAY_NORMAL);
}

// An RR line that holds the ringing bus: the relay normal, the bus given
// back.
QxtlStatusType ReturnRingingBus(ArnoTestContext *ctx) {
    if (!IsRr(ctx) || ctx->heap->ledger.ringingBusHeld == 0) return QXTL_STATUS_RUNNING;
    const QxtlStatusType s = Relay(ctx, QX_RELAY_NORMAL);
    if (s != QXTL_STATUS_RUNNING) return s;
    return ReleaseRingingBusWrapper(ctx) == 1 ? QxtlStatusType{QXTL_STATUS_RUNNING}
                                              : QxtlStatusType{QXTL_STATUS_ERROR_UNKNOWN};
}

// The start the mode picks once the line is prepared.
QxtlStatusType PickStart(ArnoTestContext *ctx) {
    const uint32_t mode = OpenDcOf(ctx).mode;
    if (mode == QXTL_OPEN_DC_LINE_ACTIVE_DRIVE)
        return Go(ctx, kFirstRing, Relay(ctx, QX_RELAY_NORMAL));
    if (mode == QXTL_OPEN_DC_WO_AUTO_DISCONNECT) return Go(ctx, kDisconnect, QXTL_STATUS_RUNNING);
    ctx->state = kFull;
    if (mode == QXTL_OPEN_DC_LINE_NO_ACTIVE_DRIVE) {
        const QxtlStatusType s = QxSetLineStateWrapper(ctx, QX_LINE_DISCONNECT);
        if (s != QXTL_STATUS_RUNNING) return s;
    }
    if (IsMosk(ctx)) return Relay(ctx, QX_RELAY_RESET);
    if (IsRr(ctx))
        return mode == QXTL_OPEN_DC_LINE_NO_ACTIVE_DRIVE ? BorrowRingingBus(ctx)
                                                         : QxtlStatusType{QXTL_STATUS_RUNNING};
    return Relay(ctx, QX_RELAY_NORMAL);
}

QxtlStatusType DisconnectAndAsk(ArnoTestContext *ctx) {
    QxtlStatusType s = QxSetLineStateWrapper(ctx, QX_LINE_DISCONNECT);
    if (s != QXTL_STATUS_RUNNING) return s;
    s = IsMosk(ctx) ? Relay(ctx, QX_RELAY_RESET)
        : IsRr(ctx) ? BorrowRingingBus(ctx)
                    : Relay(ctx, QX_RELAY_NORMAL);
    if (s != QXTL_STATUS_RUNNING) return s;
    return Go(ctx, kLoopRead, QxGetLoopCondWrapper(ctx));
}

QxtlStatusType LoopRead(ArnoTestContext *ctx, const TestEventArg *arg) {
    OpenDcScratch &s = OpenDcOf(ctx);
    const uint32_t batteries = testcore::ResultWord(arg->pResultData, 2);
    const int16_t lower = Lo(batteries) < Hi(batteries) ? Lo(batteries) : Hi(batteries);
    s.lowerBattery = static_cast<float>(lower * 0.00302734375);
    s.secondSupply =
        IsMosk(ctx) || IsRr(ctx)
            ? 0.0f
            : static_cast<float>(Lo(testcore::ResultWord(arg->pResultData, 3)) * 0.00302734375);
    return Read(ctx, QX_TEST_TIP, 1600, kFirstTip);
}

QxtlStatusType FullMeasurement(ArnoTestContext *ctx) {
    OpenDcScratch &s = OpenDcOf(ctx);
    const bool settles = s.mode != QXTL_OPEN_DC_LINE_IN_DISC_FOR_LONG;
    if (s.mode == QXTL_OPEN_DC_LINE_ACTIVE_DRIVE || s.mode == QXTL_OPEN_DC_WO_AUTO_DISCONNECT) {
        QxtlStatusType st = QxSetLineStateWrapper(ctx, QX_LINE_DISCONNECT);
        if (st == QXTL_STATUS_RUNNING && IsMosk(ctx)) st = Relay(ctx, QX_RELAY_RESET);
        if (st == QXTL_STATUS_RUNNING && IsRr(ctx)) {
            if (s.mode == QXTL_OPEN_DC_WO_AUTO_DISCONNECT) {
                if (ctx->heap->ledger.ringingBusHeld != 0) st = Relay(ctx, QX_RELAY_RESET);
            } else if (CaptureRingingBusWrapper(ctx) == 1) {
                st = Relay(ctx, QX_RELAY_RESET);
            }
        }
        if (st != QXTL_STATUS_RUNNING) return st;
    }
    const uint16_t settling = s.mode == QXTL_OPEN_DC_WO_AUTO_DISCONNECT ? 0 : settles ? 1600 : 200;
    s.readings = 0;
    return Read(ctx, QX_TEST_TIP, settling, settles ? kTipSettling : kTipOnce);
}

// Mode 3 after the first readings: a lead at or beyond 10 V inside the
// lower battery, or leads further apart than the supplies allow less
// 10 V, go straight to the full measurement; otherwise the line is driven
// once first.
QxtlStatusType FirstReadingsDone(ArnoTestContext *ctx, const TestEventArg *arg) {
    OpenDcScratch &s = OpenDcOf(ctx);
    if (s.mode == QXTL_OPEN_DC_WO_AUTO_DISCONNECT) {
        const float *k = ctx->heap->k;
        const float vA = s.tipReading * k[14] / 32768.0f;
        const float vB = ReadingOf(arg) * k[15] / 32768.0f;
        if (s.lowerBattery + 10.0f >= vA || s.lowerBattery + 10.0f >= vB ||
            std::fabs(vA - vB) >= (s.secondSupply - s.lowerBattery) - 10.0f)
            return FullMeasurement(ctx);
        if (IsMosk(ctx) || IsRr(ctx)) {
            const QxtlStatusType st = Relay(ctx, QX_RELAY_NORMAL);
            if (st != QXTL_STATUS_RUNNING) return st;
        }
    }
    struct {
        uint8_t one, spare;
        int16_t drive;
        uint16_t integration, settling;
    } idc{1, 0, 0, 1, 400};
    static_assert(sizeof idc == 8, "the drive step's record is 8 bytes");
    return Go(ctx, kFull, QxTestLineWrapper(ctx, QX_TEST_ID_IDC, &idc));
}

enum class Reading { kSettled, kAgain, kNotSettled };

// One more reading of a lead whose last is kept: settled on a change of
// sign of its change (from the third reading on), on no change at all, or
// on a change within the tolerance of the last reading.
Reading Settle(OpenDcScratch &s, float reading, float &kept) {
    s.readings += 1;
    if (s.readings == 1) {
        s.previousChange = reading;
        kept = reading;
        return Reading::kAgain;
    }
    const float change = reading - kept;
    bool settled = false;
    if (s.readings == 2) {
        s.previousChange = change;
    } else if ((change >= 0.0f) != (s.previousChange >= 0.0f)) {
        settled = true;
    } else {
        s.previousChange = change;
    }
    // An unchanged reading has settled, also one of 0, whose quotient
    // would never be a number.
    if (!settled) settled = change == 0.0f || std::fabs(change / kept) <= s.tolerance / 100.0f;
    if (settled) return Reading::kSettled;
    if (s.readings > kMaxReadings) return Reading::kNotSettled;
    kept = reading;
    return Reading::kAgain;
}

QxtlStatusType TipDone(ArnoTestContext *ctx, float reading) {
    OpenDcScratch &s = OpenDcOf(ctx);
    s.tipReading = reading;
    s.readings = 0;
    uint32_t next = kRingSettling;
    if (s.mode == QXTL_OPEN_DC_LINE_IN_DISC_FOR_LONG)
        next = OnTestOut(ctx) ? kRingOnce : kRingReference;
    return Read(ctx, QX_TEST_RING, 0, next);
}

// The readings' zero of a Mosk or TO_TL line, through the test-out bus.
QxtlStatusType ReadReferences(ArnoTestContext *ctx, float ringReading) {
    OpenDcOf(ctx).ringReading = ringReading;
    if (CaptureTestOutBusWrapper(ctx) == 0) return QXTL_STATUS_ERROR_RESOURCE_NA;
    const QxtlStatusType s = Relay(ctx, QX_RELAY_TESTOUT);
    if (s != QXTL_STATUS_RUNNING) return s;
    return Read(ctx, QX_TEST_TIP, 200, kTipReference, 1, 80);
}

QxtlStatusType Finish(ArnoTestContext *ctx, float reading) {
    OpenDcScratch &s = OpenDcOf(ctx);
    const ArnoCalCoeffs &cal = *ctx->cal;
    const float *k = ctx->heap->k;
    if (OnTestOut(ctx)) {
        s.ringReference = reading;
    } else {
        s.ringReading = reading;
        s.tipReference = cal.vTipOffset;
        s.ringReference = cal.vRingOffset;
    }
    float sT = k[14] / 32768.0f, sR = k[15] / 32768.0f;
    if (cal.calibrated != 0) {
        sT = k[16] / 32768.0f * cal.aLinGain;
        sR = k[16] / 32768.0f * cal.bLinGain;
    }
    Results &r = TestResults<Results>(ctx->results);
    r.vTip = sT * (s.tipReading - s.tipReference);
    r.vRing = sR * (s.ringReading - s.ringReference);
    r.vDiff = r.vTip - r.vRing;
    r.testPassed = 1;

    QxtlStatusType st = QXTL_STATUS_RUNNING;
    if (OnTestOut(ctx)) {
        const bool reset = IsMosk(ctx) && s.mode != QXTL_OPEN_DC_LINE_ACTIVE_DRIVE;
        st = Relay(ctx, reset ? QX_RELAY_RESET : QX_RELAY_NORMAL);
        if (st != QXTL_STATUS_RUNNING) return st;
        if (ReleaseTestOutBusWrapper(ctx) == 0) return QXTL_STATUS_ERROR_UNKNOWN;
        if (IsMosk(ctx) && (s.mode == QXTL_OPEN_DC_LINE_NO_ACTIVE_DRIVE ||
                            s.mode == QXTL_OPEN_DC_WO_AUTO_DISCONNECT))
            st = Relay(ctx, s.relaySt);
    } else if (s.mode != QXTL_OPEN_DC_LINE_IN_DISC_FOR_LONG) {
        st = ReturnRingingBus(ctx);
    }
    if (st != QXTL_STATUS_RUNNING) return st;
    // Nested, the test that runs it goes on from here.
    return Conclude(ctx);
}

QxtlStatusType NotSettled(ArnoTestContext *ctx) {
    const OpenDcScratch &s = OpenDcOf(ctx);
    TestResults<Results>(ctx->results).testPassed = 0;
    QxtlStatusType st = QXTL_STATUS_RUNNING;
    if (IsMosk(ctx) &&
        (s.mode == QXTL_OPEN_DC_LINE_NO_ACTIVE_DRIVE || s.mode == QXTL_OPEN_DC_WO_AUTO_DISCONNECT))
        st = Relay(ctx, s.relaySt);
    if (st == QXTL_STATUS_RUNNING) st = ReturnRingingBus(ctx);
    if (st != QXTL_STATUS_RUNNING) return st;
    return Conclude(ctx);
}

// The ring's settled reading: its zero read next on a Mosk or TO_TL line.
QxtlStatusType RingDone(ArnoTestContext *ctx, float reading) {
    return OnTestOut(ctx) ? ReadReferences(ctx, reading) : Finish(ctx, reading);
}

// A reading of a lead's settling loop: the lead done once it settled, the
// test's end when it does not, else the lead read again.
QxtlStatusType SettlingReading(ArnoTestContext *ctx, const TestEventArg *arg, uint32_t lead,
                               QxtlStatusType (*done)(ArnoTestContext *, float)) {
    OpenDcScratch &s = OpenDcOf(ctx);
    const float reading = ReadingOf(arg);
    switch (Settle(s, reading, lead == QX_TEST_TIP ? s.tipReading : s.ringReading)) {
        case Reading::kSettled:
            return done(ctx, reading);
        case Reading::kNotSettled:
            return NotSettled(ctx);
        case Reading::kAgain:
            break;
    }
    return Read(ctx, lead, 0, ctx->state);
}

QxtlStatusType Step(ArnoTestContext *ctx, const TestEventArg *arg) {
    OpenDcScratch &s = OpenDcOf(ctx);
    switch (ctx->state) {
        case kDisconnect:
            return DisconnectAndAsk(ctx);
        case kLoopRead:
            return LoopRead(ctx, arg);
        case kFirstTip:
            s.tipReading = ReadingOf(arg);
            return Read(ctx, QX_TEST_RING, 0, kFirstRing);
        case kFirstRing:
            return FirstReadingsDone(ctx, arg);
        case kFull:
            return FullMeasurement(ctx);
        case kTipSettling:
            return SettlingReading(ctx, arg, QX_TEST_TIP, TipDone);
        case kTipOnce:
            return TipDone(ctx, ReadingOf(arg));
        case kRingSettling:
            return SettlingReading(ctx, arg, QX_TEST_RING, RingDone);
        case kRingOnce:
            return ReadReferences(ctx, ReadingOf(arg));
        case kTipReference:
            s.tipReference = ReadingOf(arg);
            return Read(ctx, QX_TEST_RING, 0, kRingReference, 1, 80);
        default:  // kRingReference
            return Finish(ctx, ReadingOf(arg));
    }
}

}  // namespace

}  // namespace arno

using namespace arno;

extern "C" QxtlStatusType QxtlOpenDcVoltageTestInit(ArnoTestContext *ctx) {
    const auto *in = static_cast<const QxtlArnoOpenDcVoltageTestInputType *>(ctx->inputs);
    if (in->mode > QXTL_OPEN_DC_WO_AUTO_DISCONNECT || in->tolerance < 0.0f ||
        in->relaySt > QX_RELAY_RINGING_TEST)
        return QXTL_STATUS_ERROR_INVALID_ARG;
    OpenDcScratch &s = OpenDcOf(ctx);
    s.mode = in->mode;
    s.tolerance = in->tolerance;
    s.relaySt = in->relaySt;
    ctx->state = kDisconnect;
    return QxTestLineWrapper(ctx, QX_TEST_ID_PREPARE, nullptr);
}

extern "C" QxtlStatusType QxtlOpenDcVoltageTestHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    if (ctx->state == kConcluding) return ConcludedStatus(ctx, arg);
    QxtlStatusType status;
    if (ScreenEvent(ctx, arg, kConcluding - 1, &status)) return status;
    // The loop conditions' answer is the one event it takes that is no
    // step's completion.
    const bool completion = IsStepCompletion(*arg->pEvent);
    if (ctx->state == kLoopRead ? completion || arg->pResultData == nullptr : !completion)
        return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
    if (completion && ctx->heap->lastTestStep == QX_TEST_ID_PREPARE) {
        status = PickStart(ctx);
        if (status != QXTL_STATUS_RUNNING) return status;
    }
    return Step(ctx, arg);
}
