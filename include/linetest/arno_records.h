/*
 * Records of the Arno test library: the board's topology, the line's
 * calibration record (stored whole in the calibration file), and the
 * caller-owned context, scratch heap and results of one test.
 *
 * The topology, calibration record, heap and results hold no pointers and
 * have one layout on every target. The context holds six pointers: its
 * 48 bytes are the board's 32-bit layout; other targets check its fields'
 * order only, and programs size their storage with sizeof.
 */
#ifndef LINETEST_ARNO_RECORDS_H
#define LINETEST_ARNO_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "devctl/devctl.h"
#include "linetest/linetest.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Statuses and test IDs                                                    */
/* ------------------------------------------------------------------------ */

/* A nested test reached its conclude step; it passes from the nested test
   to the test that runs it and never leaves the library. */
#define QXTL_ARNO_NESTED_TEST_DONE 12u

/* Dense test IDs: the index into the test table. */
enum {
    QXTL_ARNO_TID_3ELE_RES = 0,
    QXTL_ARNO_TID_DC_FEED_SELF_TEST = 1,
    QXTL_ARNO_TID_NOISE = 2,
    QXTL_ARNO_TID_ON_OFF_HOOK_SELF_TEST = 3,
    QXTL_ARNO_TID_OPEN_DC_VOLTAGE = 4,
    QXTL_ARNO_TID_OPEN_AC_VOLTAGE = 5,
    QXTL_ARNO_TID_RD_LOOP_BAT_COND_TEST = 6,
    QXTL_ARNO_TID_REN = 7,
    QXTL_ARNO_TID_RINGING_SELF_TEST = 8,
    QXTL_ARNO_TID_RINGING_MONITOR_TEST = 9,
    QXTL_ARNO_TID_ROH = 10,
    QXTL_ARNO_TID_TRANS_HYBRID_LOSS = 11,
    QXTL_ARNO_TID_TRANSMISSION_SELF_TEST = 12,
    QXTL_ARNO_TID_DC_LOOP_RES = 13,
    QXTL_ARNO_TID_GR909_ALL = 14,
    QXTL_ARNO_TID_3ELE_CAP = 15,
    QXTL_ARNO_TID_DIALING_SELF_TEST = 16,
    QXTL_ARNO_TID_DTMF_PULSE_MSRMNT = 17,
    QXTL_ARNO_TID_FOREIGN_AC_CURRENT = 18,
    QXTL_ARNO_TID_HOWLER_TEST = 19,
    QXTL_ARNO_TID_METERING_SELF_TEST = 20,
    QXTL_ARNO_TID_DISTANCE_TO_OPEN = 21,
    QXTL_ARNO_TID_TONE_GEN = 22,
    QXTL_ARNO_TID_DRAW_BREAK_DIALTONE = 23,
    QXTL_ARNO_TID_5ELE_RES = 24,
    QXTL_ARNO_TID_ARB_TONE = 25,
    QXTL_ARNO_TID_CALIBRATE = 26,
    QXTL_ARNO_TID_FUSE_TEST = 27,
    QXTL_ARNO_TID_INWRD_CUR = 28,
    QXTL_ARNO_TID_SNR_QNTZ_DIST = 29
};

/* The number of rows of the test table; the first ID that names no test. */
#define QXTL_ARNO_TEST_COUNT 30u

/* ------------------------------------------------------------------------ */
/* Float markers of the result records, compared by bit pattern             */
/* ------------------------------------------------------------------------ */

/* The Arno family's markers, one set for every Arno test: the largest
   float for an open circuit; the smallest normal float for a hard fault of
   a resistance and for a voltage or a current not measured; 0.0 for a
   resistance (impedance) not measured; 0x7EFFFFFF for a capacitance not
   available. (The Brix family marks a value not measured by the negative
   of the smallest normal float; a program includes one family only.) */
#define QXTL_OPEN_CIRCUIT_BITS 0x7f7fffffu
#define QXTL_HARD_FAULT_BITS 0x00800000u
#define QXTL_NOT_MEASURED_BITS 0x00800000u
#define QXTL_CAP_NA_BITS 0x7effffffu

#define QXTL_OPEN_CIRCUIT 0x1.fffffep+127f  /* FLT_MAX */
#define QXTL_HARD_FAULT 0x1p-126f           /* smallest normal float */
#define QXTL_VOLTAGE_NOT_MEASURED 0x1p-126f /* the same float */
#define QXTL_CURRENT_NOT_MEASURED 0x1p-126f
#define QXTL_IMPEDANCE_NOT_MEASURED 0.0f
#define QXTL_CAP_NA 0x1.fffffep+126f

/* ------------------------------------------------------------------------ */
/* Topology and calibration (stored byte for byte, little-endian)           */
/* ------------------------------------------------------------------------ */

/* The component values of the board's test path, elements 0 to 8. Elements
   0 to 6 give the derived constants; 7 and 8 are the default tip and ring
   EMI capacitances (farads). */
typedef struct ArnoTopology {
    float element[9];
} ArnoTopology;

/* Gains and offsets of the line circuit's measurement paths. Gains are
   multipliers (1.0 = no correction), offsets signed codes. K1 to K4 map the
   tip and ring currents t and r onto the sense paths: a = K1 t + K2 r,
   b = K3 t + K4 r, in units of the full-scale current k8 / 32768. */
typedef struct ArnoCalCoeffs {
    uint8_t calibrated;
    uint8_t onlyEmiCapsCalibrated;
    int16_t vTipOffset;
    int16_t vRingOffset;
    uint8_t spare0[2];
    float aLinGain;
    float bLinGain;
    int16_t iAOffset;
    int16_t iBOffset;
    int16_t iAllOffsetHg;
    int16_t iBllOffsetHg;
    int16_t iAhhOffsetHg;
    int16_t iBhhOffsetHg;
    int16_t iAhlOffsetHg;
    int16_t iBhlOffsetHg;
    float rLCAS; /* ohms */
    float K1;
    float K2;
    float K3;
    float K4;
    float vTestCal; /* volts */
    int16_t vDiffCmOffset;
    int16_t vDiffDrift;
    int16_t vDiffOffset;
    uint8_t spare1[2];
    float vDiffGain;
    float vCMGain;
    int16_t vCMOffset;
    uint8_t spare2[2];
    float vABGain;
    int16_t vABOffset;
    uint8_t spare3[2];
    float iDiffGain;
    int16_t iDiffOffset;
    uint8_t spare4[2];
    float cTEmi; /* farads */
    float cREmi;
} ArnoCalCoeffs;

/* ------------------------------------------------------------------------ */
/* Caller-owned records of one test                                         */
/* ------------------------------------------------------------------------ */

/* The result area shared by all tests: the test's own record after
   QXTL_STATUS_DONE, or the failing device status (errorCode) after
   QXTL_STATUS_ERROR_QX_GENERAL and QXTL_STATUS_ERROR_QX_TEST. It is 4-byte
   aligned on every target (the record is 52 bytes on both), so a result
   that is a pointer is stored and read byte-wise (memcpy). */
#define ARNO_RESULT_AREA_WORDS 12u
typedef union ArnoTestResultArea {
    uint32_t errorCode;
    uint32_t words[ARNO_RESULT_AREA_WORDS];
    uint8_t bytes[ARNO_RESULT_AREA_WORDS * 4u];
} ArnoTestResultArea;

typedef struct ArnoTestResults {
    uint32_t testId; /* written once the device type is accepted */
    ArnoTestResultArea area;
} ArnoTestResults;

/* The resource ledger: one byte per setting the release chain gives back,
   1 = held. Set and cleared only by the wrappers that make and undo the
   setting. */
typedef struct ArnoResourceLedger {
    uint8_t testInBusHeld;
    uint8_t testOutBusHeld;
    uint8_t ringingBusHeld;
    uint8_t relayChanged;
    uint8_t otherLineTestBusSet;
    uint8_t senseGainChanged;
    uint8_t testBusRelaySet;
    uint8_t linePrepared;
} ArnoResourceLedger;

/* The line's settings beside the resource ledger that a test may change
   and the release chain gives back, kept by the wrappers like the ledger:
   the line state (put back to the state found before the test's first
   change), a line tone (switched off), metering (stopped), an option the
   test read before it changed it (set back to the value read), and the AC
   and ring profiles (the test's profiles for afterwards applied). */
#define ARNO_OPTION_VALUE_BYTES 8u
typedef struct ArnoSettingsLedger {
    uint32_t lineStateFound; /* valid while lineStateChanged */
    uint8_t lineStateChanged;
    uint8_t lineToneSet;
    uint8_t meterStarted;
    uint8_t acProfileChanged;
    uint8_t ringProfileChanged;
    uint8_t optionChanged;
    uint8_t optionRead; /* optionId and optionFound hold the value first read */
    uint8_t spare;
    uint32_t optionId;
    uint8_t optionFound[ARNO_OPTION_VALUE_BYTES];
} ArnoSettingsLedger;

/* Bytes of the heap's per-test area, where each test places its scratch
   record (the areas of a composite test and of the tests it nests are
   disjoint parts of it). */
#define ARNO_TEST_AREA_SIZE 400u

typedef struct ArnoTestHeap {
    float k[17];              /* derived constants k0 to k16 */
    ArnoCalCoeffs defaultCal; /* filled only when the caller lends none */
    ArnoResourceLedger ledger;
    uint8_t howlerByte;     /* the howler test's own */
    uint8_t concludeAborts; /* the conclude last started carries the abort flag */
    uint8_t concludeResent; /* ... and was sent once more after a refusal */
    uint8_t spare0;
    uint32_t expectedCategory; /* the event the test awaits, set by the wrappers */
    uint16_t expectedEventId;
    uint16_t spare1;
    uint32_t lastTestStep; /* the step last started through QxTestLineWrapper */
    ArnoSettingsLedger settings;
    union {
        uint8_t bytes[ARNO_TEST_AREA_SIZE];
        uint32_t words[ARNO_TEST_AREA_SIZE / 4u];
    } testArea;
    uint8_t spare2;
    uint8_t nested; /* 1 while the running test runs nested */
    uint8_t reserved;
    uint8_t doneLatch;      /* QXTL_STATUS_DONE was returned */
    uint8_t concludeIssued; /* a conclude was accepted, its completion awaited */
    uint8_t errorLatch;     /* an error status was returned */
    uint8_t abortRequested; /* QxtlAbortTest was called */
    uint8_t abortedLatch;   /* QXTL_STATUS_ABORTED was returned */
} ArnoTestHeap;

/* The per-test context. */
typedef struct ArnoTestContext {
    uint32_t termType; /* the termination as the test sees it */
    uint32_t testId;
    uint32_t state;  /* the test's own state; 0xFFFFFFFF once the engine took over */
    uint16_t handle; /* parameter handle of the device requests */
    uint16_t reserved0;
    QxLineContext *lineCtx;
    void *inputs; /* the test's input record, or NULL */
    const ArnoTopology *topology;
    ArnoCalCoeffs *cal; /* the record in force: the caller's or heap.defaultCal */
    ArnoTestResults *results;
    ArnoTestHeap *heap;
    uint8_t concludingAfterError; /* the engine gives back the ledger after an error */
    uint8_t reserved1[3];
    uint32_t savedStatus; /* that error, returned when the release is through */
} ArnoTestContext;

/* The state word once the engine has taken over after an error. */
#define ARNO_STATE_TAKEN_OVER 0xFFFFFFFFu

/* ------------------------------------------------------------------------ */
/* Layouts                                                                  */
/* ------------------------------------------------------------------------ */

LINETEST_STATIC_ASSERT(sizeof(ArnoTopology) == 36, "ArnoTopology is nine floats");

LINETEST_STATIC_ASSERT(sizeof(ArnoCalCoeffs) == 100, "ArnoCalCoeffs is 100 bytes");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, onlyEmiCapsCalibrated) == 1, "cal byte 1");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, vTipOffset) == 2, "vTipOffset at 2");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, vRingOffset) == 4, "vRingOffset at 4");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, aLinGain) == 8, "aLinGain at 8");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, bLinGain) == 12, "bLinGain at 12");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, iAOffset) == 16, "iAOffset at 16");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, iBOffset) == 18, "iBOffset at 18");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, iAllOffsetHg) == 20, "iAllOffsetHg at 20");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, iBllOffsetHg) == 22, "iBllOffsetHg at 22");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, iAhhOffsetHg) == 24, "iAhhOffsetHg at 24");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, iBhhOffsetHg) == 26, "iBhhOffsetHg at 26");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, iAhlOffsetHg) == 28, "iAhlOffsetHg at 28");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, iBhlOffsetHg) == 30, "iBhlOffsetHg at 30");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, rLCAS) == 32, "rLCAS at 32");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, K1) == 36, "K1 at 36");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, K2) == 40, "K2 at 40");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, K3) == 44, "K3 at 44");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, K4) == 48, "K4 at 48");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, vTestCal) == 52, "vTestCal at 52");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, vDiffCmOffset) == 56, "vDiffCmOffset at 56");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, vDiffDrift) == 58, "vDiffDrift at 58");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, vDiffOffset) == 60, "vDiffOffset at 60");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, vDiffGain) == 64, "vDiffGain at 64");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, vCMGain) == 68, "vCMGain at 68");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, vCMOffset) == 72, "vCMOffset at 72");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, vABGain) == 76, "vABGain at 76");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, vABOffset) == 80, "vABOffset at 80");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, iDiffGain) == 84, "iDiffGain at 84");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, iDiffOffset) == 88, "iDiffOffset at 88");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, cTEmi) == 92, "cTEmi at 92");
LINETEST_STATIC_ASSERT(offsetof(ArnoCalCoeffs, cREmi) == 96, "cREmi at 96");

LINETEST_STATIC_ASSERT(sizeof(ArnoTestResults) == 52, "ArnoTestResults is 52 bytes");
LINETEST_STATIC_ASSERT(offsetof(ArnoTestResults, area) == 4, "result area at 4");

LINETEST_STATIC_ASSERT(sizeof(ArnoResourceLedger) == 8, "the ledger is 8 bytes");
LINETEST_STATIC_ASSERT(sizeof(ArnoTestHeap) == 624, "ArnoTestHeap is 624 bytes");
LINETEST_STATIC_ASSERT(offsetof(ArnoTestHeap, defaultCal) == 68, "heap defaultCal at 68");
LINETEST_STATIC_ASSERT(offsetof(ArnoTestHeap, ledger) == 168, "heap ledger at 168");
LINETEST_STATIC_ASSERT(offsetof(ArnoTestHeap, expectedCategory) == 180, "expectedCategory at 180");
LINETEST_STATIC_ASSERT(offsetof(ArnoTestHeap, expectedEventId) == 184, "expectedEventId at 184");
LINETEST_STATIC_ASSERT(offsetof(ArnoTestHeap, lastTestStep) == 188, "lastTestStep at 188");
LINETEST_STATIC_ASSERT(sizeof(ArnoSettingsLedger) == 24, "the settings ledger is 24 bytes");
LINETEST_STATIC_ASSERT(offsetof(ArnoTestHeap, settings) == 192, "heap settings at 192");
LINETEST_STATIC_ASSERT(offsetof(ArnoTestHeap, testArea) == 216, "heap test area at 216");
LINETEST_STATIC_ASSERT(offsetof(ArnoTestHeap, nested) == 617, "heap nested at 617");
LINETEST_STATIC_ASSERT(offsetof(ArnoTestHeap, doneLatch) == 619, "heap latches at 619");
LINETEST_STATIC_ASSERT(offsetof(ArnoTestHeap, abortedLatch) == 623, "abortedLatch at 623");

/* The context's fields in their order on every target, its size and
   offsets on the board. */
LINETEST_STATIC_ASSERT(offsetof(ArnoTestContext, handle) == 12, "context handle at 12");
LINETEST_STATIC_ASSERT(offsetof(ArnoTestContext, lineCtx) == 16, "context lineCtx at 16");
LINETEST_STATIC_ASSERT(offsetof(ArnoTestContext, inputs) ==
                           offsetof(ArnoTestContext, lineCtx) + sizeof(void *),
                       "context pointers in order");
LINETEST_STATIC_ASSERT(offsetof(ArnoTestContext, heap) ==
                           offsetof(ArnoTestContext, lineCtx) + 5 * sizeof(void *),
                       "six pointers from lineCtx");
LINETEST_STATIC_ASSERT(offsetof(ArnoTestContext, concludingAfterError) ==
                           offsetof(ArnoTestContext, lineCtx) + 6 * sizeof(void *),
                       "concludingAfterError follows the pointers");
#if DEVCTL_PTR32
LINETEST_STATIC_ASSERT(sizeof(ArnoTestContext) == 48, "ArnoTestContext is 48 bytes");
LINETEST_STATIC_ASSERT(offsetof(ArnoTestContext, heap) == 36, "context heap at 36");
LINETEST_STATIC_ASSERT(offsetof(ArnoTestContext, concludingAfterError) == 40,
                       "context concludingAfterError at 40");
LINETEST_STATIC_ASSERT(offsetof(ArnoTestContext, savedStatus) == 44, "context savedStatus at 44");
#endif

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_ARNO_RECORDS_H */
