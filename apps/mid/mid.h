// The module-ID program's settings, command table and start-up, apart from
// main so that the fuzz target can run its commands.
#pragma once

#include <stdint.h>

#include "cmdkit.h"
#include "modid/midinfo.h"

// What the options set, before the command runs.
struct MidSettings {
    uint32_t location = MID_LOCATION_CONNECTOR;  // -l
    const char *profileFile = nullptr;           // -f
    bool discoverFirst = false;                  // -d
    bool compact = false;                        // -c
    uint64_t romCode = 0;                        // -r
};

extern MidSettings gSettings;
extern CliXHandle gOut;
extern const CliCmdRow kMidCommands[];

// Runs one command line as the program does; returns its exit status.
int MidMain(int argc, char *argv[]);

// The command word's handler inside the top tag MID, on the settings as
// they stand (argv[0] the command word, the options removed).
int MidRunCommand(int argc, char *argv[]);
