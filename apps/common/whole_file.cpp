// Writing a file whole: a temporary file beside it, renamed over it once
// written, so that a failed or interrupted write leaves the old file as it
// was; in place where that cannot be done or would break the file's links.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "clicommon.h"

namespace {

// The name the path finally stands for: a symbolic link (and a link to a
// link) is followed to its target, which need not exist yet.
std::string FinalName(const char *path) {
    std::string name = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
        char target[PATH_MAX];
        ssize_t n = readlink(name.c_str(), target, sizeof target - 1);
        if (n < 0) return name;
        target[n] = '\0';
        if (target[0] == '/') {
            name = target;
        } else {
            const size_t slash = name.rfind('/');
            name =
                (slash == std::string::npos ? std::string() : name.substr(0, slash + 1)) + target;
        }
    }
    return name;  // a loop: the open reports it
}

// Writes the whole buffer, going on after a partial write or an
// interrupted call; the number of bytes written.
size_t WriteAll(int fd, const void *data, size_t size) {
    const char *p = static_cast<const char *>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// The plain write: the file opened for writing (created or truncated).
int WriteInPlace(const std::string &name, const void *data, size_t size, int *items) {
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return CLI_WRITE_OPEN_FAILED;
    const bool whole = WriteAll(fd, data, size) == size;
    const bool closed = close(fd) == 0;
    *items = whole ? 1 : 0;
    return whole && closed ? CLI_WRITE_OK : CLI_WRITE_FAILED;
}

mode_t CreationMask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace

int CliWriteWholeFile(const char *path, const void *data, size_t size, int *itemsWritten) {
    int items = 0;
    int *count = itemsWritten ? itemsWritten : &items;
    *count = 0;
    const std::string name = FinalName(path);
    struct stat old;
    const bool exists = stat(name.c_str(), &old) == 0;
    // A device or other special file is written as it is; a file with other
    // names keeps them only when written in place.
    if (exists && (!S_ISREG(old.st_mode) || old.st_nlink > 1))
        return WriteInPlace(name, data, size, count);

    const size_t slash = name.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    // Created exclusively under a name no one can foresee: nothing planted
    // beside the file is followed or removed.
    std::string temp = dir + "." + base + ".XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        // The directory takes no new file; the file itself may still be
        // writable.
        return exists ? WriteInPlace(name, data, size, count) : CLI_WRITE_OPEN_FAILED;
    }
    const bool whole = WriteAll(fd, data, size) == size;
    *count = whole ? 1 : 0;
    if (exists) {
        // The old file's owner where this process may give it, then its
        // mode (a change of owner may clear the set-ID bits).
        if (fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Kept as this process's own.
        }
        fchmod(fd, old.st_mode & 07777);
    } else {
        fchmod(fd, 0666 & ~CreationMask());
    }
    const bool stored = whole && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (!stored || !closed || rename(temp.c_str(), name.c_str()) != 0) {
        unlink(temp.c_str());
        return CLI_WRITE_FAILED;
    }
    return CLI_WRITE_OK;
}

int CliWriteRecordFile(CliXHandle *out, const char *kind, const char *path, const void *record,
                       size_t size) {
    int items = 0;
    switch (CliWriteWholeFile(path, record, size, &items)) {
        case CLI_WRITE_OK:
            return 0;
        case CLI_WRITE_OPEN_FAILED:
            CliAddError(out, "Could not open %s file %s for writing.", kind, path);
            return -1;
        default:
            CliAddError(out, "Error in writing %s -- numWritten=%d", path, items);
            return -1;
    }
}
