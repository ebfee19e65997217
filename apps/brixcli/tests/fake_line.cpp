/*
 * Answers the device-access and line-test engine calls from two scripted objects, a line and an
 * engine, which a test fills in beforehand and reads afterwards. Events leave the line's queue one
 * at a time, and any results they carry must be fetched or cleared before the next event is asked
 * for. Engine calls are counted and return the statuses set for them. All state is global, so a
 * test needs Reset before it scripts its own line.
 */
#include "fake_line.h"

#include <string.h>
#include <unistd.h>

#include "linetest/brixtest.h"

namespace fake {
namespace {

Line gLine;
Engine gEngine;
bool gResultsPending = false;
std::vector<uint8_t> gCurrentResults;

}  // namespace

Line &TheLine() { return gLine; }
Engine &TheEngine() { return gEngine; }

// The last results buffer may keep its bytes: it is overwritten by each delivered event before the
// pending flag can be set again.
void Reset() {
    gLine = Line();
    gEngine = Engine();
    gResultsPending = false;
}

// An event not of this line differs only in its device id, one higher; channel and line id still
// match, so only a check of the device can tell it apart.
ScriptedEvent LineEvent(uint32_t category, uint16_t eventId, bool ofThisLine) {
    ScriptedEvent e;
    e.event.eventCategory = category;
    e.event.eventId = eventId;
    e.event.deviceId = ofThisLine ? gLine.deviceId : static_cast<uint16_t>(gLine.deviceId + 1);
    e.event.channelId = gLine.channelId;
    e.event.lineId = gLine.extension;
    return e;
}

}  // namespace fake

using fake::gCurrentResults;
using fake::gEngine;
using fake::gLine;
using fake::gResultsPending;

extern "C" {

QxStatusType KWrapGetLineIdInfo(uint16_t extension, KWrapLineIdInfo *info) {
    if (extension != gLine.extension) return QX_STATUS_INVALID_ARG;
    info->termType = gLine.termType;
    info->channelId = gLine.channelId;
    info->deviceId = gLine.deviceId;
    info->deviceType = static_cast<uint16_t>(gLine.deviceType);
    return QX_STATUS_SUCCESS;
}

QxStatusType KWrapOpenDevice(uint32_t, uint32_t, uint32_t bytes, uint32_t, QxDeviceContext *,
                             QxDeviceObject *obj) {
    gLine.eventBufferBytes = bytes;
    memset(obj, 0, sizeof *obj);
    return QX_STATUS_SUCCESS;
}

QxStatusType KWrapOpenLine(uint32_t, uint8_t, uint16_t, QxLineContext *line, QxLineObject *,
                           QxDeviceContext *dev) {
    line->pDevCtx = dev;
    return QX_STATUS_SUCCESS;
}

// Asking for an event while the previous one's results are still pending counts one violation,
// even if the queue is then empty. The flag is dropped here, so the same neglect is not counted
// twice.
bool KWrapGetEventBlocking(uint32_t, uint32_t, QxEvent *event, uint32_t, QxDeviceContext **) {
    if (gResultsPending) ++gLine.violations;
    gResultsPending = false;
    if (gLine.events.empty()) return false;
    fake::ScriptedEvent next = gLine.events.front();
    gLine.events.pop_front();
    if (next.delayMs) usleep(next.delayMs * 1000);
    *event = next.event;
    // Derived from the scripted bytes, overriding whatever the script put in the event itself.
    event->hasResults = next.results.empty() ? 0 : 1;
    gCurrentResults = next.results;
    gResultsPending = event->hasResults != 0;
    return true;
}

// Copies as many bytes as the event was scripted with, so the caller's buffer must be at least
// that large.
QxStatusType QxGetResults(const QxEvent *, void *results) {
    memcpy(results, gCurrentResults.data(), gCurrentResults.size());
    gResultsPending = false;
    return QX_STATUS_SUCCESS;
}

QxStatusType QxClearResults(QxDeviceContext *) {
    ++gLine.clearResults;
    gResultsPending = false;
    return QX_STATUS_SUCCESS;
}

QxStatusType QxGetDeviceInfo(QxDeviceInfo *info) {
    info->deviceId = gLine.deviceId;
    info->deviceType = gLine.deviceType;
    return QX_STATUS_SUCCESS;
}

QxStatusType QxGetLineInfo(QxLineInfo *info) {
    info->channelId = gLine.channelId;
    info->termType = gLine.termType;
    return QX_STATUS_SUCCESS;
}

QxStatusType QxGetOption(QxLineContext *, QxDeviceContext *, uint32_t optionId, uint16_t handle) {
    if (optionId == QX_OPTION_ID_TIMESLOT && gLine.answerTimeslotRead) {
        fake::ScriptedEvent answer = fake::LineEvent(QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION);
        answer.event.parmHandle = handle;
        answer.results.resize(4);
        memcpy(answer.results.data(), &gLine.timeslotOption, 4);
        // Both insertions go to the front, so the later one comes out first: the beforeAnswer
        // events, then the answer, then whatever was already queued.
        gLine.events.push_front(answer);
        gLine.events.insert(gLine.events.begin(), gLine.beforeAnswer.begin(),
                            gLine.beforeAnswer.end());
    }
    return QX_STATUS_SUCCESS;
}

QxStatusType QxSetOption(QxLineContext *, QxDeviceContext *, uint32_t, const void *value) {
    uint32_t word = 0;
    memcpy(&word, value, sizeof word);
    gLine.setOptions.push_back(word);
    // Runs after the word is recorded, so the first write passes 1.
    if (gLine.onSetOption) gLine.onSetOption(gLine.setOptions.size());
    // The first write is the new option; restores always succeed.
    if (gLine.setOptions.size() == 1) return gLine.setOptionStatus;
    return QX_STATUS_SUCCESS;
}

void *QxMemSet(void *dest, int value, size_t count) { return memset(dest, value, count); }

QxtlStatusType QxtlRunTest(QxLineContext *, uint32_t testId, uint16_t, const BrixTopology *, void *,
                           const BrixCalCoeffs *calibration, BrixTestResults *, BrixTestHeap *,
                           BrixTestContext *) {
    ++gEngine.runs;
    gEngine.testId = testId;
    gEngine.calibration = calibration;
    return gEngine.runStatus;
}

QxtlStatusType QxtlEventHandler(BrixTestContext *, TestEventArg *) {
    ++gEngine.events;
    // The hook runs before the status is chosen, so what it changes, an abort included, already
    // counts for this same event.
    if (gEngine.onEvent) gEngine.onEvent(gEngine.events);
    if (gEngine.aborted) return gEngine.afterAbortStatus;
    if (gEngine.handlerStatuses.empty()) return gEngine.handlerDefault;
    uint32_t status = gEngine.handlerStatuses.front();
    gEngine.handlerStatuses.pop_front();
    return status;
}

QxtlStatusType QxtlAbortTest(BrixTestContext *) {
    ++gEngine.aborts;
    // Set whatever status the abort returns; from then on the handler ignores its queued statuses.
    gEngine.aborted = true;
    return gEngine.abortStatus;
}

}  // extern "C"
