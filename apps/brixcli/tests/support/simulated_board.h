// The simulated board of a program test: a scenario file and a state file in
// the private root, the options that point the program's runs at them, and
// a line's settings as the next run finds them. A test that reads settings
// links devctl.
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "devctl_stub.h"
#include "testroot.h"

class SimulatedBoard {
  public:
    explicit SimulatedBoard(const testroot::Root &root) : root_(root) {}

    // The board of the next runs: the scenario, and no state kept yet.
    void SetUp(const std::string &scenario) const {
        root_.WriteFile(kScenario, scenario);
        unlink(root_.HostPath(kState).c_str());
    }

    testroot::RunOptions Options(const std::string &input = "") const {
        testroot::RunOptions o;
        o.input = input;
        o.env = {std::string("DEVCTL_SIM_SCENARIO=") + kScenario,
                 std::string("DEVCTL_SIM_STATE=") + kState};
        return o;
    }

    // The settings of a line as the next program run finds them: the
    // scenario's, then what the state file kept.
    devstub::LineSettings Settings(uint16_t extension) const {
        setenv("DEVCTL_SIM_SCENARIO", root_.HostPath(kScenario).c_str(), 1);
        setenv("DEVCTL_SIM_STATE", root_.HostPath(kState).c_str(), 1);
        devstub::Reset(devstub::Mode::Autonomous);
        devstub::LineSettings settings = devstub::Settings(extension);
        unsetenv("DEVCTL_SIM_SCENARIO");
        unsetenv("DEVCTL_SIM_STATE");
        devstub::Reset();
        return settings;
    }

  private:
    static constexpr const char *kScenario = "/var/board.scn";
    static constexpr const char *kState = "/var/board.state";
    const testroot::Root &root_;
};
