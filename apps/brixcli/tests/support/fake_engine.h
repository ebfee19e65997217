// A scripted stand-in of the test library's three entry points, for the
// unit tests of the program: each test says what QxtlRunTest, every call of
// QxtlEventHandler and QxtlAbortTest return, and reads back what the
// program handed them. The device side is the device-API stand-in's
// scripted mode (devctl_stub.h).
#pragma once

#include <stdint.h>

#include <deque>
#include <functional>
#include <vector>

namespace fake {

struct Engine {
    uint32_t runStatus = 0;                 // QxtlRunTest's result
    std::vector<uint8_t> results;           // put in the result area by QxtlRunTest
    std::function<void()> onRun;            // called by QxtlRunTest
    std::deque<uint32_t> handlerStatuses;   // one per QxtlEventHandler call
    uint32_t handlerDefault = 0;            // once the queue is empty
    uint32_t abortStatus = 0;               // QxtlAbortTest's result
    uint32_t afterAbortStatus = 3;          // handler result once aborted
    std::function<void(unsigned)> onEvent;  // called with the event's number
    // Log.
    unsigned runs = 0, events = 0, aborts = 0;
    bool aborted = false;
    uint32_t testId = 0;
    const void *calibration = nullptr;
};

Engine &TheEngine();
void Reset();

}  // namespace fake
