// A private root with brixcli's installed files, in which the program tests
// run the program unchanged, by its bare name.
#pragma once

#include <string>
#include <vector>

#include "testroot.h"

class BrixcliRoot : public testroot::Root {
  public:
    // The default topology of the board's terminations is installed.
    BrixcliRoot() { Install(BRIXCLI_TOPOLOGY_DIR, "/qorm/qxdemo/topologies/defaults/brixcli"); }

    // Runs brixcli with argv[0] "brixcli" unless the options name another.
    testroot::Result Brixcli(const std::vector<std::string> &args,
                             testroot::RunOptions options = {}) const {
        return Run(BRIXCLI_PROGRAM, args, Named(std::move(options)));
    }
    testroot::Running StartBrixcli(const std::vector<std::string> &args,
                                   testroot::RunOptions options = {}) const {
        return Start(BRIXCLI_PROGRAM, args, Named(std::move(options)));
    }

  private:
    static testroot::RunOptions Named(testroot::RunOptions options) {
        if (options.argv0.empty()) options.argv0 = "brixcli";
        return options;
    }
};
