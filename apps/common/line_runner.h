// What the two line-test programs' runners share: the PCM timeslots a test
// needs, the abort of the running test, and the signal handler that aborts
// it. The Brix and Arno test libraries export the same names, and no
// program links both; so these routines never call a test library
// themselves: each program hands them its own in a LineTestProgram.
#pragma once

#include <signal.h>
#include <stdint.h>

#include "cmdkit.h"
#include "devctl/devctl.h"
#include "linetest/linetest.h"

namespace linerun {

// An event the runner has taken from the device, with its results, and not
// handed to the test yet.
struct HeldEvent {
    QxEvent event;
    uint8_t results[QX_MAX_RESULT_BYTES];
    TestEventArg pair;  // the event and its results (or none), for the library
};

// The runner's state of the one test a process runs.
struct RunState {
    bool testRunning = false;          // set just before the test starts, cleared once it ended
    bool timeslotsReserved = false;    // the telecom driver granted timeslots for this test
    int32_t reservedTimeslot = 0;      // the first timeslot granted
    uint32_t savedTimeslotOption = 0;  // the line's timeslot option before the reservation
    // The device delivers each event once: an abort that comes between the
    // taking of an event and its handing over (a signal at the single-step
    // prompt, a time-out found after the wait) must feed that event to the
    // library's restore, which may be waiting for just that one (the
    // completion of the step that put the device in test mode, say).
    HeldEvent held{};
    volatile sig_atomic_t holding = 0;  // held is taken and not handed over
};

// What the two line-test programs do differently, and where their records
// are. One constant record per program.
struct LineTestProgram {
    const char *topTag;  // the top output tag that a signal's abort prints in
    CliXHandle *out;
    RunState *run;
    QxLineContext *line;                 // the test's line, opened before the test
    QxDeviceContext **devices;           // its device: the one the runner waits on
    const QxDeviceObject *deviceObject;  // bit 4 of its first byte selects the PCM bus
    // The program's test library, on the program's test context.
    QxtlStatusType (*abortTest)();
    QxtlStatusType (*handleEvent)(TestEventArg *pair);
    void (*printStatus)(int status);  // the status lines of a run's result
    // The Brix program reports an abort whose restore ended normally as
    // aborted, never as a success; the Arno program returns the status the
    // library gave.
    bool abortNeverSucceeds;
    // The range of the timeslots a test may take.
    uint8_t firstTimeslot, lastTimeslot;
    // The Arno program asks the library to abort first, in every case: also
    // when no test runs (or its abort is over), where the status is then
    // QXTL_STATUS_ABORTED whatever the library answered. The Brix program
    // calls its library only for a running test.
    bool abortsInEveryCase;
};

// Waits for the next event of the program's device, at most timeoutUs
// microseconds (0: no limit).
bool WaitEvent(const LineTestProgram &program, uint32_t timeoutUs, QxEvent *event);

// Fetches the event's result data, when it has any, into the caller's area
// (the device copies up to QX_MAX_RESULT_BYTES); the pair for the library.
TestEventArg TakeResults(QxEvent *event, uint8_t (&area)[QX_MAX_RESULT_BYTES]);

// The event loop's side of the held event. TakeNextEvent waits as WaitEvent
// does and takes the event with its results into the run's held event; null
// when none came. The pass then either drops it (not the test's) or hands
// it over to the test's handler; until then an abort feeds it first.
const QxEvent *TakeNextEvent(const LineTestProgram &program, uint32_t timeoutUs);
void DropHeldEvent(const LineTestProgram &program);
TestEventArg *HandOverHeldEvent(const LineTestProgram &program);

// Reads the line's timeslot option, reserves count timeslots in the
// program's range and sets them as the line's new option. -1 after an
// error, with its error tag added; the caller then releases what was taken.
int ReserveTimeslots(const LineTestProgram &program, unsigned count, uint16_t paramHandle,
                     uint32_t timeoutMs);

// Releases the reserved timeslots, once, and restores the saved option.
void ReleaseTimeslots(const LineTestProgram &program);

// The test is about to start: from here on a signal aborts it.
void TestStarting(const LineTestProgram &program);

// Aborts the running test: the library's restore, fed first with the event
// the runner holds (when the restore waits at all), then with the abort's
// events (1.5 seconds at most for each), then the release and the line
// "Test Aborted". The abort's status, or -1 when an event does not come.
int AbortRunningTest(const LineTestProgram &program);

// OnSignal for the signals 1 to 16 and 24 to 30 (job control and children
// keep their default handling). While an abort runs, from a time-out or for
// a signal, no signal starts another: an interrupt waits for that abort
// (each of its waits is bounded) and then ends the program as its own
// signal would; a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL) or SIGABRT, which
// cannot be put off (the program would only come back to the fault or to
// abort()), takes its default action at once.
void InstallSignalHandlers(const LineTestProgram &program);

// Drops the buffered output; without a running test ends the process with
// the signal's number at once, otherwise aborts the test, prints the
// abort's status in a fresh top tag and then ends the process so. The
// program's own code on its way allocates no memory (fixed buffers only).
[[noreturn]] void OnSignal(int signal);

}  // namespace linerun
