/*
 * Parses the options, then hands them to SetpickRun, or to SetpickUsage on failure.
 */
#include "setpick.h"

int main(int argc, char *argv[]) {
    CliOptRec recs[kSetpickOptionRecords];
    if (CliLibParseOpts(argc, argv, kSetpickOptions, recs, kSetpickOptionRecords) != 0) {
        return SetpickUsage();
    }
    return SetpickRun(recs, argc, argv, stdin, stdout);
}
