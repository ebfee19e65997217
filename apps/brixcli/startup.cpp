// Start-up and dispatch: the program name and alias mode, the options, the
// top output tag and the one write of the buffered output.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "brixcli.h"

namespace brixcli {

BrixCliSettings gSettings;
CliXHandle gOut;

namespace {

const char kProgram[] = "brixcli";

// Reads a numeric option into a setting; false after a bad value (the
// parser printed its message).
template <typename T>
bool NumericOption(const CliOptRec *recs, char letter, const char *item, uint32_t max, T *dest) {
    const char *value = nullptr;
    if (CliLibGetOptIdx(recs, kStartOptions, letter, &value) < 0) return true;
    uint32_t parsed = 0;
    if (!CliGetValueU(item, value, &parsed, 0, max)) return false;
    *dest = static_cast<T>(parsed);
    return true;
}

// Reads an option that names an existing file; false when it does not.
bool PathOption(const CliOptRec *recs, char letter, const char **dest) {
    const char *value = nullptr;
    if (CliLibGetOptIdx(recs, kStartOptions, letter, &value) < 0) return true;
    if (CliGetFilePath(value ? value : "") != 0) return false;
    *dest = value;
    return true;
}

bool FlagOption(const CliOptRec *recs, char letter) {
    const char *value = nullptr;
    return CliLibGetOptIdx(recs, kStartOptions, letter, &value) >= 0;
}

// Options in the order they are read; the first bad value ends start-up.
bool ReadOptions(const CliCmdRow *row, const CliOptRec *recs) {
    if (!NumericOption(recs, 'b', "option -b <value>", 65535, &gSettings.debugWord)) return false;
    if (FlagOption(recs, 'h')) {
        CliCmdPrintHelp(kProgram, row);
        exit(0);
    }
    if (FlagOption(recs, 'x')) gOut.tagged = 1;
    if (!NumericOption(recs, 't', "option -t (timeout (ms)) value", 32768, &gSettings.timeoutMs))
        return false;
    if (!NumericOption(recs, 'e', "option -e (eventFifo (x*2048 bytes)) value", 32768,
                       &gSettings.eventFifoUnits))
        return false;
    if (!NumericOption(recs, 'p', "option -p (paramHandle) value", 65535, &gSettings.paramHandle))
        return false;
    if (!PathOption(recs, 'f', &gSettings.profilePath)) return false;
    if (!NumericOption(recs, 'i', "option -i (init) value", 255, &gSettings.fillByte)) return false;
    if (FlagOption(recs, 'm')) gSettings.stackProbe = true;
    if (!PathOption(recs, 'c', &gSettings.calPath)) return false;
    if (gSettings.calPath) gSettings.calSource = CalSourceKind::kPath;
    // -C is read after -c, so it wins when both are given.
    if (FlagOption(recs, 'C')) gSettings.calSource = CalSourceKind::kDefaultFile;
    if (FlagOption(recs, 'S')) gSettings.lineFilter = true;
    if (FlagOption(recs, 's')) gSettings.singleStep = true;
    if (!PathOption(recs, 'T', &gSettings.topologyPath)) return false;
    const char *dump = nullptr;
    if (CliLibGetOptIdx(recs, kStartOptions, 'F', &dump) >= 0) gSettings.rawDumpPath = dump;
    return true;
}

}  // namespace

bool TakeStartOptions(const CliCmdRow *row, const CliOptRec recs[], int *argc, char *argv[]) {
    if (!ReadOptions(row, recs)) return false;
    CliLibRmvOptsFromArgs(argc, argv, row->options);
    return true;
}

int ExecCommandLine(int argc, char *argv[]) {
    CliXOpenTag(&gOut, "BRIXCLI", "%s %s", argv[0], argc > 1 && argv[1] ? argv[1] : "");
    const int result = CliExecCmd(kProgram, BrixCommandTable, argc, argv);
    CliXCloseTag(&gOut, "BRIXCLI");
    return result;
}

int BrixMain(int argc, char *argv[]) {
    // Only the exact name takes command words; any other name, a path
    // included, takes a test name.
    static char programName[] = "brixcli";
    bool aliasMode = false;
    if (argc < 1 || strcmp(argv[0], kProgram) != 0) {
        if (argc < 1) return -1;
        argv[0] = programName;
        aliasMode = true;
    }
    CliFormatArgs(kProgram, &argc, &argv);
    if (argc < 1 || strcmp(argv[0], "-h") == 0) return CliUsage(BrixCommandTable);

    if (aliasMode) {
        const char *word = nullptr;
        if (!LutMap(BrixTestIdLut, BrixCommandLut, argv[0], &word, "qxtlTestId")) return -1;
        argv[0] = const_cast<char *>(word);
    }

    CliXReset(&gOut);
    gOut.tagged = 0;
    gOut.oneLine = 0;
    const CliCmdRow *row = CliGetCmdInfo(kProgram, BrixCommandTable, argc, argv);
    if (!row) return -1;

    CliOptRec recs[kStartOptions];
    if (CliLibParseOpts(argc, argv, row->options, recs, kStartOptions) != 0) {
        CliCmdUsage(row);
        return -1;
    }
    if (!TakeStartOptions(row, recs, &argc, argv)) return -1;

    InstallSignalHandlers();
    int result = ExecCommandLine(argc, argv);
    // Direct prints (prompts, notices) go out before the buffer.
    fflush(stdout);
    if (result >= 0) {
        CliXPrint(&gOut, stdout);
    } else {
        // The buffer is dropped; what went wrong still reaches the user.
        fputs(CliErrorLog(), stderr);
    }
    return result;
}

}  // namespace brixcli
