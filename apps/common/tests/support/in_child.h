// Runs a piece of a test in a child process, for what a test process must
// not do to itself: end by a signal, spin, exit, change its user or limits.
#pragma once

#include <poll.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

struct ChildResult {
    bool hung = false;  // still running at the time limit (then killed)
    int status = -1;    // the exit status, or 128 + n when signal n ended it
    std::string out, err;
    long ms = 0;  // from the fork to the child's end
};

// Runs body in a child with its standard output and error in pipes, at most
// limitMs milliseconds; a body that returns ends the child with 100. The
// child writes no core file.
template <typename Body>
ChildResult InChild(Body body, int limitMs = 10000) {
    fflush(stdout);
    fflush(stderr);
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        const rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        body();
        fflush(stdout);
        fflush(stderr);
        _exit(100);
    }
    close(out[1]);
    close(err[1]);
    ChildResult r;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const long left =
            limitMs - static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - start)
                                            .count());
        if (left <= 0) {
            r.hung = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, static_cast<int>(left)) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            char buf[512];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
            } else {
                fds[i].fd = -1;
            }
        }
    }
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}
