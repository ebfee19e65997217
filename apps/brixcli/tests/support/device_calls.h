// The device API calls of a program run on the simulated board, from the
// line that the board's "calls" directive prints when the program ends, and
// the board's faults that fail each call of a test in turn.
#pragma once

#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace devcalls {

using Counts = std::vector<std::pair<std::string, unsigned long>>;

// Each device API function the run called, with its count (none: the
// program printed no calls line).
inline Counts CallCounts(const std::string &err) {
    const std::string start = "devctl stand-in: calls:";
    Counts counts;
    const size_t at = err.find(start);
    if (at == std::string::npos) return counts;
    const size_t from = at + start.size();
    std::istringstream words(err.substr(from, err.find('\n', from) - from));
    std::string fn;
    unsigned long n = 0;
    while (words >> fn >> n) counts.emplace_back(fn, n);
    return counts;
}

// How often the run called one function (0: never).
inline unsigned long CallCount(const std::string &err, const std::string &function) {
    for (const auto &count : CallCounts(err))
        if (count.first == function) return count.second;
    return 0;
}

// The calls of one function that a test makes: the run's calls from the
// first to the last (counted over the whole run).
struct TestCalls {
    std::string function;
    unsigned long first, last;
};

// The calls of the test itself: not the programs' own around it (finding
// and opening the line, the runner's event waits and its results, and the
// functions a program names as wholly its own), and not QxReadCalFlag,
// which returns the flag, not a status, and cannot fail.
inline std::vector<TestCalls> TestCallCounts(const std::string &err,
                                             const std::set<std::string> &programsOwn = {}) {
    static const std::set<std::string> kNotTheTests = {
        "KWrapGetLineIdInfo", "KWrapGetDevLineSummary", "KWrapOpenDevice", "KWrapOpenLine",
        "KWrapGetEventBlocking", "QxGetResults", "QxClearResults", "QxReadCalFlag"};
    std::vector<TestCalls> calls;
    for (const auto &count : CallCounts(err))
        if (!kNotTheTests.count(count.first) && !programsOwn.count(count.first))
            calls.push_back({count.first, 1, count.second});
    return calls;
}

// Leaves out calls of a function that the program makes itself, before the
// test's (before) and after them (after); a function left with none of the
// test's calls is dropped.
inline void LeaveOutOwnCalls(std::vector<TestCalls> *calls, const std::string &function,
                             unsigned long before, unsigned long after) {
    for (auto it = calls->begin(); it != calls->end(); ++it) {
        if (it->function != function) continue;
        it->first += before;
        if (it->last < it->first + after)
            calls->erase(it);
        else
            it->last -= after;
        return;
    }
}

// The calls each function fails at: the test's 1st, 2nd, 3rd, 5th and 8th
// call of it, as far as the complete run makes them.
constexpr unsigned kFailingCalls[] = {1, 2, 3, 5, 8};

// The scenario lines that fail the test's calls in turn, each on its own
// run: "fail FUNCTION 6 N", the call refused with
// QX_STATUS_OPTION_NOT_SUPPORTED.
inline std::vector<std::string> FailEachCall(const std::vector<TestCalls> &calls) {
    std::vector<std::string> faults;
    for (const TestCalls &call : calls)
        for (const unsigned nth : kFailingCalls) {
            const unsigned long n = call.first + nth - 1;
            if (n <= call.last)
                faults.push_back("fail " + call.function + " 6 " + std::to_string(n) + "\n");
        }
    return faults;
}

}  // namespace devcalls
