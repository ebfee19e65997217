// testroot: runs one program unchanged inside a private root, so that its
// fixed paths (/var/brixcli/..., /qorm/..., /tmp/...) land in a tree of the
// caller's instead of the machine's own directories.
//
//   testroot --root DIR [--install SRC=DEST]... [--bind PATH]... [--cwd DIR]
//            [--argv0 NAME] [--emulator PROG [ARG]... ;] -- PROGRAM [ARG]...
//
// DIR is created when missing. Its var/, qorm/ and tmp/ are ordinary
// writable directories that outlive the run, so a caller can run several
// commands in the same root and look at the files they left there
// (DIR/var/brixcli/005.cal). Every other top-level directory of the machine
// is bind-mounted read-write into DIR for the run only, inside a new user
// and mount namespace (nothing is mounted outside it); top-level symbolic
// links are copied. --install copies SRC (a file, or a directory's
// contents) to DEST, which must lie under /var, /qorm or /tmp, before the
// run. --bind makes a host path under /var, /qorm or /tmp visible at the
// same place in the root. The program runs with argv[0] = NAME (default:
// the PROGRAM path), in directory --cwd (default /), through the emulator
// when one is given (qemu-user, which takes the guest's argv[0] with -0).
//
// The launcher does the namespace, mount and chroot work itself and then
// becomes the program: its standard streams, signals and exit status are
// the program's own. Its own failures exit with 125 and one message.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kFailure = 125;

[[noreturn]] void Die(const std::string &what, int err = 0) {
    if (err != 0) {
        std::fprintf(stderr, "testroot: %s: %s\n", what.c_str(), std::strerror(err));
    } else {
        std::fprintf(stderr, "testroot: %s\n", what.c_str());
    }
    std::exit(kFailure);
}

struct Options {
    std::string root;
    std::vector<std::pair<std::string, std::string>> installs;  // source, destination
    std::vector<std::string> binds;
    std::string cwd = "/";
    std::string argv0;
    std::vector<std::string> emulator;
    std::vector<std::string> command;  // the program and its arguments
};

Options Parse(int argc, char **argv) {
    Options o;
    int i = 1;
    auto value = [&](const char *opt) -> std::string {
        if (i + 1 >= argc) {
            Die(std::string(opt) + " needs a value");
        }
        i += 2;
        return argv[i - 1];
    };
    while (i < argc) {
        const std::string a = argv[i];
        if (a == "--root") {
            o.root = value("--root");
        } else if (a == "--install") {
            const std::string spec = value("--install");
            const size_t eq = spec.find('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 == spec.size()) {
                Die("--install takes SRC=DEST, not " + spec);
            }
            o.installs.emplace_back(spec.substr(0, eq), spec.substr(eq + 1));
        } else if (a == "--bind") {
            o.binds.push_back(value("--bind"));
        } else if (a == "--cwd") {
            o.cwd = value("--cwd");
        } else if (a == "--argv0") {
            o.argv0 = value("--argv0");
        } else if (a == "--emulator") {
            for (++i; i < argc && std::strcmp(argv[i], ";") != 0; ++i) {
                o.emulator.push_back(argv[i]);
            }
            if (i < argc) {
                ++i;
            }
        } else if (a == "--") {
            o.command.assign(argv + i + 1, argv + argc);
            break;
        } else {
            Die("unknown option " + a);
        }
    }
    if (o.root.empty() || o.command.empty()) {
        Die("--root DIR -- PROGRAM needed");
    }
    if (o.argv0.empty()) {
        o.argv0 = o.command[0];
    }
    return o;
}

// An absolute path without "." or ".." parts, under one of the root's own
// directories.
bool PrivatePath(const std::string &path) {
    if (path.empty() || path[0] != '/') {
        return false;
    }
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string part = path.substr(start, end - start);
        if (part == "." || part == "..") {
            return false;
        }
        start = end + 1;
    }
    for (const char *dir : {"/var", "/qorm", "/tmp"}) {
        const size_t n = std::strlen(dir);
        if (path.compare(0, n, dir) == 0 && (path.size() == n || path[n] == '/')) {
            return true;
        }
    }
    return false;
}

void MakeDirs(const std::string &path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '/') {
            const std::string dir = path.substr(0, at);
            if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
                Die("cannot create " + dir, errno);
            }
        }
    }
}

// A name beside dest that no other run uses: this process's, numbered.
std::string Beside(const std::string &dest) {
    static unsigned count = 0;
    return dest + ".testroot." + std::to_string(getpid()) + "." + std::to_string(++count);
}

// Puts the new entry made at tmp in the place of dest in one step, so that
// runs sharing a root never see dest missing or collide on it.
void Replace(const std::string &tmp, const std::string &dest) {
    if (rename(tmp.c_str(), dest.c_str()) != 0) {
        const int err = errno;
        unlink(tmp.c_str());
        Die("cannot replace " + dest, err);
    }
}

void CopyFile(const std::string &src, const std::string &dest, mode_t mode) {
    const int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        Die("cannot read " + src, errno);
    }
    // A fresh file beside the destination, renamed over it: whatever stood
    // there (a file of an earlier run, a link) is replaced, never written
    // through.
    const std::string tmp = Beside(dest);
    const int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
    if (out < 0) {
        Die("cannot create " + tmp, errno);
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            Die("cannot read " + src, errno);
        }
        if (n == 0) {
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(out, buf + done, size_t(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w < 0) {
                Die("cannot write " + dest, errno);
            }
            done += w;
        }
    }
    close(in);
    if (close(out) != 0) {
        Die("cannot write " + dest, errno);
    }
    Replace(tmp, dest);
}

// Copies a file, or the contents of a directory (links as links).
void Copy(const std::string &src, const std::string &dest, bool top) {
    struct stat st;
    if ((top ? stat(src.c_str(), &st) : lstat(src.c_str(), &st)) != 0) {
        Die("cannot read " + src, errno);
    }
    if (S_ISDIR(st.st_mode)) {
        MakeDirs(dest);
        DIR *d = opendir(src.c_str());
        if (d == nullptr) {
            Die("cannot read " + src, errno);
        }
        while (const dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") {
                Copy(src + "/" + name, dest + "/" + name, false);
            }
        }
        closedir(d);
    } else if (S_ISLNK(st.st_mode)) {
        std::vector<char> target(size_t(st.st_size) + 1);
        const ssize_t n = readlink(src.c_str(), target.data(), target.size());
        if (n < 0) {
            Die("cannot read " + src, errno);
        }
        const std::string tmp = Beside(dest);
        if (symlink(std::string(target.data(), size_t(n)).c_str(), tmp.c_str()) != 0) {
            Die("cannot create " + tmp, errno);
        }
        Replace(tmp, dest);
    } else if (S_ISREG(st.st_mode)) {
        CopyFile(src, dest, st.st_mode);
    } else {
        Die("not a file or directory: " + src);
    }
}

void WriteFile(const char *path, const std::string &text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size())) {
        Die(std::string("cannot write ") + path, errno);
    }
    close(fd);
}

// A new user namespace in which this user is root, and a mount namespace
// of its own whose mounts stay private to it.
void EnterNamespaces() {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        Die("cannot enter new user and mount namespaces", errno);
    }
    WriteFile("/proc/self/setgroups", "deny");
    WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        Die("cannot make the mounts private", errno);
    }
}

void Bind(const std::string &from, const std::string &to) {
    if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
        Die("cannot bind " + from + " to " + to, errno);
    }
}

// The machine's top-level directories and links in the root, but for its
// own /var, /qorm and /tmp.
void BuildRoot(const std::string &root) {
    DIR *d = opendir("/");
    if (d == nullptr) {
        Die("cannot read /", errno);
    }
    while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || name == "var" || name == "qorm" || name == "tmp") {
            continue;
        }
        const std::string host = "/" + name, inside = root + "/" + name;
        struct stat st;
        if (lstat(host.c_str(), &st) != 0) {
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            struct stat existing;
            if (lstat(inside.c_str(), &existing) == 0) {
                continue;
            }
            std::vector<char> target(size_t(st.st_size) + 1);
            const ssize_t n = readlink(host.c_str(), target.data(), target.size());
            // Another run on the same root may make the same link first.
            if (n < 0 ||
                (symlink(std::string(target.data(), size_t(n)).c_str(), inside.c_str()) != 0 &&
                 !(errno == EEXIST && lstat(inside.c_str(), &existing) == 0 &&
                   S_ISLNK(existing.st_mode)))) {
                Die("cannot copy the link " + host, errno);
            }
        } else if (S_ISDIR(st.st_mode)) {
            if (mkdir(inside.c_str(), 0755) != 0 && errno != EEXIST) {
                Die("cannot create " + inside, errno);
            }
            Bind(host, inside);
        }
    }
    closedir(d);
}

[[noreturn]] void Exec(const Options &o) {
    std::vector<std::string> words = o.emulator;
    if (!words.empty()) {
        words.push_back("-0");
        words.push_back(o.argv0);
    }
    words.insert(words.end(), o.command.begin(), o.command.end());
    const std::string file = words[0];
    // Without an emulator the program itself gets the argv[0] asked for.
    if (o.emulator.empty()) {
        words[0] = o.argv0;
    }
    std::vector<char *> argv;
    for (auto &w : words) {
        argv.push_back(&w[0]);
    }
    argv.push_back(nullptr);
    execvp(file.c_str(), argv.data());
    Die("cannot run " + file, errno);
}

}  // namespace

int main(int argc, char **argv) {
    Options o = Parse(argc, argv);
    for (const auto &install : o.installs) {
        if (!PrivatePath(install.second)) {
            Die("--install destination " + install.second + " is not under /var, /qorm or /tmp");
        }
    }
    for (const auto &bind : o.binds) {
        if (!PrivatePath(bind)) {
            Die("--bind path " + bind + " is not under /var, /qorm or /tmp");
        }
    }
    MakeDirs(o.root);
    char *real = realpath(o.root.c_str(), nullptr);
    if (real == nullptr) {
        Die("cannot find " + o.root, errno);
    }
    const std::string root = real;
    std::free(real);
    for (const char *dir : {"/var", "/qorm", "/tmp"}) {
        MakeDirs(root + dir);
    }
    if (chmod((root + "/tmp").c_str(), 01777) != 0) {
        Die("cannot open " + root + "/tmp to all", errno);
    }
    // The files first, in the root's own directories: nothing is written
    // through a mount into the machine's.
    for (const auto &install : o.installs) {
        struct stat st;
        if (stat(install.first.c_str(), &st) != 0) {
            Die("cannot read " + install.first, errno);
        }
        const std::string dest = root + install.second;
        MakeDirs(S_ISDIR(st.st_mode) ? dest : dest.substr(0, dest.rfind('/')));
        Copy(install.first, dest, true);
    }

    EnterNamespaces();
    BuildRoot(root);
    for (const auto &path : o.binds) {
        MakeDirs(root + path);
        Bind(path, root + path);
    }
    if (chroot(root.c_str()) != 0) {
        Die("cannot change the root to " + root, errno);
    }
    if (chdir(o.cwd.c_str()) != 0) {
        Die("cannot change to " + o.cwd, errno);
    }
    Exec(o);
}
