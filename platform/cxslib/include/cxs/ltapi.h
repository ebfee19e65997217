/*
 * The line-test library editions cxslib and cxllib, as the programs cxscli
 * and cxlcli use them: three entry points and the records the program fills
 * and reads.
 *
 * The libraries behind this header are outside components of the board; the
 * stand-ins here are written from what the programs expect of them. Values
 * are 32-bit signed words: voltages in mV (AC ones RMS), currents in uA,
 * impedances in tenths of an ohm, capacitances in pF, ringer equivalence in
 * mREN, frequencies in mHz. LT_INT32_MIN marks a value not measured,
 * LT_INT32_MAX the maximum (an open circuit).
 *
 * Records that hold pointers (the attribute record, the ringing self test's
 * input) have the board's layout on its 32-bit target (asserted there); on
 * a 64-bit build the pointers are wider and the records follow them.
 */
#ifndef CXS_LTAPI_H
#define CXS_LTAPI_H

#include <stddef.h>
#include <stdint.h>

#include "devctl/devctl.h"
#include "linetest/linetest.h"

#ifdef __cplusplus
extern "C" {
#define LT_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define LT_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu
#define LT_PTR32 1
#else
#define LT_PTR32 0
#endif

#define LT_INT32_MIN ((int32_t)0x80000000u)
#define LT_INT32_MAX ((int32_t)0x7FFFFFFF)

enum {
    LT_STATUS_RUNNING = 0,
    LT_STATUS_DONE = 1,
    LT_STATUS_ABORTED = 2,
    LT_STATUS_ERROR_INVALID_ARG = 3,
    LT_STATUS_ERROR_UNEXPECTED_EVENT = 4,
    LT_STATUS_ERROR_QX_GENERAL = 5,
    LT_STATUS_ERROR_QX_TEST = 6,
    LT_STATUS_ERROR_UNKNOWN = 7,
    LT_STATUS_ERROR_MATH = 8,
    LT_STATUS_ERROR_RESOURCE_NA = 9,
    LT_STATUS_TEST_NOT_SUPPORTED = 10,
    LT_NUM_STATUS_CODES = 11,
};

/* Test ids. */
enum {
    LT_TID_LINE_V = 1,
    LT_TID_ROH = 2,
    LT_TID_RINGERS = 3,
    LT_TID_RES_FLT = 4,
    LT_TID_MSOCKET = 5,
    LT_TID_XCONNECT = 6,
    LT_TID_CAP = 7,
    LT_TID_ALL_GR_909 = 8,
    LT_TID_LOOPBACK = 9,
    LT_TID_DC_FEED_ST = 10,
    LT_TID_RD_LOOP_COND = 11,
    LT_TID_DC_VOLTAGE = 12,
    LT_TID_RINGING_ST = 13,
    LT_TID_ON_OFF_HOOK_ST = 14,
    LT_TID_RD_BAT_COND = 15,
    LT_TID_PRE_LINE_V = 16,
    LT_TID_FLT_DSCRM = 17,
};

/* Measurement-status bits. */
enum { LT_MSRMNT_STATUS_EXCESSIVE_ILG = 0x1, LT_MSRMNT_STATUS_DEGRADED_ACCURACY = 0x2 };

/* What a test is given: its input and criteria records (either may be
   null: the library's defaults), and the debug word. */
typedef struct LtTestAttributesType {
    const void *pInputs;
    uint32_t reserved1; /* 0 before each test */
    uint32_t reserved2;
    const void *pCriteria;
    uint32_t debugMask;
} LtTestAttributesType;

/* A test's results. Most tests keep their fault mask in the low half of
   word 1 and their measurement status in its high half; the fields follow
   from byte 8. */
typedef struct LtTestResultType {
    uint32_t testId;
    int16_t fltMask;
    int16_t measStatus;
    int32_t field[23];
    uint32_t qxStatus;     /* the device API's status after a failed call */
    uint32_t qxTestStatus; /* the device's test status after a failed step */
} LtTestResultType;

/* The library's state of the running test. */
typedef struct LtTestCtxType {
    union {
        uint8_t bytes[48];
        uint64_t align;
    } u;
} LtTestCtxType;

#define LT_TEMP_BYTES 376
/* Scratch of the library during a test; the fault discrimination test
   leaves its readings in it from byte 252 on. */
typedef struct LtQxCaleTestTempType {
    union {
        uint8_t bytes[LT_TEMP_BYTES];
        uint64_t align;
    } u;
} LtQxCaleTestTempType;
typedef LtQxCaleTestTempType LtQxDornTestTempType;

/* The line card as the library sees it. */
typedef struct LtQxCaleTestTopologyType {
    int32_t rFeed, rLoad, rSense, rConnect, rInject; /* tenths of an ohm */
} LtQxCaleTestTopologyType;
typedef LtQxCaleTestTopologyType LtQxDornTestTopologyType;

/* Criteria of the GR-909 tests, also those of the all-GR-909 test. */
typedef struct LtAllGr909CriteriaType {
    int32_t dcHemf, acHemf, dcFemf, acFemf; /* mV, mVrms */
    int32_t renHigh, renLow;                /* mREN */
    int32_t lowLim;                         /* tenths of an ohm */
    int32_t reserved;
} LtAllGr909CriteriaType;
typedef LtAllGr909CriteriaType LtTestCriteriaType;

/* ---- input and criteria records, one per test that takes one ---------- */

typedef struct LtLineVCriteriaType { int32_t dcHemf, acHemf, dcFemf, acFemf; } LtLineVCriteriaType;

enum { LT_RINGER_REGULAR_PHNE_TEST = 0, LT_RINGER_ELECTRONIC_PHNE_TEST = 1,
       LT_RINGER_REGULAR_PHNE_TEST_3_ELE = 2, LT_RINGER_ELECTRONIC_PHNE_TEST_3_ELE = 3 };
typedef struct LtRingerInputType {
    uint32_t ringerTestType;
    int32_t vRingerTest; /* mVrms, or the pulse's mV */
    int32_t freq;        /* mHz */
    int32_t renFactor;
} LtRingerInputType;
typedef struct LtRingersCriteriaType { int32_t renHigh, renLow; } LtRingersCriteriaType;

/* Its one byte set: measure at high gain. */
typedef struct LtResFltInputType { uint8_t startHighGain; } LtResFltInputType;
typedef struct LtResFltCriteriaType { int32_t resFltLowLimit; } LtResFltCriteriaType;

enum { LT_LOOPBACK_CODEC = 0, LT_LOOPBACK_ANALOG = 1, LT_LOOPBACK_BFILTER = 2,
       LT_LOOPBACK_TIMESLOT = 3 };
typedef struct LtLoopbackInputType {
    uint32_t loopbackType;
    int32_t waitTime, loopbackTime;
} LtLoopbackInputType;

enum { LT_MSOCKET_TYPE_1 = 0, LT_MSOCKET_TYPE_2 = 1 };
typedef struct LtMSocketInputType { uint32_t mSocket; } LtMSocketInputType;

enum { LT_CAP_2666_HZ = 0, LT_CAP_1333_HZ = 1, LT_CAP_666_HZ = 2, LT_CAP_333_HZ = 3,
       LT_CAP_280_HZ = 4 };
typedef struct LtCapInputType {
    uint32_t testFreq;
    int32_t testAmp;                         /* mV */
    int32_t tipCapCalValue, ringCapCalValue; /* pF the line card adds */
} LtCapInputType;

typedef struct LtDcFeedSTInputType { uint32_t lineState; } LtDcFeedSTInputType;
typedef struct LtDcFeedSTCriteriaType { int32_t rloadErr; } LtDcFeedSTCriteriaType; /* 0.001 % */

typedef struct LtOnOffHookSTInputType { uint32_t overrideOffHook; } LtOnOffHookSTInputType;

typedef struct LtDcVoltageInputType { int32_t testVoltage; } LtDcVoltageInputType; /* mV */
typedef struct LtDcVoltageCriteriaType { int32_t voltageErr; } LtDcVoltageCriteriaType;

typedef struct LtRingingSTInputType {
    int32_t vRinging; /* mVrms */
    int32_t freq;     /* mHz */
    const QxProfileDataType *pRingProfile;
    const QxProfileDataType *pDcProfile;
} LtRingingSTInputType;
typedef struct LtRingingSTCriteriaType {
    int32_t openVoltageErr, freqErr, rLoadErr; /* 0.001 % */
} LtRingingSTCriteriaType;

/* Where the fault discrimination test leaves its readings in the
   temporary area (10 mV a count; the two flags 0 or 1). */
enum {
    LT_FDM_TEMP_VTG_FEED = 252, LT_FDM_TEMP_VRG_FEED = 254, LT_FDM_TEMP_VTR_FEED = 256,
    LT_FDM_TEMP_VTR_AC = 258, LT_FDM_TEMP_VTO_AC = 260, LT_FDM_TEMP_VRO_AC = 262,
    LT_FDM_TEMP_VTU_BAL_AC = 264, LT_FDM_TEMP_VRU_BAL_AC = 266, LT_FDM_TEMP_HOOK = 268,
    LT_FDM_TEMP_GNK = 269,
};

/* ---- entry points ---------------------------------------------------------- */

/* Starts a test on the line: LT_STATUS_RUNNING, and then the device's
   events go to LtEventHandler; any other status ends the test at once.
   Every record stays the caller's and alive until the test ended. */
uint32_t LtStartTest(QxLineContext *pLineCtx, uint32_t testId, uint16_t handle,
                     LtTestAttributesType *pAttributes, void *pTemp, LtTestResultType *pResult,
                     LtTestCtxType *pTestCtx);
/* Hands one device event, with its result data or none, to the running
   test: LT_STATUS_RUNNING while it runs, else its final status (also
   LT_STATUS_ABORTED once an abort's restore is over). */
uint32_t LtEventHandler(LtTestCtxType *pTestCtx, TestEventArg *pArg);
/* Aborts the running test: LT_STATUS_ABORTED when nothing is left to undo
   (also when no test runs), else LT_STATUS_RUNNING, and then the abort's
   events go to LtEventHandler until it returns LT_STATUS_ABORTED. */
uint32_t LtAbortTest(LtTestCtxType *pTestCtx);

LT_STATIC_ASSERT(sizeof(LtTestResultType) == 108, "LtTestResultType is 108 bytes");
LT_STATIC_ASSERT(offsetof(LtTestResultType, fltMask) == 4, "masks at byte 4");
LT_STATIC_ASSERT(offsetof(LtTestResultType, field) == 8, "fields from byte 8");
LT_STATIC_ASSERT(offsetof(LtTestResultType, qxStatus) == 100, "device status at 100");
LT_STATIC_ASSERT(offsetof(LtTestResultType, qxTestStatus) == 104, "test status at 104");
LT_STATIC_ASSERT(sizeof(LtTestCtxType) == 48, "LtTestCtxType is 48 bytes");
LT_STATIC_ASSERT(sizeof(LtQxCaleTestTempType) == 376, "the temporary area is 376 bytes");
LT_STATIC_ASSERT(sizeof(LtQxCaleTestTopologyType) == 20, "the topology is 20 bytes");
LT_STATIC_ASSERT(sizeof(LtAllGr909CriteriaType) == 32, "the GR-909 criteria are 32 bytes");
#if LT_PTR32
LT_STATIC_ASSERT(sizeof(LtTestAttributesType) == 20, "LtTestAttributesType is 20 bytes");
LT_STATIC_ASSERT(offsetof(LtTestAttributesType, pCriteria) == 12, "criteria in word 3");
LT_STATIC_ASSERT(sizeof(LtRingingSTInputType) == 16, "the ringing input is four words");
#endif

#ifdef __cplusplus
}
#endif

#endif
