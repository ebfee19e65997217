// Test 4, the general resistance measurement, and the resistance engine
// that other tests run nested. It drives both leads with the general test
// step at two common-mode points, a forward and optionally a reversed
// differential point, then a closing step; removes the zero-volt current
// offset, the drop over the feed and series resistances and the board's own
// leakage paths, and solves the tip-ground, ring-ground and tip-ring
// resistances (and ring-tip with reversed polarity).
#include <cfloat>

#include "gen_resistance_scratch.h"
#include "linetest/brix_blocks.h"
#include "resistance_rules.h"
#include "test_frame.h"

using namespace brix;

namespace {

using Scratch = QxtlGenResistanceScratchType;
using Results = QxtlGenResistanceResultsType;

// A measuring state sets the state after it and then sends its step, so the completion arrives in
// the matching keep state. The numeric order matters: the thermal fault branch of the handler
// compares the state with kSaturation to tell whether the line is still being measured. States
// without a case of their own in the handler go to the frame.
enum : uint16_t {
    kEvMasks = 0,
    kReadBatt = 1,
    kDriveVoltages = 2,
    kBatteries = 3,
    kCommonMode1 = 4,
    kKeepCommonMode1 = 5,
    kCommonMode2 = 6,
    kKeepCommonMode2 = 7,
    kForward = 8,
    kKeepForward = 9,
    kReversed = 10,
    kKeepReversed = 11,
    kClosing = 12,
    kSaturation = 13,
    kBeforeSolution = 14,
    kSolution = 37,
    kRelease = 38,
    kErrorEnding = 39,
    kErrorConclude = 40,
    kErrorConcludeAgain = 41,
    kErrorPrepared = 43,
    kConclude = 45,
    kNestedDone = 46,
    kDone = 47,
};

// Device test statuses 0..26 after which the measurement goes on.
constexpr uint32_t kAcceptedStatuses = 0x0661800Bu;
// Device steps during which a thermal fault ends the measurement at once.
constexpr uint32_t kThermalStepMask = 0x28000A00u;

Scratch &ScratchOf(BrixTestContext *ctx) { return TestScratch<Scratch>(ctx->pHeap); }

constexpr TestFrame kFrame = [] {
    TestFrame f =
        FrameOf(QXTL_TID_GEN_RES, CopiesResults<Scratch, &Scratch::image>, kDone, kNestedDone);
    f.states.ErrorEnding(kErrorEnding, kErrorConclude, kErrorConcludeAgain, kErrorPrepared);
    // The relays it drives go back and the line is disconnected before the
    // conclude.
    f.releasesResources = true;
    f.lineBeforeConclude = LineOnError::kDisconnected;
    // The measurement puts the event mask back itself before it reports a
    // conclude refused twice.
    f.restoresMaskOnRefusal = true;
    // Nested, it ends as done after re-preparing the device, so that its
    // parent reads thermalFaultDetected and the values so far; a refused
    // status is not passed on. A device that refuses that prepare cannot
    // serve the parent, whose test then ends with the device's status.
    f.nestedAfterError = NestedAfterError::kPreparesAgainAsDone;
    f.acceptedStatuses = kAcceptedStatuses;
    // At top level a thermal fault ends the run as done, with the values so
    // far and thermalFaultDetected.
    f.afterThermalFault = AfterThermalFault::kReportsResults;
    return f;
}();

// The whole record is zeroed first, which clears the flags, and the floats are marked afterwards.
// A value the run never reaches then reads as not measured instead of as 0 ohm.
void MarkNotMeasured(Results &r) {
    std::memset(&r, 0, sizeof r);
    for (float *f : {&r.rtg, &r.rrg, &r.rtr, &r.rrt, &r.rGnd, &r.vTip, &r.vRing, &r.iTip, &r.iRing,
                     &r.iDiff, &r.iFwd, &r.iRev, &r.vTcm, &r.vRcm, &r.vTRfwd, &r.vTRrev})
        *f = kNotMeasured;
}

// True when manual drive voltages leave the battery window.
bool GenResVoltageOutOfRange(const Scratch &s, float hr, float u, float low, float high) {
    // Magnitudes are taken, so a negative vCm or vDiff needs the same room as a positive one. With
    // a window of -60 to 0 V, hr 4, u 1 and vMid -30, a vCm of 20 passes (-56 and -6), while 25
    // fails at the lower end (-61).
    const float cm = std::fabs(s.vCm), halfDiff = std::fabs(s.vDiff / 2.0f);
    return static_cast<double>(s.vMid - cm - hr) - 2.0 * u < low || s.vMid + cm + hr > high ||
           static_cast<double>(s.vMid - halfDiff - hr) - 2.0 * u < low ||
           s.vMid + halfDiff + hr > high;
}

// Drive voltages from the battery registers; false when manual voltages do
// not fit the battery window.
bool DriveVoltages(BrixTestContext *ctx, Scratch &s) {
    const BrixTestHeap *heap = ctx->pHeap;
    const int16_t w1 = static_cast<int16_t>(heap->regSnapshot[1]);
    const int16_t w2 = static_cast<int16_t>(heap->regSnapshot[2]);
    const int16_t w3 = static_cast<int16_t>(heap->regSnapshot[3]);
    const int16_t w6 = static_cast<int16_t>(heap->regSnapshot[6]);
    const int16_t w10 = static_cast<int16_t>(heap->regSnapshot[10]);
    const float scale = heap->vScaleBat;
    const float vb1 = BatteryVolts(w1, scale);
    const float vb1adj = BatteryVolts(w1 + w10, scale);
    const float vb2 = BatteryVolts(w2, scale);
    const float vb3 = BatteryVolts(w3, scale);
    // The divisor is twice the 32768 of the drive scale, so vdc is half the voltage that w6 would
    // give as a drive code. The 0.5 * x in the automatic mid voltage takes the same half.
    const float vdc = static_cast<float>(w6 * 150.0 / 65536.0);
    const int16_t highSum = static_cast<int16_t>(w1 + w10);

    float hr, u, low, high, v3 = 0.0f;
    int32_t x, codeSum;
    // The battery mode sets the headroom hr, the window from low to high, and the extra allowance
    // u at the lower end. With the low and the high battery the upper end is ground; with boost it
    // is the positive battery vb3, and u and x drop out.
    switch (s.battMode) {
        case QXTL_BATT_LOW:
            hr = MinTestHr(3.0f, -vb2);
            u = vdc, low = vb2, high = 0.0f;
            s.battArgs[0] = QX_BATT_MODE_DIS, s.battArgs[1] = QX_BS_LOW;
            x = w6, codeSum = w2;
            break;
        case QXTL_BATT_BOOST:
            // The headroom follows the larger of the two supply magnitudes, as the window spans
            // both batteries.
            hr = MinTestHr(5.0f, vb3 > -vb1 ? vb3 : -vb1);
            u = 0.0f, low = vb1adj, high = vb3;
            s.battArgs[0] = QX_BATT_MODE_EN, s.battArgs[1] = QX_BS_HIGH;
            x = 0, codeSum = highSum + w3;
            v3 = vb3;
            break;
        default:  // QXTL_BATT_HIGH
            hr = MinTestHr(3.0f, -vb1);
            u = vdc, low = vb1adj, high = 0.0f;
            s.battArgs[0] = QX_BATT_MODE_DIS, s.battArgs[1] = QX_BS_HIGH;
            x = w6, codeSum = highSum;
            break;
    }

    if (s.voltageMode == QXTL_VOLTAGE_MODE_MANUAL) {
        // Returning here leaves the effective voltages and codes unset, so no step may be driven
        // after a false result. The handler goes straight to the release.
        if (GenResVoltageOutOfRange(s, hr, u, low, high)) return false;
        s.vMidEff = s.vMid, s.vCmEff = s.vCm, s.vDiffEff = s.vDiff;
    } else {
        // Automatic mode centres the drive and swings up to hr below the upper end. With codeSum
        // -9830, x 0, v3 0 and hr 4, the mid voltage is -30 V, vCmEff is 26 and vDiffEff 52, so
        // the leads are driven at -4 V and -56 V in the common-mode and the differential steps
        // alike.
        s.vMidEff = static_cast<float>((0.5 * x + codeSum * 200.0 / 300.0) * 150.0 / 32768.0);
        s.vCmEff = (v3 - hr) - s.vMidEff;
        s.vDiffEff = 2.0f * s.vCmEff;
    }
    s.vMidCode = DriveCode(s.vMidEff);
    s.vCmCode = DriveCode(s.vCmEff);
    s.vDiffCode = DriveCode(s.vDiffEff);
    return true;
}

QxtlStatusType MeasuringStep(BrixTestContext *ctx, const Scratch &s, int16_t biasA, int16_t biasB) {
    return SendGenTest(
        ctx, DcAverageArgs(biasA, biasB, s.measSamples, s.settleSamples, s.gainI, s.gainV));
}

// Brings both leads to the mid voltage. All four gains are set to skip, so this step yields no
// codes and nothing is kept from it.
QxtlStatusType ClosingStep(BrixTestContext *ctx, const Scratch &s) {
    QxTestGenArgsType a{};
    a.filterType = QX_TEST_FILTER_NONE;
    a.mathType = QX_TEST_TYPE_AVG;
    a.driveType = QX_TEST_DRIVE_BOTH;
    a.signalType = QX_TEST_SIGNAL_DIFF;
    a.biasA = a.biasB = s.vMidCode;
    a.gainIA = a.gainVA = a.gainIB = a.gainVB = QX_TEST_MEAS_SKIP;
    return SendGenTest(ctx, a);
}

// The sum is formed in floating point, so an odd vDiffCode is not halved as an integer before
// rounding. With vMidCode -6554 and vDiffCode 11360 the two leads get -874 and -12234.
int16_t HalfDiffBias(const Scratch &s, int sign) {
    return ConvertFloatToInt16(static_cast<float>(s.vMidCode + sign * 0.5 * s.vDiffCode));
}

// Saturation flags and the gain advice; false when nothing can be solved.
bool CheckSaturation(Scratch &s) {
    // The limits are fractions of the 32768 full-scale code: 0.7 for all steps at high gain, and
    // about 0.9 for common mode and 0.8 for the differential steps at normal gain.
    const bool high = s.gain == QXTL_GAIN_HIGH;
    const int t1 = high ? ConvertFloatToInt16(22937.6f) : 29491;
    const int t2 = high ? t1 : 26214;
    Results &r = s.image;
    const auto over = [](int16_t code, int t) { return std::abs(static_cast<int>(code)) > t; };
    // The kHardFault written here is also an input to Solve, which leaves such a resistance alone
    // and chooses other equations for those that depend on it. A common-mode overload concerns one
    // lead, but a differential one on either lead spoils the tip-ring value.
    if (over(s.meas[1].iA, t1) || over(s.meas[0].iA, t1))
        r.cmSaturationDetectedA = 1, r.rtg = kHardFault;
    if (over(s.meas[1].iB, t1) || over(s.meas[0].iB, t1))
        r.cmSaturationDetectedB = 1, r.rrg = kHardFault;
    if (over(s.meas[2].iA, t2) || over(s.meas[2].iB, t2))
        r.diffSaturationDetected = 1, r.rtr = kHardFault;
    if (s.reverse == 1 && (over(s.meas[3].iA, t2) || over(s.meas[3].iB, t2)))
        r.revSaturationDetected = 1, r.rrt = kHardFault;

    if (!high) {
        // High gain multiplies a code by 25, so it is advised only if every current code would
        // stay under the high-gain limit: 917 gives 22925 and passes, 918 gives 22950 and does
        // not. Without reversal meas[3] was not written in this run, so it is left out.
        const unsigned steps = s.reverse == 1 ? 4 : 3;
        bool small = true;
        for (unsigned k = 0; k < steps; ++k)
            for (int16_t c : {s.meas[k].iA, s.meas[k].iB})
                small = small && std::fabs(static_cast<float>(c * 25.0)) < 22937.6;
        r.recommendHighGain = small ? 1 : 0;
    }
    // Two unknowns can no longer be separated when both common-mode currents, or the forward step
    // and one lead's common mode, are saturated. Saturation of the reversed step alone does not
    // stop the solution, as only rrt depends on it.
    const bool cmA = r.cmSaturationDetectedA != 0, cmB = r.cmSaturationDetectedB != 0;
    return !((cmA && cmB) || (r.diffSaturationDetected != 0 && (cmA || cmB)));
}

// a / b, or open for a zero denominator.
float Ratio(float a, float b) { return b == 0.0f ? kOpen : a / b; }

// The order of the solution is binding: rtr needs rtg, rrg needs rtr, and rrt needs rrg. Markers
// stand in the same floats as real values, so they are tested before any arithmetic uses them.
void Solve(BrixTestContext *ctx, Scratch &s) {
    const BrixTestHeap *heap = ctx->pHeap;
    const BrixCalCoeffs *cal = ctx->pCalCoeffs;
    Results &r = s.image;
    // Full scale is 0.1 A at normal gain and a 25th of that at high gain. Code 8192 is thus 25 mA
    // at normal gain and 1 mA at high gain.
    const double g = s.gain == QXTL_GAIN_HIGH ? 25.0 : 1.0;
    const double currentScale = 0.1 / (32768.0 * g);
    const float rSeries = SeriesResistance(ctx->pTopology);
    const bool sense = s.senseV == 1;
    const unsigned steps = s.reverse == 1 ? 4 : 3;

    // Drive voltages of the leads in each step.
    const float half = s.vDiffEff / 2.0f;
    const float dA[4] = {s.vMidEff + s.vCmEff, s.vMidEff - s.vCmEff, s.vMidEff + half,
                         s.vMidEff - half};
    // Ring repeats tip in the two common-mode steps and takes the opposite values in the forward
    // and reversed steps.
    const float dB[4] = {dA[0], dA[1], dA[3], dA[2]};

    // 1. Current offsets at zero volts.
    const auto zeroVoltCode = [&](int16_t c1, int16_t c2) {
        // Extends the line through the two common-mode points to zero volts. With points at -10 V
        // and -50 V and codes -100 and -900, off is -10 * 800 / 40 = -200, which leaves an offset
        // code of 100. The division needs a nonzero vCmEff, one reason why a manual vCm of 0 is
        // refused at setup.
        const int16_t off = ConvertFloatToInt16((s.vMidEff + s.vCmEff) *
                                                static_cast<float>(c1 - c2) / (2.0f * s.vCmEff));
        return static_cast<int16_t>(c1 - off);
    };
    const int16_t i0A = zeroVoltCode(s.meas[0].iA, s.meas[1].iA);
    const int16_t i0B = zeroVoltCode(s.meas[0].iB, s.meas[1].iB);

    // 2. Currents, device-side and line-side lead voltages.
    float IA[4] = {}, IB[4] = {}, UA[4] = {}, UB[4] = {}, A[4] = {}, B[4] = {};
    float rawA[4] = {}, rawB[4] = {};
    for (unsigned k = 0; k < steps; ++k) {
        const LeadCodes &m = s.meas[k];
        IA[k] = static_cast<float>(static_cast<int16_t>(m.iA - i0A) * currentScale);
        IB[k] = static_cast<float>(static_cast<int16_t>(m.iB - i0B) * currentScale);
        // The currents with their offset are kept as well, because the reported voltages further
        // down use them for the drops over the feed and series resistances.
        rawA[k] = static_cast<float>(m.iA * currentScale);
        rawB[k] = static_cast<float>(m.iB * currentScale);
        // A sensed voltage already contains the drop over the feed resistance, so that drop is
        // subtracted only from a computed drive voltage. The series resistance lies beyond this
        // point and is subtracted in both cases.
        if (sense) {
            UA[k] = m.vA * heap->vScaleA / 32768.0f;
            UB[k] = m.vB * heap->vScaleB / 32768.0f;
        } else {
            UA[k] = dA[k] - heap->rFeedTotal * IA[k];
            UB[k] = dB[k] - heap->rFeedTotal * IB[k];
        }
        A[k] = UA[k] - rSeries * IA[k];
        B[k] = UB[k] - rSeries * IB[k];
    }

    // 3. The network from the differences against common-mode step 1.
    const float dA2 = A[1] - A[0], dB2 = B[1] - B[0], dA3 = A[2] - A[0], dB3 = B[2] - B[0];
    const float dIA2 = IA[1] - IA[0], dIB2 = IB[1] - IB[0], dIA3 = IA[2] - IA[0],
                dIB3 = IB[2] - IB[0];
    // t and D are the changes of the tip-ring voltage in common mode 2 and in the forward step.
    // Ideally t is 0, as both leads move together; unequal drops make it differ.
    const float t = dA2 - dB2, D = dA3 - dB3;

    // Each step gives dIA = dA / rtg + (dA - dB) / rtr, and combining two steps eliminates rtr.
    // With dA2 -40, t -2, dIA2 -0.041, dA3 -10, D 40 and dIA3 0.01, this is -40.5 / -0.0405 = 1000
    // ohm. With D at 0 no tip-ring current changes, and the forward step alone suffices.
    if (!IsHardFault(r.rtg)) {
        if (D == 0.0f)
            r.rtg = Ratio(dA3, dIA3);
        else
            r.rtg = Ratio(dA2 - (dA3 * t) / D, dIA2 - (dIA3 * t) / D);
    }
    // The current through rtg is taken out of the tip current first. In the example above 0.01 +
    // 10 / 1000 = 0.02 remains, and 40 / 0.02 gives 2000 ohm. An open rtg carries no current, and
    // its marker must not be used as a divisor.
    if (!IsHardFault(r.rtr)) {
        if (r.rtg == 0.0f || IsNotMeasured(r.rtg) || IsHardFault(r.rtg))
            r.rtr = kNotMeasured;
        else
            r.rtr = Ratio(D, IsOpen(r.rtg) ? dIA3 : dIA3 - dA3 / r.rtg);
    }
    // The tip-ring current enters the ring with the opposite sign, hence the plus before t / rtr.
    // With dB2 -38, t -2, rtr 2000 and dIB2 -0.019, the ring's own current is -0.02, which gives
    // 1900 ohm.
    if (!IsHardFault(r.rrg)) {
        if (IsOpen(r.rtr))
            r.rrg = Ratio(dB2, dIB2);
        else if (IsHardFault(r.rtr))
            // No usable tip-ring path: the ring side is solved from common
            // mode 2 and the forward step together, as the tip side is.
            r.rrg =
                D == 0.0f ? Ratio(dB3, dIB3) : Ratio(dB2 - (dB3 * t) / D, dIB2 - (dIB3 * t) / D);
        else if (r.rtr == 0.0f || IsNotMeasured(r.rtr))
            r.rrg = kNotMeasured;
        else
            r.rrg = Ratio(dB2, dIB2 + t / r.rtr);
    }
    if (s.reverse == 1 && !IsHardFault(r.rrt)) {
        if (r.rrg == 0.0f || IsNotMeasured(r.rrg) || IsHardFault(r.rrg)) {
            r.rrt = kNotMeasured;
        } else {
            // The reversed path is solved from the ring current, whose sign is turned so that it
            // counts from tip to ring, and the part that flows through rrg is taken out.
            const float num = (A[3] - B[3]) - (A[0] - B[0]);
            const float den =
                IsOpen(r.rrg) ? IB[0] - IB[3] : (IB[0] - IB[3]) + (B[3] - B[0]) / r.rrg;
            r.rrt = Ratio(num, den);
        }
    }

    // 4. The board's own leakage paths.
    r.rtg = WithoutParallel(r.rtg, 1.0 / cal->rTip);
    r.rrg = WithoutParallel(r.rrg, 1.0 / cal->rRing);
    r.rtr = WithoutParallel(r.rtr, 2.3679848448969925e-08);
    if (s.reverse == 1) r.rrt = WithoutParallel(r.rrt, 4.631773969430292e-08);

    // 5. Tip and ring nearly shorted: only their parallel path to ground.
    r.rGnd = GroundOfShortedLeads(r.rtg, r.rrg, r.rtr);

    // 6. Range.
    const float limit = s.gain == QXTL_GAIN_HIGH ? 20000000.0f : 4000000.0f;
    r.rtg = ClampResistance(r.rtg, limit);
    r.rrg = ClampResistance(r.rrg, limit);
    r.rtr = ClampResistance(r.rtr, limit);
    r.rGnd = ClampResistance(r.rGnd, limit);
    if (s.reverse == 1) r.rrt = ClampResistance(r.rrt, limit);

    // 7. Dynamic range: a resistance far above a valid reference is open.
    ForEachRatioRule(
        r.rtg, r.rrg, r.rtr, r.rrt, r.rGnd, [](float ref, float tested, double factor) {
            return ref >= 0.0f && std::fabs(static_cast<double>(tested)) > factor * ref;
        });

    // 8. Reported voltages, from the currents before the offset removal.
    float At[4] = {}, Bt[4] = {};
    for (unsigned k = 0; k < steps; ++k) {
        const float uA = sense ? UA[k] : dA[k] - heap->rFeedTotal * rawA[k];
        const float uB = sense ? UB[k] : dB[k] - heap->rFeedTotal * rawB[k];
        At[k] = uA - rSeries * rawA[k];
        Bt[k] = uB - rSeries * rawB[k];
    }
    // These are voltage swings between steps or leads, not levels to ground. Leads driven at -4 V
    // and -56 V without drops report 52 V for all of them.
    r.vTcm = At[0] - At[1];
    r.vRcm = Bt[0] - Bt[1];
    r.vTRfwd = At[2] - Bt[2];
    if (s.reverse == 1) r.vTRrev = At[3] - Bt[3];

    // 9. Lead voltages and currents.
    if (s.measVI != 1) return;
    // When rGnd holds a value, only the parallel path of the two leads is known, so each lead is
    // given twice that: an rGnd of 500 ohm becomes 1000 and 1000, which are 500 in parallel.
    const float rTip = cal->rTip, rRing = cal->rRing;
    float rT, rR;
    if (IsNotMeasured(r.rGnd))
        rT = r.rtg, rR = r.rrg;
    else if (IsOpen(r.rGnd) || IsHardFault(r.rGnd))
        rT = rR = r.rGnd;
    else
        rT = rR = 2.0f * r.rGnd;
    // The lead voltages are those of common-mode step 1. Without sensing both leads have the same
    // drive voltage there, so iTR stays 0; a tip-ring current can arise only from sensed voltages.
    const float vT0 = sense ? UA[0] : s.vMidEff + s.vCmEff;
    const float vR0 = sense ? UB[0] : s.vMidEff + s.vCmEff;
    float iTR = 0.0f;
    if (vT0 != vR0) {
        // The polarity decides which resistance applies: rrt when the ring is the higher lead and
        // the reversed step was run, otherwise rtr.
        const float R = (s.reverse == 1 && vT0 < vR0) ? r.rrt : r.rtr;
        iTR = IsOpen(R) ? 0.0f : IsHardFault(R) ? kHardFault : (vT0 - vR0) / R;
    }
    const auto leadVoltage = [&](float rLead, float v0, float toGround) {
        // The order of the tests decides which marker wins: an unknown lead resistance comes
        // before an open one, and both come before a tip-ring current that is itself unknown.
        if (IsHardFault(rLead) || IsNotMeasured(rLead)) return kNotMeasured;
        if (IsOpen(rLead)) return kOpen;
        if (IsHardFault(iTR)) return kHardFault;
        return v0 + toGround * rLead;
    };
    r.vTip = leadVoltage(rT, vT0, vT0 / rTip + iTR);
    r.vRing = leadVoltage(rR, vR0, vR0 / rRing - iTR);
    r.iTip = LeadForeignCurrent(rT, -iTR, vT0 / rTip, vT0);
    r.iRing = LeadForeignCurrent(rR, iTR, vR0 / rRing, vR0);
    if (IsHardFault(r.iTip) || IsNotMeasured(r.iTip) || IsHardFault(r.iRing) ||
        IsNotMeasured(r.iRing))
        r.iDiff = kNotMeasured;
    else
        r.iDiff = CombineLeads(r.iTip, r.iRing, rT, rR);
    r.iFwd = MetallicCurrent(r.rtr, IA[2], IB[2], UA[2], UB[2], A[2], B[2], rT, rR, rTip, rRing);
    r.iRev = s.reverse == 1 ? MetallicCurrent(r.rrt, IA[3], IB[3], UA[3], UB[3], A[3], B[3], rT, rR,
                                              rTip, rRing)
                            : kNotMeasured;
}

bool ThermalStepPending(const BrixTestHeap *heap) {
    // Looks at the first expected event alone. The bound of 32 must be tested before the shift,
    // since shifting a 32-bit value by 32 or more is undefined.
    const ExpectedEvent &e = heap->expectedEvents[0];
    return e.category == QX_EVCAT_TEST && e.eventId == QX_LINE_EVID_TEST_CMP &&
           e.deviceTestId < 32 && ((kThermalStepMask >> e.deviceTestId) & 1u) != 0;
}

}  // namespace

extern "C" {

QxtlStatusType QxtlGenResVariableInit(BrixTestContext *pCtx, float vCm, float vDiff, float vMid,
                                      uint32_t voltageMode, uint32_t gain, float measTime,
                                      float settlingTime, uint32_t battMode, uint8_t measVI,
                                      uint8_t disconnect, uint8_t reverse, uint8_t senseV) {
    Scratch &s = ScratchOf(pCtx);
    // Done before the arguments are checked, so a refused setup still leaves a marked record. It
    // also clears thermalFaultDetected, which the handler reads to recognize a repeated fault.
    MarkNotMeasured(s.image);
    if (voltageMode > QXTL_VOLTAGE_MODE_MANUAL) return QXTL_STATUS_ERROR_INVALID_ARG;
    if (voltageMode == QXTL_VOLTAGE_MODE_MANUAL) {
        // The ranges are written as positive conditions and negated, so a NaN is refused too. vCm
        // and vDiff must not be 0, as without a swing there is no change to solve from; vMid may
        // be 0.
        const auto drive = [](float v) { return v != 0.0f && v >= -150.0f && v <= 150.0f; };
        if (!drive(vCm) || !drive(vDiff) || !(vMid >= -150.0f && vMid <= 150.0f))
            return QXTL_STATUS_ERROR_INVALID_ARG;
        s.vCm = vCm, s.vDiff = vDiff, s.vMid = vMid;
    }
    s.voltageMode = voltageMode;
    if (gain > QXTL_GAIN_HIGH) return QXTL_STATUS_ERROR_INVALID_ARG;
    s.gain = gain;
    if (!(measTime >= 0.0f && measTime <= 8.0f)) return QXTL_STATUS_ERROR_INVALID_ARG;
    // Times are in seconds at 8000 samples each, and the measuring count is passed as one less:
    // 0.1 s becomes 799. The settling count is passed in full, so 0.06 s becomes 480.
    s.measSamples = static_cast<uint16_t>(
        ConvertFloatToInt16(static_cast<float>(static_cast<double>(measTime) * 8000.0 - 1.0)));
    if (!(settlingTime >= 0.0f && settlingTime <= 8.0f)) return QXTL_STATUS_ERROR_INVALID_ARG;
    s.settleSamples = static_cast<uint16_t>(
        ConvertFloatToInt16(static_cast<float>(static_cast<double>(settlingTime) * 8000.0)));
    if (battMode > QXTL_BATT_BOOST) return QXTL_STATUS_ERROR_INVALID_ARG;
    s.battMode = battMode;
    s.measVI = measVI, s.disconnect = disconnect, s.reverse = reverse, s.senseV = senseV;

    // The relays are set after all arguments have passed, so a refused setup sends nothing to the
    // device.
    const QxtlStatusType relays = QxSetRelayStateWrapper(pCtx, QX_RELAY_NORMAL);
    if (relays != QXTL_STATUS_RUNNING) return relays;
    pCtx->pHeap->thermalFaultDelivery = 1;
    s.state = kEvMasks;
    s.child = 0;
    s.savedTestStatus = 0;
    return QXTL_STATUS_RUNNING;
}

QxtlStatusType QxtlGenResistanceInit(BrixTestContext *pCtx) {
    const auto *in = static_cast<const QxtlGenResistanceInputType *>(pCtx->pInputs);
    const QxtlStatusType setup = QxtlGenResVariableInit(
        pCtx, in->vCm, in->vDiff, in->vMid, in->voltageMode, in->gain, in->measTime,
        in->settlingTime, in->battMode, in->measVI, in->disconnect, in->reverse, in->senseV);
    return StartAtTopLevel(pCtx, setup, QXTL_TID_GEN_RES);
}

QxtlStatusType QxtlGenResistanceHandler(BrixTestContext *pCtx, TestEventArg *pArg) {
    Scratch &s = ScratchOf(pCtx);
    BrixTestHeap *heap = pCtx->pHeap;
    Results &r = s.image;
    FrameRun frame(kFrame, pCtx, pArg, s.state, &s.savedTestStatus, &r.thermalFaultDetected);

    // While an opening block is running, the event belongs to it, so it is offered there before
    // this test judges any status or fault.
    NestedStep step = kOpeningBlocks.Forward(pCtx, pArg, s.child);
    if (step.Returns()) return step.Status();

    const ThermalFault thermal = ThermalFaultOf(pArg);
    if (IsStepCompletion(pArg)) {
        const uint32_t status = CompletionStatus(pArg);
        // While the frame runs its ending it judges the answers itself; catching them here would
        // start the ending over again. The status is saved first because the ending state has no
        // other access to it once later answers arrive.
        if (!frame.JudgesTheAnswer() && !StatusIn(status, kAcceptedStatuses)) {
            s.savedTestStatus = status;
            s.state = kErrorEnding;
        }
    } else if (thermal != ThermalFault::kNone) {
        // A cleared fault or a repeat of one already recorded changes nothing, so the ending that
        // is under way goes on undisturbed.
        if (thermal == ThermalFault::kCleared || r.thermalFaultDetected == 1)
            return QXTL_STATUS_RUNNING;
        heap->thermalFaultDelivery = 0;
        // During one of the masked device steps the run goes at once to the error ending, through
        // the loop below and the frame.
        if (ThermalStepPending(heap)) {
            r.thermalFaultDetected = 1;
            s.state = kErrorEnding;
        } else if (s.state > kSaturation) {
            // From here on the measuring steps are over. The line is disconnected, but the state
            // and the results stay as they are and thermalFaultDetected is not set.
            return QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT);
        } else {
            // Between steps the remaining measurements are skipped. The fault is recorded once the
            // disconnect has been accepted, and the release waits for the next event.
            const QxtlStatusType st = QxSetLineStateWrapper(pCtx, QX_LINE_DISCONNECT);
            if (st != QXTL_STATUS_RUNNING) return st;
            r.thermalFaultDetected = 1;
            s.state = kRelease;
            return QXTL_STATUS_RUNNING;
        }
    }

    // A continue runs the next state within the same call, while a return gives control back until
    // another event comes. For that reason a state sets its successor before it returns with a
    // command sent.
    for (;;) {
        switch (s.state) {
            case kEvMasks:
            case kReadBatt:
                step = kOpeningBlocks.StartPreamble(pCtx, pArg, s.child, s.state, kReadBatt,
                                                    kDriveVoltages, frame.TopLevel());
                if (step.Returns()) return step.Status();
                continue;
            case kDriveVoltages:
                if (!DriveVoltages(pCtx, s)) {
                    // No battery or drive command has been sent yet, so the run releases its
                    // resources and concludes normally, with this flag and unmeasured values as
                    // its result.
                    r.invalidVoltageRange = 1;
                    s.state = kRelease;
                    continue;
                }
                s.state = kBatteries;
                continue;
            case kBatteries:
                s.gainI =
                    s.gain == QXTL_GAIN_HIGH ? QX_TEST_MEAS_HIGH_GAIN : QX_TEST_MEAS_NORM_GAIN;
                s.gainV = s.senseV == 1 ? QX_TEST_MEAS_NORM_GAIN : QX_TEST_MEAS_SKIP;
                s.state = kCommonMode1;
                return SendSetBatteries(pCtx, s.battArgs[0], s.battArgs[1]);
            case kCommonMode1:
                s.state = kKeepCommonMode1;
                return MeasuringStep(pCtx, s, static_cast<int16_t>(s.vMidCode + s.vCmCode),
                                     static_cast<int16_t>(s.vMidCode + s.vCmCode));
            case kKeepCommonMode1:
                // Other events can arrive while the step runs. The state is kept, so the codes are
                // taken from the step's own completion and not from some other event's data.
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                s.meas[0] = GenStepCodes(pArg);
                s.state = kCommonMode2;
                continue;
            case kCommonMode2:
                s.state = kKeepCommonMode2;
                return MeasuringStep(pCtx, s, static_cast<int16_t>(s.vMidCode - s.vCmCode),
                                     static_cast<int16_t>(s.vMidCode - s.vCmCode));
            case kKeepCommonMode2:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                s.meas[1] = GenStepCodes(pArg);
                s.state = kForward;
                continue;
            case kForward:
                s.state = kKeepForward;
                return MeasuringStep(pCtx, s, HalfDiffBias(s, +1), HalfDiffBias(s, -1));
            case kKeepForward:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                s.meas[2] = GenStepCodes(pArg);
                // Without reversal meas[3] stays unwritten, so CheckSaturation and Solve count
                // three steps by the same test of reverse.
                s.state = s.reverse == 1 ? kReversed : kClosing;
                continue;
            case kReversed:
                s.state = kKeepReversed;
                return MeasuringStep(pCtx, s, HalfDiffBias(s, -1), HalfDiffBias(s, +1));
            case kKeepReversed:
                if (!IsStepCompletion(pArg)) return QXTL_STATUS_RUNNING;
                s.meas[3] = GenStepCodes(pArg);
                s.state = kClosing;
                continue;
            case kClosing:
                s.state = kSaturation;
                return ClosingStep(pCtx, s);
            case kSaturation:
                // When nothing can be solved the run still releases and concludes; the hard-fault
                // markers and saturation flags are then its results.
                s.state = CheckSaturation(s) ? kBeforeSolution : kRelease;
                continue;
            case kBeforeSolution:
                s.state = kSolution;
                continue;
            case kSolution:
                Solve(pCtx, s);
                s.state = kRelease;
                continue;
            case kRelease: {
                const QxtlStatusType st = ReleaseTestResources(pCtx);
                // The state remains kRelease on a status other than running, so the conclude is
                // not reached before the release has been accepted.
                if (st != QXTL_STATUS_RUNNING) return st;
                s.state = kConclude;
                continue;
            }
            case kConclude:
                return frame.Finish();
            default:
                // Takes the error ending, the prepare for a parent test and the done states, which
                // the frame drives by the numbers registered in kFrame.
                return frame.Run();
        }
    }
}

}  // extern "C"
