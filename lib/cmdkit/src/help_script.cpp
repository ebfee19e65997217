/*
 * Composes the help text of one command and hands it, as a single argument, to an external script
 * run in a child process. PrintHelp builds the text and refuses one that would be cut;
 * RunHelpScript forks, executes the script and waits for its end. A pipe between the two processes
 * tells a script that could not be started from one that ran.
 */
#include "cmdkit_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cmdkit {

namespace {

void CloseFd(int fd) {
    while (close(fd) != 0 && errno == EINTR) {}
}

// Room for the help line "name [-letters] usage".
constexpr size_t kHelpLineArea = 256;

}  // namespace

int PrintHelp(const char *scriptPath, const char *progName, const CliCmdRow *row) {
    if (!row || !row->name) {
        return -1;
    }
    char letters[kLetterArea];
    CollectLetters(row->options, letters);
    char helpLine[kHelpLineArea];
    const int lineLen =
        snprintf(helpLine, sizeof helpLine, "%s [-%s] %s", row->name, letters, OrEmpty(row->usage));
    // The script's one argument: the program name, a blank and the help line.
    char argument[kHelpLineArea + 64];
    const int argLen =
        lineLen < 0 ? -1
                    : snprintf(argument, sizeof argument, "%s %s", OrEmpty(progName), helpLine);
    // snprintf returns the length the full text needs, so 256 or more means the help line was cut.
    // A whole line has at most 255 characters; with the blank, a program name of up to 63 still
    // fits the 320 bytes.
    if (lineLen < 0 || static_cast<size_t>(lineLen) >= sizeof helpLine || argLen < 0 ||
        static_cast<size_t>(argLen) >= sizeof argument) {
        fprintf(stderr, "  help text of command '%s' is too long\n", row->name);
        return 0;
    }
    RunHelpScript(scriptPath, argument);
    return 0;
}

bool RunHelpScript(const char *scriptPath, const char *arg) {
    // The child reports a failed exec through a close-on-exec pipe: a
    // successful exec closes it without writing anything.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        fprintf(stderr, "  cannot start the help script %s: %s\n", scriptPath, strerror(errno));
        return false;
    }
    // Text printed so far must leave the buffer before the script writes its own output.
    fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
        const int err = errno;
        CloseFd(report[0]);
        CloseFd(report[1]);
        fprintf(stderr, "  cannot start the help script %s: %s\n", scriptPath, strerror(err));
        return false;
    }
    if (pid == 0) {
        CloseFd(report[0]);
        char *const childArgv[] = {const_cast<char *>(scriptPath), const_cast<char *>(arg),
                                   nullptr};
        execv(scriptPath, childArgv);
        const int err = errno;
        ssize_t ignored = write(report[1], &err, sizeof err);
        (void)ignored;
        _exit(127);
    }
    // The parent must drop its write end before reading; otherwise the read would not meet the end
    // of the pipe after a successful exec and would block.
    CloseFd(report[1]);
    int childErr = 0;
    ssize_t got;
    do {
        got = read(report[0], &childErr, sizeof childErr);
    } while (got < 0 && errno == EINTR);
    CloseFd(report[0]);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (got == static_cast<ssize_t>(sizeof childErr)) {
        fprintf(stderr, "  cannot start the help script %s: %s\n", scriptPath, strerror(childErr));
        return false;
    }
    return true;
}

}  // namespace cmdkit
