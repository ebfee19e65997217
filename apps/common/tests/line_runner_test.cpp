// The runner routines that both line-test programs share, over the scripted
// device API and the telecom stand-in, for records of each program's kind:
// the reservation's range and bus, the abort with and without a running
// test and with the event the runner holds, the top tag a signal's abort
// prints in, and signals that come while an abort runs.
#include "line_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "clicommon.h"
#include "devctl/telecom.h"
#include "devctl_stub.h"
#include "in_child.h"
#include "printed_text.h"
#include "telecom_stub.h"

namespace {

// A test library that the test scripts: what its abort returns, and how the
// events of the abort end.
struct Library {
    unsigned aborts = 0, events = 0;
    QxtlStatusType abortStatus = QXTL_STATUS_ABORTED;
    QxtlStatusType lastEventStatus = QXTL_STATUS_ABORTED;
    unsigned runningEvents = 0;        // events answered RUNNING before lastEventStatus
    std::vector<uint16_t> eventIds;    // of the events handed to it, in order
    std::vector<uint8_t> firstResult;  // the first result byte of each (0: none)
    void (*onAbort)() = nullptr;       // runs inside its abort
} gLibrary;

QxtlStatusType Abort() {
    ++gLibrary.aborts;
    if (gLibrary.onAbort) gLibrary.onAbort();
    return gLibrary.abortStatus;
}

QxtlStatusType Handle(TestEventArg *pair) {
    ++gLibrary.events;
    gLibrary.eventIds.push_back(pair->pEvent->eventId);
    gLibrary.firstResult.push_back(
        pair->pResultData ? static_cast<const uint8_t *>(pair->pResultData)[0] : 0);
    if (gLibrary.events <= gLibrary.runningEvents) return QXTL_STATUS_RUNNING;
    return gLibrary.lastEventStatus;
}

CliXHandle gOut;
linerun::RunState gRun;

void PrintStatus(int status) { CliXAddNameValueData(&gOut, "status", "%d", status); }

// The stand-ins and the records of one program with an opened line.
class Board {
  public:
    explicit Board(bool arno) {
        devstub::Reset(devstub::Mode::Scripted);
        telestub::Reset();
        gLibrary = Library();
        gRun = linerun::RunState();
        CliXReset(&gOut);
        CliXOpenTag(&gOut, arno ? "ARNOCLI" : "BRIXCLI", nullptr);  // as start-up does
        if (!devstub::Open(1, line_)) ADD_FAILURE() << "no line 1";
        program_ = {arno ? "ARNOCLI" : "BRIXCLI",
                    &gOut,
                    &gRun,
                    &line_.line,
                    line_.devs,
                    &line_.devObj,
                    Abort,
                    Handle,
                    PrintStatus,
                    !arno,
                    static_cast<uint8_t>(arno ? 48 : 0),
                    static_cast<uint8_t>(arno ? 51 : 127),
                    arno};
    }
    linerun::LineTestProgram &Program() { return program_; }
    devstub::OpenedLine &Line() { return line_; }

    // The buffered output, emptied.
    static std::string Output() { return PrintedText(&gOut); }

  private:
    devstub::OpenedLine line_;
    linerun::LineTestProgram program_{};
};

TEST(LineRunner, ReservationTakesTheProgramsRangeOnTheDevicesBus) {
    struct Case {
        bool arno;
        uint8_t deviceObjectByte;  // bit 4: the second PCM bus
        unsigned count;
        uint32_t bus;
        unsigned first;
    } cases[] = {
        {false, 0x00, 8, 0, 0},
        {false, 0x10, 2, 5, 0},
        {true, 0x00, 2, 0, 48},
        {true, 0x1F, 2, 5, 48},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.arno ? "Arno" : "Brix") + " bus " + std::to_string(c.bus));
        Board board(c.arno);
        memset(&board.Line().devObj, c.deviceObjectByte, 1);
        ASSERT_EQ(linerun::ReserveTimeslots(board.Program(), c.count, 0x1234, 100), 0)
            << Board::Output();
        EXPECT_EQ(telestub::ReservedCount(c.bus), c.count);
        EXPECT_TRUE(telestub::IsReserved(c.bus, c.first));
        EXPECT_TRUE(telestub::IsReserved(c.bus, c.first + c.count - 1));
        EXPECT_EQ(gRun.reservedTimeslot, static_cast<int32_t>(c.first));
        // The line's own option is kept, the granted slot set for both ways.
        const auto set = devstub::CallsOf("QxSetOption");
        ASSERT_EQ(set.size(), 1u);
        EXPECT_EQ(set[0].data, (std::vector<uint8_t>{uint8_t(c.first), uint8_t(c.first)}));
        EXPECT_EQ(gRun.savedTimeslotOption, 0u);  // the board's slots of channel 0

        linerun::ReleaseTimeslots(board.Program());
        linerun::ReleaseTimeslots(board.Program());
        EXPECT_EQ(telestub::ReservedCount(c.bus), 0u);
        EXPECT_EQ(devstub::CallsOf("QxSetOption").size(), 2u) << "restored once";
        EXPECT_TRUE(devstub::Violations().empty());
    }
}

TEST(LineRunner, ReservationErrorsAreErrorTags) {
    struct Case {
        const char *what;
        void (*arrange)();
        const char *message;
    } cases[] = {
        {"option refused", [] { devstub::FailCall("QxGetOption", QX_STATUS_FAILURE); },
         "QxGetOption(QX_OPTION_ID_TIMESLOT) returned 1"},
        {"no answer",
         [] {
             devstub::Reply never;
             never.never = true;
             devstub::QueueOptionAnswer(QX_OPTION_ID_TIMESLOT, never);
         },
         "timed out waiting for timeslot GetOption response"},
        {"answer without results",
         [] {
             devstub::Reply bare;
             bare.withoutResults = true;
             devstub::QueueOptionAnswer(QX_OPTION_ID_TIMESLOT, bare);
         },
         "RD_OPTION event has no results"},
        {"every slot taken",
         [] {
             TelecomTimeslotReserve all{0, 0, 127, 128, 0};
             TelecomIoctl(TelecomOpen(), TELECOM_IOC_RESERVE_TS, &all);
         },
         "unable to reserve timeslots (-"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Board board(false);
        c.arrange();
        EXPECT_EQ(linerun::ReserveTimeslots(board.Program(), 2, 7, 100), -1);
        EXPECT_NE(Board::Output().find(std::string("  error:\n    ") + c.message),
                  std::string::npos);
    }
}

TEST(LineRunner, AbortFollowsTheProgramsRules) {
    struct Case {
        const char *what;
        bool arno;
        bool running;
        QxtlStatusType abortStatus;
        int status;
        unsigned aborts;
        unsigned abortsAfterASecond;  // the Arno program asks its library every time
    } cases[] = {
        {"Brix, no test", false, false, QXTL_STATUS_ABORTED, QXTL_STATUS_ABORTED, 0, 0},
        {"Arno, no test", true, false, QXTL_STATUS_DONE, QXTL_STATUS_ABORTED, 1, 2},
        {"Brix, restore ends normally", false, true, QXTL_STATUS_DONE, QXTL_STATUS_ABORTED, 1, 1},
        {"Arno, restore ends normally", true, true, QXTL_STATUS_DONE, QXTL_STATUS_DONE, 1, 2},
        {"Brix, an error status stays", false, true, QXTL_STATUS_ERROR_QX_TEST,
         QXTL_STATUS_ERROR_QX_TEST, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Board board(c.arno);
        if (c.running) linerun::TestStarting(board.Program());
        gLibrary.abortStatus = c.abortStatus;
        EXPECT_EQ(linerun::AbortRunningTest(board.Program()), c.status);
        EXPECT_EQ(gLibrary.aborts, c.aborts);
        EXPECT_FALSE(gRun.testRunning);
        EXPECT_EQ(Board::Output(), "  Test Aborted\n");
        // A second abort runs no restore: the Brix program does not reach
        // its library again, the Arno program only asks it.
        EXPECT_EQ(linerun::AbortRunningTest(board.Program()), QXTL_STATUS_ABORTED);
        EXPECT_EQ(gLibrary.aborts, c.abortsAfterASecond);
    }
}

TEST(LineRunner, AbortFeedsTheRestoresEventsUntilItEnds) {
    Board board(false);
    linerun::TestStarting(board.Program());
    gLibrary.abortStatus = QXTL_STATUS_RUNNING;
    gLibrary.lastEventStatus = QXTL_STATUS_ABORTED;
    devstub::QueueEvent(1, QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, 0, {1, 2, 3, 4}, 1400);
    EXPECT_EQ(linerun::AbortRunningTest(board.Program()), QXTL_STATUS_ABORTED);
    EXPECT_EQ(gLibrary.events, 1u);
    EXPECT_TRUE(devstub::Violations().empty()) << "results fetched";

    // An event that takes longer than 1.5 seconds: the abort fails.
    Board late(false);
    linerun::TestStarting(late.Program());
    gLibrary.abortStatus = QXTL_STATUS_RUNNING;
    devstub::QueueEvent(1, QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, 0, {}, 1600);
    EXPECT_EQ(linerun::AbortRunningTest(late.Program()), -1);
    EXPECT_EQ(gLibrary.events, 0u);
    EXPECT_EQ(Board::Output(), "  error:\n    timed out waiting for event during abort\n");
}

// The event the runner took and has not handed over is the restore's first,
// before any wait: the device sends it once. One handed over or dropped is
// not fed again, and a restore that ends at once takes none.
TEST(LineRunner, AbortFeedsTheHeldEventFirst) {
    enum class Then { kKeep, kHandOver, kDrop };
    struct Case {
        const char *what;
        Then then;
        QxtlStatusType abortStatus;
        std::vector<uint16_t> handled;  // event IDs the library gets from the abort
    } cases[] = {
        {"held", Then::kKeep, QXTL_STATUS_RUNNING, {QX_LINE_EVID_TEST_CMP, QX_LINE_EVID_GEN_TIMER}},
        {"handed to the test",
         Then::kHandOver,
         QXTL_STATUS_RUNNING,
         {QX_LINE_EVID_GEN_TIMER, QX_LINE_EVID_RD_LOOP}},
        {"dropped (another line's)",
         Then::kDrop,
         QXTL_STATUS_RUNNING,
         {QX_LINE_EVID_GEN_TIMER, QX_LINE_EVID_RD_LOOP}},
        {"held, restore ends at once", Then::kKeep, QXTL_STATUS_ABORTED, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Board board(false);
        devstub::QueueEvent(1, QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, 0, {0x55, 2, 3, 4});
        devstub::QueueEvent(1, QX_EVCAT_PROCESS, QX_LINE_EVID_GEN_TIMER, 0, {}, 5);
        devstub::QueueEvent(1, QX_EVCAT_RESPONSE, QX_LINE_EVID_RD_LOOP, 0, {}, 10);
        linerun::TestStarting(board.Program());
        const QxEvent *taken = linerun::TakeNextEvent(board.Program(), 1000);
        ASSERT_NE(taken, nullptr);
        EXPECT_EQ(taken->eventId, QX_LINE_EVID_TEST_CMP);
        if (c.then == Then::kHandOver) {
            TestEventArg *pair = linerun::HandOverHeldEvent(board.Program());
            EXPECT_EQ(static_cast<const uint8_t *>(pair->pResultData)[0], 0x55);
        }
        if (c.then == Then::kDrop) linerun::DropHeldEvent(board.Program());
        gLibrary.abortStatus = c.abortStatus;
        gLibrary.runningEvents = 1;
        EXPECT_EQ(linerun::AbortRunningTest(board.Program()), QXTL_STATUS_ABORTED);
        EXPECT_EQ(gLibrary.eventIds, c.handled);
        if (c.then == Then::kKeep && !c.handled.empty()) {
            EXPECT_EQ(gLibrary.firstResult[0], 0x55) << "with its results";
        }
        EXPECT_TRUE(devstub::Violations().empty());
    }
}

TEST(LineRunner, SignalDuringATestPrintsTheAbortInTheProgramsTopTag) {
    for (bool arno : {false, true}) {
        SCOPED_TRACE(arno ? "Arno" : "Brix");
        Board board(arno);
        board.Program().out->tagged = 1;
        fflush(stdout);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            linerun::InstallSignalHandlers(board.Program());
            linerun::TestStarting(board.Program());
            CliXAddNameValueData(&gOut, nullptr, "%s", "dropped by the signal");
            raise(SIGTERM);
            _exit(100);
        }
        close(out[1]);
        std::string text;
        char buf[512];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
        close(out[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), SIGTERM);
        const std::string tag = arno ? "ARNOCLI" : "BRIXCLI";
        EXPECT_EQ(text, "Aborting test (signal 15)...\n<" + tag +
                            ">\n  Test Aborted\n  status=3\n</" + tag + ">\n");
        board.Program().out->tagged = 0;
    }
}

// A real fault: a write to a page that allows no access. Returning from its
// handler runs the write again.
void Fault() {
    void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int *>(page) = 1;
}

// A signal while an abort runs: a fault ends the program at once by its
// default action (it must not come back to the faulting write for ever, nor
// keep an interrupt from ending the program); an interrupt waits for the
// abort, whose every wait is bounded, then ends the program with its
// number. Outside an abort a signal aborts the test, as before.
TEST(LineRunner, SignalsDuringAnAbortEndTheProgram) {
    enum class Start { kTimeOut, kSignal };
    struct Case {
        const char *what;
        Start start;  // how the abort begins: after a time-out, or for SIGTERM
        void (*inAbort)();
        unsigned eventAfterMs;  // an event of the restore, in real time (0: none)
        int status;
        std::string out;
        long atLeastMs, atMostMs;
    } cases[] = {
        {"a fault in the restore of a time-out's abort", Start::kTimeOut, Fault, 0, 128 + SIGSEGV,
         "", 0, 5000},
        {"an interrupt, then a fault, in the same abort", Start::kTimeOut,
         [] {
             raise(SIGINT);
             Fault();
         },
         0, 128 + SIGSEGV, "", 0, 5000},
        {"a fault in the abort of a signal", Start::kSignal, Fault, 0, 128 + SIGSEGV,
         "Aborting test (signal 15)...\n", 0, 5000},
        {"an interrupt waits for the abort's end", Start::kTimeOut, [] { raise(SIGINT); }, 800,
         SIGINT, "Aborting test (signal 2)...\n  Test Aborted\n  status = 3\n", 800, 1500 + 2000},
        {"a termination request waits at most for the abort's time-out", Start::kTimeOut,
         [] { raise(SIGTERM); }, 1400, SIGTERM,
         "Aborting test (signal 15)...\n  Test Aborted\n  status = -1\n", 1400, 1500 + 2000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Board board(false);
        gLibrary.onAbort = c.inAbort;
        gLibrary.abortStatus = QXTL_STATUS_RUNNING;
        if (c.eventAfterMs) {
            devstub::SetRealTimeDelivery(true);
            devstub::QueueEvent(1, QX_EVCAT_TEST, QX_LINE_EVID_TEST_CMP, 0, {}, c.eventAfterMs);
            // The first event ends the restore, unless the case's restore
            // waits on in vain.
            gLibrary.runningEvents = c.status == SIGTERM ? 1 : 0;
        }
        const ChildResult e = InChild([&] {
            linerun::InstallSignalHandlers(board.Program());
            linerun::TestStarting(board.Program());
            if (c.start == Start::kSignal) raise(SIGTERM);
            linerun::AbortRunningTest(board.Program());
            _exit(99);
        });
        EXPECT_FALSE(e.hung) << "still running after 10 s";
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.out, c.out);
        EXPECT_GE(e.ms, c.atLeastMs);
        EXPECT_LE(e.ms, c.atMostMs);
    }
}

}  // namespace
