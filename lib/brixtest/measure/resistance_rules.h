// The rules the DC measurements share: the markers of a resistance, the
// board's leakage paths, the range of a reported value, the leads' series
// resistance and the battery scale, the combination of lead values, the
// ground path of shorted leads and the ratio rules between resistances.
#ifndef BRIXTEST_MEASURE_RESISTANCE_RULES_H
#define BRIXTEST_MEASURE_RESISTANCE_RULES_H

#include <cmath>
#include <cstdint>
#include <cstring>

#include "linetest/brix_dcmeas.h"
#include "linetest/brix_math.h"

namespace brix {

constexpr float kOpen = QXTL_OPEN_CIRCUIT;
constexpr float kHardFault = QXTL_HARD_FAULT;
constexpr float kNotMeasured = QXTL_IMPEDANCE_NOT_MEASURED;

inline uint32_t FloatBits(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
inline bool IsOpen(float x) { return FloatBits(x) == QXTL_OPEN_CIRCUIT_BITS; }
inline bool IsHardFault(float x) { return FloatBits(x) == QXTL_HARD_FAULT_BITS; }
inline bool IsNotMeasured(float x) { return FloatBits(x) == QXTL_NOT_MEASURED_BITS; }
inline bool IsResistanceMarker(float x) { return IsOpen(x) || IsHardFault(x) || IsNotMeasured(x); }
// A capacitance that was not computed.
inline bool IsCapNa(float c) { return FloatBits(c) == QXTL_CAP_NA_BITS; }

// A resistance that the later rules may compute with: no marker, not 0 and
// finite.
inline bool IsUsableResistance(float x) {
    return !IsResistanceMarker(x) && x != 0.0f && x >= -QXTL_OPEN_CIRCUIT && x <= QXTL_OPEN_CIRCUIT;
}

// Removes a parallel path of the given conductance from a usable value
// (double precision).
inline float WithoutParallel(float r, double conductance) {
    return IsUsableResistance(r) ? static_cast<float>(1.0 / (1.0 / r - conductance)) : r;
}

// Range of a reported resistance: markers pass; below -10000 or above the
// limit it is open; between -25 and 0 it is reported as 1e-12.
inline float ClampResistance(float r, float limit) {
    if (IsResistanceMarker(r)) return r;
    if (r < -10000.0f || r > limit) return kOpen;
    if (r > -25.0f && r < 0.0f) return 1.0e-12f;
    return r;
}

// Series resistance of a lead between the sense point and the line:
// rConnect + rInject (double precision), none in the old topology layout.
inline float SeriesResistance(const BrixTopology *t) {
    if (t->versionID == BRIX_TOPOLOGY_VERSION_OLD) return 0.0f;
    return static_cast<float>(static_cast<double>(t->rConnect) + static_cast<double>(t->rInject));
}

// Signed register-snapshot word as volts of the battery scale.
inline float BatteryVolts(int32_t code, float vScaleBat) {
    return static_cast<float>(code) * vScaleBat / 32768.0f;
}

// Drive voltages from the battery registers of the snapshot: the mid
// voltage between the high battery (with its adjustment) and ground, a
// common-mode swing that keeps the test headroom and 20 mV in hand, and a
// differential drive of twice that, at most vDiffMax.
struct HighBatteryDrive {
    float vMid, vCm, vDiff;
};
inline HighBatteryDrive DriveFromHighBattery(const BrixTestHeap *heap, float vDiffMax) {
    const int16_t w1 = static_cast<int16_t>(heap->regSnapshot[1]);
    const int16_t w6 = static_cast<int16_t>(heap->regSnapshot[6]);
    const int16_t w10 = static_cast<int16_t>(heap->regSnapshot[10]);
    HighBatteryDrive d;
    const float mid = static_cast<float>(w6 * 0.5 + (w1 + w10) * 200.0 / 300.0);
    d.vMid = static_cast<float>(mid * 150.0 / 32768.0);
    const float hr = MinTestHr(3.0f, -BatteryVolts(w1, heap->vScaleBat));
    d.vCm = static_cast<float>(static_cast<double>(-hr - d.vMid) - 0.02);
    const float twice = 2.0f * d.vCm;
    d.vDiff = static_cast<double>(twice) < static_cast<double>(vDiffMax) ? twice : vDiffMax;
    return d;
}

// The combination of two lead values weighted by the lead resistances,
// where an open lead drops out (lead foreign and metallic currents).
inline float CombineLeads(float xT, float xR, float rT, float rR) {
    const bool openT = IsOpen(rT), openR = IsOpen(rR);
    if (openT && openR) return (xT - xR) * 0.5f;
    if (openT) return xT;
    if (openR) return -xR;
    return (xT * rT - xR * rR) / (rT + rR);
}

// A lead's foreign current: the current i the lead carries less the part
// that flows into the board's sense path (uA / rSense) and, unless the lead
// is open, the part through the lead's own resistance r to ground.
inline float LeadForeignCurrent(float r, float i, float senseCurrent, float v) {
    if (r == 0.0f || IsHardFault(r)) return kHardFault;
    if (IsNotMeasured(r)) return kNotMeasured;
    if (IsOpen(r)) return i - senseCurrent;
    return (i - senseCurrent) - v / r;
}

// Metallic current of a differential step: each lead's current less its
// sense-path and ground-leg currents and the current through the tip-ring
// path r, combined over the leads. iA, iB are the lead currents, uA, uB the
// device-side and a, b the line-side lead voltages, rT, rR the legs.
inline float MetallicCurrent(float r, float iA, float iB, float uA, float uB, float a, float b,
                             float rT, float rR, float rTip, float rRing) {
    if (IsNotMeasured(r) || IsNotMeasured(rT) || IsNotMeasured(rR)) return kNotMeasured;
    if (IsHardFault(r) || IsHardFault(rT) || IsHardFault(rR)) return kHardFault;
    float xT = iA - uA / rTip;
    float xR = iB - uB / rRing;
    if (!IsOpen(rT)) xT -= a / rT;
    if (!IsOpen(rR)) xR -= b / rR;
    if (!IsOpen(r)) {
        xT -= (a - b) / r;
        xR += (a - b) / r;
    }
    return CombineLeads(xT, xR, rT, rR);
}

// Tip and ring so close to a short that only their parallel resistance to
// ground can be reported: gives rGnd (the not-measured marker when the rule
// does not apply) and marks the legs not measured where rGnd replaces them.
inline float GroundOfShortedLeads(float &rtg, float &rrg, float rtr) {
    const bool shorted =
        IsHardFault(rtr) ||
        (!IsResistanceMarker(rtr) && rtr < 200.0f && rtr > -25.0f && !IsHardFault(rtg) &&
         !IsHardFault(rrg) && rtr < std::fabs(static_cast<double>(rtg)) / 50.0 &&
         rtr < std::fabs(static_cast<double>(rrg)) / 50.0);
    if (!shorted) return kNotMeasured;
    if (IsHardFault(rtg) || IsHardFault(rrg)) return kNotMeasured;
    if (IsOpen(rtg) || IsOpen(rrg)) {
        rtg = rrg = kNotMeasured;
        return kOpen;
    }
    const float p = rtg * rrg, sum = rtg + rrg;
    // Both legs exactly 0 ohm: no ground resistance can be given.
    if (sum == 0.0f && p == 0.0f) return kNotMeasured;
    rtg = rrg = kNotMeasured;
    return sum == 0.0f ? kOpen : p / sum;
}

// The ratio rules between the resistances, in their fixed order: for each
// pair (reference, tested, factor) whose values are both usable, the tested
// value becomes open when tooFar(reference, tested, factor) holds.
template <class TooFar>
void ForEachRatioRule(float &rtg, float &rrg, float &rtr, float &rrt, float &rGnd, TooFar tooFar) {
    struct Rule {
        float *ref, *tested;
        double factor;
    };
    const Rule rules[] = {{&rtr, &rtg, 100}, {&rtr, &rrg, 100}, {&rtr, &rGnd, 500},
                          {&rtg, &rrg, 100}, {&rrg, &rtg, 100}, {&rtg, &rtr, 100},
                          {&rrg, &rtr, 100}, {&rtg, &rrt, 100}, {&rrg, &rrt, 100}};
    for (const Rule &rule : rules)
        if (IsUsableResistance(*rule.ref) && IsUsableResistance(*rule.tested) &&
            tooFar(*rule.ref, *rule.tested, rule.factor))
            *rule.tested = kOpen;
}

}  // namespace brix

#endif  // BRIXTEST_MEASURE_RESISTANCE_RULES_H
