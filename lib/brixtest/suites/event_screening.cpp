// The screening of events that the self tests and voice-band tests share.
#include "event_screening.h"

namespace brix {

// Sorts an event into one of the four answers, narrowest case first. A step completion may return
// at once, pass to the states because a conclude is judged there, or be matched against the
// accepted statuses; an event that completes no step is looked at only for a thermal fault.
Screening ScreenEvent(const BrixTestHeap *heap, const TestEventArg *arg, uint32_t accepted,
                      bool concludeJudged, uint32_t *failedStepStatus, uint8_t *thermalFault) {
    if (IsStepCompletion(arg)) {
        QxtlStatusType st = QXTL_STATUS_RUNNING;
        if (CompletionStopsHere(heap, arg, &st)) return {Screened::kReturn, st};
        if (concludeJudged && IsConcludeCompletion(arg)) return {Screened::kRunStates, 0};
        const uint32_t status = CompletionStatus(arg);
        if (StatusIn(status, accepted)) return {Screened::kRunStates, 0};
        if (failedStepStatus != nullptr) *failedStepStatus = status;
        return {Screened::kStepRefused, 0};
    }
    switch (ThermalFaultOf(arg)) {
        case ThermalFault::kNone:
            return {Screened::kRunStates, 0};
        case ThermalFault::kCleared:
            return {Screened::kReturn, QXTL_STATUS_RUNNING};
        case ThermalFault::kRaised:
            break;
    }
    // A raised fault alone gets this far, since the other two cases have returned.
    if (thermalFault != nullptr) *thermalFault = 1;
    return {Screened::kThermalFault, 0};
}

}  // namespace brix
