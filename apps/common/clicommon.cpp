#include "clicommon.h"

#include <stdarg.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace {

// Messages of the error tags of this command, for standard error. Fixed
// room: a failing command adds a few of them, and the abort in a signal's
// handler adds them without allocating.
char gErrorLog[8192];
size_t gErrorLogLength = 0;

// Room for a message: the longest path the system opens and the words
// around it.
constexpr size_t kMessageRoom = PATH_MAX + 256;

// Appends the message to the log as a line "  message"; once the log is
// full it is cut there and ends with a newline.
void AppendToLog(const char *message) {
    const size_t room = sizeof gErrorLog - gErrorLogLength;
    if (room <= 1) return;
    int n = snprintf(gErrorLog + gErrorLogLength, room, "  %s\n", message);
    if (n < 0) {
        gErrorLog[gErrorLogLength] = '\0';
    } else if (static_cast<size_t>(n) >= room) {
        gErrorLogLength = sizeof gErrorLog - 1;
        gErrorLog[gErrorLogLength - 1] = '\n';
    } else {
        gErrorLogLength += static_cast<size_t>(n);
    }
}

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
    // A fixed buffer on the stack: the abort that a signal's handler runs
    // adds error tags too, and allocates nothing. A longer message is cut,
    // its end marked.
    char message[kMessageRoom];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (length < 0) message[0] = '\0';
    if (length >= static_cast<int>(sizeof message)) memcpy(message + sizeof message - 4, "...", 4);
    CliXOpenTag(out, "error", nullptr);
    CliXAddNameValueData(out, nullptr, "%s", message);
    CliXCloseTag(out, "error");
    AppendToLog(message);
}

const char *CliErrorLog(void) { return gErrorLog; }

void CliForgetErrors(void) {
    gErrorLogLength = 0;
    gErrorLog[0] = '\0';
}
