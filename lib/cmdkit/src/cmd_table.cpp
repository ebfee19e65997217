// Command tables, option parsing and the small argument helpers.

#include "cmdkit.h"

#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "cmdkit_internal.h"

using cmdkit::OrEmpty;

namespace {

// The option scan position: one per process, never reset, so a program
// parses its options once.
int g_scanPos = 1;

// The option letter's place in optionLetters, or null. ':' itself is found
// like any other character; the callers decide what it means.
const char *FindLetter(const char *optionLetters, char letter) {
    // The null check is needed because a table row may carry a null letter text, and strchr must
    // not be given null. With such a row no letter is accepted.
    return optionLetters ? strchr(optionLetters, letter) : nullptr;
}

// Needs a non-null result of FindLetter. For the last letter of the text this reads the
// terminating zero, so the test stays in bounds. In "hxp:t:", 'x' is followed by 'p' and is a
// flag, while 'p' is followed by ':' and takes a value.
bool TakesValue(const char *letterPos) { return letterPos[1] == ':'; }

// "-" alone and "-" followed by a digit are words (negative numbers).
bool IsPositional(const char *arg) {
    // The order matters: arg[1] is read only once arg[0] is known to be '-', so an empty text
    // counts as a word without a read past its end. "-5" is a word even when '5' stands in the
    // letter text.
    return arg[0] != '-' || arg[1] == '\0' || cmdkit::IsDigit(arg[1]);
}

bool IsEndOfOptions(const char *arg) { return strcmp(arg, "--") == 0; }

// The table must not be null here; both callers test that first. The search ends at the first null
// name, whereas CliUsage ends at the first null usage, so the closing row needs both.
const CliCmdRow *FindRow(const char *progName, const CliCmdRow table[], int argc, char *argv[]) {
    const char *word = (argc > 0 && argv && argv[0]) ? argv[0] : nullptr;
    if (word) {
        for (const CliCmdRow *row = table; row->name != nullptr; ++row) {
            if (strcmp(row->name, word) == 0) {
                return row;
            }
        }
    }
    fprintf(stderr, "  invalid %s command: '%s'\n", OrEmpty(progName), OrEmpty(word));
    CliUsage(table);
    return nullptr;
}

}  // namespace

namespace cmdkit {

void CollectLetters(const char *options, char (&out)[kLetterArea]) {
    size_t n = 0;
    // One place is held back for the zero byte, so a longer letter text is cut instead of
    // overrunning the area. "hxp:t:c:C" becomes "hxptcC".
    for (const char *p = OrEmpty(options); *p != '\0' && n + 1 < kLetterArea; ++p) {
        if (*p != ':') {
            out[n++] = *p;
        }
    }
    out[n] = '\0';
}

}  // namespace cmdkit

extern "C" {

int CliFormatArgs(const char *progName, int *argc, char ***argv) {
    if (!argc || !argv || !*argv || *argc < 1 || !(*argv)[0]) {
        return 1;
    }
    char *first = (*argv)[0];
    // Only the text after the last slash counts: with progName "tool", "/usr/bin/tool" is
    // shortened to "tool" and then dropped.
    if (char *slash = strrchr(first, '/')) {
        first = slash + 1;
        (*argv)[0] = first;
    }
    const int cmp = strcmp(first, OrEmpty(progName));
    if (cmp == 0) {
        --*argc;
        // Moves the caller's pointer, not the entries, so the caller must go on with the changed
        // argc and argv.
        ++*argv;
    }
    return cmp;
}

int CliUsage(const CliCmdRow table[]) {
    printf("Usage:\n");
    if (table) {
        // The first row decides for the whole table: if its letter text is not null, "[OPTIONS]"
        // is printed on every line, even for rows without options.
        const char *optionsText = table[0].options ? "[OPTIONS] " : "";
        for (const CliCmdRow *row = table; row->usage != nullptr; ++row) {
            printf("%2s%-9s %s%s\n", " ", OrEmpty(row->name), optionsText, row->usage);
        }
    }
    printf("\n");
    return 0;
}

int CliCmdUsage(const CliCmdRow *row) {
    if (!row || !row->name) {
        return -1;
    }
    char letters[cmdkit::kLetterArea];
    cmdkit::CollectLetters(row->options, letters);
    printf("Usage:\n%2s%s [-%s] %s\n\n", " ", row->name, letters, OrEmpty(row->usage));
    return -1;
}

int CliCmdPrintHelp(const char *progName, const CliCmdRow *row) {
    return cmdkit::PrintHelp(CLI_HELP_SCRIPT, progName, row);
}

int CliExecCmd(const char *progName, const CliCmdRow table[], int argc, char *argv[]) {
    if (!table) {
        return -1;
    }
    const CliCmdRow *row = FindRow(progName, table, argc, argv);
    if (!row) {
        return -1;
    }
    // A row without a handler counts as success.
    return row->handler ? row->handler(argc, argv, row) : 0;
}

const CliCmdRow *CliGetCmdInfo(const char *progName, const CliCmdRow table[], int argc,
                               char *argv[]) {
    if (!table) {
        return nullptr;
    }
    return FindRow(progName, table, argc, argv);
}

int CliGetOption(int argc, char *argv[], const char *optionLetters, const char **valueOut) {
    if (g_scanPos >= argc || !argv || !argv[g_scanPos]) {
        ++g_scanPos;
        if (valueOut) {
            *valueOut = nullptr;
        }
        return 0;
    }
    const char *arg = argv[g_scanPos];
    if (IsPositional(arg)) {
        ++g_scanPos;
        if (valueOut) {
            *valueOut = arg;
        }
        return 1;
    }
    if (IsEndOfOptions(arg)) {
        // *valueOut is left unwritten here, unlike in every other result, so a caller can tell
        // "--" from the end of the arguments. Further calls return 0 again.
        return 0;  // the position stays on "--"
    }
    const char letter = arg[1];
    const char *pos = cmdkit::IsOptionChar(letter) ? FindLetter(optionLetters, letter) : nullptr;
    // Advancing before the letter is judged lets a later call continue behind an invalid option.
    ++g_scanPos;
    if (!pos) {
        if (valueOut) {
            *valueOut = arg;
        }
        return -1;
    }
    const char *value = nullptr;
    if (TakesValue(pos)) {
        // With "p:", "-p80" yields "80" and "-p 80" takes the next argument, even one that starts
        // with '-'. Text after a flag letter is ignored: "-hx" yields only 'h'.
        if (arg[2] != '\0') {
            value = arg + 2;
        } else if (g_scanPos < argc) {
            value = argv[g_scanPos++];
        }
    }
    if (valueOut) {
        *valueOut = value;
    }
    // The cast keeps a char with its high bit set from turning negative and being mistaken for -1.
    return static_cast<unsigned char>(letter);
}

int CliLibParseOpts(int argc, char *argv[], const char *optionLetters, CliOptRec recs[],
                    unsigned count) {
    // Returns before any scanning, so the scan position does not move. A count of 0 with a
    // non-null array still scans everything.
    if (!recs) {
        return 0;
    }
    for (unsigned i = 0; i < count; ++i) {
        recs[i] = CliOptRec{0, nullptr, 0};
    }
    unsigned filled = 0;
    for (;;) {
        const char *value = nullptr;
        const int got = CliGetOption(argc, argv, optionLetters, &value);
        if (got == 0) {
            return 0;
        }
        if (got == 1) {
            continue;  // positional words may stand between options
        }
        if (got == -1) {
            fprintf(stderr, "  %s: invalid option: %s\n\n",
                    (argc > 0 && argv) ? OrEmpty(argv[0]) : "", OrEmpty(value));
            // Records filled before the invalid option keep their contents.
            return -1;
        }
        if (got == ':') {
            continue;  // the value marks of the letter text are not letters
        }
        // Scanning goes on when the array is full, so an invalid option behind the surplus ones is
        // still reported.
        if (filled < count) {
            recs[filled++] = CliOptRec{static_cast<char>(got), value, 1};
        }
    }
}

int CliLibGetOptIdx(const CliOptRec recs[], unsigned count, char letter, const char **valueOut) {
    if (valueOut) {
        *valueOut = nullptr;
    }
    if (!recs) {
        return -1;
    }
    for (unsigned i = 0; i < count; ++i) {
        // The first match wins: after "-p1 -p2" the value is "1". A found letter may have a null
        // value, so callers must test the index to learn whether it was given.
        if (recs[i].present == 1 && recs[i].letter == letter) {
            if (valueOut) {
                *valueOut = recs[i].value;
            }
            return static_cast<int>(i);
        }
    }
    return -1;
}

void CliLibRmvOptsFromArgs(int *argc, char *argv[], const char *optionLetters) {
    if (!argc || !argv || *argc < 1) {
        return;
    }
    const int oldArgc = *argc;
    int kept = 1;
    // kept never exceeds i, so no unread slot is overwritten. With "p:", {"val", "-p", "80", "x"}
    // becomes {"val", "x", null, null} and argc 2. Only slots move, so values recorded by an
    // earlier CliLibParseOpts stay valid.
    for (int i = 1; i < oldArgc; ++i) {
        char *arg = argv[i];
        if (!arg || IsPositional(arg)) {
            argv[kept++] = arg;
            continue;
        }
        if (IsEndOfOptions(arg)) {
            continue;
        }
        // Repeats the letter and value tests of CliGetOption; both must agree, or an option's
        // value would be left behind as a word.
        const char *pos =
            cmdkit::IsOptionChar(arg[1]) ? FindLetter(optionLetters, arg[1]) : nullptr;
        if (!pos) {
            argv[kept++] = arg;
            continue;
        }
        if (TakesValue(pos) && arg[2] == '\0') {
            if (i + 1 >= oldArgc) {
                // The value is missing, and the option's own slot is cleared below.
                break;
            }
            ++i;  // the value stood in the next argument
        }
    }
    for (int i = kept; i < oldArgc; ++i) {
        argv[i] = nullptr;
    }
    *argc = kept;
}

void CliRemoveDelim(int *argc, char *argv[], char delimiter) {
    if (!argc || !argv) {
        return;
    }
    const int oldArgc = *argc;
    int kept = 0;
    for (int i = 0; i < oldArgc; ++i) {
        char *arg = argv[i];
        if (!arg) {
            argv[kept++] = arg;
            continue;
        }
        // Must be decided before the text is compacted, since both "," and ",," end up empty but
        // only "," is dropped. The zero test keeps an empty argument from being read past its end
        // when the delimiter is zero.
        const bool delimiterAlone = delimiter != '\0' && arg[0] == delimiter && arg[1] == '\0';
        char *out = arg;
        // The text only shrinks, so out never passes in and the argument's own storage is enough:
        // "1,2," becomes "12".
        for (const char *in = arg; *in != '\0'; ++in) {
            if (*in != delimiter) {
                *out++ = *in;
            }
        }
        *out = '\0';
        if (!delimiterAlone) {
            argv[kept++] = arg;
        }
    }
    for (int i = kept; i < oldArgc; ++i) {
        argv[i] = nullptr;
    }
    *argc = kept;
}

int CliGetFilePath(const char *path) {
    struct stat st;
    // Only existence is tested: a directory passes, and a symbolic link is followed, so one
    // without a target is refused.
    if (path && stat(path, &st) == 0) {
        return 0;
    }
    fprintf(stderr, "  invalid file name: %s\n", OrEmpty(path));
    return -1;
}

}  // extern "C"
