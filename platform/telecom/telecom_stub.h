// Control of the in-process stand-in of the telecom driver, for tests.
#ifndef PLATFORM_TELECOM_TELECOM_STUB_H
#define PLATFORM_TELECOM_TELECOM_STUB_H

#include <cstdint>
#include <vector>

namespace telestub {

// A request other than the timeslot and register requests, as received.
struct LoggedRequest {
    unsigned long request;
    std::vector<uint8_t> arg;  // the argument record's bytes (empty: none)
};

// Back to a fresh driver: every timeslot free, registers zero, empty log,
// no descriptor open.
void Reset();

bool IsReserved(uint32_t bus, unsigned slot);
unsigned ReservedCount(uint32_t bus);

uint32_t Register(uint32_t offset);
void SetRegister(uint32_t offset, uint32_t value);

const std::vector<LoggedRequest> &RequestLog();

// Descriptors handed out by TelecomOpen and not closed yet.
unsigned OpenDescriptors();

}  // namespace telestub

#endif
