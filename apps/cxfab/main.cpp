/*
 * Hands the command line to cxfab::CxfabMain and returns its result.
 */
#include "cxfab.h"

int main(int argc, char *argv[]) { return cxfab::CxfabMain(argc, argv); }
