// The state of a freshly started brixcli process over the scripted device
// API, the scripted test library and the telecom stand-in: what every unit
// test of the program starts from. A table test builds one per row.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "brixcli.h"

namespace brixtest_support {

// Extensions of the scripted board: the test line, and another line of the
// same device.
constexpr uint16_t kTestLine = 1;
constexpr uint16_t kOtherLine = 2;
// The test line's timeslot option before a test (transmit 2, receive 3), as
// the word the program saves.
constexpr uint32_t kSavedTimeslots = 0x0302;

class FreshProgram {
  public:
    // Resets the stand-ins and the program's settings, run state, output and
    // records; the test uses a topology file of its own (-T).
    FreshProgram();
    ~FreshProgram();
    FreshProgram(const FreshProgram &) = delete;
    FreshProgram &operator=(const FreshProgram &) = delete;

    // A directory of the test's own, removed afterwards.
    const std::string &Dir() const { return dir_; }
    // Opens the test line into the program's records, as a command does.
    void OpenLine() const;
    // Runs the command row of words[0] as start-up does: inside the top tag.
    int Command(std::vector<std::string> words);
    // The buffered output, emptied.
    static std::string Output();
    // The output with each elapsed time shown as "#".
    static std::string SteadyOutput();

  private:
    std::string dir_, topology_;
    std::vector<std::string> words_;
};

// n events of the test line (or of the other line), each with four bytes of
// results, the first after spacingMs and each next one spacingMs later.
void QueueTestEvents(int n, unsigned spacingMs = 10, uint16_t extension = kTestLine);

// The values QxSetOption(TIMESLOT) wrote, as words, in call order (a call
// that failed wrote nothing).
std::vector<uint32_t> TimeslotOptionsSet();

}  // namespace brixtest_support
