#include "line_runner.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "clicommon.h"
#include "devctl/telecom.h"

namespace linerun {
namespace {

constexpr uint32_t kAbortEventWaitUs = 1500000;

// The program whose signals are handled; set once by InstallSignalHandlers.
const LineTestProgram *gProgram = nullptr;
// Set once the abort of the running test has begun, so that a further signal
// neither aborts nor releases a second time.
volatile sig_atomic_t gAbortStarted = 0;
// A signal that arrived while an abort was under way: the abort finishes
// first (the line is restored), then the program ends as for that signal.
volatile sig_atomic_t gPendingSignal = 0;

uint32_t PcmBus(const LineTestProgram &program) {
    static const uint32_t kBus[2] = {0, 5};
    uint8_t first;
    memcpy(&first, program.deviceObject, 1);
    return kBus[(first >> 4) & 1];
}

void AddTestAborted(const LineTestProgram &program) {
    CliXAddNameValueData(program.out, nullptr, "%s", "Test Aborted");
}

// The end of a run that a signal interrupted while its abort was under way:
// the abort's status in a fresh top tag, then the exit with the signal.
[[noreturn]] void EndAfterSignal(const LineTestProgram &program, int signal, int status) {
    CliXReset(program.out);
    printf("Aborting test (signal %d)...\n", signal);
    fflush(stdout);
    CliXOpenTag(program.out, program.topTag, nullptr);
    AddTestAborted(program);
    program.printStatus(status);
    CliXCloseTag(program.out, program.topTag);
    CliXPrint(program.out, stdout);
    exit(signal);
}

void OnSignalEntry(int signal) {
    if (gProgram->run->testRunning && gAbortStarted) {
        gPendingSignal = signal;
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
        ReleaseTimeslots(program);
        AddTestAborted(program);
        return QXTL_STATUS_ABORTED;
    }
    gAbortStarted = 1;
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
                run.testRunning = false;
                ReleaseTimeslots(program);
                if (gPendingSignal) EndAfterSignal(program, gPendingSignal, -1);
                return -1;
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
    if (gPendingSignal) EndAfterSignal(program, gPendingSignal, status);
    AddTestAborted(program);
    return status;
}

void OnSignal(int signal) {
    const LineTestProgram &program = *gProgram;
    CliXReset(program.out);
    if (!program.run->testRunning || gAbortStarted) {
        // Timeslots taken for a test that has not started yet go back too.
        ReleaseTimeslots(program);
        exit(signal);
    }
    printf("Aborting test (signal %d)...\n", signal);
    fflush(stdout);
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
    // No second signal interrupts the abort that the first one runs.
    sigfillset(&action.sa_mask);
    for (int sig = 1; sig <= 30; ++sig) {
        if (sig >= 17 && sig <= 23) continue;  // job control and children keep theirs
        if (sig == SIGKILL) continue;
        sigaction(sig, &action, nullptr);
    }
}

}  // namespace linerun
