// Test-local stand-ins of the device API and of the test library's entry
// points, so that the runner can be driven event by event: each test scripts
// the events the device delivers and the statuses the library returns.
#pragma once

#include <stdint.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "devctl/devctl.h"

namespace fake {

struct ScriptedEvent {
    QxEvent event{};
    std::vector<uint8_t> results;  // handed out by QxGetResults when set
    unsigned delayMs = 0;          // real time the wait takes before it returns
};

struct Line {
    // Device and line of the one extension the fake board has.
    uint16_t extension = 5;
    uint16_t deviceId = 3;
    uint8_t channelId = 1;
    uint32_t deviceType = QX_DEV_BRIX_SERIES;
    uint32_t termType = QX_TERM_FXS_GENERIC;
    // Events in delivery order; an empty queue makes the wait time out.
    std::deque<ScriptedEvent> events;
    // Answer to QxGetOption(TIMESLOT): a response with this option, delivered
    // next, after the events of beforeAnswer.
    bool answerTimeslotRead = true;
    std::deque<ScriptedEvent> beforeAnswer;
    uint32_t timeslotOption = 0x0302;
    QxStatusType setOptionStatus = QX_STATUS_SUCCESS;  // for the new option
    std::function<void(size_t)> onSetOption;           // called with the writes so far
    // Log.
    uint32_t eventBufferBytes = 0;     // as KWrapOpenDevice got it
    std::vector<uint32_t> setOptions;  // values written with QxSetOption
    unsigned clearResults = 0;
    unsigned violations = 0;  // waits with results still pending
};

struct Engine {
    uint32_t runStatus = 0;                 // QxtlRunTest's result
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

Line &TheLine();
Engine &TheEngine();
void Reset();
ScriptedEvent LineEvent(uint32_t category, uint16_t eventId, bool ofThisLine = true);

}  // namespace fake
