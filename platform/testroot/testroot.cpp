/*
 * Runs programs for tests, inside a private directory tree through the launcher or directly on the
 * host, and collects their output and exit status. A Root owns a temporary directory and a list of
 * installs, and turns each run into a launcher command line. Spawn forks that command with pipes
 * on its standard streams and hands the process and pipe ends to a Running. The Running gathers
 * output until both output pipes close, then reaps the process in Finish. The tree lasts until the
 * Root is destroyed, so its files can be inspected between runs.
 */
#include "testroot.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testroot {
namespace {

// Empty pieces are dropped, so "a||b" gives two words and an empty text gives none, which the
// callers take as no emulator.
std::vector<std::string> Split(const std::string &text, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

void RemoveTree(const std::string &dir) {
    // The launcher's bind mounts live only in its own mount namespace, which
    // ends with it, so the tree holds nothing but the test's files here.
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/rm", "rm", "-rf", "--one-file-system", dir.c_str(), (char *)nullptr);
        // Leaves without running the exit handlers or flushing the buffers copied from the test
        // process.
        _exit(127);
    }
    if (pid > 0) waitpid(pid, nullptr, 0);
}

// The test's environment with the given "NAME=value" words set.
std::vector<std::string> Environment(const std::vector<std::string> &set) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string word = *e;
        const std::string name = word.substr(0, word.find('='));
        // The name is compared together with its "=", so setting PATHX=1 does not remove PATH.
        bool replaced = false;
        for (const auto &s : set)
            replaced = replaced || s.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced) env.push_back(word);
    }
    env.insert(env.end(), set.begin(), set.end());
    return env;
}

}  // namespace

Root::Root() {
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/testroot.XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = buf.data();
}

Root::~Root() { RemoveTree(dir_); }

// Plain concatenation: the inside path must start with "/".
std::string Root::HostPath(const std::string &inside) const { return dir_ + inside; }

// Nothing is copied yet. The launcher copies the source anew at every run, replacing what an
// earlier run left at the destination. It splits at the first "=", so the source path must not
// contain one.
void Root::Install(const std::string &src, const std::string &dest) {
    installs_.push_back(src + "=" + dest);
}

// With an emulator the destination gets a shell script that starts the program through it, so
// other programs in the root can run it by path. The program itself stays at its host path, which
// must be visible inside the root.
void Root::InstallProgram(const std::string &program, const std::string &dest) {
    const std::vector<std::string> emulator = Split(TESTROOT_EMULATOR, '|');
    if (emulator.empty()) {
        Install(program, dest);
        return;
    }
    const std::string name = dest.substr(dest.rfind('/') + 1);
    std::string script = "#!/bin/sh\nexec";
    for (const std::string &word : emulator) script += " '" + word + "'";
    script += " -0 '" + name + "' '" + program + "' \"$@\"\n";
    // The number keeps programs of the same name apart: with two installs recorded, "x" is staged
    // as /.programs/2-x.
    const std::string staged = "/.programs/" + std::to_string(installs_.size()) + "-" + name;
    WriteFile(staged, script);
    // The new file is not executable, and the launcher's copy takes over the source's mode.
    chmod(HostPath(staged).c_str(), 0755);
    Install(HostPath(staged), dest);
}

void Root::WriteFile(const std::string &inside, const std::string &bytes) const {
    std::string path = HostPath(inside);
    // Starts behind the root directory, which exists, and makes one parent per slash: /var/a/b
    // creates var and var/a. A directory already there just makes mkdir fail, which is ignored.
    for (size_t pos = dir_.size() + 1; (pos = path.find('/', pos)) != std::string::npos; ++pos)
        mkdir(path.substr(0, pos).c_str(), 0755);
    // The temporary stream is closed at the end of the statement, so the bytes are written out
    // before a program starts.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A missing file gives an empty string, just like an empty one; Exists tells them apart.
std::string Root::ReadFile(const std::string &inside) const {
    std::ifstream in(HostPath(inside), std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool Root::Exists(const std::string &inside) const {
    struct stat st;
    // lstat does not follow links, so a link counts even when its target exists only inside the
    // root.
    return lstat(HostPath(inside).c_str(), &st) == 0;
}

std::vector<std::string> Root::Command(const std::string &program,
                                       const std::vector<std::string> &args,
                                       const RunOptions &options) const {
    std::vector<std::string> cmd{TESTROOT_LAUNCHER, "--root", dir_, "--cwd", options.cwd};
    for (const auto &spec : installs_) {
        cmd.push_back("--install");
        cmd.push_back(spec);
    }
    // The root has private /var, /qorm and /tmp: a build or source tree in
    // one of them must stay visible for the program and its libraries.
    for (const std::string tree : {TESTROOT_BUILD_DIR, TESTROOT_SOURCE_DIR}) {
        for (const char *hidden : {"/tmp/", "/var/", "/qorm/"}) {
            // True only for a match at position 0, a prefix test, so /home/tmp/x is not bound.
            if (tree.rfind(hidden, 0) == 0) {
                cmd.push_back("--bind");
                cmd.push_back(tree);
            }
        }
    }
    if (!options.argv0.empty()) {
        cmd.push_back("--argv0");
        cmd.push_back(options.argv0);
    }
    std::vector<std::string> emulator = Split(TESTROOT_EMULATOR, '|');
    if (options.target && !emulator.empty()) {
        cmd.push_back("--emulator");
        cmd.insert(cmd.end(), emulator.begin(), emulator.end());
        // Ends the emulator's words for the launcher. No shell is involved, so it needs no
        // quoting.
        cmd.push_back(";");
    }
    cmd.push_back("--");
    cmd.push_back(program);
    cmd.insert(cmd.end(), args.begin(), args.end());
    return cmd;
}

Result Root::Run(const std::string &program, const std::vector<std::string> &args,
                 const RunOptions &options) const {
    Running run = Start(program, args, options);
    return run.Finish();
}

namespace {

// Starts the command (its program by path) with pipes on its standard
// streams, in a process group of its own.
Running Spawn(const std::vector<std::string> &cmd, const RunOptions &options) {
    std::vector<std::string> env = Environment(options.env);
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // With a group of its own, the program and the children that stay in it can be signalled
        // together without hitting the test.
        setpgid(0, 0);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // A copy of in[1] left open in the child would keep it from ever seeing the end of its own
        // input.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        std::vector<char *> argv;
        for (auto &word : cmd) argv.push_back(const_cast<char *>(word.c_str()));
        argv.push_back(nullptr);
        std::vector<char *> envp;
        for (auto &word : env) envp.push_back(const_cast<char *>(word.c_str()));
        envp.push_back(nullptr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The child's ends must be closed here: while the parent held a write end, its reads would
    // never reach end of file and Finish would not return.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Built before the write because its constructor ignores SIGPIPE; a program that has already
    // ended then causes a write error instead of killing the test.
    Running run(pid, in[1], out[0], err[0]);
    if (!options.input.empty()) {
        ssize_t ignored = write(in[1], options.input.data(), options.input.size());
        (void)ignored;
    }
    return run;
}

}  // namespace

Running Root::Start(const std::string &program, const std::vector<std::string> &args,
                    const RunOptions &options) const {
    return Spawn(Command(program, args, options), options);
}

std::string Launcher() { return TESTROOT_LAUNCHER; }

// Only the environment and input of the options take effect here; the others are used when a
// launcher command is built.
Running StartHost(const std::string &program, const std::vector<std::string> &args,
                  const RunOptions &options) {
    std::vector<std::string> cmd{program};
    cmd.insert(cmd.end(), args.begin(), args.end());
    return Spawn(cmd, options);
}

Result RunHost(const std::string &program, const std::vector<std::string> &args,
               const RunOptions &options) {
    Running run = StartHost(program, args, options);
    return run.Finish();
}

Running::Running(int pid, int in, int out, int err) : pid_(pid), in_(in), out_(out), err_(err) {
    signal(SIGPIPE, SIG_IGN);
}

Running::Running(Running &&other) noexcept
    : pid_(other.pid_),
      in_(other.in_),
      out_(other.out_),
      err_(other.err_),
      result_(std::move(other.result_)) {
    // The emptied object must neither kill the process nor close the pipes that now belong to the
    // new one.
    other.pid_ = -1;
    other.in_ = other.out_ = other.err_ = -1;
}

Running::~Running() {
    // Finish sets pid_ to -1, so only a process not yet reaped is killed. Finish then collects it
    // and closes the pipes.
    if (pid_ > 0) {
        kill(-pid_, SIGKILL);
        Finish();
    }
}

// Does one poll and at most one read per stream, and may return with nothing new, so callers loop
// against their own deadline.
void Running::Pump(int timeoutMs) {
    // poll skips negative descriptors, so a stream already closed needs no special case.
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) <= 0) return;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
        // A hang-up must lead to a read too: its result of 0 is what closes the stream.
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        std::string &sink = i == 0 ? result_.out : result_.err;
        if (n > 0) {
            sink.append(buf, static_cast<size_t>(n));
        } else {
            close(fds[i].fd);
            (i == 0 ? out_ : err_) = -1;
        }
    }
}

bool Running::WaitForOutput(const std::string &text, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Searches everything gathered so far, so text that arrived before the call or was split over
    // two reads is found.
    while (result_.out.find(text) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0 || out_ < 0) return false;
        Pump(static_cast<int>(left));
    }
    return true;
}

// The end means both output pipes are closed. Input stays open and the process is not reaped;
// Finish does both steps.
bool Running::WaitForEnd(int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out_ >= 0 || err_ >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        end - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) return false;
        Pump(static_cast<int>(left));
    }
    return true;
}

// The launcher's own process ignores the usual termination signals and
// passes the program's exit status on, so the whole group gets the signal.
void Running::Signal(int signal) const { kill(-pid_, signal); }

void Running::SignalFirst(int signal) const { kill(pid_, signal); }

long Running::ResidentKiB() const {
    long total = 0;
    DIR *proc = opendir("/proc");
    while (const dirent *e = proc ? readdir(proc) : nullptr) {
        // Names that are not numbers give 0 and are skipped, leaving the process directories.
        const int pid = atoi(e->d_name);
        if (pid <= 0 || getpgid(pid) != pid_) continue;
        std::ifstream status("/proc/" + std::string(e->d_name) + "/status");
        // The value is in kB. Pages shared by several processes of the group are counted once for
        // each.
        for (std::string line; std::getline(status, line);)
            if (line.compare(0, 6, "VmRSS:") == 0) total += atol(line.c_str() + 6);
    }
    if (proc) closedir(proc);
    return total;
}

Result Running::Finish() {
    // Closing the input first lets a program that reads to the end of it finish; the loop below
    // has no time limit.
    if (in_ >= 0) close(in_);
    in_ = -1;
    while (out_ >= 0 || err_ >= 0) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) break;
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? result_.out : result_.err).append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                (i == 0 ? out_ : err_) = -1;
            }
        }
    }
    int status = 0;
    // Death by a signal is reported as a shell does: SIGKILL, 9, gives 137.
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_)
        result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Keeps the destructor from signalling an id that may be reused, and lets a second call return
    // the same result.
    pid_ = -1;
    return result_;
}

}  // namespace testroot
