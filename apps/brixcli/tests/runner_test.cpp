// The runner against scripted events: timeslots, event loop, time-outs,
// aborts and signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "brixcli.h"
#include "devctl_stub.h"
#include "fake_engine.h"
#include "fresh_program.h"
#include "in_child.h"
#include "take_output.h"
#include "telecom_stub.h"

namespace {

using namespace brixcli;
using brixtest_support::kSavedTimeslots;
using brixtest_support::QueueTestEvents;
using brixtest_support::TimeslotOptionsSet;

// A fresh program with the test line open, as every command has it before
// its test runs.
class RunnerTest : public ::testing::Test {
  protected:
    RunnerTest() { program_.OpenLine(); }
    brixtest_support::FreshProgram program_;
};

TEST_F(RunnerTest, TestEndsDoneAndTimeslotsAreReleasedOnce) {
    QueueTestEvents(2);
    fake::TheEngine().handlerStatuses = {QXTL_STATUS_RUNNING, QXTL_STATUS_DONE};
    EXPECT_EQ(RunLineTest(QXTL_TID_REN_PHASE, 2), QXTL_STATUS_DONE);
    EXPECT_EQ(fake::TheEngine().events, 2u);
    EXPECT_EQ(fake::TheEngine().calibration, nullptr);  // no calibration source
    EXPECT_EQ(telestub::ReservedCount(0), 0u);
    // New option (both slots = the granted slot 0), then the saved one back.
    EXPECT_EQ(TimeslotOptionsSet(), (std::vector<uint32_t>{0x0000, kSavedTimeslots}));
    ReleaseTimeslots();
    EXPECT_EQ(TimeslotOptionsSet().size(), 2u);
    EXPECT_TRUE(devstub::Violations().empty());
    std::string out = TakeOutput();
    EXPECT_EQ(out.find(" elapseTime = "), 0u) << out;  // one blank at the top level
    EXPECT_NE(out.find(" ms\n"), std::string::npos) << out;
}

TEST_F(RunnerTest, EventsDroppedBeforeTheTimeslotAnswerHaveTheirResultsCleared) {
    devstub::QueueEvent(brixtest_support::kTestLine, QX_EVCAT_SIGNALING, QX_LINE_EVID_HOOK_OFF, 0,
                        {9, 9});
    devstub::QueueEvent(brixtest_support::kTestLine, QX_EVCAT_SIGNALING,
                        QX_LINE_EVID_HOOK_ON);  // no results
    fake::TheEngine().runStatus = QXTL_STATUS_DONE;
    EXPECT_EQ(RunLineTest(QXTL_TID_ARB_TONE, 2), QXTL_STATUS_DONE);
    EXPECT_EQ(devstub::CallsOf("QxClearResults").size(), 1u);
    EXPECT_TRUE(devstub::Violations().empty());
}

TEST_F(RunnerTest, ZeroTimeoutMeansNoLimitInTheInactivityCheck) {
    // The runner times the events on the real clock.
    devstub::SetRealTimeDelivery(true);
    gSettings.timeoutMs = 0;
    QueueTestEvents(3, 3);
    fake::TheEngine().handlerStatuses = {0, 0, QXTL_STATUS_DONE};
    EXPECT_EQ(RunLineTest(QXTL_TID_ROH, 0), QXTL_STATUS_DONE);
    EXPECT_EQ(fake::TheEngine().aborts, 0u);
}

TEST_F(RunnerTest, SilentLineIsAbortedWhileOtherLinesSpeakAndNeverReportsSuccess) {
    // Events of the other line come within every wait's time-out, but the
    // time since the last event of the test's own line grows past it.
    devstub::SetRealTimeDelivery(true);
    gSettings.timeoutMs = 5;
    gSettings.lineFilter = true;
    QueueTestEvents(5, 4, brixtest_support::kOtherLine);
    // The abort's restore ends normally: still an abort, not a success.
    fake::TheEngine().abortStatus = QXTL_STATUS_DONE;
    EXPECT_EQ(RunLineTest(QXTL_TID_ROH, 0), QXTL_STATUS_ABORTED);
    EXPECT_EQ(fake::TheEngine().events, 0u);
    EXPECT_EQ(fake::TheEngine().aborts, 1u);
    std::string out = TakeOutput();
    EXPECT_NE(out.find("Timed out after 0 sec, waiting for event specific to this line."),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Test Aborted"), std::string::npos) << out;
}

// The inactivity time-out falls after the event of the test's own line was
// taken: the restore gets that event first, as the device sends it once.
TEST_F(RunnerTest, EventTakenWhenTheInactivityTimeOutFallsGoesToTheAbort) {
    devstub::SetRealTimeDelivery(true);
    gSettings.timeoutMs = 50;
    gSettings.lineFilter = true;
    // Another line's event well within the time-out, then the line's own
    // one within the wait's time-out but beyond the time-out since the
    // test's start.
    QueueTestEvents(1, 10, brixtest_support::kOtherLine);
    devstub::QueueEvent(brixtest_support::kTestLine, QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, 0,
                        {1, 2, 3, 4}, 55);
    fake::TheEngine().abortStatus = QXTL_STATUS_RUNNING;  // the restore waits for it
    EXPECT_EQ(RunLineTest(QXTL_TID_ROH, 0), QXTL_STATUS_ABORTED);
    EXPECT_EQ(fake::TheEngine().aborts, 1u);
    EXPECT_EQ(fake::TheEngine().events, 1u);
    const std::string out = TakeOutput();
    EXPECT_NE(out.find("Timed out after 0 sec"), std::string::npos) << out;
    EXPECT_EQ(out.find("during abort"), std::string::npos) << out;
}

TEST_F(RunnerTest, TimeoutDuringTheAbortFailsTheRunAndStillReleases) {
    QueueTestEvents(1);
    fake::TheEngine().abortStatus = QXTL_STATUS_RUNNING;
    // No event after the first: the wait times out, the abort waits in vain.
    EXPECT_EQ(RunLineTest(QXTL_TID_TRANS_HYBRID_LOSS, 2), -1);
    EXPECT_EQ(telestub::ReservedCount(0), 0u);
    EXPECT_EQ(TimeslotOptionsSet().back(), kSavedTimeslots);
    EXPECT_STREQ(CliErrorLog() + strlen(CliErrorLog()) - strlen("during abort\n"),
                 "during abort\n");
}

TEST_F(RunnerTest, FailureAfterTheReservationReleasesTheTimeslots) {
    devstub::FailCall("QxSetOption", QX_STATUS_FAILURE);  // the new option
    EXPECT_EQ(RunLineTest(QXTL_TID_DTMF_PULSE_MSRMNT, 2), -1);
    EXPECT_EQ(fake::TheEngine().runs, 0u);
    EXPECT_EQ(telestub::ReservedCount(0), 0u);
    EXPECT_EQ(devstub::CallsOf("QxSetOption").size(), 2u);
    EXPECT_EQ(TimeslotOptionsSet(), std::vector<uint32_t>{kSavedTimeslots});
}

TEST_F(RunnerTest, TovoDeviceReservesNoTimeslots) {
    devstub::SetBoard(
        {{brixtest_support::kTestLine, QX_TERM_FXS_GENERIC, 0, 0, QX_DEV_TOVO_SERIES}});
    program_.OpenLine();
    fake::TheEngine().runStatus = QXTL_STATUS_DONE;
    EXPECT_EQ(RunLineTest(QXTL_TID_REN_PHASE, 2), QXTL_STATUS_DONE);
    EXPECT_TRUE(TimeslotOptionsSet().empty());
    EXPECT_TRUE(devstub::CallsOf("QxGetOption").empty());
}

TEST_F(RunnerTest, EventFifoCountsOnlyTheLowFiveBitsOfTheSetting) {
    const struct {
        uint16_t units;
        uint32_t bytes;
    } cases[] = {{8, 16384}, {40, 16384}, {31, 63488}, {32, 0}};
    for (const auto &c : cases) {
        gSettings.eventFifoUnits = c.units;
        program_.OpenLine();
        EXPECT_EQ(devstub::CallsOf("KWrapOpenDevice").back().args[2], c.bytes) << c.units;
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(OpenLineByExtn("99", &gSettings.extension, &gDevCtx, &gDevObj, &gLineCtx, &gLineObj),
              -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "  extension 99 not found in the qxapi driver\n");
}

TEST_F(RunnerTest, FaultInjectionHandsTheEndingEventThreeMoreTimes) {
    gSettings.debugWord = 6068;
    QueueTestEvents(2);
    fake::TheEngine().handlerStatuses = {QXTL_STATUS_RUNNING, QXTL_STATUS_DONE, QXTL_STATUS_RUNNING,
                                         QXTL_STATUS_RUNNING, QXTL_STATUS_ERROR_UNKNOWN};
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunLineTest(QXTL_TID_ROH, 0), QXTL_STATUS_ERROR_UNKNOWN);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "BRIXCLI CLI: Injecting bug: dropping return code from HTL\n"
              "BRIXCLI CLI: Injecting bug: dropping return code from HTL second time\n"
              "BRIXCLI CLI: Injecting bug: dropping return code from HTL third and final time\n");
    EXPECT_EQ(fake::TheEngine().events, 5u);
}

TEST_F(RunnerTest, SingleStepNamesEachEventBeforeHandingItOn) {
    gSettings.singleStep = true;
    ASSERT_NE(freopen("/dev/null", "r", stdin), nullptr);  // ENTER at once
    const uint16_t line = brixtest_support::kTestLine;
    devstub::QueueEvent(line, QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, 0, {1, 2, 3, 4}, 10);
    devstub::QueueEvent(line, 9, 1, 0, {}, 20);
    devstub::QueueEvent(line, QX_EVCAT_TEST, 2, 0, {}, 30);
    fake::TheEngine().handlerStatuses = {0, 0, QXTL_STATUS_DONE};
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunLineTest(QXTL_TID_ROH, 0), QXTL_STATUS_DONE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Ready to call QxtlEventHandler() with QX_LINE_EVID_TEST_CMP event.  Press ENTER.\n"
              "Ready to call QxtlEventHandler() with (unknown) event.  Press ENTER.\n"
              "Ready to call QxtlEventHandler() with (unknown) event.  Press ENTER.\n");
}

// The probe counts from the first overwritten word, scanning from the
// ninth word of the deep end up; an area left as painted counts whole.
TEST(StackProbe, CountsFromTheDeepestOverwrittenWord) {
    struct Case {
        std::vector<uint32_t> overwritten;  // word indexes, 0 the deepest
        uint32_t bytes;
    } cases[] = {
        {{}, 65536},
        {{0, 7}, 65536},  // below the scanned words
        {{8}, 4 * (16384 - 8)},
        {{2000, 50}, 4 * (16384 - 50)},
        {{16383}, 4},
    };
    static uint32_t area[kStackProbeWords];
    for (const Case &c : cases) {
        std::fill(std::begin(area), std::end(area), kStackPattern);
        for (uint32_t i : c.overwritten) area[i] = 0;
        EXPECT_EQ(StackBytesUsed(area), c.bytes) << c.overwritten.size();
    }
    // Painted, and nothing run in between.
    testing::internal::CaptureStdout();
    StackPaint();
    StackReport();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Stack Size is about 65536 bytes\n");
}

TEST_F(RunnerTest, CalibrationSourceDecidesTheRecordLentToTheTest) {
    // The extension's default file without an extension: said first, then the
    // file of 65535 is tried.
    gSettings.extension = 0xFFFF;
    gSettings.calSource = CalSourceKind::kDefaultFile;
    EXPECT_EQ(ReadCalFile(false), -1);
    EXPECT_EQ(TakeOutput(),
              "  Invalid attempt to use default cal file - no extension.\n"
              "  Could not open cal file /var/brixcli/65535.cal for reading.\n");

    for (uint8_t calibrated : {0, 1}) {
        SCOPED_TRACE(calibrated);
        brixtest_support::FreshProgram program;
        program.OpenLine();
        std::string path = program.Dir() + "/x.cal";
        BrixCalCoeffs cal;
        memset(&cal, 0, sizeof cal);
        cal.calFactorsVersion = 2;
        cal.calibrated = calibrated;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<char *>(&cal), sizeof cal);
        gSettings.calSource = CalSourceKind::kPath;
        gSettings.calPath = path.c_str();
        fake::TheEngine().runStatus = QXTL_STATUS_DONE;
        EXPECT_EQ(RunLineTest(QXTL_TID_ROH, 0), QXTL_STATUS_DONE);
        EXPECT_EQ(fake::TheEngine().calibration, calibrated ? &gCalCoeffs : nullptr);
    }
}

// What the child did to the line and the driver: test aborts, how often
// the saved timeslot option was written back, slots still reserved.
void ReportAtExit() {
    const auto written = TimeslotOptionsSet();
    fprintf(stderr, "aborts=%u restores=%zu reserved=%u\n", fake::TheEngine().aborts,
            static_cast<size_t>(std::count(written.begin(), written.end(), kSavedTimeslots)),
            telestub::ReservedCount(0));
}

TEST(RunnerSignals, AbortOnceAndEndTheProgramWithTheirNumber) {
    const std::string aborted = "  Test Aborted\n  qxtlStatus = QXTL_STATUS_ABORTED\n";
    // Every case: the saved option back once; the slots free.
    const std::string abortedOnce = "aborts=1 restores=1 reserved=0\n";
    struct {
        const char *name;
        void (*scenario)();
        int status;
        std::string out;
        std::string ledger;
    } cases[] = {
        {"during the test: the buffered output is dropped",
         [] {
             QueueTestEvents(3);
             fake::TheEngine().onEvent = [](unsigned n) {
                 if (n == 1) raise(SIGINT);
             };
             fake::TheEngine().abortStatus = QXTL_STATUS_RUNNING;
             CliXAddNameValueData(&gOut, nullptr, "%s", "dropped by the signal");
             RunLineTest(QXTL_TID_REN_PHASE, 2);
         },
         SIGINT, "Aborting test (signal 2)...\n" + aborted, abortedOnce},
        {"after a time-out abort: no second abort",
         [] {
             QueueTestEvents(1);
             fake::TheEngine().abortStatus = QXTL_STATUS_ABORTED;
             RunLineTest(QXTL_TID_REN_PHASE, 2);  // times out after the first event
             raise(SIGTERM);
         },
         SIGTERM, "", abortedOnce},
        {"during a time-out abort: the restore finishes first",
         [] {
             gSettings.timeoutMs = 1;
             QueueTestEvents(2, 5);  // the first comes too late: the test is aborted
             fake::TheEngine().abortStatus = QXTL_STATUS_RUNNING;
             fake::TheEngine().onEvent = [](unsigned) { raise(SIGTERM); };
             RunLineTest(QXTL_TID_REN_PHASE, 2);
         },
         SIGTERM, "Aborting test (signal 15)...\n" + aborted, abortedOnce},
        {"after the reservation, before the test starts: no abort, the slots go back",
         [] {
             // While the new option is set.
             devstub::OnCall("QxSetOption", [] { raise(SIGINT); });
             RunLineTest(QXTL_TID_REN_PHASE, 2);
         },
         SIGINT, "", "aborts=0 restores=1 reserved=0\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        brixtest_support::FreshProgram program;
        program.OpenLine();
        auto r = InChild([&] {
            atexit(ReportAtExit);
            InstallSignalHandlers();
            fake::TheEngine().afterAbortStatus = QXTL_STATUS_ABORTED;
            c.scenario();
        });
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.ledger);
    }
}

}  // namespace
