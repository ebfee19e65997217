// Reader of profile source listings and the profile printers.

#include "setstore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <strings.h>

namespace {

// The checks of the scanner, by the code that its message carries.
enum ErrorCode : int {
    kEndAfterSlash = 82,
    kEndInBlockComment = 88,
    kEndInLineComment = 94,
    kEndInBody = 135,
    kExpression = 142,
    kPutBackFailed = 146,
    kBadNumber = 149,
    // Refusals of what does not fit the scanner's areas.
    kWordTooLong = 66,
    kBodyTooLong = 152,
};

constexpr size_t kMaxWord = PROF_LIB_NAME_SIZE - 1;

int Fail(const char *text, ErrorCode code) {
    fprintf(stderr, "prof_lib: %s (line %d)\n", text, static_cast<int>(code));
    return -1;
}

// White space of the "C" locale.
bool IsSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }

int HexDigitValue(int c) {
    if (IsDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Letter case is ignored as in the "C" locale, which the programs keep.
bool SameName(const char *a, const char *b) { return strcasecmp(a, b) == 0; }

// After a "/": a block comment (ends at the first "/" that follows a "*",
// the opening one included), a line comment (ends at a carriage return) or
// one character that is dropped.
int ProfLibSkipComment(FILE *stream) {
    int c = getc(stream);
    if (c == EOF) {
        return Fail("Invalid input format!", kEndAfterSlash);
    }
    if (c == '*') {
        bool afterStar = true;
        while ((c = getc(stream)) != EOF) {
            if (c == '/' && afterStar) {
                return 0;
            }
            afterStar = c == '*';
        }
        return Fail("Invalid input format!", kEndInBlockComment);
    }
    if (c == '/') {
        while ((c = getc(stream)) != EOF) {
            if (c == '\r') {
                return 0;
            }
        }
        return Fail("Invalid input format!", kEndInLineComment);
    }
    return 0;
}

// Skips white space and reads the following run of other characters; the
// character that ends the run stays in the stream. Returns 1 for a word, 0
// at the end of the input, -1 for a word that does not fit.
int ReadWord(FILE *stream, char (&word)[PROF_LIB_NAME_SIZE]) {
    int c;
    do {
        c = getc(stream);
    } while (c != EOF && IsSpace(c));
    if (c == EOF) {
        return 0;
    }
    size_t n = 0;
    while (c != EOF && !IsSpace(c)) {
        if (n == kMaxWord) {
            return Fail("Word longer than 83 characters!", kWordTooLong);
        }
        word[n++] = static_cast<char>(c);
        c = getc(stream);
    }
    word[n] = '\0';
    if (c != EOF && ungetc(c, stream) == EOF) {
        return Fail("ungetc() failed!\n", kPutBackFailed);
    }
    return 1;
}

// One value in the C base rules (0x hexadecimal, a leading 0 octal, else
// decimal), starting at a digit. Keeps the low eight bits.
int ReadNumber(FILE *stream, uint8_t &out) {
    int c = getc(stream);
    unsigned base = 10;
    unsigned value = 0;
    if (c == '0') {
        c = getc(stream);
        if (c == 'x' || c == 'X') {
            c = getc(stream);
            if (HexDigitValue(c) < 0) {
                return Fail("Invalid input format!\n", kBadNumber);
            }
            base = 16;
        } else {
            base = 8;
        }
    }
    for (;; c = getc(stream)) {
        const int digit = HexDigitValue(c);
        if (digit < 0 || static_cast<unsigned>(digit) >= base) {
            break;
        }
        value = (value * base + static_cast<unsigned>(digit)) & 0xFFu;
    }
    if (c != EOF && ungetc(c, stream) == EOF) {
        return Fail("ungetc() failed!\n", kPutBackFailed);
    }
    out = static_cast<uint8_t>(value);
    return 0;
}

// The body of one profile, after its "{": values up to the "}", then the
// callback. The current name is emptied once the body is delivered.
int ProfLibReadBody(FILE *stream, ProfileCallback callback, void *user,
                    char (&name)[PROF_LIB_NAME_SIZE]) {
    uint8_t bytes[PROF_LIB_MAX_PROFILE_BYTES];
    int count = 0;
    for (;;) {
        const int c = getc(stream);
        if (c == EOF) {
            return Fail("Invalid input format!", kEndInBody);
        }
        if (c == '/') {
            if (ProfLibSkipComment(stream) != 0) {
                return -1;
            }
        } else if (c == '*' || c == '+') {
            return Fail("Expressions are not supported!\n", kExpression);
        } else if (IsDigit(c)) {
            if (ungetc(c, stream) == EOF) {
                return Fail("ungetc() failed!\n", kPutBackFailed);
            }
            uint8_t value;
            if (ReadNumber(stream, value) != 0) {
                return -1;
            }
            if (count == PROF_LIB_MAX_PROFILE_BYTES) {
                return Fail("More than 256 values in a profile!", kBodyTooLong);
            }
            bytes[count++] = value;
        } else if (c == '}') {
            const int result = callback(bytes, count, name, user);
            name[0] = '\0';
            return result;
        }
        // Everything else (commas, blanks, line ends, letters, minus signs)
        // separates values.
    }
}

bool EndsWithBrackets(const char *word, size_t len) {
    return len >= 3 && word[len - 2] == '[' && word[len - 1] == ']';
}

int ScanFile(const char *path, ProfileCallback callback, void *user) {
    FILE *stream = fopen(path, "r");
    if (!stream) {
        return errno;
    }
    const int result = ProfLibGetProfiles(stream, callback, user);
    fclose(stream);
    return result;
}

struct ByName {
    const char *name;
    uint8_t *buffer;
    int *length;
};

int CopyIfNamed(const uint8_t data[], int length, const char *name, void *user) {
    ByName *want = static_cast<ByName *>(user);
    if (SameName(name, want->name)) {
        memcpy(want->buffer, data, static_cast<size_t>(length));
        *want->length = length;
    }
    return 0;
}

struct ByContent {
    unsigned offset;
    uint8_t value;
    int skip;
    uint8_t *buffer;
    int *length;
    char *nameOut;
    int seen;
};

int CopyIfMatch(const uint8_t data[], int length, const char *name, void *user) {
    ByContent *want = static_cast<ByContent *>(user);
    // Only bytes that the profile has are compared.
    if (want->offset < static_cast<unsigned>(length) && data[want->offset] == want->value) {
        if (want->seen == want->skip) {
            memcpy(want->buffer, data, static_cast<size_t>(length));
            *want->length = length;
            snprintf(want->nameOut, PROF_LIB_NAME_SIZE, "%s", name);
        }
        ++want->seen;
    }
    return 0;
}

struct Except {
    const char *name;
    ProfileCallback callback;
    void *user;
};

int CallUnlessNamed(const uint8_t data[], int length, const char *name, void *user) {
    Except *e = static_cast<Except *>(user);
    if (!SameName(name, e->name)) {
        e->callback(data, length, name, e->user);
    }
    return 0;
}

FILE *StreamOf(void *user) { return user ? static_cast<FILE *>(user) : stdout; }

}  // namespace

extern "C" {

int ProfLibGetProfiles(FILE *stream, ProfileCallback callback, void *user) {
    if (!stream) {
        return -1;
    }
    if (!callback) {
        callback = ProfLibDumpCode;
        user = stdout;
    }
    char name[PROF_LIB_NAME_SIZE] = "";
    char word[PROF_LIB_NAME_SIZE];
    for (;;) {
        const int c = getc(stream);
        if (c == EOF) {
            return 0;
        }
        bool body = c == '{';
        if (c == ' ') {
            const int got = ReadWord(stream, word);
            if (got <= 0) {
                return got;
            }
            const size_t len = strlen(word);
            if (word[0] == '{') {
                body = true;  // the rest of the word is not read
            } else if (EndsWithBrackets(word, len)) {
                memcpy(name, word, len - 2);
                name[len - 2] = '\0';
            }
        } else if (c == '/') {
            if (ProfLibSkipComment(stream) != 0) {
                return -1;
            }
        }
        if (body) {
            const int result = ProfLibReadBody(stream, callback, user, name);
            if (result != 0) {
                return result;
            }
        }
    }
}

int ProfLibGetProfByName(const char *path, const char *name, uint8_t buffer[], int *length) {
    if (!path || !name || !buffer || !length) {
        return -1;
    }
    *length = 0;
    ByName want{name, buffer, length};
    return ScanFile(path, CopyIfNamed, &want);
}

int ProfLibGetProfByContent(const char *path, unsigned offset, uint8_t value, int skip,
                            uint8_t buffer[], int *length, char *nameOut) {
    if (!path || !buffer || !length || !nameOut) {
        return -1;
    }
    *length = 0;
    ByContent want{offset, value, skip, buffer, length, nameOut, 0};
    return ScanFile(path, CopyIfMatch, &want);
}

int ProfLibGetProfByType(const char *path, uint8_t type, int skip, uint8_t buffer[], int *length,
                         char *nameOut) {
    return ProfLibGetProfByContent(path, 1, type, skip, buffer, length, nameOut);
}

int ProfLibGetProfilesExcept(const char *path, const char *name, ProfileCallback callback,
                             void *user) {
    if (!path || !name) {
        return -1;
    }
    Except e{name, callback ? callback : ProfLibDumpCode, callback ? user : stdout};
    return ScanFile(path, CallUnlessNamed, &e);
}

int ProfLibDumpCode(const uint8_t data[], int length, const char *name, void *user) {
    if (!name || length <= 0 || !data) {
        return -1;
    }
    FILE *stream = StreamOf(user);
    fprintf(stream, "\nconst QxProfileDataType %s[] = {\n", name);
    for (int i = 0; i < length; ++i) {
        if (i % 12 == 0) {
            fputs("    ", stream);
        }
        fprintf(stream, "0x%2.2X", data[i]);
        if (i + 1 < length) {
            fputs(", ", stream);
        }
        if ((i + 1) % 12 == 0) {
            fputc('\n', stream);
        }
    }
    fprintf(stream, "%s};\n", length % 12 != 0 ? "\n" : "");
    return 0;
}

int ProfLibDumpHeader(const uint8_t data[], int length, const char *name, void *user) {
    (void)data;
    if (!name || length <= 0) {
        return -1;
    }
    fprintf(StreamOf(user), "EXTERN const QxProfileDataType %s[];\n", name);
    return 0;
}

}  // extern "C"
