// Event dispatch: which events reach the running test, the engine's
// bookkeeping, fault events, general-timer restarts, and what happens with
// a test's final status.
#include <algorithm>
#include <functional>

#include "engine_fixture.h"

namespace brixtest_tests {
namespace {

using DispatchTest = EngineTest;

const uint8_t kGenArgs[44] = {};

// One event against the expected events a request left: does it reach the
// test's Handler (whose placeholder answers 11) or is it dropped (0)?
TEST_F(DispatchTest, OnlyTheAwaitedEventReachesTheTest) {
    const auto genStep = [](BrixTestContext *c) {
        return QxTestLineWrapper(c, QX_TEST_ID_GEN_TEST, kGenArgs);
    };
    const auto abortConclude = [](BrixTestContext *c) {
        return QxTestLineWrapper(c, QX_TEST_ID_CONCLUDE, testConcludeAbortParams);
    };
    const auto pageWrite = [](BrixTestContext *c) { return WriteChMask1Wrapper(c, 0x55); };
    const auto pageRead = [](BrixTestContext *c) { return ReadChMask1Wrapper(c); };
    const std::vector<uint8_t> gen = StepResult(QX_TEST_ID_GEN_TEST, 0);
    const std::vector<uint8_t> other = StepResult(QX_TEST_ID_OPEN_VDC, 0);
    const std::vector<uint8_t> conclude = StepResult(QX_TEST_ID_CONCLUDE, 0);
    const std::vector<uint8_t> words(4, 0);
    enum HandleKind { Same, Stale, Foreign };
    const struct Case {
        const char *what;
        std::function<QxtlStatusType(BrixTestContext *)> request;
        uint32_t category;
        uint16_t eventId;
        HandleKind handle;
        const std::vector<uint8_t> *results;
        bool otherLine;
        QxtlStatusType status;
    } cases[] = {
        {"the step's completion", genStep, QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, Same, &gen, false,
         11},
        {"its completion under another handle", genStep, QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP,
         Foreign, &gen, false, 0},
        {"the completion of another step", genStep, QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, Same,
         &other, false, 0},
        {"a completion without its results", genStep, QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, Same,
         nullptr, false, 0},
        {"another event of the line", genStep, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_LOOP, Same,
         &words, false, 0},
        {"the completion on another line", genStep, QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, Same,
         &gen, true, 0},
        {"an abort's conclude under any handle", abortConclude, QX_EVCAT_TEST,
         QX_LINE_EVID_TEST_CMP, Foreign, &conclude, false, 11},
        {"a write's completion under any handle", pageWrite, QX_EVCAT_RESPONSE,
         QX_LINE_EVID_LLCMD_TX_CMP, Foreign, nullptr, false, 11},
        {"a read's answer with the command's handle", pageRead, QX_EVCAT_RESPONSE,
         QX_LINE_EVID_LLCMD_RX_CMP, Same, &words, false, 11},
        {"a read's answer with the handle before it", pageRead, QX_EVCAT_RESPONSE,
         QX_LINE_EVID_LLCMD_RX_CMP, Stale, &words, false, 0},
        {"a read's answer without its words", pageRead, QX_EVCAT_RESPONSE,
         QX_LINE_EVID_LLCMD_RX_CMP, Same, nullptr, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        StartRunningTest();
        ASSERT_EQ(c.request(&ctx_), QXTL_STATUS_RUNNING);
        const uint16_t handle = c.handle == Same    ? ctx_.handle
                                : c.handle == Stale ? kHandle
                                                    : 0x0BAD;
        EXPECT_EQ(Send(c.category, c.eventId, handle, 0, c.results, c.otherLine), c.status);
        EXPECT_EQ(heap_.lastStatus, c.status);
    }
}

// Events that a few tests take as they come, without a request awaiting
// them. Whether one gets through is seen from the restore machine, which
// takes every event that would reach the test once it has started: here in
// its last state, so an event that gets through ends the test (ABORTED),
// whatever the test's own Handler would do, and a dropped one leaves it
// running (0).
TEST_F(DispatchTest, EventsTakenAsTheyComeByTheTestsThatAskForThem) {
    const uint32_t tests[] = {QXTL_TID_RINGING_SELF_TEST, QXTL_TID_HOWLER_TEST,
                              QXTL_TID_DRAW_BREAK_DIALTONE, QXTL_TID_DIALING_SELF_TEST,
                              QXTL_TID_TOVO_TEST};
    const std::vector<uint8_t> step = StepResult(QX_TEST_ID_GEN_TEST, 0);
    const std::vector<uint8_t> option(16, 0);
    const struct Case {
        const char *what;
        uint32_t category;
        uint16_t eventId;
        const std::vector<uint8_t> *results;
        std::vector<uint32_t> takenBy;
    } cases[] = {
        {"hook off", QX_EVCAT_SIGNALING, QX_LINE_EVID_HOOK_OFF, nullptr, {8, 109}},
        {"hook on", QX_EVCAT_SIGNALING, QX_LINE_EVID_HOOK_ON, nullptr, {8, 105, 109}},
        {"start of a pulse", QX_EVCAT_SIGNALING, QX_LINE_EVID_STARTPULSE, nullptr, {105, 109}},
        {"timestamp rollover", QX_EVCAT_SIGNALING, QX_DEV_EVID_TS_ROLLOVER, nullptr, {105, 109}},
        {"DTMF digit", QX_EVCAT_SIGNALING, QX_LINE_EVID_DTMF_DIG, nullptr, {109}},
        {"pulse digit", QX_EVCAT_SIGNALING, QX_LINE_EVID_PULSE_DIG, nullptr, {109}},
        {"flash", QX_EVCAT_SIGNALING, QX_LINE_EVID_FLASH, nullptr, {}},
        {"an option read's answer", QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION, &option, {108}},
        {"a step's completion", QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, &step, {108}},
        {"dial tone detected", QX_EVCAT_TEST, QX_LINE_EVID_DTONE_DET, nullptr, {108}},
        {"dial tone lost", QX_EVCAT_TEST, QX_LINE_EVID_DTONE_LOSS, nullptr, {108}},
        {"a thermal fault", QX_EVCAT_FAULT, QX_LINE_EVID_THERM_FLT, nullptr, {}},
    };
    for (const Case &c : cases) {
        for (uint32_t test : tests) {
            SCOPED_TRACE(testing::Message() << c.what << ", test " << test);
            StartRunningTest(test);
            heap_.restoreStarted = 1;
            ctx_.state = 21;
            const bool taken =
                std::find(c.takenBy.begin(), c.takenBy.end(), test) != c.takenBy.end();
            EXPECT_EQ(Send(c.category, c.eventId, 0x0BAD, 9, c.results),
                      taken ? uint32_t{QXTL_STATUS_ABORTED} : 0u);
        }
    }
}

TEST_F(DispatchTest, TheSecondExpectedEventIsUsedOnce) {
    StartRunningTest();
    ASSERT_EQ(QxTestLineWrapper(&ctx_, QX_TEST_ID_CONCLUDE, testConcludeAbortParams),
              QXTL_STATUS_RUNNING);
    // Taken over by the restore machine, which waits for the conclude.
    ctx_.concludingAfterError = 1;
    ctx_.state = 2;
    const std::vector<uint8_t> concluded = StepResult(QX_TEST_ID_CONCLUDE, QX_TEST_STATUS_SUCCESS);
    EXPECT_EQ(Send(QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, 0x0BAD, 0, &concluded),
              QXTL_STATUS_ABORTED);
    EXPECT_EQ(heap_.expectedEvents[1].category, 0u);
    EXPECT_EQ(heap_.expectedEvents[1].eventId, 0u);
    EXPECT_EQ(heap_.expectedEvents[1].deviceTestId, NO_DEVICE_TEST_ID);
    EXPECT_EQ(heap_.expectedEvents[0].deviceTestId, static_cast<uint32_t>(QX_TEST_ID_CONCLUDE));
}

TEST_F(DispatchTest, BookkeepingOfTheLinesAnswers) {
    StartRunningTest();
    // The prepare's success marks the device prepared, whatever its handle.
    const std::vector<uint8_t> prepared = StepResult(QX_TEST_ID_PREPARE, 0);
    Send(QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, 0x0BAD, 0, &prepared);
    EXPECT_NE(heap_.restoreFlags & RESTORE_TEST_PREPARED, 0u);
    // A conclude's completion clears the test mode and the sense gains.
    heap_.restoreFlags |= RESTORE_SENSE_GAIN_16 | RESTORE_SENSE_GAIN_32;
    const std::vector<uint8_t> concluded = StepResult(QX_TEST_ID_CONCLUDE, 0);
    Send(QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, 0x0BAD, 0, &concluded);
    EXPECT_EQ(heap_.restoreFlags, 0u);

    // The first event-mask answer becomes the mask to put back; one that
    // arrives without its mask is not stored.
    ASSERT_EQ(GetEventMaskWrapper(&ctx_, 1), QXTL_STATUS_RUNNING);
    Send(QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION, ctx_.handle, QX_OPTION_ID_EVENT_MASK, nullptr);
    EXPECT_EQ(heap_.coreFlags & CORE_EVENT_MASK_SAVED, 0);
    const std::vector<uint8_t> mask = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 0, 0};
    Send(QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_OPTION, ctx_.handle, QX_OPTION_ID_EVENT_MASK, &mask);
    EXPECT_EQ(heap_.coreFlags & (CORE_EVENT_MASK_SAVED | CORE_SAVE_EVENT_MASK),
              CORE_EVENT_MASK_SAVED);
    EXPECT_EQ(heap_.savedEventMask[6], 7);
}

TEST_F(DispatchTest, OtherLinesAreIgnoredButTheirSyncFaultAborts) {
    StartRunningTest();
    EXPECT_EQ(Send(QX_EVCAT_SIGNALING, QX_LINE_EVID_HOOK_OFF, kHandle, 0, nullptr, true),
              QXTL_STATUS_RUNNING);
    EXPECT_EQ(Send(QX_EVCAT_FAULT, QX_LINE_EVID_THERM_FLT, kHandle, 1, nullptr, true),
              QXTL_STATUS_RUNNING);
    EXPECT_EQ(heap_.thermalFaultCount, 0);
    EXPECT_TRUE(CallNames().empty());
    EXPECT_EQ(Send(QX_EVCAT_FAULT, QX_LINE_EVID_SYNC_FLT, kHandle, 0, nullptr, true),
              QXTL_STATUS_ABORTED);
    // Ended: the line's events repeat the end.
    EXPECT_EQ(Send(QX_EVCAT_SIGNALING, QX_LINE_EVID_HOOK_OFF, kHandle), QXTL_STATUS_ABORTED);

    StartRunningTest();
    heap_.thermalFaultDelivery = 1;
    EXPECT_EQ(Send(QX_EVCAT_FAULT, QX_LINE_EVID_SYNC_FLT, kHandle), QXTL_STATUS_ABORTED);
    EXPECT_EQ(heap_.thermalFaultDelivery, 0);
}

TEST_F(DispatchTest, TheTwentyFirstThermalFaultAborts) {
    for (uint8_t delivery : {0, 1}) {
        SCOPED_TRACE(delivery);
        StartRunningTest();
        heap_.thermalFaultDelivery = delivery;
        // Taken as they come while the test asks for them (the placeholder
        // then ends with its 11); otherwise counted and dropped.
        EXPECT_EQ(Send(QX_EVCAT_FAULT, QX_LINE_EVID_THERM_FLT, 0, 1), delivery ? 11u : 0u);
        if (delivery) continue;
        for (int i = 2; i <= 20; ++i)
            ASSERT_EQ(Send(QX_EVCAT_FAULT, QX_LINE_EVID_THERM_FLT, 0, 1), 0u) << i;
        EXPECT_EQ(Send(QX_EVCAT_FAULT, QX_LINE_EVID_THERM_FLT, 0, 1), QXTL_STATUS_ABORTED);
    }
}

TEST_F(DispatchTest, ATimerThatDidNotRunIsRestartedFourTimes) {
    StartRunningTest();
    ASSERT_EQ(QxTimerWrapper(&ctx_, 250), QXTL_STATUS_RUNNING);
    for (int restart = 1; restart <= 4; ++restart) {
        SCOPED_TRACE(restart);
        EXPECT_EQ(Send(QX_EVCAT_PROCESS, QX_LINE_EVID_GEN_TIMER, 0, QX_GEN_TIMER_STATUS_RESRC_NA),
                  QXTL_STATUS_RUNNING);
        const auto starts = devstub::CallsOf("QxGenTimerCtrl");
        ASSERT_EQ(starts.size(), static_cast<size_t>(restart + 1));
        EXPECT_EQ(starts.back().args[0], static_cast<uint32_t>(QX_GEN_TIMER_START));
        EXPECT_EQ(starts.back().args[1], 250u);
    }
    // The fifth is not restarted: the test ends through the restore machine,
    // which cancels the timer and waits for its answer.
    EXPECT_EQ(Send(QX_EVCAT_PROCESS, QX_LINE_EVID_GEN_TIMER, 0, QX_GEN_TIMER_STATUS_RESRC_NA),
              QXTL_STATUS_RUNNING);
    EXPECT_EQ(devstub::CallsOf("QxGenTimerCtrl").back().args[0],
              static_cast<uint32_t>(QX_GEN_TIMER_CANCEL));
    EXPECT_EQ(Send(QX_EVCAT_PROCESS, QX_LINE_EVID_GEN_TIMER, 0, QX_GEN_TIMER_STATUS_CANCELED),
              QXTL_STATUS_ERROR_RESOURCE_NA);
    EXPECT_EQ(heap_.restoreFlags, 0u);
}

TEST_F(DispatchTest, TimerRestartRefusedAndTimerCompletion) {
    StartRunningTest();
    ASSERT_EQ(QxTimerWrapper(&ctx_, 40), QXTL_STATUS_RUNNING);
    devstub::FailCall("QxGenTimerCtrl", QX_STATUS_MAILBOX_BUSY);
    // The refused restart is the test's error; the timer did not run, so
    // the restore machine still cancels it.
    EXPECT_EQ(Send(QX_EVCAT_PROCESS, QX_LINE_EVID_GEN_TIMER, 0, QX_GEN_TIMER_STATUS_UNKNOWN),
              QXTL_STATUS_RUNNING);
    EXPECT_EQ(Send(QX_EVCAT_PROCESS, QX_LINE_EVID_GEN_TIMER, 0, QX_GEN_TIMER_STATUS_CANCELED),
              QXTL_STATUS_ERROR_QX_GENERAL);
    EXPECT_EQ(results_.area.error.errorCode, static_cast<uint32_t>(QX_STATUS_MAILBOX_BUSY));

    StartRunningTest();
    ASSERT_EQ(QxTimerWrapper(&ctx_, 40), QXTL_STATUS_RUNNING);
    EXPECT_EQ(Send(QX_EVCAT_PROCESS, QX_LINE_EVID_GEN_TIMER, 0, QX_GEN_TIMER_STATUS_CMP), 11u);
    EXPECT_EQ(heap_.restoreFlags & RESTORE_GEN_TIMER, 0u);
}

// Test 205 runs from start to end on the stand-in device.
class FinalStatusTest : public EngineTest {
  protected:
    QxtlStatusType StartApplyCalibration() {
        cal_ = Calibrated();
        return Run(QXTL_TID_APPLY_CALIBRATION, &cal_);
    }
    BrixCalCoeffs cal_{};
};

TEST_F(FinalStatusTest, AfterDoneTheEndIsRepeatedAndAnAbortTouchesNothing) {
    ASSERT_EQ(StartApplyCalibration(), QXTL_STATUS_RUNNING);
    ASSERT_EQ(Drain(), QXTL_STATUS_DONE);
    EXPECT_EQ(heap_.lastStatus, static_cast<uint32_t>(QXTL_STATUS_DONE));
    EXPECT_EQ(heap_.doneLatch, 1);
    devstub::ClearCalls();
    EXPECT_EQ(Send(QX_EVCAT_RESPONSE, QX_LINE_EVID_LLCMD_TX_CMP, 0), QXTL_STATUS_DONE);
    EXPECT_EQ(QxtlAbortTest(&ctx_), QXTL_STATUS_DONE);
    EXPECT_TRUE(CallNames().empty());
}

TEST_F(FinalStatusTest, DoneWithSettingsLeftIsAnErrorAndTheSettingsAreUndone) {
    const devstub::LineSettings before = devstub::Settings(kExt);
    ASSERT_EQ(StartApplyCalibration(), QXTL_STATUS_RUNNING);
    ASSERT_EQ(QxSetRelayStateWrapper(&ctx_, QX_RELAY_TEST),
              QXTL_STATUS_RUNNING);  // a setting left behind
    EXPECT_EQ(Drain(), QXTL_STATUS_ERROR_UNKNOWN);
    EXPECT_EQ(heap_.restoreFlags, 0u);
    EXPECT_EQ(devstub::Settings(kExt).relayState, before.relayState);
    // The error is latched: a later abort ends at once.
    devstub::ClearCalls();
    EXPECT_EQ(QxtlAbortTest(&ctx_), QXTL_STATUS_ABORTED);
    EXPECT_TRUE(CallNames().empty());
}

TEST_F(FinalStatusTest, ResultsAvailableIsStillRunningForTheLatches) {
    StartRunningTest();
    ASSERT_EQ(QxSetRelayStateWrapper(&ctx_, QX_RELAY_TEST), QXTL_STATUS_RUNNING);
    EXPECT_EQ(LatchTestStatus(&ctx_, QXTL_STATUS_RESULTS_AVAILABLE), QXTL_STATUS_RESULTS_AVAILABLE);
    EXPECT_EQ(heap_.errorLatch | heap_.doneLatch | heap_.abortLatch, 0);
    // So an abort during the pending conclusion still puts the relays back.
    EXPECT_EQ(QxtlAbortTest(&ctx_), QXTL_STATUS_ABORTED);
    EXPECT_EQ(devstub::Settings(kExt).relayState, static_cast<uint32_t>(QX_RELAY_NORMAL));

    const struct {
        QxtlStatusType status;
        uint8_t done, error, abort;
    } latches[] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 0, 0, 0},
                   {3, 0, 0, 1}, {4, 0, 1, 0}, {13, 0, 1, 0}};
    for (const auto &l : latches) {
        SCOPED_TRACE(l.status);
        StartRunningTest();
        LatchTestStatus(&ctx_, l.status);
        EXPECT_EQ(heap_.lastStatus, l.status);
        EXPECT_EQ(heap_.doneLatch, l.done);
        EXPECT_EQ(heap_.errorLatch, l.error);
        EXPECT_EQ(heap_.abortLatch, l.abort);
    }
}

TEST_F(DispatchTest, MissingRecordsAreRefusedWithoutWriting) {
    StartRunningTest();
    QxEvent ev{};
    TestEventArg arg{&ev, nullptr};
    EXPECT_EQ(QxtlEventHandler(nullptr, &arg), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_EQ(QxtlEventHandler(&ctx_, nullptr), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_EQ(QxtlAbortTest(nullptr), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_EQ(heap_.lastStatus, static_cast<uint32_t>(QXTL_STATUS_RUNNING));
}

}  // namespace
}  // namespace brixtest_tests
