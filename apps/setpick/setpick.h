// setpick's start-up after the option parse, apart from main so that the
// fuzz target can run it once per input as a fresh process would.
#pragma once

#include <stdio.h>

#include "cmdkit.h"

constexpr const char *kSetpickOptions = "hs:n:o:v:t:f:x";
constexpr unsigned kSetpickOptionRecords = 7;

// The criteria, the output form and the output buffer as a fresh process
// has them.
void SetpickReset();

// The short usage on standard error after a failed option parse; -1.
int SetpickUsage();

// Runs the command line whose options CliLibParseOpts put into recs: the
// listing read from in, the output written to out. Returns the exit status
// (0, or -1 after a message on standard error).
int SetpickRun(const CliOptRec recs[], int argc, char *argv[], FILE *in, FILE *out);
