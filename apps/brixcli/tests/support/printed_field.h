// Reading one result line out of the program's printed output, for the
// tests that run the program.
#pragma once

#include <regex>
#include <string>

// The printed text of a result line ("  name = text"), or "" when missing.
inline std::string Field(const std::string &out, const std::string &name) {
    const std::regex line("\n *" + name + " = ([^\n]*)\n");
    std::smatch m;
    return std::regex_search(out, m, line) ? m[1].str() : "";
}
