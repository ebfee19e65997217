// The telecom driver's requests: registers, highway fields, pattern bytes
// and the requests passed through, over one descriptor kept for the process.
#include "tdmlib.h"

#include <devctl/telecom.h>

#include <cstdio>

namespace {

// Turns the exported calls into driver requests. The field and pattern accessors work out a mask
// and a shift and go through the register read and write, where a write first reads the register
// and then sends the merged value as a second request. The other calls fill or forward a record
// and send it directly. All of them meet in Send, which opens the node while gFd is still
// negative, so no setup call is needed; nothing here closes the descriptor.
int gFd = -1;

// Opens the node at first need; a failure is reported and tried again by
// the next call.
bool Ready() {
    if (gFd < 0) {
        gFd = TelecomOpen();
        if (gFd < 0) {
            std::fprintf(stderr, "  unable to open node %s\n", TELECOM_DEVICE_PATH);
            return false;
        }
    }
    return true;
}

// The request's own result, or -1 when the node is missing.
int Send(unsigned long request, void *arg) {
    if (!Ready()) {
        return -1;
    }
    return TelecomIoctl(gFd, request, arg);
}

// Folds every non-negative driver result into 0. A request whose result carries an answer has to
// use Send itself, as the maximum timeslot does.
int Pass(unsigned long request, void *arg) { return Send(request, arg) < 0 ? -1 : 0; }

// One field of a highway configuration register.
struct Field {
    unsigned shift;
    uint32_t mask;   // in place
    uint32_t group;  // the enable bit its writes set
};

// The group bits are 28 to 31, above the highest field at bit 27, so a value that fits its field
// cannot reach them.
constexpr uint32_t kFrameSyncGroup = 1u << 28;
constexpr uint32_t kTransmitGroup = 1u << 29;
constexpr uint32_t kReceiveGroup = 1u << 30;
constexpr uint32_t kPcmClockGroup = 1u << 31;

constexpr Field kFsWidth{0, 0x7FFu, kFrameSyncGroup};
constexpr Field kFsInvert{11, 1u << 11, kFrameSyncGroup};
constexpr Field kFsDelay{12, 3u << 12, kFrameSyncGroup};
constexpr Field kTxEdge{16, 1u << 16, kTransmitGroup};
// Three bits from bit 17: the mask is 0x000E0000, and slot 5 is stored as 0x000A0000.
constexpr Field kTxSlot{17, 7u << 17, kTransmitGroup};
constexpr Field kRxEdge{20, 1u << 20, kReceiveGroup};
constexpr Field kRxSlot{21, 7u << 21, kReceiveGroup};
constexpr Field kPcmClkCtrl{27, 1u << 27, kPcmClockGroup};

// The field's value read back, or -1.
int ReadField(uint32_t reg, uint32_t mask, unsigned shift) {
    uint32_t value;
    if (TelecomLibRegRead(reg, &value) != 0) {
        return -1;
    }
    // The widest field has 11 bits and a pattern lane 8, so a value read back is never negative
    // and cannot be mistaken for the -1 of a failure.
    return static_cast<int>((value & mask) >> shift);
}

// With a value: writes it (already fitted by the caller) into the field
// with the group's enable bit. With none: the field's value.
int AccessField(uint32_t reg, const Field &f, const uint8_t *value) {
    if (value == nullptr) {
        return ReadField(reg, f.mask, f.shift);
    }
    // The group bit is in both mask and value, so it ends up set whatever it was before. Transmit
    // slot 5 gives mask 0x200E0000 and value 0x200A0000.
    return TelecomLibRegWrite(reg, f.mask | f.group, (uint32_t{*value} << f.shift) | f.group);
}

}  // namespace

extern "C" int TelecomLibRegRead(uint32_t reg, uint32_t *value) {
    if (value == nullptr) {
        return -1;
    }
    TelecomRegAccess r{TELECOM_REG_READ, reg, 0};
    // The caller's variable is written only after the driver has accepted the request; a failure
    // leaves it as it was.
    if (Send(TELECOM_IOC_REG_ACCESS, &r) < 0) {
        return -1;
    }
    *value = r.value;
    return 0;
}

extern "C" int TelecomLibRegWrite(uint32_t reg, uint32_t mask, uint32_t value) {
    uint32_t old;
    if (TelecomLibRegRead(reg, &old) != 0) {
        return -1;
    }
    // Bits outside the mask keep their old state: old 0xA5, mask 0x0F and value 0x03 give 0xA0 |
    // 0x03 = 0xA3.
    TelecomRegAccess w{TELECOM_REG_WRITE, reg, (old & ~mask) | value};
    return Pass(TELECOM_IOC_REG_ACCESS, &w);
}

extern "C" int TelecomLibFsWidth(uint32_t reg, const int32_t *value) {
    if (value == nullptr) {
        return ReadField(reg, kFsWidth.mask, kFsWidth.shift);
    }
    // The 11-bit width does not fit the byte AccessField takes, so it is handled here and cut to
    // its field: 0x1FFF becomes 0x7FF, and so does -1.
    const uint32_t width = static_cast<uint32_t>(*value) & kFsWidth.mask;
    return TelecomLibRegWrite(reg, kFsWidth.mask | kFsWidth.group, width | kFsWidth.group);
}

extern "C" int TelecomLibFsInvert(uint32_t reg, const uint8_t *value) {
    return AccessField(reg, kFsInvert, value);
}

extern "C" int TelecomLibFsDelay(uint32_t reg, const uint8_t *value) {
    return AccessField(reg, kFsDelay, value);
}

extern "C" int TelecomLibTxEdge(uint32_t reg, const uint8_t *value) {
    return AccessField(reg, kTxEdge, value);
}

extern "C" int TelecomLibTxSlot(uint32_t reg, const uint8_t *value) {
    return AccessField(reg, kTxSlot, value);
}

extern "C" int TelecomLibRxEdge(uint32_t reg, const uint8_t *value) {
    return AccessField(reg, kRxEdge, value);
}

extern "C" int TelecomLibRxSlot(uint32_t reg, const uint8_t *value) {
    return AccessField(reg, kRxSlot, value);
}

extern "C" int TelecomLibPcmClkCtrl(uint32_t reg, const uint8_t *value) {
    return AccessField(reg, kPcmClkCtrl, value);
}

extern "C" int TelecomPattern(uint8_t index, const uint8_t *value) {
    // Checked before anything is sent, so an index out of range does not even open the node.
    if (index >= TDM_PATTERN_BYTES) {
        return -1;
    }
    // Four pattern bytes share a register, the lowest index in its top byte. Index 6 is in the
    // second register (6 / 4 = 1, so 4 further on) with shift 24 - 16 = 8 and lane 0x0000FF00.
    const uint32_t reg = TDM_PATTERN_FIRST_REGISTER + 4u * (index / 4u);
    const unsigned shift = 24u - 8u * (index % 4u);
    const uint32_t lane = 0xFFu << shift;
    if (value == nullptr) {
        return ReadField(reg, lane, shift);
    }
    return TelecomLibRegWrite(reg, lane, uint32_t{*value} << shift);
}

extern "C" int TelecomLibQxMpiCmd(uint16_t deviceId, uint8_t arg1, uint8_t arg2, uint8_t arg3,
                                  uint8_t *pData) {
    TelecomMpiCommand c{};
    c.deviceId = deviceId;
    c.arg1 = arg1;
    c.arg2 = arg2;
    c.arg3 = arg3;
    c.pData = pData;
    return Pass(TELECOM_IOC_MPI_CMD, &c);
}

extern "C" int TelecomLibI2cCmd(uint8_t arg1, uint8_t arg2, uint32_t arg3, uint8_t arg4,
                                uint32_t arg5, uint8_t arg6, uint8_t arg7) {
    TelecomI2cCommand c{};
    c.arg1 = arg1;
    c.arg2 = arg2;
    c.arg3 = arg3;
    c.arg4 = arg4;
    c.arg5 = arg5;
    c.arg6 = arg6;
    c.arg7 = arg7;
    return Pass(TELECOM_IOC_I2C_CMD, &c);
}

extern "C" int TelecomLibI2cClk(void *record8) { return Pass(TELECOM_IOC_I2C_CLK, record8); }

extern "C" int TelecomLibSpiClk(void *record12) { return Pass(TELECOM_IOC_SPI_CLK, record12); }

extern "C" int TelecomLibPcmClk(void *record8) { return Pass(TELECOM_IOC_PCM_CLK, record8); }

extern "C" int TelecomLibQmpiMode(void *record12) { return Pass(TELECOM_IOC_QMPI_MODE, record12); }

extern "C" int TelecomLibFramerCfg(uint32_t value) { return Pass(TELECOM_IOC_FRAMER_CFG, &value); }

extern "C" int TelecomLibFramerLoopBk(uint32_t value) {
    return Pass(TELECOM_IOC_FRAMER_LOOPBACK, &value);
}

extern "C" int TelecomLibGetDevId(uint32_t *devId) { return Pass(TELECOM_IOC_GET_DEV_ID, devId); }

extern "C" int TelecomLibSetDevId(uint16_t id) {
    // Split by shifting, so the low byte goes first on any host: 0xBEEF is sent as EF BE.
    uint8_t bytes[2] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)};
    return Pass(TELECOM_IOC_SET_DEV_ID, bytes);
}

extern "C" int TelecomTsaReset(void) { return Pass(TELECOM_IOC_TSA_RESET, nullptr); }

extern "C" int TelecomLibGetMaxTimeslot(void *record4) {
    // The result is the answer here, and Pass would turn 127 into 0. Anything below -1 becomes -1,
    // so callers have one failure value to test for.
    const int result = Send(TELECOM_IOC_GET_MAX_TIMESLOT, record4);
    return result < -1 ? -1 : result;
}
