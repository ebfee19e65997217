// The screening that the self tests and the voice-band tests give every
// event before their states run, first written for the DC feed self test:
//
//  - a test step's completion: while both expected events await the
//    conclude of an abort, the completion of another step is ignored; a
//    completion of a step neither expected event names is unexpected; a
//    device test status the test does not accept is kept as the step's
//    failure, and the test takes its error ending;
//  - a thermal-fault event: one whose data tells the fault has gone changes
//    nothing; one that tells it has come starts the test's error ending.
//
// What each test then does (the state its error ending starts in, whether
// it returns at once or runs the state with the event) is its own:
//
//   const Screening sc = ScreenEvent(ctx->pHeap, arg, kAccepted,
//                                    frame.JudgesTheAnswer(), &s.failedStepStatus,
//                                    &s.thermalFault);
//   switch (sc.what) {
//       case Screened::kReturn: return sc.status;
//       case Screened::kStepRefused: s.state = kErrorEnding; break;
//       case Screened::kThermalFault: s.state = kErrorEnding; return QXTL_STATUS_RUNNING;
//       case Screened::kRunStates: break;
//   }
#ifndef BRIXTEST_SUITES_EVENT_SCREENING_H
#define BRIXTEST_SUITES_EVENT_SCREENING_H

#include <cstdint>

#include "test_frame.h"

namespace brix {

enum class Screened : uint8_t {
    kRunStates,     // the test's states take the event
    kReturn,        // the Handler returns the status at once
    kStepRefused,   // a step ended with a status the test does not accept (kept)
    kThermalFault,  // a thermal fault has come (recorded)
};

struct Screening {
    Screened what;
    QxtlStatusType status;  // for kReturn
};

// accepted: the device test statuses after which the test goes on.
// concludeJudged: the test's state awaits a conclude whose answer the
// frame's rule judges; its completion, whatever its status, goes to the
// state. A refused status goes to *failedStepStatus, a thermal fault sets
// *thermalFault (either may be absent where the test keeps none).
Screening ScreenEvent(const BrixTestHeap *heap, const TestEventArg *arg, uint32_t accepted,
                      bool concludeJudged, uint32_t *failedStepStatus, uint8_t *thermalFault);

}  // namespace brix

#endif  // BRIXTEST_SUITES_EVENT_SCREENING_H
