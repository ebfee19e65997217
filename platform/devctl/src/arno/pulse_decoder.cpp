// The Arno card's pulse decoder: a digit dialled by opening and closing
// the loop (a test's relays switching the test load, say) is as many
// breaks of 10 ms to 200 ms, each followed by a make; once the loop has
// stayed closed 150 ms the digit is reported with QX_LINE_EVID_PULSE_DIG.
// A longer break is the subscriber hanging up: the count starts again. The
// pulse decoding option set off reports nothing.
#include <algorithm>

#include "../line_circuit.h"
#include "arno_card.h"

namespace devsim {

namespace {

constexpr uint64_t kMs = 1000;
constexpr uint64_t kLeastBreakUs = 10 * kMs;
constexpr uint64_t kLongestBreakUs = 200 * kMs;
constexpr uint64_t kInterDigitUs = 150 * kMs;

bool DecodingOff(const Line &line) {
    auto it = line.settings.options.find(QX_OPTION_ID_PULSE_MODE);
    return it != line.settings.options.end() && !it->second.empty() &&
           it->second[0] == QX_OPTION_PULSE_DECODE_OFF;
}

// The digit reported for the count so far, which the next pulse replaces.
void WithdrawDigit(unsigned index) {
    auto &q = S().devices[S().lines[index].device].queue;
    q.erase(std::remove_if(q.begin(), q.end(),
                           [&](const Pending &p) {
                               return p.line == index && p.ev.eventCategory == QX_EVCAT_SIGNALING &&
                                      p.ev.eventId == QX_LINE_EVID_PULSE_DIG && p.dueUs > S().nowUs;
                           }),
            q.end());
}

}  // namespace

void ArnoLoopChanged(Line &line, bool closed) {
    auto &d = line.pulses;
    const uint64_t now = S().nowUs;
    if (!closed) {
        // A break after the pause between digits starts the next digit.
        if (now - d.makeUs >= kInterDigitUs) d.pulses = 0;
        d.open = true;
        d.breakUs = now;
        return;
    }
    if (!d.open) return;
    d.open = false;
    const uint64_t brk = now - d.breakUs;
    const unsigned index = unsigned(&line - S().lines.data());
    if (brk < kLeastBreakUs || brk > kLongestBreakUs || DecodingOff(line)) {
        d.pulses = 0;
        return;
    }
    WithdrawDigit(index);
    ++d.pulses;
    d.makeUs = now;
    // Ten breaks are the digit 0, reported as 10.
    Post(index, QX_EVCAT_SIGNALING, QX_LINE_EVID_PULSE_DIG, uint16_t(d.pulses), 0, {},
         kInterDigitUs);
}

}  // namespace devsim
