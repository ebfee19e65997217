// Drive levels from the register snapshot.
#include "drive_level.h"

#include <cstdint>

#include "linetest/brix_math.h"
#include "resistance_rules.h"

namespace brix {

namespace {

int32_t Word(const BrixTestHeap *heap, unsigned index) {
    // The narrowing cast brings back the sign before widening: 0xFFFF becomes -1, not 65535, so
    // sums with negative battery codes come out right.
    return static_cast<int16_t>(heap->regSnapshot[index]);
}

// A bracket of codes (rounded to single) as volts of the feed scale.
float MidVolts(float bracket) {
    return static_cast<float>(static_cast<double>(bracket) * 150.0 / 32768.0);
}

}  // namespace

float SnapshotMid(const BrixTestHeap *heap) {
    // The floating constants matter, as integer 200 / 300 would be 0. With word 6 at 0 and words 1
    // and 10 summing to -16384, the bracket is -10922.67 and the mid -50 V.
    const float bracket =
        static_cast<float>(Word(heap, 6) * 0.5 + (Word(heap, 1) + Word(heap, 10)) * 200.0 / 300.0);
    return MidVolts(bracket);
}

float SnapshotBoostedMid(const BrixTestHeap *heap) {
    const float bracket =
        static_cast<float>((Word(heap, 1) + Word(heap, 3) + Word(heap, 10)) * 200.0 / 300.0);
    return MidVolts(bracket);
}

float LevelBelowHighBattery(const BrixTestHeap *heap, LevelMargin margin) {
    const float vb1 = BatteryVolts(Word(heap, 1), heap->vScaleBat);
    // The high battery is negative, so it is negated to give the headroom a magnitude: at -80 V
    // the headroom is 7 V, and a mid of -50 V gives a level of 43 V.
    const float level = -MinTestHr(3.0f, -vb1) - SnapshotMid(heap);
    if (margin == LevelMargin::kNone) return level;
    return static_cast<float>(static_cast<double>(level) - 0.02);
}

float LevelBesideBoostedBattery(const BrixTestHeap *heap) {
    const float vb1 = BatteryVolts(Word(heap, 1), heap->vScaleBat);
    const float vb3 = BatteryVolts(Word(heap, 3), heap->vScaleBat);
    // Compares magnitudes, the high battery being negative: 60 V and -80 V give 80.
    const float larger = vb3 > -vb1 ? vb3 : -vb1;
    const float level = (vb3 - MinTestHr(5.0f, larger)) - SnapshotBoostedMid(heap);
    return static_cast<float>(static_cast<double>(level) - 0.02);
}

}  // namespace brix
