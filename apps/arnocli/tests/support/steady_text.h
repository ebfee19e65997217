// What the program tests compare: a run's output with its elapsed time,
// which the machine's clock gives, made steady.
#pragma once

#include <regex>
#include <string>

inline std::string Steady(const std::string &text) {
    static const std::regex kElapsed("elapseTime( = |=)[0-9]+ ms");
    return std::regex_replace(text, kElapsed, "elapseTime$1# ms");
}
