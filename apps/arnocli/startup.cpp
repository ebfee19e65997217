// Start-up and dispatch: the program name (a link named after a command
// runs it), the options, the top output tag and the one write of the
// buffered output.
#include <stdio.h>

#include "arnocli.h"

namespace arnocli {

ArnoCliSettings gSettings;
CliXHandle gOut;

namespace {

const char kProgram[] = "arnocli";
constexpr unsigned kOptionRecords = 10;

// Reads a numeric option into a setting; false after a bad value (the
// parser printed its message).
template <typename T>
bool NumericOption(const CliOptRec *recs, char letter, const char *item, uint32_t max, T *dest) {
    const char *value = nullptr;
    if (CliLibGetOptIdx(recs, kOptionRecords, letter, &value) < 0) return true;
    uint32_t parsed = 0;
    if (!CliGetValueU(item, value, &parsed, 0, max)) return false;
    *dest = static_cast<T>(parsed);
    return true;
}

// Reads an option that names an existing file; false when it does not.
bool PathOption(const CliOptRec *recs, char letter, const char **dest) {
    const char *value = nullptr;
    if (CliLibGetOptIdx(recs, kOptionRecords, letter, &value) < 0) return true;
    if (CliGetFilePath(value ? value : "") != 0) return false;
    *dest = value;
    return true;
}

// The options after -h and -x, in the order they are read; the first bad
// value ends start-up.
bool ReadOptions(const CliOptRec recs[]) {
    if (!NumericOption(recs, 't', "option -t (timeout (ms)) value", 32768, &gSettings.timeoutMs))
        return false;
    if (!NumericOption(recs, 'p', "option -p (paramHandle) value", 65535, &gSettings.paramHandle))
        return false;
    if (!PathOption(recs, 'f', &gSettings.profilePath)) return false;
    if (!PathOption(recs, 'c', &gSettings.calPath)) return false;
    if (gSettings.calPath) gSettings.calSource = CalSourceKind::kPath;
    // -C is read after -c, so it wins when both are given.
    const char *value = nullptr;
    if (CliLibGetOptIdx(recs, kOptionRecords, 'C', &value) >= 0)
        gSettings.calSource = CalSourceKind::kDefaultFile;
    return true;
}

}  // namespace

int ArnoMain(int argc, char *argv[]) {
    CliOptRec recs[kOptionRecords];
    int status = 0;
    const CliCmdRow *row = CliStartCommand(kProgram, ArnoCommandTable, &argc, &argv, &gOut, recs,
                                           kOptionRecords, ReadOptions, &status);
    if (!row) return status;

    InstallSignalHandlers();
    CliXOpenTag(&gOut, "ARNOCLI", "%s %s", argv[0], argc > 1 && argv[1] ? argv[1] : "");
    const int result = CliExecCmd(kProgram, ArnoCommandTable, argc, argv);
    CliXCloseTag(&gOut, "ARNOCLI");
    fflush(stdout);
    if (result >= 0) CliXPrint(&gOut, stdout);
    return result;
}

}  // namespace arnocli
