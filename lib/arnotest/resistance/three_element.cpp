// The three-element resistance test: the line driven in three conditions
// (both leads low, both high, a tip-ring difference), the sense paths'
// currents solved for tip and ring to ground and tip to ring, optionally
// at high current gain with the device's own offsets measured first, and
// an estimate of the foreign voltages and currents from the third
// condition. Single precision unless an expression is marked double.
#include "three_element.h"

#include <cfloat>
#include <cstdlib>

#include "step_moves.h"

namespace arno {

namespace {

// Runs one state per completion event: Init checks the inputs and starts the preparation, and the
// handler issues the next request when the last one ends. LoopRead derives the drive codes from
// the battery, and the measurements reuse them. Solve turns the result words into resistances and,
// when asked, leaves the third condition in the scratch record, which EstimateForeign needs; it
// may therefore run only after Solve has returned 1. On the test bus, high gain adds a reference
// measurement beforehand, while a normal-gain foreign estimate adds an offset step afterwards.
enum State : uint32_t {
    kPrepared = 0,
    kLoopRead = 1,
    kHighGainSet = 2,
    kReferenceDone = 3,
    kHighGainDone = 4,
    kMeasured = 5,
    kOffsetsDone = 6,
    kConcluded = 7
};

using Results = QxtlArno3ElementResistanceResultsType;

ThreeElementScratch &Scratch(ArnoTestContext *ctx) {
    return TestScratch<ThreeElementScratch>(ctx->heap);
}

bool OnTestBus(const ArnoTestContext *ctx) {
    return ctx->termType == QX_TERM_FXS_MOSK || ctx->termType == QX_TERM_FXS_TO_TL;
}

// Each word packs two signed codes, and the cast keeps the sign: 0xFFFE0003 gives 3 from Lo and -2
// from Hi.
int16_t Lo(uint32_t w) { return static_cast<int16_t>(w & 0xFFFFu); }
int16_t Hi(uint32_t w) { return static_cast<int16_t>(w >> 16); }

float Quotient(float num, float den) { return den == 0.0f ? FLT_MAX : num / den; }

// FLT_MAX marks an open path. The ceiling is 2 megohms at normal gain and, at high gain, 25 on the
// test bus or 5 elsewhere; a negative quotient counts as open too.
float Limited(float value, uint8_t gainMode, const ArnoTestContext *ctx) {
    const float max = gainMode == 0 ? 2.0e6f : OnTestBus(ctx) ? 2.5e7f : 5.0e6f;
    return value < 0.0f || value > max ? FLT_MAX : value;
}

QxtlStatusType Measure(ArnoTestContext *ctx, uint8_t reference, uint16_t integration,
                       uint32_t next) {
    ThreeElementArgs &a = Scratch(ctx).args;
    a.reference = reference;
    a.integration = integration;
    a.settling = 480;
    return Go(ctx, next, QxTestLineWrapper(ctx, QX_TEST_ID_3ELE_RES, &a));
}

// The drive terms of the calibration record: the differential offset c,
// its drift e over the drive, and the common-mode offset o.
struct DriveTerms {
    float c, e, o;
};
DriveTerms DriveTermsOf(const ArnoCalCoeffs &cal, float vD) {
    return {static_cast<float>(cal.vDiffCmOffset * 153.0 / 32768),
            static_cast<float>((cal.vDiffDrift * 153.0 * vD) / (cal.vTestCal * 32768.0)),
            static_cast<float>(cal.vCMOffset * 45.9 / 32768)};
}

// Solves the network from result words 2 to 5; 0 when a measurement
// saturated (the results then tell which lead), 1 solved.
uint8_t Solve(ArnoTestContext *ctx, const uint32_t *w, uint8_t g, uint8_t f) {
    ThreeElementScratch &s = Scratch(ctx);
    Results &out = TestResults<Results>(ctx->results);
    const float *k = ctx->heap->k;
    const ArnoCalCoeffs &cal = *ctx->cal;
    out.vTip = out.vRing = out.iTip = out.iRing = 0.0f;
    s.leak = 0.0f;
    int a[3], b[3];
    // Index 0 is the tip-ring difference; 1 and 2 drive both leads alike, near vMid - vD and vMid
    // + vD. Index 2 is the third condition kept for EstimateForeign.
    for (int n = 0; n < 3; ++n) {
        a[n] = Lo(w[n]);
        b[n] = Hi(w[n]);
    }
    const int u = Lo(w[3]);

    bool lowR = false;
    if (g == 1) {
        // One overloaded word at high gain voids the whole result and names no lead. Adding
        // magnitudes catches opposite currents that a plain sum would cancel.
        const int limit = static_cast<int>(k[1]);
        for (int n = 0; n < 3; ++n)
            if (std::abs(a[n]) + std::abs(b[n]) > limit) {
                out = Results{};
                return 0;
            }
    } else {
        const double t56 = (0.056 / k[7]) * 32768;
        const int s3 = std::abs(a[1] + b[1]), s4 = std::abs(a[2] + b[2]);
        if (s3 > t56 || s4 > t56) {
            out.rtg = out.rrg = out.rtr = out.rGnd = 0.0f;
            // A lead over the 56 mA limit by itself takes the fault, tip being tested first. If
            // k[7] were 0.1 the limit would be code 18350; codes of 10000 and 10000 exceed it only
            // together, so both leads are marked.
            if (std::abs(a[1]) > t56 || std::abs(a[2]) > t56)
                out.rtg = QXTL_HARD_FAULT;
            else if (std::abs(b[1]) > t56 || std::abs(b[2]) > t56)
                out.rrg = QXTL_HARD_FAULT;
            else
                out.rtg = out.rrg = QXTL_HARD_FAULT;
            return 0;
        }
        // Over 75 mA between the leads while the ground currents stay under their limit means a
        // tip-ring short. The leads then act as one node, and their ground resistances cannot be
        // told apart.
        lowR = std::abs((a[0] - b[0]) * 0.5) > (0.075 / k[6]) * 32768 && s3 < t56 && s4 < t56;
    }

    // Offsets of the sense paths for each word.
    int oA[3], oB[3];
    if (g == 1 && !OnTestBus(ctx) && cal.calibrated != 0) {
        const int16_t pairs[3][2] = {{cal.iAhlOffsetHg, cal.iBhlOffsetHg},
                                     {cal.iAhhOffsetHg, cal.iBhhOffsetHg},
                                     {cal.iAllOffsetHg, cal.iBllOffsetHg}};
        for (int n = 0; n < 3; ++n) {
            oA[n] = pairs[n][0];
            oB[n] = pairs[n][1];
        }
    } else if (g == 1 && OnTestBus(ctx)) {
        for (int n = 0; n < 3; ++n) {
            oA[n] = Lo(s.reference[n]);
            oB[n] = Hi(s.reference[n]);
        }
    } else {
        // The codes extrapolated to no drive at all.
        const double q = ((static_cast<double>(s.vMid) + s.vD) * 0.5) / s.vD;
        const int ea = static_cast<int>(a[2] - (a[2] - a[1]) * q);
        const int eb = static_cast<int>(b[2] - (b[2] - b[1]) * q);
        for (int n = 0; n < 3; ++n) {
            oA[n] = ea;
            oB[n] = eb;
        }
    }
    float t[3], r[3];
    for (int n = 0; n < 3; ++n) {
        const float da = static_cast<float>(a[n] - oA[n]), db = static_cast<float>(b[n] - oB[n]);
        t[n] = RealTipCurrent(da, db, ctx);
        r[n] = RealRingCurrent(da, db, ctx);
        if (g == 1) {
            t[n] /= k[13];
            r[n] /= k[13];
        }
    }

    const DriveTerms dt = DriveTermsOf(cal, s.vD);
    const float h = static_cast<float>(dt.c * 0.5 + dt.e * 0.25);
    const float m = static_cast<float>(dt.c * 0.5 - dt.e * 0.25);
    const float S = s.vMid + s.vD + dt.o;
    const float D = (s.vMid - s.vD) + dt.o;
    // Each lead's voltage is the drive less the drop of its own current through k[11] and of the
    // other lead's through k[12].
    const float v4t = (S + m) - k[11] * t[2] - k[12] * r[2];
    const float v3t = (D + h) - k[11] * t[1] - k[12] * r[1];
    const float v4r = (S - m) - k[12] * t[2] - k[11] * r[2];
    const float v3r = (D - h) - k[12] * t[1] - k[11] * r[1];
    const float v2t = (s.vMid + s.vD) - k[11] * t[0] - k[12] * r[0];
    const float U = -((static_cast<float>(u - cal.vABOffset) * 0.004669189453125f) * cal.vABGain);

    float d = t[2] - t[0];
    float rtr0 = lowR ? QXTL_HARD_FAULT : Quotient(U, d);
    // Even with both leads driven alike, the differential offset leaves a small voltage between
    // them and so a current through the tip-ring path. It is taken from tip and given back to
    // ring, leaving only the ground currents.
    if (rtr0 != FLT_MAX && !lowR) {
        const float p = 1.0f / (k[10] + rtr0);
        const float j = static_cast<float>(p * (dt.c + dt.e * 0.5));
        s.leak = static_cast<float>(p * (dt.c - dt.e * 0.5));
        t[2] -= s.leak;
        r[2] += s.leak;
        t[1] -= j;
        r[1] += j;
    }
    // Differences between the two common conditions cancel a steady foreign source. Voltages of
    // -44 and -4 V with currents of -4.4 and -0.4 mA give 10 kilohms, and 1 mA added to both
    // currents changes nothing.
    const float rtg0 = Quotient(v3t - v4t, t[1] - t[2]);
    const float rrg0 = Quotient(v3r - v4r, r[1] - r[2]);
    float parallel = 0.0f;
    if (!lowR) {
        d = t[2] - t[0];
        if (d != 0.0f) {
            // Tip's voltage differs slightly between conditions 0 and 2, so the current change
            // explained by its ground resistance is taken out before the second estimate.
            if (rtg0 != FLT_MAX) d += (v2t - v4t) / rtg0;
            rtr0 = U / d;
        } else {
            rtr0 = FLT_MAX;
        }
    } else if (rtg0 != FLT_MAX && rrg0 != FLT_MAX) {
        parallel = rtg0 * rrg0 / (rtg0 + rrg0);
    }
    out.rtr = Limited(rtr0, g, ctx);
    // With a short only the parallel value is kept: 20 and 20 kilohms to ground report 10 in rGnd.
    if (lowR) {
        out.rtg = out.rrg = 0.0f;
        out.rGnd = Limited(parallel, g, ctx);
    } else {
        out.rtg = Limited(rtg0, g, ctx);
        out.rrg = Limited(rrg0, g, ctx);
        out.rGnd = 0.0f;
    }
    if (f == 1) {
        // The raw codes are kept beside the finished currents because EstimateForeign may have to
        // redo the currents with another offset.
        s.t4 = t[2];
        s.r4 = r[2];
        s.v4t = v4t;
        s.v4r = v4r;
        s.a4 = static_cast<int16_t>(a[2]);
        s.b4 = static_cast<int16_t>(b[2]);
        s.sum = S;
        s.halfDiff = m;
    }
    return 1;
}

// A lead's foreign current: what it draws beyond its resistance; none for
// a lead shorted to ground, through which no voltage can drive a current.
float ForeignCurrent(float current, float voltage, float resistance) {
    return resistance == 0.0f ? QXTL_CURRENT_NOT_MEASURED : current - voltage / resistance;
}

// The foreign voltages and currents from the third condition and the
// resistances solved; offset is the sense paths' offset word, or null.
void EstimateForeign(ArnoTestContext *ctx, uint8_t g, const uint32_t *offset) {
    ThreeElementScratch &s = Scratch(ctx);
    Results &out = TestResults<Results>(ctx->results);
    const float *k = ctx->heap->k;
    const ArnoCalCoeffs &cal = *ctx->cal;
    float t, r, vt, vr;
    if (g == 1 && OnTestBus(ctx)) {
        t = s.t4;
        r = s.r4;
        vt = s.v4t;
        vr = s.v4r;
    } else {
        int oA, oB;
        if (OnTestBus(ctx)) {
            if (offset == nullptr) return;
            oA = Lo(*offset);
            oB = Hi(*offset);
        } else if (g == 1) {
            // Offsets and saved codes are both brought down to normal gain, as no division by
            // k[13] follows. The codes are overwritten, so a second call without a new Solve would
            // scale them twice.
            oA = static_cast<int>(cal.iAllOffsetHg / k[13]);
            oB = static_cast<int>(cal.iBllOffsetHg / k[13]);
            s.a4 = static_cast<int16_t>(s.a4 / k[13]);
            s.b4 = static_cast<int16_t>(s.b4 / k[13]);
        } else {
            oA = cal.iAOffset;
            oB = cal.iBOffset;
        }
        const float da = static_cast<float>(s.a4 - oA), db = static_cast<float>(s.b4 - oB);
        t = RealTipCurrent(da, db, ctx);
        r = RealRingCurrent(da, db, ctx);
        vt = (s.sum + s.halfDiff) - k[11] * t - k[12] * r;
        vr = (s.sum - s.halfDiff) - k[12] * t - k[11] * r;
        if (out.rtr != FLT_MAX) {
            t -= s.leak;
            r += s.leak;
        }
    }
    // This is the voltage at which the lead would draw nothing: -4 V with 1 mA through 10 kilohms
    // gives -14 V, while -0.4 mA gives 0, meaning no foreign source.
    out.vTip = out.rtg != FLT_MAX ? vt - t * out.rtg : 0.0f;
    out.vRing = out.rrg != FLT_MAX ? vr - r * out.rrg : 0.0f;
    out.iTip = ForeignCurrent(t, vt, out.rtg);
    out.iRing = ForeignCurrent(r, vr, out.rrg);
}

QxtlStatusType LoopRead(ArnoTestContext *ctx, const TestEventArg *arg) {
    ThreeElementScratch &s = Scratch(ctx);
    const float *k = ctx->heap->k;
    const ArnoCalCoeffs &cal = *ctx->cal;
    const uint32_t batteries = testcore::ResultWord(arg->pResultData, 2);
    const int16_t low = Lo(batteries) < Hi(batteries) ? Lo(batteries) : Hi(batteries);
    s.vBat = static_cast<float>(low * 0.00302734375);
    s.vMid = static_cast<float>(k[0] + s.vBat * 0.5);
    // This puts the upper drive vMid + vD at -MinTestHr, and the lower one mirrors it about vMid.
    // A battery of -48 V, k[0] of 0 and MinTestHr of 4 give vMid -24, vD 20 and drives of -4 and
    // -44 V.
    s.vD = -MinTestHr(s.vBat) - s.vMid;
    s.args = ThreeElementArgs{};
    // The factor inverts the 45.9 / 32768 scale. The differential one is twice 32768 / 153 because
    // the leads stand 2 * vD apart; vD of 20 with unit gains and no offset gives codes of about
    // 14278 and 8567.
    s.args.commonMode = ConvertFloatToInt16(
        static_cast<float>((static_cast<double>(s.vD) / cal.vCMGain) * 713.8997821350763));
    s.args.differential = ConvertFloatToInt16(
        (static_cast<float>(s.vD * 428.33986928104576) - cal.vDiffOffset) / cal.vDiffGain);
    if (s.gainMode == 0) return Measure(ctx, 0, 800, kMeasured);
    return StartSenseGain(ctx, 0, OnTestBus(ctx) ? kHighGainSet : kReferenceDone);
}

// Result words 2 to 5 of a step's completion.
struct Words {
    uint32_t w[4];
};
Words WordsOf(const TestEventArg *arg) {
    Words out;
    for (unsigned n = 0; n < 4; ++n) out.w[n] = testcore::ResultWord(arg->pResultData, n + 2);
    return out;
}

}  // namespace

}  // namespace arno

using namespace arno;

extern "C" {

QxtlStatusType Qxtl3ElementResistanceInit(ArnoTestContext *ctx) {
    const auto *in = static_cast<const QxtlArno3ElementResistanceInputType *>(ctx->inputs);
    if (in->gainMode > 1 || in->frgnVi > 1) return QXTL_STATUS_ERROR_INVALID_ARG;
    if (!OnTestBus(ctx) && in->gainMode == 1 && in->frgnVi == 1)
        return QXTL_STATUS_ERROR_INVALID_ARG;
    ThreeElementScratch &s = Scratch(ctx);
    s.gainMode = in->gainMode;
    s.frgnVi = in->frgnVi;
    return QxTestLineWrapper(ctx, QX_TEST_ID_PREPARE, nullptr);
}

QxtlStatusType Qxtl3ElementResistanceHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    QxtlStatusType status = QXTL_STATUS_RUNNING;
    if (ctx->state == kConcluded) {
        switch (ScreenConclude(ctx, arg, &status)) {
            case Completion::kDone:
                return QXTL_STATUS_DONE;
            case Completion::kFailed:
                return status;
            case Completion::kUnexpected:
                return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
            default:
                return QXTL_STATUS_RUNNING;
        }
    }
    if (ScreenEvent(ctx, arg, kConcluded, &status)) return status;
    ThreeElementScratch &s = Scratch(ctx);
    switch (ctx->state) {
        case kPrepared:
            status = QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL);
            if (status != QXTL_STATUS_RUNNING) return status;
            return Go(ctx, kLoopRead, QxGetLoopCondWrapper(ctx));
        case kLoopRead:
            return LoopRead(ctx, arg);
        case kHighGainSet:
            status = TakeTestOut(ctx);
            if (status != QXTL_STATUS_RUNNING) return status;
            return Measure(ctx, 1, 240, kReferenceDone);
        case kReferenceDone:
            // Off the test bus this state follows the gain change directly, so there is no
            // reference in the event to store.
            if (OnTestBus(ctx)) {
                for (int n = 0; n < 3; ++n) s.reference[n] = WordsOf(arg).w[n];
                status = GiveTestOutBack(ctx);
                if (status != QXTL_STATUS_RUNNING) return status;
            }
            return Measure(ctx, 0, 800, kHighGainDone);
        case kHighGainDone:
            if (Solve(ctx, WordsOf(arg).w, 1, s.frgnVi) == 1 && s.frgnVi == 1)
                EstimateForeign(ctx, 1, nullptr);
            return StartSenseGain(ctx, 1, kMeasured);
        case kMeasured:
            // The gain mode is tested first because at high gain this event only ends the gain
            // change; that measurement was already solved in kHighGainDone.
            if (s.gainMode == 0 && Solve(ctx, WordsOf(arg).w, 0, s.frgnVi) == 1 && s.frgnVi == 1) {
                if (!OnTestBus(ctx)) {
                    EstimateForeign(ctx, 0, nullptr);
                    return StartConclude(ctx, kConcluded);
                }
                // Solve's extrapolated offset hides the foreign current, so the sense paths'
                // offset is measured separately, with the same common-mode drive.
                status = TakeTestOut(ctx);
                if (status != QXTL_STATUS_RUNNING) return status;
                struct {
                    uint8_t one, spare;
                    int16_t drive;
                    uint16_t integration, settling;
                } idc{1, 0, s.args.commonMode, 240, 400};
                static_assert(sizeof idc == 8, "the offset step's record is 8 bytes");
                return Go(ctx, kOffsetsDone, QxTestLineWrapper(ctx, QX_TEST_ID_IDC, &idc));
            }
            return StartConclude(ctx, kConcluded);
        case kOffsetsDone: {
            status = GiveTestOutBack(ctx);
            if (status != QXTL_STATUS_RUNNING) return status;
            const Words offsets = WordsOf(arg);
            EstimateForeign(ctx, 0, &offsets.w[0]);
            return StartConclude(ctx, kConcluded);
        }
        default:
            return QXTL_STATUS_ERROR_UNKNOWN;
    }
}

}  // extern "C"
