// A private root in which the program tests run arnocli unchanged, by its
// bare name, with setpick at its fixed path for the profile names.
#pragma once

#include <string>
#include <vector>

#include "testroot.h"

class ArnocliRoot : public testroot::Root {
  public:
    ArnocliRoot() { InstallProgram(SETPICK_PROGRAM, "/qorm/setpick"); }

    // Runs arnocli with argv[0] "arnocli" unless the options name another.
    testroot::Result Arnocli(const std::vector<std::string> &args,
                             testroot::RunOptions options = {}) const {
        return Run(ARNOCLI_PROGRAM, args, Named(std::move(options)));
    }
    testroot::Running StartArnocli(const std::vector<std::string> &args,
                                   testroot::RunOptions options = {}) const {
        return Start(ARNOCLI_PROGRAM, args, Named(std::move(options)));
    }

  private:
    static testroot::RunOptions Named(testroot::RunOptions options) {
        if (options.argv0.empty()) options.argv0 = "arnocli";
        return options;
    }
};
