#include "clicommon.h"

#include <stdarg.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <string>

namespace {

// Messages of the error tags of this command, for standard error.
std::string gErrorLog;

}  // namespace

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

void CliAddError(CliXHandle *out, const char *format, ...) {
    // Messages carry user paths of any length: sized to fit, never cut.
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string message(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) vsnprintf(&message[0], message.size() + 1, format, again);
    va_end(again);
    CliXOpenTag(out, "error", nullptr);
    CliXAddNameValueData(out, nullptr, "%s", message.c_str());
    CliXCloseTag(out, "error");
    gErrorLog += "  " + message + "\n";
}

const char *CliErrorLog(void) { return gErrorLog.c_str(); }
