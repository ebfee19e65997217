#include "line_runner.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "clicommon.h"
#include "devctl/telecom.h"

namespace linerun {
namespace {

constexpr uint32_t kAbortEventWaitUs = 1500000;

// The program whose signals are handled; set once by InstallSignalHandlers.
const LineTestProgram *gProgram = nullptr;
// Set once the abort of the running test has begun, so that a further call
// neither aborts nor releases a second time.
volatile sig_atomic_t gAbortStarted = 0;
// Set while an abort runs (from a time-out, or in a signal's handler from
// its start): a signal that comes then starts no second abort.
volatile sig_atomic_t gAbortUnderWay = 0;
// An interrupt that came while an abort ran: the abort finishes first (the
// line is restored), then the program ends as for that signal.
volatile sig_atomic_t gPendingSignal = 0;

// Signals that cannot wait for the abort to end: returning from the handler
// would run the faulting instruction again (and again), or abort() would
// end the program without the abort's end anyway.
bool CannotBePutOff(int signal) { return CliIsFaultSignal(signal); }

// The signal's default action, at once: a fault inside the abort ends the
// program as a fault does.
[[noreturn]] void DieBySignal(int signal) { CliDieBySignal(signal); }

uint32_t PcmBus(const LineTestProgram &program) {
    static const uint32_t kBus[2] = {0, 5};
    uint8_t first;
    memcpy(&first, program.deviceObject, 1);
    return kBus[(first >> 4) & 1];
}

void AddTestAborted(const LineTestProgram &program) {
    CliXAddNameValueData(program.out, nullptr, "%s", "Test Aborted");
}

// "Aborting test (signal N)..." on standard output, after what the program
// printed there itself, with one system call and no stream buffer (which
// stdio would allocate on a first print).
void PrintAborting(int signal) {
    fflush(stdout);
    char line[48];
    int n = snprintf(line, sizeof line, "Aborting test (signal %d)...\n", signal);
    const char *p = line;
    size_t left = n > 0 ? static_cast<size_t>(n) : 0;
    while (left > 0) {
        ssize_t done = write(STDOUT_FILENO, p, left);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) break;
        p += done;
        left -= static_cast<size_t>(done);
    }
}

// The end of a run that a signal interrupted while its abort was under way:
// the abort's status in a fresh top tag, then the exit with the signal.
[[noreturn]] void EndAfterSignal(const LineTestProgram &program, int signal, int status) {
    CliXReset(program.out);
    PrintAborting(signal);
    CliXOpenTag(program.out, program.topTag, nullptr);
    AddTestAborted(program);
    program.printStatus(status);
    CliXCloseTag(program.out, program.topTag);
    CliXPrint(program.out, stdout);
    exit(signal);
}

void OnSignalEntry(int signal) {
    if (gAbortUnderWay) {
        if (CannotBePutOff(signal)) DieBySignal(signal);
        if (!gPendingSignal) gPendingSignal = signal;
        return;
    }
    OnSignal(signal);
}

// The held event, taken away from the run: the restore's first event, or
// null when the runner holds none.
TestEventArg *ClaimHeldEvent(RunState &run) {
    if (!run.holding) return nullptr;
    run.holding = 0;
    return &run.held.pair;
}

}  // namespace

bool WaitEvent(const LineTestProgram &program, uint32_t timeoutUs, QxEvent *event) {
    return KWrapGetEventBlocking(0, timeoutUs, event, 1, program.devices);
}

TestEventArg TakeResults(QxEvent *event, uint8_t (&area)[QX_MAX_RESULT_BYTES]) {
    TestEventArg pair{event, nullptr};
    if (event->hasResults) {
        QxGetResults(event, area);
        pair.pResultData = area;
    }
    return pair;
}

const QxEvent *TakeNextEvent(const LineTestProgram &program, uint32_t timeoutUs) {
    HeldEvent &held = program.run->held;
    if (!WaitEvent(program, timeoutUs, &held.event)) return nullptr;
    held.pair = TakeResults(&held.event, held.results);
    // The record is whole before a signal's abort may find it held.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    program.run->holding = 1;
    return &held.event;
}

void DropHeldEvent(const LineTestProgram &program) { program.run->holding = 0; }

TestEventArg *HandOverHeldEvent(const LineTestProgram &program) {
    program.run->holding = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return &program.run->held.pair;
}

int ReserveTimeslots(const LineTestProgram &program, unsigned count, uint16_t paramHandle,
                     uint32_t timeoutMs) {
    RunState &run = *program.run;
    QxStatusType status = QxGetOption(program.line, nullptr, QX_OPTION_ID_TIMESLOT, paramHandle);
    if (status != QX_STATUS_SUCCESS) {
        CliAddError(program.out, "QxGetOption(QX_OPTION_ID_TIMESLOT) returned %d",
                    static_cast<int>(status));
        return -1;
    }
    QxEvent event;
    for (;;) {
        if (!WaitEvent(program, timeoutMs * 1000u, &event)) {
            CliAddError(program.out, "timed out waiting for timeslot GetOption response");
            return -1;
        }
        if (event.eventCategory == QX_EVCAT_RESPONSE && event.eventId == QX_LINE_EVID_RD_OPTION &&
            event.parmHandle == paramHandle)
            break;
        // The device API wants the results of every event taken before the
        // next wait; those of a dropped event are cleared.
        if (event.hasResults) QxClearResults(program.devices[0]);
    }
    if (event.status != 0) {
        if (event.hasResults) QxClearResults(program.devices[0]);
        CliAddError(program.out, "RD_OPTION event status %d", static_cast<int>(event.status));
        return -1;
    }
    if (!event.hasResults) {
        CliAddError(program.out, "RD_OPTION event has no results");
        return -1;
    }
    uint8_t results[QX_MAX_RESULT_BYTES];
    status = QxGetResults(&event, results);
    if (status != QX_STATUS_SUCCESS) {
        CliAddError(program.out, "QxGetResults(RD_OPTION timeslot) returned %d",
                    static_cast<int>(status));
        return -1;
    }
    memcpy(&run.savedTimeslotOption, results, sizeof run.savedTimeslotOption);

    // The descriptor stays open to the end of the process.
    int telecom = TelecomOpen();
    if (telecom < 0) {
        CliAddError(program.out, "unable to open telecom driver");
        return -1;
    }
    TelecomTimeslotReserve request;
    memset(&request, 0, sizeof request);
    request.pcmBus = PcmBus(program);
    request.firstSlot = program.firstTimeslot;
    request.lastSlot = program.lastTimeslot;
    request.count = static_cast<uint8_t>(count);
    int slot = TelecomIoctl(telecom, TELECOM_IOC_RESERVE_TS, &request);
    run.reservedTimeslot = slot;
    if (slot < 0) {
        CliAddError(program.out, "unable to reserve timeslots (%d)", slot);
        return -1;
    }
    run.timeslotsReserved = true;
    QxOptionTimeslotType option;
    memset(&option, 0, sizeof option);
    option.txSlot = static_cast<uint8_t>(slot);
    option.rxSlot = static_cast<uint8_t>(slot);
    status = QxSetOption(program.line, nullptr, QX_OPTION_ID_TIMESLOT, &option);
    if (status != QX_STATUS_SUCCESS) {
        CliAddError(program.out, "QxSetOption(new TIMESLOT) returned %d", static_cast<int>(status));
        return -1;
    }
    return 0;
}

void ReleaseTimeslots(const LineTestProgram &program) {
    RunState &run = *program.run;
    if (!run.timeslotsReserved) return;
    // Released once: a later call (a signal after the abort) finds nothing.
    run.timeslotsReserved = false;
    int telecom = TelecomOpen();
    if (telecom < 0) {
        CliAddError(program.out, "unable to open telecom driver to release timeslots");
    } else {
        TelecomTimeslotRelease request;
        memset(&request, 0, sizeof request);
        request.pcmBus = PcmBus(program);
        request.slot = static_cast<uint8_t>(run.reservedTimeslot);
        int result = TelecomIoctl(telecom, TELECOM_IOC_RELEASE_TS, &request);
        if (result < 0)
            CliAddError(program.out, "failed to release timeslots, ioctl returned %d", result);
    }
    QxStatusType status =
        QxSetOption(program.line, nullptr, QX_OPTION_ID_TIMESLOT, &run.savedTimeslotOption);
    if (status != QX_STATUS_SUCCESS)
        CliAddError(program.out, "QxSetOption(old TIMESLOT) returned %d", static_cast<int>(status));
}

void TestStarting(const LineTestProgram &program) {
    gAbortStarted = 0;
    gPendingSignal = 0;
    program.run->holding = 0;
    program.run->testRunning = true;
}

int AbortRunningTest(const LineTestProgram &program) {
    RunState &run = *program.run;
    TestEventArg *held = ClaimHeldEvent(run);
    if (!run.testRunning || gAbortStarted) {
        if (program.abortsInEveryCase) program.abortTest();
        ReleaseTimeslots(program);
        AddTestAborted(program);
        return QXTL_STATUS_ABORTED;
    }
    gAbortStarted = 1;
    // Called in a signal's handler, the abort is under way already.
    const sig_atomic_t outer = gAbortUnderWay;
    gAbortUnderWay = 1;
    int status = static_cast<int>(program.abortTest());
    while (status == QXTL_STATUS_RUNNING) {
        QxEvent event;
        uint8_t results[QX_MAX_RESULT_BYTES];
        TestEventArg pair;
        TestEventArg *next = held;
        held = nullptr;
        if (!next) {
            if (!WaitEvent(program, kAbortEventWaitUs, &event)) {
                CliAddError(program.out, "timed out waiting for event during abort");
                status = -1;
                break;
            }
            pair = TakeResults(&event, results);
            next = &pair;
        }
        status = static_cast<int>(program.handleEvent(next));
    }
    run.testRunning = false;
    ReleaseTimeslots(program);
    if (program.abortNeverSucceeds &&
        (status == QXTL_STATUS_DONE || status == QXTL_STATUS_RESULTS_AVAILABLE))
        status = QXTL_STATUS_ABORTED;
    // From here a signal ends the program at once (no test runs); one that
    // came during the abort ends it now.
    gAbortUnderWay = outer;
    if (!outer && gPendingSignal) EndAfterSignal(program, gPendingSignal, status);
    if (status != -1) AddTestAborted(program);
    return status;
}

void OnSignal(int signal) {
    gAbortUnderWay = 1;
    const LineTestProgram &program = *gProgram;
    CliXReset(program.out);
    if (!program.run->testRunning || gAbortStarted) {
        // Timeslots taken for a test that has not started yet go back too.
        ReleaseTimeslots(program);
        exit(signal);
    }
    PrintAborting(signal);
    CliXOpenTag(program.out, program.topTag, nullptr);
    program.printStatus(AbortRunningTest(program));
    CliXCloseTag(program.out, program.topTag);
    CliXPrint(program.out, stdout);
    exit(signal);
}

void InstallSignalHandlers(const LineTestProgram &program) {
    gProgram = &program;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnSignalEntry;
    // While the handler runs (the abort a signal started), every other
    // signal waits for it, except those that cannot: they reach the handler
    // again, which lets them take their default action.
    sigfillset(&action.sa_mask);
    for (int sig = 1; sig <= 30; ++sig)
        if (CannotBePutOff(sig)) sigdelset(&action.sa_mask, sig);
    action.sa_flags = SA_NODEFER;
    for (int sig = 1; sig <= 30; ++sig) {
        if (sig >= 17 && sig <= 23) continue;  // job control and children keep theirs
        if (sig == SIGKILL) continue;
        sigaction(sig, &action, nullptr);
    }
}

}  // namespace linerun
