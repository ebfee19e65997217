/*
 * The entry points log each call in one global Engine and answer from the script a test has put
 * there. Reset replaces script and log together, so a script is set after it.
 */
#include "fake_engine.h"

#include <string.h>

#include <algorithm>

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
                           BrixCalCoeffs *calibration, BrixTestResults *results, BrixTestHeap *,
                           BrixTestContext *) {
    ++gEngine.runs;
    gEngine.testId = testId;
    gEngine.calibration = calibration;
    if (!gEngine.results.empty())
        memcpy(results->area.bytes, gEngine.results.data(),
               std::min(gEngine.results.size(), sizeof results->area.bytes));
    // Runs after the results are copied and before runStatus is read, so the hook can still change
    // the status returned.
    if (gEngine.onRun) gEngine.onRun();
    return gEngine.runStatus;
}

QxtlStatusType QxtlEventHandler(BrixTestContext *, TestEventArg *) {
    ++gEngine.events;
    // The hook comes before the abort check: if it aborts during event 2, event 2 already returns
    // afterAbortStatus and the queue keeps its entries.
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
