// Stand-in of the manufacturing-test library: no device is driven; the
// records come out as the program expects them, from the device id, the
// channel and the limits, so that every path of cxfab can be run:
//
//   set-up     keeps in the record's state that the device is set up, with
//              the kind of its profile; a device id whose high byte is 0xF0
//              + s (s 1 to 15) makes it return status s and leave the record
//   shut-down  INVALID_DEVICE for a record that is not set up; else clears it
//   run        INVALID_DEVICE for a record that is not set up or a channel
//              beyond the device's; a device id whose high byte is 0xE0 + s
//              returns status s; else counts the run in the record (so that
//              the program's re-save is seen), fills the coefficients (26
//              bytes after the header for Cale, 14 for Dorn, so they take
//              more than one line of twelve) and the values, and judges
//              each value against its limits: a pair of limits both 0 is
//              not measured, a hook or ground-key check passes.
#include "cxfab/cxfablib.h"

#include <string.h>

namespace {

constexpr uint8_t kMagic[4] = {'C', 'X', 'F', 'B'};

// What the stand-in keeps in a record's state area (the first 16 bytes).
struct DeviceState {
    uint8_t magic[4];
    uint8_t family;       // 1 Cale, 2 Dorn
    uint8_t profileKind;  // 0 none, 1 a table index, 2 bytes
    uint8_t profileType;  // byte 1 of the profile, or the index
    uint8_t profileLength;
    uint32_t runs;
    uint8_t lastChannel;
    uint8_t reserved[3];
};
static_assert(sizeof(DeviceState) == 16, "the state fits both records");
static_assert(sizeof(DeviceState) <= CXFAB_DORN_STATE_BYTES, "the state fits the Dorn record");

struct Family {
    uint8_t id;
    uint8_t channels;
    uint8_t coeffBytes;  // after the header
};
constexpr Family kCale = {1, 2, 26};
constexpr Family kDorn = {2, 4, 14};

// A profile pointer that holds a table index (0 to 99) in place of an
// address is never read.
bool IsIndex(const uint8_t *profile) { return reinterpret_cast<uintptr_t>(profile) <= 99; }

DeviceState Load(const uint8_t *state) {
    DeviceState s;
    memcpy(&s, state, sizeof s);
    return s;
}

bool IsSetUp(const DeviceState &s, const Family &family) {
    return memcmp(s.magic, kMagic, sizeof kMagic) == 0 && s.family == family.id;
}

uint32_t Setup(uint16_t deviceId, const uint8_t *profile, uint8_t *state, const Family &family) {
    if ((deviceId >> 12) == 0xF && (deviceId & 0x0F00) != 0) return (deviceId >> 8) & 0x0F;
    DeviceState s;
    memset(&s, 0, sizeof s);
    memcpy(s.magic, kMagic, sizeof kMagic);
    s.family = family.id;
    if (profile == nullptr) {
        s.profileKind = 0;
    } else if (IsIndex(profile)) {
        s.profileKind = 1;
        s.profileType = static_cast<uint8_t>(reinterpret_cast<uintptr_t>(profile));
    } else {
        s.profileKind = 2;
        s.profileType = profile[1];
        s.profileLength = profile[3];
    }
    memcpy(state, &s, sizeof s);
    return CXFAB_STATUS_SUCCESS;
}

uint32_t Shutdown(uint8_t *state, const Family &family) {
    if (!IsSetUp(Load(state), family)) return CXFAB_STATUS_INVALID_DEVICE;
    memset(state, 0, sizeof(DeviceState));
    return CXFAB_STATUS_SUCCESS;
}

// Which value and limit pair each pass flag judges (-1: a hook or
// ground-key check).
constexpr int8_t kFlagValue[CXFAB_NUM_FLAGS] = {0,  1,  2,  5,  6,  7,  8,  -1, 9,  10, 11,
                                                -1, 12, 13, 14, -1, -1, 15, 16, 17, -1, -1};
constexpr int8_t kFlagLimit[CXFAB_NUM_FLAGS] = {0,  2,  4,  10, 12, 14, 16, -1, 18, 20, 22,
                                                -1, 24, 26, 28, -1, -1, 30, 32, 34, -1, -1};

// The values a healthy channel shows: echo gains and noise in milli-dB,
// voltages in mV, currents in uA.
constexpr int32_t kValues[CXFAB_NUM_VALUES] = {
    -25000, -32000, -78000, -15800, 1,     -48000, -70000, -52000, 0,
    -70000, -8400,  21000,  -48000, -40000, 0,      -24000, -7600, 25000};

uint32_t Run(const CxfabRunParams *params, uint16_t deviceId, uint8_t *state,
             CxfabResults *results, const Family &family) {
    DeviceState s = Load(state);
    if (!IsSetUp(s, family) || params->channelId >= family.channels)
        return CXFAB_STATUS_INVALID_DEVICE;
    if ((deviceId >> 12) == 0xE && (deviceId & 0x0F00) != 0) return (deviceId >> 8) & 0x0F;

    memset(results, 0, sizeof *results);
    const uint8_t ch = params->channelId;
    uint8_t *coeffs = results->calCoeffs;
    coeffs[0] = family.id;
    coeffs[1] = 0x0C;
    coeffs[2] = 0;
    coeffs[3] = family.coeffBytes;
    for (unsigned i = 0; i < family.coeffBytes; ++i)
        coeffs[4 + i] = static_cast<uint8_t>((deviceId & 0xFF) + 17 * i + 3 * ch);

    for (unsigned i = 0; i < CXFAB_NUM_VALUES; ++i) results->value[i] = kValues[i];
    results->value[0] -= 100 * ch;
    results->value[1] += 50 * ch;
    // The low-power terminations find the low-power feed.
    const uint32_t term = params->termType;
    if (term == 10 || term == 12 || term == 13) results->value[4] = 2;

    static const CxfabLimits kNoLimits = {};
    const CxfabLimits &limits = params->pLimits ? *params->pLimits : kNoLimits;
    for (unsigned f = 0; f < CXFAB_NUM_FLAGS; ++f) {
        uint32_t flag = CXFAB_RESULT_PASS;
        if (kFlagValue[f] >= 0) {
            const int32_t lo = limits.limit[kFlagLimit[f]], hi = limits.limit[kFlagLimit[f] + 1];
            const int32_t v = results->value[kFlagValue[f]];
            if (lo == 0 && hi == 0)
                flag = CXFAB_RESULT_NOT_MEASURED;
            else
                flag = v >= lo && v <= hi ? CXFAB_RESULT_PASS : CXFAB_RESULT_FAIL;
        }
        results->flag[f] = flag;
        if (flag == CXFAB_RESULT_PASS) ++results->numPass;
        if (flag == CXFAB_RESULT_FAIL) ++results->numFail;
    }
    results->testLoadReversed = 0;

    ++s.runs;
    s.lastChannel = ch;
    memcpy(state, &s, sizeof s);
    return CXFAB_STATUS_SUCCESS;
}

}  // namespace

extern "C" {

uint32_t CxfabCaleSetupDevice(CxfabCaleDeviceData *pDev, uint32_t) {
    if (!pDev) return CXFAB_STATUS_INVALID_DEVICE;
    return Setup(pDev->deviceId, pDev->pDevProfile, pDev->state, kCale);
}

uint32_t CxfabDornSetupDevice(CxfabDornDeviceData *pDev, uint32_t) {
    if (!pDev) return CXFAB_STATUS_INVALID_DEVICE;
    return Setup(pDev->deviceId, pDev->pDevProfile, pDev->state, kDorn);
}

uint32_t CxfabCaleShutdownDevice(CxfabCaleDeviceData *pDev) {
    if (!pDev) return CXFAB_STATUS_INVALID_DEVICE;
    return Shutdown(pDev->state, kCale);
}

uint32_t CxfabDornShutdownDevice(CxfabDornDeviceData *pDev) {
    if (!pDev) return CXFAB_STATUS_INVALID_DEVICE;
    return Shutdown(pDev->state, kDorn);
}

uint32_t CxfabCaleRunTest(const CxfabRunParams *pParams, CxfabCaleDeviceData *pDev,
                          CxfabResults *pResults) {
    if (!pParams || !pDev || !pResults) return CXFAB_STATUS_INVALID_DEVICE;
    return Run(pParams, pDev->deviceId, pDev->state, pResults, kCale);
}

uint32_t CxfabDornFxsRunTest(const CxfabRunParams *pParams, CxfabDornDeviceData *pDev,
                             CxfabResults *pResults) {
    if (!pParams || !pDev || !pResults) return CXFAB_STATUS_INVALID_DEVICE;
    return Run(pParams, pDev->deviceId, pDev->state, pResults, kDorn);
}

}  // extern "C"
