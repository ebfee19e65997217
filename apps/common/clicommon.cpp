#include "clicommon.h"

#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <string>

void CliNow(struct timeval *now) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    now->tv_sec = ts.tv_sec;
    now->tv_usec = static_cast<suseconds_t>(ts.tv_nsec / 1000);
}

int32_t ElapsedMs(const struct timeval *later, const struct timeval *earlier) {
    // Unsigned arithmetic wraps where the board's 32-bit long would.
    uint32_t l =
        static_cast<uint32_t>(later->tv_sec) * 1000000u + static_cast<uint32_t>(later->tv_usec);
    uint32_t e =
        static_cast<uint32_t>(earlier->tv_sec) * 1000000u + static_cast<uint32_t>(earlier->tv_usec);
    return static_cast<int32_t>(l - e) / 1000;
}

int MakeDirPath(const char *path, uint32_t mode, bool exceptLast) {
    if (!path) return -1;
    const std::string whole(path);
    // The prefix keeps the path's own start: "/" for an absolute path, nothing
    // for a relative one.
    std::string prefix = whole.empty() || whole[0] != '/' ? "" : "/";
    size_t pos = 0;
    while (pos < whole.size()) {
        while (pos < whole.size() && whole[pos] == '/') ++pos;
        if (pos >= whole.size()) break;
        size_t end = whole.find('/', pos);
        if (end == std::string::npos) end = whole.size();
        bool last = whole.find_first_not_of('/', end) == std::string::npos;
        if (last && exceptLast) break;
        if (!prefix.empty() && prefix.back() != '/') prefix += '/';
        prefix.append(whole, pos, end - pos);
        struct stat st;
        if (stat(prefix.c_str(), &st) != 0) {
            if (mkdir(prefix.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return -1;
        } else if (!S_ISDIR(st.st_mode)) {
            return -1;
        }
        pos = end;
    }
    return 0;
}
