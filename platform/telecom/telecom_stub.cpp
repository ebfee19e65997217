// In-process stand-in of the board's telecom driver: a timeslot map per PCM
// bus, a register file (the highway configuration and pattern registers
// among them), the device ID and the maximum timeslot, and a log of every
// request but the timeslot ones. The other requests (MPI, I2C, clocks,
// framer, timeslot assigner reset) are only logged: the stand-in has no
// voice device, I2C or SPI controller behind them, and never dereferences
// the data address of an MPI command. The state lives
// for one process, as a program run on the board starts with the timeslots
// it reserves itself.
#include "telecom_stub.h"

#include <devctl/telecom.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace {

// Requests of one number that are answered before they start to fail.
struct Failing {
    unsigned after;
    int err;
};

struct Driver {
    std::map<uint32_t, std::vector<uint8_t>> slots;          // bus -> 1 = reserved
    std::map<std::pair<uint32_t, unsigned>, unsigned> runs;  // (bus, first) -> count
    std::map<uint32_t, uint32_t> registers;
    std::vector<telestub::LoggedRequest> log;
    std::set<int> fds;
    uint32_t devId = 0;
    int32_t maxTimeslot = TELECOM_TIMESLOTS_PER_BUS - 1;
    bool present = true;
    std::map<unsigned long, Failing> failing;

    std::vector<uint8_t> &Bus(uint32_t bus) {
        auto &s = slots[bus];
        s.resize(TELECOM_TIMESLOTS_PER_BUS);
        return s;
    }
};

Driver &D() {
    static Driver d;
    return d;
}

int Fail(int err) {
    errno = err;
    return -1;
}

int Reserve(const TelecomTimeslotReserve &r) {
    if (r.count == 0 || r.firstSlot > r.lastSlot || r.lastSlot >= TELECOM_TIMESLOTS_PER_BUS) {
        return Fail(EINVAL);
    }
    auto &bus = D().Bus(r.pcmBus);
    for (unsigned first = r.firstSlot; first + r.count - 1u <= r.lastSlot; ++first) {
        unsigned n = 0;
        while (n < r.count && !bus[first + n]) {
            ++n;
        }
        if (n == r.count) {
            for (unsigned i = 0; i < n; ++i) {
                bus[first + i] = 1;
            }
            D().runs[{r.pcmBus, first}] = n;
            return static_cast<int>(first);
        }
        first += n;  // the slot at first + n is taken: no run can span it
    }
    return Fail(EBUSY);
}

int Release(const TelecomTimeslotRelease &r) {
    auto it = D().runs.find({r.pcmBus, r.slot});
    if (it == D().runs.end()) {
        return Fail(EINVAL);
    }
    auto &bus = D().Bus(r.pcmBus);
    for (unsigned i = 0; i < it->second; ++i) {
        bus[r.slot + i] = 0;
    }
    D().runs.erase(it);
    return 0;
}

// Bytes of the argument record that the log keeps, per request.
size_t ArgBytes(unsigned long request) {
    switch (request) {
        case TELECOM_IOC_TSA_RESET:
            return 0;
        case TELECOM_IOC_SET_DEV_ID:
            return sizeof(uint16_t);
        case TELECOM_IOC_MPI_CMD:
            return sizeof(TelecomMpiCommand);
        default:
            return (request >> 16) & 0x3FFFu;
    }
}

bool Known(unsigned long request) {
    switch (request) {
        case TELECOM_IOC_REG_ACCESS:
        case TELECOM_IOC_MPI_CMD:
        case TELECOM_IOC_SPI_CLK:
        case TELECOM_IOC_FRAMER_CFG:
        case TELECOM_IOC_FRAMER_LOOPBACK:
        case TELECOM_IOC_TSA_RESET:
        case TELECOM_IOC_GET_DEV_ID:
        case TELECOM_IOC_SET_DEV_ID:
        case TELECOM_IOC_QMPI_MODE:
        case TELECOM_IOC_PCM_CLK:
        case TELECOM_IOC_I2C_CMD:
        case TELECOM_IOC_I2C_CLK:
        case TELECOM_IOC_GET_MAX_TIMESLOT:
            return true;
        default:
            return false;
    }
}

int RegAccess(TelecomRegAccess *r) {
    if (r->operation == TELECOM_REG_READ) {
        r->value = D().registers[r->offset];
        return 0;
    }
    if (r->operation == TELECOM_REG_WRITE) {
        D().registers[r->offset] = r->value;
        return 0;
    }
    return Fail(EINVAL);
}

// Whether an injected failure refuses this request now (errno set).
bool Refused(unsigned long request) {
    auto it = D().failing.find(request);
    if (it == D().failing.end()) {
        return false;
    }
    if (it->second.after > 0) {
        --it->second.after;
        return false;
    }
    errno = it->second.err;
    return true;
}

}  // namespace

extern "C" int TelecomOpen(void) {
    if (!D().present) {
        return Fail(ENOENT);
    }
    // A real descriptor, so that the number cannot collide with another
    // file of the process.
    int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        D().fds.insert(fd);
    }
    return fd;
}

extern "C" int TelecomClose(int fd) {
    if (D().fds.erase(fd) == 0) {
        return Fail(EBADF);
    }
    return close(fd);
}

extern "C" int TelecomIoctl(int fd, unsigned long request, void *arg) {
    if (D().fds.count(fd) == 0) {
        return Fail(EBADF);
    }
    if (request == TELECOM_IOC_RESERVE_TS || request == TELECOM_IOC_RELEASE_TS) {
        if (arg == nullptr) {
            return Fail(EFAULT);
        }
        if (Refused(request)) {
            return -1;
        }
        if (request == TELECOM_IOC_RESERVE_TS) {
            TelecomTimeslotReserve r;
            std::memcpy(&r, arg, sizeof r);
            return Reserve(r);
        }
        TelecomTimeslotRelease r;
        std::memcpy(&r, arg, sizeof r);
        return Release(r);
    }
    if (!Known(request)) {
        return Fail(ENOTTY);
    }
    size_t n = ArgBytes(request);
    if (n != 0 && arg == nullptr) {
        return Fail(EFAULT);
    }
    const auto *bytes = static_cast<const uint8_t *>(arg);
    D().log.push_back({request, std::vector<uint8_t>(bytes, bytes + n)});
    if (Refused(request)) {
        return -1;
    }
    switch (request) {
        case TELECOM_IOC_REG_ACCESS:
            return RegAccess(static_cast<TelecomRegAccess *>(arg));
        case TELECOM_IOC_GET_DEV_ID:
            std::memcpy(arg, &D().devId, sizeof D().devId);
            return 0;
        case TELECOM_IOC_SET_DEV_ID: {
            uint16_t id;
            std::memcpy(&id, arg, sizeof id);
            D().devId = id;
            return 0;
        }
        case TELECOM_IOC_GET_MAX_TIMESLOT:
            std::memcpy(arg, &D().maxTimeslot, sizeof D().maxTimeslot);
            return D().maxTimeslot;
        default:
            return 0;
    }
}

extern "C" uint32_t TelecomFpgaRead(uint32_t offset) { return D().registers[offset]; }

extern "C" void TelecomFpgaWrite(uint32_t offset, uint32_t value) { D().registers[offset] = value; }

extern "C" int TelecomQxHalHbi(uint16_t target, uint8_t dataPhase, uint8_t write, uint16_t *pWord) {
    (void)target;
    (void)dataPhase;
    (void)write;
    if (pWord == nullptr) {
        return -1;
    }
    if (!write) {
        *pWord = 0;  // no voice device behind the stand-in's host bus
    }
    return 0;
}

namespace telestub {

void Reset() {
    for (int fd : D().fds) {
        close(fd);
    }
    D() = Driver{};
}

void ResetState() {
    std::set<int> fds = std::move(D().fds);
    D() = Driver{};
    D().fds = std::move(fds);
}

void SetNodePresent(bool present) { D().present = present; }

void FailRequests(unsigned long request, unsigned after, int err) {
    D().failing[request] = {after, err};
}

void SetMaxTimeslot(int32_t max) { D().maxTimeslot = max; }

bool IsReserved(uint32_t bus, unsigned slot) {
    return slot < TELECOM_TIMESLOTS_PER_BUS && D().Bus(bus)[slot] != 0;
}

unsigned ReservedCount(uint32_t bus) {
    unsigned n = 0;
    for (uint8_t s : D().Bus(bus)) {
        n += s;
    }
    return n;
}

uint32_t Register(uint32_t offset) { return D().registers[offset]; }

void SetRegister(uint32_t offset, uint32_t value) { D().registers[offset] = value; }

const std::vector<LoggedRequest> &RequestLog() { return D().log; }

unsigned OpenDescriptors() { return static_cast<unsigned>(D().fds.size()); }

}  // namespace telestub
