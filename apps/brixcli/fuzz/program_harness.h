// What brixcli's fuzz targets share: a process in which the program runs one
// command line after another, each as a freshly started program, without a
// device (the device API's scripted stand-in and a scripted stand-in of the
// test library).
//
// The program keeps its fixed paths (it writes under /var/brixcli), so the
// process first enters mount and user namespaces of its own with an empty
// /var; it refuses to run when it cannot. Words of a command line never name a directory ('/'
// becomes '_'), so the files a command reads or writes by a word lie in the process's private
// working directory, which is emptied before each run.
#ifndef BRIXCLI_FUZZ_PROGRAM_HARNESS_H
#define BRIXCLI_FUZZ_PROGRAM_HARNESS_H

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brixcli.h"
#include "clicommon.h"
#include "devctl_stub.h"
#include "fake_engine.h"
#include "fuzz_support.h"
#include "option_scan.h"
#include "telecom_stub.h"

namespace brixfuzz {

constexpr const char kWorkDir[] = "/var/fuzz";
// The default topology; each run names it as its topology file (-T), as the
// program's unit tests do.
constexpr const char kTopology[] = "/var/fuzz-default.top";

[[noreturn]] inline void Refuse(const char *what) {
    fprintf(stderr, "brixcli fuzz target: %s: %s; not running outside a private /var and /qorm\n",
            what, strerror(errno));
    abort();
}

inline void WriteText(const char *path, const std::string &text) {
    const int fd = open(path, O_WRONLY);
    if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size())) Refuse(path);
    close(fd);
}

inline void CopyFile(const char *from, const char *to) {
    FILE *in = fopen(from, "rb");
    FILE *out = fopen(to, "wb");
    if (in == nullptr || out == nullptr) Refuse(to);
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, in)) > 0;) fwrite(buf, 1, n, out);
    fclose(in);
    if (fclose(out) != 0) Refuse(to);
}

// libFuzzer's command line with its paths made absolute, as it reads them
// only after the start-up has changed the working directory: the corpus
// directories and inputs, and the paths of the flags below; crashes are
// saved in the directory the process started in when no prefix is given.
inline void AbsolutePaths(int *argc, char ***argv) {
    char here[4096];
    if (getcwd(here, sizeof here) == nullptr) Refuse("cannot read the working directory");
    const std::string base = std::string(here) + "/";
    static std::vector<std::string> words;
    static std::vector<char *> slots;
    static const char *const kPathFlags[] = {
        "-artifact_prefix=", "-exact_artifact_path=", "-dict=", "-features_dir=", "-stop_file="};
    bool prefixed = false;
    words.assign(*argv, *argv + *argc);
    for (size_t i = 1; i < words.size(); ++i) {
        std::string &w = words[i];
        size_t at = std::string::npos;
        if (w.empty()) continue;
        if (w[0] != '-') {
            at = 0;
        } else {
            for (const char *flag : kPathFlags) {
                if (w.compare(0, strlen(flag), flag) == 0) at = strlen(flag);
            }
            prefixed = prefixed || w.compare(0, 17, "-artifact_prefix=") == 0;
        }
        if (at != std::string::npos && at < w.size() && w[at] != '/') w.insert(at, base);
    }
    if (!prefixed) words.push_back("-artifact_prefix=" + base);
    slots.clear();
    for (std::string &w : words) slots.push_back(&w[0]);
    slots.push_back(nullptr);
    *argc = int(words.size());
    *argv = slots.data();
}

// Mount and user namespaces with an empty /var (and /qorm, where the
// machine has one), a copy of the default topology, the working directory
// /var/fuzz and no standard input. Called from LLVMFuzzerInitialize, while
// the process has one thread, with libFuzzer's command line.
inline void EnterPrivateRoot(int *argc, char ***argv) {
    // libFuzzer's parent of parallel workers (-jobs, -workers, -fork) runs
    // no input: it stays where it is, and so do the workers' logs it writes.
    for (int i = 1; i < *argc; ++i) {
        for (const char *flag : {"-jobs=", "-workers=", "-fork="}) {
            if (strncmp((*argv)[i], flag, strlen(flag)) == 0 && atoi((*argv)[i] + strlen(flag)) > 0)
                return;
        }
    }
    AbsolutePaths(argc, argv);
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) Refuse("cannot enter new namespaces");
    WriteText("/proc/self/setgroups", "deny");
    WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        Refuse("cannot make the mounts private");
    if (mount("fuzz", "/var", "tmpfs", 0, "size=64m") != 0) Refuse("/var");
    struct stat st;
    if (stat("/qorm", &st) == 0 && mount("fuzz", "/qorm", "tmpfs", 0, "size=8m") != 0)
        Refuse("/qorm");
    CopyFile(BRIXCLI_TOPOLOGY_DIR "/QX_TERM_FXS_GENERIC.top", kTopology);
    if (mkdir(kWorkDir, CLI_DIR_MODE) != 0 || chdir(kWorkDir) != 0) Refuse(kWorkDir);
    if (freopen("/dev/null", "r", stdin) == nullptr) Refuse("/dev/null");
}

// Removes every file of the working directory.
inline void EmptyWorkDir() {
    DIR *d = opendir(".");
    FUZZ_REQUIRE(d != nullptr);
    std::vector<std::string> names;
    while (const dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    closedir(d);
    for (const std::string &n : names) {
        if (unlink(n.c_str()) != 0) rmdir(n.c_str());
    }
}

// The program as a freshly started process has it, the stand-ins reset: a
// scripted board whose test line has a timeslot option, and a test library
// that answers QxtlRunTest with runStatus.
inline void FreshProgram(uint32_t runStatus) {
    devstub::Reset(devstub::Mode::Scripted);
    devstub::LineSettings line = devstub::Settings(1);
    line.options[QX_OPTION_ID_TIMESLOT] = {2, 3};
    devstub::SetSettings(1, line);
    fake::Reset();
    fake::TheEngine().runStatus = runStatus;
    // The library's calibration test names in its results the record it
    // wrote the new coefficients into (the lent one, or its own default);
    // the program reads the record there. The scripted library does the same.
    fake::TheEngine().onRun = [] {
        const fake::Engine &e = fake::TheEngine();
        if (e.testId != QXTL_TID_CALIBRATE) return;
        BrixCalCoeffs *record =
            e.calibration != nullptr
                ? const_cast<BrixCalCoeffs *>(static_cast<const BrixCalCoeffs *>(e.calibration))
                : &brixcli::gHeap.defaultCalCoeffs;
        QxtlCalibrationResultsType r;
        memcpy(&r, brixcli::gResults.area.bytes, sizeof r);
        r.pCalCoeffs = record;
        memcpy(brixcli::gResults.area.bytes, &r, sizeof r);
    };
    telestub::Reset();
    EmptyWorkDir();
    brixcli::gSettings = brixcli::BrixCliSettings();
    brixcli::gSettings.topologyPath = kTopology;
    brixcli::gRun = brixcli::BrixRunState();
    CliXReset(&brixcli::gOut);
    brixcli::gOut.tagged = 0;
    brixcli::gOut.oneLine = 0;
    memset(&brixcli::gInputs, 0, sizeof brixcli::gInputs);
    CliForgetErrors();
}

// No text names a directory.
inline void NoDirectories(fuzz::ArgVector &args) {
    for (int i = 0; i < args.argc(); ++i) {
        for (char *c = args.argv()[i]; *c != '\0'; ++c) {
            if (*c == '/') *c = '_';
        }
    }
}

// How a command line ended.
struct Outcome {
    bool ran = false;   // the handler was called
    bool help = false;  // -h given: start-up would print the help and end the process
    int result = 0;
    std::string out;  // what it printed, when it did not fail
};

// The command line as start-up takes it after the program name: the row of
// argv[0], the options parsed as a fresh process parses them, the settings
// from them, and the handler inside the top tag. The output is printed as
// the program prints it, when the command did not fail.
inline Outcome RunCommandLine(int argc, char *argv[]) {
    Outcome o;
    static const char kProgram[] = "brixcli";
    const CliCmdRow *row = CliGetCmdInfo(kProgram, brixcli::BrixCommandTable, argc, argv);
    if (row == nullptr) {
        o.result = -1;
        return o;
    }
    CliOptRec recs[brixcli::kStartOptions];
    int parsed = 0;
    if (!fuzz::OptionScan::Process().ParseOpts(argc, argv, row->options, recs,
                                               brixcli::kStartOptions, &parsed)) {
        o.result = -1;
        return o;
    }
    if (parsed != 0) {
        o.result = CliCmdUsage(row);
        return o;
    }
    const char *value = nullptr;
    if (CliLibGetOptIdx(recs, brixcli::kStartOptions, 'h', &value) >= 0) {
        o.help = true;
        return o;
    }
    if (!brixcli::TakeStartOptions(row, recs, &argc, argv)) {
        o.result = -1;
        return o;
    }
    o.ran = true;
    o.result = brixcli::ExecCommandLine(argc, argv);
    // Every tag a command opens it closes again.
    FUZZ_REQUIRE(brixcli::gOut.depth == 0);
    if (o.result >= 0) {
        // Into a memory file, through a stream of its own as the program's
        // standard output is one.
        static const int memory = memfd_create("brixcli_fuzz_output", 0);
        FUZZ_REQUIRE(memory >= 0 && ftruncate(memory, 0) == 0 && lseek(memory, 0, SEEK_SET) == 0);
        FILE *out = fdopen(dup(memory), "w");
        FUZZ_REQUIRE(out != nullptr);
        FUZZ_REQUIRE(CliXPrint(&brixcli::gOut, out) >= 0);
        FUZZ_REQUIRE(fclose(out) == 0);
        char buf[4096];
        off_t at = 0;
        for (ssize_t n; (n = pread(memory, buf, sizeof buf, at)) > 0; at += n)
            o.out.append(buf, size_t(n));
    }
    return o;
}

// The rows of the command table that run a test.
inline std::vector<const brixcli::BrixCommand *> TestCommands() {
    std::vector<const brixcli::BrixCommand *> out;
    for (const CliCmdRow *row = brixcli::BrixCommandTable; row->name != nullptr; ++row) {
        const brixcli::BrixCommand *c = brixcli::CommandOf(row);
        if (c != nullptr && c->testId != QXTL_TID_END) out.push_back(c);
    }
    return out;
}

}  // namespace brixfuzz

#endif
