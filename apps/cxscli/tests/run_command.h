// One command line run as the program runs it after its name.
#pragma once

#include <string>
#include <vector>

#include "cxscli.h"

inline int RunCommandLine(std::vector<std::string> &args) {
    static std::string name = cxscli::kProgram;
    std::vector<char *> argv;
    argv.push_back(name.data());
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return cxscli::CxsMain(static_cast<int>(argv.size()) - 1, argv.data());
}
