// Drive levels of the composite tests' resistance and capacitance steps,
// from the register snapshot that ReadBatt takes (regSnapshot words 1 and
// 3 the high and positive battery, 6 DC parameter word 2, 10 the high
// battery's adjustment; each a signed code, sums of codes formed as
// integers).
//
// The mid voltage M sits between the adjusted high battery and ground; a
// level below the high battery keeps the test headroom of 3 V plus 5 % of
// the battery and, where the test asks for it, 20 mV in hand. A level
// beside the boosted battery keeps 5 V and 5 % of the larger battery about
// the boosted mid M2. Each expression keeps the precision the tests were
// calibrated with: the bracket of a mid in double rounded to single, its
// scaling in double rounded to single, the headroom in single, the margin
// in double rounded to single.
#ifndef BRIXTEST_SUITES_DRIVE_LEVEL_H
#define BRIXTEST_SUITES_DRIVE_LEVEL_H

#include "linetest/brix_records.h"

namespace brix {

// M = (0.5 w6 + (w1 + w10) 200 / 300) 150 / 32768 volts.
float SnapshotMid(const BrixTestHeap *heap);
// M2 = ((w1 + w3 + w10) 200 / 300) 150 / 32768 volts.
float SnapshotBoostedMid(const BrixTestHeap *heap);

enum class LevelMargin { kNone, k20mV };

// -MinTestHr(3, -Vb1) - M (single), less 20 mV with LevelMargin::k20mV; Vb1 the
// high battery in volts.
float LevelBelowHighBattery(const BrixTestHeap *heap, LevelMargin margin);

// ((Vb3 - MinTestHr(5, max(Vb3, -Vb1))) - M2) - 0.02, Vb3 the positive
// battery: the common-mode level of a drive about the boosted battery.
float LevelBesideBoostedBattery(const BrixTestHeap *heap);

}  // namespace brix

#endif  // BRIXTEST_SUITES_DRIVE_LEVEL_H
