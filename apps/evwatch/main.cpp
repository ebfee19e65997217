/*
 * Hands the command line to EvwatchMain and returns its result.
 */
#include "evwatch.h"

int main(int argc, char *argv[]) { return EvwatchMain(argc, argv); }
