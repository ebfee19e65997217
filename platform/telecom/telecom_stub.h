// Control of the in-process stand-in of the telecom driver, for tests.
#ifndef PLATFORM_TELECOM_TELECOM_STUB_H
#define PLATFORM_TELECOM_TELECOM_STUB_H

#include <cstdint>
#include <vector>

namespace telestub {

// A request other than the timeslot requests, as received (refused ones
// too).
struct LoggedRequest {
    unsigned long request;
    std::vector<uint8_t> arg;  // the argument record's bytes (empty: none)
};

// Back to a fresh driver: every timeslot free, registers zero, empty log,
// the node present, nothing refused, no descriptor open.
void Reset();

// The same, but descriptors already handed out stay open and usable, for
// callers that keep theirs for the life of the process.
void ResetState();

// Whether the node exists; without it TelecomOpen fails with ENOENT.
// Descriptors already open stay usable.
void SetNodePresent(bool present);

// After `after` more requests of this number are answered, every further
// one fails with err.
void FailRequests(unsigned long request, unsigned after, int err);

// The answer of TELECOM_IOC_GET_MAX_TIMESLOT (127 at first): the request's
// result and the value written to its record.
void SetMaxTimeslot(int32_t max);

bool IsReserved(uint32_t bus, unsigned slot);
unsigned ReservedCount(uint32_t bus);

uint32_t Register(uint32_t offset);
void SetRegister(uint32_t offset, uint32_t value);

const std::vector<LoggedRequest> &RequestLog();

// Descriptors handed out by TelecomOpen and not closed yet.
unsigned OpenDescriptors();

}  // namespace telestub

#endif
