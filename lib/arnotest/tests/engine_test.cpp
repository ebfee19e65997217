// The engine driven through the scripted device on the probe table: the
// start's checks, the event filter and the events some tests take as they
// come, delivery, the error take-over, the DONE check, the release chain,
// the abort, the conclude rule of each test, and the wrappers' ledger.
#include <gtest/gtest.h>

#include <cstring>

#include "arno_bench.h"
#include "probe.h"
#include "small_test.h"

namespace arnotest_tests {
namespace {

using arno::Completion;

// An Init that prepares the line.
QxtlStatusType PrepareTheLine(ArnoTestContext *c) {
    // The wrapper's result is the Init's own status: a prepare the device took reads as
    // QXTL_STATUS_RUNNING, so the test stays open and waits for the completion, while a failed
    // request ends the start with its error.
    return QxTestLineWrapper(c, QX_TEST_ID_PREPARE, nullptr);
}

// The bench with a fresh probe.
class EngineTest : public ArnoTest {
  public:
    // Every bench in these tests shares the one probe that TheProbe() hands out, so a hook or a
    // count left by an earlier test would carry over without this reset. For the same reason,
    // tests that build further benches in a loop reset the probe on each round.
    EngineTest() { ResetProbe(); }
    Probe &probe = TheProbe();

    // Starts the probe on test id with an Init that prepares the line.
    void StartPrepared(uint32_t id = 1) {
        // The Init has to be in place before Run, which calls it before it returns. The ledger
        // marks the line prepared when the device accepts the step, so the prepare's completion is
        // still outstanding when this helper ends. A failed assertion leaves the helper alone; the
        // test that called it goes on.
        probe.init = PrepareTheLine;
        ASSERT_EQ(Run(id), QXTL_STATUS_RUNNING);
        ASSERT_EQ(heap_.ledger.linePrepared, 1);
    }
    // Hands the handler a status to return for the next event.
    void Returns(QxtlStatusType s) {
        // The status is captured by value, so the handler stays valid after this call. It also
        // stays installed, and each later event that reaches the test gets the same status until
        // the handler is replaced.
        probe.handler = [s](ArnoTestContext *, TestEventArg *) { return s; };
    }
    static std::vector<uint8_t> SenseGain(uint32_t a, uint32_t b) { return U32Bytes({a, b}); }
};

// ---- the start -------------------------------------------------------------

TEST_F(EngineTest, BadCallsWriteNothing) {
    // Both values are ones a start would not leave there: it writes the ID it was given and clears
    // the latch, and an error sets the latch to 1. Any write by the refused calls would therefore
    // show.
    results_.testId = 0xA5A5A5A5u;
    heap_.errorLatch = 7;
    devstub::ClearCalls();
    // The five calls run while this table is built, one after another. The loop below just
    // compares the stored statuses, and the checks after it cover the effect of all five calls
    // together.
    const struct {
        const char *what;
        QxtlStatusType status;
    } cases[] = {
        {"test ID 30",
         QxtlRunTest(&line_.line, 30, kHandle, &topo_, input_, nullptr, &results_, &heap_, &ctx_)},
        {"no results",
         QxtlRunTest(&line_.line, 0, kHandle, &topo_, input_, nullptr, nullptr, &heap_, &ctx_)},
        {"no line",
         QxtlRunTest(nullptr, 0, kHandle, &topo_, input_, nullptr, &results_, &heap_, &ctx_)},
        {"no topology",
         QxtlRunTest(&line_.line, 0, kHandle, nullptr, input_, nullptr, &results_, &heap_, &ctx_)},
        {"no heap",
         QxtlRunTest(&line_.line, 0, kHandle, &topo_, input_, nullptr, &results_, nullptr, &ctx_)},
    };
    for (const auto &c : cases) EXPECT_EQ(c.status, QXTL_STATUS_ERROR_INVALID_ARG) << c.what;
    EXPECT_EQ(results_.testId, 0xA5A5A5A5u);
    EXPECT_EQ(heap_.errorLatch, 7) << "the latches are not touched";
    EXPECT_EQ(ctx_.heap, nullptr);
    EXPECT_TRUE(devstub::Calls().empty());
}

TEST_F(EngineTest, InputRecordIsNeededUnlessTheTestTakesNone) {
    // Here the context and the heap are usable, so the refusal is recorded in the error latch.
    // That differs from the bad calls in the test before, which leave the heap as it was.
    EXPECT_EQ(
        QxtlRunTest(&line_.line, 0, kHandle, &topo_, nullptr, nullptr, &results_, &heap_, &ctx_),
        QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_EQ(heap_.errorLatch, 1);
    bool started = false;
    // Capturing a local by reference works because the Init runs inside QxtlRunTest, while the
    // local is still alive.
    probe.init = [&started](ArnoTestContext *) {
        started = true;
        return QxtlStatusType{QXTL_STATUS_RUNNING};
    };
    // The same heap is used again with its latch still at 1 from the refused call. The check for 0
    // afterwards therefore shows that an accepted start clears it.
    EXPECT_EQ(QxtlRunTest(&line_.line, kNoInputRow, kHandle, &topo_, nullptr, nullptr, &results_,
                          &heap_, &ctx_),
              QXTL_STATUS_RUNNING);
    EXPECT_TRUE(started);
    EXPECT_EQ(heap_.errorLatch, 0) << "latches cleared at the start";
}

TEST(EngineStart, OnlyTheArnoFamilysDevices) {
    // The three series listed here are refused, QX_DEV_ARNO_SERIES among them, and of the types
    // tried QX_DEV_GANT_SERIES is the one accepted. The marker 77 shows that a refusal comes
    // before the test ID is written to the results.
    for (uint16_t type : {QX_DEV_BRIX_SERIES, QX_DEV_TOVO_SERIES, QX_DEV_ARNO_SERIES}) {
        ArnoBench bench(QX_TERM_FXS_GENERIC, type);
        bench.results_.testId = 77;
        EXPECT_EQ(bench.Run(1), QXTL_STATUS_TEST_NOT_SUPPORTED) << type;
        EXPECT_EQ(bench.results_.testId, 77u) << "written once the device is accepted";
    }
    ArnoBench gant(QX_TERM_FXS_GENERIC, QX_DEV_GANT_SERIES);
    // This is a plain TEST without the fixture, so nothing has reset the shared probe yet.
    ResetProbe();
    EXPECT_EQ(gant.Run(1), QXTL_STATUS_RUNNING);
    EXPECT_EQ(gant.results_.testId, 1u);
}

TEST_F(EngineTest, DeviceQueryFailuresReportTheDeviceStatus) {
    for (const char *fn : {"QxGetDeviceInfo", "QxGetLineInfo"}) {
        ArnoBench bench;
        // The failure is armed for one device call of the start. The two checks keep the two codes
        // apart: the caller gets the library's general error, while the device's own status goes
        // to the results' errorCode.
        devstub::FailCall(fn, QX_STATUS_MAILBOX_BUSY);
        EXPECT_EQ(bench.Run(1), QXTL_STATUS_ERROR_QX_GENERAL) << fn;
        EXPECT_EQ(bench.results_.area.errorCode, uint32_t{QX_STATUS_MAILBOX_BUSY}) << fn;
    }
}

TEST_F(EngineTest, CalibrationRecordInForce) {
    // With all its fields 0 this record counts as not calibrated. The calibration test must be
    // given a record but takes one in that condition; test 0 refuses it, accepts it once
    // onlyEmiCapsCalibrated is 1, and with no record at all runs on the heap's default. ctx_.cal
    // shows which record was bound.
    ArnoCalCoeffs uncalibrated{};
    EXPECT_EQ(Run(QXTL_ARNO_TID_CALIBRATE, nullptr), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_EQ(Run(0, &uncalibrated), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_EQ(Run(QXTL_ARNO_TID_CALIBRATE, &uncalibrated), QXTL_STATUS_RUNNING);
    EXPECT_EQ(ctx_.cal, &uncalibrated);
    ArnoCalCoeffs emiOnly{};
    emiOnly.onlyEmiCapsCalibrated = 1;
    EXPECT_EQ(Run(0, &emiOnly), QXTL_STATUS_RUNNING);
    EXPECT_EQ(ctx_.cal, &emiOnly);
    EXPECT_EQ(Run(0, nullptr), QXTL_STATUS_RUNNING);
    EXPECT_EQ(ctx_.cal, &heap_.defaultCal);
}

TEST_F(EngineTest, TheCallersRecordsAreNotClearedWhole) {
    // Every byte gets the same pattern, so a 32-bit word the start does not write reads back as
    // 0x5A5A5A5A. A start that cleared the whole record would leave 0 there instead.
    std::memset(&results_, 0x5A, sizeof results_);
    std::memset(&heap_, 0x5A, sizeof heap_);
    // These checks sit inside the Init because they concern what a test finds on entry. After Run
    // returns, the test itself could already have changed the ledger or its state.
    probe.init = [](ArnoTestContext *c) {
        // What a test finds: a fresh ledger, nothing nested, its own state 0.
        EXPECT_EQ(arno::HeldEntries(c->heap->ledger), 0);
        EXPECT_EQ(c->heap->nested, 0);
        EXPECT_EQ(c->state, 0u);
        return QxtlStatusType{QXTL_STATUS_RUNNING};
    };
    ASSERT_EQ(Run(1), QXTL_STATUS_RUNNING);
    EXPECT_EQ(results_.area.words[3], 0x5A5A5A5Au);
    EXPECT_EQ(heap_.testArea.words[7], 0x5A5A5A5Au);
    // One sum checks five latches: each began as 0x5A, so a latch the start had missed would make
    // the total differ from 0.
    EXPECT_EQ(heap_.doneLatch + heap_.concludeIssued + heap_.errorLatch + heap_.abortRequested +
                  heap_.abortedLatch,
              0);
}

// ---- the filter --------------------------------------------------------------

TEST_F(EngineTest, OnlyTheAwaitedEventOfTheLineReachesTheTest) {
    StartPrepared();  // awaits the prepare's completion
    // The calls of the start are dropped here, so that the query counts at the end cover the
    // events alone.
    devstub::ClearCalls();
    const std::vector<uint8_t> done = U32Bytes({QX_TEST_ID_PREPARE, 0});
    const struct {
        const char *what;
        uint32_t category;
        uint16_t eventId, handle;
        bool otherLine;
    } ignored[] = {
        {"another line", QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, kHandle, true},
        {"another handle", QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, kHandle + 1, false},
        {"another category", QX_EVCAT_RESPONSE, QX_LINE_EVID_TEST_CMP, kHandle, false},
        {"another event", QX_EVCAT_TEST, QX_LINE_EVID_DTONE_DET, kHandle, false},
    };
    // Each row differs from the awaited completion in one respect alone, so a row that got through
    // would name the part of the filter that let it pass. The rows go first because the accepted
    // completion raises the count that they check against 0.
    for (const auto &c : ignored) {
        EXPECT_EQ(Send(c.category, c.eventId, c.handle, &done, c.otherLine), QXTL_STATUS_RUNNING)
            << c.what;
        EXPECT_EQ(probe.handled, 0u) << c.what;
    }
    EXPECT_EQ(Send(QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, kHandle, &done), QXTL_STATUS_RUNNING);
    EXPECT_EQ(probe.handled, 1u);
    // The line and the device are asked for every event (and once more by
    // the bench, which makes each event up as the line's).
    EXPECT_EQ(devstub::CallsOf("QxGetLineInfo").size(), 5u * 2u);
    EXPECT_EQ(devstub::CallsOf("QxGetDeviceInfo").size(), 5u * 2u);
}

// A line or device query of the filter that fails cannot tell the event's
// line: the awaited completion still reaches the test (dropped, the test
// would wait for it to the caller's time-out and the release after the
// abort too), and the ID that was read still keeps out another line's.
TEST_F(EngineTest, AFailingQueryOfTheFilterDropsNoEventOfTheLine) {
    const std::vector<uint8_t> done = U32Bytes({QX_TEST_ID_PREPARE, 0});
    for (const char *fn : {"QxGetLineInfo", "QxGetDeviceInfo"}) {
        SCOPED_TRACE(fn);
        ResetProbe();
        StartPrepared();
        // The bench's own query of the event comes first, then the filter's.
        devstub::FailCall(fn, QX_STATUS_FAILURE, 2);
        // When the device query is the one to fail, the line query has already given the channel,
        // so another line's event can still be told apart. With the line query failing there is no
        // ID to compare, and the other line's event is not tried.
        if (std::strcmp(fn, "QxGetDeviceInfo") == 0) {
            EXPECT_EQ(Send(QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, kHandle, &done, true),
                      QXTL_STATUS_RUNNING);
            EXPECT_EQ(probe.handled, 0u) << "another channel";
            // The armed failure was used up by the event just sent, so it has to be armed again
            // for the line's own completion.
            devstub::FailCall(fn, QX_STATUS_FAILURE, 2);
        }
        EXPECT_EQ(Send(QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, kHandle, &done), QXTL_STATUS_RUNNING);
        EXPECT_EQ(probe.handled, 1u);
    }
}

TEST_F(EngineTest, DigitAndDialToneEventsOfAnyLineForTheTestsThatTakeThem) {
    const struct {
        uint32_t id;
        uint32_t category;
        uint16_t eventId;
        bool reaches;
    } cases[] = {
        {16, QX_EVCAT_SIGNALING, QX_LINE_EVID_PULSE_DIG, true},
        {16, QX_EVCAT_SIGNALING, QX_LINE_EVID_DTMF_DIG, true},
        {23, QX_EVCAT_TEST, QX_LINE_EVID_DTONE_DET, true},
        {23, QX_EVCAT_TEST, QX_LINE_EVID_DTONE_LOSS, true},
        {0, QX_EVCAT_SIGNALING, QX_LINE_EVID_PULSE_DIG, false},
        {23, QX_EVCAT_SIGNALING, QX_LINE_EVID_PULSE_DIG, false},
        {16, QX_EVCAT_TEST, QX_LINE_EVID_DTONE_DET, false},
    };
    // The events come from the other line and with a handle that is not the test's, so the
    // ordinary filter would drop them. Test 16 still gets digits and test 23 dial-tone events; the
    // last three rows show that this holds neither for other tests nor for the other test's kind
    // of event.
    for (const auto &c : cases) {
        ArnoBench bench;
        ResetProbe();
        ASSERT_EQ(bench.Run(c.id), QXTL_STATUS_RUNNING);
        bench.Send(c.category, c.eventId, kHandle + 7, nullptr, true, 3);
        EXPECT_EQ(TheProbe().handled, c.reaches ? 1u : 0u) << "test " << c.id;
    }
}

TEST_F(EngineTest, BadEventCalls) {
    EXPECT_EQ(QxtlEventHandler(nullptr, &arg_), QXTL_STATUS_ERROR_INVALID_ARG);
    // A context QxtlRunTest never bound: nothing is written.
    ArnoTestContext unbound{};
    // Both entry points have to notice that the context has no heap before they use it, since
    // there is no error latch to set. Once Run has bound the context, a missing event argument is
    // recorded in the latch, as the last check shows.
    EXPECT_EQ(QxtlEventHandler(&unbound, &arg_), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_EQ(QxtlAbortTest(&unbound), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_EQ(QxtlAbortTest(nullptr), QXTL_STATUS_ERROR_INVALID_ARG);
    ASSERT_EQ(Run(1), QXTL_STATUS_RUNNING);
    EXPECT_EQ(QxtlEventHandler(&ctx_, nullptr), QXTL_STATUS_ERROR_INVALID_ARG);
    EXPECT_EQ(heap_.errorLatch, 1);
}

TEST_F(EngineTest, AnAwaitedCompletionWithoutResultsIsUnexpected) {
    StartPrepared();
    EXPECT_EQ(Send(QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, kHandle, nullptr), QXTL_STATUS_RUNNING)
        << "the take-over concludes the prepared line";
    EXPECT_EQ(probe.handled, 0u);
    // The error cannot be returned yet, because the prepared line needs a conclude first. It waits
    // in savedStatus while the calls return RUNNING, and comes out with the conclude's completion.
    EXPECT_EQ(ctx_.savedStatus, uint32_t{QXTL_STATUS_ERROR_UNEXPECTED_EVENT});
    EXPECT_EQ(Complete(QX_TEST_ID_CONCLUDE), QXTL_STATUS_ERROR_UNEXPECTED_EVENT);
}

// A conclude's completion that comes without its result data still ends
// the wait for it: the error is returned, not a wait for an answer that
// has come.
TEST_F(EngineTest, AConcludeCompletionWithoutResultsEndsTheWait) {
    StartPrepared();
    // The test issues its own conclude as soon as the prepare completes. That clears linePrepared
    // in the ledger and sets concludeIssued, so when the next completion turns out to be in error
    // there is nothing left to give back and the error is returned by the same call.
    probe.handler = [](ArnoTestContext *c, TestEventArg *) {
        return QxTestLineWrapper(c, QX_TEST_ID_CONCLUDE, const_cast<uint8_t *>(testConcludeParams));
    };
    ASSERT_EQ(Complete(QX_TEST_ID_PREPARE), QXTL_STATUS_RUNNING);
    EXPECT_EQ(Send(QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, kHandle, nullptr),
              QXTL_STATUS_ERROR_UNEXPECTED_EVENT);
    EXPECT_EQ(heap_.concludeIssued, 0);
}

TEST_F(EngineTest, ConcludeCompletionsOfAnyLineEndTheWaitForAConclude) {
    ASSERT_EQ(Run(1), QXTL_STATUS_RUNNING);
    // The flag is set by hand because no conclude was started in this test. The event has both
    // another line and another handle, so the filter would not pass it to the test, yet the wait
    // for a conclude has to end.
    heap_.concludeIssued = 1;
    const std::vector<uint8_t> r = U32Bytes({QX_TEST_ID_CONCLUDE, 0});
    Send(QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, kHandle + 1, &r, true);
    EXPECT_EQ(heap_.concludeIssued, 0);
}

// ---- the take-over and the DONE check -------------------------------------------

TEST_F(EngineTest, AnErrorWithNothingToGiveBackIsReturnedAtOnce) {
    for (QxtlStatusType s : {QXTL_STATUS_ERROR_QX_TEST, QXTL_STATUS_ERROR_MATH}) {
        ResetProbe();
        ASSERT_EQ(Run(1), QXTL_STATUS_RUNNING);
        Returns(s);
        // The awaited event is set directly rather than through a wrapper, so no device request is
        // made and the ledger stays empty. With nothing to release, the handler's error comes back
        // from the same Send that delivered the event.
        heap_.expectedCategory = QX_EVCAT_RESPONSE;
        heap_.expectedEventId = QX_LINE_EVID_RD_LOOP;
        const std::vector<uint8_t> loop(24, 0);
        EXPECT_EQ(Send(QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_LOOP, kHandle, &loop), s);
        EXPECT_EQ(ctx_.state, ARNO_STATE_TAKEN_OVER);
        EXPECT_EQ(heap_.errorLatch, 1);
    }
    // From the Init too.
    probe.init = [](ArnoTestContext *) { return QxtlStatusType{QXTL_STATUS_ERROR_INVALID_ARG}; };
    EXPECT_EQ(Run(1), QXTL_STATUS_ERROR_INVALID_ARG);
}

TEST_F(EngineTest, AnErrorOnAPreparedLineConcludesItFirst) {
    StartPrepared();
    Returns(QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(Complete(QX_TEST_ID_PREPARE), QXTL_STATUS_RUNNING);
    // Reading the chain: the handler's error on the first completion makes the take-over start the
    // conclude, so the step list goes from one entry to two. The error itself is held back and
    // returned when the conclude completes.
    ASSERT_EQ(StepsStarted(), (std::vector<uint32_t>{QX_TEST_ID_PREPARE, QX_TEST_ID_CONCLUDE}));
    // Index 1 is the conclude, as index 0 is the prepare of the start. The bytes are the parameter
    // record that the release sends with it.
    EXPECT_EQ(devstub::CallsOf("QxTestLine")[1].data, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(probe.handled, 1u);
    EXPECT_EQ(Complete(QX_TEST_ID_CONCLUDE), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(probe.handled, 1u) << "the release, not the test, takes the conclude";
    EXPECT_EQ(ChangedSettings(), "");
}

TEST_F(EngineTest, AnInitThatFailsAfterTakingABusGivesItBack) {
    // Neither the bus nor the relay needs a completion to be given back. With no prepared line the
    // whole release therefore fits inside Run, which can return the Init's status at once.
    probe.init = [](ArnoTestContext *c) {
        CaptureTestOutBusWrapper(c);
        QxSetRelayStateWrapper(c, QX_RELAY_TESTOUT);
        return QxtlStatusType{QXTL_STATUS_ERROR_RESOURCE_NA};
    };
    EXPECT_EQ(Run(1), QXTL_STATUS_ERROR_RESOURCE_NA);
    EXPECT_EQ(arno::HeldEntries(heap_.ledger), 0);
    EXPECT_EQ(ChangedSettings(), "");
}

TEST_F(EngineTest, TheNestedTestsStatusNeverLeavesTheLibrary) {
    ASSERT_EQ(Run(1), QXTL_STATUS_RUNNING);
    heap_.expectedCategory = QX_EVCAT_RESPONSE;
    heap_.expectedEventId = QX_LINE_EVID_RD_LOOP;
    // This status is meant for a test that runs another one inside it, and heap_.nested is 0 here.
    // If a handler returns it at the outer level, the engine must turn it into an error the caller
    // can understand.
    Returns(QXTL_ARNO_NESTED_TEST_DONE);
    const std::vector<uint8_t> loop(24, 0);
    EXPECT_EQ(Send(QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_LOOP, kHandle, &loop),
              QXTL_STATUS_ERROR_UNKNOWN);
}

TEST_F(EngineTest, DoneWithASettingLeftIsAnErrorAndTheSettingIsGivenBack) {
    const struct {
        uint32_t id;
        bool relay, bus;
        QxtlStatusType expected;
    } cases[] = {
        {1, false, true, QXTL_STATUS_ERROR_UNKNOWN},
        {1, true, false, QXTL_STATUS_ERROR_UNKNOWN},
        {kRelayKeptRow, true, false, QXTL_STATUS_DONE},  // its input chose the relay state
        {kRelayKeptRow, true, true, QXTL_STATUS_ERROR_UNKNOWN},
    };
    // The DONE check looks at the ledger once the test reports success. For kRelayKeptRow a
    // changed relay alone is allowed and stays as set, but a held bus still makes the result an
    // error. In that last row the release then puts the relay back as well, since ChangedSettings
    // must come out empty.
    for (const auto &c : cases) {
        ArnoBench bench;
        ResetProbe();
        TheProbe().init = [&c](ArnoTestContext *ctx) {
            if (c.bus) CaptureTestOutBusWrapper(ctx);
            if (c.relay) QxSetRelayStateWrapper(ctx, QX_RELAY_TESTOUT);
            return QxtlStatusType{QXTL_STATUS_DONE};
        };
        EXPECT_EQ(bench.Run(c.id), c.expected) << c.id << c.relay << c.bus;
        if (c.expected != QXTL_STATUS_DONE) {
            EXPECT_EQ(arno::HeldEntries(bench.heap_.ledger), 0);
            EXPECT_EQ(bench.ChangedSettings(), "");
        } else {
            EXPECT_EQ(devstub::Settings(kExt).relayState, uint32_t{QX_RELAY_TESTOUT});
        }
    }
}

// ---- the release chain ---------------------------------------------------------------

// Every ledger entry held: one device step per event, in the chain's order,
// and the line, the other line, the buses and the board's register as found.
TEST_F(EngineTest, ReleaseGivesBackTheWholeLedgerInItsOrder) {
    SecondLineInput in{2, &other_.line};
    // The Init takes everything that needs no completion and ends with the prepare. The sense gain
    // is itself a device step, so it has to wait for the handler. The success values differ: the
    // bus wrappers return 1, the board relay wrapper 0, and the device wrappers a status of 0.
    probe.init = [](ArnoTestContext *c) {
        EXPECT_EQ(CaptureTestInBusWrapper(c), 1);
        EXPECT_EQ(CaptureTestOutBusWrapper(c), 1);
        EXPECT_EQ(CaptureRingingBusWrapper(c), 1);
        EXPECT_EQ(
            SetTestBusStateWrapper(c, static_cast<SecondLineInput *>(c->inputs)->otherLine, 3), 1);
        EXPECT_EQ(SetTestBusRelayWrapper(c, 5), 0);
        EXPECT_EQ(QxSetLineStateWrapper(c, QX_LINE_DISCONNECT), 0u);
        EXPECT_EQ(QxSetRelayStateWrapper(c, QX_RELAY_SPLIT_TEST), 0u);
        return QxTestLineWrapper(c, QX_TEST_ID_PREPARE, nullptr);
    };
    probe.handler = [](ArnoTestContext *c, TestEventArg *) {
        // The first of the two words is 0, which is enough for the wrapper to record the gain as
        // changed.
        uint8_t gain[8] = {0, 0, 0, 0, 1, 0, 0, 0};
        EXPECT_EQ(QxTestLineWrapper(c, QX_TEST_ID_SET_SENSE_GAIN, gain), 0u);
        return QxtlStatusType{QXTL_STATUS_RUNNING};
    };
    ASSERT_EQ(Run(kSecondLineRow, nullptr, &in), QXTL_STATUS_RUNNING);
    ASSERT_EQ(Complete(QX_TEST_ID_PREPARE), QXTL_STATUS_RUNNING);
    ASSERT_EQ(heap_.ledger.senseGainChanged, 1);
    // The other line's relay must really have moved first; otherwise the closing check that it is
    // normal again would prove nothing.
    ASSERT_NE(devstub::Settings(kOtherExt).relayState, uint32_t{QX_RELAY_NORMAL});

    Returns(QXTL_STATUS_ERROR_QX_TEST);
    // Calls and register writes made while the settings were taken are dropped, so the lists
    // compared below hold what the release did and nothing else.
    devstub::ClearCalls();
    ResetRegWrites();
    // The first event of the release starts one thing alone, the step that sets the sense gain
    // back. The rest has to wait for its completion, because the device works on one step at a
    // time here.
    EXPECT_EQ(Complete(QX_TEST_ID_SET_SENSE_GAIN), QXTL_STATUS_RUNNING);
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"QxTestLine"}));
    EXPECT_EQ(devstub::CallsOf("QxTestLine")[0].args[0], uint32_t{QX_TEST_ID_SET_SENSE_GAIN});
    EXPECT_EQ(devstub::CallsOf("QxTestLine")[0].args[1], uint32_t{kHandle});

    devstub::ClearCalls();
    // With the gain restored, all that needs no completion follows in one go: the line's own
    // relay, the other line's relay, the line state and the two register writes. The conclude is
    // started last, and the release then waits once more.
    EXPECT_EQ(Complete(QX_TEST_ID_SET_SENSE_GAIN), QXTL_STATUS_RUNNING);
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"QxSetRelayState", "QxSetRelayState",
                                                     "QxSetLineState", "QxTestLine"}));
    EXPECT_EQ(devstub::CallsOf("QxSetRelayState")[1].extension, kOtherExt);
    const std::vector<RegWrite> writes = {{0x18, 0x4040, 0x4000}, {0x18, 0x3838, 0x3800}};
    EXPECT_EQ(RegWrites(), writes);
    EXPECT_EQ(StepsStarted(), (std::vector<uint32_t>{QX_TEST_ID_CONCLUDE}));

    EXPECT_EQ(Complete(QX_TEST_ID_CONCLUDE), QXTL_STATUS_ERROR_QX_TEST);
    EXPECT_EQ(arno::HeldEntries(heap_.ledger), 0);
    EXPECT_EQ(heap_.settings.lineStateChanged, 0);
    EXPECT_EQ(ChangedSettings(), "");
    EXPECT_EQ(devstub::Settings(kOtherExt).relayState, uint32_t{QX_RELAY_NORMAL});
}

TEST_F(EngineTest, AnOptionReadAndChangedIsSetBack) {
    std::vector<uint8_t> found = devstub::Settings(kExt).options[QX_OPTION_ID_LINE_STATE];
    ASSERT_EQ(found.size(), 8u);
    // The found option has to differ from the one the handler writes. If both held the same
    // battery setting, an option that was not set back would go unnoticed.
    found[4] = QX_OPTION_BAT_LOW;
    devstub::LineSettings start = devstub::Settings(kExt);
    start.options[QX_OPTION_ID_LINE_STATE] = found;
    devstub::SetSettings(kExt, start);
    // Reading the option first is what gives the engine a value to restore. The change is made in
    // the handler, after the answer to this read has come in.
    probe.init = [](ArnoTestContext *c) { return QxGetOptionWrapper(c, QX_OPTION_ID_LINE_STATE); };
    probe.handler = [](ArnoTestContext *c, TestEventArg *) {
        uint8_t high[8] = {1, 0, 0, 0, QX_OPTION_BAT_HIGH, 0, 0, 0};
        if (QxtlStatusType s = QxSetOptionWrapper(c, QX_OPTION_ID_LINE_STATE, high)) return s;
        // A further request keeps the test running with an answer outstanding, so that the abort
        // below meets it in mid-course.
        return QxGetLoopCondWrapper(c);
    };
    ASSERT_EQ(Run(1), QXTL_STATUS_RUNNING);
    QxtlStatusType s = QXTL_STATUS_RUNNING;
    ASSERT_TRUE(Next(&s));
    ASSERT_EQ(s, QXTL_STATUS_RUNNING);
    ASSERT_EQ(devstub::Settings(kExt).options[QX_OPTION_ID_LINE_STATE][4], QX_OPTION_BAT_HIGH);
    // No line is prepared, so no device step has to finish. The option is set back inside this
    // call, and it can report ABORTED straight away.
    EXPECT_EQ(QxtlAbortTest(&ctx_), QXTL_STATUS_ABORTED);
    EXPECT_EQ(devstub::Settings(kExt).options[QX_OPTION_ID_LINE_STATE], found);
}

TEST_F(EngineTest, ProfilesChangedAreReplacedByTheTestsProfilesForAfterwards) {
    uint8_t own[8] = {0, 0x11, 0, 4, 1, 2, 3, 4}, acAfter[8] = {0, 0x11, 0, 4, 9, 9, 9, 9},
            ringAfter[8] = {0, 0x22, 0, 4, 7, 7, 7, 7};
    ProfilesInput in{acAfter, ringAfter};
    // The Init fails on purpose after both changes, which sends the run into the release. The
    // profiles that come back are those of the input record, not the ones in force before the
    // test.
    probe.init = [&own](ArnoTestContext *c) {
        if (QxtlStatusType s = QxChangeAcProfileWrapper(c, own)) return s;
        if (QxtlStatusType s = QxChangeRingProfileWrapper(c, own)) return s;
        EXPECT_EQ(c->heap->settings.acProfileChanged, 1);
        return QxtlStatusType{QXTL_STATUS_ERROR_QX_TEST};
    };
    devstub::ClearCalls();
    EXPECT_EQ(Run(kProfilesRow, nullptr, &in), QXTL_STATUS_ERROR_QX_TEST);
    // Two calls come from the Init, one for each profile, and two from the release that replaces
    // them: 2 + 2 = 4.
    EXPECT_EQ(devstub::CallsOf("QxConfigLine").size(), 4u);
    EXPECT_EQ(heap_.settings.acProfileChanged + heap_.settings.ringProfileChanged, 0);
    EXPECT_EQ(devstub::Settings(kExt).acProfile, std::vector<uint8_t>(acAfter, acAfter + 8));
    EXPECT_EQ(devstub::Settings(kExt).ringProfile, std::vector<uint8_t>(ringAfter, ringAfter + 8));
    // The test's own profile for afterwards is no change.
    ASSERT_EQ(Run(kProfilesRow, nullptr, &in), QXTL_STATUS_ERROR_QX_TEST);
    // The run before bound the context to the same input, so the wrapper can recognise the profile
    // as the one meant to stay. The flag remains 0 and the release would have nothing to replace.
    EXPECT_EQ(QxChangeAcProfileWrapper(&ctx_, acAfter), 0u);
    EXPECT_EQ(heap_.settings.acProfileChanged, 0);
}

TEST_F(EngineTest, AFailingLinkDoesNotStopTheRelease) {
    // The relay cannot be put back, and a test with no second line holds
    // another line's test bus: the release still concludes the device and
    // ends with the last failure.
    probe.init = [](ArnoTestContext *c) {
        QxSetRelayStateWrapper(c, QX_RELAY_TESTOUT);
        // The ledger entry is set by hand because test 1 has no second line in its input, which
        // makes this link of the chain fail as well.
        c->heap->ledger.otherLineTestBusSet = 1;
        return QxTestLineWrapper(c, QX_TEST_ID_PREPARE, nullptr);
    };
    ASSERT_EQ(Run(1), QXTL_STATUS_RUNNING);
    Returns(QXTL_STATUS_ERROR_QX_TEST);
    // Armed after the start, so that the Init's own relay call succeeds and the failure meets the
    // release's attempt to put the relay back.
    devstub::FailCall("QxSetRelayState", QX_STATUS_MAILBOX_BUSY);
    EXPECT_EQ(Complete(QX_TEST_ID_PREPARE), QXTL_STATUS_RUNNING);
    EXPECT_EQ(StepsStarted().back(), uint32_t{QX_TEST_ID_CONCLUDE});
    // The failure of the other line's test bus came after that of the relay, so its status is the
    // one returned. It also replaces the error from the handler that began the release.
    EXPECT_EQ(Complete(QX_TEST_ID_CONCLUDE), QXTL_STATUS_ERROR_UNKNOWN);
    EXPECT_FALSE(devstub::Settings(kExt).testPrepared);
}

TEST_F(EngineTest, AFailingConcludeRequestEndsTheRelease) {
    StartPrepared();
    Returns(QXTL_STATUS_ERROR_MATH);
    // The prepare has already been accepted, so the next QxTestLine call is the conclude of the
    // release. As that request fails, no completion will follow, and the release must end here
    // instead of waiting. The device's failure replaces the handler's QXTL_STATUS_ERROR_MATH.
    devstub::FailCall("QxTestLine", QX_STATUS_MAILBOX_BUSY);
    EXPECT_EQ(Complete(QX_TEST_ID_PREPARE), QXTL_STATUS_ERROR_QX_GENERAL);
    EXPECT_EQ(results_.area.errorCode, uint32_t{QX_STATUS_MAILBOX_BUSY});
}

// ---- the abort -------------------------------------------------------------------------

TEST_F(EngineTest, AbortAfterTheEnd) {
    probe.init = [](ArnoTestContext *) { return QxtlStatusType{QXTL_STATUS_DONE}; };
    ASSERT_EQ(Run(1), QXTL_STATUS_DONE);
    // An abort does not rewrite a success: a test that ended with DONE still answers DONE. After
    // an error the answer is ABORTED, the same on a second call, and neither touches the device,
    // because the take-over has already given everything back.
    EXPECT_EQ(QxtlAbortTest(&ctx_), QXTL_STATUS_DONE);
    probe.init = [](ArnoTestContext *) { return QxtlStatusType{QXTL_STATUS_ERROR_MATH}; };
    ASSERT_EQ(Run(1), QXTL_STATUS_ERROR_MATH);
    devstub::ClearCalls();
    EXPECT_EQ(QxtlAbortTest(&ctx_), QXTL_STATUS_ABORTED);
    EXPECT_EQ(QxtlAbortTest(&ctx_), QXTL_STATUS_ABORTED);
    EXPECT_TRUE(CallNames().empty());
}

TEST_F(EngineTest, AbortOnAPreparedLine) {
    StartPrepared();
    ASSERT_EQ(Complete(QX_TEST_ID_PREPARE), QXTL_STATUS_RUNNING);
    // The prepare has completed and no step is under way, so the abort can start the conclude
    // itself. RUNNING tells the caller to keep delivering events until the conclude's completion
    // arrives.
    EXPECT_EQ(QxtlAbortTest(&ctx_), QXTL_STATUS_RUNNING);
    EXPECT_EQ(StepsStarted().back(), uint32_t{QX_TEST_ID_CONCLUDE});
    EXPECT_EQ(Drain(), QXTL_STATUS_ABORTED);
    EXPECT_EQ(probe.handled, 1u) << "after the abort the test sees no event";
    EXPECT_EQ(ChangedSettings(), "");
    EXPECT_EQ(heap_.abortedLatch, 1);
}

TEST_F(EngineTest, AbortWithTheSenseGainChangedWaitsForTheStepUnderWay) {
    StartPrepared();
    probe.handler = [](ArnoTestContext *c, TestEventArg *) {
        uint8_t gain[8] = {0, 0, 0, 0, 1, 0, 0, 0};
        return QxTestLineWrapper(c, QX_TEST_ID_SET_SENSE_GAIN, gain);
    };
    ASSERT_EQ(Complete(QX_TEST_ID_PREPARE), QXTL_STATUS_RUNNING);
    // From here three completions are needed: that of the gain step under way, that of the step
    // which sets the gain back, and that of the conclude. The abort itself starts nothing, as its
    // first restoring step would overlap the one still running.
    devstub::ClearCalls();
    EXPECT_EQ(QxtlAbortTest(&ctx_), QXTL_STATUS_RUNNING);
    EXPECT_TRUE(CallNames().empty());
    EXPECT_EQ(Complete(QX_TEST_ID_SET_SENSE_GAIN), QXTL_STATUS_RUNNING);
    EXPECT_EQ(StepsStarted(), (std::vector<uint32_t>{QX_TEST_ID_SET_SENSE_GAIN}));
    // The check accepts a call recorded without data. Where there is data it must be the record of
    // two ones, a setting that the wrapper does not count as changed.
    EXPECT_EQ(devstub::CallsOf("QxTestLine")[0].data.size() == 0 ||
                  devstub::CallsOf("QxTestLine")[0].data == SenseGain(1, 1),
              true);
    EXPECT_EQ(Complete(QX_TEST_ID_SET_SENSE_GAIN), QXTL_STATUS_RUNNING);
    EXPECT_EQ(StepsStarted().back(), uint32_t{QX_TEST_ID_CONCLUDE});
    EXPECT_EQ(Complete(QX_TEST_ID_CONCLUDE), QXTL_STATUS_ABORTED);
}

TEST_F(EngineTest, AbortWithAConcludePending) {
    StartPrepared();
    probe.handler = [](ArnoTestContext *c, TestEventArg *) {
        return QxTestLineWrapper(c, QX_TEST_ID_CONCLUDE, const_cast<uint8_t *>(testConcludeParams));
    };
    ASSERT_EQ(Complete(QX_TEST_ID_PREPARE), QXTL_STATUS_RUNNING);
    ASSERT_EQ(heap_.concludeIssued, 1);
    devstub::ClearCalls();
    // The test has already asked for the conclude, so the abort does not send another. It waits
    // for the pending one, whose completion ends the run without any further device call.
    EXPECT_EQ(QxtlAbortTest(&ctx_), QXTL_STATUS_RUNNING);
    EXPECT_TRUE(CallNames().empty());
    EXPECT_EQ(Complete(QX_TEST_ID_CONCLUDE), QXTL_STATUS_ABORTED);
    EXPECT_TRUE(CallNames().empty());
}

TEST_F(EngineTest, AbortBeforeAnythingIsPrepared) {
    probe.init = [](ArnoTestContext *c) {
        QxSetLineStateWrapper(c, QX_LINE_DISCONNECT);
        return QxGetLoopCondWrapper(c);
    };
    ASSERT_EQ(Run(1), QXTL_STATUS_RUNNING);
    // The answer to the loop request is still outstanding, but it belongs to no prepared line. The
    // abort does not wait for it, puts the line state back and ends at once.
    EXPECT_EQ(QxtlAbortTest(&ctx_), QXTL_STATUS_ABORTED);
    EXPECT_EQ(devstub::Settings(kExt).lineState, found_.lineState);
}

TEST_F(EngineTest, AStepThatWasUnderWayWhenTheAbortCameIsPassedOver) {
    StartPrepared();
    probe.handler = [](ArnoTestContext *c, TestEventArg *) {
        uint8_t args[12] = {};
        return QxTestLineWrapper(c, QX_TEST_ID_OPEN_VDC, args);
    };
    ASSERT_EQ(Complete(QX_TEST_ID_PREPARE), QXTL_STATUS_RUNNING);
    EXPECT_EQ(QxtlAbortTest(&ctx_), QXTL_STATUS_RUNNING);  // the conclude is started
    // The step awaited is now the conclude, so the completion of OPEN_VDC no longer matches. It
    // must be ignored here and not treated as an unexpected event, or the release would end in an
    // error.
    EXPECT_EQ(Complete(QX_TEST_ID_OPEN_VDC), QXTL_STATUS_RUNNING);
    EXPECT_EQ(Complete(QX_TEST_ID_CONCLUDE), QXTL_STATUS_ABORTED);
}

// An abort at each event of the small test leaves the line, the buses and
// the board as they were.
TEST(EngineAbort, AtEachEventOfASmallTestTheLineIsLeftAsFound) {
    // A first run without an abort counts the events, which gives the range for the loop below.
    // Fixing the count at 5 also keeps events - 1 from wrapping round, as it would with an
    // unsigned 0.
    unsigned events = 0;
    {
        ArnoBench bench;
        ResetProbe();
        TheProbe().init = SmallTestInit;
        TheProbe().handler = SmallTestHandler;
        QxtlStatusType s = bench.Run(1);
        for (; s == QXTL_STATUS_RUNNING && bench.Next(&s);) ++events;
        ASSERT_EQ(s, QXTL_STATUS_DONE);
        ASSERT_EQ(events, 5u);
    }
    // The values run from 0 to 4. At 0 the abort comes right after the Init, before any event; at
    // 4 one event is still to come. After the fifth the test would be DONE and there would be
    // nothing to abort.
    for (unsigned at = 0; at <= events - 1; ++at) {
        ArnoBench bench;
        ResetProbe();
        TheProbe().init = SmallTestInit;
        TheProbe().handler = SmallTestHandler;
        QxtlStatusType s = bench.Run(1);
        for (unsigned i = 0; i < at && s == QXTL_STATUS_RUNNING; ++i) bench.Next(&s);
        ASSERT_EQ(s, QXTL_STATUS_RUNNING) << at;
        s = QxtlAbortTest(&bench.ctx_);
        // Drain starts from the abort's own status, so an abort that finishes at once and one that
        // still needs completions go through the same check.
        EXPECT_EQ(bench.Drain(s), QXTL_STATUS_ABORTED) << "abort after event " << at;
        EXPECT_EQ(bench.ChangedSettings(), "") << "abort after event " << at;
        EXPECT_EQ(arno::HeldEntries(bench.heap_.ledger), 0) << "abort after event " << at;
        EXPECT_EQ(devstub::QueuedEvents(), 0u) << "abort after event " << at;
    }
}

// ---- the conclude rule -------------------------------------------------------------------

TEST_F(EngineTest, AReleaseConcludeIsJudgedByTheTestsRule) {
    const struct {
        uint32_t id;
        std::vector<uint32_t> answers;  // the conclude completions' statuses
        QxtlStatusType ends;
        unsigned concludes;
    } cases[] = {
        // A test whose rule takes any answer of the abort conclude.
        {1, {QX_TEST_STATUS_LINE_NOT_READY}, QXTL_STATUS_ABORTED, 1},
        // A strict test sends a refused conclude once more ...
        {kStrictConcludeRow, {QX_TEST_STATUS_LINE_NOT_READY, 0}, QXTL_STATUS_ABORTED, 2},
        // ... and a second refusal ends with the device's status.
        {kStrictConcludeRow,
         {QX_TEST_STATUS_LINE_NOT_READY, QX_TEST_STATUS_LINE_NOT_READY},
         QXTL_STATUS_ERROR_QX_TEST,
         2},
    };
    for (const auto &c : cases) {
        ArnoBench bench;
        ResetProbe();
        TheProbe().init = PrepareTheLine;
        ASSERT_EQ(bench.Run(c.id), QXTL_STATUS_RUNNING);
        ASSERT_EQ(bench.Complete(QX_TEST_ID_PREPARE), QXTL_STATUS_RUNNING);
        QxtlStatusType s = QxtlAbortTest(&bench.ctx_);
        // Each answer must find the release still waiting, which the assertion at the top of the
        // loop checks. Only the status after the last answer is compared with the expected end.
        for (uint32_t answer : c.answers) {
            ASSERT_EQ(s, QXTL_STATUS_RUNNING);
            s = bench.Complete(QX_TEST_ID_CONCLUDE, answer);
        }
        EXPECT_EQ(s, c.ends) << "test " << c.id;
        // The prepare is taken off the count. For the strict test that is refused once, the steps
        // are prepare, conclude, conclude: 3 - 1 = 2.
        EXPECT_EQ(StepsStarted().size() - 1, c.concludes) << "test " << c.id;
        if (c.ends == QXTL_STATUS_ERROR_QX_TEST) {
            EXPECT_EQ(bench.results_.area.errorCode, uint32_t{QX_TEST_STATUS_LINE_NOT_READY});
        }
    }
}

// Test 1 takes any answer to the conclude of an abort, but when the conclude is its own a refusal
// counts as a failure. The strict row is judged alike in both cases and sends the conclude a
// second time.
TEST_F(EngineTest, ATestsOwnConcludeIsJudgedByItsRule) {
    const struct {
        uint32_t id;
        uint32_t answer;
        Completion first;
    } cases[] = {
        {1, QX_TEST_STATUS_SUCCESS, Completion::kDone},
        {1, QX_TEST_STATUS_LINE_NOT_READY, Completion::kFailed},
        {kStrictConcludeRow, QX_TEST_STATUS_LINE_NOT_READY, Completion::kSentAgain},
    };
    for (const auto &c : cases) {
        ArnoBench bench;
        ResetProbe();
        Completion seen = Completion::kNone;
        QxtlStatusType ends = 0;
        TheProbe().init = [](ArnoTestContext *ctx) {
            return QxTestLineWrapper(ctx, QX_TEST_ID_CONCLUDE,
                                     const_cast<uint8_t *>(testConcludeParams));
        };
        // The handler maps the screening to a status: a failure returns what ScreenConclude put
        // into ends, kDone finishes the test, and anything else keeps it waiting. That last case
        // is what leaves room for the answer to a conclude sent again.
        TheProbe().handler = [&](ArnoTestContext *ctx, TestEventArg *arg) {
            seen = arno::ScreenConclude(ctx, arg, &ends);
            if (seen == Completion::kFailed) return ends;
            return seen == Completion::kDone ? QxtlStatusType{QXTL_STATUS_DONE}
                                             : QxtlStatusType{QXTL_STATUS_RUNNING};
        };
        ASSERT_EQ(bench.Run(c.id), QXTL_STATUS_RUNNING);
        bench.Complete(QX_TEST_ID_CONCLUDE, c.answer);
        EXPECT_EQ(seen, c.first) << c.id;
        if (c.first == Completion::kFailed) {
            EXPECT_EQ(ends, QxtlStatusType{QXTL_STATUS_ERROR_QX_TEST});
            EXPECT_EQ(bench.results_.area.errorCode, c.answer);
        }
        if (c.first == Completion::kSentAgain) {
            EXPECT_EQ(StepsStarted().size(), 2u);
            // This second answer carries success, so the conclude sent again ends the test
            // normally.
            EXPECT_EQ(bench.Complete(QX_TEST_ID_CONCLUDE), QXTL_STATUS_DONE);
        }
    }
}

// The screening of a step's completion, and the frame a Handler begins
// with: a completion of step OPEN_VDC (or another) with a device status,
// in a state of a test whose last state is 3.
TEST_F(EngineTest, ScreeningACompletionAndTheHandlersFrame) {
    ASSERT_EQ(Run(1), QXTL_STATUS_RUNNING);
    // No step is started here, so the step whose completion counts as awaited is set by hand.
    heap_.lastTestStep = QX_TEST_ID_OPEN_VDC;
    QxEvent ev{};
    ev.eventId = QX_LINE_EVID_TEST_CMP;
    std::vector<uint8_t> data;
    TestEventArg arg{&ev, nullptr};
    // All rows share one event, one buffer and one argument, which this helper fills anew. The
    // pointer it returns is therefore good until the next call, and each row has to be screened
    // before the next is made up.
    const auto completion = [&](uint32_t category, uint32_t step, uint32_t status, bool results) {
        ev.eventCategory = category;
        data = U32Bytes({step, status});
        arg.pResultData = results ? data.data() : nullptr;
        return &arg;
    };
    constexpr uint32_t kTest = QX_EVCAT_TEST, kVdc = QX_TEST_ID_OPEN_VDC;
    constexpr uint32_t kTimeout = QX_TEST_STATUS_TIMEOUT;
    // The accepted statuses form a mask with one bit for each status. With the timeout's bit
    // included the same completion is kDone, and without it kFailed.
    const uint32_t successOrTimeout = arno::StatusBit(0) | arno::StatusBit(kTimeout);
    const struct {
        const char *what;
        uint32_t category, step, status;
        bool results;
        uint32_t accepted;
        Completion seen;
    } screened[] = {
        {"the awaited completion", kTest, kVdc, 0, true, arno::StatusBit(0), Completion::kDone},
        {"another step's", kTest, QX_TEST_ID_OPEN_VAC, 0, true, arno::StatusBit(0),
         Completion::kUnexpected},
        {"a failed step", kTest, kVdc, kTimeout, true, arno::StatusBit(0), Completion::kFailed},
        {"a status the step accepts", kTest, kVdc, kTimeout, true, successOrTimeout,
         Completion::kDone},
        {"no result data", kTest, kVdc, 0, false, arno::StatusBit(0), Completion::kUnexpected},
        {"no completion", QX_EVCAT_RESPONSE, kVdc, 0, false, arno::StatusBit(0), Completion::kNone},
    };
    for (const auto &c : screened) {
        // Cleared for each row, so that a status left by a failed row is not taken for one written
        // by the next. A status the step accepts must leave errorCode at 0.
        results_.area.errorCode = 0;
        EXPECT_EQ(arno::ScreenCompletion(&ctx_, completion(c.category, c.step, c.status, c.results),
                                         c.accepted),
                  c.seen)
            << c.what;
        EXPECT_EQ(results_.area.errorCode, c.seen == Completion::kFailed ? c.status : 0u) << c.what;
    }

    const struct {
        const char *what;
        uint32_t step, status, state;
        bool ends;
        QxtlStatusType with;
    } framed[] = {
        {"the awaited completion", kVdc, 0, 3, false, 0},
        {"another step's", QX_TEST_ID_OPEN_VAC, 0, 3, true, QXTL_STATUS_ERROR_UNEXPECTED_EVENT},
        {"a failed step", kVdc, kTimeout, 3, true, QXTL_STATUS_ERROR_QX_TEST},
        {"after the take-over", kVdc, 0, ARNO_STATE_TAKEN_OVER, true, QXTL_STATUS_ABORTED},
        {"a state outside the table", kVdc, 0, 4, true, QXTL_STATUS_ERROR_UNKNOWN},
        // the completion is screened before the state
        {"another step's in a state outside", QX_TEST_ID_OPEN_VAC, 0, 9, true,
         QXTL_STATUS_ERROR_UNEXPECTED_EVENT},
    };
    for (const auto &c : framed) {
        // The last valid state is 3, so 3 passes and 4 is the first one refused. A run that was
        // taken over answers ABORTED rather than the error for an unknown state.
        ctx_.state = c.state;
        QxtlStatusType s = QXTL_STATUS_RUNNING;
        EXPECT_EQ(arno::ScreenEvent(&ctx_, completion(kTest, c.step, c.status, true), 3, &s),
                  c.ends)
            << c.what;
        // When the frame lets the handler go on, the status is not meant to be used, so it is
        // compared just for the rows that end.
        if (c.ends) {
            EXPECT_EQ(s, c.with) << c.what;
        }
    }
}

// ---- the wrappers ------------------------------------------------------------------------

TEST_F(EngineTest, TestStepWrapper) {
    ASSERT_EQ(Run(1), QXTL_STATUS_RUNNING);
    uint8_t args[12] = {};
    ASSERT_EQ(QxTestLineWrapper(&ctx_, QX_TEST_ID_OPEN_VDC, args), 0u);
    EXPECT_EQ(heap_.expectedCategory, uint32_t{QX_EVCAT_TEST});
    EXPECT_EQ(heap_.expectedEventId, QX_LINE_EVID_TEST_CMP);
    EXPECT_EQ(heap_.lastTestStep, uint32_t{QX_TEST_ID_OPEN_VDC});

    // A conclude while nested starts nothing and changes nothing.
    heap_.nested = 1;
    devstub::ClearCalls();
    EXPECT_EQ(
        QxTestLineWrapper(&ctx_, QX_TEST_ID_CONCLUDE, const_cast<uint8_t *>(testConcludeParams)),
        QXTL_ARNO_NESTED_TEST_DONE);
    EXPECT_TRUE(CallNames().empty());
    EXPECT_EQ(heap_.lastTestStep, uint32_t{QX_TEST_ID_OPEN_VDC});
    heap_.nested = 0;

    // A busy device: one call, its status kept, the awaited event set anyway.
    heap_.expectedCategory = QX_EVCAT_RESPONSE;
    devstub::FailCall("QxTestLine", QX_STATUS_MAILBOX_BUSY);
    EXPECT_EQ(QxTestLineWrapper(&ctx_, QX_TEST_ID_PREPARE, nullptr), QxtlStatusType{6});
    EXPECT_EQ(devstub::CallsOf("QxTestLine").size(), 1u);
    EXPECT_EQ(results_.area.errorCode, 4u);
    EXPECT_EQ(heap_.ledger.linePrepared, 0);
    EXPECT_EQ(heap_.expectedCategory, uint32_t{QX_EVCAT_TEST});
    EXPECT_EQ(heap_.lastTestStep, uint32_t{QX_TEST_ID_PREPARE});

    ASSERT_EQ(QxTestLineWrapper(&ctx_, QX_TEST_ID_PREPARE, nullptr), 0u);
    EXPECT_EQ(heap_.ledger.linePrepared, 1);
    const struct {
        uint32_t a, b;
        uint8_t changed;
    } gains[] = {{0, 1, 1}, {1, 0, 1}, {0, 0, 1}, {1, 1, 0}, {16, 2, 0}};
    // The flag follows the record just sent: it is 1 when either word is 0 and 0 when both are
    // not. So 0,1 sets it, 1,1 clears it again and 16,2 leaves it at 0.
    for (const auto &g : gains) {
        std::vector<uint8_t> rec = SenseGain(g.a, g.b);
        ASSERT_EQ(QxTestLineWrapper(&ctx_, QX_TEST_ID_SET_SENSE_GAIN, rec.data()), 0u);
        EXPECT_EQ(heap_.ledger.senseGainChanged, g.changed) << g.a << "," << g.b;
    }
    ASSERT_EQ(
        QxTestLineWrapper(&ctx_, QX_TEST_ID_CONCLUDE, const_cast<uint8_t *>(testConcludeParams)),
        0u);
    EXPECT_EQ(heap_.ledger.linePrepared, 0);
    EXPECT_EQ(heap_.concludeIssued, 1);
}

TEST_F(EngineTest, WrappersThatAwaitAResponse) {
    ASSERT_EQ(Run(1), QXTL_STATUS_RUNNING);
    EXPECT_EQ(QxGetLoopCondWrapper(&ctx_), 0u);
    EXPECT_EQ(heap_.expectedCategory, uint32_t{QX_EVCAT_RESPONSE});
    EXPECT_EQ(heap_.expectedEventId, QX_LINE_EVID_RD_LOOP);
    // A second request replaces the awaited event of the first: one event is awaited at a time,
    // and the loop answer would now be dropped by the filter.
    EXPECT_EQ(QxGetOptionWrapper(&ctx_, QX_OPTION_ID_LINE_STATE), 0u);
    EXPECT_EQ(heap_.expectedEventId, QX_LINE_EVID_RD_OPTION);
    EXPECT_EQ(devstub::CallsOf("QxGetOption")[0].args[1], uint32_t{kHandle});
}

TEST_F(EngineTest, RelayLineStateToneAndMeterAreRecorded) {
    ASSERT_EQ(Run(1), QXTL_STATUS_RUNNING);
    ASSERT_EQ(QxSetRelayStateWrapper(&ctx_, QX_RELAY_TESTOUT), 0u);
    EXPECT_EQ(heap_.ledger.relayChanged, 1);
    devstub::FailCall("QxSetRelayState", QX_STATUS_FAILURE);
    EXPECT_EQ(QxSetRelayStateWrapper(&ctx_, QX_RELAY_NORMAL), 6u);
    EXPECT_EQ(heap_.ledger.relayChanged, 1) << "a failing call changes nothing";
    // Setting QX_RELAY_NORMAL is what takes the entry out of the ledger, and it does so only when
    // the device accepts the call, as the failure just before shows.
    ASSERT_EQ(QxSetRelayStateWrapper(&ctx_, QX_RELAY_NORMAL), 0u);
    EXPECT_EQ(heap_.ledger.relayChanged, 0);

    const uint32_t found = devstub::Settings(kExt).lineState;
    // The first change asks the device for its present state and keeps it. The second must not ask
    // again, since it would then store QX_LINE_DISCONNECT as the state to go back to.
    ASSERT_EQ(QxSetLineStateWrapper(&ctx_, QX_LINE_DISCONNECT), 0u);
    ASSERT_EQ(QxSetLineStateWrapper(&ctx_, QX_LINE_ACTIVE), 0u);
    EXPECT_EQ(heap_.settings.lineStateChanged, 1);
    EXPECT_EQ(heap_.settings.lineStateFound, found) << "the state before the first change";
    EXPECT_EQ(devstub::CallsOf("QxGetLineState").size(), 1u);
    // Returning to the state found counts as no change, so the flag is cleared. The next change
    // therefore has to read the state anew, which is why the armed failure below takes effect.
    ASSERT_EQ(QxSetLineStateWrapper(&ctx_, found), 0u);
    EXPECT_EQ(heap_.settings.lineStateChanged, 0);
    devstub::FailCall("QxGetLineState", QX_STATUS_FAILURE);
    EXPECT_EQ(QxSetLineStateWrapper(&ctx_, QX_LINE_DISCONNECT), 6u);
    EXPECT_EQ(devstub::Settings(kExt).lineState, found) << "not set without the state found";

    uint8_t tone[8] = {0, 1, 0, 4, 1, 2, 3, 4};
    ASSERT_EQ(QxSetLineToneWrapper(&ctx_, tone, nullptr), 0u);
    EXPECT_EQ(heap_.settings.lineToneSet, 1);
    // Two null profiles switch the tone off, so the wrapper clears its flag. The meter works in
    // the same way through its last argument, with 0 clearing the flag, and both meter calls still
    // go to the device.
    ASSERT_EQ(QxSetLineToneWrapper(&ctx_, nullptr, nullptr), 0u);
    EXPECT_EQ(heap_.settings.lineToneSet, 0);
    ASSERT_EQ(QxStartMeterWrapper(&ctx_, 0, 0, 1), 0u);
    EXPECT_EQ(heap_.settings.meterStarted, 1);
    ASSERT_EQ(QxStartMeterWrapper(&ctx_, 0, 0, 0), 0u);
    EXPECT_EQ(heap_.settings.meterStarted, 0);
    EXPECT_EQ(devstub::CallsOf("QxStartMeter").size(), 2u);
}

TEST_F(EngineTest, ProfileWrappersWithoutAProfileCallNothing) {
    ASSERT_EQ(Run(1), QXTL_STATUS_RUNNING);
    devstub::ClearCalls();
    // A missing profile means there is nothing to change, and it is reported as success. A test
    // can pass an optional profile on without checking it first.
    EXPECT_EQ(QxChangeAcProfileWrapper(&ctx_, nullptr), 0u);
    EXPECT_EQ(QxChangeRingProfileWrapper(&ctx_, nullptr), 0u);
    EXPECT_TRUE(CallNames().empty());
}

TEST_F(EngineTest, ResourceWrappersKeepTheLedger) {
    ASSERT_EQ(Run(1), QXTL_STATUS_RUNNING);
    // The pointer to the ledger member lets one loop check all three buses, as they follow the
    // same rule.
    const struct {
        const char *what;
        uint8_t (*take)(ArnoTestContext *);
        uint8_t (*give)(ArnoTestContext *);
        uint8_t ArnoResourceLedger::*entry;
    } buses[] = {
        {"test-in", CaptureTestInBusWrapper, ReleaseTestInBusWrapper,
         &ArnoResourceLedger::testInBusHeld},
        {"test-out", CaptureTestOutBusWrapper, ReleaseTestOutBusWrapper,
         &ArnoResourceLedger::testOutBusHeld},
        {"ringing", CaptureRingingBusWrapper, ReleaseRingingBusWrapper,
         &ArnoResourceLedger::ringingBusHeld},
    };
    for (const auto &b : buses) {
        EXPECT_EQ(b.take(&ctx_), 1) << b.what;
        EXPECT_EQ(heap_.ledger.*b.entry, 1) << b.what;
        EXPECT_EQ(b.take(&ctx_), 0) << b.what;
        EXPECT_EQ(heap_.ledger.*b.entry, 1) << b.what << ": a refusal changes nothing";
        EXPECT_EQ(b.give(&ctx_), 1) << b.what;
        EXPECT_EQ(heap_.ledger.*b.entry, 0) << b.what;
        // The bus is already free but the ledger is made to say it is held, so the release is
        // refused. The entry stays at 1 because it changes only with a release that worked, and it
        // is then cleared by hand.
        heap_.ledger.*b.entry = 1;
        EXPECT_EQ(b.give(&ctx_), 0) << b.what;
        EXPECT_EQ(heap_.ledger.*b.entry, 1) << b.what;
        heap_.ledger.*b.entry = 0;
    }
    EXPECT_EQ(SetTestBusStateWrapper(&ctx_, &other_.line, 2), 1);
    EXPECT_EQ(heap_.ledger.otherLineTestBusSet, 1);
    // The refused state 4 must leave the entry from state 2 standing, because the other line is
    // still on the test bus. State 0 is the one that clears it.
    EXPECT_EQ(SetTestBusStateWrapper(&ctx_, &other_.line, 4), 0);
    EXPECT_EQ(heap_.ledger.otherLineTestBusSet, 1);
    EXPECT_EQ(SetTestBusStateWrapper(&ctx_, &other_.line, 0), 1);
    EXPECT_EQ(heap_.ledger.otherLineTestBusSet, 0);

    // After a failed write the relay's real position is not known. The entry is set all the same,
    // so that a later release would still put the relay back.
    FailRegWrites(1);
    EXPECT_EQ(SetTestBusRelayWrapper(&ctx_, 3), -1);
    EXPECT_EQ(heap_.ledger.testBusRelaySet, 1) << "set whatever the write gave";
    EXPECT_EQ(arno::TestBusRelayStatus(-1), QxtlStatusType{QXTL_STATUS_ERROR_UNKNOWN});
    EXPECT_EQ(arno::TestBusRelayStatus(0), QxtlStatusType{QXTL_STATUS_RUNNING});
    EXPECT_EQ(SetTestBusRelayWrapper(&ctx_, 0), 0);
    EXPECT_EQ(heap_.ledger.testBusRelaySet, 0);
}

}  // namespace
}  // namespace arnotest_tests
