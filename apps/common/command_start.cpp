// The start-up that the command-table programs share.
#include <string.h>

#include "clicommon.h"

const CliCmdRow *CliStartCommand(const char *progName, const CliCmdRow table[], int *argc,
                                 char ***argv, CliXHandle *out, CliOptRec recs[], unsigned count,
                                 bool (*takeOptions)(const CliOptRec recs[]), int *status) {
    CliFormatArgs(progName, argc, argv);
    if (*argc < 1 || strcmp((*argv)[0], "-h") == 0) {
        *status = CliUsage(table);
        return nullptr;
    }
    CliXReset(out);
    out->tagged = 0;
    out->oneLine = 0;
    *status = -1;
    const CliCmdRow *row = CliGetCmdInfo(progName, table, *argc, *argv);
    // This and the later failures return with *status still at the -1 set above; only help turns
    // it into 0.
    if (!row) return nullptr;
    if (CliLibParseOpts(*argc, *argv, row->options, recs, count) != 0) {
        CliCmdUsage(row);
        return nullptr;
    }
    const char *value = nullptr;
    // Looked up before takeOptions runs, so -h still shows help beside a value that takeOptions
    // would refuse.
    if (CliLibGetOptIdx(recs, count, 'h', &value) >= 0) {
        CliCmdPrintHelp(progName, row);
        *status = 0;
        return nullptr;
    }
    if (CliLibGetOptIdx(recs, count, 'x', &value) >= 0) out->tagged = 1;
    if (takeOptions && !takeOptions(recs)) return nullptr;
    // With the options gone, handlers can index words by position: argv[1] is the first argument
    // whether or not options were typed.
    CliLibRmvOptsFromArgs(argc, *argv, row->options);
    return row;
}
