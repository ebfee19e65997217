// Control of the device-API stand-in (library devctl), for tests.
//
// The stand-in runs in one of two modes:
//   Autonomous  the simulated board answers every request on its own; this is
//               what a program gets that never touches this header.
//               Environment (read by the stand-in only): DEVCTL_SIM_SCENARIO
//               names a scenario file that sets up the board, its lines and
//               faults; DEVCTL_SIM_STATE names the file in which the board's
//               settings persist between program runs (none when unset). A
//               file that is not right is refused with one message on
//               standard error, and then no device can be reached.
//   Scripted    selected by Reset(Mode::Scripted): the same board, but its
//               registers and mailbox messages start at zero, every test step
//               succeeds with zero data unless a test queues its answer, and
//               nothing is read from or written to files.
// In both modes answers queued here take precedence over the board's own,
// every call is logged with its arguments (once Reset has been called: a
// program's own board keeps no log, so its memory stays bounded however
// long it runs), events wait on a virtual clock
// (a wait with a time-out advances it; nothing sleeps unless a test asks for
// real-time delivery), and the rule that an event's results are fetched or
// cleared before the next wait is checked.
#ifndef PLATFORM_DEVCTL_DEVCTL_STUB_H
#define PLATFORM_DEVCTL_DEVCTL_STUB_H

#include <devctl/devctl.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace devstub {

enum class Mode { Scripted, Autonomous };

// One line of the board: the extension and where it sits.
struct LineConfig {
    uint16_t extension;
    uint32_t termType;
    uint8_t channelId;
    uint32_t deviceId;
    uint16_t deviceType;
};

// Fresh stand-in: the default board, no queued answers, empty log, clock 0.
void Reset(Mode mode = Mode::Scripted);
Mode CurrentMode();
// Replaces the board (before any line is opened).
void SetBoard(const std::vector<LineConfig> &lines);
const std::vector<LineConfig> &Board();

// Caller-owned records of one opened line, for tests.
struct OpenedLine {
    QxDeviceContext dev{};
    QxDeviceObject devObj{};
    QxLineContext line{};
    QxLineObject lineObj{};
    QxDeviceContext *devs[1] = {&dev};
};
// Opens the line of an extension through the KWrap calls; false on failure.
bool Open(uint16_t extension, OpenedLine &out);

// What a line's device keeps: every setting a test may change. Two
// snapshots compare equal when the line was left as it was found.
struct LineSettings {
    uint32_t lineState = QX_LINE_STANDBY;
    uint32_t relayState = QX_RELAY_NORMAL;
    uint32_t batteryMode = QX_BATT_MODE_DIS;
    std::vector<uint8_t> batteries;                    // the last record given with mode EN
    // The battery switch the test step QX_TEST_ID_SET_BATTERIES sets: the
    // boost battery switched in (QX_BATT_MODE_EN) and the battery selected.
    // Kept (and in the state file) like every setting, but left out of the
    // comparison and Describe: several tests leave it changed as they are
    // described (the susceptance test's boost battery, say), and the restore
    // machine has no step for it; a test that checks it reads it.
    uint32_t switchMode = QX_BATT_MODE_DIS;
    uint32_t switchBattery = QX_BS_HIGH;
    std::vector<uint8_t> toneProfile, cadenceProfile;  // empty: no tone
    std::vector<uint8_t> acProfile, dcProfile, ringProfile, meterProfile;
    std::map<uint32_t, std::vector<uint8_t>> options;    // option ID -> value
    std::map<uint8_t, std::vector<uint16_t>> pages;      // register code -> words
    std::map<uint8_t, std::vector<uint16_t>> mailboxes;  // read message code -> data words
    bool calFlag = false;
    bool testPrepared = false;
    uint32_t senseGain = QXBRIX_SENSE_GAIN_0dB_GAIN;

    bool operator==(const LineSettings &o) const;
    bool operator!=(const LineSettings &o) const { return !(*this == o); }
};
LineSettings Settings(uint16_t extension);
void SetSettings(uint16_t extension, const LineSettings &settings);
// Differences in words, for test messages ("" when equal).
std::string Describe(const LineSettings &a, const LineSettings &b);

// The samples the line's test buffer holds, as a raw capture leaves them;
// QxReadTestBuf reads them (zeros beyond them).
void SetTestBuffer(uint16_t extension, const std::vector<int16_t> &samples);

// ---- call log ---------------------------------------------------------
struct Call {
    std::string fn;              // e.g. "QxSetRelayState"
    uint16_t extension;          // the line's extension (0: no line)
    std::vector<uint32_t> args;  // the scalar arguments, in order
    std::vector<uint8_t> data;   // bytes of the record or words passed
    QxStatusType status;         // what the call returned
};
const std::vector<Call> &Calls();
std::vector<Call> CallsOf(const std::string &fn);
void ClearCalls();

// ---- answers ------------------------------------------------------------
// How one request is answered. Unset fields take the board's values.
struct Reply {
    uint32_t testStatus = QX_TEST_STATUS_SUCCESS;  // test steps
    std::optional<std::vector<uint8_t>> data;      // step data after the u32 step and
                                                   // status words; option value;
                                                   // loop-condition words
    std::optional<std::vector<uint16_t>> words;    // low-level read: the words read
    std::optional<std::vector<int16_t>> samples;   // test step: the samples it leaves in
                                                   // the test buffer (QxReadTestBuf)
    std::optional<uint16_t> eventData;             // e.g. a QX_GEN_TIMER_STATUS_ value
    std::optional<uint16_t> handle;                // answer with another handle
    uint16_t fromExtension = 0;                    // answer as if from this line
    bool withoutResults = false;                   // the event comes without its results
    bool never = false;                            // no answer comes at all
    std::optional<uint32_t> delayMs;               // time until the answer
    uint16_t faultBefore = 0;                      // a QX_EVCAT_FAULT event of this ID
                                                   // comes just before the answer
    uint16_t faultData = 1;                        // ... with this event data
    unsigned nth = 1;                              // answers the nth matching request
};

// The next request of the kind (and code, where given) gets this answer.
void QueueTestAnswer(uint32_t step, const Reply &reply);
void QueueOptionAnswer(uint32_t optionId, const Reply &reply);
void QueueLoopCondAnswer(const Reply &reply);
// code: the register code (page commands) or the message code (mailbox).
void QueueLowLevelAnswer(uint8_t code, const Reply &reply);
void QueueTimerAnswer(const Reply &reply);
// Answers queued and not used yet.
unsigned PendingAnswers();

// An event that no request asked for (hook, fault, digit, another line...).
void QueueEvent(uint16_t extension, uint32_t category, uint16_t eventId, uint16_t eventData = 0,
                const std::vector<uint8_t> &results = {}, uint32_t delayMs = 0);

// The nth next call of fn (1: the very next) returns status and has no effect.
void FailCall(const std::string &fn, QxStatusType status, unsigned nth = 1);

// The nth next call of fn first runs action, then goes on as usual: for a
// test that needs something to happen while that call is under way (a
// signal, say). The action may call the device API itself. fn "usleep"
// names the caller's pause: its action runs once the pause's time passed.
void OnCall(const std::string &fn, std::function<void()> action, unsigned nth = 1);

// ---- scenario ------------------------------------------------------------
// Applies scenario text, in the format of the file that DEVCTL_SIM_SCENARIO
// names (see scenario.md), as a whole: false with "line N: what is wrong"
// for the first line it cannot take, and then nothing of it is applied.
bool ApplyScenario(const std::string &text, std::string *error = nullptr);

// ---- checks ---------------------------------------------------------------
// Breaches of the device API's rules by the caller, in words.
const std::vector<std::string> &Violations();
// Events the line's event mask kept back.
unsigned MaskedEvents();
// Events queued and not delivered yet.
unsigned QueuedEvents();

// ---- virtual clock ------------------------------------------------------
uint64_t NowUs();
void AdvanceUs(uint64_t us);
// Real-time delivery, for a caller that times the events with the system's
// own clock: a wait that delivers an event also takes, in real time, the
// time the virtual clock advances for it. A wait that finds no event still
// returns at once. Off after Reset.
void SetRealTimeDelivery(bool on);

}  // namespace devstub

#endif
