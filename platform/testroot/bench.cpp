// What a run in a private root costs: runs a program many times bare and
// many times through the launcher (one root kept for all runs, as a test
// fixture keeps it) and prints the time per run of each and the
// difference.
//
//   testroot_bench [-n RUNS] [--bind DIR]... [--argv0 NAME] [PROGRAM [ARG]...]
//
// The program defaults to /bin/true; --bind makes a tree under /var, /qorm
// or /tmp (a build) visible in the root, as the launcher's --bind does;
// --argv0 names the program to itself in both runs (brixcli needs its bare
// name).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Wall time of one run of the command (its output dropped), in
// milliseconds; exits on failure. argv0: what the program gets as argv[0]
// (empty: its path).
double RunOnce(const std::vector<std::string> &cmd, const std::string &argv0 = "") {
    std::vector<char *> argv;
    for (const auto &w : cmd) argv.push_back(const_cast<char *>(w.c_str()));
    argv.push_back(nullptr);
    if (!argv0.empty()) argv[0] = const_cast<char *>(argv0.c_str());
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        execv(cmd[0].c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "testroot_bench: %s failed\n", cmd[0].c_str());
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

struct Stats {
    double median, mean;
};

Stats Measure(const std::vector<std::string> &cmd, int runs, const std::string &argv0 = "") {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) t.push_back(RunOnce(cmd, argv0));
    std::sort(t.begin(), t.end());
    double sum = 0;
    for (double x : t) sum += x;
    return {t[t.size() / 2], sum / runs};
}

}  // namespace

int main(int argc, char **argv) {
    int runs = 200;
    std::vector<std::string> binds;
    std::string argv0;
    int i = 1;
    for (; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "-n") == 0) {
            runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--bind") == 0) {
            binds.push_back(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--argv0") == 0) {
            argv0 = argv[i + 1];
        } else {
            break;
        }
    }
    std::vector<std::string> program(argv + i, argv + argc);
    if (program.empty()) program = {"/bin/true"};

    char dir[] = "/tmp/testroot-bench.XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        std::perror("testroot_bench: mkdtemp");
        return 1;
    }
    std::vector<std::string> launched = {TESTROOT_LAUNCHER, "--root", dir};
    for (const std::string &b : binds) {
        launched.push_back("--bind");
        launched.push_back(b);
    }
    if (!argv0.empty()) {
        launched.push_back("--argv0");
        launched.push_back(argv0);
    }
    launched.push_back("--");
    launched.insert(launched.end(), program.begin(), program.end());

    RunOnce(launched);  // the root's directories exist from here on
    const Stats bare = Measure(program, runs, argv0);
    const Stats root = Measure(launched, runs);
    std::printf("%d runs of %s\n", runs, program[0].c_str());
    std::printf("  bare:            median %7.3f ms, mean %7.3f ms\n", bare.median, bare.mean);
    std::printf("  in a root:       median %7.3f ms, mean %7.3f ms\n", root.median, root.mean);
    std::printf("  launcher's cost: median %7.3f ms, mean %7.3f ms\n", root.median - bare.median,
                root.mean - bare.mean);

    RunOnce({"/bin/rm", "-rf", "--one-file-system", dir});
    return 0;
}
