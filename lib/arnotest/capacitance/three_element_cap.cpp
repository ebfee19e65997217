// The three-element capacitance test: the line's resistances taken from
// the caller or measured first by the three-element resistance test run
// nested, then the leads driven at 55 Hz, in common mode and between the
// leads, with the drive cut to a quarter once where the currents are too
// large; the capacitances solved from the current amplitudes, measured
// again at high current gain where the capacitive currents are too small.
// In fuse mode the same measurement decides whether the fuses are open.
// Single precision unless an expression is marked double.
#include "three_element_cap.h"

#include <cfloat>
#include <cmath>

#include "conclude_status.h"
#include "step_moves.h"

namespace arno {

namespace {

// The states name the step being waited for. kMeasured follows itself when the drive is cut. After
// kHighGainSet a generic line goes to kReferenceDone; other lines go to kHighGainDone and, in fuse
// mode, on to kReferenceDone.
enum State : uint32_t {
    kPrepared = 0,
    kLoopRead = 1,
    kMeasured = 3,
    kHighGainSet = 4,
    kHighGainDone = 5,
    kReferenceDone = 7,
    kGainRestored = 8,
    kConcluded = 9
};

using Results = QxtlArno3ElementCapacitanceResultsType;

// 2 pi 55 as the single-precision constant; 2 pi 60 for the AC voltages.
constexpr float kOmega = 345.5752f;
constexpr double kOmega60 = 376.99111843077515;
constexpr double kSqrt2 = 1.4142135623730951;
// The device's readings at the drive's frequency and of the foreign
// currents, corrected for its filter.
constexpr double kDriveFilter = 1.0010928215285841;
constexpr float kDriveFilterF = 0x1.00479ep+0f;    // bits 0x3F8023CF
constexpr float kForeignFilterF = 0x1.003292p+0f;  // bits 0x3F801949

constexpr uint16_t kLineIntegration = 1600;
constexpr uint16_t kReferenceIntegration = 291;

// FLT_MAX stands for an infinite resistance and is compared exactly, so it must be tested before a
// resistance enters arithmetic.
bool IsOpen(float r) { return r == FLT_MAX; }
bool IsCapNa(float c) { return c == QXTL_CAP_NA; }

int16_t Lo(uint32_t w) { return static_cast<int16_t>(w & 0xFFFFu); }
int16_t Hi(uint32_t w) { return static_cast<int16_t>(w >> 16); }

Results &Out(ArnoTestContext *ctx) { return TestResults<Results>(ctx->results); }
// The same results area as Out, seen as a verdict. fuseMode decides which view is written, and
// writing one overwrites the other.
FuseVerdict &Verdict(ArnoTestContext *ctx) { return TestResults<FuseVerdict>(ctx->results); }

void SetVerdict(ArnoTestContext *ctx, uint8_t tip, uint8_t ring, uint8_t failed) {
    Verdict(ctx) = FuseVerdict{tip, ring, failed};
}

// No capacitance could be found (in fuse mode: the test failed).
void CapNotAvailable(ArnoTestContext *ctx) {
    if (CapScratchOf(ctx).fuseMode != 0) {
        SetVerdict(ctx, 0, 0, 1);
        return;
    }
    Results &r = Out(ctx);
    r = Results{};
    r.ctg = r.crg = r.ctr = QXTL_CAP_NA;
}

QxtlStatusType StartCapMeasurement(ArnoTestContext *ctx, uint16_t integration = kLineIntegration) {
    CapScratch &s = CapScratchOf(ctx);
    const ArnoCalCoeffs &cal = *ctx->cal;
    const float *k = ctx->heap->k;
    CapArgs &a = s.args;
    a = CapArgs{};
    // Voltages become codes and are divided by the path gains, so that the line sees the wanted
    // drive. With gains of 1, a vCm of 20 V gives about 14278 and a vDiff of 40 V about 8567.
    a.commonMode = ConvertFloatToInt16(
        static_cast<float>((static_cast<double>(s.vCm) * 713.8997821350763) / cal.vCMGain));
    a.differential = ConvertFloatToInt16(
        static_cast<float>(static_cast<double>(s.vDiff) * 214.16993464052288) / cal.vDiffGain);
    a.frequency = 55;
    if (cal.calibrated == 1) {
        // The gain is sent as its excess over 1 in 1/32768 steps, so 1.25 becomes 8192. Without a
        // calibration the ratio of the default constants takes its place.
        a.metallicGain = ConvertFloatToInt16((GetGimtNonLin(&cal) - 1.0f) * 32768.0f);
        a.longitudinalGain = ConvertFloatToInt16((GetGilgNonLin(&cal) - 1.0f) * 32768.0f);
    } else {
        a.metallicGain = ConvertFloatToInt16(
            static_cast<float>((static_cast<double>(k[6]) / k[8] - 1.0) * 32768.0));
        a.longitudinalGain = ConvertFloatToInt16(
            static_cast<float>((static_cast<double>(k[7]) / k[8] - 1.0) * 32768.0));
    }
    a.integration = integration;
    a.settling = 480;
    return QxTestLineWrapper(ctx, QX_TEST_ID_3ELE_CAP, &a);
}

// The capacitance behind a resistance R of an impedance magnitude Z.
float CapFromRandZ(float r, float z, float w) {
    // Uses 1/Z^2 = 1/R^2 + (w C)^2. With R = 10000, Z = 6000 and w = 345.5752 the root is
    // 1.333e-4, which gives about 386 nF. A Z above R leaves no room for a capacitance and gives
    // 0.
    if (z == FLT_MAX) return 0.0f;
    if (IsOpen(r)) return z == 0.0f ? QXTL_CAP_NA : static_cast<float>(1.0 / (double(z) * w));
    if (z > r) return 0.0f;
    const double z2 = double(z) * z, r2 = double(r) * r;
    if (z2 == 0.0 || r2 == 0.0) return QXTL_CAP_NA;
    return static_cast<float>(std::sqrt(1.0 / z2 - 1.0 / r2) / w);
}

// The magnitude of R in parallel with C.
float ImpedanceOfRC(float r, float c, float w) {
    // The inverse of CapFromRandZ: 10000 ohm and 386 nF give x of about 1.333 and so 6000 ohm. A
    // short or an unavailable capacitance gives 0, and no path at all gives FLT_MAX.
    if (r == 0.0f || r == QXTL_HARD_FAULT || IsCapNa(c)) return 0.0f;
    if (IsOpen(r)) return c == 0.0f ? FLT_MAX : static_cast<float>(1.0 / (double(w) * c));
    const double x = double(w) * r * c;
    return static_cast<float>(r / std::sqrt(1.0 + x * x));
}

// The capacitance reads poorly where the resistance carries much more of
// the lead's current.
void CheckCapAccuracy(float r, float c, float w, Results &out) {
    if (out.degradedAccuracy != 0 || r == 0.0f || IsOpen(r) || IsCapNa(c) || c == 0.0f) return;
    // Flags a reactance above 1.414 times the resistance: beside 10000 ohm, a capacitance below
    // about 205 nF. The flag is set and not cleared here, so one poor pair marks the whole result.
    if (1.0 / (double(c) * w) > double(r) * kSqrt2) out.degradedAccuracy = 1;
}

// Noise can make the foreign part larger than the total; a negative square then counts as no
// current instead of giving a NaN.
float RootOrZero(float square) { return square > 0.0f ? std::sqrt(square) : 0.0f; }

// The AC voltage a foreign current makes across a lead's impedance at
// 60 Hz.
float AcVoltage(float current, float r, float c) {
    if (!(c > 0.0f) || IsCapNa(c)) return 0.0f;
    double v;
    if (IsOpen(r)) {
        v = current / (double(c) * kOmega60);
    } else {
        const double x = kOmega60 * r * c;
        // Current times the magnitude of R in parallel with C. For an open lead with 1 uF, 1 mA
        // makes about 2.65 V.
        v = current * double(r) / std::sqrt(1.0 + x * x);
    }
    return static_cast<float>(v) * kForeignFilterF;
}

// Fuse mode's verdict from the three capacitances of the high-gain pass.
void FuseVerdictOf(ArnoTestContext *ctx, float ctg, float crg, float ctr) {
    SetVerdict(ctx, 0, 0, 0);
    if (IsCapNa(ctg) || IsCapNa(crg) || IsCapNa(ctr)) {
        Verdict(ctx).testFailed = 1;
        return;
    }
    // A lead cut off by its fuse shows less capacitance than this limit, which depends on the line
    // type: 3 nF, 100 pF or 60 pF.
    const float c0 = ctx->termType == QX_TERM_FXS_GENERIC ? 3e-09f
                     : ctx->termType == QX_TERM_FXS_TO_TL ? 1e-10f
                                                          : 6e-11f;
    // -1 below the threshold, 1 above, 0 equal to it.
    const auto side = [c0](float c) { return c < c0 ? -1 : c > c0 ? 1 : 0; };
    const int t = side(ctg), x = side(ctr), r = side(crg);
    uint8_t tip = 0, ring = 0;
    // Small pair capacitance: a lead below the limit has an open fuse, and both may be. Large pair
    // capacitance: a lead is blamed when it alone is below. With the limit at 60 pF, 20 pF on the
    // tip, 500 pF on the ring and 10 pF between them report the tip. A value equal to the limit
    // reports nothing.
    if (x == -1 && ((t == -1 && r == 1) || (t == -1 && r == -1))) tip = 1;
    if (x == -1 && ((t == 1 && r == -1) || (t == -1 && r == -1))) ring = 1;
    if (x == 1 && t == -1 && r == 1) tip = 1;
    if (x == 1 && t == 1 && r == -1) ring = 1;
    Verdict(ctx).tipFuseOpen = tip;
    Verdict(ctx).ringFuseOpen = ring;
}

// Solves the capacitances from words 2 to 4 of a measurement (pass 0 the
// normal gain, 1 the high gain); 0 when the currents are too small and the
// line is to be measured again at high gain, 1 done.
uint8_t SolveThreeElementCap(ArnoTestContext *ctx, const uint32_t *words, int pass) {
    CapScratch &s = CapScratchOf(ctx);
    const ArnoCalCoeffs &cal = *ctx->cal;
    const float *k = ctx->heap->k;
    const bool fuse = s.fuseMode != 0;
    const bool viaReference = fuse && ctx->termType != QX_TERM_FXS_GENERIC;
    // Fuse mode treats the line as purely capacitive and does not look at the resistances in the
    // scratch.
    const float rtg = fuse ? FLT_MAX : s.rtg, rrg = fuse ? FLT_MAX : s.rrg,
                rtr = fuse ? FLT_MAX : s.rtr;

    const auto codesOf = [](const uint32_t *w, float m[6]) {
        // The order used below: 0 is the tip's current under differential drive, 1 and 2 the tip's
        // and ring's under common mode, 3 and 4 their foreign currents, and 5 the voltage between
        // the leads.
        for (int n = 0; n < 3; ++n) {
            m[2 * n] = Lo(w[n]);
            m[2 * n + 1] = Hi(w[n]);
        }
    };
    float m[6];
    codesOf(words, m);
    bool reused = false;
    if (pass == 1) {
        float line[6];
        codesOf(viaReference ? s.line : words, line);
        float x = line[0] * line[0] > line[3] * line[3]
                      ? std::sqrt(line[0] * line[0] - line[3] * line[3])
                      : 0.0f;
        // Takes off the part of the differential current that flows to ground. The differential
        // drive moves a lead by vDiff / 2 where common mode moves it by vCm, hence the ratio: 10 V
        // against 20 V gives 0.25.
        if (line[1] * line[1] > line[3] * line[3])
            x = static_cast<float>(x - (double(s.vDiff) / (2.0 * s.vCm)) *
                                           std::sqrt(line[1] * line[1] - line[3] * line[3]));
        if (x <= k[2] && line[1] + line[2] <= k[2] && line[3] + line[4] <= k[2]) {
            if (viaReference) {
                // The reference was measured with the line away, so the difference is what the
                // line itself adds. The voltage between the leads is taken from the line's own
                // measurement.
                for (int n = 0; n < 5; ++n) m[n] = line[n] - m[n];
                m[5] = line[5];
            }
            if (m[3] < 0.0f) m[3] = 0.0f;
            if (m[4] < 0.0f) m[4] = 0.0f;
            // Brings the high-gain codes back to normal-gain size, so one scale serves both
            // passes. m[5] is a voltage and stays as it is.
            for (int n = 0; n < 5; ++n) m[n] /= k[13];
        } else {
            // Beyond the high gain's range: the normal-gain pass stands.
            codesOf(s.firstPass, m);
            reused = true;
            pass = 0;
        }
    }

    const float scale = k[8] * 3.0517578125e-05f;
    const float i0 = m[0] * scale / cal.K1, i1 = m[1] * scale / cal.K1, i3 = m[3] * scale / cal.K1;
    const float i2 = m[2] * scale / cal.K4, i4 = m[4] * scale / cal.K4;

    if (fuse && !reused) {
        // A foreign current in both leads proves that both are connected, so the fuses are
        // reported intact without solving for capacitances.
        if (pass == 1 && i3 > 2.5e-05f && i4 > 2.5e-05f) {
            SetVerdict(ctx, 0, 0, 0);
            return 1;
        }
        if (pass == 0) {
            if (i3 > 0.0005f && i4 > 0.0005f) {
                SetVerdict(ctx, 0, 0, 0);
                return 1;
            }
            // Foreign current in one lead with hardly any in the other: at i3 = 2 mA, an i4 below
            // 0.05 mA reports the ring's fuse open.
            if (i3 > 0.001f && i4 < 0.025f * i3) {
                SetVerdict(ctx, 0, 1, 0);
                return 1;
            }
            if (i4 > 0.001f && i3 < 0.025f * i4) {
                SetVerdict(ctx, 1, 0, 0);
                return 1;
            }
        }
    }

    const float u = static_cast<float>(m[5] * 0.004674292043880413) * cal.vABGain;
    const auto reactive = [](float total, float foreign) {
        // Drive and foreign currents have different frequencies, so their squares add: 5 mA in
        // total with 3 mA foreign leaves 4 mA, before the filter's correction.
        return static_cast<float>(RootOrZero(total * total - foreign * foreign) * kDriveFilter);
    };
    const float qt = reactive(i1, i3), qr = reactive(i2, i4), qx = reactive(i0, i3);

    if (pass == 0 && !reused) {
        // Kept for a high-gain pass beyond its range.
        for (int n = 0; n < 3; ++n) s.firstPass[n] = words[n];
        // The words are kept before this return because a high-gain pass beyond its range falls
        // back on them. One current of 2 mA or more is enough to go on at normal gain.
        if (qt < 0.002f && qr < 0.002f && qx < 0.002f) return 0;
    }

    const auto magnitude = [&s](float q) {
        // vCm is a peak value and q an rms one, hence the root of two: 20 V and 2 mA give about
        // 7071 ohm.
        return q == 0.0f ? FLT_MAX : static_cast<float>(s.vCm / (double(q) * kSqrt2));
    };
    const float zt = magnitude(qt), zr = magnitude(qr);
    float ctg0 = CapFromRandZ(rtg, zt, kOmega);
    float crg0 = CapFromRandZ(rrg, zr, kOmega);

    float ctr0;
    if (IsOpen(rtg) && IsOpen(rtr)) {
        float zx;
        if (zt != FLT_MAX) {
            // With no resistance in the path the currents are in phase and subtract directly. The
            // tip sees half the differential voltage to ground, so u / (2 * zt) is its ground
            // share.
            const float q = static_cast<float>(qx - u / (2.0 * zt));
            zx = q > 0.0f ? u / q : FLT_MAX;
        } else {
            zx = qx == 0.0f ? FLT_MAX : u / qx;
        }
        ctr0 = zx == FLT_MAX ? 0.0f : static_cast<float>(1.0 / (double(zx) * kOmega));
    } else if (u == 0.0f || rtg == 0.0f || rtr == 0.0f) {
        ctr0 = QXTL_CAP_NA;
    } else {
        const float ratio = qx / u;
        const float y = ratio * ratio;
        // Conductance seen by the differential current, with the tip's path to ground counted
        // half: 100 kohm to ground and 50 kohm between the leads give 5 + 20 = 25 uS. What is left
        // of the admittance holds ctr0 plus half of ctg0.
        float g = 0.0f;
        if (!IsOpen(rtg)) g += 0.5f / rtg;
        if (!IsOpen(rtr)) g += 1.0f / rtr;
        const float rest = y - g * g;
        ctr0 = static_cast<float>((rest > 0.0f ? std::sqrt(double(rest)) / kOmega : 0.0) -
                                  double(ctg0) * 0.5);
    }

    if (fuse && pass == 1) {
        ctg0 -= cal.cTEmi;
        crg0 -= cal.cREmi;
    }
    if (ctg0 < 0.0f) ctg0 = 0.0f;
    if (crg0 < 0.0f) crg0 = 0.0f;
    if (ctr0 < 0.0f) ctr0 = 0.0f;

    if (fuse && pass == 1) {
        FuseVerdictOf(ctx, ctg0, crg0, ctr0);
        return 1;
    }
    Results &out = Out(ctx);
    if (IsCapNa(ctg0) || IsCapNa(crg0) || IsCapNa(ctr0)) {
        if (fuse) {
            SetVerdict(ctx, 0, 0, 1);
        } else {
            // The impedances of what is not available are not known: 0,
            // never what the area held before.
            out = Results{};
            out.ctg = ctg0;
            out.crg = crg0;
            out.ctr = ctr0;
        }
        return 1;
    }

    // The drive each lead sees through its source resistance k11, and the
    // solution corrected for it and for the differential drive's drift.
    const double delta = static_cast<float>(-(cal.vDiffDrift * 153 * 3.0517578125e-05) /
                                            (2.0 * cal.vTestCal * kSqrt2));
    // The source resistance k[11] forms a divider with the lead's R and C. With 100 ohm, 10000 ohm
    // and no capacitance the lead sees 0.990 of vCm.
    const auto leadDrive = [&](float r, float c) {
        const double x = double(k[11]) * c * kOmega;
        if (IsOpen(r)) return static_cast<float>(s.vCm / std::sqrt(x * x + 1.0));
        const double sum = double(k[11]) + r, cx = x * r;
        return static_cast<float>(s.vCm * double(r) / std::sqrt(sum * sum + cx * cx));
    };
    const auto capOf = [](float y, float g) {
        const double rest = double(y) * y - double(g) * g;
        return rest > 0.0 ? static_cast<float>(std::sqrt(rest) / kOmega) : 0.0f;
    };
    const float vt = leadDrive(rtg, ctg0), vr = leadDrive(rrg, crg0);

    const float dt = static_cast<float>(delta / (delta * 0.5 + 1.0));
    const float yt = static_cast<float>(qt * kSqrt2 / vt);
    float g = 0.0f;
    if (!IsOpen(rtg)) g += 1.0f / rtg;
    if (!IsOpen(rtr)) g += dt / rtr;
    const float ct1 = capOf(yt, g);
    // The drift makes common mode move the leads slightly apart, so the path between them adds to
    // the tip's current. Its conductance went into g and its capacitance is taken off here.
    const float ctg2 = ct1 - dt * ctr0;

    const float dr = static_cast<float>(delta / (1.0 - delta * 0.5));
    const float yr = static_cast<float>(qr * kSqrt2 / vr);
    g = 0.0f;
    if (!IsOpen(rrg)) g += 1.0f / rrg;
    if (!IsOpen(rtr)) g -= dr / rtr;
    const float cr1 = capOf(yr, g);
    // cr1 is a magnitude, so the ring's capacitance may lie on either side of dr * ctr0. The lower
    // solution is taken while it is positive, otherwise the upper one. Without drift dr is 0 and
    // crg2 is simply cr1.
    const float crg2 = delta * ctr0 > (1.0 - delta * 0.5) * cr1 ? dr * ctr0 - cr1 : dr * ctr0 + cr1;
    // ctr0 was found by taking off half of ctg0, so a corrected ctg2 shifts it by half of the
    // change.
    const float ctr2 = static_cast<float>(ctr0 + (double(ctg0) - ctg2) * 0.5);

    float ctg = ctg2 - cal.cTEmi, crg = crg2 - cal.cREmi;
    if (ctg < 0.0f) ctg = 0.0f;
    if (crg < 0.0f) crg = 0.0f;
    float ctr = rtr < 2000.0f ? QXTL_CAP_NA : ctr2 < 0.0f ? 0.0f : ctr2;

    if (!fuse) {
        out.ctg = ctg;
        out.crg = crg;
        out.ctr = ctr;
        out.ztg = ImpedanceOfRC(rtg, ctg, kOmega);
        out.zrg = ImpedanceOfRC(rrg, crg, kOmega);
        out.ztr = ImpedanceOfRC(rtr, ctr, kOmega);
        // Cleared before the three checks, as each of them returns at once when the flag is
        // already set.
        out.degradedAccuracy = 0;
        out.spare[0] = out.spare[1] = out.spare[2] = 0;
        CheckCapAccuracy(rtr, ctr, kOmega, out);
        CheckCapAccuracy(rtg, ctg, kOmega, out);
        CheckCapAccuracy(rrg, crg, kOmega, out);
        out.vtgAc = AcVoltage(i3, rtg, ctg);
        out.vrgAc = AcVoltage(i4, rrg, crg);
        return 1;
    }

    // Fuse mode at normal gain.
    SetVerdict(ctx, 0, 0, 0);
    if (IsCapNa(ctg) || IsCapNa(crg) || IsCapNa(ctr)) {
        Verdict(ctx).testFailed = 1;
        return 1;
    }
    if (ctg > 5e-08f && crg > 5e-08f) return 1;
    // Needs one large lead to compare with: at 300 nF on the tip, less than 7.5 nF on the ring
    // reports the ring's fuse open.
    if (ctg > 2e-07f && crg < 0.025f * ctg) {
        Verdict(ctx).ringFuseOpen = 1;
        return 1;
    }
    if (crg > 2e-07f && ctg < 0.025f * crg) {
        Verdict(ctx).tipFuseOpen = 1;
        return 1;
    }
    // Too little to decide on, so the line is measured again at high gain. If that pass has
    // already fallen back on these words, the test ends with neither fuse reported open.
    if (i3 < 0.001f && i4 < 0.001f && crg < 2e-07f && ctg < 2e-07f) return reused ? 1 : 0;
    Verdict(ctx).testFailed = 1;
    return 1;
}

// Result words 2 to 4 of a step's completion.
struct Words {
    uint32_t w[3];
};
Words WordsOf(const TestEventArg *arg) {
    Words out;
    for (unsigned n = 0; n < 3; ++n) out.w[n] = testcore::ResultWord(arg->pResultData, n + 2);
    return out;
}

QxtlStatusType Prepared(ArnoTestContext *ctx) {
    CapScratch &s = CapScratchOf(ctx);
    s.cmReduced = s.diffReduced = 0;
    if (s.rtr == QXTL_HARD_FAULT) {
        // Tip and ring shorted together: each lead has twice the pair's
        // resistance to ground.
        s.rtg = s.rrg = IsOpen(s.rGnd) ? FLT_MAX : 2.0f * s.rGnd;
    } else if (s.rtg == QXTL_HARD_FAULT || s.rrg == QXTL_HARD_FAULT || s.rtg < 2000.0f ||
               s.rrg < 2000.0f) {
        // A low resistance to ground would hide the capacitance, so no drive is applied and the
        // test concludes at once. Shorted leads with a path to ground do not come this way.
        CapNotAvailable(ctx);
        ctx->heap->nested = 0;
        return StartConclude(ctx, kConcluded);
    }
    const QxtlStatusType status = QxSetRelayStateWrapper(ctx, QX_RELAY_NORMAL);
    if (status != QXTL_STATUS_RUNNING) return status;
    return Go(ctx, kLoopRead, QxGetLoopCondWrapper(ctx));
}

QxtlStatusType LoopRead(ArnoTestContext *ctx, const TestEventArg *arg) {
    CapScratch &s = CapScratchOf(ctx);
    const uint32_t batteries = testcore::ResultWord(arg->pResultData, 2);
    const int16_t low = Lo(batteries) < Hi(batteries) ? Lo(batteries) : Hi(batteries);
    s.vBat = static_cast<float>(low * 0.00302734375);
    s.vMid = static_cast<float>(ctx->heap->k[0] + s.vBat * 0.5);
    s.vCm = -MinTestHr(s.vBat) - s.vMid;
    // The leads move at most vCm in opposite directions, which limits the differential drive: a
    // vDiffMax of 60 V with a vCm of 22 V is cut to 44 V.
    s.vDiff = s.vDiffMax < 2.0f * s.vCm ? s.vDiffMax : 2.0f * s.vCm;
    return Go(ctx, kMeasured, StartCapMeasurement(ctx));
}

QxtlStatusType Measured(ArnoTestContext *ctx, const TestEventArg *arg) {
    CapScratch &s = CapScratchOf(ctx);
    const ArnoCalCoeffs &cal = *ctx->cal;
    const Words words = WordsOf(arg);
    const float m0 = Lo(words.w[0]), m1 = Hi(words.w[0]), m2 = Lo(words.w[1]), m3 = Hi(words.w[1]),
                m4 = Lo(words.w[2]);
    // Codes per ampere of peak current, since the readings are rms. The limits are 56 mA for the
    // two leads together and 75 mA for the differential current.
    const float t = static_cast<float>(32768.0 / (ctx->heap->k[8] * kSqrt2));
    const float t56 = static_cast<float>(t * 0.056), t75 = static_cast<float>(t * 0.075);
    const float inv1 = 1.0f / cal.K1, inv4 = 1.0f / cal.K4;
    // A smaller drive does not lower a foreign current, so too much of it ends the test without a
    // second try. The two drives below are each cut once, possibly in the same pass.
    bool saturated = (m3 * inv1 + m4 * inv4) * kForeignFilterF > t56;
    bool reduced = false;
    if (!saturated && (m1 * inv1 + m2 * inv4) * kDriveFilterF > t56) {
        if (s.cmReduced != 0) {
            saturated = true;
        } else {
            s.vCm *= 0.25f;
            s.cmReduced = 1;
            reduced = true;
        }
    }
    if (!saturated && m0 * kDriveFilterF / cal.K1 > t75) {
        if (s.diffReduced != 0) {
            saturated = true;
        } else {
            s.vDiff *= 0.25f;
            s.diffReduced = 1;
            reduced = true;
        }
    }
    if (saturated) {
        CapNotAvailable(ctx);
        return StartConclude(ctx, kConcluded);
    }
    if (reduced) return Go(ctx, kMeasured, StartCapMeasurement(ctx));
    if (SolveThreeElementCap(ctx, words.w, 0) == 1) return StartConclude(ctx, kConcluded);
    if (s.rtg == 50000.0f || s.rrg == 50000.0f) {
        CapNotAvailable(ctx);
        return StartConclude(ctx, kConcluded);
    }
    return StartSenseGain(ctx, 0, kHighGainSet);
}

QxtlStatusType HighGainDone(ArnoTestContext *ctx, const TestEventArg *arg) {
    CapScratch &s = CapScratchOf(ctx);
    const Words words = WordsOf(arg);
    if (s.fuseMode == 0) {
        // Pass 1 returns 1 on each of its paths, even when it falls back on the first pass, so the
        // result needs no look.
        SolveThreeElementCap(ctx, words.w, 1);
        return StartSenseGain(ctx, 1, kGainRestored);
    }
    // The next completion brings the reference measurement, and the solver needs both sets, so the
    // line's words are kept before the line is switched away.
    for (int n = 0; n < 3; ++n) s.line[n] = words.w[n];
    const QxtlStatusType status = TakeTestOut(ctx);
    if (status != QXTL_STATUS_RUNNING) return status;
    return Go(ctx, kReferenceDone, StartCapMeasurement(ctx, kReferenceIntegration));
}

QxtlStatusType ReferenceDone(ArnoTestContext *ctx, const TestEventArg *arg) {
    SolveThreeElementCap(ctx, WordsOf(arg).w, 1);
    if (ctx->termType != QX_TERM_FXS_GENERIC) {
        const QxtlStatusType status = GiveTestOutBack(ctx);
        if (status != QXTL_STATUS_RUNNING) return status;
    }
    return StartSenseGain(ctx, 1, kGainRestored);
}

}  // namespace

}  // namespace arno

using namespace arno;

extern "C" {

QxtlStatusType Qxtl3ElementCapacitanceInit(ArnoTestContext *ctx) {
    const auto *in = static_cast<const QxtlArno3ElementCapacitanceInputType *>(ctx->inputs);
    // Written as a negated comparison so that a NaN is refused along with zero and negative
    // limits.
    if (!(in->vDiffMax > 0.0f)) return QXTL_STATUS_ERROR_INVALID_ARG;
    CapScratch &s = CapScratchOf(ctx);
    s.vDiffMax = in->vDiffMax;
    const ArnoTestResults *given = in->resistances;
    // Results of another test have a different layout in the same bytes, so the identifier is
    // checked before the cast. Without a match the resistances are measured first.
    if (given != nullptr && given->testId == QXTL_ARNO_TID_3ELE_RES) {
        const auto &r =
            *reinterpret_cast<const QxtlArno3ElementResistanceResultsType *>(given->area.bytes);
        s.rtg = r.rtg;
        s.rrg = r.rrg;
        s.rtr = r.rtr;
        s.rGnd = r.rGnd;
        s.phase = kCapResistancesGiven;
    } else {
        s.phase = kCapMeasureResistances;
        // The nested test is entered through its handler and not its init, so the fields it needs
        // are set here.
        ThreeElementScratch &res = TestScratch<ThreeElementScratch>(ctx->heap);
        res.gainMode = 0;
        res.frgnVi = 0;
        ctx->heap->nested = 1;
    }
    s.fuseMode = 0;
    ctx->state = kPrepared;
    return QxTestLineWrapper(ctx, QX_TEST_ID_PREPARE, nullptr);
}

QxtlStatusType Qxtl3ElementCapacitanceHandler(ArnoTestContext *ctx, TestEventArg *arg) {
    CapScratch &s = CapScratchOf(ctx);
    if (s.phase == kCapMeasureResistances) {
        // Until the resistance test reports that it is done, events go to it and its state runs in
        // ctx->state. Its errors go straight back to the caller.
        const QxtlStatusType status = Qxtl3ElementResistanceHandler(ctx, arg);
        if (status != QXTL_ARNO_NESTED_TEST_DONE) return status;
        const auto &r = TestResults<QxtlArno3ElementResistanceResultsType>(ctx->results);
        // Copied out now, because the capacitance results or a verdict will be written over the
        // same results area.
        s.rtg = r.rtg;
        s.rrg = r.rrg;
        s.rtr = r.rtr;
        s.rGnd = r.rGnd;
        s.phase = kCapResistancesMeasured;
        ctx->heap->nested = 0;
        ctx->state = kPrepared;
        // The same event, the resistance test's last completion, starts
        // the capacitance measurement.
    }
    if (ctx->state == kConcluded) return ConcludeCompletionStatus(ctx, arg);
    QxtlStatusType status = QXTL_STATUS_RUNNING;
    if (ScreenEvent(ctx, arg, kConcluded, &status)) return status;
    switch (ctx->state) {
        case kPrepared:
            return Prepared(ctx);
        case kLoopRead:
            return LoopRead(ctx, arg);
        case kMeasured:
            return Measured(ctx, arg);
        case kHighGainSet:
            return Go(ctx, ctx->termType == QX_TERM_FXS_GENERIC ? kReferenceDone : kHighGainDone,
                      StartCapMeasurement(ctx));
        case kHighGainDone:
            return HighGainDone(ctx, arg);
        case kReferenceDone:
            return ReferenceDone(ctx, arg);
        case kGainRestored:
            return StartConclude(ctx, kConcluded);
        default:
            return QXTL_STATUS_ERROR_UNKNOWN;
    }
}

}  // extern "C"
