/*
 * cxfablib: the manufacturing-test library of the Cale and Dorn devices, as
 * the program cxfab uses it.
 *
 * The library behind this header is an outside component of the board; the
 * stand-in here is written from what cxfab expects of it. The program sets
 * the head of a device record (the device id and the profile pointer) and
 * keeps the rest as the library left it: it saves the record whole in its
 * device data file and hands it back on later runs.
 *
 * Records that hold pointers have the board's layout on its 32-bit target
 * (sizes and offsets asserted there); on a 64-bit build the pointers are
 * wider and the records follow them.
 */
#ifndef CXFAB_CXFABLIB_H
#define CXFAB_CXFABLIB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
#define CXFAB_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define CXFAB_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu
#define CXFAB_PTR32 1
#else
#define CXFAB_PTR32 0
#endif

/* Statuses of every entry point; any other value may come as well. */
enum {
    CXFAB_STATUS_SUCCESS = 0,
    CXFAB_STATUS_INVALID_DEVICE = 1,
    CXFAB_STATUS_CLOCK_FAIL = 2,
    CXFAB_STATUS_INVALID_PROFILE = 3,
};

/* Values of the pass flags of CxfabResults. */
enum {
    CXFAB_RESULT_NOT_MEASURED = 0,
    CXFAB_RESULT_PASS = 1,
    CXFAB_RESULT_FAIL = 2,
};

#define CXFAB_CALE_STATE_BYTES 108
#define CXFAB_DORN_STATE_BYTES 48

/* A device's record: its id and its device profile (the profile's bytes, a
   profile-table index in place of an address, or null), then what the
   library keeps of the device. */
typedef struct CxfabCaleDeviceData {
    uint16_t deviceId;
    uint16_t reserved;
    uint8_t *pDevProfile;
    uint8_t state[CXFAB_CALE_STATE_BYTES];
} CxfabCaleDeviceData;

typedef struct CxfabDornDeviceData {
    uint16_t deviceId;
    uint16_t reserved;
    uint8_t *pDevProfile;
    uint8_t state[CXFAB_DORN_STATE_BYTES];
} CxfabDornDeviceData;

#define CXFAB_NUM_LIMITS 36

/* Pass limits, slot 0 first (the order of the limits file's names). */
typedef struct CxfabLimits {
    int32_t limit[CXFAB_NUM_LIMITS];
} CxfabLimits;

/* One test run of a channel. */
typedef struct CxfabRunParams {
    uint8_t channelId;
    uint8_t reserved[3];
    uint32_t termType; /* a CxfabTermTypeLut value */
    uint8_t *pAcProfile;
    uint8_t *pDcProfile;
    uint8_t *pRingProfile;
    CxfabLimits *pLimits;
} CxfabRunParams;

#define CXFAB_NUM_VALUES 18
#define CXFAB_NUM_FLAGS 22

/* A run's results: the calibration coefficients as a profile (4 header
   bytes, byte 3 the count of the bytes after them), the measured values
   (the fifth a low-power detection value), the pass flags, the pass and
   fail counts and whether the test load was found reversed. */
typedef struct CxfabResults {
    uint8_t calCoeffs[424];
    int32_t value[CXFAB_NUM_VALUES];
    uint32_t flag[CXFAB_NUM_FLAGS];
    uint16_t numPass;
    uint16_t numFail;
    int32_t testLoadReversed;
} CxfabResults;

CXFAB_STATIC_ASSERT(sizeof(CxfabLimits) == 144, "CxfabLimits is 36 words");
CXFAB_STATIC_ASSERT(offsetof(CxfabResults, value) == 424, "values at 424");
CXFAB_STATIC_ASSERT(offsetof(CxfabResults, flag) == 496, "pass flags at 496");
CXFAB_STATIC_ASSERT(offsetof(CxfabResults, numPass) == 584, "pass count at 584");
CXFAB_STATIC_ASSERT(offsetof(CxfabResults, numFail) == 586, "fail count at 586");
CXFAB_STATIC_ASSERT(offsetof(CxfabResults, testLoadReversed) == 588, "testLoadReversed at 588");
CXFAB_STATIC_ASSERT(sizeof(CxfabResults) == 592, "CxfabResults is 592 bytes");
CXFAB_STATIC_ASSERT(offsetof(CxfabRunParams, termType) == 4, "termType in the second word");
#if CXFAB_PTR32
CXFAB_STATIC_ASSERT(sizeof(CxfabCaleDeviceData) == 116, "CxfabCaleDeviceData is 116 bytes");
CXFAB_STATIC_ASSERT(sizeof(CxfabDornDeviceData) == 56, "CxfabDornDeviceData is 56 bytes");
CXFAB_STATIC_ASSERT(offsetof(CxfabCaleDeviceData, pDevProfile) == 4, "profile pointer at 4");
CXFAB_STATIC_ASSERT(offsetof(CxfabDornDeviceData, pDevProfile) == 4, "profile pointer at 4");
CXFAB_STATIC_ASSERT(sizeof(CxfabRunParams) == 24, "CxfabRunParams is 24 bytes");
#endif

/* Fills the record from its device id and device profile. */
uint32_t CxfabCaleSetupDevice(CxfabCaleDeviceData *pDev, uint32_t flags);
uint32_t CxfabDornSetupDevice(CxfabDornDeviceData *pDev, uint32_t flags);
uint32_t CxfabCaleShutdownDevice(CxfabCaleDeviceData *pDev);
uint32_t CxfabDornShutdownDevice(CxfabDornDeviceData *pDev);
/* Tests one channel of a set-up device and fills the results. */
uint32_t CxfabCaleRunTest(const CxfabRunParams *pParams, CxfabCaleDeviceData *pDev,
                          CxfabResults *pResults);
uint32_t CxfabDornFxsRunTest(const CxfabRunParams *pParams, CxfabDornDeviceData *pDev,
                             CxfabResults *pResults);

#ifdef __cplusplus
}
#endif

#endif
