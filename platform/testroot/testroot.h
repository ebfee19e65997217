// Test-side access to the private-root launcher: runs a program of the build
// unchanged, with its fixed paths (/var, /qorm, /tmp) inside a temporary tree
// that the test owns, and returns its standard output, standard error and
// exit status.
#pragma once

#include <string>
#include <vector>

namespace testroot {

struct Result {
    std::string out;
    std::string err;
    int status = -1;  // the exit status, or 128 + n when signal n killed it
};

struct RunOptions {
    std::string argv0;      // argv[0] handed to the program; empty: its path
    std::string cwd = "/";  // working directory inside the root
    std::string input;      // written to its standard input, then closed
    bool target = true;     // a program of the build: run it through the emulator
    // "NAME=value" words set in the program's environment (on top of the
    // test's own, which it inherits), e.g. for a stand-in's own variables.
    std::vector<std::string> env;
};

class Running;

class Root {
  public:
    Root();
    ~Root();
    Root(const Root &) = delete;
    Root &operator=(const Root &) = delete;

    // Host path of a path inside the root ("/var/brixcli" -> <dir>/var/brixcli).
    std::string HostPath(const std::string &inside) const;
    // Copies src (a file, or a directory's contents) to dest inside the root
    // before every later run.
    void Install(const std::string &src, const std::string &dest);
    // Installs a program of the build at dest, so that a program in the root
    // starts it by that path: the program itself, or, where the build's
    // programs run through an emulator, a script that runs it through it.
    void InstallProgram(const std::string &program, const std::string &dest);

    void WriteFile(const std::string &inside, const std::string &bytes) const;
    std::string ReadFile(const std::string &inside) const;  // "" when missing
    bool Exists(const std::string &inside) const;

    Result Run(const std::string &program, const std::vector<std::string> &args,
               const RunOptions &options = {}) const;
    // Starts the program with a pipe on its standard input and output, for
    // tests that act while it runs.
    Running Start(const std::string &program, const std::vector<std::string> &args,
                  const RunOptions &options = {}) const;

  private:
    std::vector<std::string> Command(const std::string &program,
                                     const std::vector<std::string> &args,
                                     const RunOptions &options) const;
    std::string dir_;
    std::vector<std::string> installs_;
};

// The launcher program itself.
std::string Launcher();

// Runs a program of this machine (by path) as it is, outside any root; only
// the input and env options apply. StartHost starts it, for tests that act
// while it runs.
Result RunHost(const std::string &program, const std::vector<std::string> &args,
               const RunOptions &options = {});
Running StartHost(const std::string &program, const std::vector<std::string> &args,
                  const RunOptions &options = {});

class Running {
  public:
    Running(int pid, int in, int out, int err);
    Running(Running &&other) noexcept;
    ~Running();
    // Reads standard output until it holds text (true) or the time limit
    // passes (false).
    bool WaitForOutput(const std::string &text, int timeoutMs);
    // Reads its output until it has closed both output streams, as it does
    // when it ends (true), or the time limit passes (false).
    bool WaitForEnd(int timeoutMs);
    void Signal(int signal) const;  // to the program (the launcher passes on)
    // To the started process alone, not its group: a script that is to pass
    // the signal on to its children itself.
    void SignalFirst(int signal) const;
    // The resident memory of the launcher and the program together (their
    // process group), in KiB.
    long ResidentKiB() const;
    Result Finish();                // closes its input, collects everything

  private:
    void Pump(int timeoutMs);
    int pid_;
    int in_, out_, err_;
    Result result_;
};

}  // namespace testroot
