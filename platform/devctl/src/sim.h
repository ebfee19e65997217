// Inner state of the device-API stand-in: the board, each line's device
// settings, the event queues and the virtual clock.
#ifndef PLATFORM_DEVCTL_SRC_SIM_H
#define PLATFORM_DEVCTL_SRC_SIM_H

#include "devctl_stub.h"
#include "dial_tone.h"
#include "linemodel.h"
#include "steps.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace devsim {

// Marks a device context filled by KWrapOpenDevice (word 0), followed by the
// device's index (word 1).
constexpr uint32_t kDevMagic = 0x44657643u;
// Marks a line context filled by KWrapOpenLine: word 1 holds this value plus
// the line's index.
constexpr uint32_t kLineMagic = 0x4C000000u;

// An event waiting on a device's queue.
struct Pending {
    QxEvent ev{};
    std::vector<uint8_t> results;
    uint64_t dueUs = 0;
    uint64_t seq = 0;
    bool timer = false;  // a general timer's completion (cancel removes it)
    unsigned line = 0;
};

struct Line {
    devstub::LineConfig cfg{};
    unsigned device = 0;
    devstub::LineSettings settings;
    LineModel model;
    std::vector<std::pair<uint64_t, bool>> hookChanges;  // (time, off hook), in time order
    std::vector<KeyedDigit> keyed;                       // the subscriber's digits, in time order
    StepMemory memory;                                   // what the device keeps between its steps
    bool opened = false;
    // The line circuit's transient state: the metering level of the last
    // metering pulse (a code of the loop conditions), and the DTMF digit of
    // the tone playing (1 + its code; 0 none).
    int16_t meterCode = 0;
    uint8_t dtmfPlaying = 0;
    // The Arno card's metering signal is on (QxStartMeter).
    bool meterOn = false;
    // The timestamp rollover queued for the line (its time; 0 none queued).
    uint64_t rolloverDueUs = 0;
    // The exchange's dial tone on the line, and the device's detector.
    DialTone dialTone;
    DialToneDetector detector;
    // The Arno card's pulse decoder: the loop's breaks the relays make.
    struct {
        uint64_t breakUs = 0;  // when the loop opened (while open)
        uint64_t makeUs = 0;   // when it closed after the last pulse
        bool open = false;
        unsigned pulses = 0;  // of the digit under way
    } pulses;
};

struct Device {
    uint32_t id = 0;
    uint32_t type = 0;
    uint32_t calRelayState = QX_CAL_RELAY_OPEN;
    std::vector<Pending> queue;
    // The last event handed out with results, until fetched or cleared.
    bool resultsPending = false;
    uint32_t lastToken = 0;
    std::vector<uint8_t> lastResults;
};

// A request that the device answers with an event.
struct Request {
    enum Kind { Test, Option, LoopCond, LowLevel, Timer } kind;
    unsigned line;
    uint16_t handle;
    uint32_t code;                // step, option ID, low-level type or timer control
    const uint8_t *args;          // test step arguments (may be null)
    std::vector<uint16_t> words;  // low-level command words
    uint16_t readLength;
    uint32_t duration;  // timer, milliseconds
};

struct Scripted {
    Request::Kind kind;
    int64_t code;  // step, option ID or low-level code; -1: any
    devstub::Reply reply;
};

struct FailRule {
    std::string fn;
    unsigned remaining;
    QxStatusType status;
};

struct CallHook {
    std::string fn;
    unsigned remaining;
    std::function<void()> action;
};

struct Sim {
    devstub::Mode mode = devstub::Mode::Autonomous;
    std::vector<Line> lines;
    std::vector<Device> devices;
    std::vector<Scripted> script;
    std::vector<FailRule> failRules;
    std::vector<CallHook> callHooks;
    // The call log and the rule violations, for the tests that read them
    // back: kept only for a stand-in a test set up (devstub::Reset). A
    // program's board keeps neither, so that its memory stays bounded
    // however long a test runs.
    bool forTests = false;
    std::vector<devstub::Call> calls;
    // How often each device API function was called (a scenario's "calls"
    // prints it when the program ends).
    std::map<std::string, unsigned long> callCounts;
    std::vector<std::string> violations;
    unsigned masked = 0;
    // The events the event wait has delivered, and what the scenario's
    // "signal" and "delay" directives do at one of them: a signal raised in
    // the program just before the nth is delivered, the nth coming late.
    unsigned long delivered = 0;
    unsigned long signalBeforeNth = 0;  // 0: none
    int signalToRaise = 0;
    // The program's pauses (the C library's usleep) so far, and the one
    // during which the "signal ... pause" directive raises its signal.
    unsigned long pauses = 0;
    unsigned long signalAtPauseNth = 0;  // 0: none
    unsigned long delayedNth = 0;  // 0: none
    uint64_t delayUs = 0;
    uint64_t nowUs = 0;
    uint64_t seq = 0;
    bool realTimeDelivery = false;
    std::string stateFile;  // autonomous mode: where the board's state is kept
    // Why the board's files were refused; while it is set no device can be
    // reached and every device call fails.
    std::string refusal;
};

// The stand-in's state; the first use in a process starts the autonomous
// board (scenario and state files included).
Sim &S();
void Init(devstub::Mode mode, bool forTests = false);
// A rule of the device API broken, for the tests that check them.
void Violation(const char *what);
// A pause of the caller passes on the board's clock: true when the caller
// should also wait as long in real time (a board delivering in real time,
// or no board started in this process).
bool PassTime(uint64_t us);
// At the program's end, one line on standard error: "devctl stand-in:
// calls:" and " NAME COUNT" for each device API function called (a
// program's board only).
void ReportCallsAtExit();

// The board a fresh stand-in has when no scenario says otherwise.
std::vector<devstub::LineConfig> DefaultBoard();
void BuildBoard(const std::vector<devstub::LineConfig> &cfg);
devstub::LineSettings DefaultSettings(const devstub::LineConfig &cfg);
// Autonomous mode: the registers that report the board's feed, from the
// line's model.
void ModelRegisters(Line &line);
// The subscriber's hook: changes scheduled on the virtual clock.
void ScheduleHook(unsigned line, uint64_t atUs, bool offHook);
void ApplyHook(unsigned line);

// Lines and devices from the caller's contexts (nullptr when not opened).
Line *LineOf(const QxLineContext *ctx);
Device *DeviceOf(const QxDeviceContext *ctx);
int LineIndexOf(const QxLineContext *ctx);
int LineByExtension(uint16_t extension);

// The signal the scenario raises before the next event is delivered, or 0;
// a signal is raised once.
int TakeSignalBeforeNextEvent();
// The signal to raise during the pause that begins now (0: none); counts
// the pause.
int TakeSignalAtPause();

// Answers a request: queues its event(s) as the script or the board says.
void Answer(const Request &req);
// Puts an event of a line on its device's queue.
void Post(unsigned line, uint32_t category, uint16_t eventId, uint16_t eventData, uint16_t handle,
          std::vector<uint8_t> results, uint64_t delayUs, bool timer = false);
// Runs the action of a call hook of fn whose turn has come.
void RunCallHooks(const std::string &fn);
// Takes the next due event of the given devices within the time-out.
bool NextEvent(const std::vector<unsigned> &devices, uint32_t timeoutUs, QxEvent *out);

// Size of an option's value as the device stores it (0: not supported).
size_t OptionSize(uint32_t optionId);

// Autonomous mode: the scenario and state files. A file that cannot be
// read whole and right is refused: the loaders set the refusal with one
// message naming the file, the line and what is wrong, and print it.
void LoadScenario(const std::string &path);
void LoadState(const std::string &path);
void SaveState();
// Applies scenario text as a whole: nothing of it when any line is wrong
// (then "LINE: what is wrong" in *error).
bool ApplyScenarioText(const std::string &text, std::string *error);
// Text quoted in a message: bytes that do not print as \xNN, cut short
// when long.
std::string Quote(const std::string &text);
// The whole contents of a regular file; false with the reason in *why.
bool ReadWholeFile(const std::string &path, std::string *text, std::string *why);
// Refuses the board's file: sets the refusal ("WHAT PATH: WHY") and prints
// it on standard error.
void Refuse(const std::string &what, const std::string &path, const std::string &why);

// Line states the device accepts; the device API's function names.
bool ValidLineState(uint32_t lineState);
bool IsApiFunction(const std::string &name);

}  // namespace devsim

#endif
