// A small Arno test for the engine's tests and fuzz target: its Init takes
// the test-out bus, switches the relay and prepares the line; its Handler
// disconnects the line and lowers the sense gain, measures, puts the gain
// back, then the relay and the bus, and concludes; DONE on the conclude's
// completion (it leaves the line disconnected). Five device steps, each
// answered by one event.
#ifndef ARNOTEST_TESTING_SMALL_TEST_H
#define ARNOTEST_TESTING_SMALL_TEST_H

#include "engine.h"

namespace arnotest_tests {

inline QxtlStatusType SmallTestInit(ArnoTestContext *c) {
    if (CaptureTestOutBusWrapper(c) == 0) return QXTL_STATUS_ERROR_RESOURCE_NA;
    if (QxtlStatusType s = QxSetRelayStateWrapper(c, QX_RELAY_TESTOUT)) return s;
    return QxTestLineWrapper(c, QX_TEST_ID_PREPARE, nullptr);
}

inline QxtlStatusType SmallTestHandler(ArnoTestContext *c, TestEventArg *arg) {
    // A digit its row takes as it comes means nothing to it.
    if (!arno::IsStepCompletion(*arg->pEvent)) return QXTL_STATUS_RUNNING;
    QxtlStatusType ends = QXTL_STATUS_RUNNING;
    if (c->state == 4) {
        switch (arno::ScreenConclude(c, arg, &ends)) {
            case arno::Completion::kDone:
                return QXTL_STATUS_DONE;
            case arno::Completion::kFailed:
                return ends;
            case arno::Completion::kSentAgain:
                return QXTL_STATUS_RUNNING;
            default:
                return QXTL_STATUS_ERROR_UNEXPECTED_EVENT;
        }
    }
    if (arno::ScreenEvent(c, arg, 3, &ends)) return ends;
    switch (c->state++) {
        case 0: {
            if (QxtlStatusType s = QxSetLineStateWrapper(c, QX_LINE_DISCONNECT)) return s;
            uint8_t gain[8] = {0, 0, 0, 0, 1, 0, 0, 0};
            return QxTestLineWrapper(c, QX_TEST_ID_SET_SENSE_GAIN, gain);
        }
        case 1: {
            uint8_t args[12] = {};
            return QxTestLineWrapper(c, QX_TEST_ID_OPEN_VDC, args);
        }
        case 2: {
            uint8_t gain[8] = {1, 0, 0, 0, 1, 0, 0, 0};
            return QxTestLineWrapper(c, QX_TEST_ID_SET_SENSE_GAIN, gain);
        }
        default:
            if (QxtlStatusType s = QxSetRelayStateWrapper(c, QX_RELAY_NORMAL)) return s;
            if (ReleaseTestOutBusWrapper(c) == 0) return QXTL_STATUS_ERROR_UNKNOWN;
            return QxTestLineWrapper(c, QX_TEST_ID_CONCLUDE,
                                     const_cast<uint8_t *>(testConcludeParams));
    }
}

}  // namespace arnotest_tests

#endif
