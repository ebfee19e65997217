/*
 * Records of the Brix test library: the board's topology and the line's
 * calibration record (both stored whole in files), and the caller-owned
 * context, scratch heap and results of one test.
 *
 * The topology and calibration records hold no pointers and have one layout
 * on every target. The context, heap and results hold pointers (or areas
 * that may hold records with pointers), so their sizes are those of the
 * board's 32-bit target only there; programs size their storage with sizeof.
 */
#ifndef LINETEST_BRIX_RECORDS_H
#define LINETEST_BRIX_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "devctl/devctl.h"
#include "linetest/brix_ids.h"
#include "linetest/linetest.h"

#ifdef __cplusplus
#define LINETEST_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define LINETEST_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Topology and calibration (stored byte for byte, little-endian)           */
/* ------------------------------------------------------------------------ */

/* versionID of the current topology layout, and of the earlier layout whose
   rConnect and cSplitter are not used. */
#define BRIX_TOPOLOGY_VERSION 0x76313635u
#define BRIX_TOPOLOGY_VERSION_OLD 0x76303130u

/* Component values of the line card's test and sense paths: ohms, farads,
   henries. */
typedef struct BrixTopology {
    float rImt; /* metallic current sense resistance */
    float rBat; /* battery sense divider resistance */
    float rSA;  /* lead-A (tip) voltage sense resistance */
    float rSB;  /* lead-B (ring) voltage sense resistance */
    float cTip;
    float cRing;
    float rLoad;
    float rFeed;
    float rFilter;
    float cFilter;
    float cVFeed;
    float cMeter;
    uint32_t versionID;
    float rConnect;
    float rInject;
    float cSplitter;
    float cIVD;
    float cSA;
    float cSB;
    float lInject;
    float lSplitter;
} BrixTopology;

/* Gains and offsets of one line, measured by the calibration test. Gains are
   multipliers (1.0 = no correction), offsets signed measurement codes. */
typedef struct BrixCalCoeffs {
    uint8_t calFactorsVersion;     /* 1 and 2 are accepted */
    uint8_t calibrated;            /* 1 = full calibration run */
    uint8_t onlyEmiCapsCalibrated; /* non-zero = only EMI capacitances */
    uint8_t reserved0;
    float gALin;
    float gBLin;
    int16_t vASenseOffset;
    int16_t vBSenseOffset;
    float rBp;
    float gIA;
    float gIB;
    int16_t iAOffsetLow;
    int16_t iBOffsetLow;
    int16_t iAOffsetHigh;
    int16_t iBOffsetHigh;
    float gVTip;
    float gVRing;
    int16_t vTipOffset;
    int16_t vRingOffset;
    float gImt;
    int16_t imtOffset;
    uint8_t reserved1[2];
    float rTip;
    float rRing;
    float cTEmi;
    float cREmi;
    float cTEmi300;
    float cREmi300;
    float cAB;
} BrixCalCoeffs;

/* ------------------------------------------------------------------------ */
/* Engine bookkeeping                                                       */
/* ------------------------------------------------------------------------ */

/* deviceTestId of an expected event that awaits no device test step. */
#define NO_DEVICE_TEST_ID 61u

/* An event that the running test or the restore machine waits for. */
typedef struct ExpectedEvent {
    uint32_t category; /* QX_EVCAT_ value */
    uint16_t eventId;  /* event ID within the category */
    uint16_t reserved;
    uint32_t deviceTestId; /* awaited device test step, or NO_DEVICE_TEST_ID */
} ExpectedEvent;

/* restoreFlags: one bit per device setting the restore machine must undo. */
enum {
    RESTORE_TEST_PREPARED = 0x1,
    RESTORE_EVENT_MASK = 0x2,
    RESTORE_RELAY_STATE = 0x4,
    RESTORE_BATT_OVERRIDE = 0x8,
    RESTORE_BATTERIES = 0x10,
    RESTORE_GEN_TIMER = 0x20,
    RESTORE_SENSE_GAIN_16 = 0x40,
    RESTORE_SENSE_GAIN_32 = 0x80,
    RESTORE_TEST_BUS = 0x800,
    RESTORE_TEST_BUS_RELAY = 0x1000,
    RESTORE_LINE_TONE = 0x2000,
    RESTORE_AC_PROFILE = 0x10000,
    RESTORE_RING_CONFIG = 0x20000,
    RESTORE_INTR_TEST = 0x40000,
    RESTORE_LOOP_SUP_DSH = 0x80000,
    RESTORE_DC_FEED = 0x100000,
    RESTORE_DC_PARAMS = 0x200000,
    RESTORE_AC_PARAMS = 0x400000,
    RESTORE_LINE_STATE_OPTION = 0x800000,
    RESTORE_CAL_COEFFS = 0x1000000,
    /* channel mask 1 register changed by the open-circuit DC voltage
       block; undone from the value it saved */
    RESTORE_CH_MASK1 = 0x2000000,
    /* metering profile replaced by the metering self test; undone from the
       words it read first */
    RESTORE_METER_PROFILE = 0x4000000,
    /* DC feed slope option changed by the electronic ringer detection;
       undone from the value it read first */
    RESTORE_DCFEED_SLOPE = 0x8000000
};

/* coreFlags: the engine's own bits. */
enum {
    /* the next event-mask read is stored as the mask found at the start */
    CORE_SAVE_EVENT_MASK = 0x1,
    /* savedEventMask holds the mask found at the start */
    CORE_EVENT_MASK_SAVED = 0x2,
    /* the device's calibration coefficients are loaded before the Init */
    CORE_CAL_READ_PENDING = 0x4,
    /* a prepare step was sent and its completion has not arrived yet; the
       restore machine waits for it so that a prepared device is concluded */
    CORE_PREPARE_PENDING = 0x8,
    /* the restore machine waits for the completion of a register or mailbox
       write it sent, and takes no other event for it */
    CORE_RESTORE_WRITE_PENDING = 0x10,
    /* the line was disconnected when the device was prepared; it is set back
       to disconnect before concluding */
    CORE_LINE_WAS_DISCONNECTED = 0x20
};

/* ------------------------------------------------------------------------ */
/* Float markers of result records, compared by bit pattern                 */
/* ------------------------------------------------------------------------ */

#define QXTL_OPEN_CIRCUIT_BITS 0x7f7fffffu
#define QXTL_HARD_FAULT_BITS 0x00800000u
#define QXTL_NOT_MEASURED_BITS 0x80800000u
#define QXTL_CAP_NA_BITS 0x7effffffu

#define QXTL_OPEN_CIRCUIT 0x1.fffffep+127f       /* FLT_MAX */
#define QXTL_HARD_FAULT 0x1p-126f                /* smallest normal float */
#define QXTL_IMPEDANCE_NOT_MEASURED (-0x1p-126f) /* its negative */
#define QXTL_VOLTAGE_NOT_MEASURED (-0x1p-126f)
#define QXTL_CURRENT_NOT_MEASURED (-0x1p-126f)
#define QXTL_CAP_NA 0x1.fffffep+126f

/* ------------------------------------------------------------------------ */
/* Caller-owned records of one test                                         */
/* ------------------------------------------------------------------------ */

struct BrixTestHeap;
struct BrixTestResults;

/* The per-test context. */
typedef struct BrixTestContext {
    uint32_t termType; /* QX_TERM_ value; QX_TERM_FXS_CO_TL kept as TO_TL */
    uint32_t testId;   /* the running test */
    uint32_t state;    /* state of the machine that runs on the context */
    uint16_t handle;   /* parameter handle of the device requests */
    uint16_t reserved0;
    QxLineContext *pLineCtx;
    void *pInputs; /* the test's input record, or NULL */
    const BrixTopology *pTopology;
    BrixCalCoeffs *pCalCoeffs; /* the record in force */
    struct BrixTestResults *pResults;
    struct BrixTestHeap *pHeap;
    uint8_t concludingAfterError; /* a test's error handed it to restore */
    uint8_t reserved1[3];
    uint32_t savedStatus; /* error the restore machine ends with; 0: ABORTED */
    uint32_t reserved2;   /* keeps the record at its 52 bytes on the board */
} BrixTestContext;

/*
 * The per-test area of the heap. Each test keeps its state between events
 * in a scratch record of its own, a type inside the library; the records of
 * tests that run at the same time (a test and the blocks it nests) lie side
 * by side, records of tests that never run together overlap. The library
 * places its records in this fixed-size area and checks at compile time that
 * each one fits, so adding a test never reshapes the heap: on the board the
 * area is 728 bytes, which makes the heap 936 bytes. On a 64-bit host the
 * area grows by room for 64 wider pointers, since records holding pointers
 * grow there too.
 */
#define BRIX_TEST_AREA_SIZE (728u + 64u * (sizeof(void *) - 4u))

typedef union BrixTestArea {
    uint8_t bytes[BRIX_TEST_AREA_SIZE];
    uint32_t align32;
    void *alignPtr;
} BrixTestArea;

/* The scratch record of one test. */
typedef struct BrixTestHeap {
    /* constants derived from the topology by QxtlRunTest */
    float rFeedTotal;
    float vScaleA;
    float vScaleB;
    float vScaleDiff;
    float vScaleBat;
    float iScaleImt;
    BrixCalCoeffs defaultCalCoeffs; /* built when the caller lends none */
    uint32_t restoreFlags;          /* RESTORE_ bits */
    uint16_t coreFlags;             /* CORE_ bits */
    uint16_t savedEventMask[8];     /* event mask found at the start */
    uint16_t regSnapshot[12];       /* battery and DC-feed register words */
    uint16_t reserved0;
    uint32_t regSnapshotSum; /* SavedPelkCalcCRC of regSnapshot */
    uint32_t timerDuration;  /* last general timer started */
    uint16_t timerRestarts;  /* restarts since then */
    uint16_t reserved1;
    uint32_t lastStatus; /* last status through the latch */
    ExpectedEvent expectedEvents[2];
    BrixTestArea testArea;  /* the tests' scratch records */
    uint32_t runningTestId; /* top-level test; QXTL_TID_END until set */
    uint8_t doneLatch;
    uint8_t errorLatch;
    uint8_t abortLatch;
    uint8_t restoreStarted;
    uint8_t thermalFaultDelivery; /* 1: the test takes thermal faults */
    uint8_t thermalFaultCount;
    uint8_t reserved2[2];
} BrixTestHeap;

/* What the result area holds after status 6 or 7. */
typedef struct BrixTestErrorResults {
    uint32_t errorCode;           /* device status (6) or test status (7) */
    uint8_t thermalFaultDetected; /* status 7: a thermal fault was seen */
} BrixTestErrorResults;

/* The result area: the test's own results record after QXTL_STATUS_DONE
   (each test defines it), the error record after status 6 or 7. 1028 bytes
   on the board; on a 64-bit host it grows like the heap's test area. */
#define BRIX_RESULT_AREA_SIZE (1028u + 64u * (sizeof(void *) - 4u))

typedef union BrixTestResultArea {
    uint8_t bytes[BRIX_RESULT_AREA_SIZE];
    BrixTestErrorResults error;
    uint32_t align32;
    void *alignPtr;
} BrixTestResultArea;

typedef struct BrixTestResults {
    uint32_t testId;
    BrixTestResultArea area;
} BrixTestResults;

/* ------------------------------------------------------------------------ */
/* Layout checks                                                            */
/* ------------------------------------------------------------------------ */

LINETEST_STATIC_ASSERT(sizeof(BrixTopology) == 84, "BrixTopology is 84 bytes");
LINETEST_STATIC_ASSERT(offsetof(BrixTopology, cMeter) == 44, "BrixTopology.cMeter at 44");
LINETEST_STATIC_ASSERT(offsetof(BrixTopology, versionID) == 48, "BrixTopology.versionID at 48");
LINETEST_STATIC_ASSERT(offsetof(BrixTopology, rConnect) == 52, "BrixTopology.rConnect at 52");
LINETEST_STATIC_ASSERT(offsetof(BrixTopology, cSplitter) == 60, "BrixTopology.cSplitter at 60");
LINETEST_STATIC_ASSERT(offsetof(BrixTopology, lSplitter) == 80, "BrixTopology.lSplitter at 80");

LINETEST_STATIC_ASSERT(sizeof(BrixCalCoeffs) == 84, "BrixCalCoeffs is 84 bytes");
LINETEST_STATIC_ASSERT(offsetof(BrixCalCoeffs, onlyEmiCapsCalibrated) == 2, "cal byte 2");
LINETEST_STATIC_ASSERT(offsetof(BrixCalCoeffs, gALin) == 4, "BrixCalCoeffs.gALin at 4");
LINETEST_STATIC_ASSERT(offsetof(BrixCalCoeffs, vASenseOffset) == 12, "vASenseOffset at 12");
LINETEST_STATIC_ASSERT(offsetof(BrixCalCoeffs, vBSenseOffset) == 14, "vBSenseOffset at 14");
LINETEST_STATIC_ASSERT(offsetof(BrixCalCoeffs, rBp) == 16, "BrixCalCoeffs.rBp at 16");
LINETEST_STATIC_ASSERT(offsetof(BrixCalCoeffs, gIA) == 20, "BrixCalCoeffs.gIA at 20");
LINETEST_STATIC_ASSERT(offsetof(BrixCalCoeffs, gIB) == 24, "BrixCalCoeffs.gIB at 24");
LINETEST_STATIC_ASSERT(offsetof(BrixCalCoeffs, iAOffsetLow) == 28, "iAOffsetLow at 28");
LINETEST_STATIC_ASSERT(offsetof(BrixCalCoeffs, iBOffsetLow) == 30, "iBOffsetLow at 30");
LINETEST_STATIC_ASSERT(offsetof(BrixCalCoeffs, iAOffsetHigh) == 32, "iAOffsetHigh at 32");
LINETEST_STATIC_ASSERT(offsetof(BrixCalCoeffs, iBOffsetHigh) == 34, "iBOffsetHigh at 34");
LINETEST_STATIC_ASSERT(offsetof(BrixCalCoeffs, gVTip) == 36, "BrixCalCoeffs.gVTip at 36");
LINETEST_STATIC_ASSERT(offsetof(BrixCalCoeffs, gVRing) == 40, "BrixCalCoeffs.gVRing at 40");
LINETEST_STATIC_ASSERT(offsetof(BrixCalCoeffs, vTipOffset) == 44, "vTipOffset at 44");
LINETEST_STATIC_ASSERT(offsetof(BrixCalCoeffs, vRingOffset) == 46, "vRingOffset at 46");
LINETEST_STATIC_ASSERT(offsetof(BrixCalCoeffs, gImt) == 48, "BrixCalCoeffs.gImt at 48");
LINETEST_STATIC_ASSERT(offsetof(BrixCalCoeffs, imtOffset) == 52, "imtOffset at 52");
LINETEST_STATIC_ASSERT(offsetof(BrixCalCoeffs, rTip) == 56, "BrixCalCoeffs.rTip at 56");
LINETEST_STATIC_ASSERT(offsetof(BrixCalCoeffs, rRing) == 60, "BrixCalCoeffs.rRing at 60");
LINETEST_STATIC_ASSERT(offsetof(BrixCalCoeffs, cTEmi) == 64, "BrixCalCoeffs.cTEmi at 64");
LINETEST_STATIC_ASSERT(offsetof(BrixCalCoeffs, cREmi) == 68, "BrixCalCoeffs.cREmi at 68");
LINETEST_STATIC_ASSERT(offsetof(BrixCalCoeffs, cTEmi300) == 72, "cTEmi300 at 72");
LINETEST_STATIC_ASSERT(offsetof(BrixCalCoeffs, cREmi300) == 76, "cREmi300 at 76");
LINETEST_STATIC_ASSERT(offsetof(BrixCalCoeffs, cAB) == 80, "BrixCalCoeffs.cAB at 80");

LINETEST_STATIC_ASSERT(sizeof(ExpectedEvent) == 12, "ExpectedEvent is 12 bytes");
LINETEST_STATIC_ASSERT(offsetof(BrixTestResults, area) % sizeof(void *) == 0,
                       "result area aligned for records with pointers");
LINETEST_STATIC_ASSERT(offsetof(BrixTestErrorResults, thermalFaultDetected) == 4,
                       "thermalFaultDetected follows errorCode");

#if DEVCTL_PTR32
LINETEST_STATIC_ASSERT(sizeof(BrixTestContext) == 52, "BrixTestContext is 52 bytes");
LINETEST_STATIC_ASSERT(offsetof(BrixTestContext, handle) == 12, "context handle at 12");
LINETEST_STATIC_ASSERT(offsetof(BrixTestContext, pLineCtx) == 16, "context pLineCtx at 16");
LINETEST_STATIC_ASSERT(offsetof(BrixTestContext, pHeap) == 36, "context pHeap at 36");
LINETEST_STATIC_ASSERT(offsetof(BrixTestContext, concludingAfterError) == 40,
                       "context concludingAfterError at 40");
LINETEST_STATIC_ASSERT(offsetof(BrixTestContext, savedStatus) == 44, "context savedStatus at 44");

LINETEST_STATIC_ASSERT(sizeof(BrixTestHeap) == 936, "BrixTestHeap is 936 bytes");
LINETEST_STATIC_ASSERT(offsetof(BrixTestHeap, defaultCalCoeffs) == 24, "heap cal at 24");
LINETEST_STATIC_ASSERT(offsetof(BrixTestHeap, restoreFlags) == 108, "heap restoreFlags at 108");
LINETEST_STATIC_ASSERT(offsetof(BrixTestHeap, coreFlags) == 112, "heap coreFlags at 112");
LINETEST_STATIC_ASSERT(offsetof(BrixTestHeap, savedEventMask) == 114, "heap mask at 114");
LINETEST_STATIC_ASSERT(offsetof(BrixTestHeap, regSnapshot) == 130, "heap snapshot at 130");
LINETEST_STATIC_ASSERT(offsetof(BrixTestHeap, regSnapshotSum) == 156, "heap sum at 156");
LINETEST_STATIC_ASSERT(offsetof(BrixTestHeap, lastStatus) == 168, "heap lastStatus at 168");
LINETEST_STATIC_ASSERT(offsetof(BrixTestHeap, expectedEvents) == 172, "heap events at 172");
LINETEST_STATIC_ASSERT(offsetof(BrixTestHeap, testArea) == 196, "heap area at 196");
LINETEST_STATIC_ASSERT(offsetof(BrixTestHeap, runningTestId) == 924, "heap running at 924");

LINETEST_STATIC_ASSERT(sizeof(BrixTestResults) == 1032, "BrixTestResults is 1032 bytes");
LINETEST_STATIC_ASSERT(offsetof(BrixTestResults, area) == 4, "result area at 4");
#endif

#ifdef __cplusplus
}
#endif

#endif /* LINETEST_BRIX_RECORDS_H */
