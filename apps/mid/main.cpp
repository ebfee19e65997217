/*
 * Passes the command line to MidMain, whose result becomes the exit status.
 */
#include "mid.h"

int main(int argc, char *argv[]) { return MidMain(argc, argv); }
