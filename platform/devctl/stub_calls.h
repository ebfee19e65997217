// Helpers over the stand-in device's call log for the test libraries'
// tests: result words as the device lays them out, and the device
// functions a test called, without the queries the engines make for every
// event and the caller's own event waits.
#ifndef DEVCTL_STUB_CALLS_H
#define DEVCTL_STUB_CALLS_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "devctl_stub.h"

namespace devstub {

// 32-bit words as little-endian bytes, the layout of a step's result data.
inline std::vector<uint8_t> U32Bytes(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
    return out;
}

// The line and device queries and the result reads an engine makes for
// every event, which the tests' lists of calls leave out.
inline bool IsPerEventQuery(const std::string &fn) {
    return fn == "QxGetLineInfo" || fn == "QxGetDeviceInfo" || fn == "QxGetResults" ||
           fn == "QxClearResults";
}

// The names of the device functions called, in order, leaving out the
// per-event queries and the caller's event waits.
inline std::vector<std::string> CallNames() {
    std::vector<std::string> names;
    for (const auto &c : Calls())
        if (!IsPerEventQuery(c.fn) && c.fn != "KWrapGetEventBlocking") names.push_back(c.fn);
    return names;
}

}  // namespace devstub

#endif  // DEVCTL_STUB_CALLS_H
