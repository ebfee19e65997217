// The event watcher's start-up and commands, apart from main so that the
// unit tests can run them against the device API's scripted stand-in.
#pragma once

// Runs one command line as the program does; returns its exit status.
int EvwatchMain(int argc, char *argv[]);
