// The test table, the one place that knows every test: one row per test ID
// in a fixed order, ended by a row whose testId is QXTL_TID_END and whose
// entry points are empty. A row holds the six fields of the table's layout
// and then the facts of its test that the engine reads: which events the
// test takes as they come, whether it may end DONE with the relays it asked
// for, whether it runs without an input record, how it stands to the line's
// calibration, which termination it needs, and where the restore machine
// finds the values it saved.
//
// Every test ID of the table has its row; a test the library does not
// have yet answers in its row as an ID without a row does, with
// QXTL_STATUS_ERROR_UNKNOWN, until its entry points fill the row.
#ifndef BRIXTEST_ENGINE_TABLE_H
#define BRIXTEST_ENGINE_TABLE_H

#include <cstddef>
#include <cstdint>

#include "engine_internal.h"

namespace brix {

using BrixTestInitFn = QxtlStatusType (*)(BrixTestContext *);
using BrixTestHandlerFn = QxtlStatusType (*)(BrixTestContext *, TestEventArg *);

// Events of the line that a test takes as they come, without a request
// awaiting them.
enum TakenAsTheyCome : uint8_t {
    kTakesHookOff = 0x1,
    kTakesHookOn = 0x2,
    kTakesPulseStarts = 0x4,      // the start of a pulse, the timestamp rollover
    kTakesDigits = 0x8,           // DTMF and pulse digits
    kTakesDialToneEvents = 0x10,  // option-read answers, step completions, dial tone
                                  // detected and lost
};

// How a test stands to the line's calibration record.
enum class Calibration : uint8_t {
    // A calibrated record lent for a device that is not calibrated is
    // loaded into the device before the Init; the caller's record must be
    // calibrated; without one the default record serves.
    kLoadedFirst,
    // The calibration test: it needs a record, calibrated or not, and
    // nothing is loaded first.
    kCalibrates,
    // Applying calibration: it needs a calibrated record, nothing is loaded
    // first, and its Handler serves the other tests' calibration-first start.
    kApplies,
};

// The facts of a test that the engine reads from its row.
struct TestFacts {
    uint8_t takenAsTheyCome = 0;  // TakenAsTheyCome bits
    // DONE with the relay state still recorded is the test's normal end:
    // it leaves the relay state its input asked for.
    bool keepsRelaysOnDone = false;
    bool runsWithoutInputs = false;
    Calibration calibration = Calibration::kLoadedFirst;
    // The termination's configuration word must have one of these bits
    // (0: any termination the engine admits).
    uint8_t needsConfigBits = 0;
    // Where the restore machine finds what the test saved; none: it saved
    // nothing.
    SavedValuesFn savedValues = nullptr;

    constexpr TestFacts TakesAsTheyCome(uint8_t events) const {
        return With(&TestFacts::takenAsTheyCome, events);
    }
    constexpr TestFacts KeepsRelaysOnDone() const {
        return With(&TestFacts::keepsRelaysOnDone, true);
    }
    constexpr TestFacts RunsWithoutInputs() const {
        return With(&TestFacts::runsWithoutInputs, true);
    }
    constexpr TestFacts WithCalibration(Calibration c) const {
        return With(&TestFacts::calibration, c);
    }
    constexpr TestFacts NeedsConfigBits(uint8_t bits) const {
        return With(&TestFacts::needsConfigBits, bits);
    }
    constexpr TestFacts SavesValues(SavedValuesFn fn) const {
        return With(&TestFacts::savedValues, fn);
    }

  private:
    template <class T>
    constexpr TestFacts With(T TestFacts::*field, T value) const {
        TestFacts f = *this;
        f.*field = value;
        return f;
    }
};

struct BrixTestEntry {
    uint32_t testId;
    uint8_t enabled;                   // 0 only for the placeholder rows
    uint8_t allowedOnTovoTermination;  // read only for Tovo terminations
    uint16_t pad;
    BrixTestInitFn Init;
    BrixTestHandlerFn Handler;
    TestFacts facts;
};

// The 65 rows and the end row.
inline constexpr std::size_t kBrixTestRows = 65;
extern const BrixTestEntry BrixTestTable[kBrixTestRows + 1];

// The index of a test ID's row, or -1; the scan stops at the end row.
int32_t FindRow(uint32_t testId);

// The facts of a test ID; an ID without a row has none.
const TestFacts &FactsOf(uint32_t testId);

// The Handler of the test that serves the calibration-first start, and its
// facts.
BrixTestHandlerFn CalibrationFirstHandler();
const TestFacts &CalibrationFirstFacts();

}  // namespace brix

#endif  // BRIXTEST_ENGINE_TABLE_H
