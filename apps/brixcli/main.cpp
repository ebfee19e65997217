/*
 * Hands the process's arguments unchanged to BrixMain, whose result becomes the exit status.
 */
#include "brixcli.h"

int main(int argc, char *argv[]) { return brixcli::BrixMain(argc, argv); }
