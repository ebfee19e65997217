// The process-wide output buffer and its plain and tagged text forms.

#include "cmdkit.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cmdkit_internal.h"

using cmdkit::OrEmpty;

namespace {

char g_buffer[CLI_X_BUFFER_SIZE];
size_t g_writePos = 0;  // g_buffer[g_writePos] is always the terminating zero

constexpr size_t kStreamBufferSize = 8192;

__attribute__((format(printf, 1, 0))) void CliXVAppend(const char *format, va_list ap) {
    const size_t room = sizeof g_buffer - g_writePos;
    if (room <= 1) {
        fputs("error: overflowing cli buffer\n", stderr);
        return;
    }
    const int wanted = vsnprintf(g_buffer + g_writePos, room, format, ap);
    if (wanted < 0) {
        g_buffer[g_writePos] = '\0';
        return;
    }
    // A cut text keeps what fitted; the position then rests on the last byte,
    // so every later append reports the overflow.
    const size_t stored =
        static_cast<size_t>(wanted) < room ? static_cast<size_t>(wanted) : room - 1;
    g_writePos += stored;
}

__attribute__((format(printf, 1, 2))) void CliXAppend(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    CliXVAppend(format, ap);
    va_end(ap);
}

// Indentation of a level: " " right-aligned in 2 x depth columns, which is one
// blank at depth 0. The one-line form has none.
void Indent(const CliXHandle *h, int32_t depth) {
    if (h->oneLine == 0) {
        CliXAppend("%*s", 2 * depth, " ");
    }
}

bool EndsWithNewline() { return g_writePos > 0 && g_buffer[g_writePos - 1] == '\n'; }

}  // namespace

extern "C" {

int CliXOpenTag(CliXHandle *h, const char *name, const char *format, ...) {
    if (!h) {
        return -1;
    }
    if (h->tagged == 0 && h->depth == 0) {
        h->depth = 1;  // the plain form never shows the program's top tag
        return 0;
    }
    if (h->depth >= 1) {
        Indent(h, h->depth);
    }
    ++h->depth;
    if (h->tagged == 0) {
        CliXAppend("%s:\n", OrEmpty(name));
    } else if (!format) {
        CliXAppend("<%s>\n", OrEmpty(name));
    } else {
        CliXAppend("<%s s=\"", OrEmpty(name));
        va_list ap;
        va_start(ap, format);
        CliXVAppend(format, ap);
        va_end(ap);
        CliXAppend("\">\n");
    }
    return 0;
}

int CliXCloseTag(CliXHandle *h, const char *name) {
    if (!h) {
        return -1;
    }
    if (!EndsWithNewline()) {
        CliXAppend("\n");
    }
    --h->depth;
    if (h->tagged == 0) {
        return 0;
    }
    if (h->depth != 0) {
        Indent(h, h->depth);
    }
    CliXAppend("</%s>\n", OrEmpty(name));
    return 0;
}

int CliXAddNameValueData(CliXHandle *h, const char *name, const char *format, ...) {
    if (!h) {
        return -1;
    }
    Indent(h, h->depth);
    if (name) {
        CliXAppend(h->tagged == 0 ? "%s = " : "%s=", name);
    }
    if (format) {
        va_list ap;
        va_start(ap, format);
        CliXVAppend(format, ap);
        va_end(ap);
    }
    CliXAppend("\n");
    return 0;
}

void CliXReset(CliXHandle *h) {
    g_buffer[0] = '\0';
    g_writePos = 0;
    if (h) {
        h->depth = 0;
    }
}

int CliXPrint(CliXHandle *h, FILE *stream) {
    if (h && h->oneLine != 0 && g_writePos > 0) {
        for (size_t i = 0; i + 1 < g_writePos; ++i) {
            if (g_buffer[i] == '\n') {
                g_buffer[i] = ' ';
            }
        }
    }
    int written = -1;
    if (stream) {
        // Whatever the program printed directly comes first; the buffer then
        // goes out in one write. It is written as data, never as a format.
        fflush(stream);
        setvbuf(stream, nullptr, _IONBF, 0);
        const size_t count = fwrite(g_buffer, 1, g_writePos, stream);
        written = (count == g_writePos && !ferror(stream)) ? static_cast<int>(count) : -1;
        setvbuf(stream, nullptr, _IOFBF, kStreamBufferSize);
    }
    CliXReset(h);
    return written;
}

}  // extern "C"
