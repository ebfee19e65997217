// The multi test's scratch record and the conventions of its state machine,
// shared by its two sources: multi_test.cpp (the frame, the voltage and
// resistance phases, the conclusions) and multi_test_cap.cpp (the
// capacitance phase, states 59 to 74).
//
// The state machine. The Handler runs one state at a time (RunState in
// multi_test.cpp); each state does its work and returns the status of its
// last call (QXTL_STATUS_RUNNING = 0 when the request went out). A state
// that sets *atOnce runs its successor (the s->state it leaves) within the
// same Handler call, with the same event, as long as its status is
// QXTL_STATUS_RUNNING; without *atOnce the Handler returns the status and
// the next event goes to the state left in s->state. A call that fails
// returns its status at once, the state unchanged (the engine's restore
// machine takes over).
//
// Before a state runs, the Handler has done what applies to every state:
// the running child block takes the event; a thermal fault (bit 0 of the
// event data set) is judged by the state it arrives in (in the capacitance
// phase: 59 and 60 go to 75 with work.thermalFaultDetected; 62 and 65 to
// 79, 70 to 79 with work.thermalFaultDetected, the line disconnected; 61,
// 63, 64, 66 to 69, 71 to 74 ignore it); a step
// completion the test awaits with a status the test does not take sends it
// to 75 with work.failedStepStatus. So a capacitance state sees only the
// completions it may take. At the end of a call that returns
// QXTL_STATUS_DONE, work is copied into the result area.
#ifndef BRIXTEST_SUITES_MULTI_TEST_SCRATCH_H
#define BRIXTEST_SUITES_MULTI_TEST_SCRATCH_H

#include <cstdint>

#include "dc_loop_res_scratch.h"
#include "gen_resistance_scratch.h"
#include "linetest/brix_diagnostics.h"
#include "step_records.h"
#include "very_low_res_scratch.h"

// Working values of the capacitance phase, kept between states 71 and 74.
struct QxtlMultiCapWorkType {
    float rtrComb, rTgEff, rRgEff, rTrEff;  // ohm
    float ampTip, ampRing, ampTipRing;      // A
    float vCap;                             // V
    float zTg, zRg;                         // ohm
};

struct QxtlMultiTestScratchType {
    // The nested blocks run one after another; their records lie at the
    // start of the area, apart from the test's own fields.
    union {
        QxtlGenResistanceScratchType genRes;
        QxtlVeryLowResistanceScratchType lowRes;
        QxtlReceiverOffHookScratchType offHook;
    } children;

    uint32_t lineMode, capRetest;   // copies of the input
    QxtlMultiTestResultsType work;  // the results as they are built
    uint32_t child;                 // the MultiChild running
    uint16_t state;
    int16_t levelCode, level2Code;  // capacitance drive codes
    uint16_t tipAcCode, ringAcCode, diffAcCode;
    int16_t tipDcCode, ringDcCode;
    uint16_t chMask1Saved;  // channel mask 1 as read; the restore machine's copy
    float capFreq;          // Hz
    float tipCodeLimit, ringCodeLimit;
    float diffGainCorr, diffGainCorr2;
    float vLevel, vLevel2, vOffset;  // V: drive level, twice it, the offset
    float capGain;                   // 25 at 28 dB, 1 at 0 dB: divides the amplitudes
    QxtlMultiCapWorkType capWork;
    float rGnd;        // ohm, the ground resistance of the resistance blocks
    uint32_t resMode;  // QXTL_GAIN_ of the last general resistance run; 2: very low resistance
    uint32_t flags;    // MultiFlag bits
    uint8_t hookAtStart;
    uint8_t tipDcOverRange, ringDcOverRange;
    uint8_t tipDcOverRangeLow, ringDcOverRangeLow;
    uint8_t tipAcOverRangeLow, ringAcOverRangeLow, diffAcOverRangeLow;
    uint8_t vlrOutOfRange, vlrNewThermal;
    uint8_t rohLowRtr;  // a receiver off hook with rtr below 3000 ohm
    uint8_t relaysByConfig;
    uint8_t capTRgOvr;       // a tip or ring current code beyond range at 0 dB
    uint8_t capTrOvr;        // the tip-ring current code beyond range at 0 dB
    uint8_t capHighGainOvr;  // a code beyond range at 28 dB (with capRetest)

    // The line state found, for the restore machine.
    uint32_t foundLineState;
};

static_assert(sizeof(QxtlMultiTestScratchType) <= sizeof(BrixTestArea),
              "the multi test's scratch record fits the test area");

namespace brix {

using MultiTestScratch = QxtlMultiTestScratchType;

// The nested block running (s->child).
enum MultiChild : uint32_t {
    kMultiNoChild = 0,
    kMultiEvMasks = 1,
    kMultiReadBatt = 2,
    kMultiGenRes = 3,
    kMultiVeryLowRes = 4,
    kMultiReceiverOffHook = 5,
};

// s->flags.
enum MultiFlag : uint32_t {
    kMultiCapRetestSetUp = 0x4,  // the retest set-up of state 68 has run
    kMultiTipAcBeyond = 0x1000,
    kMultiRingAcBeyond = 0x4000,
    kMultiDiffAcBeyond = 0x10000,
    kMultiThermalFlag = 0x8000000,  // of the general resistance run
    kMultiCmSatA = 0x10000000,
    kMultiCmSatB = 0x20000000,
    kMultiDiffSat = 0x40000000,
    kMultiRevSat = 0x80000000,
};

// The states the two sources hand over to each other.
enum MultiState : uint16_t {
    kMultiCapFirst = 59,    // the capacitance phase starts here (from 58)
    kMultiCapRetest = 68,   // retest set-up (also from 83)
    kMultiCapLast = 74,     // the capacitance phase ends here
    kMultiStepFailed = 75,  // a failed step or a thermal fault of the resistance phase
    kMultiConclude = 78,    // the normal conclusion
    kMultiCapThermal = 79,  // a thermal fault in the capacitance phase: conclude, retest
    kMultiDone = 84,
};

// One state of the capacitance phase (s->state from 59 to 74), in the
// convention above; it leaves s->state at 59..74, 78, or (66, 68) the
// states its retest takes. Built in multi_test_cap.cpp.
QxtlStatusType MultiCapacitanceStates(BrixTestContext *ctx, TestEventArg *arg, MultiTestScratch *s,
                                      bool *atOnce);

// What the capacitance phase uses of the rest of the library:
//  - a drive level's code, ConvertFloatToInt16(v x 32768 / 150 in double,
//    rounded to single): DriveCode (step_records.h); a frequency's,
//    ConvertFloatToUint16 (linetest/brix_math.h);
//  - the steps: Send3EleCap, SendSenseGain, SendSetBatteries, SendPrepare
//    (test_frame.h), QxTestLineWrapper(ctx, QX_TEST_ID_CONCLUDE,
//    testConcludeAbortParams), QxTestLineWrapper(ctx, QX_TEST_ID_HOOK_STATUS,
//    nullptr);
//  - the six codes of the step's answer: CapCodesOf, and the amplitude
//    arithmetic FilteredAmplitude, FeedCapacitorFactor,
//    ImpedanceFromAmplitude (cap_amplitude.h);
//  - the calibration record in use: MultiCalibration(ctx) (rTip, rRing,
//    cTEmi, cREmi, cAB); the topology: MultiTopology(ctx) (versionID,
//    rFeed via ctx->pHeap->rFeedTotal, cVFeed, cIVD); the leads' series
//    resistance rS: SeriesResistance (resistance_rules.h, 0 for the old
//    layout); vScaleDiff: ctx->pHeap->vScaleDiff;
//  - the markers: QXTL_CAP_NA, QXTL_OPEN_CIRCUIT (the largest float),
//    IsOpen, IsNotMeasured (resistance_rules.h).
inline const BrixCalCoeffs &MultiCalibration(const BrixTestContext *ctx) {
    return *ctx->pCalCoeffs;
}
inline const BrixTopology &MultiTopology(const BrixTestContext *ctx) { return *ctx->pTopology; }

}  // namespace brix

#endif  // BRIXTEST_SUITES_MULTI_TEST_SCRATCH_H
