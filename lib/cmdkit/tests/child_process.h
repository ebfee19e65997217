// Runs a piece of a test in a forked child process.
//
// cmdkit's option scan position belongs to the process and is never reset,
// so every case that parses options runs in a child of its own, which starts
// with the position the parent left untouched. The child reports what it saw
// as text; the parent compares that text.
#ifndef CMDKIT_TESTS_CHILD_PROCESS_H
#define CMDKIT_TESTS_CHILD_PROCESS_H

#include <cstdio>
#include <functional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

inline std::string RunInChild(const std::function<std::string()> &body) {
    int fds[2];
    if (pipe(fds) != 0) {
        return "pipe failed";
    }
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        return "fork failed";
    }
    if (pid == 0) {
        close(fds[0]);
        const std::string report = body();
        size_t done = 0;
        while (done < report.size()) {
            const ssize_t n = write(fds[1], report.data() + done, report.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        fflush(stdout);
        _exit(0);
    }
    close(fds[1]);
    std::string report;
    char chunk[512];
    ssize_t n;
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0) {
        report.append(chunk, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        report += " [child did not end normally]";
    }
    return report;
}

#endif
