/*
 * Hands the process arguments to CxsMain and returns its result as exit status.
 */
#include "cxscli.h"

int main(int argc, char *argv[]) { return cxscli::CxsMain(argc, argv); }
