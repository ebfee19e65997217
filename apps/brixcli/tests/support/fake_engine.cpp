#include "fake_engine.h"

#include "linetest/brixtest.h"

namespace fake {
namespace {

Engine gEngine;

}  // namespace

Engine &TheEngine() { return gEngine; }

void Reset() { gEngine = Engine(); }

}  // namespace fake

using fake::gEngine;

extern "C" {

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
    if (gEngine.onEvent) gEngine.onEvent(gEngine.events);
    if (gEngine.aborted) return gEngine.afterAbortStatus;
    if (gEngine.handlerStatuses.empty()) return gEngine.handlerDefault;
    uint32_t status = gEngine.handlerStatuses.front();
    gEngine.handlerStatuses.pop_front();
    return status;
}

QxtlStatusType QxtlAbortTest(BrixTestContext *) {
    ++gEngine.aborts;
    gEngine.aborted = true;
    return gEngine.abortStatus;
}

}  // extern "C"
