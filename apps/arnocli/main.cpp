/*
 * Hands the process arguments to ArnoMain and returns its exit status.
 */
#include "arnocli.h"

int main(int argc, char *argv[]) { return arnocli::ArnoMain(argc, argv); }
